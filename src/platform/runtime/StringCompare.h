#pragma once

// Text comparison and case mapping as the Windows string API does them, built on ICU collation:
// CompareStringW/CompareStringA with a locale id and the flags NORM_IGNORECASE, SORT_STRINGSORT
// (without it, word sort: hyphens and apostrophes weigh only when all else is equal); the
// run-time helpers AnsiCompareStr/AnsiCompareText (locale order), CompareStr/CompareText/SameText
// (ordinal; CompareText folds ASCII letters only); and WideUpperCase/WideLowerCase, which map each
// character on its own so that the length and every character position stay as they were.

#include <QChar>
#include <QString>
#include <QStringView>

namespace kv::rt {

using LCID = quint32;
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

constexpr quint32 NORM_IGNORECASE = 0x00000001;
constexpr quint32 NORM_IGNORENONSPACE = 0x00000002;
constexpr quint32 SORT_STRINGSORT = 0x00001000;

constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// The ICU locale name for a Windows locale id ("de_DE" for 0x0407); the user's locale for the
// default ids, the root collation for ids we do not know.
QString LocaleNameFromLcid(LCID locale);

// Lengths of -1 read to the first zero character. Answers CSTR_LESS_THAN, CSTR_EQUAL or
// CSTR_GREATER_THAN, or 0 when the locale's collation cannot be loaded.
int CompareStringW(LCID locale, quint32 flags, const QChar* a, qsizetype lengthA, const QChar* b,
                   qsizetype lengthB);
// The same for single-byte text in the ANSI code page.
int CompareStringA(LCID locale, quint32 flags, const char* a, qsizetype lengthA, const char* b,
                   qsizetype lengthB);

// CompareStringA with one locale and one set of flags, for a caller that compares many texts in a
// row (an index search): the locale's tables are looked up once, not per comparison. Valid in any
// thread while the ANSI code page stays as it was.
class TAnsiCollation {
public:
    TAnsiCollation(LCID locale, quint32 flags);
    // What CompareStringA(locale, flags, a, -1, b, -1) answers.
    int Compare(const char* a, const char* b) const;

private:
    LCID FLocale;
    quint32 FFlags;
    const void* FTable = nullptr;  // null: every comparison goes to CompareStringA
};

// What the tables of collation weights (below) answer of CompareStringA(locale, flags, a, -1, b, -1),
// looked up once for a caller that compares many texts under one locale and set of flags (a scan
// testing every record's text): Decide gives CompareStringA's own answer, or 0 when only
// CompareStringA can tell (a character the tables leave to the collator, the tables switched off,
// an ANSI code page other than Windows-1252). Usable from any thread; a caller whose locale may
// change asks Locale() and makes a new one.
class TAnsiTableCompare {
public:
    TAnsiTableCompare() = default;  // decides nothing
    TAnsiTableCompare(LCID locale, quint32 flags);
    int Decide(const char* a, const char* b) const;
    LCID Locale() const { return FLocale; }
    quint32 Flags() const { return FFlags; }
    bool IsMade() const { return FMade; }

private:
    LCID FLocale = 0;
    quint32 FFlags = 0;
    bool FMade = false;
    const void* FTable = nullptr;  // null: decides nothing
};

// The two comparisons above answer the commonest texts from tables of collation weights and ask
// the collator for the rest; tests switch the tables off to compare both ways (on by default).
void SetCollationTablesEnabled(bool Enabled);

// <0, 0, >0 in the user's locale order (word sort), with and without regard to case.
int AnsiCompareStr(QStringView a, QStringView b);
int AnsiCompareText(QStringView a, QStringView b);
bool AnsiSameStr(QStringView a, QStringView b);
bool AnsiSameText(QStringView a, QStringView b);
inline int WideCompareStr(QStringView a, QStringView b) {
    return AnsiCompareStr(a, b);
}
inline int WideCompareText(QStringView a, QStringView b) {
    return AnsiCompareText(a, b);
}
inline bool WideSameText(QStringView a, QStringView b) {
    return AnsiSameText(a, b);
}

// Ordinal comparisons by UTF-16 code unit; CompareText/SameText fold 'a'..'z' only.
int CompareStr(QStringView a, QStringView b);
int CompareText(QStringView a, QStringView b);
bool SameText(QStringView a, QStringView b);

// One-to-one case mapping of every character (ß stays ß; no length change).
QString WideUpperCase(QStringView text);
QString WideLowerCase(QStringView text);
inline QString AnsiUpperCase(QStringView text) {
    return WideUpperCase(text);
}
inline QString AnsiLowerCase(QStringView text) {
    return WideLowerCase(text);
}
// 'a'..'z' and 'A'..'Z' only.
QString UpperCase(QStringView text);
QString LowerCase(QStringView text);

}  // namespace kv::rt
