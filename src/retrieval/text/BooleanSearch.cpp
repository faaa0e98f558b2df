/*
 * Rewrites a typed word expression, compiles it to a postfix program and tells whether it holds
 * for a text or for many units at once. Preparing a search also works out once what the scan needs
 * to know about each term. Scanning a text brings it into compared form and adds each term's
 * presence to that term's count, and evaluation then reads the counts. Entry i of the terms, the
 * counts and the scan terms is the operand i of the program. Counts add up over texts until they
 * are reset, so a reset must come before each text that is to be judged alone.
 */
#include "retrieval/text/BooleanSearch.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "textmining/WideMatch.h"

namespace TextRetrievalFrm {

namespace {

constexpr char16_t kCurrency = 0x00A4;  // stands for a literal "#" while a term is matched

// Operator codes of the postfix program; term indexes are 0 and up.
constexpr int kAnd = -1, kOr = -2, kNot = -3;

// "_" is among these because FixQuotes puts it in place of the blanks of a quoted phrase, which
// makes such a phrase a pattern term.
bool isPatternTerm(const QString& term) {
    for (QChar c : term)
        if (c == u'*' || c == u'?' || c == u'#' || c == u'[' || c == u'_') return true;
    return false;
}

bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

void addSorted(QStringList& list, const QString& word) {
    // The list must already be sorted. The binary search finds both the place to insert and an
    // equal word that makes inserting unnecessary.
    const auto it = std::lower_bound(list.begin(), list.end(), word);
    if (it == list.end() || *it != word) list.insert(it, word);
}

// The literal fragment of a pattern term: the part located first with a plain substring search.
QString literalFragment(const QString& term) {
    QString f = term;
    for (;;) {
        // A bracket set becomes one "?", so that its members are not taken for literal text:
        // "A[BC]D" turns into "A?D". A "[" without a "]" after it stays as it is.
        const qsizetype open = f.indexOf(u'['), close = f.indexOf(u']');
        if (open < 0 || close < 0 || close < open) break;
        f.replace(open, close - open + 1, QStringLiteral("?"));
    }
    for (;;) {
        // The string is cut at the first "*"; only when there is none does the leftmost "?", "#"
        // or "_" serve as the cut.
        qsizetype g = f.indexOf(u'*');
        if (g < 0) {
            for (QChar w : {QChar(u'?'), QChar(u'#'), QChar(u'_')}) {
                const qsizetype at = f.indexOf(w);
                if (at >= 0 && (g < 0 || at < g)) g = at;
            }
        }
        // Each cut shortens the string, so the loop ends with no wildcard left, possibly with
        // nothing at all, as for "*". "AB*CDEF" has length 7 and its star at index 2: 3 is not
        // below 3, so the right side "CDEF" is kept.
        if (g < 0) break;
        // Keep the longer side of the wildcard (1-based position g + 1 against half the length).
        if (f.size() / 2 < g + 1)
            f.truncate(g);
        else
            f = f.mid(g + 1);
    }
    return f;
}

// Where needle first occurs in text at or after from, code unit for code unit; -1 when nowhere.
// The same answer as a case-sensitive QStringView::indexOf, found faster: the first and last
// code units of the needle are compared at eight places at once, and only where both agree is
// the rest compared.
qsizetype findFrom(QStringView text, QStringView needle, qsizetype from) {
    const qsizetype n = text.size(), m = needle.size();
    if (from < 0) from = 0;
    if (m == 0) return from <= n ? from : -1;
    // From here on at least one place for the needle is left, and the needle has a first and a
    // last code unit to compare.
    if (from > n || m > n - from) return -1;
    const char16_t* s = text.utf16();
    const char16_t* w = needle.utf16();
    const qsizetype last = n - m;  // the last place the needle can start
    const auto restEqual = [&](qsizetype at) {
        // The first and last code units have been compared by the caller, so m - 2 remain between
        // them, and none for a needle of one or two.
        return m <= 2 || std::memcmp(s + at + 1, w + 1, size_t(m - 2) * sizeof(char16_t)) == 0;
    };
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi16(short(w[0]));
    const __m128i end = _mm_set1_epi16(short(w[m - 1]));
    // The bound keeps all eight starting places valid and also keeps the second load inside the
    // text: its last code unit is i + 7 + m - 1, which is at most n - 1.
    for (; i + 7 <= last; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
        // The mask holds two bits for each code unit. A match at the fourth place sets bits 6 and
        // 7, so the lowest set bit, 6, halved gives offset 3.
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, end))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            if (restEqual(i + bit / 2)) return i + bit / 2;
            // Both bits of the rejected place are cleared. Taking the lowest bit first means the
            // earliest occurrence is the one returned.
            mask &= ~(3u << bit);
        }
    }
