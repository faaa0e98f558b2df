/*
 * Compares words by sound and by spelling. The sound half rewrites a word by ordered spelling
 * rules into a key: Double Metaphone yields two strings, the language variants of Soundex a packed
 * integer, and phonex a double. The spelling half scores two strings by Jaro-Winkler or by an edit
 * distance with early exits. The French, Spanish, Italian and Dutch coders share one file-wide
 * string holding their last rewritten word, which LastKey returns, so it has to be read before the
 * next such call. The Double Metaphone and Soundex rules match upper-case letters, while phonex
 * lowers A-Z itself.
 */
#include "textmining/WordSimilarity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace WordSimilarity {

namespace {

// Overwritten by SoundexFr, SpanishSoundex, ItalianSoundex and DutchSoundex, also when their word
// is empty. SoundexInt, phonex and the Double Metaphone functions leave it as it was.
QString gLastKey;

// Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The
// match window of GetJaroWinkler depends on this.
int RoundHalfEven(double v) {
    return int(std::nearbyint(v));
}

// Expects lower case. The digits count as vowels because phonex has by then replaced some vowel
// groups with digits, such as "oua" with 2 and "ain" with 4.
bool IsVowelSet(QChar c) {
    switch (c.unicode()) {
        case u'1': case u'2': case u'3': case u'4': case u'a': case u'e': case u'i': case u'o':
        case u'u': case u'y':
            return true;
        default:
            return false;
    }
}

// Soundex score of one character: letters A-Z only; H and W do not separate equal codes.
int SoundexScore(QChar c) {
    // SoundexInt treats -1 and 0 differently: -1 leaves the previous score standing, 0 replaces
    // it. So the second S of "ASHS" is dropped as a repeat, while in "ASAS" both S count.
    // Lower-case letters score 0.
    switch (c.unicode()) {
        case u'B': case u'F': case u'P': case u'V': return 1;
        case u'C': case u'G': case u'J': case u'K': case u'Q': case u'S': case u'X': case u'Z': return 2;
        case u'D': case u'T': return 3;
        case u'L': return 4;
        case u'M': case u'N': return 5;
        case u'R': return 6;
        case u'H': case u'W': return -1;
        default: return 0;
    }
}

// Removes every H (or Y) except after one of the keep characters; a leading one always goes.
QString RemoveUnlessAfter(const QString& w, QChar letter, const QString& keepAfter) {
    // The test looks at the neighbour in the input, not in the output, so an earlier removal does
    // not change a later decision. With "CS" as keepAfter, "CHH" becomes "CH": the second H
    // follows an H.
    QString out;
    out.reserve(w.size());
    for (int i = 0; i < w.size(); ++i) {
        if (w[i] == letter && (i == 0 || !keepAfter.contains(w[i - 1]))) continue;
        out.append(w[i]);
    }
    return out;
}

// Reduces each run of one character to a single one, comparing with the last character kept:
// "FFLPP" becomes "FLP".
QString CollapseRuns(const QString& w) {
    QString out;
    out.reserve(w.size());
    for (QChar c : w) {
        if (out.isEmpty() || out.back() != c) out.append(c);
    }
    return out;
}

// One rewriting rule. Both pointers must refer to zero-terminated strings, since ReplaceAll
// converts them without giving a length.
struct Pair {
    const char16_t* from;
    const char16_t* to;
};

// Later rules finish what earlier ones leave: "BUCCAL" becomes "BUCKAL" by the CA rule and "BUKAL"
// by the CK rule at the end. Keep CK after the rules that produce a K.
const Pair kFrPrimary[] = {{u"GUI", u"KI"}, {u"GUE", u"KE"}, {u"GA", u"KA"}, {u"GO", u"KO"},
                           {u"GU", u"K"},   {u"CA", u"KA"},  {u"CO", u"KO"}, {u"CU", u"KU"},
                           {u"Q", u"K"},    {u"CC", u"K"},   {u"CK", u"K"}};
// Used on the word without its first letter. Each replacement is as long as its pattern; the
// doubled letters it leaves are collapsed at the end of SoundexFr.
const Pair kFrInner[] = {{u"ASA", u"AZA"}, {u"KN", u"NN"}, {u"PF", u"FF"}, {u"PH", u"FF"}, {u"SCH", u"SSS"}};

// Applies the rules in table order, each until it finds nothing more, and each on the result of
// the one before. The order of a table is therefore part of its meaning.
QString ReplaceAll(QString w, const Pair* begin, const Pair* end) {
    for (const Pair* p = begin; p != end; ++p) {
        w = SearchReplace(w, QString::fromUtf16(p->from), QString::fromUtf16(p->to));
    }
    return w;
}

// Drops one upper-case H at most, so a word "H" becomes empty; the callers test for that.
QString StripLeadingH(const QString& w) {
    return w.startsWith(u'H') ? w.mid(1) : w;
}

}  // namespace

// Whole strings are compared, with case; an empty list gives false.
bool StringInStrings(const QString& s, const QStringList& strings) {
    return std::any_of(strings.begin(), strings.end(), [&](const QString& e) { return e == s; });
}

namespace {

// One pass of the Double Metaphone rules over a word. The word carries one trailing blank so
// that the rules that look for a word end (" ", "IER ", "JOSE ") see it; positions past that
// blank hold nothing and match no rule.
class DoubleMetaphoneCoder {
public:
    // The length leaves out the added blank, and last_ is the index of the last letter: "DUMB" is
    // stored as "DUMB " with length_ 4 and last_ 3. Outer blanks are trimmed first, so that
    // exactly one follows the word.
    explicit DoubleMetaphoneCoder(const QString& word)
        : w_(word.trimmed() + u' '), length_(int(w_.size()) - 1), last_(length_ - 1) {
        // Decided once for the whole word, wherever the letters stand. The steps for G, J, R, S
        // and Z consult it to choose between codes or to suppress an alternate.
        slavoGermanic_ = w_.contains(u'W') || w_.contains(u'K') || w_.contains(QLatin1String("CZ")) ||
                         w_.contains(QLatin1String("WITZ"));
    }

