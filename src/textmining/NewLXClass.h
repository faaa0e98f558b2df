#pragma once

// A categorisation or classifier model (".lcat", ".lclas") applied to texts through the
// content-analysis engine library, instance 0:
// - categorisation: InitializeCA, then CodeThisText per text (categories with their frequencies
//   in CatFreqList, matched expressions gathered in MatchList), then FreeCA;
// - classification: ClassifyThisText per text: the categories found become the feature vector B,
//   which the model's naive Bayes or k-nearest-neighbour classifier assigns to a class.
//
// The model text is read from a ZIP archive (entry "Model.text", else "Model.txt", names
// compared without regard to case; an encrypted entry is opened with the model passwords of the
// program settings) or, for a file that does not start with "PK", from one raw deflate stream.
//
// The analysis settings and the preprocessing routine belong to the program, not to one model:
// the last model loaded sets them for every TLXModel.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <utility>
#include <vector>

#include "textmining/MyKnn.h"
#include "textmining/MyNB.h"

class QLibrary;

namespace NewLXClass {

// The passwords the model packages are enciphered with: the first one is the one the program
// writes its own packages with. Kept in the program settings ([OPTIONS] "Model Password" and
// "Model Password 2"), with the values every earlier model was written with as defaults.
QStringList ModelPasswords();

// The text lines of a model file; throws std::runtime_error with a message naming the file when
// it cannot be read (missing, damaged, no model entry, no password fits, too large).
QStringList ReadModelText(const QString& fileName);

struct AnalysisSettings {
    bool isPreprocessing = false;
    bool isLemmatization = false;
    bool ProcessNumeric = false;
    QString ValidChars1;  // accepted characters
    QString ValidChars2;  // embedded characters
    QString LemmatizationFile;
};

struct PreprocessInfoType {
    int FileType = 0;  // 0 program, 1 library function, 2 Python script
    QString ExeFile;
    QString WorkDirOrFunction;
    QString Parameters;
    double BufferMult = 1.0;
};

// The program-wide settings of the last model loaded.
extern AnalysisSettings gAnalysisSettings;
extern PreprocessInfoType gPreprocessInfo;
// Puts them back to their start values and lets go of a preprocessing library (tests).
void ResetNewLXClass();

// Where a routine or program file named by a model is looked for: the name as a path when that
// file exists; else its file name in the program folder, its "proof/" folder, the models folder
// and the shared "proof/" folder (names compared without regard to case); else the bare name.
QString FindPreprocessFile(const QString& name);

struct ClassifierSettings {
    QString Method;
    int DataType = -1;
    int FeatureWeight = -1;
    bool isUniform = false;
    int KNNv = -1;
    QStringList AttributeList;
    QHash<QString, int> AttributeIndex;
    QStringList LabelList;
    QString DatabaseName, Depvar;
};

class TLXModel {
public:
    TLXModel();
    ~TLXModel();
    TLXModel(const TLXModel&) = delete;
    TLXModel& operator=(const TLXModel&) = delete;

    QStringList CInclusionList;  // the categories offered, sorted
    QHash<QString, double> InclusionWeight;  // a category's feature weight from [Attributes]
    QStringList CExclusionList;
    QStringList CSubstitutionList;
    QStringList DictEntriesList;  // category TAB entry TAB value
    // The categories of the last CodeThisText with their rounded frequencies.
    QVector<std::pair<QString, int>> CatFreqList;
    // The matched expressions of the categories asked for, gathered since the model was made.
    QStringList MatchList;
    // The same, of the last text only.
    QStringList LastMatches;
    int TotalWords = 0;
    double TotalCats = 0.0;
    ClassifierSettings ClassifierOptions;
    std::unique_ptr<TMyNaiveBayes> NaiveBayes;
    std::unique_ptr<TKNN> Knn;
    std::vector<double> B;
    QString PredictedKNN;
    QString InfoStr;
    QString LastError;

    // Replaces the model by the one of the file; false (LastError set, no model left) when it
    // cannot be read or its classifier sections are damaged.
    bool LoadModel(const QString& fileName);
    // The same from the model's lines; fileName only names it in InfoStr.
    bool LoadModelLines(const QStringList& lines, const QString& fileName = QString());
    bool IsLoaded() const { return loaded_; }

    // Hands the model to the engine; with useDatabase the engine keeps its results database.
    void InitializeCA(bool useDatabase = false);
    void FreeCA();
    // Categorises one text; the filter names the categories whose expressions are gathered.
    void CodeThisText(const QString& text, const QStringList& filter);
    // The class label of one text, or an empty string.
    QString ClassifyThisText(QString text);
    // The label [Labels] gives a class code; the code itself when none does.
    QString GetLabel(const QString& code) const;

    bool InitializePreprocessing(const QString& name);
    void ApplyPreprocessing(QString& text);
    void FreePreprocessing();

private:
    void clearModel();

    QSet<QString> matched_;  // the entries of MatchList, for a quick look-up over long runs
    bool loaded_ = false;
    bool caReady_ = false;  // the engine holds this model's dictionary
};

}  // namespace NewLXClass
