#pragma once

#include "platform/chart/Chart.h"

#include <QString>

// A font as one line of a settings file: colour, height, name, pitch, pixels per inch and size,
// each followed by a tab, then four letters y/n for bold, italic, underline and strike-out.
namespace FontStr {

using kv::chart::TChartFont;

QString FontToStr(const TChartFont& font);
// Sets the font from a font string. An empty text changes nothing; a field that is not a number
// stops the reading there, leaving the fields not yet read as they were.
void StrToFont(const QString& text, TChartFont& font);

// The text before the first separator (all of it when there is none); the remainder loses it and
// the separator.
QString FirstWordSeperator(QString& remainder, const QString& separator);

}  // namespace FontStr
