#pragma once

// The new-project dialog's logic without its window: the source menu's file filters, the XML
// flavour of a file, the proposed project name, the table that chooses an importer for a data
// file, the conversion of a data file into the working case table, and the steps that turn a
// converted table into a new project.
//
// The importer is chosen by searching the upper-cased full path (not only the extension) for
// the tokens of each rule in order; the first rule that matches decides. So "data.xml.csv" goes
// to the XML importer, and ".txt" is delimited text only when the tab-separated source was
// chosen.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace NewFrm {

enum class Importer {
    ProjectXml,     // the program's own project XML
    AtlasTi,
    MBox,
    Ethnograph,
    HyperResearch,
    RefiQda,
    N6,
    Transcriber,
    EndNote,
    Stata,
    Ris,
    GenericXml,     // then the delimited-text reader on its tab file
    Transana,
    Access,
    TripleS,
    Spss,           // the data-import library
    DelimitedText,
    OpenDocument,   // then the delimited-text reader on its tab file
    Spreadsheet,    // then the delimited-text reader on its tab file
    Unknown,
};

// XML flavours (GetXMLFormat).
enum XmlFlavour { xmlGeneric = 0, xmlTransana = 1, xmlTripleS = 2, xmlAtlasTi = 3, xmlProject = 4 };

struct DispatchInput {
    QString upperPath;     // the data file's full path, upper-cased
    int xmlFlavour = 0;    // of an ".XML" file, else 0
    QString dialogFilter;  // the open-file dialog's filter when the file was chosen
};

struct DispatchRule {
    int order;
    Importer importer;
    const char* test;  // what the rule looks for, as the user would read it
    std::function<bool(const DispatchInput&)> matches;
};

// The rules in their order; the last matches everything ("Unknown file extension").
const std::vector<DispatchRule>& DispatchTable();
Importer ChooseImporter(const DispatchInput& input);

// The source menu's filter for an item's tag; empty for tags without one.
QString ImportFilter(int tag);
// The XML flavour of a file, by the first of its marks found in its text (encoding by its
// byte-order mark, else the ANSI code page).
int GetXMLFormat(const QString& fileName);
// The project file proposed for a data file: beside it with the extension ".hprj"; for an
// Ethnograph file the name of its folder.
QString ProposedProjectFile(const QString& dataFile);

// An importer that is built elsewhere: it converts the data file into the working table
// (`remaining` + ".DBF") and returns its success.
struct ImportRequest {
    QString dataFile;       // the data file's full path
    QString remaining;      // the working table's path without extension
    QString projectFile;    // the chosen project file; an importer that asks for it itself (Access) sets it
    QString workFolder;     // KMisc::TempPath2
    bool tabSourceChosen = false;
    // What the importer still has to do once the new project is open (parts that live in the
    // project, such as its pictures); run by FinishNewProject before the project is saved.
    std::function<void()> afterOpen;
};
using ImporterFunction = std::function<bool(ImportRequest&)>;
// Installs (or with an empty function removes) the importer of one row of the table.
void SetImporter(Importer importer, ImporterFunction function);
// Whether a row's importer is available (built here or installed).
bool ImporterAvailable(Importer importer);

// The working folder made ready for a new project from a data file: Unicode strings, no working
// table of an earlier attempt. The request names the data file, the project and the folder.
ImportRequest PrepareWorkFolder(const QString& dataFile, const QString& projectFile);
// Converting a data file: clears the working files, chooses the importer and runs it. The
// result is the importer's; "Unknown file extension" and unavailable importers report to the
// user and give false. The working table is left in KMisc::TempPath2 for the caller. Nothing
// outside the work folder is touched, a project of the chosen name included. chosenProject, when
// given, receives the project file the importer settled on; afterOpen, when given, what the
// importer still has to do once the project is open (hand it to FinishNewProject).
bool ConvertDataFile(const QString& dataFile, const QString& projectFile, const QString& dialogFilter,
                     QString* chosenProject = nullptr, std::function<void()>* afterOpen = nullptr);
// The importer row that serves a source-menu item's files; Unknown for items without one.
Importer ImporterOfTag(int tag);

// The [MONITOR] values of a new project made from a data file. The path is kept as the file
// system spells it (an upper-cased path names no file where names are case-sensitive).
QString MonitorSource(const QString& dataFile, double now, qint64 fileSize);
QString MonitorFields(const QStringList& fieldNames);

// After a conversion: pack the working folder into the project, open it, log "PIM" with the data
// file, run afterOpen (the import's own step for parts that live in the project, such as its
// pictures), record the source for monitoring and save. False when no project lifecycle is
// installed or the project cannot be made or opened; afterOpen then never runs, and nothing of
// it is kept for a later import.
bool FinishNewProject(const QString& dataFile, const QString& projectFile,
                      const std::function<void()>& afterOpen = {});

// Sources the data-import library would read (survey, reference and mail services, RSS, ODBC,
// news and the conversion wizard). Each gives the package the library built, or an empty name
// after telling the user in one line that the source is not available.
QString LibrarySourceName(int tag);  // "Qualtrics" for 24 ...; empty for other tags
QString ImportLibrarySource(int tag);
QString ImportFromQuery();
QString ImportNews(bool factiva);
// Logs "PWZ" whatever the wizard gave (needs the project lifecycle for the log).
QString RunConversionWizard();

// The state of this unit back to its start (tests).
void ResetImportDispatch();

}  // namespace NewFrm
