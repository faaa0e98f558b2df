/*
 * Builds a rich text window around one editor, memo1_, and records each menu action in a hash
 * under its name, so that the popup and the enabling code can look it up again. Each show event
 * clears the editor and loads the note through the data module, and each hide event writes the
 * geometry and the text back. The menu commands and the two find dialogs work on that same editor,
 * and commands that change the text through its engine ask the viewport for a repaint themselves.
 * File choice, printer setup and the popup go through replaceable functions when these are set.
 */
#include "forms/document/KeepNote.h"

#include <exception>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QStyle>
#include <QToolBar>

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "document/FindReplace.h"
#include "document/TakeNote.h"
#include "forms/document/FindDialog.h"
#include "forms/richtext/WPRichText.h"

namespace {

const QString kOptions = QStringLiteral("OPTIONS");
const QString kNoteSearchNotFound = QStringLiteral("Search string not found!");

}  // namespace

// Defined here and not in the header, because the header only forward-declares QPrinter and the
// unique_ptr member needs the complete type to delete it.
TKeepNote::~TKeepNote() = default;

// The editor must exist before buildMenus() runs: the View menu reads its layout to tick the right
// mode, the tool bar is handed to it, and the popup is connected to its context menu signal.
TKeepNote::TKeepNote(std::function<TDM*()> dm, QWidget* parent) : QMainWindow(parent, Qt::Window), dm_(std::move(dm)) {
    setObjectName(QStringLiteral("KeepNote"));
    setWindowTitle(QStringLiteral("Notes - "));
    memo1_ = new TWPRichText(this);
    memo1_->setObjectName(QStringLiteral("Memo1"));
    setCentralWidget(memo1_);
    resize(520, 600);
    buildMenus();
}

// An unknown name gives null, the default value of the hash. The callers in this class use the
// result without a check, so a name must have been registered through add() before it is asked
// for.
QAction* TKeepNote::action(const QString& name) const {
    return actions_.value(name);
}

// The name serves both as object name and as key in actions_. Names must be unique over all menus,
// since a second insert under the same key replaces the first entry; the popup's items therefore
// carry the prefix "Pop".
QAction* TKeepNote::add(QMenu* menu, const QString& caption, const QString& name) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    actions_.insert(name, a);
    return a;
}

// The popup comes last because it connects its items to actions such as "Cut1" and "Font1", which
// action() finds only after the Edit and Format menus have registered them.
void TKeepNote::buildMenus() {
    buildFileMenu();
    buildEditMenu();
    buildViewMenus();
    buildPopup();
}

void TKeepNote::buildFileMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    connect(add(file, QStringLiteral("&New"), QStringLiteral("New1")), &QAction::triggered, this, [this] {
        if (KMisc::Confirmer(QStringLiteral("Are you sure you want to clear this text?"))) ClearText();
    });
    connect(add(file, QStringLiteral("&Open..."), QStringLiteral("Open1")), &QAction::triggered, this, [this] {
        const QString name = chooseFile ? chooseFile(false)
                                        : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                       QStringLiteral("Rich text (*.rtf);;All files (*)"));
        if (name.isEmpty()) return;
        QFile f(name);
        // A file that cannot be opened and one that cannot be loaded as rich text end the same
        // way: a message, and fileName_ keeps its former value, so Save does not move to the file
        // that failed.
        if (!f.open(QIODevice::ReadOnly) || !memo1_->LoadFromBytes(f.readAll())) {
            KMisc::hvShowMessage(QStringLiteral("Cannot read %1").arg(name));
            return;
        }
        // The editor now holds text that did not come from the project, so it counts as changed
        // until SaveNote() has stored it and resets the flag.
        memo1_->Memo().SetModified(true);
        fileName_ = name;
    });
    // Shared by both save commands. An empty name asks for one, which is how "Save as..." forces
    // the question and how "Save" behaves while no file has been opened or saved yet; cancelling
    // leaves everything as it was.
    auto saveTo = [this](QString name) {
        if (name.isEmpty()) {
            name = chooseFile ? chooseFile(true)
                              : QFileDialog::getSaveFileName(this, QString(), fileName_,
                                                             QStringLiteral("Rich text (*.rtf)"));
            if (name.isEmpty()) return;
        }
        QFile f(name);
        // QFile::write returns -1 on an error, hence the test for a negative count. The new name
        // is remembered only after this test has passed.
        if (!f.open(QIODevice::WriteOnly) || f.write(memo1_->Memo().SaveToRtf()) < 0) {
            KMisc::hvShowMessage(QStringLiteral("Cannot write %1").arg(name));
            return;
        }
        fileName_ = name;
    };
    // saveTo is captured by value, because the local variable is gone by the time the action is
    // triggered. fileName_ is read at the moment of the click, not when the menu is built.
    connect(add(file, QStringLiteral("&Save"), QStringLiteral("Save1")), &QAction::triggered, this,
            [this, saveTo] { saveTo(fileName_); });
    connect(add(file, QStringLiteral("&Save as..."), QStringLiteral("Saveas1")), &QAction::triggered, this,
            [saveTo] { saveTo(QString()); });
    file->addSeparator();
    connect(add(file, QStringLiteral("To Pagehold"), QStringLiteral("ToPagehold1")), &QAction::triggered, this,
            &TKeepNote::ToPagehold);
    connect(add(file, QStringLiteral("&Print"), QStringLiteral("Print1")), &QAction::triggered, this, &TKeepNote::print);
    connect(add(file, QStringLiteral("Printer setup..."), QStringLiteral("PrinterSetup1")), &QAction::triggered, this,
            &TKeepNote::PrinterSetup);
    file->addSeparator();
    connect(add(file, QStringLiteral("&Close"), QStringLiteral("Close1")), &QAction::triggered, this, &QWidget::close);
}

