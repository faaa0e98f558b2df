#pragma once

// The hints of the coding margin: what a coding is (category, code, date, coder), its link and
// its memo, in the hint markup of the main window ("<B>" ... "</B>" and font colours).

#include <QString>
#include <QStringList>

#include "platform/runtime/FormatSettings.h"

namespace MainUnit {

struct CodingHintInput {
    QString name;          // the full coding name
    QString categoryPath;  // the code's category path in the codebook
    QString hyperlink;     // the link string of the coding's key; empty without a link
    QStringList memoLabels;  // the six memo labels
    int currentMemoType = 0;  // type of a memo of the older, single-text form
};

// The margin hint of a coding: bold labels, the link's description when it has one, the memo
// in display form when it has one.
QString GetCodingDesc(const CodingHintInput& in, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());
// The same without the link part and with plain labels (the memo keeps its bold labels); the
// hit lists put it with the quotes they save.
QString GetCodeHint(const CodingHintInput& in, const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings());

// The hint markup as rich text for Qt's tool tips: line breaks become "<br>", the rest of the
// text is escaped except the bold and font-colour tags.
QString HintToRichText(const QString& hint);

}  // namespace MainUnit
