// The main window's commands that hand the project to the companion programs.

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscShell.h"
#include "core/KMiscWorkFiles.h"
#include "forms/mainwindow/CasesPane.h"
#include "document/CodingCommands.h"
#include "document/DocumentEditing.h"
#include "platform/dataset/Fields.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/textmining/CADialog.h"
#include "mainwindow/HelpLinks.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/runtime/IniFiles.h"
#include "textmining/CodedSegmentPass.h"
#include "textmining/CompanionHandOver.h"
#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/KMiscVariables.h"
#include "forms/document/DocumentCoding.h"
#include "forms/services/WindowServices.h"
#include "platform/dbf/AdsTable.h"
#include "statistics/ComputeVar.h"

namespace {

// The maker's update page: the product site's "downloads/updates" with the install's suffix.
QUrl updatePage() {
    // setPath replaces the path of the home address. The suffix is joined to the finished text and
    // parsed again, because setPath would take a character such as '?' in it as part of the path.
    QUrl page = MainUnit::HelpLinkAddress(MainUnit::THelpLink::ProductHome, QString(), false, QString());
    page.setPath(QStringLiteral("/downloads/updates"));
    return QUrl(page.toString() + KMisc::GetURLSuffix());
}

}  // namespace

// An item needs both an open project and a program that was found. The hint depends on the program
// alone, so a closed project greys the item without claiming that the companion is missing.
void TMain::updateCompanionItems() {
    const bool open = project_->isOpen();
    const struct {
        const char* item;
        textmining::Companion companion;
    } items[] = {{"RunLexmetra", textmining::Companion::TextMining}, {"RunNumbrix", textmining::Companion::Statistics}};
    for (const auto& i : items) {
        const QString name = QString::fromLatin1(i.item);
        const bool present = !textmining::CompanionProgram(i.companion).isEmpty();
        setItemEnabled(name, open && present);
        if (QAction* a = menuItem(name)) {
            // The empty hint matters as well: it clears the text left by an earlier call when the
            // program has since been found.
            const QString hint = present ? QString() : textmining::CompanionMissingHint(i.companion);
            a->setToolTip(hint);
            a->setStatusTip(hint);
        }
    }
}

// Checks the program and its version, saves pending changes, then lends the case table to the
// program with this window disabled. Each early return comes before the window is disabled, so
// none of them has to enable it again.
void TMain::RunNumbrixClick() {
    if (!project_->isOpen()) return;
    const QString program = textmining::CompanionProgram(textmining::Companion::Statistics);
    // Tested again although updateCompanionItems greys the item: that state is only as fresh as
    // its last call.
    if (program.isEmpty()) {
        KMisc::hvShowMessage(textmining::CompanionMissingHint(textmining::Companion::Statistics));
        return;
    }
    // The version is not looked at for a LegacyAnsiProject, which goes straight on to the run.
    if (!KMisc::LegacyAnsiProject && textmining::StatisticsNeedsUpdate(KMisc::GetExeVersion(program))) {
        if (KMisc::Confirmer(QStringLiteral("This version of Korvadel requires an update to Numbrix 2.8.\n"
                                            "Do you want to download this updated version?")))
            QDesktopServices::openUrl(updatePage());
        // Both answers end here: declining the download does not start the program that is too
        // old.
        return;
    }
    cases_->SaveModifications();
    if (TDM* dm = dataModule()) dm->KeepLog(QStringLiteral("ASI"), QString(), QString(), 6);
    // Disabled before the table is lent, so the user cannot start a command on a case table that
    // is away.
    setEnabled(false);
    // The callback captures locals by reference, so it has to run before lendCaseTable returns.
    // The path it receives is quoted on the command line because it may hold spaces.
    project_->lendCaseTable([&](const QString& table) {
        // The table is named as it lies on disk: on a case-sensitive file system another
        // spelling of its extension would name no file.
        KMisc::ShellExec3(program, QStringLiteral(" \"") + table + u'"', QFileInfo(program).absolutePath() + u'/',
                          QStringLiteral("Busy running Numbrix!  To return to Korvadel, close Numbrix."));
    });
    setEnabled(true);
    // The case table was closed and opened again (or the project opened anew): the panes read it.
    projectChanged();
}

