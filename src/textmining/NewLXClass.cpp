/*
 * Loads a classification model, sets up the content-analysis engine with its dictionary and
 * classifies texts with it. LoadModelLines splits the model into word lists, settings and a
 * nearest-neighbour or naive Bayes classifier. ClassifyThisText runs the optional preprocessing,
 * has the engine count categories, turns the counts into the vector B and hands B to the
 * classifier. The analysis settings, the preprocessing routine and its library are globals shared
 * by all TLXModel objects, so the model loaded last decides them for the others too.
 */
#include "textmining/NewLXClass.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscShell.h"
#include "core/hvSystemUtils.h"
#include "platform/runtime/CodePage.h"
#include "textmining/HV_Common_InterfaceW.h"
#include "textmining/ModelFiles.h"
#include "textmining/PythonScript.h"

namespace NewLXClass {

// Filled by LoadModelLines and read by InitializeCA and ClassifyThisText. isPreprocessing is also
// switched off wherever the routine turns out to be unusable.
AnalysisSettings gAnalysisSettings;
// Written by InitializePreprocessing and read by ApplyPreprocessing; clearModel leaves it alone.
PreprocessInfoType gPreprocessInfo;

namespace {

using namespace HV_Common_InterfaceW;

// The library a model's preprocessing routine named; none while the handle is absent.
std::unique_ptr<QLibrary> gPreprocessLibrary;
// Keeps a failed load from being repeated for the next text; FreePreprocessing and ResetNewLXClass
// allow a new attempt.
bool gPreprocessLibraryTried = false;

QStringList newLxSection(const QStringList& lines, const QString& name) {
    return ModelFiles::Section(lines, name);
}

// An integer field; -1 when it is no number.
int newLxInteger(const QString& text) {
    // The -1 lies outside the ranges that LoadModelLines checks before it indexes its name tables.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : -1;
}

// Callers append a file name directly, so the path has to end with a separator.
QString newLxTempFolder() {
    return KMisc::TempPath.isEmpty() ? hvSystemUtils::hvGetTempDir() : KMisc::TempPath;
}

// The file in folder whose name equals name without regard to case; empty when none.
QString newLxFileIn(const QString& folder, const QString& name) {
    if (folder.isEmpty() || name.isEmpty()) return {};
    const QDir dir(folder);
    // The exact name is tried first; the scan below matters where the file system tells upper from
    // lower case.
    if (dir.exists(name)) return dir.filePath(name);
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    return {};
}

// Every occurrence of the placeholders, without regard to case, when the value has a "$".
QString newLxPlaceholders(QString value) {
    if (!value.contains(u'$')) return value;
    // "$in /x" becomes "LEXMETRA.IN" /x, with the quotes. The two file names must stay the same as
    // those ApplyPreprocessing writes and reads.
    value.replace(QStringLiteral("$TEMP"), newLxTempFolder(), Qt::CaseInsensitive);
    value.replace(QStringLiteral("$IN"), QStringLiteral("\"LEXMETRA.IN\""), Qt::CaseInsensitive);
    value.replace(QStringLiteral("$OUT"), QStringLiteral("\"LEXMETRA.OUT\""), Qt::CaseInsensitive);
    return value;
}

// The lines of an INI-style routine file's section, keys without regard to case.
QHash<QString, QString> newLxIniSection(const QStringList& lines, const QString& section, bool* found) {
    QHash<QString, QString> keys;
    *found = false;
    bool in = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Each header switches reading on or off, so a section that appears twice is read in both
        // places.
        if (line.startsWith(u'[')) {
            in = line.compare(u'[' + section + u']', Qt::CaseInsensitive) == 0;
            if (in) *found = true;
            continue;
        }
        if (!in) continue;
        const qsizetype eq = line.indexOf(u'=');
        // Lines without "=" or with nothing before it are skipped, and a repeated key keeps its
        // last value. " Program = a.exe" is stored under PROGRAM as " a.exe": the blank after "="
        // stays.
        if (eq > 0) keys.insert(line.left(eq).trimmed().toUpper(), line.mid(eq + 1));
    }
    return keys;
}

// A preprocessing routine runs outside code over every text: the user decides, once per model,
// whether it may.
bool newLxUserAllowsRoutine(const QString& what) {
    return KMisc::Confirmer(QStringLiteral("The classification model preprocesses every text with %1.\n\n"
                                           "Do you want to run it?")
                                .arg(what));
}

}  // namespace

