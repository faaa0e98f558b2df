/*
 * Shows a modal message with either Yes and No or a single OK button, sized to its text. Execute
 * has Prepare choose between a label for a short single line and a read-only memo for longer text,
 * then runs the dialog and returns the code of the button pressed. layoutPanel places the visible
 * buttons again whenever the size changes. Closing and rejecting are overridden to do nothing, so
 * the buttons' done() calls are the way out.
 */
#include "forms/core/CustomMessageFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QTextLayout>
#include <QWidget>
#include <cmath>

#include "core/UiServices.h"

namespace CustomMessageFrm {
// The message box now running, or null; Execute sets and restores it.
TCustomMessageDlg* CustomMessageDlg = nullptr;
}

namespace {

constexpr int kPanelHeight = 41;
// Serves both as the widest label allowed before the memo takes over and as the line width for
// measuring the wrapped text.
constexpr int kWrapWidth = 550;

// The wrapped lines of a text in a memo of the given width: their number and the widest one.
void measureWrapped(const QString& text, const QFont& font, int width, int& lines, int& widest) {
    lines = 0;
    widest = 0;
    QString normal = text;
    // Pairs must be converted before lone carriage returns, or "\r\n" would count as two line
    // breaks.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& paragraph : normal.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int inParagraph = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Rounded up so that a fraction of a pixel does not make the memo too narrow for its
            // widest line.
            widest = std::max(widest, static_cast<int>(std::ceil(line.naturalTextWidth())));
            ++inParagraph;
        }
        layout.endLayout();
        // A blank paragraph still takes up a line: "a\r\n\r\nb" counts as three.
        lines += std::max(inParagraph, 1);
    }
}

}  // namespace

TCustomMessageDlg::TCustomMessageDlg(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("CustomMessageDlg"));
    // No close box: the window is left through its buttons alone.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral(" "));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setMinimumWidth(200);
    resize(453, 103);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // The label's and memo's positions are also the margins from which Prepare works out the
    // window size.
    Label1->move(16, 8);

    Memo1 = new QTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setLineWrapMode(QTextEdit::WidgetWidth);
    Memo1->setAutoFillBackground(false);
    Memo1->viewport()->setAutoFillBackground(false);
    Memo1->document()->setDocumentMargin(0);
    Memo1->setGeometry(8, 8, 437, 49);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    YesBtn = new QPushButton(QStringLiteral("&Yes "), Panel1);
    YesBtn->setObjectName(QStringLiteral("YesBtn"));
    NoBtn = new QPushButton(QStringLiteral("&No "), Panel1);
    NoBtn->setObjectName(QStringLiteral("NoBtn"));
    OkBtn = new QPushButton(QStringLiteral("OK"), Panel1);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    connect(YesBtn, &QPushButton::clicked, this, [this] { done(UiServices::mrYes); });
    connect(NoBtn, &QPushButton::clicked, this, [this] { done(UiServices::mrNo); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { done(UiServices::mrOk); });
    layoutPanel();
}

// Centres the row of shown buttons in a strip along the bottom edge. Two buttons take 2 * 83 - 8 =
// 158 pixels, so in a window 453 wide they start at 147 and 230. isHidden() is tested because
// isVisible() is false for every button until the dialog itself is shown.
void TCustomMessageDlg::layoutPanel() {
    Panel1->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight);
    QList<QPushButton*> shown;
    for (QPushButton* b : {YesBtn, NoBtn, OkBtn})
        if (!b->isHidden()) shown << b;
    const int w = 75, h = 25, gap = 8;
    int x = (width() - (static_cast<int>(shown.size()) * (w + gap) - gap)) / 2;
    for (QPushButton* b : shown) {
        b->setGeometry(x, (kPanelHeight - h) / 2, w, h);
        x += w + gap;
    }
}

void TCustomMessageDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutPanel();
}

// Sets text, size, buttons and position afresh, so the same dialog can be used for one message
// after another.
void TCustomMessageDlg::Prepare(const QString& message, const QString& caption, bool yesNo) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(1024, 768);
    const QFontMetrics metrics(font());

    Label1->setText(message);
    setWindowTitle(caption.isEmpty() ? QStringLiteral(" ") : caption);
    Label1->show();
    Memo1->hide();
    // The label is sized to the text first, since its width decides whether the memo is needed.
    Label1->adjustSize();

    int w = 0, h = 0;
    const bool multiLine = message.contains(QLatin1Char('\r')) || message.contains(QLatin1Char('\n'));
    if (Label1->width() > kWrapWidth || multiLine) {
        Memo1->show();
        Memo1->setPlainText(message);
        int lines = 0, widest = 0;
        measureWrapped(message, font(), kWrapWidth, lines, widest);
        int textWidth = std::max(widest, 200);
        // Matters on a screen narrower than the text: 550 pixels of text on a 480 pixel screen are
        // cut to 384.
        if (textWidth > screenSize.width())
            textWidth = static_cast<int>(std::nearbyint(screenSize.width() * 0.8));
        const int memoWidth = textWidth + 15;
        // Ten lines at a font height of 13 give 143 pixels, the factor adding some room between
        // lines.
        const int memoHeight = static_cast<int>(std::nearbyint(lines * metrics.height() * 1.1));
        const int memoTop = Memo1->y();
        h = memoHeight + kPanelHeight + 4 * memoTop;
        Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const int tallest = screenSize.height() - 50;
        int memoShown = memoHeight;
        // A text too tall for the screen gets a scroll bar instead of a taller window. On a screen
        // 768 high the window stops at 718, which with the memo at 8 leaves it 718 - 41 - 16 = 661
        // pixels.
        if (h > tallest) {
            h = tallest;
            memoShown = h - kPanelHeight - 2 * memoTop;
            Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        } else {
            while (memoTop + memoShown + 10 > h - kPanelHeight && h < tallest) ++h;
        }
        Memo1->setGeometry(Memo1->x(), memoTop, memoWidth, memoShown);
        Label1->hide();
        w = memoWidth + 2 * Memo1->x();
    } else {
        w = std::max(Label1->width() + 2 * Label1->x() + 10, 200);
        h = 4 * Label1->y() + Label1->height() + kPanelHeight;
        while (Label1->y() + Label1->height() + 10 > h - kPanelHeight) ++h;
    }
    YesBtn->setVisible(yesNo);
    NoBtn->setVisible(yesNo);
    OkBtn->setVisible(!yesNo);
    resize(w, h);
    // Needed besides resizeEvent: the size may not have changed, and a hidden window gets its
    // resize event only when shown, while the set of buttons may be new.
    layoutPanel();

    // Centred across the owner, and vertically on the screen.
    const QWidget* owner = parentWidget();
    const int left =
        owner ? owner->window()->x() + (owner->window()->width() - w) / 2 : (screenSize.width() - w) / 2;
    move(left, (screenSize.height() - h) / 2);
}

int TCustomMessageDlg::Execute(const QString& message, const QString& caption, bool yesNo) {
    Prepare(message, caption, yesNo);
    raise();
    // A message box can open while another is running; the outer one is put back when the inner
    // one ends.
    TCustomMessageDlg* outer = CustomMessageFrm::CustomMessageDlg;
    CustomMessageFrm::CustomMessageDlg = this;
    const int result = exec();
    CustomMessageFrm::CustomMessageDlg = outer;
    return result;
}

// Refuses every close request, including a call to close().
void TCustomMessageDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
}

// QDialog turns Escape into a call to reject(), whose default would end exec() with a result that
// is none of the buttons' codes. The buttons use done() and are not affected.
void TCustomMessageDlg::reject() {
    // Escape and the window manager's close request do not answer the question.
}