#endif
    // Handles the last few starting places, fewer than eight, or the whole text where SSE2 is not
    // available.
    for (; i <= last; ++i)
        if (s[i] == w[0] && s[i + m - 1] == w[m - 1] && restEqual(i)) return i;
    return -1;
}

ScanTerm scanTermOf(const QString& termIn, bool wholeWords) {
    ScanTerm t;
    t.term = termIn;
    t.literalHash = t.term.contains(QLatin1String("^#"));
    // Once replaced, the "#" no longer counts as a pattern character. countPadded makes the same
    // replacement in the text, so the two still meet.
    if (t.literalHash) t.term.replace(QLatin1String("^#"), QString(QChar(kCurrency)));
    const QString& term = t.term;
    if (term.isEmpty()) return t;
    t.pattern = isPatternTerm(term);
    if (!t.pattern) return t;
    t.wildcard = term;
    // "_" stands for a blank in the text, and the matcher compares against candidates that contain
    // real blanks.
    t.wildcard.replace(u'_', u' ');
    // Collects the punctuation of the term itself, so that a candidate can grow across it: "AB-C*"
    // yields "-", and the candidate may then take in a hyphen.
    for (QChar c : term) {
        if (isAsciiAlnum(c) || c == u'*' || c == u'?' || c == u'#' || c == u'[' || c == u'_') continue;
        if (c.isLetterOrNumber() || c.unicode() > 255) continue;
        if (!t.separators.contains(c)) t.separators.append(c);
    }
    if (t.literalHash && !t.separators.contains(QChar(kCurrency))) t.separators.append(QChar(kCurrency));
    t.fragment = literalFragment(term);
    // Stars at both ends let the pattern match anywhere inside the grown candidate, as "C?T"
    // becomes "*C?T*". With whole words the pattern has to cover the candidate from end to end.
    if (!wholeWords) {
        if (!t.wildcard.startsWith(u'*')) t.wildcard.prepend(u'*');
        if (!t.wildcard.endsWith(u'*')) t.wildcard.append(u'*');
    }
    // The fragment holds no "_" itself, so every "_" lies before or after it. "NEW_YORK*" has the
    // fragment "YORK" at index 4, which gives lb = 1 and la = 0.
    if (!t.fragment.isEmpty()) {
        const qsizetype fAt = term.indexOf(t.fragment);
        t.lb = int(term.left(std::max<qsizetype>(0, fAt)).count(u'_'));
        t.la = int(term.count(u'_')) - t.lb;
    }
    return t;
}

