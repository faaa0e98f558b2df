#pragma once

// How a statement's names of columns, tables and aliases are matched while its operator tree is
// built: letter case ignored as QString folds it, code unit by code unit.

#include <QString>

// Whether A and B name the same thing. Binding compares every name of a statement with every
// column of its tables, and nearly all of them are short ASCII words: those are compared in
// place. A code unit beyond ASCII may fold to an ASCII letter (the Kelvin sign to "k", the long s
// to "s"), so a pair holding one takes QString's own comparison.
inline bool ZORSQLSameName(const QString& A, const QString& B) {
    const qsizetype n = A.size();
    // Folding maps each code unit to one, so names of other lengths never match.
    if (n != B.size()) return false;
    const char16_t* a = reinterpret_cast<const char16_t*>(A.constData());
    const char16_t* b = reinterpret_cast<const char16_t*>(B.constData());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i], y = b[i];
        if (x == y) continue;
        if ((x | y) >= 0x80) return A.compare(B, Qt::CaseInsensitive) == 0;
        const char16_t lower = x | 0x20;
        if (lower != (y | 0x20) || lower < u'a' || lower > u'z') {
            // Two ASCII units that fold apart; a later unit beyond ASCII cannot mend that.
            return false;
        }
    }
    return true;
}

// Whether a field name asks for every field ("*"); asked with every name looked up.
inline bool ZORSQLIsAllFields(const QString& FieldName) { return FieldName.size() == 1 && FieldName.front() == u'*'; }