void ResetNewLXClass() {
    gAnalysisSettings = AnalysisSettings();
    gPreprocessInfo = PreprocessInfoType();
    // Destroying a QLibrary does not unload it, so the unload has to be explicit and come first.
    if (gPreprocessLibrary) gPreprocessLibrary->unload();
    gPreprocessLibrary.reset();
    gPreprocessLibraryTried = false;
}

// ModelFiles tries these in the order given and keeps the first one with which the entry can be
// read to its end.
QStringList ModelPasswords() {
    return {KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Model Password"),
                                    QStringLiteral("Qw8h-Lk3R=vT9n_Pz2Y,mB7c:Xd4Fg6Js5e")),
            KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Model Password 2"),
                                    QStringLiteral("K4t9Wb"))};
}

QStringList ReadModelText(const QString& fileName) {
    return ModelFiles::ReadModelText(fileName, ModelFiles::Reader::Current);
}

// A name that is already an existing file is used as it is. Otherwise only its last part is looked
// up in the program and model folders, the first hit winning. When nothing is found the bare name
// comes back and not an empty string, so callers have to test that the file exists.
QString FindPreprocessFile(const QString& name) {
    if (name.isEmpty()) return name;
    const QFileInfo asPath(name);
    if (asPath.exists() && asPath.isFile()) return asPath.absoluteFilePath();
    // Turning backslashes into slashes lets a Windows path be split on other platforms as well:
    // "C:\tools\clean.exe" gives "clean.exe".
    const QString file = QFileInfo(QString(name).replace(u'\\', u'/')).fileName();
    for (const QString& folder : {KMisc::ProgramPath, KMisc::ProgramPath + QStringLiteral("proof/"), KMisc::ModelsPath,
                                  KMisc::CommonIniPath + QStringLiteral("proof/")}) {
        const QString found = newLxFileIn(folder, file);
        if (!found.isEmpty()) return found;
    }
    return file;
}

TLXModel::TLXModel() = default;

// The library is shared, so this unloads it for other models too; their next ApplyPreprocessing
// loads it again.
TLXModel::~TLXModel() {
    FreePreprocessing();
}

// Empties what belongs to this model. LastError, the match lists and the global settings stay, and
// caReady_ goes back to false so that the next ClassifyThisText sets up the engine anew.
void TLXModel::clearModel() {
    CInclusionList.clear();
    InclusionWeight.clear();
    CExclusionList.clear();
    CSubstitutionList.clear();
    DictEntriesList.clear();
    ClassifierOptions = ClassifierSettings();
    NaiveBayes.reset();
    Knn.reset();
    B.clear();
    PredictedKNN.clear();
    InfoStr.clear();
    loaded_ = false;
    caReady_ = false;
}

// The handler here serves errors in reading the file; LoadModelLines catches its own and reports
// them through its result.
bool TLXModel::LoadModel(const QString& fileName) {
    try {
        return LoadModelLines(ReadModelText(fileName), fileName);
    } catch (const std::exception& e) {
        LastError = QString::fromUtf8(e.what());
        clearModel();
        return false;
    }
}

