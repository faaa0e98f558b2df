/*
 * Carries out the commands that touch both the codebook and the codings in the documents: delete,
 * merge, split, combine, replace, clear and recover. A handler checks the project and the user's
 * rights, collects the choices, and sends the document work through runPass, often by way of
 * changeCodes. The order of steps matters: deleting and merging take codes out of the tree only
 * after the pass has succeeded, while splitting and combining put the new codes in the tree before
 * any coding refers to them. Items are found again by name after a pass.
 */
#include "forms/codebook/CodeOperations.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QRadioButton>
#include <QTime>

#include "codebook/CodeDefinition.h"
#include "codebook/CodeMerge.h"
#include "codebook/CombineFrm.h"
#include "codebook/CodeTreeCommands.h"
#include "codebook/Codebook.h"
#include "codebook/ConsolidateFrm.h"
#include "codebook/FastChangeCodes.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscVariables.h"
#include "core/UiServices.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "forms/codebook/CodeSplitterFrm.h"
#include "forms/codebook/CodebookCommands.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/codebook/CombineFrm.h"
#include "forms/codebook/EditCode.h"
#include "forms/codebook/SearchCodeFrm.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/SessionOptions.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

using namespace codebook;

// The main window is the QObject parent and so deletes this object. Commands are reachable from
// the main menu and from the code popup; a menu item that does not exist is skipped, and both
// routes end in the same slots.
TCodeOperations::TCodeOperations(TMain& main, TDocumentCoding& coding, TCodebookCommands& commands)
    : QObject(&main), main_(main), coding_(coding), commands_(commands), codebook_(coding.codebook()) {
    setObjectName(QStringLiteral("CodeOperations"));
    auto connectItem = [&](const char* name, void (TCodeOperations::*slot)()) {
        if (QAction* a = main.menuItem(QString::fromLatin1(name))) connect(a, &QAction::triggered, this, slot);
    };
    connectItem("Delete3", &TCodeOperations::DeleteCodeClick);
    connectItem("Mergeinto1", &TCodeOperations::MergeCodeClick);
    connectItem("Split1", &TCodeOperations::Splitcode1Click);
    connectItem("Clearcodings1", &TCodeOperations::Clearcodings1Click);
    connectItem("Findlostcodings1", &TCodeOperations::Findlostcodings1Click);
    connectItem("Combine1", &TCodeOperations::Combine1Click);
    connectItem("Replace1", &TCodeOperations::Replace1Click);
    if (QMenu* popup = commands.CodePopup()) {
        // After "Edit Code...", as the codebook's own commands stand.
        QAction* before = nullptr;
        // Finds the action that follows EditCode1. The loop stops one short of the end because it
        // reads i + 1; if EditCode1 is last or absent, before stays null and insertAction appends
        // instead.
        const QList<QAction*> actions = popup->actions();
        for (int i = 0; i + 1 < actions.size(); ++i)
            if (actions[i]->objectName() == QLatin1String("EditCode1")) before = actions[i + 1];
        // Each new action goes in front of the same neighbour, so the items appear in the order of
        // the calls below.
        auto item = [&](const char* name, const QString& caption, void (TCodeOperations::*slot)()) {
            auto* a = new QAction(caption, popup);
            a->setObjectName(QString::fromLatin1(name));
            popup->insertAction(before, a);
            connect(a, &QAction::triggered, this, slot);
            return a;
        };
        deleteItem_ = item("DeleteCode1", QStringLiteral("Delete Code..."), &TCodeOperations::DeleteCodeClick);
        mergeItem_ = item("MergeCode1", QStringLiteral("Merge Code..."), &TCodeOperations::MergeCodeClick);
        splitItem_ = item("Splitcode2", QStringLiteral("Split Code..."), &TCodeOperations::Splitcode1Click);
        combineItem_ = item("Combine2", QStringLiteral("Combine..."), &TCodeOperations::Combine1Click);
        replaceItem_ = item("Replace2", QStringLiteral("Search && Replace..."), &TCodeOperations::Replace1Click);
        // Selection, rights and project can change between two openings, so the states are worked
        // out each time the menu is about to show.
        connect(popup, &QMenu::aboutToShow, this, &TCodeOperations::RefreshCommands);
    }
    if (QMenu* menu = main.menu(QStringLiteral("CodeMenu")))
        connect(menu, &QMenu::aboutToShow, this, &TCodeOperations::RefreshCommands);
}

