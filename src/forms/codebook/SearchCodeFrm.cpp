/*
 * Drives two dialogs that step through the codings of a code in the case table and give them
 * another code. Both hold a TCodingFinder that puts each hit into current_, show it with
 * ShowFoundCoding and, once the user agrees, pass it to RecodeFoundCoding. Recoding works on the
 * case and document now on screen, so a hit must be shown first, and the cases pane is saved
 * before the search goes on. found_ tells whether current_ is a hit still waiting for an answer.
 * The first dialog can pass over hits and logs its replacements; the second closes itself after
 * the last hit.
 */
#include "forms/codebook/SearchCodeFrm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "document/ImageStore.h"
#include "forms/document/DragDropFrm.h"
#include "forms/document/MMEditFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

using namespace SearchCodeFrm;

namespace {

// addItem() keeps the plain code name under Qt::UserRole, so the category flag needs a role of its
// own.
constexpr int kCategoryRole = Qt::UserRole + 1;

// A walk over the given document and image variables of the case table, with the user's view of
// other coders' codings.
std::unique_ptr<TCodingFinder> newFinder(TAdsTable& t, const QStringList& variables) {
    // An image variable ends up in both lists handed to the finder: the full one and this subset.
    QStringList images;
    for (const QString& v : variables)
        if (MainUnit::KindOfDocVar(t, v) == MainUnit::DocVarKind::Image) images << v;
    return std::make_unique<TCodingFinder>(t, CaseHost().ImageTable(), variables, images, KMisc::UserRights,
                                           MainUnit::CurrentUser);
}

}  // namespace