// Fills the model from its text lines, the first of which holds the settings as TAB-separated
// fields. A failure at any step leaves the model empty and the reason in LastError. The classifier
// objects are moved into their members only once they have loaded completely.
bool TLXModel::LoadModelLines(const QStringList& lines, const QString& fileName) {
    LastError.clear();
    clearModel();
    try {
        if (lines.isEmpty()) throw std::runtime_error((fileName + QStringLiteral(": the model is empty")).toStdString());
        // Drops the library of the model before, which ApplyPreprocessing would otherwise go on
        // using for this one.
        FreePreprocessing();
        const QString settings = lines.first();
        AnalysisSettings& a = gAnalysisSettings;
        const QString routine = ModelFiles::Field(settings, 4);
        // Has to come before the call below, which sets the flag back to false when the routine is
        // missing or refused. The model still loads then, and its texts are classified without
        // preprocessing.
        a.isPreprocessing = !routine.isEmpty();
        if (a.isPreprocessing) InitializePreprocessing(routine);
        a.LemmatizationFile = ModelFiles::Field(settings, 3);
        a.isLemmatization = !a.LemmatizationFile.isEmpty();
        const QString letters = ModelFiles::Field(settings, 6);
        // The eleventh letter of field 6 is a flag; a shorter field counts as false.
        a.ProcessNumeric = letters.size() >= 11 && letters[10] == u'T';
        const QString chars = ModelFiles::Field(settings, 9);
        // The character U+0001 separates two character lists. Without it the whole field is the
        // first list and the second is empty.
        const qsizetype split = chars.indexOf(QChar(1));
        a.ValidChars1 = split < 0 ? chars : chars.left(split);
        a.ValidChars2 = split < 0 ? QString() : chars.mid(split + 1).left(255);

        CExclusionList = newLxSection(lines, QStringLiteral("[Exclusion list]"));
        CSubstitutionList = newLxSection(lines, QStringLiteral("[Substitution list]"));
        // Answers quickly whether a category is included and also removes duplicates from
        // CInclusionList.
        QSet<QString> included;
        for (const QString& line : newLxSection(lines, QStringLiteral("[Inclusion list]"))) {
            const QString category = ModelFiles::Field(line, 1);
            if (category.isEmpty() || included.contains(category)) continue;
            included.insert(category);
            CInclusionList << category;
        }
        std::sort(CInclusionList.begin(), CInclusionList.end());
        QStringList categorisation;
        QSet<QString> used;
        for (const QString& line : newLxSection(lines, QStringLiteral("[Categorization list]"))) {
            // Field 2 is the category; lines for categories outside the inclusion list never reach
            // the dictionary.
            if (!included.contains(ModelFiles::Field(line, 2))) continue;
            used.insert(ModelFiles::Field(line, 2));
            categorisation << line;
        }
        // A category that no categorisation line uses stands for itself.
        for (const QString& c : CInclusionList)
            if (!used.contains(c)) categorisation << c + u'\t' + c + QStringLiteral("\t1");
        for (const QString& line : categorisation) {
            if (ModelFiles::Field(line, 1).isEmpty()) continue;
            // Swaps the first two fields for the engine: "tax", "MONEY", "1" becomes "MONEY",
            // "tax", "1".
            DictEntriesList << ModelFiles::Field(line, 2) + u'\t' + ModelFiles::Field(line, 1) + u'\t' +
                                   ModelFiles::Field(line, 3);
        }

        InfoStr = QStringLiteral("NAME: ") + fileName + QStringLiteral("CATEGORIES: ");
        for (const QString& c : CInclusionList) InfoStr += c + QStringLiteral("\r\n");

        const QStringList cs = newLxSection(lines, QStringLiteral("[Classifier settings]"));
        ClassifierSettings& o = ClassifierOptions;
        // A model without classifier settings is valid: it can still code texts, while
        // ClassifyThisText returns an empty label.
        if (cs.isEmpty()) {
            InfoStr += QStringLiteral("Classifier:\t<none>\r\n");
            loaded_ = true;
            return true;
        }
        // The lines below read cs[0] to cs[4] directly.
        if (cs.size() < 5)
            throw std::runtime_error((fileName + QStringLiteral(": the classifier settings are incomplete")).toStdString());
        o.Method = ModelFiles::Field(cs[0], 2);
        o.DataType = newLxInteger(ModelFiles::Field(cs[1], 2));
        o.FeatureWeight = newLxInteger(ModelFiles::Field(cs[2], 2));
        o.KNNv = newLxInteger(ModelFiles::Field(cs[3], 2));
        o.isUniform = ModelFiles::Field(cs[4], 2) == QLatin1String("T");
        InfoStr += QStringLiteral("Classifier:\t") + o.Method + QStringLiteral("\r\n");
        static const char* const kinds[] = {"Occurrence", "Frequency", "% of Words", "% of Keywords"};
        static const char* const suffixes[] = {"", " x IDF", " x CHI", " x MAX"};
        if (o.DataType >= 0 && o.DataType <= 3)
            InfoStr += QStringLiteral("Data:\t") + QString::fromLatin1(kinds[o.DataType]);
        if (o.FeatureWeight >= 0 && o.FeatureWeight <= 3)
            InfoStr += QString::fromLatin1(suffixes[o.FeatureWeight]) + QStringLiteral("\r\n");

        // The position of an attribute in this list is its feature number in B and in the
        // classifier, so the file order must be kept. Weights are stored only for included
        // categories.
        for (const QString& line : newLxSection(lines, QStringLiteral("[Attributes]"))) {
            const QString name = ModelFiles::Field(line, 1);
            o.AttributeList << name;
            if (included.contains(name))
                InclusionWeight.insert(name, KMisc::RobustStrToFloat(ModelFiles::Field(line, 2)));
        }
        for (int i = 0; i < o.AttributeList.size(); ++i) o.AttributeIndex.insert(o.AttributeList[i], i);
        InfoStr += QStringLiteral("Attributes:\t%1\r\n").arg(o.AttributeList.size());
        // One slot per attribute; ClassifyThisText refills it for each text and relies on this
        // size.
        B.assign(std::size_t(o.AttributeList.size()), 0.0);

        const int attributes = int(o.AttributeList.size());
        // The first letter of the method picks the classifier. With any other letter the model
        // loads without one, and ClassifyThisText returns an empty string.
        if (o.Method.startsWith(u'N')) {
            o.LabelList = newLxSection(lines, QStringLiteral("[Labels]"));
            // The attribute count goes in before loading, because the frequency lines are read
            // against it.
            auto nb = std::make_unique<TMyNaiveBayes>(attributes);
            nb->LoadFromStringList(newLxSection(lines, QStringLiteral("[Naive bayes]")));
            InfoStr += QStringLiteral("Number of classes:\t%1\r\n").arg(nb->ClassCount());
            NaiveBayes = std::move(nb);
        } else if (o.Method.startsWith(u'K')) {
            const QStringList db = newLxSection(lines, QStringLiteral("[Database]"));
            if (db.size() < 2)
                throw std::runtime_error((fileName + QStringLiteral(": the training database is not named")).toStdString());
            o.DatabaseName = db[0];
            o.Depvar = db[1];
            auto knn = std::make_unique<TKNN>(attributes);
            o.LabelList = newLxSection(lines, QStringLiteral("[Labels]"));
            // Must come before LoadCases, since it starts by clearing the classifier. The feature
            // count then follows from the index itself and no longer from the number passed to the
            // constructor.
            knn->LoadInvertedIndex(newLxSection(lines, QStringLiteral("[INVERTED INDEX]")));
            const QStringList cases = newLxSection(lines, QStringLiteral("[KNN INDEX]"));
            knn->LoadCases(cases);
            knn->SetNbK(o.KNNv);
            InfoStr += QStringLiteral("Number of neighbors:\t%1\r\n").arg(knn->NbK());
            InfoStr += QStringLiteral("Indexed documents:\t%1\r\n").arg(cases.size());
            InfoStr += QStringLiteral(" Number of classes:\t%1\r\n").arg(knn->ClassCount());
            Knn = std::move(knn);
        }
        loaded_ = true;
        return true;
    } catch (const std::exception& e) {
        clearModel();
        LastError = QString::fromUtf8(e.what());
        return false;
    }
}