// Presence of one term in a text padded with one blank on each side.
int countPadded(QStringView padded, const ScanTerm& t, bool wholeWords, QStringList* matched) {
    // Declared outside the branch because text may become a view of it and is read until the
    // method ends.
    QString converted;
    QStringView text = padded;
    if (t.literalHash) {
        converted = padded.toString();
        converted.replace(u'#', QChar(kCurrency));
        text = converted;
    }
    const qsizetype n = text.size();
    const QString& term = t.term;
    if (term.isEmpty()) return 0;
    if (!t.pattern) {
        // A plain term needs no matcher. With whole words, "CAT" in " CONCAT CAT " is first found
        // at index 4 after an "N" and rejected; the search goes on from index 7 and accepts the
        // one at index 8.
        for (qsizetype from = 0;;) {
            const qsizetype i = findFrom(text, term, from);
            if (i < 0) return 0;
            if (!wholeWords) return 1;
            const qsizetype after = i + term.size();
            if (!(i > 0 && text[i - 1].isLetterOrNumber()) && !(after < n && text[after].isLetterOrNumber())) return 1;
            from = after;  // the occurrence inside a longer word is passed over
        }
    }
    const QString& f = t.fragment;
    // A term made up of wildcards alone has nothing to locate. With a "#" in it, one digit 0 to 9
    // anywhere in the text is enough; without one, as for "*", the term counts as absent.
    if (f.isEmpty()) {
        if (!term.contains(u'#')) return 0;
        for (QChar c : text)
            if (c >= u'0' && c <= u'9') return 1;
        return 0;
    }
    auto grows = [&](QChar c) { return c.isLetterOrNumber() || t.separators.contains(c); };
    for (qsizetype from = 0;;) {
        const qsizetype i = findFrom(text, f, from);
        if (i < 0) return 0;
        qsizetype l = i, r = i + f.size();
        // Letters, digits and the term's own separators are taken in freely, while a blank uses up
        // one of the allowed ones. For "NEW_YORK*" in " IN NEW YORKSHIRE " the start moves from
        // "YORK" over one blank to "NEW" and stops at the next blank, so the candidate becomes
        // "NEW YORKSHIRE".
        for (int blanks = t.lb; l > 0;) {
            const QChar c = text[l - 1];
            if (grows(c)) {
                --l;
            } else if (c == u' ' && blanks > 0) {
                --blanks;
                --l;
            } else {
                break;
            }
        }
        // The right side has its own allowance, counted from the "_" after the fragment; blanks
        // unused on the left do not carry over.
        for (int blanks = t.la; r < n;) {
            const QChar c = text[r];
            if (grows(c)) {
                ++r;
            } else if (c == u' ' && blanks > 0) {
                --blanks;
                ++r;
            } else {
                break;
            }
        }
        const QString candidate = text.mid(l, r - l).toString();
        if (WideMatch::isWideMatch(t.wildcard, candidate)) {
            // The first match settles presence, so a term adds at most one form per text. The form
            // is listed as it stands in the text, with "#" put back and outer blanks removed.
            if (matched) {
                QString shown = candidate;
                if (t.literalHash) shown.replace(QChar(kCurrency), u'#');
                addSorted(*matched, shown.trimmed());
            }
            return 1;
        }
        from = std::max(r, i + 1);  // the candidate is out of the running
    }
}

// The text as the search compares it, padded with one blank on each side, into out (whose
// storage is kept from one text to the next). Text of ASCII characters only is upper-cased here
// in one pass; any other text is left to QString::toUpper, whose mappings may change lengths.
void comparedText(const QString& text, bool caseSensitive, QString& out) {
    const qsizetype n = text.size();
    out.resize(n + 2);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    d[0] = u' ';
    d[n + 1] = u' ';
    if (caseSensitive) {
        std::memcpy(d + 1, s, size_t(n) * sizeof(char16_t));
        return;
    }
    // Gathers the bits of all code units. If the result is below 0x80, each of them was ASCII and
    // the pass below is the final answer.
    char16_t seen = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        seen |= c;
        // The unsigned difference is below 26 only for a to z. "c" gives 2 and becomes "C"; "0"
        // wraps round to 65487 and stays.
        d[i + 1] = char16_t(c - (char16_t(c - u'a') < 26 ? 32 : 0));
    }
    if (seen < 0x80) return;
    const QString upper = text.toUpper();
    // The first pass is thrown away and the original text is converted again. The length can
    // differ, as "ß" becomes "SS", so both blanks are set anew and the data pointer is fetched
    // again after the resize.
    out.resize(upper.size() + 2);
    d = reinterpret_cast<char16_t*>(out.data());
    d[0] = u' ';
    std::memcpy(d + 1, upper.utf16(), size_t(upper.size()) * sizeof(char16_t));
    d[upper.size() + 1] = u' ';
}

QString padded(const QString& text) {
    QString p;
    p.reserve(text.size() + 2);
    p += u' ';
    p += text;
    p += u' ';
    return p;
}

