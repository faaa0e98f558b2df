/*
 * Evaluates a formula in one pass by recursive descent. EvaluF prepares the text and resets the
 * reading state s_; Expression, SimpleExpression, Term and SignedFactor then take one precedence
 * level each, and Factor reads numbers, brackets and names. A missing result travels back as the
 * plain return value SysMiss, while a fault is noted in s_ through Stop, after which the readers
 * unwind. Column statistics stay in cache_ from one call to the next, so PrepareRun has to come
 * before the first case of a run. The random generator and its spare normal value also outlive a
 * call.
 */
#include "statistics/Trans.h"

#include "core/KMiscNumbers.h"
#include "platform/runtime/DateTime.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

using KMisc::SysMiss;

namespace {

// FunctionName takes the first entry that the text starts with, so SQRT must stand before SQR.
const char* const kFunctions[24] = {"ABS",  "SQRT", "SQR",   "SIN",     "COS",  "TAN",   "ASIN", "ACOS",
                                    "SEC",  "CSC",  "ATAN",  "LN",      "LOG",  "EXP",   "FACT", "TRUNC",
                                    "RND",  "MOD10", "UNIFORM", "YEAR", "MONTH", "DAY", "WEEKDAY", "NORMAL"};
const char* const kRowStats[7] = {"MEAN", "COUNT", "SUM", "VAR", "STDEV", "MIN", "MAX"};
// The GetStat kind of the name at the same index in kRowStats: MEAN is 4, COUNT is 0. Both arrays
// must be changed together.
const int kRowStatKinds[7] = {4, 0, 1, 5, 6, 2, 3};
const char* const kColumnStats[10] = {"VMEAN", "VCOUNT", "VSUM",   "VVAR", "VSTDEV",
                                      "VMIN",  "VMAX",   "ZSCORE", "LAG",  "NEXT"};
// Covers only the first seven names of kColumnStats; the other three are told apart by the cs
// constants, which are their indexes in that array.
const int kColumnStatKinds[7] = {4, 0, 1, 5, 6, 2, 3};
enum { csZScore = 7, csLag = 8, csNext = 9 };

constexpr double kPi = 3.141592653589793;
// Day numbers (days since 30 December 1899) of 1 January 0001 and 31 December 9999.
constexpr double kFirstDay = -693593;
// The last valid day itself; dayValid compares with kLastDay + 1 so that a time of day on that
// date still passes.
constexpr double kLastDay = 2958465;

// The test is an exact comparison, so the marker must never go through arithmetic: each operation
// checks its operands first and hands SysMiss on unchanged.
bool Missing(double v) { return v == SysMiss; }
// Turns an overflow or an undefined result into a missing value, so that no infinity or NaN enters
// the next operation.
double Checked(double v) { return std::isfinite(v) ? v : SysMiss; }

double Power(double x, double y)
{
    if (Missing(x) || Missing(y)) return SysMiss;
    if (x > 0) return Checked(std::exp(y * std::log(x)));
    // The power of 0 or of a negative base exists for a positive, or an integer, exponent.
    if (x == 0) return y > 0 ? 0.0 : SysMiss;
    // A negative base gets this far: (-2)^3 gives -8, but (-8)^0.5 has no real value and becomes
    // missing.
    if (y != std::trunc(y)) return SysMiss;
    return Checked(std::pow(x, y));
}

}  // namespace

// Only a reference is kept, so the accessor must outlive the evaluator.
TTrans::TTrans(const IRecordAccessor& records) : records_(records) {}

// A fixed seed also stops EvaluF from reseeding by the clock at case 1. The spare value is dropped
// because it came from the earlier sequence and would make the first Gaussian result depend on it.
void TTrans::Seed(quint32 seed)
{
    rng_.seed(seed);
    fixedSeed_ = true;
    haveSpare_ = false;
}

// The result is 1 for n below 2. The caller has to keep n at 170 or less, since 171! is beyond the
// range of a double.
double TTrans::Fact(int n)
{
    double r = 1;
    for (int i = 2; i <= n; ++i) r *= i;
    return r;
}

