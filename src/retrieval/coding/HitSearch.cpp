/*
 * Searches coded segments within the picked case groups, lays the hits out in the user's column
 * order and turns such rows into a report. SearchSegments wraps the retrieval source in a
 * GroupSource, which filters the cases and, while RetrieveCodings runs, collects each case's group
 * key and the image variables met. Both collections are complete only after that call, so headers
 * and cells are built afterwards. BuildHitReport works from plain titles and rows, and its
 * ReportBuilder follows the global settings in ReportOptionsFrm. The remaining functions handle
 * titles and variable names for the same list.
 */
#include "retrieval/coding/HitSearch.h"

#include <QHash>
#include <QSet>

namespace HitFrm {

using CodeRetrievalFrm::RetrievalSource;

QStringList DefaultColumnOrder() {
    // The placeholder holds the grouping variable's position until ReplaceVarCol puts a real title
    // there.
    return {QStringLiteral("Case"), QStringLiteral("Variable"), kVarPlaceholder, QStringLiteral("Code"),
            QStringLiteral("Text"), QStringLiteral("Coder"), QStringLiteral("Date")};
}

// Changes the first match only. Once the placeholder is gone, the previous title is what finds the
// column again: the placeholder becomes AGE, and a later call with AGE and SEX turns that into
// SEX. With no match the order stays as it is.
void ReplaceVarCol(QStringList& order, const QString& previousTitle, const QString& title) {
    for (QString& t : order)
        if (t == kVarPlaceholder || (!previousTitle.isEmpty() && t == previousTitle)) {
            t = title;
            return;
        }
}

namespace {

// The retrieval source seen through the picked groups: a case outside them is passed over as the
// grid view's filter passes over cases, and each case's key is kept for its rows.
class GroupSource : public RetrievalSource {
public:
    GroupSource(RetrievalSource& inner, const std::optional<QStringList>& groups,
                const std::function<QString(quint32)>& keyOf)
        : inner_(inner), keyOf_(keyOf) {
        // No list means no filter, while a list that is present but empty lets no case through.
        // Names are case-folded here and in inGridView, so letter case does not matter.
        if (groups) {
            picked_.emplace();
            for (const QString& g : *groups) picked_->insert(g.toCaseFolded());
        }
    }
    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        inner_.walk([&](quint32 record, int index, int count) {
            // inGridView takes no record, so the current one is noted before the visitor runs and
            // can ask about it.
            record_ = record;
            return visit(record, index, count);
        });
    }
    // The inner filter decides first, then the picked groups. The key is kept only for a case that
    // passes both, in its original spelling; without a keyOf function the record number serves as
    // key.
    bool inGridView() override {
        if (!inner_.inGridView()) return false;
        const QString key = keyOf_ ? keyOf_(record_) : QString::number(record_);
        if (picked_ && !picked_->contains(key.toCaseFolded())) return false;
        keys.insert(record_, key);
        return true;
    }
    // Besides answering, it remembers the image variables asked about; SearchSegments needs them
    // for the column title and the cells of areas.
    bool isImageVar(const QString& v) override {
        const bool image = inner_.isImageVar(v);
        if (image) imageVars.insert(v);
        return image;
    }
    QByteArray storedDocument(const QString& v) override { return inner_.storedDocument(v); }
    QString areaText(const QString& v) override { return inner_.areaText(v); }
    QImage areaPicture(const QString& v, const QString& name, int maxSize) override {
        return inner_.areaPicture(v, name, maxSize);
    }
    QString caseDesc() override { return inner_.caseDesc(); }
    QString valueOrLabel(const QString& v) override { return inner_.valueOrLabel(v); }
    bool mayView(const QString& name) override { return inner_.mayView(name); }
    // The code itself is the answer; the inner source is not asked.
    QString categoryOf(const QString& code) override { return code; }

    // Filled during the walk and read by SearchSegments once the retrieval has returned.
    QHash<quint32, QString> keys;
    QSet<QString> imageVars;

private:
    // Held by reference, so the inner source has to outlive this wrapper.
    RetrievalSource& inner_;
    std::function<QString(quint32)> keyOf_;
    std::optional<QSet<QString>> picked_;
    quint32 record_ = 0;
};

}  // namespace