void TKeepNote::buildEditMenu() {
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    // The enabled states are worked out each time the menu opens, since selection, undo history
    // and clipboard change without telling this window.
    connect(edit, &QMenu::aboutToShow, this, &TKeepNote::updateEditItems);
    connect(add(edit, QStringLiteral("Undo"), QStringLiteral("Undo1")), &QAction::triggered, this, [this] {
        memo1_->Memo().Undo();
        memo1_->viewport()->update();
    });
    connect(add(edit, QStringLiteral("Redo"), QStringLiteral("Redo1")), &QAction::triggered, this, [this] {
        memo1_->Memo().Redo();
        memo1_->viewport()->update();
    });
    edit->addSeparator();
    connect(add(edit, QStringLiteral("&Cut"), QStringLiteral("Cut1")), &QAction::triggered, this, [this] {
        richtext::RichText& rt = memo1_->Memo();
        // The selected text is copied before the selection is replaced with an empty string; in
        // the other order there would be nothing left to copy. Only plain text is put on the
        // clipboard, without the formatting.
        QApplication::clipboard()->setText(rt.SelText());
        rt.ReplaceSelection(QString());
        memo1_->viewport()->update();
    });
    connect(add(edit, QStringLiteral("C&opy"), QStringLiteral("Copy1")), &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(memo1_->Memo().SelText()); });
    connect(add(edit, QStringLiteral("&Paste"), QStringLiteral("Paste1")), &QAction::triggered, this, [this] {
        memo1_->Memo().InsertText(QApplication::clipboard()->text());
        memo1_->viewport()->update();
    });

    edit->addSeparator();
    connect(add(edit, QStringLiteral("&Find..."), QStringLiteral("Find1")), &QAction::triggered, this,
            [this] { ShowFindDialog(false); });
    connect(add(edit, QStringLiteral("&Replace..."), QStringLiteral("Replace1")), &QAction::triggered, this,
            [this] { ShowFindDialog(true); });
}

