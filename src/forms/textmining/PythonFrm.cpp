/*
 * Lets the user edit a Python script and try it on a sample text. Every edit goes straight to
 * PythonScript as the current script, so it takes effect at once and does not wait for OK. A test
 * runs the editor's text over the sample and shows the returned value, followed by what the script
 * printed. A highlighter attached to the script's document colours comments line by line and
 * carries an open triple-quoted block from one line to the next through the block state.
 */
#include "forms/textmining/PythonFrm.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QVBoxLayout>

#include "textmining/PythonScript.h"

namespace {

// Comments of a Python script: "#" to the end of the line, and blocks between triple quotes.
class PythonCommentHighlighter : public QSyntaxHighlighter {
public:
    explicit PythonCommentHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
        comment_.setForeground(Qt::darkGreen);
        comment_.setFontItalic(true);
    }

protected:
    // Scans one line from left to right, alternating between plain code and a triple-quoted block.
    // In x = """a""" # b the quotes at 4 come before the "#" at 12, so 4 to 6 are coloured, then 7
    // to 10 up to the closing quotes, and the scan resumes at 11 and colours from 12 to the end.
    void highlightBlock(const QString& text) override {
        static const QString triple = QStringLiteral("\"\"\"");
        qsizetype at = 0;
        // State 1 means that the previous line ended inside a block. The first line of the
        // document has state -1 and so starts as code.
        bool inBlock = previousBlockState() == 1;
        // The state starts as closed, so the early returns below need to set it only when a block
        // is still open.
        setCurrentBlockState(0);
        while (at < text.size()) {
            if (inBlock) {
                const qsizetype end = text.indexOf(triple, at);
                if (end < 0) {
                    setFormat(int(at), int(text.size() - at), comment_);
                    setCurrentBlockState(1);
                    return;
                }
                // The closing quotes belong to the comment, hence the extra 3 characters.
                setFormat(int(at), int(end + 3 - at), comment_);
                at = end + 3;
                inBlock = false;
                continue;
            }
            const qsizetype hash = text.indexOf(u'#', at), open = text.indexOf(triple, at);
            if (hash < 0 && open < 0) return;
            // Whichever mark comes first wins. A "#" ahead of the quotes takes the rest of the
            // line, and quotes after it open nothing.
            if (open < 0 || (hash >= 0 && hash < open)) {
                setFormat(int(hash), int(text.size() - hash), comment_);
                return;
            }
            inBlock = true;
            setFormat(int(open), 3, comment_);
            at = open + 3;
        }
        // Reached with a block still open when the opening quotes end the line, or when an empty
        // line lies inside a block and the loop never runs. Without this the next line would be
        // coloured as code.
        if (inBlock) setCurrentBlockState(1);
    }

private:
    QTextCharFormat comment_;
};

}  // namespace

TPythonDlg::TPythonDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PythonDlg"));
    setWindowTitle(QStringLiteral("Python Editor"));
    setSizeGripEnabled(true);
    resize(900, 560);

    mmScript = new QPlainTextEdit(this);
    mmScript->setObjectName(QStringLiteral("mmScript"));
    mmScript->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    mmScript->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The document becomes the highlighter's parent and deletes it, so no pointer is kept.
    new PythonCommentHighlighter(mmScript->document());
    mmText = new QPlainTextEdit(this);
    mmText->setObjectName(QStringLiteral("mmText"));
    mmText->setPlainText(QStringLiteral("{Enter sample text here}"));
    btnTest = new QPushButton(QStringLiteral("Test"), this);
    btnTest->setObjectName(QStringLiteral("btnTest"));
    mmResults = new QPlainTextEdit(this);
    mmResults->setObjectName(QStringLiteral("mmResults"));
    mmResults->setReadOnly(true);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Script:"), this));
    left->addWidget(mmScript, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Sample text:"), this));
    right->addWidget(mmText, 1);
    right->addWidget(btnTest, 0, Qt::AlignLeft);
    right->addWidget(new QLabel(QStringLiteral("Results:"), this));
    right->addWidget(mmResults, 1);
    auto* panes = new QHBoxLayout;
    panes->addLayout(left, 3);
    panes->addLayout(right, 2);

    auto* help = new QPushButton(QStringLiteral("Help"), this);
    help->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* top = new QVBoxLayout(this);
    top->addLayout(panes, 1);
    top->addLayout(buttons);

    // FormCreate: the template, not yet edited.
    mmScript->setPlainText(PythonScript::CurrentScript());
    // The template is loaded before textChanged is connected; otherwise filling the editor would
    // already count as a modification.
    FScriptModified = false;
    connect(mmScript, &QPlainTextEdit::textChanged, this, [this] { mmScriptChange(); });
    connect(btnTest, &QPushButton::clicked, this, [this] { btnTestClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TPythonDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    setWindowTitle(QStringLiteral("Python Editor"));
}

void TPythonDlg::mmScriptChange() {
    FScriptModified = true;
    // The editor's script is the one every run uses, as it stands.
    PythonScript::SetCurrentScript(mmScript->toPlainText());
}

// Passes the editor's present text along explicitly, so the result does not depend on the stored
// current script.
QString TPythonDlg::GetScriptValue(const QString& text) {
    return PythonScript::GetScriptValue(mmScript->toPlainText(), text);
}

void TPythonDlg::btnTestClick() {
    // The script runs synchronously and blocks the window, so the wait cursor stays up until it
    // returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString result = GetScriptValue(mmText->toPlainText());
    QApplication::restoreOverrideCursor();
    // What the script printed (its errors above all) is shown under its result.
    const QString console = PythonScript::LastOutput().trimmed();
    // A script that printed nothing, or only blanks, gets no separator line under its result.
    if (!console.isEmpty()) result += QStringLiteral("\n----\n") + console;
    mmResults->setPlainText(result);
}
