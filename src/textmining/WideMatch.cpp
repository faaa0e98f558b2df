#include "textmining/WideMatch.h"

namespace WideMatch {

namespace {

bool oneMatches(char16_t p, char16_t c) {
    if (p == u'?') return true;
    if (p == u'#') return (c >= u'0' && c <= u'9') || c == u'#';
    return p == c;
}

}  // namespace

// Only the last star is ever moved back: whatever an earlier star could have taken, the later
// one can take as well, so the answer is the same as trying every split, in time proportional
// to pattern times text at worst, and without recursion.
bool FastWideMatch(const char16_t* pattern, const char16_t* text) {
    const char16_t* star = nullptr;  // the pattern just after the last star seen
    const char16_t* resume = nullptr;  // where that star's run ends in the text
    for (;;) {
        if (*pattern == u'*') {
            while (*pattern == u'*') ++pattern;
            if (*pattern == 0) return true;
            star = pattern;
            resume = text;
            continue;
        }
        if (*text == 0) return *pattern == 0;
        if (*pattern != 0 && oneMatches(*pattern, *text)) {
            ++pattern;
            ++text;
            continue;
        }
        if (star == nullptr) return false;
        pattern = star;
        text = ++resume;
    }
}

bool isWideMatch(const QString& pattern, const QString& text) {
    return FastWideMatch(reinterpret_cast<const char16_t*>(pattern.utf16()),
                         reinterpret_cast<const char16_t*>(text.utf16()));
}

}  // namespace WideMatch