    TDoubleMetaphoneAnswer Run();

private:
    // Positions outside the word give a null character, so Is and IsVowel may be asked about cur -
    // 1 or cur + 4 without a range check by the caller.
    QChar At(int i) const { return i >= 0 && i < w_.size() ? w_[i] : QChar(); }
    bool Is(int i, char16_t c) const { return At(i) == QChar(c); }
    bool IsVowel(int i) const {
        switch (At(i).unicode()) {
            case u'A': case u'E': case u'I': case u'O': case u'U': case u'Y': return true;
            default: return false;
        }
    }
    // True when the len characters from start equal one of the options (all of length len).
    bool StringAt(int start, int len, std::initializer_list<const char*> options) const {
        // A look-behind that would start before the word simply fails, which lets rules test cur -
        // 4 at any position.
        if (start < 0 || start + len > w_.size()) return false;
        const QStringView part = QStringView(w_).mid(start, len);
        for (const char* o : options) {
            // Exactly len characters of the option are read, so a shorter option would be read
            // past its end.
            if (part == QLatin1String(o, len)) return true;
        }
        return false;
    }
    void Add(const char* both) {
        primary_ += QLatin1String(both);
        alternate_ += QLatin1String(both);
    }
    // A blank alternate means "nothing for the alternate key".
    void Add(const char* main, const char* alt) {
        primary_ += QLatin1String(main);
        if (std::strcmp(alt, " ") != 0) alternate_ += QLatin1String(alt);
    }
    // Each step adds the codes for the letter at cur and returns the position to go on from. That
    // position must lie beyond cur, or the loop in Run would not end.
    int StepC(int cur);
    int StepD(int cur);
    int StepG(int cur);
    int StepJ(int cur);
    int StepL(int cur);
    int StepM(int cur);
    int StepR(int cur);
    int StepS(int cur);
    int StepT(int cur);
    int StepW(int cur);
    int StepX(int cur);
    int StepZ(int cur);