// View, Format and Insert, and the format tool bar.
void TKeepNote::buildViewMenus() {
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* draft = add(view, QStringLiteral("Draft mode"), QStringLiteral("DraftMode1"));
    QAction* page = add(view, QStringLiteral("Page mode"), QStringLiteral("PageMode1"));
    draft->setCheckable(true);
    page->setCheckable(true);
    // The starting ticks are taken from the editor's actual layout. From then on SetPageMode()
    // keeps the two items opposite to each other.
    draft->setChecked(memo1_->View().Layout() == richtext::LayoutMode::Draft);
    page->setChecked(!draft->isChecked());
    connect(draft, &QAction::triggered, this, [this] { SetPageMode(false); });
    connect(page, &QAction::triggered, this, [this] { SetPageMode(true); });

    QMenu* format = menuBar()->addMenu(QStringLiteral("F&ormat"));
    connect(add(format, QStringLiteral("&Font..."), QStringLiteral("Font1")), &QAction::triggered, this,
            [this] { memo1_->FontDialog(); });
    connect(add(format, QStringLiteral("P&aragraph..."), QStringLiteral("Paragraph1")), &QAction::triggered, this,
            [this] { memo1_->ParagraphDialog(); });
    connect(add(format, QStringLiteral("&Border..."), QStringLiteral("Border1")), &QAction::triggered, this,
            [this] { memo1_->BorderDialog(); });
    connect(add(format, QStringLiteral("&Tab stop..."), QStringLiteral("Tabstop1")), &QAction::triggered, this,
            [this] { memo1_->TabsDialog(); });
    connect(add(format, QStringLiteral("B&ullets..."), QStringLiteral("Bullets1")), &QAction::triggered, this,
            [this] { memo1_->BulletsDialog(); });
    connect(add(format, QStringLiteral("&Page..."), QStringLiteral("Page1")), &QAction::triggered, this,
            [this] { memo1_->PageDialog(); });

    QMenu* insert = menuBar()->addMenu(QStringLiteral("&Insert"));
    QAction* stamp = add(insert, QStringLiteral("Insert Date && Time"), QStringLiteral("InsertDateTime1"));
    connect(stamp, &QAction::triggered, this, &TKeepNote::InsertDateTime);

    QToolBar* bar = addToolBar(QStringLiteral("Format"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    QAction* nextLevel = bar->addAction(QString());
    nextLevel->setObjectName(QStringLiteral("NextLevel"));
    nextLevel->setToolTip(QStringLiteral("Insert Date & Time"));
    nextLevel->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    connect(nextLevel, &QAction::triggered, this, &TKeepNote::InsertDateTime);
    memo1_->SetToolBar(bar);
}

// The text popup: the Edit and Format menus' items again, which it triggers.
void TKeepNote::buildPopup() {
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu1"));
    // The popup's items trigger the menu actions instead of repeating their code, so each of these
    // commands has one implementation.
    connect(add(popup_, QStringLiteral("Cut"), QStringLiteral("PopCut1")), &QAction::triggered, action(QStringLiteral("Cut1")),
            &QAction::trigger);
    connect(add(popup_, QStringLiteral("Copy"), QStringLiteral("PopCopy1")), &QAction::triggered,
            action(QStringLiteral("Copy1")), &QAction::trigger);
    connect(add(popup_, QStringLiteral("Paste"), QStringLiteral("PopPaste1")), &QAction::triggered,
            action(QStringLiteral("Paste1")), &QAction::trigger);
    popup_->addSeparator();
    // Each pair is a caption and the name of the menu action behind it: "Font1" gives a popup item
    // named "PopFont1" that triggers "Font1".
    const std::pair<const char*, const char*> formats[] = {{"Font...", "Font1"},         {"Paragraph...", "Paragraph1"},
                                                           {"Border...", "Border1"},     {"Tab stop...", "Tabstop1"},
                                                           {"Bullets...", "Bullets1"},   {"Page...", "Page1"}};
    for (const auto& [caption, target] : formats)
        connect(add(popup_, QString::fromLatin1(caption), QStringLiteral("Pop") + QString::fromLatin1(target)),
                &QAction::triggered, action(QString::fromLatin1(target)), &QAction::trigger);
    popup_->addSeparator();
    connect(add(popup_, QStringLiteral("Print"), QStringLiteral("PopPrint1")), &QAction::triggered, this,
            &TKeepNote::print);
    // With this policy Qt emits customContextMenuRequested instead of calling the editor's own
    // context menu handler.
    memo1_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memo1_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // Called directly, so that the items are up to date whether the menu is shown here or
        // passed to the popupMenu function.
        TextPopupPopup();
        const QPoint at = memo1_->mapToGlobal(p);
        if (popupMenu) popupMenu(popup_, at);
        else popup_->exec(at);
    });
}

void TKeepNote::TextPopupPopup() {
    enableEditItems(action(QStringLiteral("PopCut1")), action(QStringLiteral("PopCopy1")),
                    action(QStringLiteral("PopPaste1")));
}

// Cut needs a selection and a writable document, while Copy needs the selection alone and so also
// works on read-only text. The clipboard's data pointer may be null and is tested before its
// formats are read.
void TKeepNote::enableEditItems(QAction* cut, QAction* copy, QAction* paste) const {
    const richtext::RichText& rt = memo1_->Memo();
    cut->setEnabled(rt.SelLength() > 0 && !rt.ReadOnly());
    copy->setEnabled(rt.SelLength() > 0);
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    paste->setEnabled(clip && !clip->formats().isEmpty());
}

