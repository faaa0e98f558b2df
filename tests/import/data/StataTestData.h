#pragma once

// A small data set written with TStataObj in any of the three layouts, shared by the tests that
// read our own files back and the tests that hand them to pandas.

#include "import/data/StataObj2.h"

#include <QDateTime>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace statatest {

// ISO dates and '.' decimals, so that the expected texts do not depend on the machine's locale.
inline kv::rt::TFormatSettings isoSettings() {
    kv::rt::TFormatSettings fs = kv::rt::TFormatSettings::Invariant();
    fs.DecimalSeparator = u'.';
    fs.DateSeparator = u'-';
    fs.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return fs;
}

inline QString longText() {
    return QStringLiteral("Long text with \u00e9 ").repeated(20);  // 300 characters
}

// Variables: s str10, memo strL, b byte (labelled "yesno"), l long, i int, f float, d double,
// day date, when date-time. Row 2 leaves every value unset (missing or empty).
inline bool writeSample(TStataObj& st, const QString& path, quint8 version) {
    if (!st.CreateStataFile(path, version)) return false;
    st.AddVariable(QStringLiteral("s"), QStringLiteral("Short text"), 10, skString);
    st.AddVariable(QStringLiteral("memo"), QStringLiteral("Long text"), skLongString);
    st.AddVariable(QStringLiteral("b"), QStringLiteral("Yes or no"), skByte);
    st.AddVariable(QStringLiteral("l"), QString(), skLong);
    st.AddVariable(QStringLiteral("i"), QString(), skInt);
    st.AddVariable(QStringLiteral("f"), QString(), 3, skFloat);
    st.AddVariable(QStringLiteral("d"), QString(), skDouble);
    st.AddVariable(QStringLiteral("day"), QStringLiteral("Day \u00e9"), skDate);
    st.AddVariable(QStringLiteral("when"), QString(), skDateTime);
    st.AddLabel(QStringLiteral("yesno"), 1, QStringLiteral("Yes"));
    st.AddLabel(QStringLiteral("yesno"), 0, QStringLiteral("No \u00e9"));
    st.AssociateLabelList(QStringLiteral("b"), QStringLiteral("yesno"));
    if (!st.StoreHeader(0)) return false;

    st.Append();
    st.SaveAsString(QStringLiteral("s"), QStringLiteral("abc"));
    st.SaveAsString(QStringLiteral("memo"), longText());
    st.SaveAsInteger(QStringLiteral("b"), 1);
    st.SaveAsInteger(QStringLiteral("l"), 123456);
    st.SaveAsInteger(QStringLiteral("i"), -300);
    st.SaveAsDouble(QStringLiteral("f"), 1.5);
    st.SaveAsDouble(QStringLiteral("d"), 3.141592653589793);
    st.SaveAsDate(QStringLiteral("day"), QDateTime(QDate(1960, 1, 1), QTime(0, 0)));
    st.SaveAsDate(QStringLiteral("when"), QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9, 123)));
    if (!st.Post(true)) return false;

    st.Append();
    if (!st.Post(true)) return false;

    st.Append();
    st.SaveAsString(QStringLiteral("s"), QStringLiteral("\u00e9\u00fc"));
    st.SaveAsString(QStringLiteral("memo"), QStringLiteral("short \u00e9"));
    st.SaveAsInteger(QStringLiteral("b"), 0);
    st.SaveAsInteger(QStringLiteral("l"), -2147483647);
    st.SaveAsString(QStringLiteral("i"), QStringLiteral("32740"));
    st.SaveAsString(QStringLiteral("f"), QStringLiteral("-0.25"));
    st.SaveAsDouble(QStringLiteral("d"), -1e300);
    st.SaveAsDate(QStringLiteral("day"), QDateTime(QDate(1959, 12, 31), QTime(23, 0)));
    st.SaveAsDate(QStringLiteral("when"), QDateTime(QDate(1959, 12, 31), QTime(23, 59, 59)));
    if (!st.Post(true)) return false;
    return st.FinalizeStataFile(true);
}

// Test names for the file versions the tests write and read.
inline std::string versionName(const ::testing::TestParamInfo<quint8>& info) {
    switch (info.param) {
    case TStataObj::kFormat113:
        return "Format113";
    case TStataObj::kRelease117:
        return "Release117";
    case TStataObj::kRelease118:
        return "Release118";
    default:
        return "Version" + std::to_string(info.param);
    }
}

}  // namespace statatest