// Compiles a token stream with recursive descent; recursion grows only with parentheses, whose
// depth the scan has already bounded.
class Compiler {
public:
    enum Kind { Term, And, Or, Not, Open, Close };
    // term is an index into the term list for Term tokens and -1 for the others; pos is the place
    // in the prepared text that a message names.
    struct Tok {
        Kind kind;
        int term;
        int pos;  // 1-based
    };
    // The tokens and the program are kept by reference and must outlive the compiler. endPos is
    // the position reported when the tokens run out where an operand was due.
    Compiler(const std::vector<Tok>& toks, int endPos, std::vector<int>& program)
        : toks_(toks), end_(endPos), program_(program) {}

    int run(QString& error) {
        orExpr();
        // The expression must use up the tokens; one left over is reported at its own position.
        if (fault_ == 0 && p_ < toks_.size()) fail(toks_[p_].pos);
        if (fault_ != 0) error = QStringLiteral("Search term missing at %1").arg(fault_);
        return fault_;
    }

private:
    bool at(Kind k) const { return p_ < toks_.size() && toks_[p_].kind == k; }
    bool startsOperand() const { return at(Term) || at(Not) || at(Open); }
    void fail(int pos) {
        // The first fault is kept, since later ones may only follow from it.
        if (fault_ == 0) fault_ = pos;
    }
    // Operands are written before their operator, and OR binds loosest: "A OR B AND C" compiles to
    // 0, 1, 2, AND, OR.
    void orExpr() {
        andExpr();
        while (fault_ == 0 && at(Or)) {
            ++p_;
            andExpr();
            program_.push_back(kOr);
        }
    }
    void andExpr() {
        notExpr();
        // A term, NOT or "(" right after an operand joins it with AND.
        while (fault_ == 0 && (at(And) || startsOperand())) {
            // An explicit AND is used up here. For an implied one there is no token to skip, but
            // the same operator is written.
            if (at(And)) ++p_;
            notExpr();
            program_.push_back(kAnd);
        }
    }
    // NOT binds tighter than AND and OR. Counting the NOTs instead of recursing keeps a long run
    // of them off the call stack, and since two cancel out, only an odd count writes an operator.
    void notExpr() {
        int nots = 0;
        while (at(Not)) {
            ++p_;
            ++nots;
        }
        primary();
        if (nots % 2 == 1) program_.push_back(kNot);
    }
    void primary() {
        if (fault_ != 0) return;
        if (at(Term)) {
            program_.push_back(toks_[p_++].term);
        } else if (at(Open)) {
            ++p_;
            orExpr();
            if (fault_ != 0) return;
            if (at(Close))
                ++p_;
            else
                fail(p_ < toks_.size() ? toks_[p_].pos : end_);
        } else {
            // Reached when an operand is due and something else follows. For "CAT AND" the tokens
            // have run out, so the fault is at 8, one past the end.
            fail(p_ < toks_.size() ? toks_[p_].pos : end_);
        }
    }

    const std::vector<Tok>& toks_;
    int end_;
    std::vector<int>& program_;
    size_t p_ = 0;
    int fault_ = 0;
};

}  // namespace

QString FixQuotes(const QString& expression) {
    // One pass: each pair is closed by the next quote, and an unmatched quote ends the work.
    const qsizetype n = expression.size();
    QString e;
    e.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const qsizetype open = expression.indexOf(u'"', i);
        const qsizetype close = open < 0 ? -1 : expression.indexOf(u'"', open + 1);
        if (close < 0) {
            e += QStringView(expression).mid(i);
            break;
        }
        e += QStringView(expression).mid(i, open - i);
        // Later steps split at blanks, so the "_" holds the phrase together as one term. The
        // quotes are dropped: a quoted "new york" comes out as new_york.
        for (qsizetype k = open + 1; k < close; ++k) e += expression[k] == u' ' ? u'_' : expression[k];
        i = close + 1;
    }
    return e;
}

bool ExpressionTooLong(const QString& typed, QString& error) {
    if (typed.size() <= kMaxExpressionLength) return false;
    error = QStringLiteral("The search expression is too long!");
    return true;
}