// The right to edit the codebook decides whether an item is visible, the selection whether it is
// enabled. Delete and merge take a code or a category, split only a code. Menu items and popup
// items may be null, which set tolerates.
void TCodeOperations::RefreshCommands() {
    const CodeItem* item = commands_.SelectedItem();
    const bool modify = main_.project().isOpen() && main_.canEditCodebook();
    const bool code = item && !item->IsCategory();
    auto set = [&](QAction* a, bool enabled) {
        if (a) {
            a->setVisible(modify);
            a->setEnabled(modify && enabled);
        }
    };
    for (QAction* a : {main_.menuItem(QStringLiteral("Delete3")), deleteItem_}) set(a, item);
    for (QAction* a : {main_.menuItem(QStringLiteral("Mergeinto1")), mergeItem_}) set(a, item);
    for (QAction* a : {main_.menuItem(QStringLiteral("Split1")), splitItem_}) set(a, code);
    // Combining needs at least three codes and has no place in the simple menu mode.
    const bool combine = codebook_.Tree().Items().size() > 2;
    for (QAction* a : {main_.menuItem(QStringLiteral("Combine1")), combineItem_}) {
        set(a, combine);
        // Must follow set, which would make the item visible again.
        if (a && MainUnit::SimpleMenuMode) a->setVisible(false);
    }
    // Replacing codings asks only for the right to code.
    const bool mayCode = main_.project().isOpen() && main_.canCode();
    // Not done through set, since that would hide the items from a user who may code but not edit
    // the codebook.
    for (QAction* a : {main_.menuItem(QStringLiteral("Replace1")), replaceItem_}) {
        if (!a) continue;
        a->setVisible(mayCode);
        a->setEnabled(mayCode && combine);
    }
}

// Every dialog this class runs itself goes through here, so an assigned execDialog can answer in
// place of the modal loop.
int TCodeOperations::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : dialog->exec();
}

// text goes in as the suggested answer and comes out as the typed one. When the input box is
// cancelled it comes back empty, so callers must look at the result before using it.
bool TCodeOperations::ask(const QString& caption, const QString& prompt, QString& text) {
    if (askText) return askText(caption, prompt, text);
    bool ok = false;
    text = QInputDialog::getText(&main_, caption, prompt, QLineEdit::Normal, text, &ok);
    return ok;
}

void TCodeOperations::log(const QString& code, const QString& text, const QString& details, int category) {
    // The log keeps its own failures to itself: an entry that cannot be written stops nothing.
    TCasesPane& cases = main_.casesPane();
    // Without a keepLog handler the entry is dropped.
    if (cases.keepLog) cases.keepLog(code, text, details, category);
}