// Sorts the case table's fields for the dialog, then takes one of two routes from the user's
// choice: runSegmentAnalysis writes a separate table of segments, while runContentAnalysis lends
// the case table itself. Unlike the statistics command, the version test here applies to every
// project.
void TMain::RunLexmetraClick() {
    TDM* dm = dataModule();
    if (!project_->isOpen() || !dm || !dm->Table1.Active()) return;
    const QString program = textmining::CompanionProgram(textmining::Companion::TextMining);
    if (program.isEmpty()) {
        KMisc::hvShowMessage(textmining::CompanionMissingHint(textmining::Companion::TextMining));
        return;
    }
    if (textmining::TextMiningNeedsUpdate(KMisc::GetExeVersion(program))) {
        if (KMisc::Confirmer(QStringLiteral("Korvadel 4.1 requires Lexmetra version 7.0.3 or later.\n"
                                            "Do you want to download this updated version?")))
            QDesktopServices::openUrl(updatePage());
        return;
    }
    cases_->SaveModifications();
    // Text fields (strings, memos, documents; not images nor the record id) can be analysed;
    // every other field can be related to.
    QStringList documents;
    QStringList others;
    for (int i = 0; i < dm->Table1.FieldCount(); ++i) {
        const TField* field = dm->Table1.Fields().Fields(i);
        const QString name = field->FieldName();
        // The record id is left out of both lists, whatever the case its name is written in.
        if (name.compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
        const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(dm->Table1, name);
        if (kind == MainUnit::DocVarKind::Image) continue;
        // The field type is asked as well as the kind, so a plain string field of kind None still
        // counts as text. An ftInteger field of kind None goes to the others, and an Image field
        // has already been skipped.
        const bool text = kind != MainUnit::DocVarKind::None || field->DataType() == ftString ||
                          field->DataType() == ftWideString;
        (text ? documents : others) << name;
    }
    // Collected once and used twice: the dialog offers these codes, and the segment route gets the
    // same lists, so the user's ticks and the pass refer to one state of the codebook.
    const ContentAnalysisCodes codes = contentAnalysisCodes();
    TCADialog::CodeChoice choice;
    choice.codes = codes.codes;
    // The fifth right: the coding features.
    choice.codingRight = KMisc::UserRights.mid(4, 1) == QLatin1String("1");
    choice.picker = &windowServices().codes;
    TCADialog dialog(this, documents, others, cases_->shownVariable(), choice);
    // Options from a logged analysis are loaded before the dialog runs, so the user sees them and
    // can still change them.
    if (!contentAnalysisLog_.isEmpty()) dialog.loadLogOptions(contentAnalysisLog_);
    if (runDialog(&dialog) != QDialog::Accepted) return;
    const textmining::AnalysisChoice chosen = dialog.choice();
    // Written after the dialog is accepted and before either route starts the program, which would
    // otherwise find the order of an earlier run.
    writeAnalysisIndexName();
    if (chosen.withCodes) {
        runSegmentAnalysis(program, chosen, documents, dialog.additionalChoice(), dialog.logText(), codes);
        return;
    }
    runContentAnalysis(program, chosen, dialog.logText());
}

// Sorts the code tree's items by state. The lists codes and categories run in parallel: entry i of
// one belongs to entry i of the other, so both must grow together. An item in a state not named
// here enters no list.
TMain::ContentAnalysisCodes TMain::contentAnalysisCodes() {
    ContentAnalysisCodes out;
    for (const codebook::CodeItem* item : coding().codebook().Tree().Items()) {
        const int st = item->State();
        if (st == codebook::kCodeNormal || st == codebook::kCodeGrouped || st == codebook::kCodeHidden) {
            out.codes << item->Name();
            // An item without a parent is the root, so a parent that has a parent is a real
            // category. "Joy" under "Mood" under the root gives the category "Mood"; "Joy"
            // directly under the root gives "Joy".
            const codebook::CodeItem* parent = item->Parent();
            // A code at the top level is looked up among the categories by its own name.
            out.categories << (parent && parent->Parent() ? parent->Name() : item->Name());
        } else if (st == codebook::kCategoryNormal || st == codebook::kCategoryVirtual ||
                   st == codebook::kCategoryHidden) {
            out.categoryNames << item->Name();
        }
    }
    return out;
}

void TMain::writeAnalysisIndexName() {
    // The companion reads the order the case table is in from the program's settings.
    kv::rt::TIniFile settings(KMisc::IniPath + QStringLiteral("Numbr32.ini"));
    TDM* dm = dataModule();
    // Without a data module an empty name is written, which replaces the one left from an earlier
    // run.
    KMisc::IniWriteUTF8(settings, QStringLiteral("Lexmetra"), QStringLiteral("IndexName"),
                        dm ? dm->Table1.IndexName() : QString());
}

namespace {

// The open case table as the coded-segment pass reads it.
class TableSegmentSource : public textmining::SegmentCaseSource {
public:
    // Both references are only borrowed: the table source and the table must outlive this object.
    TableSegmentSource(ComputeVar::TTableSource& cases, TAdsTable& table) : cases_(cases), table_(table) {}
    void walk(const std::function<bool(int, int)>& visit) override {
        // The record number is dropped here; the pass gets just the index and the count, and its
        // answer is handed back to the walk.
        cases_.walk([&](quint32, int index, int count) { return visit(index, count); });
    }
    QString caseDescription() override { return cases_.caseDesc(); }
    QByteArray storedDocument(const QString& variable) override { return cases_.storedDocument(variable); }
    void accessFilter(QStringList& names) override { cases_.accessFilter(names); }
    // Reads the record the table stands on at the time of the call. An unknown variable gives an
    // empty string, the same as a blank field.
    QString value(const QString& variable) override {
        const TField* f = table_.FindField(variable);
        return f ? f->AsString().trimmed() : QString();
    }

private:
    ComputeVar::TTableSource& cases_;
    TAdsTable& table_;
};

textmining::CopiedKind copiedKind(TFieldType type) {
    switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
            return textmining::CopiedKind::Integer;
        case ftBoolean:
            return textmining::CopiedKind::Logical;
        case ftFloat:
        case ftCurrency:
            return textmining::CopiedKind::Double;
        case ftDate:
            return textmining::CopiedKind::Date;
        case ftDateTime:
        case ftTimeStamp:
            return textmining::CopiedKind::DateTime;
        // Strings, memos and whatever else is not listed above are copied as Other.
        default:
            return textmining::CopiedKind::Other;
    }
}

}  // namespace