bool ExpandExpression(const QString& expression, const ThesaurusLookup& thesaurus, QString& out, QString& error) {
    error.clear();
    // The added blank gives a name at the very end something to stop at, so the search for a blank
    // below always succeeds.
    QString e = expression + u' ';
    int lookups = 0;
    // Searching from the start again each time also finds names that an expansion has just brought
    // in.
    for (qsizetype at = e.indexOf(u'@'); at >= 0; at = e.indexOf(u'@')) {
        const qsizetype blank = e.indexOf(u' ', at);
        const QString name = e.mid(at, blank - at);
        // An entry that leads back to itself would never run out of "@"; the limit ends that on
        // the 101st lookup.
        if (++lookups > kMaxThesaurusLookups) {
            error = QStringLiteral("Thesaurus entry %1 refers to other entries too often!").arg(name);
            return false;
        }
        // Without a lookup function each name counts as missing. With one, the flag starts out
        // false and the function sets it.
        bool missing = !thesaurus;
        const QString expansion = thesaurus ? thesaurus(name, missing) : QString();
        if (missing) {
            error = QStringLiteral("Thesaurus entry ") + name + QStringLiteral(" not found!");
            return false;
        }
        // Only whole names: "@fru" must not eat the start of "@fruit".
        e.replace(name + u' ', expansion + u' ', Qt::CaseInsensitive);
        // Checked after each replacement, because entries that repeat other entries can multiply
        // the length long before the lookup limit is reached.
        if (e.size() > kMaxExpressionLength) {
            error = QStringLiteral("The search expression is too long!");
            return false;
        }
    }
    e.replace(u'(', QLatin1String(" ( "));
    e.replace(u')', QLatin1String(" ) "));
    e.replace(QLatin1String("  "), QLatin1String(" "));
    // Written only on success, so a failed call leaves the caller's string untouched.
    out = e.trimmed();
    return true;
}

QString FrenchToEnglish(const QString& expression) {
    QString e = expression;
    // An operator next to a parenthesis gets a blank on both sides this way, which the patterns
    // below require.
    e.replace(u'(', QLatin1String(" ( "));
    e.replace(u')', QLatin1String(" ) "));
    static const char* const pairs[][2] = {{" ET ", " AND "}, {" OU ", " OR "}, {" NON ", " NOT "},
                                           {" Y ", " AND "},  {" O ", " OR "},  {" NO ", " NOT "}};
    // Each pair has its own pass and puts both blanks back, so neighbouring operators can share
    // one: "CHAT ET NON CHIEN" becomes "CHAT AND NON CHIEN" and then "CHAT AND NOT CHIEN".
    for (const auto& p : pairs) e.replace(QLatin1String(p[0]), QLatin1String(p[1]), Qt::CaseInsensitive);
    return e;
}

bool IsOperatorWord(const QString& token) {
    return token.compare(QLatin1String("AND"), Qt::CaseInsensitive) == 0 ||
           token.compare(QLatin1String("OR"), Qt::CaseInsensitive) == 0 ||
           token.compare(QLatin1String("NOT"), Qt::CaseInsensitive) == 0;
}