TReplaceCodeDlg::TReplaceCodeDlg(TMain& main, const codebook::CodeTreeModel& tree, QWidget* parent)
    : QDialog(parent ? parent : &main), main_(main), tree_(tree) {
    setObjectName(QStringLiteral("ReplaceCodeDlg"));
    setWindowTitle(QStringLiteral("Search code"));
    setSizeGripEnabled(true);
    SearchCode = new QComboBox(this);
    SearchCode->setObjectName(QStringLiteral("SearchCode"));
    ReplaceCode = new QComboBox(this);
    ReplaceCode->setObjectName(QStringLiteral("ReplaceCode"));
    MemoList = new QListWidget(this);
    MemoList->setObjectName(QStringLiteral("MemoList"));
    FindNextBtn = new QPushButton(QStringLiteral("Find Next"), this);
    FindNextBtn->setObjectName(QStringLiteral("FindNextBtn"));
    ReplaceBtn = new QPushButton(QStringLiteral("Replace"), this);
    ReplaceBtn->setObjectName(QStringLiteral("ReplaceBtn"));
    ReplaceAllBtn = new QPushButton(QStringLiteral("Replace all"), this);
    ReplaceAllBtn->setObjectName(QStringLiteral("ReplaceAllBtn"));
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Find code:"), this), 0, 0);
    grid->addWidget(SearchCode, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Replace with:"), this), 1, 0);
    grid->addWidget(ReplaceCode, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Search in:"), this), 2, 0, Qt::AlignTop);
    grid->addWidget(MemoList, 2, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {FindNextBtn, ReplaceBtn, ReplaceAllBtn, CloseBtn}) buttons->addWidget(b);
    buttons->addStretch();
    auto* top = new QHBoxLayout(this);
    top->addLayout(grid, 1);
    top->addLayout(buttons);

    // activated fires for the user's choices alone, so the setCurrentIndex() calls in fillCodeBox
    // and codeChosen do not come back here.
    for (QComboBox* box : {SearchCode, ReplaceCode})
        connect(box, &QComboBox::activated, this, [this, box](int index) { codeChosen(box, index); });
    connect(MemoList, &QListWidget::itemChanged, this, &TReplaceCodeDlg::RefreshButtons);
    connect(FindNextBtn, &QPushButton::clicked, this, &TReplaceCodeDlg::FindNextBtnClick);
    connect(ReplaceBtn, &QPushButton::clicked, this, &TReplaceCodeDlg::ReplaceBtnClick);
    connect(ReplaceAllBtn, &QPushButton::clicked, this, &TReplaceCodeDlg::ReplaceAllBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

TReplaceCodeDlg::~TReplaceCodeDlg() = default;

// Each entry shows its name indented by two spaces per level, but carries the bare name as data.
// Read the code through codeOf, since the visible text of a code at level 2 starts with four
// spaces.
void TReplaceCodeDlg::fillCodeBox(QComboBox* box) {
    box->clear();
    for (const codebook::CodeItem* item : tree_.Items()) {
        box->addItem(QString(item->Level() * 2, u' ') + item->Name(), item->Name());
        box->setItemData(box->count() - 1, item->IsCategory(), kCategoryRole);
    }
    // A combo box selects its first entry by itself when filled; -1 makes the user choose, and
    // keeps the buttons disabled until then.
    box->setCurrentIndex(-1);
}

// Moves forward from the chosen entry to the first one that is not a category. With a category at
// 0, a subcategory at 1 and a code at 2, choosing 0 selects 2. If only categories follow to the
// end of the list, the box is left without a choice.
void TReplaceCodeDlg::codeChosen(QComboBox* box, int index) {
    // A category stands for its first code.
    while (index >= 0 && index < box->count() && box->itemData(index, kCategoryRole).toBool()) ++index;
    box->setCurrentIndex(index < box->count() ? index : -1);
    RefreshButtons();
}

// An empty result means "no usable code", either because nothing is selected or because a category
// is; RefreshButtons and the click handlers rely on that.
QString TReplaceCodeDlg::codeOf(const QComboBox* box) const {
    const int i = box->currentIndex();
    if (i < 0 || box->itemData(i, kCategoryRole).toBool()) return {};
    return box->itemData(i).toString();
}

QStringList TReplaceCodeDlg::tickedVariables() const {
    QStringList out;
    for (int i = 0; i < MemoList->count(); ++i)
        if (MemoList->item(i)->checkState() == Qt::Checked) out << MemoList->item(i)->text();
    return out;
}

// Starts a fresh search each time the dialog opens, while the variables ticked last time stay
// ticked.
int TReplaceCodeDlg::Execute() {
    fillCodeBox(SearchCode);
    fillCodeBox(ReplaceCode);
    // The ticks must be read before the list is cleared. On the first opening the list is still
    // empty, so the variable shown in the cases pane is ticked instead.
    QStringList ticked = tickedVariables();
    if (ticked.isEmpty()) ticked << main_.casesPane().shownVariable();
    MemoList->clear();
    if (TAdsTable* t = ActiveCaseTable()) {
        for (const QString& v : MainUnit::DocumentVariables(*t)) {
            auto* item = new QListWidgetItem(v, MemoList);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(ticked.contains(v) ? Qt::Checked : Qt::Unchecked);
        }
        // Finds out whether the current case is the first by going there and comparing record
        // numbers: opened on record 7 with record 1 first gives false. An empty table counts as
        // being on the first case. The controls are disabled meanwhile so that they do not follow
        // the jump, and the old record is restored before they are enabled again.
        const quint32 record = t->IsEmpty() ? 0 : t->AdsGetRecordNum();
        t->DisableControls();
        t->First();
        openedOnFirstCase_ = t->Eof() || t->AdsGetRecordNum() == record;
        if (record > 0) t->AdsGotoRecord(record);
        t->EnableControls();
    }
    // Without a finder, the next Find Next builds one from the variables ticked at that moment.
    finder_.reset();
    found_ = everFound_ = askedToRestart_ = replaceAll_ = false;
    replaced_ = 0;
    RefreshButtons();
    return execDialog ? execDialog(this) : exec();
}

// The conditions build on each other: finding needs a code and a ticked variable, replacing also
// needs a replacement code and a hit that is still open. Replace all follows Replace, so it too
// becomes available only after a first hit.
void TReplaceCodeDlg::RefreshButtons() {
    FindNextBtn->setEnabled(!codeOf(SearchCode).isEmpty() && !tickedVariables().isEmpty());
    ReplaceBtn->setEnabled(FindNextBtn->isEnabled() && !codeOf(ReplaceCode).isEmpty() && found_);
    ReplaceAllBtn->setEnabled(ReplaceBtn->isEnabled());
}

namespace SearchCodeFrm {

// The case and variable are brought up first because the selection that follows acts on whatever
// picture or document is loaded.
void ShowFoundCoding(TMain& main, const FoundCoding& found) {
    ShowCaseDocument(main, found.record, found.variable, true);
    if (found.image) {
        main.mmEditDlg().GBookmarkSelect(found.name);
        return;
    }
    main.casesPane().memo()->Memo().BookmarkSelect(found.name, true);
}

// Relies on the hit's case being the current one: the picture is looked up through the current
// record's field, and the bookmark is changed in the memo on screen. Calling it for a hit that was
// not shown would touch another case.
void RecodeFoundCoding(TMain& main, const FoundCoding& found, const QString& newCode) {
    const QString newName = MainUnit::RecodedName(newCode, found.name);
    if (found.image) {
        TAdsTable* t = ActiveCaseTable();
        TDataSet* images = CaseHost().ImageTable();
        TField* field = t ? t->FindField(found.variable) : nullptr;
        // The variable's field holds the key by which the picture is found in the image table; the
        // areas are read, changed as text and written back to that picture.
        if (images && field && MMEditFrm::LocateImage(*images, field->AsString())) {
            QString areas = MMEditFrm::ReadAreas(*images, field->AsString());
            areas.replace(found.name, newName, Qt::CaseInsensitive);
            MMEditFrm::WriteAreas(*images, areas);
            // The editor has loaded the old areas, so it must load the picture again to show the
            // new name.
            main.mmEditDlg().LoadMMFile(false);
        }
    } else {
        richtext::RichText& memo = main.casesPane().memo()->Memo();
        MainUnit::WritableScope writable(memo);
        MainUnit::ReplaceCodeName(memo, found.name, newName);
        // The new name is so far in the view only; the mark goes with the SaveModifications calls
        // that come before the next search.
        memo.SetModified(true);
    }
    KMisc::ProjectModified = true;
}

}  // namespace SearchCodeFrm

// Shows the next hit, or ends on the last case when there is none. found_ is cleared first, so
// every early return leaves nothing to replace.
void TReplaceCodeDlg::FindNextBtnClick() {
    found_ = false;
    TAdsTable* t = ActiveCaseTable();
    const QString code = codeOf(SearchCode);
    if (!t || code.isEmpty()) return;
    TCasesPane& cases = main_.casesPane();
    // Changes in the shown document, including a coding just replaced, are saved before the search
    // moves away from it.
    cases.SaveModifications();
    // The finder is kept between clicks, so each click goes on from the previous hit.
    if (!finder_) {
        finder_ = newFinder(*t, tickedVariables());
    }
    auto search = [&] { return finder_->FindNext(code, current_); };
    if (search()) {
        found_ = everFound_ = true;
        ShowFoundCoding(main_, current_);
        RefreshButtons();
        return;
    }
    // Past the last case: the last case stays shown, and going back to the first is offered once.
    t->Last();
    cases.ReadRecord();
    const QString notFound = code + QStringLiteral(" not found!\r\n");
    const QString question = QStringLiteral("Do you want to continue searching at the beginning of the file?");
    // Decides what happens at the end, once per opening. After earlier hits, the user is asked to
    // go on from the first case unless the search began there. Without hits, a search begun on the
    // first case just reports "not found", and one begun elsewhere reports it together with the
    // question. A later run to the end stays silent.
    if (!askedToRestart_) {
        askedToRestart_ = true;
        bool restart = false;
        if (everFound_)
            restart = !openedOnFirstCase_ && KMisc::Confirmer(question);
        else if (openedOnFirstCase_)
            KMisc::hvShowMessage(notFound);
        else
            restart = KMisc::Confirmer(notFound + question);
        if (restart) {
            // The second pass goes through the same finder; its failure is reported only if the
            // first pass found nothing either.
            finder_->Restart();
            if (search()) {
                found_ = everFound_ = true;
                ShowFoundCoding(main_, current_);
            } else {
                t->Last();
                cases.ReadRecord();
                if (!everFound_) KMisc::hvShowMessage(notFound);
            }
        }
    }
    RefreshButtons();
}

// Recodes the shown hit and, unless Replace all is running, moves straight on to the next one.
void TReplaceCodeDlg::ReplaceBtnClick() {
    if (!found_) return;
    const QString searched = codeOf(SearchCode);
    const QString replacement = codeOf(ReplaceCode);
    if (replacement.isEmpty()) return;
    ++replaced_;
    RecodeFoundCoding(main_, current_, replacement);
    // Must come before the next search, which overwrites current_ with another hit.
    ReplacementList << ReplacementLine(current_.name, searched, replacement, current_.record, current_.variable);
    // The hit is used up; clearing the flag keeps a second click from recoding and counting it
    // again.
    found_ = false;
    if (!replaceAll_) {
        TAdsTable* t = ActiveCaseTable();
        if (t && !t->Eof()) FindNextBtnClick();
    }
    RefreshButtons();
}

// Replaces the shown hit and those after it. Since the loop searches through FindNextBtnClick, the
// offer to continue from the first case can appear in the middle of it; it is made once per
// opening, which limits the run to one further pass.
void TReplaceCodeDlg::ReplaceAllBtnClick() {
    if (!found_) return;
    // Keeps ReplaceBtnClick from searching by itself. Otherwise it would find the next hit and the
    // search in the loop would step past it unreplaced.
    replaceAll_ = true;
    const int before = replaced_;
    // A loop rather than Replace and Find Next calling each other: thousands of codings must not
    // deepen the stack.
    while (found_) {
        ReplaceBtnClick();
        FindNextBtnClick();
    }
    main_.casesPane().SaveModifications();
    // The number covers the whole opening: two single replacements followed by five here give "7
    // replacements!". The comparison only suppresses the message when this run changed nothing.
    if (replaced_ > before) KMisc::hvShowMessage(QString::number(replaced_) + QStringLiteral(" replacements!"));
    RefreshButtons();
}

// --- Step-through after a split ------------------------------------------------------------------

TSearchReplaceDlg::TSearchReplaceDlg(TMain& main, QWidget* parent) : QDialog(parent ? parent : &main), main_(main) {
    setObjectName(QStringLiteral("SearchReplaceDlg"));
    setWindowTitle(QStringLiteral("Search and Replace CODE"));
    // It ends by itself after the last case, or with Replace All: nothing else closes it.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
    CodeRList = new QComboBox(this);
    CodeRList->setObjectName(QStringLiteral("CodeRList"));
    ApplyBtn = new QPushButton(QStringLiteral("&Replace"), this);
    ApplyBtn->setObjectName(QStringLiteral("ApplyBtn"));
    ApplyBtn->setDefault(true);
    ApplyAll = new QPushButton(QStringLiteral("Replace &All"), this);
    ApplyAll->setObjectName(QStringLiteral("ApplyAll"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Replace &with:"), this));
    row->addWidget(CodeRList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ApplyBtn);
    buttons->addWidget(ApplyAll);
    auto* top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addLayout(buttons);
    connect(ApplyBtn, &QPushButton::clicked, this, &TSearchReplaceDlg::ApplyBtnClick);
    connect(ApplyAll, &QPushButton::clicked, this, &TSearchReplaceDlg::ApplyAllClick);
}

TSearchReplaceDlg::~TSearchReplaceDlg() = default;

// The first hit is searched before the dialog opens. If there is none, finish() reports "0
// replacements!" and the dialog is never shown; without an active case table it returns 0 with no
// message.
int TSearchReplaceDlg::Execute(const QString& code, const QStringList& newCodes) {
    count_ = 0;
    code_ = code;
    CodeRList->clear();
    CodeRList->addItems(newCodes);
    CodeRList->setCurrentIndex(newCodes.isEmpty() ? -1 : 0);
    TAdsTable* t = ActiveCaseTable();
    if (!t) return 0;
    main_.casesPane().SaveModifications();
    finder_ = newFinder(*t, MainUnit::DocumentVariables(*t));
    finder_->Restart();
    findNext();
    if (!found_) {
        finish();
        return count_;
    }
    if (execDialog)
        execDialog(this);
    else
        exec();
    return count_;
}

// Clearing found_ first makes a missing table or finder look like the end of the search, which
// callers answer with finish().
void TSearchReplaceDlg::findNext() {
    found_ = false;
    TAdsTable* t = ActiveCaseTable();
    if (!t || !finder_) return;
    main_.casesPane().SaveModifications();
    found_ = finder_->FindNext(code_, current_);
    if (found_) ShowFoundCoding(main_, current_);
}

void TSearchReplaceDlg::finish() {
    main_.casesPane().SaveModifications();
    KMisc::hvShowMessage(QString::number(count_) + QStringLiteral(" replacements!"));
    // When Execute finds no hit at all, the dialog is not open yet and there is nothing to accept.
    if (isVisible()) accept();
}

// Recodes the shown hit and moves on; running out of hits closes the dialog through finish().
void TSearchReplaceDlg::ApplyBtnClick() {
    if (!found_ || CodeRList->currentText().isEmpty()) return;
    RecodeFoundCoding(main_, current_, CodeRList->currentText());
    ++count_;
    findNext();
    if (!found_) finish();
}

// Hands the remaining codings to replaceEverywhere instead of stepping through them, after saving
// what is still open in the cases pane.
void TSearchReplaceDlg::ApplyAllClick() {
    if (CodeRList->currentText().isEmpty()) return;
    main_.casesPane().SaveModifications();
    // A missing callback counts as a failure, -1, and adds nothing. Three single replacements
    // followed by ten here report 13.
    const int changed = replaceEverywhere ? replaceEverywhere(code_, CodeRList->currentText()) : -1;
    if (changed > 0) count_ += changed;
    found_ = false;
    KMisc::hvShowMessage(QString::number(count_) + QStringLiteral(" replacements!"));
    done(2);  // "All"
}

