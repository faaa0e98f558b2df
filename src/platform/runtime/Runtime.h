#pragma once

// The commonly used parts of the run-time library in one include: exceptions, format settings,
// number and date conversions, code pages. Files, locks, INI files and system queries have their
// own headers in this folder.

#include "platform/runtime/CodePage.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/FormatSettings.h"
#include "platform/runtime/NumberFormat.h"