    // Must stay declared before length_ and last_: the constructor computes them from it, and
    // members are initialised in the order of declaration.
    QString w_;
    int length_;
    int last_;
    bool slavoGermanic_ = false;
    QString primary_;
    QString alternate_;
};

// Walks the word from left to right and builds both keys side by side. Most letters are handled in
// place, those with context rules by their own step, which also decides how many letters are used
// up.
TDoubleMetaphoneAnswer DoubleMetaphoneCoder::Run() {
    int cur = 0;
    // A word that is empty after trimming gives two empty keys.
    if (length_ < 1) return {};
    // Silent first letters.
    if (StringAt(0, 2, {"GN", "KN", "PN", "WR", "PS"})) cur = 1;
    // An initial X sounds like S ("Xavier").
    if (Is(0, u'X')) {
        // Going on at index 1 keeps the loop from coding the same X a second time as KS.
        Add("S");
        cur = 1;
    }
    // Only the primary key stops the loop. Neither key is cut to five: a two-letter code such as
    // KS added to four characters makes six, and the alternate may be longer or shorter than the
    // primary.
    while (primary_.size() < 5 && cur < length_) {
        // Lower-case letters, blanks and punctuation fall to the default and add nothing, but
        // rules that look around still see them, as "VAN " does.
        switch (At(cur).unicode()) {
            case u'A': case u'E': case u'I': case u'O': case u'U': case u'Y':
                // All initial vowels share the code A, and later vowels add nothing, so differing
                // inner vowels do not keep two words apart.
                if (cur == 0) Add("A");
                cur += 1;
                break;
            case u'B':
                Add("P");
                cur += Is(cur + 1, u'B') ? 2 : 1;
                break;
            case 0xC7:  // C cedilla
                Add("S");
                cur += 1;
                break;
            case u'C':
                cur = StepC(cur);
                break;
            case u'D':
                cur = StepD(cur);
                break;
            case u'F':
                cur += Is(cur + 1, u'F') ? 2 : 1;
                Add("F");
                break;
            case u'G':
                cur = StepG(cur);
                break;
            case u'H':
                // Kept only first or after a vowel, and before a vowel.
                if ((cur == 0 || IsVowel(cur - 1)) && IsVowel(cur + 1)) {
                    Add("H");
                    // The vowel after the H can be skipped with it, since a vowel past the first
                    // position has no code.
                    cur += 2;
                } else {
                    cur += 1;
                }
                break;
            case u'J':
                cur = StepJ(cur);
                break;
            case u'K':
                cur += Is(cur + 1, u'K') ? 2 : 1;
                Add("K");
                break;
            case u'L':
                cur = StepL(cur);
                break;
            case u'M':
                cur = StepM(cur);
                break;
            case u'N':
                cur += Is(cur + 1, u'N') ? 2 : 1;
                Add("N");
                break;
            case 0xD1:  // N tilde
                cur += 1;
                Add("N");
                break;
            case u'P':
                if (Is(cur + 1, u'H')) {
                    Add("F");
                    cur += 2;
                    break;
                }
                // "campbell", "raspberry"
                cur += StringAt(cur + 1, 1, {"P", "B"}) ? 2 : 1;
                Add("P");
                break;
            case u'Q':
                cur += Is(cur + 1, u'Q') ? 2 : 1;
                Add("K");
                break;
            case u'R':
                cur = StepR(cur);
                break;
            case u'S':
                cur = StepS(cur);
                break;
            case u'T':
                cur = StepT(cur);
                break;
            case u'V':
                cur += Is(cur + 1, u'V') ? 2 : 1;
                Add("F");
                break;
            case u'W':
                cur = StepW(cur);
                break;
            case u'X':
                cur = StepX(cur);
                break;
            case u'Z':
                cur = StepZ(cur);
                break;
            default:
                cur += 1;
                break;
        }
    }
    return {primary_, alternate_};
}

int DoubleMetaphoneCoder::StepD(int cur) {
    if (StringAt(cur, 2, {"DG"})) {
        if (StringAt(cur + 2, 1, {"I", "E", "Y"})) {
            // The vowel goes with the DG, which is why three letters are used up here and two for
            // the hard DG.
            Add("J");  // "edge"
            cur += 3;
        } else {
            Add("TK");  // "edgar"
            cur += 2;
        }
    } else if (StringAt(cur, 2, {"DT", "DD"})) {
        Add("T");
        cur += 2;
    } else {
        Add("T");
        cur += 1;
    }
    return cur;
}

int DoubleMetaphoneCoder::StepM(int cur) {
    // "dumb", "thumb"
    if ((StringAt(cur - 1, 3, {"UMB"}) && (cur + 1 == last_ || StringAt(cur + 2, 2, {"ER"}))) ||
        Is(cur + 1, u'M')) {
        // Skips the B as well as the M. In "DUMB" the M is at 2 and the B is the last letter,
        // giving "TM"; in "PLUMBER" the ER after the B has the same effect. A double M is also
        // coded once here.
        cur += 2;
    } else {
        cur += 1;
    }
    Add("M");
    return cur;
}

int DoubleMetaphoneCoder::StepR(int cur) {
    // French "rogier", but not "hochmeier".
    if (cur == last_ && !slavoGermanic_ && StringAt(cur - 2, 2, {"IE"}) &&
        !StringAt(cur - 4, 2, {"ME", "MA"})) {
        // The final R goes into the alternate key alone: "ROGIER" gives "RJ" and "RJR". In
        // "HOCHMEIER" the ME before IE keeps the R in both.
        Add("", "R");
    } else {
        Add("R");
    }
    cur += Is(cur + 1, u'R') ? 2 : 1;
    return cur;
}

int DoubleMetaphoneCoder::StepX(int cur) {
    // French "breaux"
    if (!(cur == last_ && (StringAt(cur - 3, 3, {"IAU", "EAU"}) || StringAt(cur - 2, 2, {"AU", "OU"})))) {
        Add("KS");
    }
    cur += StringAt(cur + 1, 1, {"C", "X"}) ? 2 : 1;
    return cur;
}

int DoubleMetaphoneCoder::StepZ(int cur) {
    if (Is(cur + 1, u'H')) {
        Add("J");  // "zhao"
        cur += 2;
        return cur;
    }
    if (StringAt(cur + 1, 2, {"ZO", "ZI", "ZA"}) || (slavoGermanic_ && cur > 0 && !Is(cur - 1, u'T'))) {
        // Z can sound like TS here: "PIZZA" gives "PS" and "PTS". After a T the second condition
        // does not apply, because the T has already added its own code.
        Add("S", "TS");
    } else {
        Add("S");
    }
    cur += Is(cur + 1, u'Z') ? 2 : 1;
    return cur;
}

// The tests go from special spellings to general ones and the first that fits returns, so moving
// one changes which words it catches. The plain K at the end is for what no earlier test claimed.
int DoubleMetaphoneCoder::StepC(int cur) {
    // Germanic "bacher", "macher"
    if (cur > 1 && !IsVowel(cur - 2) && StringAt(cur - 1, 3, {"ACH"}) && !Is(cur + 2, u'I') &&
        (!Is(cur + 2, u'E') || StringAt(cur - 2, 6, {"BACHER", "MACHER"}))) {
        Add("K");
        return cur + 2;
    }
    if (cur == 0 && StringAt(cur, 6, {"CAESAR"})) {
        Add("S");
        return cur + 2;
    }
    if (StringAt(cur, 4, {"CHIA"})) {  // "chianti"
        Add("K");
        return cur + 2;
    }
    if (StringAt(cur, 2, {"CH"})) {
        if (cur > 0 && StringAt(cur, 4, {"CHAE"})) {  // "michael"
            Add("K", "X");
            return cur + 2;
        }
        // Greek roots: "chemistry", "chorus"
        if (cur == 0 &&
            (StringAt(cur + 1, 5, {"HARAC", "HARIS"}) || StringAt(cur + 1, 3, {"HOR", "HYM", "HIA", "HEM"})) &&
            !StringAt(0, 5, {"CHORE"})) {
            // "CHORE" is held out of this rule although it begins with CHOR; it goes on to the
            // tests below and becomes X.
            Add("K");
            return cur + 2;
        }
        // The blank among the following letters is the one added by the constructor. It makes a
        // final CH hard after A, O, U or E: "EPOCH" gives "APK".
        if (StringAt(0, 4, {"VAN ", "VON "}) || StringAt(0, 3, {"SCH"}) ||
            StringAt(cur - 2, 6, {"ORCHES", "ARCHIT", "ORCHID"}) || StringAt(cur + 2, 1, {"T", "S"}) ||
            ((StringAt(cur - 1, 1, {"A", "O", "U", "E"}) || cur == 0) &&
             StringAt(cur + 2, 1, {"L", "R", "N", "M", "B", "H", "F", "V", "W", " "}))) {
            Add("K");
        } else if (cur > 0) {
            if (StringAt(0, 2, {"MC"})) {
                Add("K");  // "McHugh"
            } else {
                Add("X", "K");
            }
        } else {
            Add("X");
        }
        return cur + 2;
    }
    if (StringAt(cur, 2, {"CZ"}) && !StringAt(cur - 2, 4, {"WICZ"})) {  // "czerny"
        Add("S", "X");
        return cur + 2;
    }
    if (StringAt(cur + 1, 3, {"CIA"})) {  // "focaccia"
        Add("X");
        return cur + 3;
    }
    // Double C, but not "McClellan"
    if (StringAt(cur, 2, {"CC"}) && !(cur == 1 && Is(0, u'M'))) {
        if (StringAt(cur + 2, 1, {"I", "E", "H"}) && !StringAt(cur + 2, 2, {"HU"})) {
            // "accident", "accede", "succeed"; else Italian "bacci"
            if ((cur == 1 && Is(cur - 1, u'A')) || StringAt(cur - 1, 5, {"UCCEE", "UCCES"})) {
                Add("KS");
            } else {
                Add("X");
            }
            return cur + 3;
        }
        Add("K");
        return cur + 2;
    }
    if (StringAt(cur, 2, {"CK", "CG", "CQ"})) {
        Add("K");
        return cur + 2;
    }
    if (StringAt(cur, 2, {"CI", "CE", "CY"})) {
        if (StringAt(cur, 3, {"CIO", "CIE", "CIA"})) {
            Add("S", "X");
        } else {
            Add("S");
        }
        return cur + 2;
    }
    Add("K");
    // "mac caffrey", "mac gregor"
    if (StringAt(cur + 1, 2, {" C", " Q", " G"})) return cur + 3;
    if (StringAt(cur + 1, 1, {"C", "K", "Q"}) && !StringAt(cur + 1, 2, {"CE", "CI"})) return cur + 2;
    return cur + 1;
}

// GH and GN are settled first, and each of their paths returns, so the rules for a soft G below do
// not see them.
int DoubleMetaphoneCoder::StepG(int cur) {
    if (Is(cur + 1, u'H')) {
        if (cur > 0 && !IsVowel(cur - 1)) {
            Add("K");
            return cur + 2;
        }
        if (cur == 0) {  // "ghislane", "ghiradelli"
            Add(Is(cur + 2, u'I') ? "J" : "K");
            return cur + 2;
        }
        // Parker's rule: "hugh", "bough", "broughton"
        if ((cur > 1 && StringAt(cur - 2, 1, {"B", "H", "D"})) || (cur > 2 && StringAt(cur - 3, 1, {"B", "H", "D"})) ||
            (cur > 3 && StringAt(cur - 4, 1, {"B", "H"}))) {
            // The GH is silent here and adds nothing: "HUGH" gives just "H".
            return cur + 2;
        }
        // "laugh", "cough", "rough", "tough"
        if (cur > 2 && Is(cur - 1, u'U') && StringAt(cur - 3, 1, {"C", "G", "L", "R", "T"})) {
            Add("F");
        } else if (cur > 0 && !Is(cur - 1, u'I')) {
            Add("K");
        }
        return cur + 2;
    }
    if (Is(cur + 1, u'N')) {
        if (cur == 1 && IsVowel(0) && !slavoGermanic_) {
            // With a vowel first and the GN right behind it, the sounded G is the primary reading:
            // "IGNITE" gives "AKNT" and "ANT". Farther into the word the next branch reverses the
            // two: "SIGN" gives "SN" and "SKN".
            Add("KN", "N");
        } else if (!StringAt(cur + 2, 2, {"EY"}) && !Is(cur + 1, u'Y') && !slavoGermanic_) {
            Add("N", "KN");  // not "cagney"
        } else {
            Add("KN");
        }
        return cur + 2;
    }
    if (StringAt(cur + 1, 2, {"LI"}) && !slavoGermanic_) {  // "tagliaro"
        Add("KL", "L");
        return cur + 2;
    }
    // -ges-, -gep-, -gel-, -gie- at the start
    if (cur == 0 && (Is(cur + 1, u'Y') || StringAt(cur + 1, 2, {"ES", "EP", "EB", "EL", "EY", "IB", "IL", "IN", "IE",
                                                                "EI", "ER"}))) {
        Add("K", "J");
        return cur + 2;
    }
    // -ger-, -gy-
    if ((StringAt(cur + 1, 2, {"ER"}) || Is(cur + 1, u'Y')) && !StringAt(0, 6, {"DANGER", "RANGER", "MANGER"}) &&
        !StringAt(cur - 1, 1, {"E", "I"}) && !StringAt(cur - 1, 3, {"RGY", "OGY"})) {
        // "BERGER" gets its hard G here, with J as alternate. The excluded "DANGER" goes on to the
        // next test and gets the reverse, J with K as alternate.
        Add("K", "J");
        return cur + 2;
    }
    // Italian "biaggi"
    if (StringAt(cur + 1, 1, {"E", "I", "Y"}) || StringAt(cur - 1, 4, {"AGGI", "OGGI"})) {
        if (StringAt(0, 4, {"VAN ", "VON "}) || StringAt(0, 3, {"SCH"}) || StringAt(cur + 1, 2, {"ET"})) {
            Add("K");
        } else if (StringAt(cur + 1, 4, {"IER "})) {
            Add("J");  // always soft before a French ending
        } else {
            Add("J", "K");
        }
        return cur + 2;
    }
    Add("K");
    return cur + (Is(cur + 1, u'G') ? 2 : 1);
}

int DoubleMetaphoneCoder::StepJ(int cur) {
    // Spanish "jose", "san jacinto"
    if (StringAt(cur, 4, {"JOSE"}) || StringAt(0, 4, {"SAN "})) {
        // A J at the start with a blank four letters on is the whole word "JOSE". A word starting
        // with "SAN " has H for each J that follows.
        if ((cur == 0 && Is(cur + 4, u' ')) || StringAt(0, 4, {"SAN "})) {
            Add("H");
        } else {
            // Both readings are kept for longer words: "JOSEPH" gives "JSF" and "HSF".
            Add("J", "H");
        }
        return cur + 1;
    }
    if (cur == 0 && !StringAt(cur, 4, {"JOSE"})) {
        Add("J", "A");  // "Yankelovich" / "Jankelowicz"
    } else if (IsVowel(cur - 1) && !slavoGermanic_ && (Is(cur + 1, u'A') || Is(cur + 1, u'O'))) {
        Add("J", "H");  // Spanish "bajador"
    } else if (cur == last_) {
        // A final J that reaches this branch is left out of the alternate key: "HADJ" gives "HTJ"
        // and "HT".
        Add("J", " ");
    } else if (!StringAt(cur + 1, 1, {"L", "T", "K", "S", "N", "M", "B", "Z"}) && !StringAt(cur - 1, 1, {"S", "K", "L"})) {
        Add("J");
    }
    return cur + (Is(cur + 1, u'J') ? 2 : 1);
}

int DoubleMetaphoneCoder::StepL(int cur) {
    if (Is(cur + 1, u'L')) {
        // Spanish "cabrillo", "gallegos"
        if ((cur == length_ - 3 && StringAt(cur - 1, 4, {"ILLO", "ILLA", "ALLE"})) ||
            ((StringAt(last_ - 1, 2, {"AS", "OS"}) || StringAt(last_, 1, {"A", "O"})) &&
             StringAt(cur - 1, 4, {"ALLE"}))) {
            // The alternate key drops the L for the Spanish sound: "GALLEGOS" gives "KLKS" and
            // "KKS". In the first condition the LL must stand just before a final vowel, as in
            // "CABRILLO", where length 8 puts the first L at index 5.
            Add("L", " ");
            return cur + 2;
        }
        Add("L");
        return cur + 2;
    }
    Add("L");
    return cur + 1;
}

int DoubleMetaphoneCoder::StepS(int cur) {
    if (StringAt(cur - 1, 3, {"ISL", "YSL"})) return cur + 1;  // "island", "isle", "carlisle"
    if (cur == 0 && StringAt(cur, 5, {"SUGAR"})) {
        Add("X", "S");
        return cur + 1;
    }
    if (StringAt(cur, 2, {"SH"})) {
        Add(StringAt(cur + 1, 4, {"HEIM", "HOEK", "HOLM", "HOLZ"}) ? "S" : "X");  // Germanic
        return cur + 2;
    }
    // Italian and Armenian
    if (StringAt(cur, 3, {"SIO", "SIA"}) || StringAt(cur, 4, {"SIAN"})) {
        if (!slavoGermanic_) {
            Add("S", "X");
        } else {
            Add("S");
        }
        return cur + 3;
    }
    // "smith" matching "schmidt", "snider" matching "schneider"; -sz- in Slavic names
    if ((cur == 0 && StringAt(cur + 1, 1, {"M", "N", "L", "W"})) || StringAt(cur + 1, 1, {"Z"})) {
        Add("S", "X");
        return cur + (StringAt(cur + 1, 1, {"Z"}) ? 2 : 1);
    }
    if (StringAt(cur, 2, {"SC"})) {
        if (Is(cur + 2, u'H')) {
            // Dutch "school", "schooner"; "schermerhorn", "schenker"
            if (StringAt(cur + 3, 2, {"OO", "ER", "EN", "UY", "ED", "EM"})) {
                if (StringAt(cur + 3, 2, {"ER", "EN"})) {
                    // SCHER and SCHEN are uncertain, so both readings are stored; the other
                    // endings of this group are taken as SK alone.
                    Add("X", "SK");
                } else {
                    Add("SK");
                }
                return cur + 3;
            }
            // With cur at 0, index 3 is the letter after SCH. Before a consonant other than W the
            // alternate S lets the word meet spellings that begin with a plain S.
            if (cur == 0 && !IsVowel(3) && !Is(3, u'W')) {
                Add("X", "S");
            } else {
                Add("X");
            }
            return cur + 3;
        }
        Add(StringAt(cur + 2, 1, {"I", "E", "Y"}) ? "S" : "SK");
        return cur + 3;
    }
    // French "resnais", "artois"
    if (cur == last_ && StringAt(cur - 2, 2, {"AI", "OI"})) {
        // A silent final S is kept in the alternate key: "ARTOIS" gives "ART" and "ARTS".
        Add("", "S");
    } else {
        Add("S");
    }
    return cur + (StringAt(cur + 1, 1, {"S", "Z"}) ? 2 : 1);
}

int DoubleMetaphoneCoder::StepT(int cur) {
    if (StringAt(cur, 4, {"TION"})) {
        Add("X");
        // Three letters are used up, leaving the N of TION for its own step: "NATION" gives "NXN".
        return cur + 3;
    }
    if (StringAt(cur, 3, {"TIA", "TCH"})) {
        Add("X");
        return cur + 3;
    }
    if (StringAt(cur, 2, {"TH"}) || StringAt(cur, 3, {"TTH"})) {
        // "thomas", "thames", or Germanic
        if (StringAt(cur + 2, 2, {"OM", "AM"}) || StringAt(0, 4, {"VAN ", "VON "}) || StringAt(0, 3, {"SCH"})) {
            Add("T");
        } else {
            // The digit zero is the code for the TH sound. The alternate T lets "THIN" meet "TIN",
            // whose keys are both "TN".
            Add("0", "T");
        }
        // For TTH this stops on the H, which adds nothing because it follows a consonant.
        return cur + 2;
    }
    Add("T");
    return cur + (StringAt(cur + 1, 1, {"T", "D"}) ? 2 : 1);
}

int DoubleMetaphoneCoder::StepW(int cur) {
    if (StringAt(cur, 2, {"WR"})) {
        Add("R");
        return cur + 2;
    }
    if (cur == 0 && (IsVowel(cur + 1) || StringAt(cur, 2, {"WH"}))) {
        // "Wasserman" matches "Vasserman"; "Uomo" matches "Womo"
        if (IsVowel(cur + 1)) {
            // There is no return after an initial W is coded, so the tests below still see the
            // same position.
            Add("A", "F");
        } else {
            Add("A");
        }
    }
    // "Arnow" matches "Arnoff"
    if ((cur == last_ && IsVowel(cur - 1)) || StringAt(cur - 1, 5, {"EWSKI", "EWSKY", "OWSKI", "OWSKY"}) ||
        StringAt(0, 3, {"SCH"})) {
        // The primary key ignores this W: "ARNOW" gives "ARN" and "ARNF", and "ARNOFF" gives
        // "ARNF" in both, so they share a key.
        Add("", "F");
        return cur + 1;
    }
    if (StringAt(cur, 4, {"WICZ", "WITZ"})) {  // Polish "filipowicz"
        Add("TS", "FX");
        return cur + 4;
    }
    return cur + 1;
}

}  // namespace

