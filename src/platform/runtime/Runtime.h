#pragma once

// The commonly used parts of the run-time library in one include: exceptions, format settings,
// number and date conversions, code pages, text comparison and case mapping. Files and byte
// locks (FileHandle.h), temporary files (TempFiles.h), INI files (IniFiles.h) and system queries
// (SystemInfo.h) have their own headers in this folder.

#include "platform/runtime/CodePage.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/FormatSettings.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/runtime/StringCompare.h"