// Hands the lists and character rules of the model to the engine. These come partly from the
// object and partly from gAnalysisSettings, so the call belongs after LoadModel and before another
// model is loaded. With useDatabase the engine also gets a database file in the temporary folder,
// and its name has to be set before it is opened.
void TLXModel::InitializeCA(bool useDatabase) {
    const AnalysisSettings& a = gAnalysisSettings;
    const QString crlf = QStringLiteral("\r\n");
    hvCommon_ContentAnalysis_ExclusionList(CExclusionList.join(crlf), 0);
    hvCommon_ContentAnalysis_DictionaryCustom(DictEntriesList.join(crlf), 0);
    if (!CSubstitutionList.isEmpty()) hvCommon_ContentAnalysis_SubstitutionList(CSubstitutionList.join(crlf), 0);
    hvCommon_ContentAnalysis_AcceptedCharacters(a.ValidChars1, 0);
    hvCommon_ContentAnalysis_AcceptNumericalCharacters(a.ProcessNumeric, 0);
    hvCommon_ContentAnalysis_EmbeddedCharacters(a.ValidChars2, 0);
    hvCommon_ContentAnalysis_DictionaryIsActive(true, 0);
    hvCommon_ContentAnalysis_ExclusionIsActive(true, 0);
    hvCommon_ContentAnalysis_TextInBracketsOnly(false, 0);
    hvCommon_ContentAnalysis_TextNotInBracesOnly(false, 0);
    hvCommon_ContentAnalysis_TextNotInBracketsOnly(false, 0);
    if (a.isLemmatization) {
        const QString proof = KMisc::ProgramPath + QStringLiteral("Proof/");
        // The file is looked up without regard to case. If it is missing, the expected path is
        // passed on all the same.
        const QString found = newLxFileIn(proof, a.LemmatizationFile);
        hvCommon_ContentAnalysis_LemmatizerFileName(found.isEmpty() ? proof + a.LemmatizationFile : found, 0);
    }
    hvCommon_ContentAnalysis_LemmatizerIsActive(a.isLemmatization, 0);
    if (useDatabase) {
        hvCommon_ContentAnalysis_DbFileName(newLxTempFolder() + QStringLiteral("lxclassifier.db3"), 0);
        hvCommon_ContentAnalysis_DbOpen(0);
    }
    caReady_ = true;
}

