#pragma once

// The calls of the content-analysis engine library that the document classification needs to
// let go of the engine, with their own binding: loaded on first use, "Unable to load
// HV_Common.dll" (std::runtime_error) when it cannot be had.

#include <QString>

namespace HV_Common_Interface {

void hvCommon_ContentAnalysis_EndUpdate(quint32 instance);
void hvCommon_ContentAnalysis_Destroy(quint32 instance);
// The library's last error message; empty when there is none.
QString hvCommon_ErrorMessage();

bool hvCommon_Load();
void hvCommon_Unload();
bool IsLoaded();

}  // namespace HV_Common_Interface
