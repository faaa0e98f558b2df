#include "textmining/WideMatch.h"

namespace WideMatch {

bool FastWideMatch(const char16_t* pattern, const char16_t* text) {
    for (;;) {
        const char16_t p = *pattern;
        if (p == 0) return *text == 0;
        if (p == u'*') {
            if (pattern[1] == 0) return true;
            // Shortest skip first, the empty rest last.
            for (const char16_t* t = text; *t != 0; ++t) {
                if (FastWideMatch(pattern + 1, t)) return true;
            }
            return FastWideMatch(pattern + 1, u"");
        }
        const char16_t c = *text;
        if (c == 0) return false;
        if (p == u'?') {
            // any one character
        } else if (p == u'#') {
            if (!((c >= u'0' && c <= u'9') || c == u'#')) return false;
        } else if (p != c) {
            return false;
        }
        ++pattern;
        ++text;
    }
}

bool isWideMatch(const QString& pattern, const QString& text) {
    return FastWideMatch(reinterpret_cast<const char16_t*>(pattern.utf16()),
                         reinterpret_cast<const char16_t*>(text.utf16()));
}

}  // namespace WideMatch