void TKeepNote::SetPageMode(bool page) {
    memo1_->View().SetLayout(page ? richtext::LayoutMode::Page : richtext::LayoutMode::Draft);
    // Clicking a checkable action toggles it before triggered() arrives, so choosing the mode
    // already in force would untick it. Setting both items explicitly puts that right.
    action(QStringLiteral("DraftMode1"))->setChecked(!page);
    action(QStringLiteral("PageMode1"))->setChecked(page);
    memo1_->viewport()->update();
}

TFindDialog* TKeepNote::ShowFindDialog(bool replace) {
    // A reference to the member pointer, so that a dialog made below is stored in the matching
    // slot and used again next time. Find and Replace each have their own dialog, owned by this
    // window as parent.
    TFindDialog*& dialog = replace ? replaceDlg_ : findDlg_;
    if (!dialog) {
        dialog = new TFindDialog(replace, this);
        TFindDialog* d = dialog;
        // Connected only when the dialog is created. Connecting on every call would add another
        // handler each time, and one click would then search several times.
        connect(d, &TFindDialog::Find, this, [this, d] { FindNext(d); });
        if (replace) connect(d, &TFindDialog::Replace, this, [this, d](bool all) { Replace(d, all); });
    }
    const richtext::RichText& rt = memo1_->Memo();
    // A selection becomes the search text; without one the dialog keeps what was last typed in it.
    if (rt.SelLength() > 0) dialog->SetFindText(rt.SelText());
    dialog->show();
    dialog->raise();
    return dialog;
}

bool TKeepNote::FindNext(TFindDialog* dialog) {
    const QString pattern = MainUnit::FixControl(dialog->FindText());
    if (pattern.isEmpty()) return false;
    const richtext::FindOptions options = dialog->Options();
    richtext::RichText& rt = memo1_->Memo();
    // Starting at the far edge of the selection keeps the search from finding the match it already
    // stands on. With a match of 4 characters selected at 10, a forward search starts at 14 and a
    // backward one at 10.
    const int from = options.backward ? rt.SelStart() : rt.SelStart() + rt.SelLength();
    const MainUnit::TextMatch match = MainUnit::FindText(rt, pattern, from, options);
    if (!match.found()) {
        KMisc::hvShowMessage(kNoteSearchNotFound);
        return false;
    }
    // Selecting the match is also what lets the next call move on, since the start position is
    // computed from the selection.
    rt.SetSelection(match.pos, match.len);
    memo1_->ScrollToPosition(match.pos);
    memo1_->viewport()->update();
    return true;
}

void TKeepNote::Replace(TFindDialog* dialog, bool all) {
    const QString pattern = MainUnit::FixControl(dialog->FindText());
    const QString replacement = MainUnit::FixControl(dialog->ReplaceText());
    if (pattern.isEmpty()) return;
    richtext::RichText& rt = memo1_->Memo();
    const richtext::FindOptions options = dialog->Options();
    if (all) {
        const int n = MainUnit::ReplaceAllInDocument(rt, pattern, replacement, options);
        if (n > 0) rt.SetModified(true);
        memo1_->viewport()->update();
        // The count is reported even when it is 0, so the user learns that nothing matched; the
        // modified flag is set only for a count above 0.
        KMisc::hvShowMessage(QString::number(n) + QStringLiteral(" replacements"));
        return;
    }
    // The selection is replaced only when it is a match: a selection the user made elsewhere stays.
    if (rt.SelLength() > 0) {
        // The search starts at the selection's own start and must return exactly the same position
        // and length. This applies the dialog's options to the test as well, which a plain string
        // comparison would not.
        const MainUnit::TextMatch here = MainUnit::FindText(rt, pattern, rt.SelStart(), options);
        if (here.pos == rt.SelStart() && here.len == rt.SelLength() && rt.ReplaceSelection(replacement)) {
            // The selection is collapsed behind the inserted text, so that a forward search
            // continues after it. Otherwise replacing "a" with "aa" could match its own result
            // again.
            rt.SetSelection(rt.SelStart() + replacement.size(), 0);
            rt.SetModified(true);
        }
    }
    // Runs whether or not something was replaced, so Replace with no matching selection just goes
    // to the next match.
    FindNext(dialog);
}

void TKeepNote::PrinterSetup() {
    QPrinter& printer = Printer();
    if (setUpPrinter) setUpPrinter(printer);
    else QPageSetupDialog(&printer, this).exec();
}