TDoubleMetaphoneAnswer FasterDoubleMetaPhoneKeys(const QString& word) {
    // A coder serves one word, because Run appends to keys that start out empty.
    return DoubleMetaphoneCoder(word).Run();
}

bool FasterDoubleMetaphone(const QString& w1, const QString& w2) {
    return ShareAKey(FasterDoubleMetaPhoneKeys(w1), FasterDoubleMetaPhoneKeys(w2));
}

// One equal pair out of the four is enough. "SMITH" gives "SM0" and "XMT", "SCHMIDT" gives "XMT"
// and "SMT", and they meet in "XMT". The keys are compared as whole strings, so two empty keys
// also count as equal.
bool ShareAKey(const TDoubleMetaphoneAnswer& a, const TDoubleMetaphoneAnswer& b) {
    return a.Primary == b.Primary || a.Primary == b.Alternate || a.Alternate == b.Primary ||
           a.Alternate == b.Alternate;
}

// Marks the characters common to both strings, counts those out of order, and raises the score for
// a common start. "MARTHA" and "MARHTA" with scale 0.1: window 2, 6 matches, 1 transposition, so
// (5/6 + 1 + 1) / 3 = 0.944, and the prefix of 3 lifts it to 0.961.
double GetJaroWinkler(const QString& s1, const QString& s2, double scale) {
    const int l1 = int(s1.size());
    const int l2 = int(s2.size());
    if (l1 == 0 || l2 == 0) return 0;
    // How far apart two equal characters may stand and still match: a longer length of 5 gives 1,
    // one of 7 gives 3.
    const int range = RoundHalfEven(std::max(l1, l2) / 2.0) - 1;
    // The flags are indexed from 1 like the loops, so element 0 stays unused and each vector has
    // one extra place.
    std::vector<char> f1(size_t(l1) + 1, 0);
    std::vector<char> f2(size_t(l2) + 1, 0);
    int m = 0;
    for (int i = 1; i <= l1; ++i) {
        const int lo = std::max(1, i - range);
        const int hi = std::min(l2, i + range);
        for (int j = lo; j <= hi; ++j) {
            // A marked character of s2 cannot be matched again, so repeated letters count no more
            // often than they occur in both strings.
            if (!f2[size_t(j)] && s1[i - 1] == s2[j - 1]) {
                f1[size_t(i)] = 1;
                f2[size_t(j)] = 1;
                ++m;
                break;
            }
        }
    }
    if (m == 0) return 0;
    int differ = 0;
    // Compares the matched characters of both strings in order. Each string has exactly m marks,
    // so the search for the next mark in f2 stops before the end of the vector as long as f1 still
    // has one.
    int j = 1;
    for (int i = 1; i <= l1; ++i) {
        if (!f1[size_t(i)]) continue;
        while (!f2[size_t(j)]) ++j;
        if (s1[i - 1] != s2[j - 1]) ++differ;
        ++j;
    }
    // A swapped pair shows up as two differences, hence the halving; an odd count rounds down.
    const int t = differ / 2;
    const double jaro = (double(m - t) / m + double(m) / l1 + double(m) / l2) / 3.0;
    int prefix = 0;
    const int limit = std::min({l1, l2, 4});
    while (prefix < limit && s1[prefix] == s2[prefix]) ++prefix;
    // The bonus closes a share of the gap to 1. With a prefix of at most 4, a scale up to 0.25
    // keeps the result from passing 1.
    const double result = jaro + prefix * scale * (1 - jaro);
    // Exactly 1 is not returned, so even equal strings score 0.999 at best.
    return result >= 1 ? 0.999 : result;
}