// Draws a standard normal value by the polar method. Each accepted point (p, q) yields two
// independent values: one is returned and the other waits in spare_ for the next call. With p = q
// = 0.5, s is 0.5, f is about 1.665 and both values are about 0.833.
double TTrans::Gaussian()
{
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    double p, q, s;
    // Points outside the unit circle are drawn again, and so is s = 0, for which the logarithm and
    // the division below do not exist.
    do {
        p = 2 * rng_.generateDouble() - 1;
        q = 2 * rng_.generateDouble() - 1;
        s = p * p + q * q;
    } while (!(s > 0 && s < 1));
    const double f = std::sqrt(-2 * std::log(s) / s);
    spare_ = p * f;
    haveSpare_ = true;
    return q * f;
}

double TTrans::GetStat(const std::vector<double>& values, int kind)
{
    // This holds for the count too: an empty list gives a missing value, not 0.
    if (values.empty()) return SysMiss;
    double sum = 0, mn = values.front(), mx = values.front();
    for (double v : values) {
        sum += v;
        if (v < mn)
            mn = v;
        else if (v > mx)
            mx = v;
    }
    const double n = static_cast<double>(values.size());
    const double mean = sum / n;
    switch (kind) {
        case 0: return n;
        case 1: return sum;
        case 2: return mn;
        case 3: return mx;
        case 4: return mean;
        case 5:
        case 6: {
            if (values.size() < 2) return SysMiss;
            double ss = 0;
            for (double v : values) ss += (v - mean) * (v - mean);
            // The sample variance, divided by n - 1: for 2, 4 and 6 the mean is 4, ss is 8, the
            // variance 4 and the deviation 2.
            const double var = ss / (n - 1);
            if (kind == 5) return var;
            return var == 0 ? 0.0 : std::sqrt(var);
        }
        default: return SysMiss;
    }
}

QString TTrans::ErrorMessage(int code)
{
    switch (code) {
        case 2:
        case 3: return QStringLiteral("')'' expected");
        case 4: return QStringLiteral("Variable name or value expected");
        case 5: return QStringLiteral("Operator expected");
        case 6: return QStringLiteral("Variable name expected");
        case 7: return QStringLiteral("'('' expected");
        case 8: return QStringLiteral("Illegal value");
        case 10: return QStringLiteral("Value expected");
        case 11: return QStringLiteral("Cannot compute string variable");
        case 12: return QStringLiteral("Variable list includes a string variable");
        case 13: return QStringLiteral("Invalid range");
        // Also answers code 0, which EvaluF leaves when reading stops at a closing bracket that
        // nothing opened, as in "2)".
        default: return QStringLiteral("Unmatched '')'");
    }
}

QString TTrans::ErrorMessage() const { return ErrorMessage(ErrorCode); }

void TTrans::NextCh() { SetPos(s_.pos + 1); }

void TTrans::SetPos(int index)
{
    // Blanks are skipped after every move, so the readers never see one in ch. Past the text ch
    // becomes character 13, the mark that AtEnd tests.
    s_.pos = index;
    while (s_.pos < s_.text.size() && s_.text[s_.pos] == u' ') ++s_.pos;
    s_.ch = s_.pos < s_.text.size() ? s_.text[s_.pos] : QChar(13);
}

// Ends the reading. Only the first call counts, so the position and code of the first fault
// survive while the callers unwind. A negative code keeps the one already noted, and the position
// is held to endIndex because the text is padded with blanks beyond it.
void TTrans::Stop(int index, int code)
{
    if (s_.stopped) return;
    s_.stopped = true;
    s_.stopPos = std::min(index, s_.endIndex);
    if (code >= 0) s_.errorCode = code;
}

bool TTrans::StartsAt(const QString& word) const { return QStringView(s_.text).mid(s_.pos).startsWith(word); }

// Lower case is not listed because EvaluF has already raised a to z. The full stop is not part of
// a name, which lets StatName find the ".." of a range.
bool TTrans::IsNameChar(QChar c) const
{
    return c == u'$' || c == u'@' || c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z');
}