// Collects the segments into a table of their own, starts the program on it and deletes the files
// afterwards. The case table itself stays open here, so no lending is needed. The window is
// enabled again on both ways out that follow its disabling.
void TMain::runSegmentAnalysis(const QString& program, const textmining::AnalysisChoice& chosen,
                               const QStringList& documents, const QStringList& additional, const QString& logText,
                               const ContentAnalysisCodes& codes) {
    TDM* dm = dataModule();
    if (!dm) return;
    dm->KeepLog(QStringLiteral("AWO"), logText, QString(), 6);
    textmining::SegmentPassChoice pass;
    pass.codes = codes.codes;
    pass.codeCategories = codes.categories;
    pass.categoryNames = codes.categoryNames;
    pass.textVariables = documents;
    pass.searched = chosen.textVariables;
    // The choice is turned round: leaving coded segments unchosen means that all text is passed.
    pass.allText = !chosen.codedSegments;
    pass.isNot = chosen.isNot;
    pass.ticked = chosen.codes;
    pass.remainingText = chosen.remainingText;
    pass.legacyAnsi = KMisc::LegacyAnsiProject;
    // A name whose field is not found still gets an entry, of kind Other, so the copied list keeps
    // one entry for each name in the list that is also put on the command line.
    for (const QString& name : additional) {
        textmining::CopiedVariable v;
        v.name = name;
        const TField* f = dm->Table1.FindField(name);
        v.kind = f ? copiedKind(f->DataType()) : textmining::CopiedKind::Other;
        // Value labels are added only where the variable is known; otherwise labelLines keeps its
        // default.
        if (const KMisc::VariableInfo* info = KMisc::GetVar(name)) v.labelLines = info->ValueLabel;
        pass.copied << v;
    }
    setEnabled(false);
    textmining::HandOverResult written;
    {
        // The block ends the walk's source before the companion starts, and the adapter, declared
        // after it, goes first because it refers to it. Only the written result is needed further
        // on.
        std::unique_ptr<ComputeVar::TTableSource> cases = codingSource();
        TableSegmentSource source(*cases, dm->Table1);
        const textmining::SegmentHandOver segments = textmining::CollectSegments(pass, source);
        written = textmining::WriteSegmentHandOver(segments, KMisc::TempPath, 1);
    }
    // The files are deleted even when no record was written, and the window is enabled before the
    // message so that the user returns to a working window.
    if (written.records == 0) {
        setEnabled(true);
        textmining::DeleteHandOverFiles(KMisc::TempPath, false);
        KMisc::hvShowMessage(QStringLiteral("No segments! Can't perform the analysis."));
        projectChanged();
        return;
    }
    KMisc::ShellExec3(program, textmining::SegmentTableParameters(written.tablePath, additional),
                      QFileInfo(program).absolutePath() + u'/',
                      QStringLiteral("Busy running Lexmetra! To return to Korvadel, close Lexmetra."));
    // Deleted only once the call that runs the program has returned, since the program reads its
    // table from there.
    textmining::DeleteHandOverFiles(KMisc::TempPath, false);
    setEnabled(true);
    projectChanged();
}

