/*
 * Keeps one plain text in an edit widget and moves it to and from UTF-8 files or into a page of
 * the report. fileName_ ties the file actions together: Open and a successful write set it, New
 * and Execute clear it, and Save uses it to choose between writing at once and asking for a name.
 * The file choosers are replaceable function members, and an empty name from them ends the action
 * with nothing changed. Text edits and wrap changes both lead to chooseScrollBars, which sets the
 * scroll bar policies again.
 */
#include "forms/ai/TextEditorFrm.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <exception>

#include "core/KMiscMessages.h"
#include "forms/services/WindowServices.h"
#include "platform/richtext/RichText.h"

namespace {
const QString kFilter = QStringLiteral("Text Files (*.txt);;All Files (*)");
}

TTextEditorDlg::TTextEditorDlg(services::ReportPages& report, QWidget* parent) : QDialog(parent), report_(report) {
    setObjectName(QStringLiteral("TextEditorDlg"));
    setWindowTitle(QStringLiteral("Text Editor Tutorial"));
    resize(720, 500);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    auto* menus = new QMenuBar(this);
    auto* tools = new QToolBar(this);
    Memo = new QPlainTextEdit(this);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* status = new QStatusBar(this);
    Panel0 = new QLabel(status);
    Panel1 = new QLabel(status);
    status->addWidget(Panel0);
    status->addWidget(Panel1, 1);
    l->setMenuBar(menus);
    l->addWidget(tools);
    l->addWidget(Memo, 1);
    l->addWidget(status);

    // The dialog owns the action, so Qt deletes both together; slot may be a member function or a
    // lambda.
    auto act = [this](const QString& text, auto slot) {
        auto* a = new QAction(text, this);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QAction* newAct = act(QStringLiteral("New"), &TTextEditorDlg::NewClick);
    QAction* openAct = act(QStringLiteral("Open"), &TTextEditorDlg::OpenClick);
    QAction* saveAct = act(QStringLiteral("Save"), &TTextEditorDlg::SaveClick);
    QAction* saveAsAct = act(QStringLiteral("Save As"), &TTextEditorDlg::SaveAsClick);
    auto* reportAct = new QAction(QStringLiteral("Save to report"), this);
    reportAct->setToolTip(QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"));
    // Shift is read when the action fires, so the menu entry and the tool button behave alike.
    connect(reportAct, &QAction::triggered, this,
            [this] { SaveToReportClick(QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    QAction* exitAct = act(QStringLiteral("Exit"), &QDialog::reject);
    QAction* cutAct = act(QStringLiteral("Cut"), [this] { Memo->cut(); });
    QAction* copyAct = act(QStringLiteral("Copy"), [this] { Memo->copy(); });
    QAction* pasteAct = act(QStringLiteral("Paste"), [this] { Memo->paste(); });
    WrapAct = new QAction(QStringLiteral("Word wrap"), this);
    WrapAct->setCheckable(true);
    // Connected to triggered and not to toggled, so the setChecked in WordWrapClick does not call
    // the handler a second time.
    connect(WrapAct, &QAction::triggered, this, &TTextEditorDlg::WordWrapClick);

    QMenu* file = menus->addMenu(QStringLiteral("File"));
    file->addActions({newAct, openAct, saveAct, saveAsAct, reportAct});
    file->addSeparator();
    file->addAction(exitAct);
    QMenu* edit = menus->addMenu(QStringLiteral("Edit"));
    edit->addActions({cutAct, copyAct, pasteAct});
    tools->addActions({newAct, openAct, saveAct, cutAct, copyAct, pasteAct, WrapAct, reportAct});
    connect(Memo, &QPlainTextEdit::textChanged, this, &TTextEditorDlg::chooseScrollBars);
    tools->installEventFilter(this);
    QAction* hiddenWrap = act(QStringLiteral("Word wrap"), &TTextEditorDlg::WordWrapClick);
    hiddenWrap->setVisible(false);
    edit->addAction(hiddenWrap);

    chooseOpenFile = [this](const QString& folder) {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Open File"), folder, kFilter);
    };
    chooseSaveFile = [this](const QString& current) {
        QFileDialog d(this, QStringLiteral("Save As"), current, kFilter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("txt"));
        // A cancelled dialog gives an empty string, which SaveAsClick takes as "do nothing".
        return d.exec() == QDialog::Accepted ? d.selectedFiles().value(0) : QString();
    };
    askDescription = [this] {
        return QInputDialog::getMultiLineText(this, QStringLiteral("Save to report"), QStringLiteral("Description:"));
    };
}

bool TTextEditorDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && qobject_cast<QToolBar*>(watched))
        setWindowTitle(wordWrap() ? QStringLiteral("Word wrap") : QStringLiteral("Not word wrap"));
    return QDialog::eventFilter(watched, event);
}

int TTextEditorDlg::Execute() {
    // The text the caller has set belongs to no file yet, so the first Save asks for a name
    // instead of overwriting a file from an earlier run.
    fileName_.clear();
    return execDialog ? execDialog(this) : exec();
}

void TTextEditorDlg::setText(const QString& text) { Memo->setPlainText(text); }
QString TTextEditorDlg::text() const { return Memo->toPlainText(); }
void TTextEditorDlg::setStatus(int panel, const QString& text) { (panel == 0 ? Panel0 : Panel1)->setText(text); }
QString TTextEditorDlg::status(int panel) const { return (panel == 0 ? Panel0 : Panel1)->text(); }
bool TTextEditorDlg::wordWrap() const { return Memo->lineWrapMode() != QPlainTextEdit::NoWrap; }

void TTextEditorDlg::NewClick() {
    Memo->clear();
    fileName_.clear();
    Panel0->clear();
}

// The editor, the name and the panel change only after the file has opened; a cancelled choice or
// a failed open leaves the current text and its file name as they were.
void TTextEditorDlg::OpenClick() {
    const QString name = chooseOpenFile ? chooseOpenFile(QFileInfo(fileName_).path()) : QString();
    if (name.isEmpty()) return;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        KMisc::ErrorMessage(QStringLiteral("Cannot open ") + name + QStringLiteral(": ") + f.errorString());
        return;
    }
    Memo->setPlainText(QString::fromUtf8(f.readAll()));
    fileName_ = name;
    Panel0->setText(name);
}

void TTextEditorDlg::SaveClick() {
    if (fileName_.isEmpty())
        SaveAsClick();
    else
        writeTo(fileName_);
}

void TTextEditorDlg::SaveAsClick() {
    const QString name = chooseSaveFile ? chooseSaveFile(fileName_) : QString();
    if (name.isEmpty()) return;
    writeTo(name);
}

void TTextEditorDlg::writeTo(const QString& name) {
    QSaveFile f(name);
    // The conditions run in order and stop at the first failure. QSaveFile writes to a temporary
    // file and replaces the target in commit, so an existing file survives a failed write. An
    // empty text writes 0 bytes, which is not below 0 and so counts as success.
    if (!f.open(QIODevice::WriteOnly) || f.write(Memo->toPlainText().toUtf8()) < 0 || !f.commit()) {
        // The text stays in the window: nothing is lost when the file cannot be written.
        KMisc::ErrorMessage(QStringLiteral("Cannot write ") + name + QStringLiteral(": ") + f.errorString());
        return;
    }
    // Reached only after the commit, so a failed Save As keeps the earlier name for the next Save.
    fileName_ = name;
    Panel0->setText(name);
}

void TTextEditorDlg::SaveToReportClick(bool withDescription) {
    // Without Shift the prompt is skipped and the page goes in with an empty description.
    const QString description = withDescription && askDescription ? askDescription() : QString();
    QByteArray rtf;
    // The plain text goes through a RichText page to become RTF. An exception on the way is
    // reported and ends the method before the report is touched.
    try {
        richtext::RichText page;
        page.LoadFromBytes(Memo->toPlainText().toUtf8(), richtext::LoadFormat::Utf8);
        rtf = page.SaveToRtf();
    } catch (const std::exception& e) {
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
        return;
    }
    // Page kind 7: a text of the AI.
    report_.AppendRtf(QStringLiteral("AI Query result"), description, 7, rtf);
}

// The new state comes from the editor's own wrap mode, not from the action's check mark, which a
// click has already flipped; setChecked then brings the mark in line with the editor.
void TTextEditorDlg::WordWrapClick() {
    const bool wrap = !wordWrap();
    Memo->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    WrapAct->setChecked(wrap);
    setWindowTitle(wrap ? QStringLiteral("Word wrap") : QStringLiteral("Not word wrap"));
    chooseScrollBars();
}

void TTextEditorDlg::chooseScrollBars() {
    // The bars show only when the text is wider or longer than the window.
    const QFontMetrics fm(Memo->font());
    bool wide = false;
    const QStringList lines = Memo->toPlainText().split(u'\n');
    // With wrapping on no line can run past the edge, so the measuring is skipped. Otherwise the
    // first line that is too wide settles the matter.
    if (!wordWrap())
        for (const QString& line : lines)
            if (fm.horizontalAdvance(line) > Memo->viewport()->width()) {
                wide = true;
                break;
            }
    // An estimate with 2 pixels of spacing per line: a height of 400 and a font height of 16 give
    // 400 / 18 = 22, so 23 lines turn the vertical bar on. The minimum of 1 covers a very low
    // window; an empty text still splits into one line and does not exceed it.
    const int visible = std::max(1, Memo->height() / (fm.height() + 2));
    // Wrapped lines may still outgrow the window: "as needed" keeps every line reachable.
    Memo->setHorizontalScrollBarPolicy(wide ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    Memo->setVerticalScrollBarPolicy(lines.size() > visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}