QString TTrans::GetNextVarName() const
{
    int e = s_.pos;
    while (e < s_.text.size() && IsNameChar(s_.text[e])) ++e;
    return s_.text.mid(s_.pos, e - s_.pos);
}

// The comparison is exact and relies on both sides being in upper case. A range passes its first
// field + 1 as from, so that its end is looked for only further on in the table.
int TTrans::FieldIndex(const QString& name, int from) const
{
    for (int f = from; f < records_.FieldCount(); ++f)
        if (records_.FieldName(f) == name) return f;
    return -1;
}

bool TTrans::ClosingParenAhead() const { return s_.text.mid(s_.pos, 256).contains(u')'); }

double TTrans::ReadVariable(int field) const
{
    if (records_.IsStringField(field)) return SysMiss;
    const double v = records_.Value(s_.caseNo, field);
    // In check mode a system-missing value counts as 1, and other values are passed on without
    // asking IsMissing.
    if (s_.mode == CheckMode) return v == SysMiss ? 1.0 : v;
    return records_.IsMissing(field, v) ? SysMiss : v;
}

// A call replaces the whole of s_ and resets ErrorPos and ErrorCode, so a nested call must save
// and restore all three, as YRMODA does.
double TTrans::EvaluF(const QString& text, int caseNo, int mode, int cacheSet)
{
    // Without a fixed seed, each evaluation for case 1 restarts the random sequence from the
    // clock.
    if (caseNo == 1 && !fixedSeed_) rng_.seed(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    s_ = State();
    s_.caseNo = caseNo;
    s_.mode = mode;
    s_.cacheSet = cacheSet;
    ErrorPos = 0;
    ErrorCode = 0;
    if (text.isEmpty()) return SysMiss;

    QString t = text;
    // Only a to z are raised, one character for one, so the length stays the same and error
    // positions still match the caller's text.
    for (QChar& c : t)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    // Number needs a leading digit, so ".5" becomes "0.5"; a leading plus is dropped, as
    // SignedFactor knows only the minus. offset follows each shift so that positions can be mapped
    // back.
    if (t[0] == u',' || t[0] == u'.') {
        t.prepend(u'0');
        s_.offset += 1;
    } else if (t[0] == u'+') {
        t.remove(0, 1);
        s_.offset -= 1;
    }
    // These four characters are the 4 that offset starts with.
    t.prepend(QStringLiteral("0 + "));
    s_.endIndex = t.size();
    if (!t.endsWith(u' ')) t.append(u' ');
    if (t.size() < 255) t.append(QString(255 - t.size(), u' '));
    s_.text = t;
    SetPos(0);

    const double result = Expression();
    // A whole operand followed by anything but an operator or a closing bracket.
    if (!s_.stopped && !AtEnd() && s_.ch != u')' && s_.errorCode == 0) s_.errorCode = 5;
    if (s_.stopped)
        ErrorPos = s_.stopPos + 1 - s_.offset;
    else if (!AtEnd())
        ErrorPos = std::min(s_.pos, s_.endIndex) + 1 - s_.offset;
    ErrorCode = s_.errorCode;
    if (ErrorPos < 0) ErrorPos = 1;
    return result;
}

// Evaluates each formula once at case 1 just to fill cache_; the values are thrown away and the
// caller's ErrorPos and ErrorCode are put back. Nothing else clears the cache, so without this
// call a run would use the statistics of the run before.
void TTrans::PrepareRun(const std::vector<std::pair<QString, int>>& formulas)
{
    cache_.clear();
    const int pos = ErrorPos, code = ErrorCode;
    for (const auto& [text, set] : formulas) EvaluF(text, 1, RunMode, set);
    ErrorPos = pos;
    ErrorCode = code;
}

// Every chain reads to its end even when an operand is missing, so that the check of a formula
// does not depend on the values of the current case and every column statistic of the formula
// is met in every case.
double TTrans::Expression()
{
    double v = SimpleExpression();
    while (!s_.stopped && (s_.ch == u'+' || s_.ch == u'-')) {
        const bool plus = s_.ch == u'+';
        NextCh();
        const double r = SimpleExpression();
        v = (Missing(v) || Missing(r)) ? SysMiss : Checked(plus ? v + r : v - r);
    }
    return v;
}

double TTrans::SimpleExpression()
{
    double v = Term();
    while (!s_.stopped && (s_.ch == u'*' || s_.ch == u'/')) {
        const bool times = s_.ch == u'*';
        NextCh();
        const double r = Term();
        // Division by zero gives a missing value and is not an error in the formula.
        if (Missing(v) || Missing(r) || (!times && r == 0))
            v = SysMiss;
        else
            v = Checked(times ? v * r : v / r);
    }
    return v;
}

// Powers group from the left: 2^3^2 is 8^2 = 64.
double TTrans::Term()
{
    double v = SignedFactor();
    while (!s_.stopped && s_.ch == u'^') {
        NextCh();
        v = Power(v, SignedFactor());
    }
    return v;
}

// The sign binds tighter than the power, so -2^2 is (-2)^2 = 4, and an exponent may have a sign,
// as in 2^-1. Only one minus is taken; a second one reaches Factor and stops with code 10.
double TTrans::SignedFactor()
{
    if (s_.ch == u'-') {
        NextCh();
        const double v = Factor();
        return Missing(v) ? SysMiss : -v;
    }
    return Factor();
}

double TTrans::Number()
{
    const int start = s_.pos;
    auto digits = [this] {
        while (s_.ch.isDigit() && s_.ch.unicode() < 128) NextCh();
    };
    digits();
    // Comma and full stop both serve as the decimal mark: "1,5" and "1.5" are the same number.
    if (s_.ch == u',' || s_.ch == u'.') {
        NextCh();
        digits();
    }
    if (s_.ch == u'E') {
        NextCh();
        // The E must be followed by a sign or a digit.
        if (s_.ch == u'+' || s_.ch == u'-' || s_.ch.isDigit()) {
            NextCh();
            digits();
        } else {
            Stop(s_.pos, 8);
            return SysMiss;
        }
    }
    // A second decimal mark or exponent, as in "1.2.3", is reported here at its own position.
    if (s_.ch == u',' || s_.ch == u'.' || s_.ch == u'E') {
        Stop(s_.pos, 8);
        return SysMiss;
    }
    // NextCh has already run over the blanks behind the last digit, so they are cut off before the
    // conversion.
    QString number = s_.text.mid(start, s_.pos - start).trimmed();
    number.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(number, &ok);
    if (!ok || !std::isfinite(v)) {
        Stop(start, 8);
        return SysMiss;
    }
    return v;
}

// Reads one operand and leaves ch on the character after it. When reading has stopped it returns
// at once, which lets the callers' loops run out.
double TTrans::Factor()
{
    if (s_.stopped) return SysMiss;
    const QChar c = s_.ch;
    if (c.isDigit() && c.unicode() < 128) return Number();
    if (c == u'(') {
        NextCh();
        const double v = Expression();
        if (s_.stopped) return SysMiss;
        // A missing bracket is only noted as code 3; reading goes on with the value found so far.
        if (s_.ch == u')')
            NextCh();
        else
            s_.errorCode = 3;
        return v;
    }
    if (c == u'$' || (c >= u'@' && c <= u'Z')) {
        double v = SysMiss;
        // The order settles which meaning a name has: row statistics come before variables, and
        // variables before column statistics, YRMODA and functions. A variable called ABS
        // therefore hides the function. The readers return false when the name is not theirs, and
        // true, or a stopped state, when they have dealt with it.
        if (StatName(v) || s_.stopped) return v;
        if (VariableName(v)) return v;
        if (SingleStatName(v) || s_.stopped) return v;
        if (YRMODA(v) || s_.stopped) return v;
        if (FunctionName(v) || s_.stopped) return v;
        // A name that is no variable, constant or function.
        Stop(s_.pos, s_.errorCode != 0 ? -1 : 4);
        return SysMiss;
    }
    // Nothing to read: an operator without its operand, or the end of the text.
    Stop(s_.pos, AtEnd() ? 4 : 10);
    return SysMiss;
}

bool TTrans::StatName(double& value)
{
    for (int i = 0; i < 7; ++i) {
        const QString name = QString::fromLatin1(kRowStats[i]);
        // The name must end here. As this test runs before the variables are looked up, a variable
        // called SUMMARY would otherwise be read as SUM.
        if (!StartsAt(name) || (s_.pos + name.size() < s_.text.size() && IsNameChar(s_.text[s_.pos + name.size()]))) continue;
        SetPos(s_.pos + name.size());
        if (s_.ch != u'(') {
            s_.errorCode = 7;
            return false;
        }
        if (!ClosingParenAhead()) {
            Stop(s_.endIndex, 2);
            return true;
        }
        NextCh();
        std::vector<int> fields;
        // The list holds names or ranges such as A..C, separated by blanks. A field named twice is
        // counted twice.
        while (!AtEnd() && s_.ch != u')') {
            const int itemStart = s_.pos;
            const QString first = GetNextVarName();
            const int f1 = first.isEmpty() ? -1 : FieldIndex(first);
            if (f1 < 0) {
                Stop(itemStart, 6);
                return true;
            }
            int f2 = f1;
            int after = s_.pos + first.size();
            if (s_.text.mid(after, 2) == QStringLiteral("..")) {
                // Only pos moves here, so ch is out of step until SetPos(after) below.
                s_.pos = after + 2;
                const QString second = GetNextVarName();
                // A range runs in table order, so one whose second field comes before the first
                // stops with code 6.
                f2 = second.isEmpty() ? -1 : FieldIndex(second, f1 + 1);
                if (f2 < 0) {
                    Stop(after + 2, 6);
                    return true;
                }
                after = s_.pos + second.size();
            }
            // A range takes in every field between its ends, so one string field among them
            // rejects the whole range.
            for (int f = f1; f <= f2; ++f) {
                if (records_.IsStringField(f)) {
                    Stop(itemStart, 12);
                    return true;
                }
                fields.push_back(f);
            }
            SetPos(after);
        }
        if (s_.ch != u')') {
            Stop(s_.pos, 3);
            return true;
        }
        std::vector<double> values;
        for (int f : fields) {
            const double v = records_.Value(s_.caseNo, f);
            // Missing values are left out and do not spoil the result: with 2, missing and 4, MEAN
            // gives 3, while adding the three variables gives a missing value.
            if (!records_.IsMissing(f, v)) values.push_back(v);
        }
        NextCh();
        value = GetStat(values, kRowStatKinds[i]);
        return true;
    }
    return false;
}

bool TTrans::VariableName(double& value)
{
    const QString name = GetNextVarName();
    if (name.isEmpty()) return false;
    // The three constants are tested before the table, so a variable with one of these names
    // cannot be read.
    if (name == u"PI") {
        value = kPi;
    } else if (name == u"TODAY") {
        // The time of day is cut off, leaving a whole day number.
        value = std::trunc(kv::rt::Date());
    } else if (name == u"SYSMIS") {
        value = SysMiss;
    } else {
        const int f = FieldIndex(name);
        if (f < 0) return false;
        value = ReadVariable(f);
    }
    SetPos(s_.pos + name.size());
    return true;
}

double TTrans::ColumnStat(int field, int kind)
{
    // Mean 4 of field 3 in set 1 has the key "1/4/3". A missing result is stored as well, so an
    // empty column is also read only once.
    const QString key = QStringLiteral("%1/%2/%3").arg(s_.cacheSet).arg(kind).arg(field);
    const auto it = cache_.constFind(key);
    if (it != cache_.constEnd()) return it.value();
    std::vector<double> values;
    for (int c = 1; c <= records_.CaseCount(); ++c) {
        const double v = records_.Value(c, field);
        if (!records_.IsMissing(field, v)) values.push_back(v);
    }
    const double r = GetStat(values, kind);
    cache_.insert(key, r);
    return r;
}

bool TTrans::SingleStatName(double& value)
{
    for (int i = 0; i < 10; ++i) {
        const QString name = QString::fromLatin1(kColumnStats[i]);
        if (!StartsAt(name)) continue;
        SetPos(s_.pos + name.size());
        if (s_.ch != u'(') {
            s_.errorCode = 7;
            return false;
        }
        if (!ClosingParenAhead()) {
            Stop(s_.endIndex, 2);
            return true;
        }
        NextCh();
        const QString var = GetNextVarName();
        const int f = var.isEmpty() ? -1 : FieldIndex(var);
        if (f < 0) {
            Stop(s_.pos, 6);
            return true;
        }
        // Each formula may ask for ten column statistics. ZSCORE costs two, its mean and
        // deviation, and LAG and NEXT cost none: five ZSCOREs use up the allowance, and one VMEAN
        // more stops with code 13.
        const int need = i == csZScore ? 2 : (i == csLag || i == csNext ? 0 : 1);
        if (s_.statCount + need > 10) {
            Stop(s_.pos, 13);
            return true;
        }
        s_.statCount += need;
        if (records_.IsStringField(f)) {
            Stop(s_.pos, 11);
            return true;
        }
        SetPos(s_.pos + var.size());
        if (s_.ch == u')')
            NextCh();
        else
            s_.errorCode = 3;

        const bool run = s_.mode == RunMode;
        if (i < csZScore) {
            // No values are read in check mode: the check looks at the form only.
            value = run ? ColumnStat(f, kColumnStatKinds[i]) : SysMiss;
        } else if (i == csZScore) {
            value = SysMiss;
            if (run) {
                const double mean = ColumnStat(f, 4), sd = ColumnStat(f, 6);
                const double v = records_.Value(s_.caseNo, f);
                // A column without spread gives 0 instead of a division by zero. With fewer than
                // two values sd is missing and so is the score.
                if (sd == 0)
                    value = 0;
                else if (!records_.IsMissing(f, v) && !Missing(mean) && !Missing(sd))
                    value = (v - mean) / sd;
            }
        } else if (i == csLag) {
            // The neighbouring case is read straight from the table and not from cache_; the first
            // case has none before it.
            value = s_.caseNo <= 1 ? SysMiss : records_.Value(s_.caseNo - 1, f);
        } else {
            value = s_.caseNo >= records_.CaseCount() ? SysMiss : records_.Value(s_.caseNo + 1, f);
        }
        return true;
    }
    return false;
}

bool TTrans::YRMODA(double& value)
{
    if (!StartsAt(QStringLiteral("YRMODA"))) return false;
    SetPos(s_.pos + 6);
    if (s_.ch != u'(') {
        s_.errorCode = 7;
        return false;
    }
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const int start = s_.pos + 1;
        // The first two arguments end at the next comma and the last at the next closing bracket,
        // whatever stands between, so a decimal comma would split an argument.
        const int delim = s_.text.indexOf(i < 2 ? u',' : u')', start);
        if (delim < 0 || delim >= s_.endIndex) {
            Stop(s_.endIndex, 13);
            return true;
        }
        const QString arg = s_.text.mid(start, delim - start);
        // The argument is a formula of its own; the enclosing reading state is kept aside.
        const State outer = s_;
        const int outerPos = ErrorPos, outerCode = ErrorCode;
        parts[i] = arg.trimmed().isEmpty() ? SysMiss : EvaluF(arg, outer.caseNo, outer.mode, outer.cacheSet);
        const bool bad = ErrorPos != 0;
        s_ = outer;
        ErrorPos = outerPos;
        ErrorCode = outerCode;
        if (bad) {
            Stop(start, 13);
            return true;
        }
        // pos and ch are set together on the delimiter, from which the next argument, or NextCh
        // after the loop, goes on.
        s_.pos = delim;
        s_.ch = s_.text[delim];
    }
    NextCh();
    value = SysMiss;
    if (Missing(parts[0]) || Missing(parts[1]) || Missing(parts[2])) return true;
    double y = std::trunc(parts[0]);
    // Short years count from 1900: 99 becomes 1999 and 5 becomes 1905.
    if (y < 1000) y += 1900;
    const double m = std::trunc(parts[1]), d = std::trunc(parts[2]);
    // The limits are tested on the doubles, before the casts to int, which could not hold a very
    // large value.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return true;
    kv::rt::TDateTime date;
    // A day that its month lacks, such as 30 February, passes the limits above but is refused
    // here, and the value stays missing.
    if (kv::rt::TryEncodeDate(int(y), int(m), int(d), date)) value = date;
    return true;
}