double JaroWinkler(const QString& s1, const QString& s2, bool ignoreCase) {
    if (ignoreCase) return GetJaroWinkler(s1.toUpper(), s2.toUpper(), 0.1);
    return GetJaroWinkler(s1, s2, 0.1);
}

// Similarity as (L - d) / L, with L the longer length and d an edit distance in which swapping two
// neighbours costs 1. minSimilarity serves to give up early with 0; it does not filter every
// result, so a value below it can come back.
double DamerauLevenshteinMin(const QString& s1, const QString& s2, double minSimilarity) {
    const int l1 = int(s1.size());
    const int l2 = int(s2.size());
    if (l1 == 0 && l2 == 0) return 1;
    // The slack of 0.01 keeps rounding from excluding a distance that just meets the minimum. For
    // L = 10 and 0.8 the limit is 10 - 7.9 = 2.1, cut to 2 edits.
    const double x = minSimilarity - 0.01;
    const int L = std::max(l1, l2);
    const int diff = L - std::min(l1, l2);
    const int maxDist = int(std::trunc(L - L * x));
    // Each surplus character costs at least one edit, so the difference in length is a lower bound
    // for the distance.
    if (diff > maxDist) return 0;
    // The longer string supplies the rows. The work vector is then as short as possible, and the
    // trimming loops need to test just col for being empty.
    const bool firstIsRow = l1 >= l2;
    QStringView row = firstIsRow ? QStringView(s1) : QStringView(s2);
    QStringView col = firstIsRow ? QStringView(s2) : QStringView(s1);
    while (!col.isEmpty() && row.front() == col.front()) {
        row = row.mid(1);
        col = col.mid(1);
    }
    while (!col.isEmpty() && row.back() == col.back()) {
        row.chop(1);
        col.chop(1);
    }
    const int R = int(row.size());
    const int C = int(col.size());
    // The shorter string was used up by the trimming, so the R characters left are all insertions.
    // Equal strings end here with R = 0 and return 1.
    if (C == 0) return double(L - R) / L;
    // As C is neither 0 nor above R, one differing character is left on each side: "AND" and "ANT"
    // give 2/3, whatever the minimum.
    if (R == 1) return double(L - 1) / L;
    // After trimming, a single edit leaves at most two characters in the row, the two being a
    // swapped pair. Three or more therefore need at least 2 edits.
    if (R > 2 && maxDist == 1) return 0;
    // One row of the distance matrix, overwritten in place. It starts as the cost of building each
    // prefix of col from nothing.
    std::vector<int> v(size_t(C) + 1);
    for (int j = 0; j <= C; ++j) v[size_t(j)] = j;
    bool diagonalOutOfReach = false;
    for (int i = 1; i <= R; ++i) {
        // diag holds the cell up and to the left, cur the cell to the left. They start with the
        // values of column 0, which is not stored back into v.
        int diag = i - 1;
        int cur = i;
        // Limits the row to a band around the diagonal, widened by the difference in length. Cells
        // to the right of it keep the value of an earlier row.
        const int jmax = std::min(C, i + diff + 1);
        const QChar rc = row[i - 1];
        for (int j = 1; j <= jmax; ++j) {
            const int above = v[size_t(j)];
            const QChar cc = col[j - 1];
            int cell;
            // A swap takes the diagonal value unchanged because its cost of 1 is already in that
            // cell: "AB" against "BA" has 1 after the first row and ends at 1, not 2.
            if (rc == cc || (i > 1 && j > 1 && rc == col[j - 2] && cc == row[i - 2])) {
                cell = diag;
            } else {
                cell = 1 + std::min({cur, diag, above});
            }
            // The old value of this column must be kept before the next column is computed, since
            // v now holds the new row.
            diag = above;
            v[size_t(j)] = cell;
            cur = cell;
        }
        if (i < C && v[size_t(i)] > maxDist) {
            // The diagonal cell alone is no proof: when the strings differ in length the best
            // alignment runs beside the diagonal. Give up only when no cell of the row is within
            // reach, since no later cell can be lower than the lowest of the row before it.
            int rowMin = i;
            for (int j = 1; j <= C; ++j) rowMin = std::min(rowMin, v[size_t(j)]);
            if (rowMin > maxDist) return 0;
            // Remembers that the distance may end beyond the limit, so that the final value is
            // checked after the loop.
            diagonalOutOfReach = true;
        }
    }
    const int d = v[size_t(C)];
    if (diagonalOutOfReach && d > maxDist) return 0;
    if (d == 0) return 0.999;
    return double(L - d) / L;
}

