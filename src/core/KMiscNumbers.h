#pragma once

// Numbers and dates read out of free text, the sort callbacks of number, date and frequency
// lists, and the random keys that identify codings, report items and case records.

#include "platform/runtime/DateTime.h"
#include "platform/runtime/FormatSettings.h"

#include <QString>

class FastStringList;

namespace KMisc {

// The system-missing number: failed conversions yield it and variables treat it as missing.
inline constexpr double SysMiss = -1.66e308;
inline constexpr int MissingInt = -214748364;

// The number, with "," or "." as decimal mark whatever the settings say; SysMiss otherwise.
double RobustStrToFloat(const QString& text,
                        const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// The first integer of the text ("1,250" counts as 1250); MissingInt when no digit stands at
// or before position searchLimit.
int GetFirstInteger(const QString& text, int searchLimit);
double GetFirstNumber(const QString& text,
                      const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// Today's day number, the day stamp of codings.
QString NowStr();
QString DateOrTimeToStr(kv::rt::TDateTime value,
                        const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

// Sort callbacks for FastStringList::CustomSort.
int CompareFloats(const FastStringList& list, int index1, int index2);
int CompareDates(const FastStringList& list, int index1, int index2);
int CompareFreq(const FastStringList& list, int index1, int index2);
int CompareDFreq(const FastStringList& list, int index1, int index2);

// The program's shared pseudo-random generator, seeded once from the system's random source on
// first use. Randomize only makes sure of that seeding and never seeds again, so keys cannot
// repeat because of a re-seeding; RandSeed gives a fixed seed (tests only).
void Randomize();
void RandSeed(quint64 seed);
// A number from 0 to range - 1.
int Random(int range);
// Ten characters drawn uniformly from the 62 positions of the key alphabet.
QString RandomKey();

}  // namespace KMisc
