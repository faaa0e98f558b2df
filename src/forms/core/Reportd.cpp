#include "forms/core/Reportd.h"

#include "forms/richtext/WPRichText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace Reportd {
int RefColor = 0;
bool ColorText = false;
void ResetReportd() {
    RefColor = 0;
    ColorText = false;
}
}  // namespace Reportd

namespace {

QColor fromColorValue(int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Twips to the editor's pixels (15 twips a pixel).
double twips(int value) { return value / 15.0; }

}  // namespace

TReportDlg::TReportDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ReportDlg"));
    setWindowTitle(QStringLiteral("Report"));
    setModal(false);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    menuBar_ = new QMenuBar(this);
    v->setMenuBar(menuBar_);
    formatBar_ = new QToolBar(this);
    formatBar_->setObjectName(QStringLiteral("FormatBar"));
    v->addWidget(formatBar_);
    editor_ = new TWPRichText(this);
    editor_->setObjectName(QStringLiteral("ReportEditor"));
    v->addWidget(editor_, 1);
    editor_->SetToolBar(formatBar_);

    auto add = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& key, auto slot) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    add(file, "New1", QStringLiteral("&New"), QKeySequence(QStringLiteral("Ctrl+N")), [this] { ClearText(); });
    add(file, "Save1", QStringLiteral("&Save"), QKeySequence(QStringLiteral("Ctrl+S")), [this] {
        const QString name = fileName_.isEmpty() && chooseSaveFile ? chooseSaveFile(windowTitle()) : fileName_;
        if (!name.isEmpty()) SaveAs(name);
        else if (!chooseSaveFile) SaveAs(QFileDialog::getSaveFileName(this, windowTitle(), QString(), QStringLiteral("Rich text (*.rtf)")));
    });
    add(file, "Saveas1", QStringLiteral("&Save as..."), QKeySequence(), [this] {
        const QString name = chooseSaveFile ? chooseSaveFile(windowTitle())
                                            : QFileDialog::getSaveFileName(this, windowTitle(), QString(),
                                                                           QStringLiteral("Rich text (*.rtf)"));
        if (!name.isEmpty()) SaveAs(name);
    });
    add(file, "Pagesetup1", QStringLiteral("Page setup..."), QKeySequence(), [this] { editor_->PageDialog(); });
    add(file, "Print1", QStringLiteral("&Print"), QKeySequence(QStringLiteral("Ctrl+P")), [this] {
        QPrinter printer;
        printer.setPageMargins(QMarginsF(PageMargins[0] / 20.0, PageMargins[1] / 20.0, PageMargins[2] / 20.0,
                                         PageMargins[3] / 20.0),
                               QPageLayout::Point);
        editor_->Print(&printer);
    });
    add(file, "Close1", QStringLiteral("&Close"), QKeySequence(QStringLiteral("Ctrl+Q")), [this] { close(); });
    QMenu* edit = menuBar_->addMenu(QStringLiteral("&Edit"));
    add(edit, "SelectAll1", QStringLiteral("Select &All"), QKeySequence(QStringLiteral("Ctrl+A")),
        [this] { editor_->Memo().SelectAll(); });
    add(edit, "Copy1", QStringLiteral("C&opy"), QKeySequence(QStringLiteral("Ctrl+C")), [this] {
        QApplication::clipboard()->setText(editor_->Memo().SelText());
    });

    AppendBtn = new QToolButton(formatBar_);
    AppendBtn->setObjectName(QStringLiteral("AppendBtn"));
    AppendBtn->setText(QStringLiteral("Append"));
    AppendBtn->setToolTip(QStringLiteral("Append document to report\nPress SHIFT key to edit/enter description"));
    formatBar_->addWidget(AppendBtn);
    connect(AppendBtn, &QToolButton::clicked, this, &TReportDlg::AppendBtnClick);
    for (const auto& [name, caption] : {std::pair{"BoldBtn", "Bold"}, std::pair{"ItalicBtn", "Italic"},
                                        std::pair{"UnderlineBtn", "Underline"}}) {
        auto* b = new QToolButton(formatBar_);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(caption));
        formatBar_->addWidget(b);
    }
    resize(700, 600);
    ClearText();
}

QTextCharFormat TReportDlg::plainFormat(double points) const {
    QTextCharFormat f;
    f.setFontFamilies({QStringLiteral("Tahoma")});
    f.setFontPointSize(points);
    f.setFontWeight(QFont::Normal);
    f.setFontItalic(false);
    f.setForeground(QBrush(Qt::black));
    return f;
}