// Precondition: the replacement must not contain the pattern unless both are equal, since each
// pass would then create a new occurrence and the loop would not end. Replacing "SS" by "S" turns
// "SSS" into "S", not "SS".
QString SearchReplace(const QString& text, const QString& pattern, const QString& replacement) {
    if (pattern == replacement || pattern.isEmpty()) return text;
    QString out = text;
    // Searching again from the start lets a replacement complete a new occurrence to its left.
    for (;;) {
        const qsizetype pos = out.indexOf(pattern);
        if (pos < 0) return out;
        out.replace(pos, pattern.size(), replacement);
    }
}

// Packs the first letter and up to n - 1 scores into one number. "ROBERT" with n = 4: R is 17 and
// the scores are 1, 6, 3, so 17 * 26 + 1 = 443, then 3107, then 21752, and 21752 * 9 + 4 = 195772.
qint32 SoundexInt(const QString& text, int n) {
    if (text.isEmpty()) return 0;
    // The upper bound matches the size of digits.
    n = std::clamp(n, 1, 8);
    QChar first = text[0];
    // The first character alone is raised to upper case; later lower-case letters score 0.
    if (first >= u'a' && first <= u'z') first = QChar(first.unicode() - 32);
    int digits[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Place 0 belongs to the first letter, which is packed as itself, so the scores begin at index
    // 1.
    int len = 1;
    int prev = SoundexScore(first);
    for (int i = 1; i < text.size(); ++i) {
        const int sc = SoundexScore(text[i]);
        // Scores beyond n are dropped, and missing ones remain 0.
        if (sc > 0 && sc != prev && len < n) digits[len++] = sc;
        if (sc != -1) prev = sc;
    }
    // Unsigned arithmetic: a first character far above 'Z' must wrap, not overflow.
    quint32 r = quint32(first.unicode()) - 65u;
    if (n > 1) r = r * 26u + quint32(digits[1]);
    // A base of 7 is enough for scores from 0 to 6.
    for (int i = 3; i <= n; ++i) r = r * 7u + quint32(digits[i - 1]);
    // Adding n below a factor of 9 keeps codes of different lengths apart. For a first letter A to
    // Z the result fits in 31 bits even with n = 8.
    return qint32(r * 9u + quint32(n));
}

// Gives one character for each input character, so positions are kept. An accented letter
// decomposes into its base letter and marks, and the base is taken: É becomes E. Characters
// without an ASCII base letter, such as Œ, become a question mark.
QString ToAsciiBestFit(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() < 128) {
            out.append(c);
            continue;
        }
        const QString d = QString(c).normalized(QString::NormalizationForm_D);
        if (!d.isEmpty() && d[0].unicode() < 128 && d[0].isLetter()) {
            out.append(d[0]);
        } else {
            out.append(u'?');
        }
    }
    return out;
}