// A failed save is shown but not passed on, so the calling command runs to its end. The codebook
// is marked as changed either way, because the tree in memory already differs.
void TCodeOperations::saveCodebook() {
    try {
        codebook_.SaveCodebook();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    codebook_.CodebookChanged = true;
}

// Brings the screen in line with the table: first the record, then the code marks drawn from it,
// last the grid view. Only the grid's failure is caught here.
void TCodeOperations::refreshView() {
    TCasesPane& cases = main_.casesPane();
    cases.ReadRecord(false, true, true);
    coding_.RefreshMarks(true);
    try {
        main_.gridView().UpdateCodeMarks(false);
    } catch (const std::exception& e) {
        // The codes are changed; only the grid view's marks lag until its next refresh.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// Runs one pass over the codings with everything it needs around it: pending edits saved, batch
// mode, progress gauge, messages and refresh. It returns true when the codings stand as the pass
// left them, including the case where only pictures lag behind, and false without an active table,
// on failure or after a stop. Callers change the tree on the strength of that answer. matched is
// written only when the pass returns normally, so it needs a starting value.
bool TCodeOperations::runPass(
    const QString& title,
    const std::function<CodingsPassResult(const CodingsPassTarget&, const std::function<bool(double)>&)>& pass,
    int* matched) {
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active()) return false;
    TCasesPane& cases = main_.casesPane();
    // Edits still pending in the cases pane go to the table first, because the pass works on the
    // table.
    cases.SaveModifications();
    const CodingsPassTarget target = PassTargetOf(*table, CaseHost().ImageTable());
    cases.batchMode = true;
    // Cleared so that a stop left over from an earlier run does not end this one at its first
    // progress call.
    KMisc::StopRequested = false;
    CodingsPassResult result;
    QString failure;
    try {
        // The pass reports a percentage and learns from the answer whether to go on; false asks it
        // to stop.
        result = pass(target, [&title](double percent) {
            KMisc::SetGaugeDlg(title, percent, true);
            return !KMisc::StopRequested;
        });
    } catch (const PassCommittedError& e) {
        // The exception left result unassigned, so the counts used further down say nothing here
        // and ProjectModified is set outright. This path also has to end batch mode and close the
        // gauge itself, as it returns early.
        cases.batchMode = false;
        KMisc::SetGaugeDlg(QString(), 0, false);
        KMisc::ProjectModified = true;
        KMisc::hvShowMessage(QStringLiteral("The codings were changed, but some pictures could not be updated yet; "
                                            "they will be when the project is opened again: ") +
                             QString::fromUtf8(e.what()));
        refreshView();
        // The documents are changed, so the codebook must follow them.
        return true;
    } catch (const std::exception& e) {
        // Only the text is kept for now; batch mode and the gauge are reset before the message box
        // opens.
        failure = QString::fromUtf8(e.what());
    }
    cases.batchMode = false;
    KMisc::SetGaugeDlg(QString(), 0, false);
    if (!failure.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("Nothing was changed: ") + failure);
        refreshView();
        return false;
    }
    // A stopped pass returns before matched and ProjectModified are touched, and the caller leaves
    // the tree as it is.
    if (result.stopped) {
        KMisc::hvShowMessage(QStringLiteral("Aborted!"));
        return false;
    }
    // A pass that changed no document and no image, such as a pure search, does not mark the
    // project as modified.
    if (result.documentsChanged > 0 || result.imagesChanged > 0) KMisc::ProjectModified = true;
    if (matched) *matched = result.matched;
    refreshView();
    return true;
}

// Moves codings from oldCode to newCode; an empty newCode deletes them. oldCode is one name or a
// list of names separated by bars, as CodeListArgument builds it. The result and matched are those
// of runPass.
bool TCodeOperations::changeCodes(const QString& oldCode, const QString& newCode, bool deleteText, int* matched) {
    FastChangeOptions options;
    options.deleteCodedText = deleteText;
    const TCasesPane& cases = main_.casesPane();
    const bool consolidate = cases.options && cases.options->autoconsolidate;
    // With automatic consolidation on, the plain renaming is replaced by one that also
    // consolidates the code in the document at hand, under the current user's name and rights.
    // Otherwise options.rename stays unset.
    if (consolidate)
        options.rename = [](richtext::RichText& editor, const QString& oldName, const QString& newName) {
        return MainUnit::ReplaceCodeName(editor, oldName, newName, [](richtext::RichText& e, const QString& code) {
            ConsolidateFrm::ConsolidateSettings s;
            s.code = code;
            s.rights = KMisc::UserRights;
            s.user = MainUnit::CurrentUser;
            ConsolidateFrm::ConsolidateThisMemo(e, s);
        });
    };
    return runPass(
        QString(),
        [&](const CodingsPassTarget& target, const std::function<bool(double)>& progress) {
            // The progress function exists only inside runPass, so it is put into options here.
            // Capturing options by reference works because the pass finishes before changeCodes
            // returns.
            options.hooks.progress = progress;
            return FastChangeCodes(target, oldCode, newCode, options, &DataM::ActionsSinceBackup);
        },
        matched);
}

// --- Deleting ----------------------------------------------------------------------------------

void TCodeOperations::DeleteCodeClick() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    CodeItem* item = commands_.SelectedItem();
    if (!item) return;
    // The Ctrl key is read before any question appears, so it may be released while the user
    // answers.
    bool deleteText = Ui().keyboardModifiers() & Qt::ControlModifier;
    const int count = DescendantCount(item);
    const QString name = item->Name();
    // An empty category has no codes whose codings could change, so it goes without a question, a
    // pass or a log entry.
    if (item->IsCategory() && count == 0) {
        codebook_.Tree().RemoveItem(item);
        saveCodebook();
        return;
    }
    if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to delete ") + DeleteDescription(item))) return;
    // Declining this question keeps the text but still deletes the code.
    if (deleteText && !KMisc::Confirmer(QStringLiteral("Are you sure you want to delete the associated text segment?")))
        deleteText = false;
    const bool category = item->IsCategory();
    // For a category the pass gets the names of the items under it, collected while they are still
    // in the tree.
    const QString list = category ? CodeListArgument(ItemsUnder(item)) : QString();
    if (!changeCodes(category ? list : name, QString(), deleteText)) return;
    // The list is logged with spaces for bars: category C with A|B is recorded as "C + A B".
    if (category)
        log(QStringLiteral("CDE"), name + QStringLiteral(" + ") + QString(list).replace(u'|', u' '), QString(), 5);
    else
        log(QStringLiteral("CDE"), name, QString(), 5);
    // Looked up by name again, so nothing depends on the item pointer outliving the pass and its
    // refresh.
    if (CodeItem* still = codebook_.Tree().FindItem(name)) codebook_.Tree().RemoveItem(still);
    saveCodebook();
}