// With the order Case, AGE, Text and AGE as group title, the header becomes an empty title, Case,
// AGE, Text, and each row holds the locator, the case, the group's text and the segment.
// textColumn is then 3.
SearchResult SearchSegments(const SearchInput& in, RetrievalSource& source,
                            const std::function<QString(quint32)>& keyOf,
                            const std::function<QString(const QString&)>& groupText,
                            const std::function<bool(int)>& progress) {
    using namespace CodeRetrievalFrm;
    SearchResult out;
    CodingQuery q;
    q.memoList = in.docVars;
    q.docVars = in.docVars;
    q.codes = in.codes;
    RetrievalOptions options;
    options.progress = progress;
    GroupSource groups(source, in.groupValues, keyOf);
    // This call drives the walk and thereby fills groups.keys and groups.imageVars, so nothing may
    // read them earlier.
    const RetrievalResult found = RetrieveCodings(q, groups, options);
    // An image variable met in any searched case renames the text column for the whole list.
    out.imageSeen = !groups.imageVars.isEmpty();

    // The untitled first column is the locator, matching the first cell of each row below.
    out.header << QString();
    for (const QString& t : in.columnOrder)
        out.header << (t == QLatin1String("Text") && out.imageSeen ? QStringLiteral("CONTENT") : t);
    // Column 0 is the locator, so a text column that is found has an index of at least 1; without
    // one the value is -1.
    out.textColumn = int(out.header.indexOf(out.imageSeen ? QStringLiteral("CONTENT") : QStringLiteral("Text")));

    QHash<QString, int> sourceColumn{{QStringLiteral("Case"), kCaseCol},   {QStringLiteral("Variable"), kVariableCol},
                                     {QStringLiteral("Code"), kCodeCol},   {QStringLiteral("Text"), kTextCol},
                                     {QStringLiteral("Coder"), kCoderCol}, {QStringLiteral("Date"), kDateCol}};
    out.rows.reserve(found.rows.size());
    for (const HitRow& hit : found.rows) {
        HitRow row;
        row.record = hit.record;
        row.picture = hit.picture;
        row.cells.reserve(out.header.size());
        row.cells << hit.cells.value(found.locatorColumn);
        // Goes by the caller's titles, not out.header, because the text column may have been
        // renamed there and sourceColumn knows it only as Text.
        for (const QString& t : in.columnOrder) {
            // Tested before the fixed titles, so a group title that equals one of them shows the
            // group's value.
            if (t == in.groupTitle) {
                const QString key = groups.keys.value(hit.record);
                row.cells << (groupText ? groupText(key) : key);
            } else {
                const auto it = sourceColumn.constFind(t);
                // A title known to neither gives an empty cell, which keeps the cells in step with
                // the header.
                row.cells << (it == sourceColumn.constEnd() ? QString() : hit.cells.value(it.value()));
            }
        }
        // An area has no text: its cell keeps the code, which exports and sorting then read.
        if (out.textColumn > 0 && groups.imageVars.contains(hit.cells.value(kVariableCol)))
            row.cells[out.textColumn] = hit.cells.value(kCodeCol);
        out.rows.append(std::move(row));
    }
    return out;
}

QString TitleString(const QStringList& codes, const QString& variable, const QStringList& renderedValues) {
    // The two-argument form of arg fills both places at once, so a percent sign and digit inside a
    // code name is not taken for a place. Codes A and B, variable DOC and values 1 and 2 give Code
    // in A, B, then on a new line for DOC  in 1, 2.
    QString title = QStringLiteral("Code in %1 \nfor %2  in ").arg(codes.join(u'|'), variable) + renderedValues.join(u'|');
    // Runs over the finished title, so a bar inside a name becomes a comma too.
    title.replace(u'|', QStringLiteral(", "));
    title.remove(u'"');
    return title;
}

