/*
 * Adjusts and checks a coding query before it runs, and rebuilds one from the options of a logged
 * run. The functions work on the CodingQuery or values passed in; only QueryFromLogOptions reads
 * from elsewhere, the option list held by LogFrm, which must be filled before the call. It hands
 * each condition's text to ReadCondition. The second condition counts only when isIf and isAnd are
 * both set, so its fields may hold leftovers otherwise.
 */
#include "retrieval/coding/CodeRetrievalRules.h"

#include "core/DataM.h"

namespace CodeRetrievalFrm {

namespace {

bool noDistanceForImages(int criterion) {
    return criterion == FollowedBy || criterion == PrecededBy;
}

QString graphicMessage(int criterion) {
    return QStringLiteral("The ") + CriteriaTexts().value(criterion).toUpper() +
           QStringLiteral(" operator is not supported with graphic types!");
}

// "A; B" or "A;B" into its items, blanks around each removed.
QStringList splitItems(const QString& value) {
    // Empty items are dropped: "A;; B;" gives A and B.
    QStringList items;
    for (const QString& part : value.split(u';')) {
        const QString item = part.trimmed();
        if (!item.isEmpty()) items.append(item);
    }
    return items;
}

}  // namespace

QStringList FixGraphicCriteria(CodingQuery& q, bool hasText, bool hasImage) {
    QStringList messages;
    if (!hasImage) return messages;
    const bool second = q.isIf && q.isAnd;
    if (q.isIf && noDistanceForImages(q.criteria)) {
        messages.append(graphicMessage(q.criteria));
        q.criteria = Overlapping;
    } else if (second && noDistanceForImages(q.criteria2)) {
        messages.append(graphicMessage(q.criteria2));
        q.criteria2 = Overlapping;
    }
    // Near is refused only for a mix of text and images, whose distances have different units (see
    // DistanceUnit); with images alone it stays. Both criteria are reset here, whichever of them
    // was Near.
    if (hasText && ((q.isIf && q.criteria == Near) || (second && q.criteria2 == Near))) {
        messages.append(QStringLiteral("The NEAR operator is not supported for analyzing both text and graphic data"));
        q.criteria = Overlapping;
        q.criteria2 = Overlapping;
    }
    return messages;
}

// Codes left in codes2 or codes22 by a condition that is switched off neither help nor hinder.
bool SearchEnabled(const CodingQuery& q) {
    return !q.codes.isEmpty() && (!q.codes2.isEmpty() || !q.isIf) && !q.docVars.isEmpty() &&
           (!(q.isIf && q.isAnd) || !q.codes22.isEmpty());
}

bool ParameterVisible(int criteria, int criteria2) {
    auto distant = [](int c) { return c == FollowedBy || c == PrecededBy || c == Near; };
    return distant(criteria) || distant(criteria2);
}

QString DistanceUnit(bool hasText, bool hasImage) {
    // With nothing checked the unit is "paragraphs" as well.
    return hasImage && !hasText ? QStringLiteral("pixels") : QStringLiteral("paragraphs");
}

// "is not enclosing A; B" sets isBool to 1, takes the criterion from "enclosing" and splits what
// follows it into A and B. When no criterion text is found, criteria keeps its value and codes is
// emptied, so SearchEnabled refuses the query while that condition is in force.
void ReadCondition(const QString& value, int& isBool, int& criteria, QStringList& codes) {
    isBool = value.startsWith(QStringLiteral("is not")) ? 1 : 0;
    for (int c = 0; c < kCriterionCount; ++c) {
        const qsizetype at = value.indexOf(CriteriaTexts()[c]);
        if (at < 0) continue;
        criteria = c;
        codes = splitItems(value.mid(at + CriteriaTexts()[c].size()));
        return;
    }
    codes.clear();
}

void QueryFromLogOptions(CodingQuery& q) {
    if (LogFrm::isOptionStr(QStringLiteral("Search in:")))
        q.docVars = splitItems(LogFrm::GetOptionStr(QStringLiteral("Search in:"), QString()));
    if (LogFrm::isOptionStr(QStringLiteral("Codes:")))
        q.codes = splitItems(LogFrm::GetOptionStr(QStringLiteral("Codes:"), QString()));
    // Not guarded by isOptionStr like the two above: a run logged without this option had no added
    // variables, so the list must become empty.
    q.addedVars = splitItems(LogFrm::GetOptionStr(QStringLiteral("Add variables:"), QString()));
    q.isIf = LogFrm::isOptionStr(QStringLiteral("Conditions:"));
    if (q.isIf) ReadCondition(LogFrm::GetOptionStr(QStringLiteral("Conditions:"), QString()), q.isBool, q.criteria, q.codes2);
    q.isAnd = false;
    // The first joining text that has an option line decides isAndOr, and the search stops there.
    for (int k = 0; k < AndOrTexts().size(); ++k) {
        const QString key = AndOrTexts()[k] + u':';
        if (!LogFrm::isOptionStr(key)) continue;
        q.isAnd = true;
        q.isAndOr = k;
        ReadCondition(LogFrm::GetOptionStr(key, QString()), q.isBool2, q.criteria2, q.codes22);
        break;
    }
    if (LogFrm::isOptionStr(QStringLiteral("Parameter:"))) {
        bool ok = false;
        // Only the part before the first blank is read: "5 paragraphs" gives 5. Text that is no
        // number, or one outside 1 to 100, leaves the distance as it was.
        const int d = LogFrm::GetOptionStr(QStringLiteral("Parameter:"), QString()).section(u' ', 0, 0).toInt(&ok);
        if (ok && d >= 1 && d <= 100) q.distance = d;
    }
}

}  // namespace CodeRetrievalFrm
