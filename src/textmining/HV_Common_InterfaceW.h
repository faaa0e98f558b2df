#pragma once

// The content-analysis calls of the categorisation and classification model, bound to the
// content-analysis engine library on first use. Each call first loads the library; when it
// cannot be had the call raises std::runtime_error "Unable to load HV_Common.dll" and calls
// nothing, and a later call tries again. Text results are copied and the library's buffer is
// handed back at once. All calls name an engine instance; the program uses instance 0.

#include <QString>

namespace HV_Common_InterfaceW {

void hvCommon_ContentAnalysis_AcceptedCharacters(const QString& characters, quint32 instance);
void hvCommon_ContentAnalysis_AcceptNumericalCharacters(bool accept, quint32 instance);
void hvCommon_ContentAnalysis_EmbeddedCharacters(const QString& characters, quint32 instance);
void hvCommon_ContentAnalysis_ExclusionList(const QString& list, quint32 instance);
void hvCommon_ContentAnalysis_ExclusionIsActive(bool active, quint32 instance);
void hvCommon_ContentAnalysis_SubstitutionList(const QString& list, quint32 instance);
void hvCommon_ContentAnalysis_DictionaryCustom(const QString& dictionary, quint32 instance);
void hvCommon_ContentAnalysis_DictionaryIsActive(bool active, quint32 instance);
void hvCommon_ContentAnalysis_TextInBracketsOnly(bool flag, quint32 instance);
void hvCommon_ContentAnalysis_TextNotInBracesOnly(bool flag, quint32 instance);
void hvCommon_ContentAnalysis_TextNotInBracketsOnly(bool flag, quint32 instance);
void hvCommon_ContentAnalysis_LemmatizerFileName(const QString& fileName, quint32 instance);
void hvCommon_ContentAnalysis_LemmatizerIsActive(bool active, quint32 instance);
void hvCommon_ContentAnalysis_DbFileName(const QString& fileName, quint32 instance);
void hvCommon_ContentAnalysis_DbOpen(quint32 instance);
bool hvCommon_ContentAnalysis_DbIndexingIsFinished(quint32 instance);
void hvCommon_ContentAnalysis_DbClear(quint32 instance);
void hvCommon_ContentAnalysis_DbClose(quint32 instance);
void hvCommon_ContentAnalysis_BeginUpdate(quint32 instance);
void hvCommon_ContentAnalysis_EndUpdate(quint32 instance);
void hvCommon_ContentAnalysis_ProcessTextString(const QString& text, quint32 a, quint8 b, bool c, quint32 instance);
QString hvCommon_ContentAnalysis_CategoriesAndFrequencies(quint32 a, quint8 b, quint32 c, quint32 d, quint32 instance);
QString hvCommon_ContentAnalysis_CategoryListOfExpressions(const QString& category, quint32 instance);
quint32 hvCommon_ContentAnalysis_NumberOfTokensInDocument(quint32 instance);
void hvCommon_ContentAnalysis_ClearResults(quint32 instance);
void hvCommon_ContentAnalysis_Destroy(quint32 instance);

// Loads the library for this unit; true when it is loaded (already or now). Raises as above.
bool hvCommon_Load();
// Lets go of the library, so that the next call loads it again.
void hvCommon_Unload();
// Whether this unit has the library now, and how many times it loaded it (tests).
bool IsLoaded();
int LoadCount();

}  // namespace HV_Common_InterfaceW
