/*
 * Turns retrieved codings into the fields, value labels and case values of a new project.
 * CollectHitLists gathers the distinct names and record numbers from the hit rows; ExportFields,
 * ValueLabelLines and ExportValues then describe the table, the label lines and one case.
 * Categories, codes, cases, coders and document variables are stored as 1-based positions in
 * lists, so the label lines and the values have to be made from the same lists in the same order.
 * CodingOfHit fills a coding from a hit row, and OnlyRecords narrows a source to chosen records.
 */
#include "retrieval/coding/RetrievalExport.h"

#include <QFileInfo>

#include <algorithm>

#include "platform/runtime/DateTime.h"

namespace RetrievalExport {

const QStringList& ReservedNames() {
    static const QStringList names = {
        QStringLiteral("CATEGORY"), QStringLiteral("CODE"),     QStringLiteral("CASE"),
        QStringLiteral("CODER"),    QStringLiteral("CODEDATE"), QStringLiteral("CONTENTVAR"),
        QStringLiteral("NBWORDS"),  QStringLiteral("PCTWORDS"), QStringLiteral("SEGMENT"),
        QStringLiteral("NOPIXELS"), QStringLiteral("PCTPIXELS"), QStringLiteral("IMAGEAREA")};
    return names;
}

// Names are compared with a ";" on both sides, so only whole names match: "CODED" passes although
// "CODE" is reserved. The first conflict ends the search.
QString ReservedNameMessage(const QStringList& addedVars) {
    const QString reserved = u';' + ReservedNames().join(u';') + u';';
    for (const QString& v : addedVars)
        if (reserved.contains(u';' + v + u';'))
            return QStringLiteral("Variable %1 conflicts with Korvadel variables.").arg(v) + QStringLiteral("\r\n") +
                   QStringLiteral("Remove this variable from the list or rename it.");
    return {};
}

// Only the part after the last dot of the file name is replaced: "study.v2.abc" becomes
// "study.v2.hprj", and "study" becomes "study.hprj".
QString ProjectFileName(const QString& chosen) {
    const QFileInfo info(chosen);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? chosen : chosen.left(chosen.size() - suffix.size() - 1);
    return base + QStringLiteral(".hprj");
}

// With no project open the second name is empty and nothing counts as the current project.
bool IsCurrentProject(const QString& projectFile, const QString& currentProject) {
    return !currentProject.isEmpty() && projectFile.compare(currentProject, Qt::CaseInsensitive) == 0;
}

namespace {

void sortUnique(QStringList& list) {
    list.sort();
    list.removeDuplicates();
}

// Gives the number stored for a list item. Counting from 1 matches the numbers that block writes,
// and leaves 0 for an item without a label.
int position(const QStringList& list, const QString& item) {
    return int(list.indexOf(item)) + 1;  // 0 when absent
}

// Writes a heading of name, TAB and number of labels, then one numbered line per label. Two coders
// Ann and Bob give "CODER", TAB, "2", then "1 = 'Ann'" and "2 = 'Bob'". An empty list still gets
// its heading, with 0.
void block(QStringList& lines, const QString& name, const QStringList& labels) {
    lines.append(name + u'\t' + QString::number(labels.size()));
    for (int i = 0; i < labels.size(); ++i)
        lines.append(QString::number(i + 1) + QStringLiteral(" = '") + labels[i] + u'\'');
}

}  // namespace

HitLists CollectHitLists(const QVector<QStringList>& rows, int locatorColumn) {
    using namespace CodeRetrievalFrm;
    HitLists l;
    for (const QStringList& row : rows) {
        const QString locator = row.value(locatorColumn);
        // A row without a locator points to no coding, so its names must not take up label
        // numbers.
        if (locator.isEmpty()) continue;
        l.coders.append(row.value(kCoderCol));
        l.cases.append(row.value(kCaseCol));
        l.categories.append(row.value(kCategoryCol));
        bool ok = false;
        // The locator starts with the record number, ended by a TAB. If that part is no number,
        // the row's names are still collected but no record is added.
        const quint32 record = locator.section(u'\t', 0, 0).toUInt(&ok);
        if (ok && !l.records.contains(record)) l.records.append(record);
    }
    sortUnique(l.coders);
    sortUnique(l.cases);
    sortUnique(l.categories);
    std::sort(l.records.begin(), l.records.end());
    return l;
}

// The field order is fixed: the common fields, those for text, those for images, the memo, then
// the added variables in the caller's order. The names must stay the same as those in
// ExportValues, which pairs values with fields by name.
QVector<FieldDef> ExportFields(bool hasText, bool hasImage, const QVector<AddedVar>& added, const QString& stringType) {
    QVector<FieldDef> f = {{QStringLiteral("R3C_N0"), QStringLiteral("C"), 12, 0},
                           {QStringLiteral("CATEGORY"), QStringLiteral("I"), 4, 0},
                           {QStringLiteral("CODE"), QStringLiteral("I"), 4, 0},
                           {QStringLiteral("CASE"), QStringLiteral("I"), 4, 0},
                           {QStringLiteral("CODER"), QStringLiteral("I"), 4, 0},
                           {QStringLiteral("CODEDATE"), QStringLiteral("D"), 10, 0},
                           {QStringLiteral("CONTENTVAR"), QStringLiteral("I"), 4, 0}};
    if (hasText)
        f += {{QStringLiteral("NBWORDS"), QStringLiteral("I"), 4, 0},
              {QStringLiteral("PCTWORDS"), QStringLiteral("B"), 10, 1},
              {QStringLiteral("SEGMENT"), QStringLiteral("T"), 10, 0}};
    if (hasImage)
        f += {{QStringLiteral("NOPIXELS"), QStringLiteral("B"), 10, 1},
              {QStringLiteral("PCTPIXELS"), QStringLiteral("B"), 10, 1},
              {QStringLiteral("IMAGEAREA"), QStringLiteral("G"), 10, 0}};
    f.append({QStringLiteral("MEMO"), QStringLiteral("T"), 10, 0});
    for (const AddedVar& v : added) {
        switch (v.kind) {
        // Only strings take their length from the variable; the other kinds have fixed lengths.
        case AddedVar::String: f.append({v.name, stringType, v.size, 0}); break;
        case AddedVar::Integer: f.append({v.name, QStringLiteral("I"), 4, 0}); break;
        case AddedVar::Boolean: f.append({v.name, QStringLiteral("L"), 10, 1}); break;
        case AddedVar::Float: f.append({v.name, QStringLiteral("B"), 10, 1}); break;
        case AddedVar::Date: f.append({v.name, QStringLiteral("D"), 10, 0}); break;
        }
    }
    return f;
}

// The position of a label in its list is the number ExportValues stores for it, so sorting or
// filtering a list between the two calls would attach wrong labels to the cases. Added variables
// bring their label lines ready made, and their count is the number of those lines.
QStringList ValueLabelLines(const HitLists& lists, const QStringList& codeList, const QStringList& docVars,
                            const QVector<AddedVar>& added) {
    QStringList lines;
    block(lines, QStringLiteral("CATEGORY"), lists.categories);
    block(lines, QStringLiteral("CODE"), codeList);
    block(lines, QStringLiteral("CASE"), lists.cases);
    block(lines, QStringLiteral("CODER"), lists.coders);
    block(lines, QStringLiteral("CONTENTVAR"), docVars);
    for (const AddedVar& v : added) {
        lines.append(v.name + u'\t' + QString::number(v.labelLines.size()));
        lines += v.labelLines;
    }
    return lines;
}

QVector<FieldValue> ExportValues(const ExportCoding& c, const QString& key, const HitLists& lists,
                                 const QStringList& codeList, const QStringList& docVars, bool hasText, bool hasImage,
                                 const QVector<AddedVar>& added, const kv::rt::TFormatSettings& fs) {
    QVector<FieldValue> v;
    v.append({QStringLiteral("R3C_N0"), key});
    v.append({QStringLiteral("CATEGORY"), position(lists.categories, c.category)});
    // An exact match is tried first, so that codes differing only in letter case keep their own
    // numbers. Only when there is none does the first match that ignores case count; 0 remains if
    // that fails too.
    int code = position(codeList, c.code);
    if (code == 0)
        for (int i = 0; i < codeList.size() && code == 0; ++i)
            if (codeList[i].compare(c.code, Qt::CaseInsensitive) == 0) code = i + 1;
    v.append({QStringLiteral("CODE"), code});
    v.append({QStringLiteral("CASE"), position(lists.cases, c.caseDesc)});
    v.append({QStringLiteral("CODER"), position(lists.coders, c.coder)});
    kv::rt::TDateTime date = 0;
    // A date that cannot be read with the given format settings becomes a null value, which leaves
    // the field empty instead of storing day 0.
    v.append({QStringLiteral("CODEDATE"),
              kv::rt::TryStrToDate(c.date, date, fs) ? QVariant(kv::rt::DateTimeToQDate(date)) : QVariant()});
    v.append({QStringLiteral("CONTENTVAR"), position(docVars, c.docVar)});
    if (!c.image) {
        v.append({QStringLiteral("NBWORDS"), c.words});
        // 30 coded words in a document of 120 give 25.0. A document without words gives null,
        // which also avoids dividing by zero.
        v.append({QStringLiteral("PCTWORDS"), c.docWords > 0 ? QVariant(c.words * 100.0 / c.docWords) : QVariant()});
        v.append({QStringLiteral("SEGMENT"), c.segmentRtf});
    } else {
        // A negative pixel count, the default of -1, means that no figure is known, and both pixel
        // fields are then left out. The percentage also needs the image's size: 50 of 200 thousand
        // pixels give 25.
        if (c.pixelsK >= 0) {
            v.append({QStringLiteral("NOPIXELS"), c.pixelsK});
            if (c.imageAreaK > 0) v.append({QStringLiteral("PCTPIXELS"), c.pixelsK / c.imageAreaK * 100.0});
        }
        if (!c.imageArea.isEmpty()) v.append({QStringLiteral("IMAGEAREA"), c.imageArea.toUtf8()});
    }
    (void)hasText, (void)hasImage;
    v.append({QStringLiteral("MEMO"), c.memoRtf});
    // Added values are matched to the variables by position; if the coding has fewer values, the
    // rest are empty strings.
    for (int k = 0; k < added.size(); ++k) v.append({added[k].name, c.addedValues.value(k)});
    return v;
}

// Missing cells read as empty text or 0. The image flag, the document's word count, the rich texts
// and the pixel figures keep their defaults here and have to be set before ExportValues, which
// chooses between text and image fields by that flag.
ExportCoding CodingOfHit(const CodeRetrievalFrm::HitRow& row, const CodeRetrievalFrm::RetrievalResult& result) {
    using namespace CodeRetrievalFrm;
    const QStringList& c = row.cells;
    ExportCoding e;
    e.category = c.value(kCategoryCol);
    e.code = c.value(kCodeCol);
    e.caseDesc = c.value(kCaseCol);
    e.coder = c.value(kCoderCol);
    e.date = c.value(kDateCol);
    e.memoText = c.value(kMemoCol);
    const QString locator = c.value(result.locatorColumn);
    e.record = locator.section(u'\t', 0, 0).toUInt();
    e.docVar = locator.section(u'\t', 1, 1);
    // The locator is record, TAB, document variable, TAB, coding name. Taking everything from the
    // third part on keeps a name whole even if it contains a TAB.
    e.codingName = locator.section(u'\t', 2);
    e.words = c.value(kWordsCol).toInt();
    // The added variables stand side by side from column base - 1: with a base of 12 and two
    // variables, columns 11 and 12 are read.
    for (int k = 0; k < result.addedCount; ++k) e.addedValues.append(c.value(result.base - 1 + k));
    return e;
}

namespace {

// Passes on the walk of another source for the listed records only. The other questions go
// straight to the inner source; they carry no record number, so they are answered for the case it
// is at.
class RecordsSource : public CodeRetrievalFrm::RetrievalSource {
public:
    RecordsSource(RetrievalSource& inner, const QList<quint32>& records) : inner_(inner), records_(records) {}
    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        int index = 0;
        const int count = int(records_.size());
        // Positions and total are counted anew, so progress fits the shorter walk: with records 2
        // and 5, the visitor gets (2, 0, 2) and (5, 1, 2).
        inner_.walk([&](quint32 record, int, int) {
            // Returning true goes on to the next case; false here would end the walk at the first
            // record not listed.
            if (!records_.contains(record)) return true;
            return visit(record, index++, count);
        });
    }
    bool isImageVar(const QString& v) override { return inner_.isImageVar(v); }
    QByteArray storedDocument(const QString& v) override { return inner_.storedDocument(v); }
    QString areaText(const QString& v) override { return inner_.areaText(v); }
    QImage areaPicture(const QString& v, const QString& name, int maxSize) override {
        return inner_.areaPicture(v, name, maxSize);
    }
    QString caseDesc() override { return inner_.caseDesc(); }
    QString valueOrLabel(const QString& v) override { return inner_.valueOrLabel(v); }
    // The cases are those of the hits, which the grid view's filter already let through.
    bool inGridView() override { return true; }
    bool mayView(const QString& name) override { return inner_.mayView(name); }
    QString categoryOf(const QString& code) override { return inner_.categoryOf(code); }

private:
    RetrievalSource& inner_;
    QList<quint32> records_;
};

}  // namespace

// The result keeps a reference to inner, which must outlive it, but its own copy of the record
// list.
std::unique_ptr<CodeRetrievalFrm::RetrievalSource> OnlyRecords(CodeRetrievalFrm::RetrievalSource& inner,
                                                                 const QList<quint32>& records) {
    return std::make_unique<RecordsSource>(inner, records);
}

}  // namespace RetrievalExport