QPrinter& TKeepNote::Printer() {
    // Made on first use and kept as long as the window, so the choices of the page setup dialog
    // still hold when print() asks for the printer.
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void TKeepNote::updateEditItems() {
    const richtext::RichText& rt = memo1_->Memo();
    action(QStringLiteral("Undo1"))->setEnabled(rt.CanUndo());
    action(QStringLiteral("Redo1"))->setEnabled(rt.CanRedo());
    enableEditItems(action(QStringLiteral("Cut1")), action(QStringLiteral("Copy1")), action(QStringLiteral("Paste1")));
}

void TKeepNote::ClearText() {
    memo1_->Clear();
    QTextDocument* doc = memo1_->Memo().document();
    QTextCursor c(doc);
    QTextCharFormat font;
    font.setFontFamilies(QStringList{QStringLiteral("Arial")});
    font.setFontPointSize(9);
    QTextBlockFormat indents;
    // 100 twips, in the document's points.
    indents.setIndent(0);
    // A twip is a twentieth of a point, so 100 / 20 = 5. The text indent is added to the left
    // margin for the first line, which therefore starts at 10 points. The document margin below
    // follows from 720 / 20 = 36.
    indents.setLeftMargin(5);
    indents.setTextIndent(5);
    c.select(QTextCursor::Document);
    c.mergeCharFormat(font);
    c.mergeBlockFormat(indents);
    c.setCharFormat(font);
    // The default font applies wherever text carries no font of its own, in addition to the format
    // set through the cursor.
    doc->setDefaultFont(QFont(QStringLiteral("Arial"), 9));
    // Page margins of 720 twips, half an inch.
    doc->setDocumentMargin(36);
    memo1_->viewport()->update();
}

void TKeepNote::InsertDateTime() {
    memo1_->Memo().InsertText(TakeNote::DateTimeStamp() + QStringLiteral("\r\n"));
    memo1_->viewport()->update();
}

void TKeepNote::ToPagehold() {
    // Both the function and the module it returns may be missing; with no project open the command
    // does nothing.
    TDM* dm = dm_ ? dm_() : nullptr;
    if (!dm) return;
    try {
        dm->AppendRTF(QStringLiteral("Project memo"), QString(), 0, memo1_->Memo().SaveToRtf());
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

void TKeepNote::print() {
    // Prints on the printer chosen in "Printer setup...", the default one until then.
    memo1_->Print(&Printer());
}

void TKeepNote::SaveNote() {
    TDM* dm = dm_ ? dm_() : nullptr;
    if (!dm) return;
    try {
        TakeNote::SaveNote(*dm, memo1_->Memo());
        // Reached only when storing raised no exception, so after a failure the text still counts
        // as changed.
        memo1_->Memo().SetModified(false);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

void TKeepNote::showEvent(QShowEvent* event) {
    const QRect g = geometry();
    // The present geometry is the default for each value, so a project without stored values opens
    // the window where and as large as it already is.
    const int w = KMisc::GetLpjOption(kOptions, QStringLiteral("Note Width"), g.width());
    const int h = KMisc::GetLpjOption(kOptions, QStringLiteral("Note Height"), g.height());
    const int top = KMisc::GetLpjOption(kOptions, QStringLiteral("Note Top"), g.top());
    const int left = KMisc::GetLpjOption(kOptions, QStringLiteral("Note Left"), g.left());
    // Stored sizes of 50 or less in either direction are ignored together with the stored
    // position, so the window cannot come up too small to use.
    if (w > 50 && h > 50) setGeometry(left, top, w, h);
    // Cleared before loading, so that with no project, or when loading fails, the text of the
    // project shown before does not stay on the screen.
    memo1_->Clear();
    if (TDM* dm = dm_ ? dm_() : nullptr) {
        try {
            TakeNote::LoadNote(*dm, memo1_->Memo());
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
    }
    // Only the last suffix is removed: a project file "My.Study.xyz" is shown as "MY.STUDY".
    const QString project = QFileInfo(KMisc::ProjectFile).completeBaseName().toUpper();
    setWindowTitle(QStringLiteral("Notes on project ") + project);
    QMainWindow::showEvent(event);
}

// Closing a widget hides it, so the Close command and the window's close button store geometry and
// text through this handler too.
void TKeepNote::hideEvent(QHideEvent* event) {
    const QRect g = geometry();
    KMisc::SetLpjOption(kOptions, QStringLiteral("Note Width"), g.width());
    KMisc::SetLpjOption(kOptions, QStringLiteral("Note Height"), g.height());
    KMisc::SetLpjOption(kOptions, QStringLiteral("Note Top"), g.top());
    KMisc::SetLpjOption(kOptions, QStringLiteral("Note Left"), g.left());
    SaveNote();
    QMainWindow::hideEvent(event);
}