void TReportDlg::ClearText() {
    editor_->Clear();
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(9);
    editor_->Memo().document()->setDefaultFont(font);
    for (int& m : PageMargins) m = 720;
}

void TReportDlg::addParagraph(const QString& text, Qt::Alignment align, int leftIndent, const QTextCharFormat& format) {
    QTextDocument* doc = editor_->Memo().document();
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    QTextBlockFormat block;
    block.setAlignment(align);
    block.setLeftMargin(twips(leftIndent));
    const bool emptyDocument = doc->blockCount() == 1 && doc->firstBlock().length() <= 1;
    if (emptyDocument) c.setBlockFormat(block);
    else c.insertBlock(block, format);
    c.setCharFormat(format);
    c.insertText(text, format);
    editor_->Memo().SetSelStart(editor_->Memo().CharCount());
}

void TReportDlg::AddTitle(const QString& text, int fontSize) {
    QTextCharFormat f = plainFormat(fontSize);
    f.setFontWeight(QFont::Bold);
    addParagraph(text, Qt::AlignHCenter, 0, f);
}

void TReportDlg::AddText(const QString& text, int leftIndent, int color) {
    QTextCharFormat f = plainFormat(10);
    if (Reportd::ColorText) f.setForeground(fromColorValue(color));
    addParagraph(text, Qt::AlignJustify, leftIndent, f);
}

void TReportDlg::AddBoldText(const QString& text, int leftIndent, int color, int fontSize) {
    QTextCharFormat f = plainFormat(fontSize != 0 ? fontSize : 10);
    f.setFontWeight(QFont::Bold);
    if (color > 0) f.setForeground(fromColorValue(color));
    addParagraph(text, Qt::AlignJustify, leftIndent, f);
}

void TReportDlg::AddItalicText(const QString& text, int leftIndent) {
    QTextCharFormat f = plainFormat(10);
    f.setFontItalic(true);
    addParagraph(text, Qt::AlignJustify, leftIndent, f);
}

void TReportDlg::AddRightText(const QString& text) {
    addParagraph(text, Qt::AlignRight, 0, plainFormat(10));
}

void TReportDlg::AppendText(const QString& text, int kind) {
    QTextCursor c(editor_->Memo().document());
    c.setPosition(std::min(editor_->Memo().SelStart(), editor_->Memo().CharCount() - 1));
    QTextCharFormat f = c.charFormat();
    if (kind >= 1 && kind <= 3 && !Reportd::ColorText) f.setForeground(fromColorValue(Reportd::RefColor));
    f.setFontWeight(kind == 3 ? QFont::Bold : QFont::Normal);
    if (kind == 4) {
        QTextBlockFormat b = c.blockFormat();
        b.setAlignment(Qt::AlignHCenter);
        c.setBlockFormat(b);
        f.setFontPointSize(14);
    }
    c.insertText(text, f);
    editor_->Memo().SetSelStart(c.position());
}

void TReportDlg::InsertPlainText(const QString& text) {
    QTextCursor c(editor_->Memo().document());
    c.movePosition(QTextCursor::End);
    QTextBlockFormat b = c.blockFormat();
    b.setAlignment(Qt::AlignJustify);
    c.setBlockFormat(b);
    c.insertText(QLatin1Char(' ') + text, plainFormat(10));
    editor_->Memo().SetSelStart(c.position());
}

void TReportDlg::InsertTab(int position, int /*tabKind*/) {
    QTextCursor c(editor_->Memo().document());
    c.setPosition(std::min(editor_->Memo().SelStart(), editor_->Memo().CharCount() - 1));
    QTextBlockFormat b = c.blockFormat();
    QList<QTextOption::Tab> tabs = b.tabPositions();
    tabs << QTextOption::Tab(twips(position * 568), QTextOption::LeftTab);
    b.setTabPositions(tabs);
    c.setBlockFormat(b);
}

void TReportDlg::ClearButtons(QObject*) {
    for (QToolButton* b : formatBar_->findChildren<QToolButton*>())
        if (b != AppendBtn) b->setText(QString());
}

void TReportDlg::AppendBtnClick() {
    if (!appendToReport) return;
    editor_->Memo().RemoveAllBookmarks();
    appendToReport(editor_->Memo().SaveToRtf());
}

bool TReportDlg::SaveAs(const QString& fileName) {
    QSaveFile f(fileName);
    const QByteArray bytes = editor_->Memo().SaveToRtf();
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) return false;
    fileName_ = fileName;
    editor_->Memo().SetModified(false);
    return true;
}