// Lends the case table to the program and passes the choice in two ways: the variables on the
// command line, the codes and the user through an ini file. The entries in that file are put back
// or erased after the run.
void TMain::runContentAnalysis(const QString& program, const textmining::AnalysisChoice& chosen,
                               const QString& logText) {
    if (TDM* dm = dataModule()) dm->KeepLog(QStringLiteral("AWO"), logText, QString(), 6);
    const QStringList text = chosen.textVariables;
    // Variables picked in the dialog are dropped when their option is off, so a leftover selection
    // does not reach the command line.
    const QStringList other = chosen.withVariables ? chosen.otherVariables : QStringList();
    setEnabled(false);
    project_->lendCaseTable([&](const QString& table) {
        {
            // The block ends this ini object before the program starts, so the window holds no
            // open copy of the settings during the run.
            kv::rt::TIniFile lpj(KMisc::LpjFile);
            KMisc::IniWriteUTF8(lpj, QStringLiteral("KVD"), QStringLiteral("User"), MainUnit::CurrentUser);
            lpj.WriteInteger(QStringLiteral("KVD"), QStringLiteral("Screen"), 1);
            lpj.WriteBool(QStringLiteral("KVD"), QStringLiteral("SelectedCodes"), chosen.codedSegments);
            // Without coded segments an empty list is written, which overwrites codes that an
            // earlier run may have left.
            KMisc::IniWriteUTF8(lpj, QStringLiteral("KVD"), QStringLiteral("Code list"),
                                textmining::CheckListText(chosen.codedSegments ? chosen.codes : QStringList(), u';'));
            lpj.WriteInteger(QStringLiteral("KVD"), QStringLiteral("Included"), chosen.isNot ? 1 : 0);
            lpj.WriteBool(QStringLiteral("Options"), QStringLiteral("From Numbrix"), false);
        }
        KMisc::ShellExec3(program, textmining::CaseTableParameters(table, text, other),
                          QFileInfo(program).absolutePath() + u'/',
                          QStringLiteral("Busy running Lexmetra! To return to Korvadel, close Lexmetra."));
        // A fresh ini object is opened after the run, so it starts from the file as it is now. The
        // flag set to false above goes back to true and the whole KVD section is removed, which
        // limits these settings to this one run.
        kv::rt::TIniFile lpj(KMisc::LpjFile);
        lpj.WriteBool(QStringLiteral("Options"), QStringLiteral("From Numbrix"), true);
        lpj.EraseSection(QStringLiteral("KVD"));
    });
    setEnabled(true);
    projectChanged();
}
