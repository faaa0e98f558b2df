/*
 * Picks an importer for a data file, runs it into a working table in the temporary folder and
 * packs the result into a new project. ConvertDataFile fills a DispatchInput, prepares the folder
 * and calls convert, which asks ChooseImporter for the row and runs either a reader built in here
 * or a function from the installed map. FinishNewProject is the second half and expects the
 * working table that a successful conversion left. An importer's leftover work travels between the
 * two as the afterOpen function, which the caller hands on.
 */
#include "import/data/ImportDispatch.h"

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "import/data/NewImport.h"
#include "import/data/NewProjectServices.h"
#include "platform/dataimport/HV_Data_Interface.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/DateTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <map>
#include <utility>

namespace NewFrm {

namespace {

// Held in a function so that the map exists on first use, even when SetImporter is called during
// static initialization.
std::map<Importer, ImporterFunction>& installed() {
    static std::map<Importer, ImporterFunction> m;
    return m;
}

bool has(const DispatchInput& in, const char* token) {
    return in.upperPath.contains(QLatin1String(token));
}

// The extension as the file name gives it, with its dot; empty when the name has no dot.
QString upperExtension(const QString& upperPath) {
    // Taking the file name first keeps a dot in a folder from counting: "/A.B/DATA" has no
    // extension here.
    const QString name = QFileInfo(upperPath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

// The test runs from the extension to the full text, so ".XLS" matches ".XLSX" but ".XLSM" does
// not. The empty check is needed because every string starts with the empty one, and a name
// without a dot would otherwise match.
bool leadingPartOf(const QString& ext, const char* full) {
    return !ext.isEmpty() && QLatin1String(full).startsWith(ext);
}

// An importer with no installed function ends here with a message and false, so callers can go
// straight on to their own cleanup.
bool runInstalled(Importer importer, ImportRequest& request) {
    const auto it = installed().find(importer);
    if (it == installed().end() || !it->second) {
        KMisc::hvShowMessage(QStringLiteral("This kind of file cannot be imported in this version"));
        return false;
    }
    return it->second(request);
}

}  // namespace

// Order decides between overlapping rules. An ".XML" file of flavour 1 fails rule 12, which wants
// flavour 0, and is taken by rule 13; a bare "." as extension would go to rule 18 before rule 19.
// A new rule has to stand before the last one, which accepts everything.
const std::vector<DispatchRule>& DispatchTable() {
    static const std::vector<DispatchRule> rules = {
        {1, Importer::ProjectXml, "XML flavour 4", [](const DispatchInput& in) { return in.xmlFlavour == xmlProject; }},
        {2, Importer::AtlasTi, "\".HPR5\" or \".HPR6\" or XML flavour 3",
         [](const DispatchInput& in) { return has(in, ".HPR5") || has(in, ".HPR6") || in.xmlFlavour == xmlAtlasTi; }},
        {3, Importer::MBox, "\".MBOX\"", [](const DispatchInput& in) { return has(in, ".MBOX"); }},
        {4, Importer::Ethnograph, "\".FFD\"", [](const DispatchInput& in) { return has(in, ".FFD"); }},
        {5, Importer::HyperResearch, "\".HS2\"", [](const DispatchInput& in) { return has(in, ".HS2"); }},
        {6, Importer::RefiQda, "\".QDPX\"", [](const DispatchInput& in) { return has(in, ".QDPX"); }},
        {7, Importer::N6, "\".STP\"", [](const DispatchInput& in) { return has(in, ".STP"); }},
        {8, Importer::Transcriber, "\".TRS\"", [](const DispatchInput& in) { return has(in, ".TRS"); }},
        {9, Importer::EndNote, "\".ENL\"", [](const DispatchInput& in) { return has(in, ".ENL"); }},
        {10, Importer::Stata, "\".DTA\"", [](const DispatchInput& in) { return has(in, ".DTA"); }},
        {11, Importer::Ris, "\".RIS\"", [](const DispatchInput& in) { return has(in, ".RIS"); }},
        {12, Importer::GenericXml, "\".XML\" and XML flavour 0",
         [](const DispatchInput& in) { return has(in, ".XML") && in.xmlFlavour == xmlGeneric; }},
        {13, Importer::Transana, "\".TRA\" or XML flavour 1",
         [](const DispatchInput& in) { return has(in, ".TRA") || in.xmlFlavour == xmlTransana; }},
        {14, Importer::Access, "\".MDB\"", [](const DispatchInput& in) { return has(in, ".MDB"); }},
        {15, Importer::TripleS, "\".SSS\" or XML flavour 2",
         [](const DispatchInput& in) { return has(in, ".SSS") || in.xmlFlavour == xmlTripleS; }},
        {16, Importer::Spss, "\".SAV\"", [](const DispatchInput& in) { return has(in, ".SAV"); }},
        {17, Importer::DelimitedText,
         "\".TAB\", \".CSV\", \".TSV\" or \".DAT\"; \".TXT\" after the tab-separated source",
         [](const DispatchInput& in) {
             // The ".TXT" test compares the whole filter text, so the dialog must pass exactly
             // what ImportFilter(4) returns. Under another filter a ".txt" file passes rules 18
             // and 19 as well and ends as Unknown.
             return has(in, ".TAB") || has(in, ".CSV") || has(in, ".TSV") || has(in, ".DAT") ||
                    (has(in, ".TXT") && in.dialogFilter == ImportFilter(4));
         }},
        {18, Importer::OpenDocument, "extension a leading part of \".ODS\"",
         [](const DispatchInput& in) { return leadingPartOf(upperExtension(in.upperPath), ".ODS"); }},
        {19, Importer::Spreadsheet, "extension a leading part of \".XLSX\"",
         [](const DispatchInput& in) { return leadingPartOf(upperExtension(in.upperPath), ".XLSX"); }},
        {20, Importer::Unknown, "none of the above", [](const DispatchInput&) { return true; }},
    };
    return rules;
}

Importer ChooseImporter(const DispatchInput& input) {
    for (const DispatchRule& r : DispatchTable())
        if (r.matches(input)) return r.importer;
    // The last rule matches any input, so this is reached only if the table loses it.
    return Importer::Unknown;
}

QString ImportFilter(int tag) {
    static const std::map<int, const char*> filters = {
        {1, "MS Access (*.mdb)|*.mdb"},
        {2, "MS Excel (*.xls;*.xlsx)|*.xls;*.xlsx"},
        {3, "Comma Separated Value (*.csv)|*.csv"},
        {4, "Tab Separated Value (*.txt;*.tsv;*.tab)|*.tsv;*.txt;*.tab"},
        {5, "SPSS data file (*.sav)|*.sav"},
        {6, "Stata file (*.dta)|*.dta"},
        {7, "Triple-S XML files (*.sss)|*.sss"},
        {8, "QSR N6 (*.n6)|*.stp"},
        {10, "Atlas.ti 5 & 6 (*.hpr5;*.hpr6)|*.hpr5;*.hpr6"},
        {11, "HyperResearch (*.hs2)|*.hs2"},
        {12, "Transana (*.tra)|*.tra;*.xml"},
        {13, "Transcriber (*.trs)|*.trs"},
        {14, "EndNote (*.enl;*.enlx)|*.enl;*.enlx"},
        {17, "RIS file (*.ris)|*.ris"},
        {18, "MBox (*.mbox)|*.mbox"},
        {21, "Ethnograph (*.ffd)|*.ffd"},
        {27, "KVD XML (*.xml)|*.xml"},
        {28, "REFI-QDA Project (*.qdpx)|*.qdpx"},
        {41, "Personal Storage Table (*.pst)|*.pst"},
    };
    const auto it = filters.find(tag);
    return it == filters.end() ? QString() : QString::fromLatin1(it->second);
}

int GetXMLFormat(const QString& fileName) {
    QFile f(fileName);
    // A file that cannot be opened counts as generic XML; the failure then surfaces in the
    // importer, not here.
    if (!f.open(QIODevice::ReadOnly)) return xmlGeneric;
    const QByteArray bytes = f.readAll();
    const QString text = kv::rt::BomOrAnsiToString(bytes);
    static const struct {
        const char16_t* mark;
        int flavour;
    } marks[] = {{u"TransanaData", xmlTransana}, {u"<sss version", xmlTripleS}, {u"<storedHU", xmlAtlasTi},
                 {u"Korvadel", xmlProject},      {u"Sémato", xmlProject}};
    // Precedence follows the array, not the place in the file: a text with both "Korvadel" and
    // "TransanaData" gives xmlTransana wherever the two stand. The search is case-sensitive.
    for (const auto& m : marks)
        if (text.contains(QStringView(m.mark))) return m.flavour;
    return xmlGeneric;
}

QString ProposedProjectFile(const QString& dataFile) {
    const QFileInfo info(dataFile);
    const QString folder = info.absolutePath();
    // "/data/Study/a.ffd" gives "/data/Study/Study.hprj", while "/data/survey.2020.csv" takes the
    // line below and gives "/data/survey.2020.hprj", since only the last suffix is dropped.
    if (dataFile.toUpper().contains(QStringLiteral(".FFD")))
        return folder + u'/' + QDir(folder).dirName() + QStringLiteral(".hprj");
    return folder + u'/' + info.completeBaseName() + QStringLiteral(".hprj");
}

void SetImporter(Importer importer, ImporterFunction function) {
    if (function)
        installed()[importer] = std::move(function);
    else
        installed().erase(importer);
}

// Has to agree with convert: the three rows answered with true run there without an installed
// function. GenericXml, OpenDocument and Spreadsheet use the delimited-text reader as well, but
// their first step is an installed one, so they fall under the default.
bool ImporterAvailable(Importer importer) {
    switch (importer) {
        case Importer::Spss:
        case Importer::DelimitedText:
        case Importer::Stata:
            return true;
        case Importer::Unknown:
            return false;
        default:
            return installed().count(importer) > 0;
    }
}

namespace {

bool convert(const DispatchInput& in, ImportRequest& request);

}  // namespace

ImportRequest PrepareWorkFolder(const QString& dataFile, const QString& projectFile) {
    // A new project's strings are Unicode; nothing of an earlier attempt may remain.
    KMisc::LegacyAnsiProject = false;
    // Set before any importer runs, because field definitions read it; ImportAccess::FieldForType
    // takes its string type from here.
    KMisc::StringFieldType = QStringLiteral("NVARCHAR");
    // A project of the chosen name stays untouched here: it is replaced only once the new one is
    // complete (FinishNewProject), so a refused file, a failed importer or a Cancel loses nothing.
    QDir().mkpath(KMisc::TempPath2);
    ImportRequest request;
    request.dataFile = dataFile;
    request.remaining = KMisc::TempPath2 + QStringLiteral("KVDProj");
    request.projectFile = projectFile;
    request.workFolder = KMisc::TempPath2;
    // Removes the working table of an earlier run, so that a failed importer cannot leave an old
    // KVDProj table to be taken for its own result.
    fastdb::DeleteAllDataFiles(request.remaining + QStringLiteral(".DBF"), false);
    QFile::remove(request.remaining + QStringLiteral(".FPT"));
    return request;
}

bool ConvertDataFile(const QString& dataFile, const QString& projectFile, const QString& dialogFilter,
                     QString* chosenProject, std::function<void()>* afterOpen) {
    DispatchInput in;
    in.upperPath = dataFile.toUpper();
    // The whole file is read only when ".XML" occurs in the path. For other files the flavour
    // stays 0, so the rules that test for flavours 1 to 4 cannot match on it.
    if (in.upperPath.contains(QStringLiteral(".XML"))) in.xmlFlavour = GetXMLFormat(dataFile);
    in.dialogFilter = dialogFilter;

    ImportRequest request = PrepareWorkFolder(dataFile, projectFile);
    request.tabSourceChosen = dialogFilter == ImportFilter(4);
    const bool ok = convert(in, request);
    // A failed conversion clears the caller's function, so one left from an earlier import cannot
    // run against the next project.
    if (afterOpen) *afterOpen = ok ? std::move(request.afterOpen) : std::function<void()>();
    // Read back from the request after convert, since an importer may have changed the project
    // file; it is filled in on failure too.
    if (chosenProject) *chosenProject = request.projectFile;
    return ok;
}

namespace {

// Runs the chosen importer on the request. The spreadsheet, OpenDocument and generic XML rows work
// in two steps, an installed importer and then the delimited-text reader on a tab file, and the
// second step is skipped when the first fails.
bool convert(const DispatchInput& in, ImportRequest& request) {
    const QString& file = request.dataFile;
    const Importer importer = ChooseImporter(in);
    switch (importer) {
        case Importer::Unknown:
            KMisc::ErrorMessage(QStringLiteral("Unknown file extension"));
            return false;
        case Importer::Spss:
            hvData_Load();
            hvData_SetUnicode();
            return hvData_ImportSPSSFile(file, request.remaining + QStringLiteral(".dbf"));
        case Importer::Stata:
            return NewImport::ImportStata(file, request.remaining);
        case Importer::DelimitedText:
            return NewImport::OuvreFichierASCII(request.tabSourceChosen, file, request.remaining + QStringLiteral(".DBF"));
        case Importer::GenericXml: {
            if (!runInstalled(importer, request)) return false;
            // This tab file is looked for in TempPath, unlike the spreadsheet one, which lies
            // beside the working table in TempPath2.
            return NewImport::OuvreFichierASCII(true, KMisc::TempPath + QStringLiteral("KVDImport.tab"),
                                                request.remaining + QStringLiteral(".DBF"));
        }
        case Importer::OpenDocument:
        case Importer::Spreadsheet: {
            const QString tab = request.remaining + QStringLiteral(".TAB");
            bool ok = runInstalled(importer, request);
            if (ok) ok = NewImport::OuvreFichierASCII(true, tab, request.remaining + QStringLiteral(".DBF"));
            // The tab file is only a stage between the two steps, so it goes whether they
            // succeeded or not.
            QFile::remove(tab);
            return ok;
        }
        default: {
            // Every installed importer tells whether it made the working table; a refused file
            // must not go on to become a project without one.
            return runInstalled(importer, request);
        }
    }
}

}  // namespace

// The tags are those of ImportFilter, and a new menu item needs an entry in both. Tag 41 has a
// filter but no row here, so it gives Unknown; tags 3 and 4 share the delimited-text row.
Importer ImporterOfTag(int tag) {
    static const std::map<int, Importer> importers = {
        {1, Importer::Access},        {2, Importer::Spreadsheet},   {3, Importer::DelimitedText},
        {4, Importer::DelimitedText}, {5, Importer::Spss},          {6, Importer::Stata},
        {7, Importer::TripleS},       {8, Importer::N6},            {10, Importer::AtlasTi},
        {11, Importer::HyperResearch}, {12, Importer::Transana},    {13, Importer::Transcriber},
        {14, Importer::EndNote},      {17, Importer::Ris},          {18, Importer::MBox},
        {21, Importer::Ethnograph},   {27, Importer::GenericXml},   {28, Importer::RefiQda},
    };
    const auto it = importers.find(tag);
    return it == importers.end() ? Importer::Unknown : it->second;
}

QString MonitorSource(const QString& dataFile, double now, qint64 fileSize) {
    // Four tab-separated parts, with the time cut to its whole number: now = 45000.75 and a size
    // of 1200 give "File", the path, "45000" and "1200".
    return QStringLiteral("File\t") + dataFile + u'\t' + QString::number(qint64(std::floor(now))) + u'\t' +
           QString::number(fileSize);
}

QString MonitorFields(const QStringList& fieldNames) {
    QString s;
    // Starts at 1 to leave out the first field, which is the record id in a table made by
    // ImportAccess::Createfile. Each name is followed by a tab, the last included: R3C_N0, AGE,
    // SEX gives AGE, tab, SEX, tab.
    for (qsizetype i = 1; i < fieldNames.size(); ++i) s += fieldNames[i] + u'\t';
    return s;
}

// The order matters: the package is saved from the work folder before the open project is closed,
// so a failed save returns with that project still open. Past the services check, each return
// first calls Table1EnableControls.
bool FinishNewProject(const QString& dataFile, const QString& projectFile, const std::function<void()>& afterOpen) {
    NewProjectServices* services = ProjectServices();
    if (!services) {
        KMisc::ErrorMessage(QStringLiteral("New projects cannot be created: the project services are not available"));
        return false;
    }
    services->ClearModified();
    const QString table = KMisc::TempPath2 + QStringLiteral("KVDProj.DBF");
    services->CreateLPJIfNotExists(table, dataFile.toUpper().contains(QStringLiteral(".ENL")));
    const QFileInfo p(projectFile);
    const QString package = p.absolutePath() + u'/' + p.completeBaseName() + QStringLiteral(".hprj");
    // The package is written whole and renamed over an older one of that name; until then the
    // older project stays as it was.
    if (!services->SaveNewKDPFile(KMisc::TempPath2, package, 0)) {
        services->Table1EnableControls();
        return false;
    }
    // Loose table files of an old unpacked project of that name would be taken for the new one.
    fastdb::DeleteAllDataFiles(p.absolutePath() + u'/' + p.completeBaseName() + QStringLiteral(".DBF"), false);
    // The current project is closed only once the new package exists, and before that package is
    // opened in its place.
    services->CloseTheFile();
    if (!services->OpenTheFile(package)) {
        services->Table1EnableControls();
        return false;
    }
    services->KeepLog(QStringLiteral("PIM"), dataFile, 2);
    KMisc::SetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("SUP Modified"), QStringLiteral("F"));
    // Runs before the field names are gathered and before Save, so whatever it adds to the open
    // project is covered by both.
    if (afterOpen) afterOpen();

    QStringList names;
    // Without an active case table the list stays empty, and MonitorFields then records an empty
    // text.
    if (TAdsTable* t = CaseHost().Table1(); t && t->Active())
        for (int i = 0; i < t->FieldCount(); ++i) names << t->Fields()[i]->FieldName();
    KMisc::SetLpjOption(QStringLiteral("MONITOR"), QStringLiteral("Source"),
                        MonitorSource(dataFile, kv::rt::Now(), QFileInfo(dataFile).size()));
    KMisc::SetLpjOption(QStringLiteral("MONITOR"), QStringLiteral("Monitor file"), dataFile);
    KMisc::SetLpjOption(QStringLiteral("MONITOR"), QStringLiteral("Fields"), MonitorFields(names));
    // Comes after the MONITOR options so that they are part of what is saved; ClearModified
    // follows so that the new project does not start out marked as changed.
    services->Save();
    services->ClearModified();
    services->Table1EnableControls();
    return true;
}

QString LibrarySourceName(int tag) {
    static const std::map<int, const char*> names = {
        {15, "Mendeley"},    {16, "Zotero"}, {23, "Monkey"}, {24, "Qualtrics"}, {25, "QuestionPro"}, {26, "Gmail"},
        {30, "Gizmo"},       {31, "Voxco"},  {32, "Outlook"}, {42, "Outlook"},  {44, "RSS"}};
    const auto it = names.find(tag);
    return it == names.end() ? QString() : QString::fromLatin1(it->second);
}

namespace {

// Passes the package name through unchanged and adds the message only when it is empty, so callers
// can return its result directly.
QString notAvailable(const QString& package, const QString& source) {
    if (package.isEmpty()) KMisc::hvShowMessage(QStringLiteral("%1 is not available in this version").arg(source));
    return package;
}

}  // namespace

// The name from LibrarySourceName serves both as the key handed to the library and as the name
// shown to the user. A tag without a name returns empty before the library is loaded, and without
// a message.
QString ImportLibrarySource(int tag) {
    const QString source = LibrarySourceName(tag);
    if (source.isEmpty()) return {};
    hvData_Load();
    // Tags 32 and 42, the two that map to "Outlook", are imported without switching the library to
    // Unicode.
    if (tag != 32 && tag != 42) hvData_SetUnicode();
    quint64 reserved = 0;
    return notAvailable(hvData_Import(source, &reserved), source);
}

QString ImportFromQuery() {
    return notAvailable(hvData_ImportODBCFile(), QStringLiteral("ODBC Connection"));
}

QString ImportNews(bool factiva) {
    return factiva ? notAvailable(hvData_ImportFactivaFiles(), QStringLiteral("Factiva"))
                   : notAvailable(hvData_ImportLexisNexisFiles(), QStringLiteral("Nexis UNI"));
}

QString RunConversionWizard() {
    const QString package = notAvailable(hvData_RunConversionWizard(), QStringLiteral("The document conversion wizard"));
    // Logged after the wizard returns, even when it gave no package; without project services the
    // entry is skipped and the result still returned.
    if (NewProjectServices* services = ProjectServices()) services->KeepLog(QStringLiteral("PWZ"), QString(), 2);
    return package;
}

// Clears the installed importers, the one changeable state held in this unit. The KMisc settings
// made by PrepareWorkFolder stay as they are.
void ResetImportDispatch() {
    installed().clear();
}

}  // namespace NewFrm