QString FixBoolean(const QString& expression) {
    struct Token {
        QString text;
        qsizetype end;  // index just past the token
    };
    std::vector<Token> tokens;
    auto isDelimiter = [](QChar c) { return c == u' ' || c == u'(' || c == u')' || c == u',' || c == u';'; };
    for (qsizetype i = 0; i < expression.size();) {
        if (isDelimiter(expression[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < expression.size() && !isDelimiter(expression[i])) ++i;
        tokens.push_back({expression.mid(start, i - start), i});
    }
    std::vector<qsizetype> inserts;  // ascending
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const QString& a = tokens[i].text;
        const QString& b = tokens[i + 1].text;
        const bool aOp = IsOperatorWord(a), bOp = IsOperatorWord(b);
        const bool bNot = b.compare(QLatin1String("NOT"), Qt::CaseInsensitive) == 0;
        const bool aAndOr = a.compare(QLatin1String("AND"), Qt::CaseInsensitive) == 0 ||
                            a.compare(QLatin1String("OR"), Qt::CaseInsensitive) == 0;
        // Two plain words need an AND, and so does a NOT after a word: "CAT NOT DOG" becomes "CAT
        // AND NOT DOG". After AND or OR, a NOT is left alone.
        if ((!aOp && !bOp) || (bNot && !aAndOr)) {
            qsizetype at = tokens[i].end;
            // The insertion point moves behind closing parentheses, so that the AND joins the
            // groups. In "( A ) ( B )" it moves from 3 to 5, giving "( A ) AND ( B )".
            for (qsizetype k = at; k < expression.size() && (expression[k] == u' ' || expression[k] == u')'); ++k)
                if (expression[k] == u')') at = k + 1;
            inserts.push_back(at);
        }
    }
    QString out;
    out.reserve(expression.size() + qsizetype(inserts.size()) * 4);
    qsizetype from = 0;
    // The positions refer to the original string, so the result is built in one copying pass
    // instead of shifting text at each insertion.
    for (qsizetype at : inserts) {
        out += QStringView(expression).mid(from, at - from);
        out += QLatin1String(" AND");
        from = at;
    }
    out += QStringView(expression).mid(from);
    return out;
}

int TBooleanExpression::Compile(const QString& prepared, QString& error) {
    error.clear();
    terms_.clear();
    program_.clear();
    // The expression stays invalid until the last step succeeds, so after a fault both evaluations
    // answer with nothing found.
    valid_ = false;
    if (prepared.size() > kMaxExpressionLength) {
        error = QStringLiteral("The search expression is too long!");
        return 1;
    }
    std::vector<Compiler::Tok> toks;
    QString cur;
    int curStart = 0, depth = 0, fault = 0;
    // Turns the characters collected so far into one token. It runs at each delimiter and once at
    // the end, and does nothing when none were collected, so repeated blanks are harmless.
    auto finish = [&]() {
        const QString t = cur.trimmed();
        cur.clear();
        if (t.isEmpty() || fault) return;
        if (t.compare(QLatin1String("AND"), Qt::CaseInsensitive) == 0) {
            toks.push_back({Compiler::And, -1, curStart});
        } else if (t.compare(QLatin1String("OR"), Qt::CaseInsensitive) == 0) {
            toks.push_back({Compiler::Or, -1, curStart});
        } else if (t.compare(QLatin1String("NOT"), Qt::CaseInsensitive) == 0) {
            toks.push_back({Compiler::Not, -1, curStart});
        } else if (terms_.size() >= kMaxTerms) {
            error = QStringLiteral("Too many search terms: at most %1 are allowed.").arg(kMaxTerms);
            fault = curStart;
        } else if (t.size() > kMaxTermLength) {
            error = QStringLiteral("Search term too long at %1: at most %2 characters are allowed.")
                        .arg(curStart)
                        .arg(kMaxTermLength);
            fault = curStart;
        } else {
            QString term = t;
            term.replace(QString(QChar(0x00FF)) + u'_', QStringLiteral(" "));
            // The index is taken before the term is appended, which makes it the term's position
            // in Terms(). A repeated word gets an entry of its own.
            toks.push_back({Compiler::Term, int(terms_.size()), curStart});
            terms_.append(term);
        }
    };
    for (qsizetype i = 0; i < prepared.size() && !fault; ++i) {
        const QChar c = prepared[i];
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == u'(' || c == u')' || c == u',') {
            finish();
            if (fault) break;
            if (c == u'(') {
                // This limit also bounds the compiler's recursion, which goes one round deeper for
                // each open parenthesis.
                if (++depth > kMaxNesting) {
                    error = QStringLiteral("Parentheses nested too deeply at %1: at most %2 levels are allowed.")
                                .arg(i + 1)
                                .arg(kMaxNesting);
                    fault = int(i + 1);
                }
                toks.push_back({Compiler::Open, -1, int(i + 1)});
            } else if (c == u')') {
                // A depth below zero means a ")" with nothing to close: "A ) B" is refused at
                // position 3.
                if (--depth < 0) {
                    error = QStringLiteral("Missing open parenthesis at %1").arg(i + 1);
                    fault = int(i + 1);
                }
                toks.push_back({Compiler::Close, -1, int(i + 1)});
            }
        } else {
            if (cur.isEmpty()) curStart = int(i + 1);
            cur += c;
        }
    }
    // The last word has no delimiter behind it and would otherwise be lost.
    if (!fault) finish();
    if (!fault && depth > 0) {
        error = QStringLiteral("Missing closing parenthesis");
        fault = int(prepared.size());
    }
    if (!fault) {
        // An empty text gets this far without tokens and fails here with a search term missing at
        // 1.
        Compiler compiler(toks, int(prepared.size() + 1), program_);
        fault = compiler.run(error);
    }
    if (fault) {
        program_.clear();
        return std::max(1, fault);
    }
    valid_ = true;
    return 0;
}