// --- Merging -----------------------------------------------------------------------------------

void TCodeOperations::MergeCodeClick() {
    // A code is merged into another code picked in a dialog; a category swallows the codes below
    // it and becomes a code itself. Both ways rewrite the documents first and restructure the tree
    // only if that succeeded.
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    CodeItem* item = commands_.SelectedItem();
    if (!item) return;
    CodeTreeModel& tree = codebook_.Tree();
    const QString name = item->Name();
    if (!item->IsCategory()) {
        TSelectTreeForm form(tree, &main_);
        form.ReadTree(item, true);
        if (runDialog(&form) != QDialog::Accepted) return;
        const QString targetName = form.SelectedCode();
        CodeItem* target = tree.FindItem(targetName);
        // The target must exist, differ from the source and be a code, since codings refer to
        // codes and not to categories.
        if (!target || target == item || target->IsCategory()) return;
        if (!changeCodes(name, targetName, false)) return;
        log(QStringLiteral("CMG"),
            KMisc::Bold(QStringLiteral("Merge: ")) + name + QStringLiteral("\r\n") + KMisc::Bold(QStringLiteral("Into: ")) +
                targetName,
            QString(), 5);
        // Both items are fetched by name again after the pass.
        MergeCodeIntoCode(tree, tree.FindItem(name), tree.FindItem(targetName));
        saveCodebook();
        commands_.SelectItem(targetName);
        return;
    }
    const int count = DescendantCount(item);
    if (count == 0) {
        KMisc::hvShowMessage(QStringLiteral("No code under ") + name);
        return;
    }
    if (!item->Parent() || item->Parent() == tree.Root()) {
        // The stored codebook keeps codes inside categories only.
        KMisc::hvShowMessage(QStringLiteral("A code cannot stand at the top level: move ") + name +
                             QStringLiteral(" into a category first."));
        return;
    }
    if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to merge ") + QString::number(count) +
                          QStringLiteral(" codes ") + QStringLiteral("into the ") + name + QStringLiteral(" code?")))
        return;
    // Asks until the name is free among the codes. An answer that is empty, not acceptable or held
    // by another item sets newName back to name, which is known to be taken, so the question
    // returns. Only a free name or a cancel leads out.
    QString newName = name;
    while (codebook_.CodeNameExists(newName)) {
        KMisc::hvShowMessage(QStringLiteral("A code with this name already exists. Please provide a new name to proceed."));
        if (!ask(QStringLiteral("Enter a new code name"), QStringLiteral("New name:"), newName)) return;
        newName = newName.trimmed();
        const CodeItem* holder = tree.FindItem(newName);
        if (newName.isEmpty() || !CodeTreeModel::IsAcceptableName(newName, false) || (holder && holder != item))
            newName = name;
    }
    // The new name stands in the tree before the pass moves any coding to it.
    if (newName != name) {
        tree.RenameItem(item, newName);
        saveCodebook();
    }
    // Built after the renaming, from the items still below the category; the pass maps them all to
    // newName.
    const QString list = CodeListArgument(ItemsUnder(item));
    if (!changeCodes(list, newName, false)) return;
    log(QStringLiteral("CMG"),
        KMisc::Bold(QStringLiteral("Merge: ")) + QString(list).replace(u'|', u' ') + QStringLiteral("\r\n") +
            KMisc::Bold(QStringLiteral("Into: ")) + newName,
        QString(), 5);
    // Until this point newName is still a category; now that the documents use it as a code, the
    // tree follows.
    MergeCategoryIntoCode(tree, tree.FindItem(newName));
    saveCodebook();
    commands_.SelectItem(newName);
}

