/*
 * Turns a chosen code condition into a test on NO_CODES and keeps that test inside the text of the
 * case filter. NoCodesValue computes a case's number from the list DistinctCodes makes, and
 * FilterPart writes the test that reads it, so the two must agree on what each condition counts.
 * CleanFilter takes an earlier test out of the expression and JoinFilter adds the new one; joining
 * without cleaning first would leave both tests in force.
 */
#include "retrieval/coding/CodeFilter.h"

#include <algorithm>

namespace CodeFilteringFrm {

// The order must follow enum Condition, whose values are the indexes into this list.
const QStringList& ConditionTexts() {
    static const QStringList texts = {QStringLiteral("is uncoded"),      QStringLiteral("is coded"),
                                      QStringLiteral("has less than"),   QStringLiteral("has more than"),
                                      QStringLiteral("contains either"), QStringLiteral("contains all"),
                                      QStringLiteral("don't contains")};
    return texts;
}

// Relies on Either, All and NoneOf being consecutive in the enum (4 to 6).
bool UsesCodes(int condition) {
    return condition >= Either && condition <= NoneOf;
}

bool UsesNumber(int condition) {
    return condition == LessThan || condition == MoreThan;
}

int MinimumNumber(int condition) {
    return condition == LessThan ? 1 : 0;
}

QString FilterPart(int condition, int n, int k) {
    switch (condition) {
        case Uncoded:
        // NoneOf can share the test of Uncoded because NoCodesValue then counts only chosen codes:
        // 0 means that the case holds none of them. Either shares the test of Coded for the same
        // reason.
        case NoneOf:
            return QStringLiteral("(NO_CODES = 0)");
        case Coded:
        case Either:
            return QStringLiteral("(NO_CODES > 0)");
        // n is raised to at least 1, as no count lies below 0: n = 0 gives "(NO_CODES < 1)".
        case LessThan:
            return QStringLiteral("(NO_CODES < ") + QString::number(std::max(n, MinimumNumber(condition))) + u')';
        case MoreThan:
            return QStringLiteral("(NO_CODES > ") + QString::number(n) + u')';
        // HowManyCodes counts a repeated chosen code once, so k must be counted that way too, or
        // no case can reach it.
        case All:
            return QStringLiteral("(NO_CODES = ") + QString::number(k) + u')';
        default:
            return {};
    }
}

namespace {

// The end of the parenthesised group that opens at open, -1 when it does not close.
qsizetype closingParen(const QString& s, qsizetype open) {
    // Parentheses inside quoted text do not count. A doubled quote closes and at once reopens the
    // text, which leaves the depth right.
    int depth = 0;
    bool quoted = false;
    QChar quote;
    for (qsizetype i = open; i < s.size(); ++i) {
        const QChar c = s[i];
        if (quoted) {
            if (c == quote) quoted = false;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quoted = true;
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && --depth == 0) {
            return i;
        }
    }
    return -1;
}

}  // namespace

QString CleanFilter(const QString& expression, const QString& codePart) {
    const QString e = expression.trimmed();
    if (!codePart.isEmpty()) {
        if (e == codePart) return {};
        // In "(A = 1) AND (NO_CODES > 0)" the first parenthesis closes at 6, where the tail
        // begins, and "A = 1" is returned. In "(A = 1) OR (B = 2) AND (NO_CODES > 0)" it also
        // closes at 6 but the tail begins at 17, so the outer characters are no pair and must
        // stay.
        const QString tail = QStringLiteral(") AND ") + codePart;
        if (e.startsWith(u'(') && e.endsWith(tail)) {
            const QString inner = e.mid(1, e.size() - 1 - tail.size());
            // Only when the outer parentheses are the ones the join put there.
            if (closingParen(e, 0) == e.size() - tail.size()) return inner.trimmed();
        }
    }
    // A code condition joined in an earlier run: removed with the AND that joined it.
    qsizetype from = e.indexOf(QStringLiteral("AND (NO_CODES"), 0, Qt::CaseInsensitive);
    const bool joined = from >= 0;
    // Skips the four characters of "AND " so that at points to the parenthesis, while from still
    // marks where the cut begins.
    const qsizetype at = joined ? from + 4 : e.indexOf(QStringLiteral("(NO_CODES"), 0, Qt::CaseInsensitive);
    if (!joined) from = at;
    if (at < 0) return e;
    const qsizetype close = closingParen(e, at);
    if (close < 0) return e;
    QString rest = (e.left(from) + e.mid(close + 1)).trimmed();
    if (joined) {
        // "(user) AND (NO_CODES ...)" as this filter joins it leaves "(user)": the user's own text.
        if (rest.startsWith(u'(') && closingParen(rest, 0) == rest.size() - 1)
            rest = rest.mid(1, rest.size() - 2).trimmed();
    } else if (rest.startsWith(QStringLiteral("AND "), Qt::CaseInsensitive)) {
        // A condition that stood first leaves its joining AND behind.
        rest = rest.mid(4).trimmed();
    }
    return rest;
}

// The parentheses keep an OR in the user's text from binding more loosely than the added AND;
// CleanFilter looks for exactly this form.
QString JoinFilter(const QString& rest, const QString& part) {
    if (part.isEmpty()) return rest;
    if (rest.trimmed().isEmpty()) return part;
    return u'(' + rest + QStringLiteral(") AND ") + part;
}

QStringList DistinctCodes(const QStringList& codingNames, const CodeCounting& counting) {
    QStringList codes;
    for (const QString& name : codingNames) {
        const qsizetype colon = name.indexOf(u':');
        if (colon < 0) continue;
        // The permission is asked with the whole coding name, before it is cut down to the code.
        if (counting.mayView && !counting.mayView(name)) continue;
        QString code = name.left(colon);
        if (counting.groupOf) code = counting.groupOf(code);
        // Compared after grouping, so two codes of one group count once. The first spelling met is
        // kept.
        if (!codes.contains(code, Qt::CaseInsensitive)) codes << code;
    }
    std::sort(codes.begin(), codes.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return codes;
}

int HowManyCodes(const QStringList& chosen, const QStringList& codes) {
    int n = 0;
    QStringList seen;
    for (const QString& c : chosen) {
        if (seen.contains(c, Qt::CaseInsensitive)) continue;
        seen << c;
        if (codes.contains(c, Qt::CaseInsensitive)) ++n;
    }
    return n;
}

int NoCodesValue(int condition, const QStringList& codes, const QStringList& chosen) {
    return UsesCodes(condition) ? HowManyCodes(chosen, codes) : int(codes.size());
}

}  // namespace CodeFilteringFrm
