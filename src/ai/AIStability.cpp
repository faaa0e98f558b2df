/*
 * Measures how far two classifications of the same answers agree. CompareRow is called once per
 * answer and adds to counters that last for the life of the object; Title, OverallAgreement and
 * ReportTable only read them, so they describe the rows compared so far. Codes are matched without
 * regard to letter case, and indexOf gives each one a fixed position that also decides how
 * confusion pairs are written.
 */
#include "ai/AIStability.h"

#include "platform/runtime/NumberFormat.h"

#include <QRegularExpression>

#include <algorithm>

namespace AIStability {

namespace {

bool StabilityHas(const QStringList& list, const QString& code)
{
    return std::any_of(list.cbegin(), list.cend(),
                       [&](const QString& c) { return c.compare(code, Qt::CaseInsensitive) == 0; });
}

QString StabilityPercent(double v)
{
    return kv::rt::FloatToStrF(v, kv::rt::ffFixed, 15, 1, kv::rt::TFormatSettings::Invariant());
}

}  // namespace

QStringList ClassificationCodes(const QStringList& treeCodes)
{
    QStringList out;
    for (const QString& c : treeCodes)
        if (c.compare(QLatin1String("Other"), Qt::CaseInsensitive) != 0 &&
            c.compare(QLatin1String("No response"), Qt::CaseInsensitive) != 0)
            out << c;
    return out;
}

// Only the first ">" separates, so a later one stays part of a code. "<3> Price; ; Quality" gives
// "Price" and "Quality"; a line without ">" gives an empty list.
QStringList ReplyCodes(const QString& line)
{
    const qsizetype gt = line.indexOf(u'>');
    QStringList out;
    if (gt < 0) return out;
    for (const QString& part : line.mid(gt + 1).split(u';')) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

QString ProsConsKey(const QString& line)
{
    // "<12,2> text" gives "12.2", and a number without a second part gets 0, so "<7> text" gives
    // "7.0".
    static const QRegularExpression number(QStringLiteral("(\\d+)(?:[.,](\\d+))?"));
    const QRegularExpressionMatch m = number.match(line);
    if (!m.hasMatch()) return QString();
    return m.captured(1) + u'.' + (m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2));
}

TStabilityTest::TStabilityTest(const QStringList& treeCodes)
{
    for (const QString& c : treeCodes) indexOf(c);
    equalSpace = [](const QString& label) { return QString(label.size(), u' '); };
}

// Looks a code up and appends it when new, so codes outside the tree follow the tree's own in the
// order met. The first spelling is kept, and positions stay valid because entries are never
// removed.
int TStabilityTest::indexOf(const QString& code)
{
    const QString t = code.trimmed();
    for (int i = 0; i < codes_.size(); ++i)
        if (codes_[i].code.compare(t, Qt::CaseInsensitive) == 0) return i;
    codes_.push_back({t, 0, 0});
    return int(codes_.size()) - 1;
}

// The list must hold at least one code, as the first is read unchecked; CompareRow calls this only
// for non-empty lists.
QString TStabilityTest::listCell(const QString& label, const QStringList& codes) const
{
    QString out = label + codes.first();
    const QString indent = equalSpace ? equalSpace(label) : QString(label.size(), u' ');
    for (int i = 1; i < codes.size(); ++i) out += u'\n' + indent + codes[i];
    return out;
}

QString TStabilityTest::CompareRow(const QStringList& run1In, const QStringList& run2In)
{
    QStringList run1, run2;
    for (const QString& c : run1In)
        if (!c.trimmed().isEmpty()) run1 << c.trimmed();
    for (const QString& c : run2In)
        if (!c.trimmed().isEmpty()) run2 << c.trimmed();
    // Both runs count towards occurrences, so a code they share adds 2 occurrences and, below, 2
    // agreements. With run 1 "A, B" and run 2 "B, C", there are 2 agreements and 2 disagreements,
    // thus 50.0% overall; B scores 100.0%, A and C 0.0% each.
    for (const QString& c : run1) ++codes_[indexOf(c)].occurrences;
    for (const QString& c : run2) ++codes_[indexOf(c)].occurrences;
    QStringList missing, extra;
    for (const QString& c : run2) {
        if (StabilityHas(run1, c)) {
            ++agreements_;
        } else {
            ++codes_[indexOf(c)].errors;
            ++disagreements_;
            extra << c;
        }
    }
    for (const QString& c : run1) {
        if (StabilityHas(run2, c)) {
            ++agreements_;
        } else {
            ++codes_[indexOf(c)].errors;
            ++disagreements_;
            missing << c;
        }
    }
    // Nothing tells which extra code replaced which missing one, so each missing code is paired
    // with each extra one: 2 missing and 3 extra give 6 pairs. Putting the code with the lower
    // position first makes A taken for C and C taken for A share one key.
    for (const QString& m : missing)
        for (const QString& e : extra) {
            const bool mFirst = indexOf(m) <= indexOf(e);
            ++confusions_[mFirst ? m + QStringLiteral(" - ") + e : e + QStringLiteral(" - ") + m];
        }
    QStringList parts;
    if (!missing.isEmpty()) parts << listCell(QStringLiteral("MISSING: "), missing);
    if (!extra.isEmpty()) parts << listCell(QStringLiteral("EXTRA: "), extra);
    return parts.join(u'\n');
}

double TStabilityTest::OverallAgreement() const
{
    const int all = agreements_ + disagreements_;
    return all == 0 ? 100.0 : agreements_ * 100.0 / all;
}

QString TStabilityTest::Title() const
{
    return QStringLiteral("OVERALL AGREEMENT: ") + StabilityPercent(OverallAgreement()) + u'%';
}

QString TStabilityTest::ReportTable() const
{
    QStringList lines;
    lines << QStringLiteral(" Code^Freq^Error^Pct^^Confusion List^Freq").replace(u'^', u'\t');
    QStringList body;
    for (const CodeCount& c : codes_) {
        // Tree codes that neither run used are left out, which also keeps the percentage below
        // from dividing by zero.
        if (c.occurrences <= 0) continue;
        body << u' ' + c.code + u'\t' + QString::number(c.occurrences) + u'\t' + QString::number(c.errors) + u'\t' +
                    StabilityPercent((c.occurrences - c.errors) * 100.0 / c.occurrences) + u'%';
    }
    QStringList pairs = confusions_.keys();
    std::sort(pairs.begin(), pairs.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    while (body.size() < pairs.size()) body << QStringLiteral("\t\t\t");
    // Each line ends up with seven cells to match the header: four for the code, an empty spacer,
    // then the pair and its count. The shorter of the two lists is filled up with empty cells.
    for (int i = 0; i < body.size(); ++i) {
        QString line = body[i] + u'\t';
        if (i < pairs.size()) line += u'\t' + pairs[i] + u'\t' + QString::number(confusions_.value(pairs[i]));
        else line += QStringLiteral("\t\t");
        lines << line;
    }
    return lines.join(u'\n');
}

}  // namespace AIStability