// After this the engine no longer holds the dictionary; clearing caReady_ makes the next
// ClassifyThisText call InitializeCA again.
void TLXModel::FreeCA() {
    caReady_ = false;
    hvCommon_ContentAnalysis_DbClose(0);
    hvCommon_ContentAnalysis_Destroy(0);
}

// Counts the categories of one text into CatFreqList and collects the expressions found for the
// categories in filter. LastMatches covers this text alone, while MatchList grows from call to
// call. matched_ mirrors MatchList so that the duplicate test stays fast in a long list; it is
// rebuilt when the two sizes differ. InitializeCA is not called from here, so the caller has to
// have done that.
void TLXModel::CodeThisText(const QString& text, const QStringList& filter) {
    CatFreqList.clear();
    LastMatches.clear();
    // A caller may have emptied or changed the list since.
    if (matched_.size() != MatchList.size()) matched_ = QSet<QString>(MatchList.begin(), MatchList.end());
    hvCommon_ContentAnalysis_BeginUpdate(0);
    hvCommon_ContentAnalysis_ProcessTextString(text, 1, 1, false, 0);
    hvCommon_ContentAnalysis_EndUpdate(0);
    // Waits in place until the indexing is done, because the frequencies are asked for right after
    // it.
    while (!hvCommon_ContentAnalysis_DbIndexingIsFinished(0)) {
    }
    const QString answer = hvCommon_ContentAnalysis_CategoriesAndFrequencies(1, 1, 0, 0, 0);
    for (const QString& line : answer.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(u'=');
        const QString name = eq < 0 ? line : line.left(eq);
        const double value = eq < 0 ? 0.0 : ModelFiles::Number(line.mid(eq + 1));
        // Rounds to the nearest whole number; in the default rounding mode halves go to the even
        // one, so 2.5 gives 2 and 3.5 gives 4.
        CatFreqList.append({name, int(std::nearbyint(value))});
        if (!filter.contains(name)) continue;
        for (const QString& e : hvCommon_ContentAnalysis_CategoryListOfExpressions(name, 0).split(QStringLiteral("\r\n"),
                                                                                                  Qt::SkipEmptyParts)) {
            if (!LastMatches.contains(e)) LastMatches << e;
            if (!matched_.contains(e)) {
                matched_.insert(e);
                MatchList << e;
            }
        }
    }
    // Comes last, after the expressions have been fetched, so that the next text starts without
    // the results of this one.
    hvCommon_ContentAnalysis_ClearResults(0);
    hvCommon_ContentAnalysis_DbClear(0);
}