bool TTrans::FunctionName(double& value)
{
    for (int i = 0; i < 24; ++i) {
        const QString name = QString::fromLatin1(kFunctions[i]);
        if (!StartsAt(name)) continue;
        SetPos(s_.pos + name.size());
        // The argument is a single factor, so brackets are optional: SQRT 9 + 7 is 3 + 7 = 10,
        // while SQRT(9 + 7) is 4.
        const double x = Factor();
        value = Missing(x) ? SysMiss : ApplyFunction(i, x);
        return true;
    }
    return false;
}

double TTrans::ApplyFunction(int index, double x)
{
    const QString name = QString::fromLatin1(kFunctions[index]);
    auto dayValid = [x] { return x >= kFirstDay && x < kLastDay + 1; };
    if (name == u"ABS") return std::fabs(x);
    if (name == u"SQRT") return x < 0 ? SysMiss : std::sqrt(x);
    if (name == u"SQR") return Checked(x * x);
    if (name == u"SIN") return Checked(std::sin(x));
    if (name == u"COS") return Checked(std::cos(x));
    if (name == u"TAN") return std::fabs(std::cos(x)) < 1e-300 ? SysMiss : Checked(std::sin(x) / std::cos(x));
    if (name == u"ASIN") {
        if (std::fabs(x) > 1) return SysMiss;
        // At 1 and -1 the root below is 0, so both ends are answered without the division.
        if (1 - x < 1e-300) return kPi / 2;
        if (x + 1 < 1e-300) return -kPi / 2;
        return std::atan(x / std::sqrt(1 - x * x));
    }
    if (name == u"ACOS") {
        if (std::fabs(x) > 1) return SysMiss;
        if (std::fabs(x) < 1e-300) return kPi / 2;
        // For a negative x the arctangent falls below 0 and is moved up by pi: -0.5 gives -1.047 +
        // 3.142 = 2.094.
        return std::atan(std::sqrt(1 - x * x) / x) + (x < 0 ? kPi : 0.0);
    }
    if (name == u"SEC") return std::fabs(std::cos(x)) < 1e-300 ? SysMiss : Checked(1 / std::cos(x));
    if (name == u"CSC") return std::fabs(std::sin(x)) < 1e-300 ? SysMiss : Checked(1 / std::sin(x));
    if (name == u"ATAN") return std::atan(x);
    if (name == u"LN") return x <= 0 ? SysMiss : std::log(x);
    if (name == u"LOG") return x <= 0 ? SysMiss : std::log(x) / std::log(10.0);
    if (name == u"EXP") return Checked(std::exp(x));
    if (name == u"FACT") {
        const double n = std::trunc(x);
        if (n <= 0) return 1;
        return n > 170 ? SysMiss : Fact(int(n));
    }
    if (name == u"TRUNC") return std::trunc(x);
    // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4.
    if (name == u"RND") return std::nearbyint(x);
    // The sign is kept: 27.8 gives 7 and -13 gives -3.
    if (name == u"MOD10") return std::fmod(std::trunc(x), 10.0);
    if (name == u"UNIFORM") {
        const double n = std::nearbyint(x);
        if (n < 0) return SysMiss;
        // Yields whole numbers from 0 to n inclusive, as the generator stays below 1: UNIFORM(5)
        // gives 0 to 5.
        return std::floor(rng_.generateDouble() * (n + 1));
    }
    if (name == u"YEAR" || name == u"MONTH" || name == u"DAY") {
        if (!dayValid()) return SysMiss;
        int y, m, d;
        kv::rt::DecodeDate(std::trunc(x), y, m, d);
        return name == u"YEAR" ? y : (name == u"MONTH" ? m : d);
    }
    if (name == u"WEEKDAY") return dayValid() ? kv::rt::DayOfWeek(std::trunc(x)) : SysMiss;
    if (name == u"NORMAL") return x * Gaussian();
    return SysMiss;
}
