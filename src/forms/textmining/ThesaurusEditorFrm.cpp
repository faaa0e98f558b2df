/*
 * Edits the name and words of one category and hands them back as plain strings; the stored
 * thesaurus is not touched here. The caller puts values in with SetEntry, runs the dialog and
 * reads Name and Content after OK. Keystrokes pass through eventFilter first, the name is cleaned
 * once more as it is edited, and each change of either field ends in RefreshButtons, which keeps
 * OK off while one of them is empty.
 */
#include "forms/textmining/ThesaurusEditorFrm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "textmining/Thesaurus.h"

TThesaurusEditorDlg::TThesaurusEditorDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ThesaurusEditorDlg"));
    setWindowTitle(QStringLiteral("Category Editor"));
    Label1 = new QLabel(QStringLiteral("Name:"), this);
    CatName = new QLineEdit(this);
    CatName->setObjectName(QStringLiteral("CatName"));
    Label2 = new QLabel(QStringLiteral("Content:"), this);
    CatContent = new QPlainTextEdit(this);
    CatContent->setObjectName(QStringLiteral("CatContent"));
    // A tab typed into the words would split the stored line.
    CatContent->setTabChangesFocus(true);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(CatName);
    layout->addWidget(Label2);
    layout->addWidget(CatContent);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons);

    CatName->installEventFilter(this);
    CatContent->installEventFilter(this);
    // Names are held in capitals, whatever way the text arrives.
    connect(CatName, &QLineEdit::textEdited, this, [this](const QString& text) {
        QString clean;
        for (QChar c : text.toUpper())
            if (ThesaurusFrm::NameCharAllowed(c)) clean += c;
        // setText drops the undo history and moves the cursor to the end, so it runs only when
        // cleaning changed something. It raises textChanged but not textEdited, so this handler
        // does not call itself.
        if (clean != text) {
            // The position is capped because dropped characters can leave the name shorter than
            // it.
            const int pos = CatName->cursorPosition();
            CatName->setText(clean);
            CatName->setCursorPosition(std::min(pos, int(clean.size())));
        }
        RefreshButtons();
    });
    connect(CatName, &QLineEdit::textChanged, this, &TThesaurusEditorDlg::RefreshButtons);
    connect(CatContent, &QPlainTextEdit::textChanged, this, &TThesaurusEditorDlg::RefreshButtons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    RefreshButtons();
}

QString TThesaurusEditorDlg::Name() const {
    return CatName->text();
}

QString TThesaurusEditorDlg::Content() const {
    // The editor separates lines with a single line feed; the caller gets carriage return and line
    // feed, so the lines "a" and "b" come back as four characters.
    QString s = CatContent->toPlainText();
    s.replace(u'\n', QStringLiteral("\r\n"));
    return s;
}

void TThesaurusEditorDlg::SetEntry(const QString& name, const QString& content) {
    // setText does not raise textEdited, so the capitals have to be made here.
    CatName->setText(name.toUpper());
    CatContent->setPlainText(content);
    RefreshButtons();
}

void TThesaurusEditorDlg::RefreshButtons() {
    OKBtn->setEnabled(!CatName->text().isEmpty() && !CatContent->toPlainText().isEmpty());
}

void TThesaurusEditorDlg::showEvent(QShowEvent* event) {
    if (parentWidget()) setPalette(parentWidget()->palette());
    RefreshButtons();
    QDialog::showEvent(event);
}

bool TThesaurusEditorDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // Keys without text, such as the arrows, give an empty string and pass. Returning true
        // swallows a refused character before the field sees it.
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        if (typed.size() == 1) {
            if (watched == CatName && !ThesaurusFrm::NameCharAllowed(typed[0])) return true;
            if (watched == CatContent && !ThesaurusFrm::ContentCharAllowed(typed[0])) return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