// Takes the text by value because preprocessing and upper-casing change it. The answer is a class
// label, or empty when the engine finds no category or the model has no classifier.
QString TLXModel::ClassifyThisText(QString text) {
    if (gAnalysisSettings.isPreprocessing) ApplyPreprocessing(text);
    // The engine must hold this model's dictionary before it can find anything for it.
    if (!caReady_) InitializeCA(false);
    text = text.toUpper();
    hvCommon_ContentAnalysis_ProcessTextString(text, 1, 0, false, 0);
    const QString answer = hvCommon_ContentAnalysis_CategoriesAndFrequencies(1, 0, 0, 0, 0);
    if (answer.isEmpty()) return {};
    // Read before ClearResults, as the count belongs to the results being cleared.
    TotalWords = int(hvCommon_ContentAnalysis_NumberOfTokensInDocument(0));
    hvCommon_ContentAnalysis_ClearResults(0);
    QVector<std::pair<QString, int>> counts;
    TotalCats = 0.0;
    for (const QString& line : answer.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        bool ok = false;
        // "TAX=3" counts 3. A value that is no integer counts 0, while a line without "=" is
        // dropped altogether.
        int c = line.mid(eq + 1).left(100).trimmed().toInt(&ok);
        if (!ok) c = 0;
        counts.append({line.left(eq), c});
        // Sums all categories found, including those that are no attributes of the classifier; it
        // is the base for the percentage in case 3.
        TotalCats += c;
    }
    const ClassifierSettings& o = ClassifierOptions;
    // Categories missing from this text would otherwise keep the values of the text before.
    std::fill(B.begin(), B.end(), 0.0);
    for (const auto& [category, c] : counts) {
        const auto at = o.AttributeIndex.constFind(category);
        // Skips categories the classifier does not know and those with no hits; their slots stay
        // 0, which both classifiers ignore.
        if (at == o.AttributeIndex.cend() || c <= 0 || *at >= int(B.size())) continue;
        // The logarithm damps high counts: 9 hits give log10(10) = 1. In a text of 200 words case
        // 2 makes that 1 / 200 * 100 = 0.5, whereas case 0 gives 1 for whatever count.
        double x = std::log10(1.0 + c);
        switch (o.DataType) {
        case 0: x = 1.0; break;
        case 2: x = TotalWords > 0 ? x / TotalWords * 100.0 : 0.0; break;
        case 3: x = TotalCats > 0 ? x / TotalCats * 100.0 : 0.0; break;
        default: break;
        }
        double w = 0.0;
        // Settings 1, 22 and 33 multiply by the weight from the attribute list, or by 0 if there
        // is none. 0, 2 and 3 leave the value as it is, and an unlisted setting, such as the -1 of
        // an unreadable field, zeroes the feature.
        switch (o.FeatureWeight) {
        case 0:
        case 2:
        case 3: w = 1.0; break;
        case 1:
        case 22:
        case 33: w = InclusionWeight.value(category, 0.0); break;
        default: w = 0.0; break;
        }
        B[std::size_t(*at)] = x * w;
    }
    if (o.Method.startsWith(u'K') && Knn) {
        const QString code = Knn->Classify(B);
        // Keeps the raw class code, since the caller gets only the label.
        PredictedKNN = code;
        return GetLabel(code);
    }
    // Naive Bayes stores labels itself, so no lookup through GetLabel is needed.
    if (o.Method.startsWith(u'N') && NaiveBayes) return NaiveBayes->Classify(B);
    return {};
}

