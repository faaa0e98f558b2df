#pragma once

// Finding a calendar date in a short free text (a cell, a link label, a sentence) that is not in
// the user's own date format: month names in English, French, Spanish and the user's language,
// ordinal days, numeric dates in a chosen order, two-digit years and a time of day.

#include "platform/runtime/DateTime.h"
#include "platform/runtime/FormatSettings.h"

#include <QString>

class FastStringList;

namespace ExtractDates {

enum dFormat { MDY, DMY, YMD };
enum partialDate { pMD, pDM, pMY };

// Left behind by the last parse for the caller (see RobustStrToDate and RobustPartialDate).
extern FastStringList& DateTokens;
extern int LastYear;
extern bool LongMonthFound;
extern int LongMonthIndex;
extern bool YearFound;
extern int YearValue;

// Builds the word lists with the month names of the given settings. Runs on first use with the
// user's settings; tests call it with fixed ones.
void InitializeDateExtractor(const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
void FreeMemory();

// A full date (and an optional time). False leaves 0001-01-01 when no pattern matched.
bool RobustStrToDate(const QString& text, kv::rt::TDateTime& value, dFormat order,
                     const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// A date with one part missing: month and day in the year last seen, or month and year.
bool RobustPartialDate(const QString& text, kv::rt::TDateTime& value, partialDate order);

// The text with a time of day removed, and the time of day read from a text.
QString RemoveTime(const QString& text);
bool ExtractTime(const QString& text, kv::rt::TDateTime& time);

}  // namespace ExtractDates