bool TBooleanExpression::Evaluate(const std::vector<char>& present) const {
    if (!valid_) return false;
    // The stack never holds more values than the program has terms.
    char small[64];
    std::vector<char> big;
    char* stack = small;
    // Up to 64 terms fit the local array, so the usual evaluation allocates nothing.
    if (terms_.size() > 64) {
        big.resize(size_t(terms_.size()));
        stack = big.data();
    }
    int top = 0;
    // "A AND NOT B" is 0, 1, NOT, AND. With A present and B absent the stack goes 1, then 1 0,
    // then 1 1, then 1, and the expression holds.
    for (int op : program_) {
        if (op >= 0) {
            stack[top++] = char(size_t(op) < present.size() && present[size_t(op)] != 0);
        } else if (op == kNot) {
            stack[top - 1] = char(!stack[top - 1]);
        } else {
            const char b = stack[--top];
            stack[top - 1] = char(op == kAnd ? (stack[top - 1] && b) : (stack[top - 1] || b));
        }
    }
    return top == 1 && stack[0] != 0;
}

std::vector<quint64> TBooleanExpression::EvaluateBits(const std::vector<std::vector<quint64>>& present, size_t words,
                                                      qsizetype units) const {
    std::vector<quint64> none(words, 0);
    if (!valid_) return none;
    std::vector<std::vector<quint64>> stack;
    stack.reserve(size_t(terms_.size()));
    for (int op : program_) {
        if (op >= 0) {
            // The operators work on a copy, so the caller's sets stay unchanged. A missing set
            // counts as a term absent everywhere, and a short one is filled up with clear bits.
            stack.push_back(size_t(op) < present.size() ? present[size_t(op)] : none);
            stack.back().resize(words, 0);
        } else if (op == kNot) {
            for (quint64& w : stack.back()) w = ~w;
        } else {
            // Moved out before the pop, which would destroy it.
            const std::vector<quint64> b = std::move(stack.back());
            stack.pop_back();
            std::vector<quint64>& a = stack.back();
            for (size_t i = 0; i < words; ++i) a[i] = op == kAnd ? (a[i] & b[i]) : (a[i] | b[i]);
        }
    }
    if (stack.size() != 1) return none;
    std::vector<quint64> out = std::move(stack.front());
    // A NOT sets the bits past the last unit too.
    for (size_t i = 0; i < words; ++i) {
        const qsizetype first = qsizetype(i) * 64;
        // With 70 units, word 1 starts at unit 64 and keeps its lowest 6 bits. A full word is left
        // alone, since a shift by 64 would be undefined.
        if (first >= units)
            out[i] = 0;
        else if (units - first < 64)
            out[i] &= (quint64(1) << (units - first)) - 1;
    }
    return out;
}

// Works the term out and pads the text again on each call, and leaves letter case as given.
int CountText(const QString& text, const QString& term, bool wholeWords, QStringList* matched) {
    return countPadded(padded(text), scanTermOf(term, wholeWords), wholeWords, matched);
}

ScanTerm ScanTermOf(const QString& term, bool wholeWords) {
    return scanTermOf(term, wholeWords);
}

void ComparedText(const QString& text, bool caseSensitive, QString& out) {
    comparedText(text, caseSensitive, out);
}

// wholeWords must be the value the term was worked out with, because it also decided whether the
// wildcard got its outer stars.
int CountScanned(QStringView padded, const ScanTerm& term, bool wholeWords, QStringList* matched) {
    return countPadded(padded, term, wholeWords, matched);
}