// Rewrites the consonant groups, turns inner vowels into A, and finally removes those. "PHILIPPE"
// goes through "PHALAPPA" and "FFALAPPA" to "FLP", the key "FILIP" also gets.
QString SoundexFr(const QString& word) {
    if (word.isEmpty()) {
        gLastKey = QStringLiteral("    ");
        return gLastKey;
    }
    QString w = ToAsciiBestFit(word);
    if (w.size() == 1) {
        gLastKey = w + QStringLiteral("   ");
        return gLastKey;
    }
    // Must come before the vowels are merged below, because these rules depend on which vowel
    // follows the G or C.
    w = ReplaceAll(w, std::begin(kFrPrimary), std::end(kFrPrimary));
    // Starts at 1 so that an initial vowel keeps its identity. The merging also lets the rule for
    // ASA match any of these vowels around an S.
    for (int i = 1; i < w.size(); ++i) {
        if (w[i] == u'E' || w[i] == u'I' || w[i] == u'O' || w[i] == u'U') w[i] = u'A';
    }
    if (w.size() >= 2) {
        const QStringView two = QStringView(w).left(2);
        if (two == u"KN") w.replace(0, 2, QStringLiteral("NN"));
        else if (two == u"PH" || two == u"PF") w.replace(0, 2, QStringLiteral("FF"));
    }
    if (w.size() >= 3) {
        const QStringView three = QStringView(w).left(3);
        if (three == u"MAC") w.replace(0, 3, QStringLiteral("MCC"));
        else if (three == u"SCH") w.replace(0, 3, QStringLiteral("SSS"));
        else if (three == u"ASA") w[1] = u'Z';
    }
    // The first letter is held back because the start of the word has just had its own rules.
    if (!w.isEmpty()) w = w.left(1) + ReplaceAll(w.mid(1), std::begin(kFrInner), std::end(kFrInner));
    // H survives after C or S, where it forms CH or SH; elsewhere it is treated as silent.
    w = RemoveUnlessAfter(w, u'H', QStringLiteral("CS"));
    w = RemoveUnlessAfter(w, u'Y', QStringLiteral("A"));
    if (!w.isEmpty()) {
        const QChar last = w.back();
        // Removes a single silent ending, not a whole series of them.
        if (last == u'A' || last == u'D' || last == u'S' || last == u'T') w.chop(1);
    }
    if (w.size() > 1) w = w.left(1) + w.mid(1).remove(u'A');
    // The key can be empty for a word that is not: "HA" loses the leading H and then the final A.
    gLastKey = CollapseRuns(w);
    return gLastKey;
}

qint32 SoundexFrInt(const QString& word, int n) {
    // An empty word is turned into four blanks first, so its number is not 0, unlike in the other
    // language variants.
    return SoundexInt(SoundexFr(word), n);
}

qint32 SpanishSoundex(const QString& word) {
    QString w = StripLeadingH(word);
    if (w.isEmpty()) {
        // Reached for an empty word and for a lone H.
        gLastKey.clear();
        return 0;
    }
    w = ToAsciiBestFit(w);
    const QChar second = w.size() > 1 ? w[1] : QChar();
    // SoundexInt stores the first letter itself instead of its score, so letters that sound alike
    // there must be made equal first: "GENARO" becomes "JENARO".
    switch (w[0].unicode()) {
        case u'V': w[0] = u'B'; break;
        case u'Z': case u'X': w[0] = u'S'; break;
        case u'G': if (second == u'E' || second == u'I') w[0] = u'J'; break;
        case u'C': if (second == u'H' || second == u'E' || second == u'I') w[0] = u'K'; break;
        default: break;
    }
    static const Pair kRules[] = {{u"CH", u"V"}, {u"QU", u"K"}, {u"LL", u"J"}, {u"CE", u"S"}, {u"CI", u"S"},
                                  {u"YA", u"J"}, {u"YE", u"J"}, {u"YI", u"J"}, {u"YO", u"J"}, {u"YU", u"J"},
                                  {u"GE", u"J"}, {u"GI", u"J"}, {u"NY", u"N"}};
    w = ReplaceAll(w, std::begin(kRules), std::end(kRules));
    gLastKey = w;
    // The length 5 means the first letter and four scores.
    return SoundexInt(w, 5);
}

qint32 ItalianSoundex(const QString& word) {
    QString w = StripLeadingH(word);
    if (w.isEmpty()) {
        gLastKey.clear();
        return 0;
    }
    // "FIGLIO" becomes "FILLIO", whose two L give one score, as "FILIO" would. The groups turned
    // into SS likewise end up as a single S score.
    static const Pair kRules[] = {{u"GLI", u"LLI"}, {u"GN", u"N"},   {u"X", u"SS"},  {u"CS", u"SS"},
                                  {u"KS", u"SS"},   {u"GS", u"SS"},  {u"JS", u"SS"}, {u"QS", u"SS"},
                                  {u"CZ", u"SS"},   {u"KZ", u"SS"},  {u"GZ", u"SS"}, {u"JZ", u"SS"},
                                  {u"QZ", u"SS"}};
    w = ReplaceAll(w, std::begin(kRules), std::end(kRules));
    gLastKey = w;
    // The accented letters are not converted here; SoundexInt scores them 0 like vowels.
    return SoundexInt(w, 4);
}

qint32 DutchSoundex(const QString& word) {
    QString w = word;
    // Pairs are rewritten in place without changing the length, so indices stay valid. The second
    // letter of a pair is read again as the first of the next, and rules can chain: "KCS" becomes
    // "KKS" and then "KXX". An empty word skips the loop and gives 0.
    for (int i = 0; i + 1 < w.size(); ++i) {
        const QChar c = w[i];
        const QChar next = w[i + 1];
        if (c == u'C' && next == u'K') {
            w[i] = u'K';
        } else if (c == u'C' && next == u'H') {
            w[i] = u'G';
            w[i + 1] = u'G';
        } else if (c == u'D' && next == u'T') {
            w[i] = u'T';
        } else if (c == u'I' && next == u'J') {
            w[i] = u'Y';
            w[i + 1] = u'Y';
        } else if (c == u'K' && (next == u'S' || next == u'X')) {
            w[i] = u'X';
            w[i + 1] = u'X';
        } else if (c == u'K' && next == u'C') {
            w[i + 1] = u'K';
        } else if (c == u'Q' && next == u'U') {
            w[i] = u'K';
            w[i + 1] = u'W';
        } else if (c == u'S' && next == u'Z') {
            w[i + 1] = u'S';
        } else if (c == u'S' && next == u'C' && i + 2 < w.size() && w[i + 2] == u'H') {
            // E scores 0, so after the S the CH of SCH leaves no score of its own.
            w[i + 1] = u'E';
            w[i + 2] = u'E';
        } else if (c == u'T' && next == u'D') {
            w[i + 1] = u'T';
        }
    }
    gLastKey = w;
    return SoundexInt(w, 4);
}

namespace {

// Replaces pat by rep from the left while each occurrence ends the word or is followed by a
// character outside the vowel set; the first one followed by a vowel-set member ends the rule.
QString ReplaceBeforeConsonant(QString w, const QString& pat, const QString& rep) {
    for (;;) {
        const qsizetype pos = w.indexOf(pat);
        if (pos < 0) return w;
        const qsizetype after = pos + pat.size();
        // Without this test "an" in "ane" would be taken for a nasal sound; before a vowel the N
        // is sounded.
        if (after < w.size() && IsVowelSet(w[after])) return w;
        w.replace(pos, pat.size(), rep);
    }
}

}  // namespace