// Each label line is code TAB label. The code must match exactly, case included; one without a
// line is returned as its own label.
QString TLXModel::GetLabel(const QString& code) const {
    for (const QString& line : ClassifierOptions.LabelList)
        if (ModelFiles::Field(line, 1) == code) return ModelFiles::Field(line, 2);
    return code;
}

// Reads the routine file named by the model and fills gPreprocessInfo from it. A [ROUTINE] section
// describes a program or a library function, a first line [PYTHON] a script. Each way of failing
// shows a message or follows the user's refusal, and sets isPreprocessing to false so that
// ClassifyThisText skips the step.
bool TLXModel::InitializePreprocessing(const QString& name) {
    AnalysisSettings& a = gAnalysisSettings;
    PreprocessInfoType& p = gPreprocessInfo;
    a.isPreprocessing = true;
    // A name that carries its extension already is not given a second one.
    const QString file = FindPreprocessFile(name.endsWith(QStringLiteral(".exp"), Qt::CaseInsensitive)
                                                ? name
                                                : name + QStringLiteral(".exp"));
    if (!QFileInfo(file).isFile()) {
        KMisc::hvShowMessage(QStringLiteral("Preprocessing file ") + file.toUpper() + QStringLiteral(" not found!"));
        a.isPreprocessing = false;
        return false;
    }
    QStringList lines;
    try {
        KMisc::RobustLoadFromFile(lines, file);
    } catch (const std::exception&) {
        // An unreadable file is treated like an empty one and ends in the message at the bottom.
        lines.clear();
    }
    bool isRoutine = false;
    const QHash<QString, QString> routine = newLxIniSection(lines, QStringLiteral("ROUTINE"), &isRoutine);
    if (isRoutine) {
        p.ExeFile = FindPreprocessFile(routine.value(QStringLiteral("PROGRAM")));
        p.WorkDirOrFunction = newLxPlaceholders(routine.value(QStringLiteral("FOLDER/FUNCTION")));
        p.Parameters = newLxPlaceholders(routine.value(QStringLiteral("PARAMETERS")));
        // FileType picks the branch in ApplyPreprocessing: 1 is a library function, 0 a program
        // and 2 a Python script.
        p.FileType = p.ExeFile.toUpper().contains(QStringLiteral(".DLL")) ||
                             p.ExeFile.toUpper().endsWith(QStringLiteral(".SO"))
                         ? 1
                         : 0;
        bool ok = false;
        const double buffer = ModelFiles::Number(routine.value(QStringLiteral("BUFFER")), &ok);
        // The factor by which the text may grow in the routine; 1.0 when the key is missing or is
        // no number.
        p.BufferMult = ok ? buffer : 1.0;
        if (!QFileInfo(p.ExeFile).isFile()) {
            KMisc::hvShowMessage(
                QStringLiteral("Preprocessing program %1 not found!").arg(QFileInfo(p.ExeFile).fileName()));
            a.isPreprocessing = false;
            return false;
        }
        const QString what = p.FileType == 1 ? QStringLiteral("the function %1 of the library %2")
                                                   .arg(p.WorkDirOrFunction, QDir::toNativeSeparators(p.ExeFile))
                                             : QStringLiteral("the program %1 %2")
                                                   .arg(QDir::toNativeSeparators(p.ExeFile), p.Parameters)
                                                   .trimmed();
        // Asked only after the program was found, so that the question names the actual file that
        // would run.
        if (!newLxUserAllowsRoutine(what)) {
            a.isPreprocessing = false;
            return false;
        }
        return true;
    }
    if (!lines.isEmpty() && lines.first().trimmed() == QLatin1String("[PYTHON]")) {
        p.FileType = 2;
        return true;
    }
    KMisc::hvShowMessage(QStringLiteral("Preprocessing program %1 not found!").arg(QFileInfo(p.ExeFile).fileName()));
    a.isPreprocessing = false;
    return false;
}