bool TBooleanSearch::Prepare(const QString& typed, const Options& options, QString& error) {
    options_ = options;
    // Cleared before anything can fail, so a failed preparation leaves no terms to scan for.
    counts_.clear();
    scanTerms_.clear();
    matched_.clear();
    if (ExpressionTooLong(typed, error)) {
        prepared_.clear();
        expr_ = TBooleanExpression();
        return false;
    }
    // Quotes come first, so that the blanks of a phrase are gone before later steps split at
    // blanks.
    QString e = FixQuotes(typed);
    QString expanded;
    if (!ExpandExpression(e, options.thesaurus, expanded, error)) {
        prepared_.clear();
        expr_ = TBooleanExpression();
        return false;
    }
    e = expanded;
    if (options.frenchOperators) e = FrenchToEnglish(e);
    // This must follow the operator translation: in "CHAT OU CHIEN" an untranslated OU would be
    // taken for a word and get an AND on both sides.
    e = FixBoolean(e);
    prepared_ = e;
    // Only the compiled copy is upper-cased; Prepared() keeps the letter case.
    const QString compared = options.caseSensitive ? e : e.toUpper();
    if (expr_.Compile(compared, error) != 0) return false;
    counts_.assign(size_t(expr_.Terms().size()), 0);
    scanTerms_.clear();
    for (const QString& term : expr_.Terms()) scanTerms_.push_back(scanTermOf(term, options.wholeWords));
    return true;
}

void TBooleanSearch::ResetCounts() {
    std::fill(counts_.begin(), counts_.end(), 0);
}

int TBooleanSearch::FindTokenInstr(const QString& text) {
    // The matched words belong to this text alone, unlike the counts, which go on from earlier
    // texts. Two texts that each hold the only term return 1 and then 2.
    matched_.clear();
    comparedText(text, options_.caseSensitive, compared_);
    int sum = 0;
    for (size_t i = 0; i < scanTerms_.size(); ++i) {
        counts_[i] += countPadded(compared_, scanTerms_[i], options_.wholeWords, &matched_);
        sum += counts_[i];
    }
    return sum;
}

bool TBooleanSearch::Evaluate() const {
    std::vector<char> present(counts_.size());
    // A term found in any text since the last reset counts as present, so "CAT AND DOG" also holds
    // when one text has CAT and another DOG.
    for (size_t i = 0; i < counts_.size(); ++i) present[i] = counts_[i] > 0;
    return expr_.Evaluate(present);
}

QString HighLightKeywords(const QString& text, const QStringList& terms, const QStringList& matched, bool wholeWords,
                          bool caseSensitive) {
    // One mark per code unit. Overlapping occurrences simply mark the same places twice, and the
    // output is built afterwards from the marks.
    std::vector<char> mark(size_t(text.size()), 0);
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    auto markAll = [&](const QString& find) {
        if (find.isEmpty()) return;
        // Going on at i + 1 finds overlapping occurrences: without whole words, "ANA" in "BANANA"
        // marks indexes 1 to 5 as one stretch.
        for (qsizetype i = text.indexOf(find, 0, cs); i >= 0; i = text.indexOf(find, i + 1, cs)) {
            const qsizetype after = i + find.size();
            if (wholeWords && ((i > 0 && text[i - 1].isLetter()) || (after < text.size() && text[after].isLetter())))
                continue;
            std::fill(mark.begin() + i, mark.begin() + after, 1);
        }
    };
    for (const QString& t : terms) markAll(t);
    // A pattern term such as "COMPUT*" is looked for above letter by letter, star included; the
    // matched words supply the forms the text really contains.
    for (const QString& w : matched) markAll(w);
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size();) {
        if (!mark[size_t(i)]) {
            out += text[i++];
            continue;
        }
        // A run of marked places gets one pair of tags, so occurrences that touch or overlap come
        // out as one.
        qsizetype j = i;
        while (j < text.size() && mark[size_t(j)]) ++j;
        out += QLatin1String("<B>") + text.mid(i, j - i).toUpper() + QLatin1String("</B>");
        i = j;
    }
    return out;
}

}  // namespace TextRetrievalFrm
