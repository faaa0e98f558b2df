/*
 * Passes content-analysis calls on to a library held through one pointer shared by the whole unit.
 * The engine wrappers obtain it from interfaceWLibrary(), which loads it when the pointer is null,
 * so callers need no separate load step but must expect the exception. Arguments, the instance
 * number included, go through unchecked. The two calls that return text also release the library's
 * return object before they return.
 */
#include "textmining/HV_Common_InterfaceW.h"

#include <stdexcept>

#include "platform/contentanalysis/ContentAnalysis.h"

namespace HV_Common_InterfaceW {

namespace {

// This unit's own hold on the library: empty until the first call loads it.
hvCommon::ContentAnalysisLibrary* gInterfaceWLibrary = nullptr;
// Counts successful loads only; hvCommon_Unload() leaves it as it is, so load, unload and load
// again gives 2.
int gInterfaceWLoads = 0;

// The dereference relies on hvCommon_Load() throwing on failure: it never returns with the pointer
// null.
hvCommon::ContentAnalysisLibrary& interfaceWLibrary() {
    hvCommon_Load();
    return *gInterfaceWLibrary;
}

}  // namespace

// Repeated calls cost one pointer test. The counter is raised after the null check, so a failed
// attempt is not counted and the next call tries afresh.
bool hvCommon_Load() {
    if (gInterfaceWLibrary) return true;
    QString why;
    gInterfaceWLibrary = hvCommon::LoadContentAnalysisLibrary(&why);
    if (!gInterfaceWLibrary) throw std::runtime_error("Unable to load HV_Common.dll");
    ++gInterfaceWLoads;
    return true;
}

// Only forgets the pointer; nothing is freed here and no engine instance is destroyed.
void hvCommon_Unload() {
    gInterfaceWLibrary = nullptr;
}

// Looks at the pointer alone, so asking does not trigger a load as the engine calls do.
bool IsLoaded() {
    return gInterfaceWLibrary != nullptr;
}

int LoadCount() {
    return gInterfaceWLoads;
}

void hvCommon_ContentAnalysis_AcceptedCharacters(const QString& characters, quint32 instance) {
    interfaceWLibrary().SetAcceptedCharacters(characters, instance);
}

void hvCommon_ContentAnalysis_AcceptNumericalCharacters(bool accept, quint32 instance) {
    interfaceWLibrary().SetAcceptNumericalCharacters(accept, instance);
}

void hvCommon_ContentAnalysis_EmbeddedCharacters(const QString& characters, quint32 instance) {
    interfaceWLibrary().SetEmbeddedCharacters(characters, instance);
}

void hvCommon_ContentAnalysis_ExclusionList(const QString& list, quint32 instance) {
    interfaceWLibrary().SetExclusionList(list, instance);
}

void hvCommon_ContentAnalysis_ExclusionIsActive(bool active, quint32 instance) {
    interfaceWLibrary().SetExclusionIsActive(active, instance);
}

void hvCommon_ContentAnalysis_SubstitutionList(const QString& list, quint32 instance) {
    interfaceWLibrary().SetSubstitutionList(list, instance);
}

void hvCommon_ContentAnalysis_DictionaryCustom(const QString& dictionary, quint32 instance) {
    interfaceWLibrary().DictionaryCustom(dictionary, instance);
}

void hvCommon_ContentAnalysis_DictionaryIsActive(bool active, quint32 instance) {
    interfaceWLibrary().SetDictionaryIsActive(active, instance);
}

void hvCommon_ContentAnalysis_TextInBracketsOnly(bool flag, quint32 instance) {
    interfaceWLibrary().SetTextInBracketsOnly(flag, instance);
}

void hvCommon_ContentAnalysis_TextNotInBracesOnly(bool flag, quint32 instance) {
    interfaceWLibrary().SetTextNotInBracesOnly(flag, instance);
}

void hvCommon_ContentAnalysis_TextNotInBracketsOnly(bool flag, quint32 instance) {
    interfaceWLibrary().SetTextNotInBracketsOnly(flag, instance);
}

void hvCommon_ContentAnalysis_LemmatizerFileName(const QString& fileName, quint32 instance) {
    interfaceWLibrary().SetLemmatizerFileName(fileName, instance);
}

void hvCommon_ContentAnalysis_LemmatizerIsActive(bool active, quint32 instance) {
    interfaceWLibrary().SetLemmatizerIsActive(active, instance);
}

void hvCommon_ContentAnalysis_DbFileName(const QString& fileName, quint32 instance) {
    interfaceWLibrary().DbFileName(fileName, instance);
}

void hvCommon_ContentAnalysis_DbOpen(quint32 instance) {
    interfaceWLibrary().DbOpen(instance);
}

// Hands back the library's answer for this moment; nothing here waits or repeats the question.
bool hvCommon_ContentAnalysis_DbIndexingIsFinished(quint32 instance) {
    return interfaceWLibrary().DbIndexingIsFinished(instance);
}

void hvCommon_ContentAnalysis_DbClear(quint32 instance) {
    interfaceWLibrary().DbClear(instance);
}

void hvCommon_ContentAnalysis_DbClose(quint32 instance) {
    interfaceWLibrary().DbClose(instance);
}

void hvCommon_ContentAnalysis_BeginUpdate(quint32 instance) {
    interfaceWLibrary().BeginUpdate(instance);
}

void hvCommon_ContentAnalysis_EndUpdate(quint32 instance) {
    interfaceWLibrary().EndUpdate(instance);
}

void hvCommon_ContentAnalysis_ProcessTextString(const QString& text, quint32 a, quint8 b, bool c, quint32 instance) {
    interfaceWLibrary().ProcessTextString(text, a, b, c, instance);
}

quint32 hvCommon_ContentAnalysis_NumberOfTokensInDocument(quint32 instance) {
    return interfaceWLibrary().NumberOfTokensInDocument(instance);
}

void hvCommon_ContentAnalysis_ClearResults(quint32 instance) {
    interfaceWLibrary().ClearResults(instance);
}

// Takes the loading path too: after hvCommon_Unload() this first loads the library again, then
// destroys.
void hvCommon_ContentAnalysis_Destroy(quint32 instance) {
    interfaceWLibrary().Destroy(instance);
}

QString hvCommon_ContentAnalysis_CategoriesAndFrequencies(quint32 a, quint8 b, quint32 c, quint32 d, quint32 instance) {
    // One reference serves both calls, so the text and its release go to the same library.
    auto& library = interfaceWLibrary();
    const QString result = library.CategoriesAndFrequencies(a, b, c, d, instance);
    library.ClearDLLReturnObject(instance);
    return result;
}

QString hvCommon_ContentAnalysis_CategoryListOfExpressions(const QString& category, quint32 instance) {
    // The text has to be in result before ClearDLLReturnObject runs, which is why the call is not
    // returned directly.
    auto& library = interfaceWLibrary();
    const QString result = library.CategoryListOfExpressions(category, instance);
    library.ClearDLLReturnObject(instance);
    return result;
}

}  // namespace HV_Common_InterfaceW