// Replaces the text with what the routine makes of it. A program exchanges files with this code, a
// library function fills a buffer and a script returns a string. It relies on gPreprocessInfo as
// InitializePreprocessing left it.
void TLXModel::ApplyPreprocessing(QString& text) {
    AnalysisSettings& a = gAnalysisSettings;
    const PreprocessInfoType& p = gPreprocessInfo;
    switch (p.FileType) {
    case 0: {
        const QString folder = newLxTempFolder();
        const QString in = folder + QStringLiteral("LEXMETRA.IN");
        const QString out = folder + QStringLiteral("LEXMETRA.OUT");
        {
            // The inner block closes the file, and so flushes it, before the program is started.
            QFile f(in);
            // If the file cannot be written, the text goes on unchanged.
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
            f.write(kv::rt::StringToAnsi(text));
        }
        KMisc::ShellExec3(p.ExeFile, p.Parameters, p.WorkDirOrFunction, QString());
        // The result is looked for as soon as the call returns. Without an output file the
        // original text is kept.
        if (QFileInfo(out).isFile()) {
            QStringList lines;
            try {
                KMisc::RobustLoadFromFile(lines, out);
                text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
            } catch (const std::exception&) {
            }
            // A leftover answer would be taken for the result of a later text if the program then
            // wrote nothing.
            KMisc::RobustDeleteFile(out);
        }
        KMisc::RobustDeleteFile(in);
        return;
    }
    case 1: {
        if (!gPreprocessLibraryTried) {
            gPreprocessLibraryTried = true;
            gPreprocessLibrary = std::make_unique<QLibrary>(p.ExeFile);
            if (!gPreprocessLibrary->load()) gPreprocessLibrary.reset();
        }
        // Shows the message once: with isPreprocessing off, later texts are classified as they
        // are. The current text is emptied, so the engine is given nothing for it.
        if (!gPreprocessLibrary) {
            KMisc::hvShowMessage(p.ExeFile + QStringLiteral(" library not found!"));
            a.isPreprocessing = false;
            text.clear();
            return;
        }
        using Routine = void (*)(const char16_t* in, char16_t* out, int size);
        const auto routine = reinterpret_cast<Routine>(gPreprocessLibrary->resolve(p.WorkDirOrFunction.toLatin1().constData()));
        if (!routine) {
            KMisc::hvShowMessage(p.WorkDirOrFunction + QStringLiteral(" function not found!"));
            a.isPreprocessing = false;
            text.clear();
            return;
        }
        // Worked out as a double and clamped before the cast, because converting an out-of-range
        // value to int is undefined. 1000 characters with a factor of 1.5 give 1500 units, plus
        // one for the NUL.
        const double wanted = double(text.size()) * p.BufferMult;
        // The buffer holds the routine's answer and its closing NUL; a factor the model got wrong
        // must not ask for more memory than any text needs.
        const int n = int(std::clamp(wanted, 0.0, 256.0 * 1024 * 1024));
        std::vector<char16_t> buffer(std::size_t(n) + 1, u'\0');
        // The size passed is n, in char16_t units and without the extra one, so the routine must
        // not write beyond n units.
        routine(reinterpret_cast<const char16_t*>(text.utf16()), buffer.data(), n);
        // Guarantees an end for fromUtf16 even when the routine fills all n units without closing
        // the string.
        buffer[std::size_t(n)] = u'\0';
        text = QString::fromUtf16(buffer.data());
        return;
    }
    case 2:
        text = PythonScript::GetPythonScriptValue(text);
        return;
    default:
        return;
    }
}

// The next text that needs the library loads it again from gPreprocessInfo, which is left
// untouched.
void TLXModel::FreePreprocessing() {
    if (gPreprocessLibrary) gPreprocessLibrary->unload();
    gPreprocessLibrary.reset();
    gPreprocessLibraryTried = false;
}

}  // namespace NewLXClass
