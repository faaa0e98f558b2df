/*
 * Lets the user edit a copy of a text in a QTextEdit, with a row of buttons that act on the cursor
 * or selection of Memo. setDocument() loads the copy and resets the change and cancel marks, so it
 * comes before each use, and modified() then tells whether the user changed anything. OK accepts;
 * Cancel sets cancelled_ and rejects without a question; other ways of closing reach reject()
 * directly, which asks about unsaved changes first.
 */
#include "forms/retrieval/FrameworkEditor.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/KMiscMessages.h"

namespace {
// Passed to style() as an int; Normal is handled by its default branch.
enum Style { Bold, Italic, Underline, Strikeout, Normal };
}

TFrameEditorDlg::TFrameEditorDlg(bool richText, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrameEditorDlg"));
    setWindowTitle(QStringLiteral("Quotation Editor"));
    // Qualified because this class's own resize(int), which changes the font size, hides the
    // inherited one.
    QDialog::resize(600, 400);
    Memo = new QTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    // With false, pasted text loses its formatting; the formatting buttons are hidden further down
    // to match.
    Memo->setAcceptRichText(richText);
    auto* bar = new QHBoxLayout;
    auto button = [&](const char* name, const char* text, auto&& f) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(text));
        b->setToolTip(QString::fromLatin1(text));
        connect(b, &QToolButton::clicked, this, f);
        bar->addWidget(b);
        return b;
    };
    CopyBtn = button("CopyBtn", "Copy", [this] { Memo->copy(); });
    PasteBtn = button("PasteBtn", "Paste", [this] { Memo->paste(); });
    DeleteBtn = button("DeleteBtn", "Delete", [this] { Memo->textCursor().removeSelectedText(); });
    CutBtn = button("CutBtn", "Cut", [this] { Memo->cut(); });
    BoldBtn = button("BoldBtn", "Bold", [this] { style(Bold); });
    ItalicBtn = button("ItalicBtn", "Italic", [this] { style(Italic); });
    UnderlineBtn = button("UnderlineBtn", "Underline", [this] { style(Underline); });
    StrikeBtn = button("StrikeBtn", "Strikeout", [this] { style(Strikeout); });
    NormalBtn = button("NormalBtn", "Normal Font", [this] { style(Normal); });
    BiggerBtn = button("BiggerBtn", "Increase font size", [this] { resize(1); });
    SmallerBtn = button("SmallerBtn", "Decrease font size", [this] { resize(-1); });
    LeftBtn = button("LeftBtn", "Left aligned", [this] { Memo->setAlignment(Qt::AlignLeft); });
    CenterBtn = button("CenterBtn", "Centered", [this] { Memo->setAlignment(Qt::AlignHCenter); });
    RightBtn = button("RightBtn", "Flush right", [this] { Memo->setAlignment(Qt::AlignRight); });
    // Works as a switch: a block in a list leaves it, any other starts a disc list. Removing a
    // block adds the list's indent to it, so the indent is set to 0 to bring the text back to the
    // margin.
    BulletBtn = button("BulletBtn", "Bullet", [this] {
        QTextCursor c = Memo->textCursor();
        if (QTextList* list = c.currentList()) {
            QTextBlockFormat f = c.blockFormat();
            list->remove(c.block());
            f.setIndent(0);
            c.setBlockFormat(f);
        } else {
            c.createList(QTextListFormat::ListDisc);
        }
    });
    IndentRightBtn = button("IndentRightBtn", "Indent right", [this] { indent(10); });
    IndentLeftBtn = button("IndentLeftBtn", "Indent left", [this] { indent(-10); });
    bar->addStretch();
    if (!richText)
        for (QToolButton* b : {BoldBtn, ItalicBtn, UnderlineBtn, StrikeBtn, NormalBtn, BiggerBtn, SmallerBtn, LeftBtn,
                               CenterBtn, RightBtn, BulletBtn, IndentRightBtn, IndentLeftBtn})
            b->hide();
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("OkBtn"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel "), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Must be set before reject(), which reads it to skip the question.
        cancelled_ = true;
        reject();
    });
    auto* v = new QVBoxLayout(this);
    v->addLayout(bar);
    v->addWidget(Memo, 1);
    v->addWidget(buttons);
}

void TFrameEditorDlg::setDocument(const QTextDocument& doc) {
    // The clone belongs to Memo, so the editor deletes it when another document replaces it, and
    // the caller's document stays unchanged.
    QTextDocument* copy = doc.clone(Memo);
    Memo->setDocument(copy);
    // Clears the mark after loading so that modified() reports only later edits.
    copy->setModified(false);
    cancelled_ = false;
}

bool TFrameEditorDlg::modified() const {
    return Memo->document()->isModified();
}

// Merging changes just the properties set in f, so bold added to italic text keeps the italic.
// Pressing Bold again does not remove it; Normal clears these four properties and leaves size and
// colour alone.
void TFrameEditorDlg::style(int which) {
    QTextCursor c = Memo->textCursor();
    QTextCharFormat f;
    switch (which) {
        case Bold: f.setFontWeight(QFont::Bold); break;
        case Italic: f.setFontItalic(true); break;
        case Underline: f.setFontUnderline(true); break;
        case Strikeout: f.setFontStrikeOut(true); break;
        default:
            f.setFontWeight(QFont::Normal);
            f.setFontItalic(false);
            f.setFontUnderline(false);
            f.setFontStrikeOut(false);
            break;
    }
    c.mergeCharFormat(f);
    // Carries the style over to text typed next when nothing is selected.
    Memo->mergeCurrentCharFormat(f);
}

void TFrameEditorDlg::resize(int delta) {
    QTextCursor c = Memo->textCursor();
    // Text without a size of its own reports 0, and the editor's font size is used instead. The
    // whole selection gets one size, taken at the cursor: 12 becomes 13 or 11, and 1 cannot shrink
    // further.
    const double size = c.charFormat().fontPointSize() > 0 ? c.charFormat().fontPointSize() : Memo->font().pointSizeF();
    QTextCharFormat f;
    f.setFontPointSize(std::max(1.0, size + delta));
    c.mergeCharFormat(f);
}

void TFrameEditorDlg::indent(int delta) {
    QTextCursor c = Memo->textCursor();
    QTextBlockFormat f = c.blockFormat();
    // Moves the indent of the paragraph's first line only, and stops at 0: 20 becomes 30 or 10,
    // and 5 less 10 gives 0.
    f.setTextIndent(std::max(0.0, f.textIndent() + delta));
    c.setBlockFormat(f);
}

// Escape and the window's close button arrive here with cancelled_ still false. If the user
// confirms saving, the dialog ends as accepted, just as with OK; otherwise the base class closes
// it as rejected.
void TFrameEditorDlg::reject() {
    if (!cancelled_ && modified() && KMisc::Confirmer(QStringLiteral("Do you want to save changes"))) {
        accept();
        return;
    }
    QDialog::reject();
}