QStringList VariablesToShow(const QString& text) {
    QString t = text;
    // Brackets and character 31 count as separators like the semicolon: DOC [AGE; SEX] gives DOC,
    // AGE and SEX.
    for (QChar c : {QChar(u'['), QChar(u']'), QChar(31)}) t.replace(c, u';');
    QStringList out;
    for (const QString& part : t.split(u';', Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty()) out << part.trimmed();
    return out;
}

bool IsTicked(const QString& name, const QString& toShow, const QString& oldHitVarList) {
    // The empty name is refused first, because every string contains the empty string.
    return !name.isEmpty() && (toShow.contains(name) || oldHitVarList.contains(name));
}

bool IsVariableColumn(const QString& title, const QString& groupTitle) {
    // Variables are told from the fixed columns by their capitals: AGE passes, Case does not.
    // CONTENT passes as well, which is why the report leaves it out by name.
    return !title.isEmpty() && title == title.toUpper() && title != groupTitle;
}

namespace {

// Collects the paragraphs in out. The header, rows and group title are references to the caller's
// data, so a builder must not outlive the call that made it.
struct ReportBuilder {
    const QStringList& header;
    const QVector<QStringList>& rows;
    const QString& groupTitle;
    QVector<CodingReport::Paragraph> out;
    bool layout0 = true, showCode = false, showVar = false;

    int col(const QString& title) const { return int(header.indexOf(title)); }
    // A title missing from the header gives an empty string, so callers need not check for the
    // column.
    QString cell(int r, const QString& title) const {
        const int c = col(title);
        return c < 0 ? QString() : rows[r].value(c);
    }
    bool manyValues(const QString& title) const {
        const int c = col(title);
        if (c < 0 || rows.isEmpty()) return false;
        // Comparing with the first row is enough, since any second value must differ from it
        // somewhere.
        for (const QStringList& row : rows)
            if (row.value(c) != rows.first().value(c)) return true;
        return false;
    }
    void text(const QString& t, int indent) {
        CodingReport::Paragraph p;
        p.text = t;
        p.indent = indent;
        out.append(p);
    }
    void line(const QVector<CodingReport::Run>& runs) {
        CodingReport::Paragraph p;
        p.kind = layout0 ? CodingReport::Paragraph::Reference : CodingReport::Paragraph::RightReference;
        p.runs = runs;
        out.append(p);
    }
    // Writes up to two lines, case with variable and then code with coder and date, followed by
    // one line per variable column if asked for. A line with nothing to show is left out.
    void reference(int r) {
        using ReportOptionsFrm::RO_CaseLabel, ReportOptionsFrm::RO_Coder, ReportOptionsFrm::RO_CodingDate;
        if (RO_CaseLabel || showVar) {
            QVector<CodingReport::Run> runs;
            if (RO_CaseLabel) runs += {{QStringLiteral("CASE: "), true}, {cell(r, QStringLiteral("Case")), false}};
            // The gap is added only after a case label, so the line never starts with blanks.
            if (showVar)
                runs += {{(RO_CaseLabel ? QStringLiteral("    ") : QString()) + QStringLiteral("VARIABLE: "), true},
                         {cell(r, QStringLiteral("Variable")), false}};
            line(runs);
        }
        if (showCode || RO_Coder || RO_CodingDate) {
            QVector<CodingReport::Run> runs;
            if (showCode) runs += {{QStringLiteral("CODE: "), true}, {cell(r, QStringLiteral("Code")), false}};
            if (RO_Coder)
                runs += {{(runs.isEmpty() ? QString() : QStringLiteral("    ")) + QStringLiteral("CODER: "), true},
                         {cell(r, QStringLiteral("Coder")), false}};
            if (RO_CodingDate) {
                // The date follows whatever was put before it, by 3 spaces in the first layout and
                // 4 in the other.
                const QString gap = runs.isEmpty() ? QString() : QString(layout0 ? 3 : 4, u' ');
                runs += {{gap + QStringLiteral("DATE: "), true}, {cell(r, QStringLiteral("Date")), false}};
            }
            line(runs);
        }
        // The seven default titles and the locator make eight columns, so only a wider header is
        // looked through for variables.
        if (ReportOptionsFrm::RO_Variables && header.size() > 8)
            for (int c = 0; c < header.size(); ++c)
                if (IsVariableColumn(header[c], groupTitle) && header[c] != QLatin1String("CONTENT"))
                    line({{header[c] + QStringLiteral(": "), true}, {rows[r].value(c), false}});
        if (layout0) text(QString(), 0);
    }
};

}  // namespace

// Rows are counted from 0 here, since the titles come separately in header. The title and a blank
// paragraph come first, then each hit with its reference lines.
QVector<CodingReport::Paragraph> BuildHitReport(const QString& title, const QStringList& header,
                                                const QVector<QStringList>& rows, const QString& groupTitle,
                                                const std::function<bool(const QString&)>& isImageVar,
                                                QChar paragraphMark) {
    using namespace ReportOptionsFrm;
    ReportBuilder b{header, rows, groupTitle, {}};
    b.layout0 = RO_Layout != 1;
    // With RO_ManyCodes set, the code is named only if the rows hold more than one: a list coded
    // entirely with Joy does not repeat it at each hit. RO_ManyDocs does the same for the
    // variable.
    b.showCode = RO_CodeName && (!RO_ManyCodes || b.manyValues(QStringLiteral("Code")));
    b.showVar = RO_DocVar && (!RO_ManyDocs || b.manyValues(QStringLiteral("Variable")));
    CodingReport::Paragraph t;
    t.kind = CodingReport::Paragraph::Title;
    t.text = title;
    b.out.append(t);
    b.text(QString(), 0);
    // The text column has either name, depending on whether the search met an image variable.
    const int textCol = b.col(QStringLiteral("Text")) >= 0 ? b.col(QStringLiteral("Text")) : b.col(QStringLiteral("CONTENT"));
    for (int r = 0; r < rows.size(); ++r) {
        // The reference stands above the hit in this layout and below it in the other, so exactly
        // one of the two calls runs for a row.
        if (b.layout0) b.reference(r);
        // Without an isImageVar function every hit is treated as text.
        if (isImageVar && isImageVar(b.cell(r, QStringLiteral("Variable")))) {
            b.text(QString(), 500);
            CodingReport::Paragraph p;
            p.kind = CodingReport::Paragraph::Picture;
            // The paragraph carries only the row's index, not the picture, so the rows must keep
            // their order until the report is rendered.
            p.row = r;
            b.out.append(p);
        } else {
            // Without a text column the hit still gets its paragraph, an empty one.
            b.text(CodingReport::RestoreReturns(textCol < 0 ? QString() : rows[r].value(textCol), paragraphMark),
                   b.layout0 ? 500 : 0);
        }
        if (b.layout0) {
            b.text(QString(), 300);
        } else {
            b.reference(r);
            b.text(QString(), 0);
        }
    }
    return b.out;
}

}  // namespace HitFrm