// --- Splitting ---------------------------------------------------------------------------------

void TCodeOperations::Splitcode1Click() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    CodeItem* item = commands_.SelectedItem();
    if (!item || item->IsCategory()) return;
    TCodeSplitterDlg dialog(codebook_.Tree(), item, MaxLevels(), &main_);
    if (runDialog(&dialog) != QDialog::Accepted) return;
    const QStringList names = dialog.Names();
    if (names.isEmpty()) return;
    // Copied now because ApplySplit changes the item, while the log and the later replacement need
    // the old name.
    const QString oldCode = item->Name();
    const bool underCurrent = dialog.UnderCurrent()->isChecked();
    const QString namesText = names.join(u';');
    // The details hold the old name, a tab and the new names joined by semicolons, as in "Old",
    // tab, "A;B".
    log(QStringLiteral("CSP"),
        KMisc::Bold(QStringLiteral("Split: ")) + oldCode + QStringLiteral("\r\n") + KMisc::Bold(QStringLiteral("Into:")) +
            QStringLiteral(" (") + namesText + u')',
        oldCode + u'\t' + namesText, 5);
    // Either the user goes through the codings of the old code one by one, or all of them move to
    // the first new name. The tree is split and saved before both, so the new codes exist when
    // codings are given to them.
    const bool stepThrough = dialog.SearchAndAsk()->isChecked();
    ApplySplit(codebook_.Tree(), item, names, underCurrent, CreationStamp(QTime::currentTime()));
    saveCodebook();
    if (stepThrough) {
        TAdsTable* table = CaseHost().Table1();
        // Stepping through can leave another record current, so the present one is noted; 0 means
        // there is none to return to.
        const quint32 record = table && table->Active() && !table->IsEmpty() ? table->AdsGetRecordNum() : 0;
        TSearchReplaceDlg steps(main_, &main_);
        steps.execDialog = execDialog;
        // Tells the dialog how many codings were matched, or -1 when the pass failed or was
        // stopped, so that a plain 0 still means nothing was found.
        steps.replaceEverywhere = [this](const QString& from, const QString& to) {
            int matched = 0;
            return changeCodes(from, to, false, &matched) ? matched : -1;
        };
        steps.Execute(oldCode, names);
        if (record > 0) main_.casesPane().MoveToRecord(record);
        refreshView();
    } else {
        // No refresh is needed here, as runPass does it.
        changeCodes(oldCode, names.first(), false);
    }
    commands_.SelectItem(names.first());
}

