#pragma once

// Merging a coder's copy of the project into the open (master) project, without the window: the
// other project is read from its package in the second work folder, its cases are paired with
// the open project's through merge keys, the preview counts are taken, and the merge brings in
// the codebook, log entries, report items, value labels, new variables, unmatched cases with
// their pictures, and the codings the master's documents lack (placed by TCodingRelocation).
//
// Merge key of a case: for each key variable in order, a TAB and the variable's key part: a
// value's label (the other project's labels for its cases), the first ten letters among the
// first twenty characters of a document (upper-cased), or an image reference as stored.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class TDM;
class TDataSet;

namespace codebook {
class Codebook;
}

namespace MergeFrm {

// Upper-cases the text and keeps its letters (of any script), stopping after ten.
QString Strip(const QString& text);
// The singular for n < 2, the plural otherwise.
QString is_plural(int n, const QString& singular, const QString& plural);

// True while a merge or synchronisation runs: the result window then does not follow its rows.
extern bool Merging;

struct CheckItem {
    QString name;
    bool checked = false;
};

// One row of the result window's grids.
struct HitRow {
    QString category, code, caseDesc, variable, text, coder, date, memo;
    QString locator;  // record, TAB, start, TAB, length, TAB, variable
    QString name;     // the coding name
};

// Which controls of the options page are enabled, and checked where a rule unchecks them.
struct OptionState {
    bool coding = false, cases = false, variables = false, newVarList = false, log = false, reports = false;
    bool merge = false;
};

class TProjectMerge {
public:
    TProjectMerge(TDM& dm, codebook::Codebook& codebook);
    ~TProjectMerge();
    TProjectMerge(const TProjectMerge&) = delete;
    TProjectMerge& operator=(const TProjectMerge&) = delete;

    // The package chosen; FileToMerge is the other case table in the second work folder.
    QString PublicFileToMerge;
    QString FileToMerge;
    bool CanMerge = false;
    bool IdenticalKeys = false;
    QVector<CheckItem> DocVar, MatchVar, NewVar;

    // The options page.
    bool ImportCoding = false, ImportCases = false, ImportVariables = false, ImportLog = false,
         ImportReports = false;

    // Preview counts.
    int NewCodingCount = 0, OldCodingCount = 0, NewCaseCount = 0, OldCaseCount = 0, NewLogCount = 0,
        OldLogCount = 0, NewReportCount = 0, OldReportCount = 0;
    // Results of DoMerge.
    int VarAdded = 0, NVars = 0, CasesAdded = 0, NCases = 0, NLogs = 0, NReports = 0, CodingAdded = 0,
        CodingNotFound = 0, KeptCodingCount = 0;
    QVector<HitRow> FoundRows, NotFoundRows;

    // The description of the open project's current case (the case list's text); unset, the
    // record number.
    std::function<QString()> caseDescription;
    // Told at most every 0.25 s: a text and a percentage.
    std::function<void(const QString&, double)> progress;
    // The coder names a copy is expected to hold (empty: not checked); coders found otherwise are
    // listed in UnexpectedCoders after the matching pass.
    QStringList ExpectedCoders;
    QStringList UnexpectedCoders;

    // Extracts the package and reads the other case table: fills the three lists and CanMerge.
    // False, nothing read, when the package cannot be extracted or its case table opened; the
    // reason is in Error.
    bool ReadFileInfo();
    // The matching pass. False with the duplicate-key message in Error when the open project
    // holds two cases with one key.
    bool CheckForMatches();
    // The five preview texts.
    QStringList InfoTexts() const;
    OptionState CheckButton() const;
    // Carries out the merge; true when the open project changed.
    bool DoMerge();
    // Closes the other project's tables and deletes the extracted files.
    void CloseOther();

    QString Error;

private:
    QString keyOfOpenCase(const QStringList& keyVars);
    QString keyOfOtherCase(const QStringList& keyVars);
    QStringList codingsOf(TDataSet* imageTable, const QString& variable, bool other);
    bool openOtherSupport();
    void closeOtherSupport();
    // The error that names the key values two cases of this project share.
    QString identicalKeysError(const QString& repeated, int duplicates) const;
    // Counts the log entries and report items of the other project that this one has or lacks.
    void countLogAndReportItems(bool support);
    // Counts the codings of the other project's case rec in the scanned variables, new (and who
    // made them) or already here.
    void countOtherCodings(TDataSet* otherImages, const QStringList& scanned, const QSet<QString>& codingNames,
                           quint32 rec, QSet<QString>& coders);
    QString otherFile(const QString& suffix) const;
    void tick(const QString& text, double percent);
    void importLog(bool doImport);
    void importReports();
    QStringList recodeLabels(const QSet<QString>& newVariables);
    void addVariables(const QStringList& names, QStringList& newDocs, QStringList& newImages);
    void copyImageRecord(const QString& reference);
    void appendCase(const QStringList& recodes);
    void mergeCodings(quint32 otherRecord, int keyIndex);

    TDM& dm_;
    codebook::Codebook& codebook_;
    QHash<QString, quint32> currentKeys_;
    QHash<QString, quint32> otherKeys_;
    QHash<quint32, QString> otherKeyOfRecord_;
    QSet<quint32> casesWithNewCodings_;
    QStringList keyDocVars_;  // checked DocVar items
    // Every common document variable, key or not: the preview counts the codings of all of them,
    // and the merge brings in what it counted.
    QStringList docVars_;
    bool supportOpen_ = false;
    qint64 lastTick_ = 0;
};

}  // namespace MergeFrm