// Turns a word into a string of sound symbols and reads the first ten as digits in base 22. The
// digits 1 to 5 in the working string stand for sounds, and the order of the rule tables decides
// which reading wins.
double phonex(const QString& word) {
    QString w;
    w.reserve(word.size());
    for (QChar c : word) {
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
        // Must come before the accents: a letter y is first merged into i, which frees y as the
        // symbol that é, è and ê get just below.
        if (c == u'y') c = u'i';
        switch (c.unicode()) {
            case 0xE0: case 0xE2: case 0xE4: case 0xC0: case 0xC2: case 0xC4: c = u'a'; break;
            case 0xE7: case 0xC7: c = u's'; break;
            case 0xE9: case 0xE8: case 0xEA: case 0xC8: case 0xC9: case 0xCA: c = u'y'; break;
            case 0xEB: case 0xCB: case 0x153: case 0x152: c = u'e'; break;
            case 0xEE: case 0xEF: case 0xCE: case 0xCF: c = u'i'; break;
            case 0xF4: case 0xF6: case 0xD4: case 0xD6: c = u'o'; break;
            case 0xF9: case 0xFB: case 0xFC: case 0xD9: case 0xDB: case 0xDC: c = u'u'; break;
            default: break;
        }
        w.append(c);
    }
    w = RemoveUnlessAfter(w, u'h', QStringLiteral("cs"));
    static const Pair kFirst[] = {{u"ph", u"f"}, {u"gan", u"kan"}, {u"gain", u"kain"}, {u"gam", u"kam"},
                                  {u"gaim", u"kaim"}};
    w = ReplaceAll(w, std::begin(kFirst), std::end(kFirst));
    static const char16_t* const kGroups[5][4] = {{u"aina", u"eina", u"aima", u"eima"},
                                                  {u"aine", u"eine", u"aime", u"eime"},
                                                  {u"aini", u"eini", u"aimi", u"eimi"},
                                                  {u"aino", u"eino", u"aimo", u"eimo"},
                                                  {u"ainu", u"einu", u"aimu", u"eimu"}};
    static const char16_t* const kGroupTo[5] = {u"yna", u"yne", u"yni", u"yno", u"ynu"};
    // Each pattern is tried with all five vowels before the next pattern. These groups must be
    // settled ahead of kSecond: in "laine" the vowel after the N gives "lyne", while "pain" is
    // left for the nasal rule and becomes "p4".
    for (int p = 0; p < 4; ++p) {
        for (int g = 0; g < 5; ++g) {
            w = SearchReplace(w, QString::fromUtf16(kGroups[g][p]), QString::fromUtf16(kGroupTo[g]));
        }
    }
    // The longer groups stand first: if "ai" were replaced before "ain", the N would stay behind
    // and no nasal 4 would result.
    static const Pair kSecond[] = {{u"eau", u"o"}, {u"oua", u"2"}, {u"ein", u"4"}, {u"ain", u"4"},
                                   {u"ai", u"y"},  {u"ei", u"y"},  {u"er", u"yr"}, {u"ess", u"yss"},
                                   {u"et", u"yt"}, {u"ez", u"yz"}};
    w = ReplaceAll(w, std::begin(kSecond), std::end(kSecond));
    // Together these rules turn "enfant" into "enf1t" and then into "1f1t".
    w = ReplaceBeforeConsonant(w, QStringLiteral("an"), QStringLiteral("1"));
    w = ReplaceBeforeConsonant(w, QStringLiteral("am"), QStringLiteral("1"));
    w = ReplaceBeforeConsonant(w, QStringLiteral("en"), QStringLiteral("1"));
    w = ReplaceBeforeConsonant(w, QStringLiteral("em"), QStringLiteral("1"));
    w = ReplaceBeforeConsonant(w, QStringLiteral("in"), QStringLiteral("4"));
    w = SearchReplace(w, QStringLiteral("sch"), QStringLiteral("5"));
    // An s at either end of the word or between two members of the vowel set becomes z. The first
    // s in any other place ends the scan, and those after it stay as they are.
    for (qsizetype pos = w.indexOf(u's'); pos >= 0; pos = w.indexOf(u's', pos + 1)) {
        if (pos == 0 || pos == w.size() - 1) {
            w[pos] = u'z';
        } else if (IsVowelSet(w[pos - 1]) && IsVowelSet(w[pos + 1])) {
            w[pos] = u'z';
        } else {
            break;
        }
    }
    // Order matters: the vowel pairs must be read before a becomes o, and "ch", "ce" and "ci"
    // before c becomes k. The last rules merge similar consonants, such as p with t and m with n.
    static const Pair kThird[] = {
        {u"oe", u"e"}, {u"eu", u"e"}, {u"au", u"o"}, {u"oi", u"2"}, {u"oy", u"2"}, {u"ou", u"3"},
        {u"ch", u"5"}, {u"sh", u"5"}, {u"ss", u"s"}, {u"sc", u"s"}, {u"ce", u"se"}, {u"ci", u"si"},
        {u"c", u"k"},  {u"q", u"k"},  {u"qu", u"k"}, {u"ga", u"ka"}, {u"go", u"ko"}, {u"gu", u"ku"},
        {u"gy", u"ky"}, {u"g2", u"k2"}, {u"g1", u"k1"}, {u"g3", u"k3"}, {u"a", u"o"}, {u"d", u"t"},
        {u"p", u"t"},  {u"j", u"g"},  {u"b", u"f"},  {u"v", u"f"},  {u"m", u"n"}};
    w = ReplaceAll(w, std::begin(kThird), std::end(kThird));
    // Has to follow the merging, which creates new doubles: "mn" has become "nn".
    w = CollapseRuns(w);
    if (!w.isEmpty()) {
        const QChar last = w.back();
        if (last == u't' || last == u'x' || last == u's' || last == u'z') w.chop(1);
    }
    // The position in this string is the digit value, and its length of 22 is the base used below.
    // Changing it changes every code and needs the base changed with it.
    static const QString kAlphabet = QStringLiteral("12345efghiklnorstuwxyz");
    int codes[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int k = 0;
    for (QChar c : w) {
        if (k == 10) break;
        const qsizetype code = kAlphabet.indexOf(c);
        // A character outside the alphabet is skipped without using up one of the ten places.
        if (code >= 0) codes[k++] = int(code);
    }
    double result = 0;
    const double ln22 = std::log(22.0);
    // The first symbol weighs most, with 22 to the power 9. "rose" has become "roze" here, with
    // the digits 14, 13, 21 and 5 followed by zeros.
    for (int i = 1; i <= 10; ++i) result += codes[i - 1] * std::exp((10 - i) * ln22);
    return result;
}

bool PhonexCompare(const QString& w1, const QString& w2) {
    // Exact comparison of doubles works because equal digits go through the same additions in the
    // same order.
    return phonex(w1) == phonex(w2);
}

QString LastKey() {
    return gLastKey;
}

}  // namespace WordSimilarity