// --- Maintenance -------------------------------------------------------------------------------

void TCodeOperations::Clearcodings1Click() {
    // Removing all codings takes a yes and then a typed confirmation that ClearConfirmed accepts.
    // Cancelling the text box counts as a refusal.
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to remove all codings?"))) return;
    QString typed;
    if (!ask(QStringLiteral("Confirmation"), QStringLiteral("Type YES to confirm removal of all codings"), typed) ||
        !ClearConfirmed(typed)) {
        KMisc::hvShowMessage(QStringLiteral("Aborted!"));
        return;
    }
    // Logged ahead of the pass, so the entry records the confirmed command whatever the pass then
    // reports.
    log(QStringLiteral("PCC"), QString(), QString(), 2);
    runPass(QString(), [](const CodingsPassTarget& target, const std::function<bool(double)>& progress) {
        CodingsPassHooks hooks;
        hooks.progress = progress;
        return ClearAllCodings(target, hooks, &DataM::ActionsSinceBackup);
    });
    // runPass refreshed the record that was current; after the move to the first one the view has
    // to be read again.
    if (TAdsTable* table = CaseHost().Table1(); table && table->Active() && !table->IsEmpty()) {
        table->First();
        refreshView();
    }
}

void TCodeOperations::Combine1Click() {
    TAdsTable* table = CaseHost().Table1();
    if (!main_.project().isOpen() || !main_.canEditCodebook() || !table || !table->Active()) return;
    TCasesPane& cases = main_.casesPane();
    cases.SaveModifications();
    QStringList documents;
    // Only variables of the Document kind are offered for the search.
    for (const QString& v : MainUnit::DocumentVariables(*table))
        if (MainUnit::KindOfDocVar(*table, v) == MainUnit::DocVarKind::Document) documents << v;
    TCombineDlg dialog(codebook_.Tree(), documents, cases.shownVariable(), &main_);
    if (runDialog(&dialog) != QDialog::Accepted) return;
    const QStringList entries = dialog.Entries();
    if (!CombineFrm::CanCombine(entries)) return;
    CombineFrm::DocumentSettings settings;
    // The entries become groups, and the groups become index tuples; each tuple stands for one
    // combination, and its name is looked up from the groups further down.
    settings.groups = CombineFrm::GroupsOf(entries);
    settings.tuples = CombineFrm::IndexTuples(settings.groups);
    settings.threshold = dialog.Threshold();
    settings.rights = KMisc::UserRights;
    settings.user = MainUnit::CurrentUser;
    const QString coder = MainUnit::CurrentUser;
    // Builds the text of one coding: the combination, a colon, the time, an ampersand, the coder,
    // a percent sign, a random key and the separator. coder is captured by value, so the function
    // does not depend on this scope.
    settings.codingName = [coder](const QString& combination) {
        return combination + u':' + KMisc::NowStr() + u'&' + coder + u'%' + KMisc::RandomKey() + MainUnit::kMemoSeparator;
    };
    QStringList names;
    int existing = 0;
    for (const QString& tuple : settings.tuples) {
        names << CombineFrm::CombinationName(settings.groups, tuple);
        // Counts the combinations already in the tree: with five names of which two exist, the
        // question is asked for three new and two existing codes.
        if (codebook_.Tree().FindItem(names.last())) ++existing;
    }
    if (!KMisc::Confirmer(CombineFrm::ConfirmQuestion(int(names.size()) - existing, existing))) return;
    // Left empty unless new codes are to take successive colours; kDefaultColor is passed along
    // for that case.
    std::function<qint32()> nextColor;
    if (TEditCodeDlg::AssignNextColor) nextColor = [] { return NextAutoColor(TEditCodeDlg::AutoHue); };
    CodeItem* category = CombineFrm::AddCombinationCodes(codebook_.Tree(), names, kDefaultColor, nextColor,
                                                         CreationStamp(QTime::currentTime()));
    if (!category) {
        KMisc::hvShowMessage(QStringLiteral("No coding added!"));
        return;
    }
    // The codes stand before any document changes, so that a failure leaves codings only of
    // codes that exist.
    saveCodebook();
    commands_.SelectItem(category->Name());
    const QStringList searched = dialog.TickedDocuments();
    int added = 0;
    if (!runPass(dialog.windowTitle(),
                 [&](const CodingsPassTarget& all, const std::function<bool(double)>& progress) {
                     // The given target is constant, so a copy is narrowed to the ticked
                     // documents, with no image variables and with keepFilter set.
                     CodingsPassTarget target = all;
                     target.documents = searched;
                     target.imageVariables.clear();
                     target.keepFilter = true;
                     CodingsPassHooks hooks;
                     hooks.progress = progress;
                     return ChangeCodingsEverywhere(
                         target, [&](richtext::RichText& doc) { return CombineFrm::CombineInDocument(doc, settings); },
                         {}, hooks);
                 },
                 &added))
        return;
    // added is the matched count of the pass, which runPass fills in; a failed or stopped pass has
    // already shown its own message and returned above.
    KMisc::hvShowMessage(added > 0 ? QString::number(added) + QStringLiteral(" coding added!")
                                   : QStringLiteral("No coding added!"));
}

void TCodeOperations::Replace1Click() {
    // Asks for the right to code, not to edit the codebook, because replacing moves codings
    // between codes.
    if (!main_.project().isOpen() || !main_.canCode() || !CaseHost().Table1()) return;
    TReplaceCodeDlg dialog(main_, codebook_.Tree(), &main_);
    dialog.execDialog = execDialog;
    dialog.Execute();
    // The dialog has done its replacing by the time Execute returns; what is left is to log it,
    // and an empty list means there is nothing to log.
    if (dialog.ReplacementList.isEmpty()) return;
    log(QStringLiteral("KSR"), ReplacementSummary(dialog.ReplacementList),
        dialog.ReplacementList.join(QStringLiteral("\r\n")), 7);
}

// Works in up to two passes: the first only searches, the second deletes the empty codings if the
// user agrees. Codes that occur in documents but not in the tree are then added to the tree.
void TCodeOperations::Findlostcodings1Click() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    const QStringList codes = codebook_.Tree().CodeNames();
    LostCodings lost;
    if (!runPass(QString(), [&](const CodingsPassTarget& target, const std::function<bool(double)>& progress) {
            CodingsPassHooks hooks;
            hooks.progress = progress;
            lost = FindLostCodings(target, codes, hooks);
            // The findings leave through lost; the empty result, with zero changes, keeps runPass
            // from marking the project as modified.
            return CodingsPassResult{};
        }))
        return;
    if (!lost.emptyCodings.isEmpty() &&
        KMisc::Confirmer(QStringLiteral("Found %1 empty codes. Do you want to delete them?").arg(lost.emptyCodings.size())))
        runPass(QString(), [&](const CodingsPassTarget& target, const std::function<bool(double)>& progress) {
            CodingsPassHooks hooks;
            hooks.progress = progress;
            return DeleteCodings(target, lost.emptyCodings, hooks);
        });
    // Reached whatever was decided about the empty codings, since lost codes are a separate
    // finding.
    if (lost.lostCodes.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("No lost code had been found!"));
        return;
    }
    const int added = AddRecoveredCodes(codebook_.Tree(), lost.lostCodes, CreationStamp(QTime::currentTime()));
    saveCodebook();
    KMisc::hvShowMessage(QString::number(added) + QStringLiteral(" codes have been retrieved"));
    // Set by hand, because the recovery changes the tree and no pass has reported it.
    KMisc::ProjectModified = true;
    log(QStringLiteral("PRC"), QString::number(added) + QStringLiteral(" recovered"), QString(), 2);
}
