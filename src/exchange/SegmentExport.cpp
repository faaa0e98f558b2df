/*
 * Copies the coded segments of a project's documents into a new case table and writes the label,
 * structure and options lines that go with it. A mode from 10 to 31 picks the layout: TableLayout
 * turns it into fields, CreateCaseTable makes the table, and ExportSegments walks the cases of the
 * Source and posts rows. Texts are copied between rich-text documents with their coding markers,
 * since later steps find codings by those markers. Coders, categories and descriptors are stored
 * as numbers whose texts gather in Lists during the export, so ValueLabelLines has to run after
 * ExportSegments.
 */
#include "exchange/SegmentExport.h"

#include <QDateTime>
#include <QHash>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <optional>

#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "document/CodingNames.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/DocumentMarkers.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/DateTime.h"

namespace SegmentExport {

namespace {

using richtext::MarkerAt;
using richtext::MarkerKind;
using richtext::RichText;

// These names tie the parts together: TableLayout creates the fields, the exporter looks them up
// by name when posting, and the label and structure lines repeat them. A value set under a name
// that the layout lacks is passed over when the row is posted.
const QString kCaseNo = QStringLiteral("CASENO");
const QString kCaseDesc = QStringLiteral("CASEDESC");
const QString kCategory = QStringLiteral("CATEGORY");
const QString kCode = QStringLiteral("CODE");
const QString kCoder = QStringLiteral("CODER");
const QString kCodeDate = QStringLiteral("CODEDATE");
const QString kContentVar = QStringLiteral("CONTENTVAR");
const QString kSegment = QStringLiteral("SEGMENT");
const QString kSegments = QStringLiteral("SEGMENTS");
const QString kMemo = QStringLiteral("MEMO");
const QString kRecordId = QStringLiteral("R3C_N0");

bool isBookmarkMarker(const MarkerAt& m) {
    return m.kind == MarkerKind::BookmarkStart || m.kind == MarkerKind::BookmarkEnd;
}
bool isLinkMarker(const MarkerAt& m) {
    return m.kind == MarkerKind::HyperlinkStart || m.kind == MarkerKind::HyperlinkEnd;
}

// The position (from 1) of a text in a list of texts met so far, appended when new.
int metPosition(QStringList& list, const QString& text) {
    // The comparison is exact, so two spellings that differ in case get two numbers. The number
    // returned is what the row stores, and labelBlock numbers the same list from 1, so entries
    // must not be reordered or removed once rows refer to them.
    qsizetype i = list.indexOf(text);
    if (i < 0) {
        list.append(text);
        i = list.size() - 1;
    }
    return int(i) + 1;
}

// Writes a header with the name and the number of labels, then one numbered line for each label.
// Two categories "A" and "B" give "CATEGORY", a tab and "2", then "1 = 'A'" and "2 = 'B'".
void labelBlock(QStringList& lines, const QString& name, const QStringList& labels) {
    lines.append(name + u'\t' + QString::number(labels.size()));
    for (int i = 0; i < labels.size(); ++i)
        lines.append(QString::number(i + 1) + QStringLiteral(" = '") + labels[i] + u'\'');
}

// A structure line of the export's own variables: name, alignment, read-only "0", width 10,
// decimal "0", the description in column 14 and nothing after it.
QString ownStructureLine(const QString& name, const QString& alignment, const QString& description,
                         const QString& longDescription = QString()) {
    // Five columns come first, so nine tabs put the description in the fourteenth column and four
    // more put the long description in the eighteenth. Changing the number of tabs moves the texts
    // to other columns.
    return name + u'\t' + alignment + QStringLiteral("\t0\t10\t0") + QString(9, u'\t') + description +
           QString(4, u'\t') + longDescription;
}

QString plainOf(const RichText& doc) {
    return doc.Text();
}

}  // namespace

// --- Lists and modes --------------------------------------------------------------------------

const QStringList& SplitCaseItems() {
    // The position of an item here is the caseSplit that SplitVarItems and ModeOf work with: 0
    // keeps the cases, 1 makes a case of each coding, 2 merges the segments of a code. The order
    // must therefore stay as it is.
    static const QStringList items = {QStringLiteral("None (keep same cases)"), QStringLiteral("Every coded segment"),
                                      QStringLiteral("Merged coded segments")};
    return items;
}

const QStringList& AllSplitVarItems() {
    static const QStringList items = {QStringLiteral("None (store in a single document)"), QStringLiteral("Above codes"),
                                      QStringLiteral("Other codes"), QStringLiteral("Current document variables")};
    return items;
}

QStringList SplitVarItems(int caseSplit) {
    // The texts are matched literally against AllSplitVarItems, so a wording changed there must be
    // changed here too. Without case splitting three items remain, otherwise two.
    QStringList items = AllSplitVarItems();
    if (caseSplit == 0) {
        items.removeAll(QStringLiteral("Other codes"));
    } else {
        items.removeAll(QStringLiteral("Current document variables"));
        items.removeAll(QStringLiteral("Above codes"));
    }
    return items;
}

int ModeOf(int caseSplit, int varSplit) {
    // varSplit counts in the shortened list of SplitVarItems, not in the full one. "Current
    // document variables" is third there, so caseSplit 0 and varSplit 2 give 12; "Other codes" is
    // second, so caseSplit 1 and varSplit 1 give 21. The position in the full list, 3, would give
    // 13, which TableLayout rejects as unknown.
    return 10 * caseSplit + varSplit + 10;
}

// --- Table layout -----------------------------------------------------------------------------

bool Layout::has(const QString& field) const {
    return std::any_of(fields.begin(), fields.end(), [&](const FieldDef& f) { return f.name == field; });
}

QString Layout::fieldOfCode(const QString& code) const {
    // fieldCodes and codeFields run in parallel, entry by entry. A code without a field gives an
    // empty name, which the exporter's store() takes as nothing to store.
    for (int i = 0; i < fieldCodes.size(); ++i)
        if (fieldCodes[i].compare(code, Qt::CaseInsensitive) == 0) return codeFields[i];
    return {};
}

QString CodeFieldName(const QString& code, int position, const QStringList& reserved) {
    QString name = code;
    const bool valid = KMisc::ValidVarName(name);
    if (!valid || reserved.contains(name)) name = QStringLiteral("VAR") + QString::number(position);
    return name;
}

Layout TableLayout(const Options& o) {
    Layout l;
    const QString text = QStringLiteral("T");
    const QString integer = QStringLiteral("I");
    l.fields = {{kRecordId, QStringLiteral("C"), 12, 0}, {kCaseNo, integer, 4, 0}, {kCaseDesc, integer, 4, 0}};
    QStringList reserved = {kRecordId, kCaseNo, kCaseDesc};
    for (const AddedVar& v : o.added) {
        reserved.append(v.name.toUpper());
        switch (v.kind) {
        // A string variable of size 0 still gets a length of 1.
        case AddedVar::String: l.fields.append({v.name, o.stringType, std::max(1, v.size), 0}); break;
        case AddedVar::Integer: l.fields.append({v.name, integer, 4, 0}); break;
        case AddedVar::Boolean: l.fields.append({v.name, QStringLiteral("L"), 10, 1}); break;
        case AddedVar::Float: l.fields.append({v.name, QStringLiteral("B"), 10, 1}); break;
        case AddedVar::Date: l.fields.append({v.name, QStringLiteral("D"), 10, 1}); break;
        case AddedVar::DateTime: l.fields.append({v.name, QStringLiteral("Z"), 10, 1}); break;
        }
    }
    // The names are reserved in every mode, even where the layout has no such field. A code named
    // MEMO in fourth place thus becomes VAR4 in mode 11 too.
    reserved << kCategory << kCode << kCoder << kCodeDate << kContentVar << kSegment << kMemo;

    // A code's field is "VAR" and its position in its own list when its name cannot be a
    // field's or is taken, also by the field of a code before it.
    auto codeFields = [&](const QStringList& list, const QStringList& ticked) {
        for (int i = 0; i < list.size(); ++i) {
            if (!ticked.contains(list[i], Qt::CaseInsensitive)) continue;
            const QString name = CodeFieldName(list[i], i + 1, reserved + l.codeFields);
            l.fieldCodes.append(list[i]);
            l.codeFields.append(name);
            l.fields.append({name, text, 10, 0});
        }
    };
    // The other codes are those of the codebook that are not among the chosen ones. Modes 21 and
    // 31 give fields only to the codes of codes2 found in this list, so a code ticked in both
    // places gets no field of its own.
    QStringList all;
    for (const ExportCode& c : o.codeList) all.append(c.name);
    QStringList others;
    for (const QString& c : all)
        if (!o.codes.contains(c, Qt::CaseInsensitive)) others.append(c);

    switch (o.mode) {
    case 10: l.fields.append({kSegment, text, 10, 0}); break;
    case 11: codeFields(all, o.codes); break;
    case 12:
        for (const QString& v : o.docVars) l.fields.append({v, text, 10, 0});
        break;
    case 20:
        l.fields += {{kCategory, integer, 4, 0}, {kCode, integer, 4, 0},    {kCoder, integer, 4, 0},
                     {kCodeDate, QStringLiteral("D"), 10, 0}, {kContentVar, integer, 4, 0},
                     {kSegment, text, 10, 0}, {kMemo, text, 10, 0}};
        break;
    case 21:
        l.fields += {{kCategory, integer, 4, 0}, {kCode, integer, 4, 0}, {kContentVar, integer, 4, 0}};
        codeFields(others, o.codes2);
        l.fields.append({kMemo, text, 10, 0});
        break;
    case 30: l.fields += {{kCategory, integer, 4, 0}, {kCode, integer, 4, 0}, {kSegments, text, 10, 0}}; break;
    case 31:
        l.fields += {{kCategory, integer, 4, 0}, {kCode, integer, 4, 0}};
        codeFields(others, o.codes2);
        break;
    default: l.error = QStringLiteral("Unknown export mode ") + QString::number(o.mode); return l;
    }
    // The last guard against two fields of one name, compared without regard to case. It catches
    // an added or document variable named like a fixed field, and also a replacement name that is
    // taken: CodeFieldName does not test "VAR5" again, so an added variable VAR5 ends up here.
    QSet<QString> seen;
    for (const FieldDef& f : l.fields) {
        const QString upper = f.name.toUpper();
        if (seen.contains(upper)) {
            l.error = QStringLiteral("Variable %1 conflicts with Korvadel variables.").arg(f.name) +
                      QStringLiteral("\r\n") + QStringLiteral("Remove this variable from the list or rename it.");
            return l;
        }
        seen.insert(upper);
    }
    return l;
}

bool CreateCaseTable(const Layout& layout, const QString& tableFile, TAdsTable& table, QString& error) {
    error.clear();
    // A layout with an error is turned away before DeleteAllDataFiles runs, so a name conflict
    // does not cost the user the files that are already there.
    if (!layout.error.isEmpty()) {
        error = layout.error;
        return false;
    }
    fastdb::DeleteAllDataFiles(tableFile, false);
    if (!fastdb::CreateNewTable(int(layout.fields.size()))) {
        error = QStringLiteral("Could not create table");
        return false;
    }
    for (const FieldDef& f : layout.fields) fastdb::CreateField(f.name, f.type, f.length, f.decimals);
    try {
        if (!fastdb::CreateExec(table, tableFile, false)) {
            fastdb::DataFieldDefs.clear();
            return false;
        }
        table.TableName = tableFile;
        table.Open();
    } catch (const std::exception& e) {
        // The field definitions are a list shared through fastdb, so both failure paths after the
        // fields were added empty it; otherwise they would stay behind after the failed attempt.
        fastdb::DataFieldDefs.clear();
        error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// --- Segment copying --------------------------------------------------------------------------

void ExtendSelection(const RichText& doc, int& from, int& to) {
    // Widens the range over the bookmark markers that directly touch it, so that codings starting
    // or ending at the same place come along whole. "to" is the first position outside the range.
    // With markers at 4, 5 and 20, a range from 6 to 20 becomes 4 to 21.
    QSet<int> marks;
    for (const MarkerAt& m : richtext::scanMarkers(doc.document()))
        if (isBookmarkMarker(m)) marks.insert(m.pos);
    while (from > 0 && marks.contains(from - 1)) --from;
    while (marks.contains(to)) ++to;
}

void AppendRange(const RichText& source, int from, int to, RichText& target,
                 const std::function<bool(const QString&)>& mayView) {
    // The final paragraph end is the document's own and never part of a copy.
    const int last = std::max(0, source.CharCount() - 1);
    // Ranges may reach past either end, as GetSpecificCodes asks for one position more on both
    // sides; they are cut to the document here. An empty range leaves the target untouched.
    from = std::clamp(from, 0, last);
    to = std::clamp(to, from, last);
    if (to <= from) return;
    QTextCursor range(source.document());
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    QTextDocument piece;
    // The range goes through a document of its own, so that markers can be taken out of the copy
    // without touching the source.
    QTextCursor(&piece).insertFragment(QTextDocumentFragment(range));

    // A coding keeps its markers only when both of them lie in the piece, the target has no
    // bookmark of that name yet and mayView, if given, allows it. The text is copied in any case.
    // Hyperlinks need only both their markers, and markers of other kinds are left alone.
    QSet<QString> present;
    for (const MarkerAt& m : richtext::scanMarkers(target.document()))
        if (isBookmarkMarker(m)) present.insert(m.name);
    const QVector<MarkerAt> markers = richtext::scanMarkers(&piece);
    QSet<int> kept;
    for (const richtext::MarkerPair& p : richtext::pairBookmarks(markers)) {
        const QString& name = markers[p.start].name;
        if (present.contains(name) || (mayView && !mayView(name))) continue;
        kept << p.start << p.end;
    }
    for (const richtext::MarkerPair& p : richtext::pairHyperlinks(markers)) kept << p.start << p.end;
    QVector<int> drop;
    for (int i = 0; i < markers.size(); ++i)
        if ((isBookmarkMarker(markers[i]) || isLinkMarker(markers[i])) && !kept.contains(i)) drop.append(markers[i].pos);
    QTextCursor c(&piece);
    // Removal runs from the back, because taking out a marker shifts whatever follows it by one
    // position. Going forward, the remaining entries of drop would point at the wrong characters.
    for (auto it = drop.crbegin(); it != drop.crend(); ++it) {
        c.setPosition(*it);
        c.setPosition(*it + 1, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    QTextCursor t(target.document());
    t.movePosition(QTextCursor::End);
    t.insertFragment(QTextDocumentFragment(&piece));
}

QString RenumberedName(const QString& name, const QString& key) {
    QString out = name;
    // Only the part between the first percent sign and the next hyphen or memo separator is
    // exchanged. With the key "77", "A%12-x" becomes "A%77-x". A name without a percent sign keeps
    // its text, but every opening brace is removed in either case.
    const qsizetype percent = out.indexOf(u'%');
    if (percent >= 0) {
        qsizetype end = percent + 1;
        while (end < out.size() && out[end] != u'-' && out[end] != MainUnit::kMemoSeparator) ++end;
        out.replace(percent + 1, end - percent - 1, key);
    }
    out.remove(u'{');
    return out;
}

void RenumberSegments(RichText& doc) {
    // The start and end marker of a coding carry the same name, so the new name is remembered
    // under the old one; a fresh key for each marker would break the pair. Only the name property
    // is merged into the marker's format. No characters are added or removed, so the scanned
    // positions stay valid throughout the loop.
    QHash<QString, QString> renamed;
    QTextCursor c(doc.document());
    for (const MarkerAt& m : richtext::scanMarkers(doc.document())) {
        if (!isBookmarkMarker(m)) continue;
        QString& name = renamed[m.name];
        if (name.isEmpty()) name = RenumberedName(m.name, KMisc::RandomKey());
        c.setPosition(m.pos);
        c.setPosition(m.pos + 1, QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setProperty(richtext::kMarkerNameProperty, name);
        c.mergeCharFormat(f);
    }
}

bool GetSpecificCodes(const RichText& source, RichText& target, const QSet<QString>& codes, bool clear,
                      bool keepCoding, const std::function<bool(const QString&)>& mayView) {
    // The target is cleared before the search, so it is empty, not stale, when no segment matches
    // and the result is false. With clear off, the new segments follow what the target already
    // holds. The entries of codes must be in upper case, as the code of each bookmark is raised
    // before the lookup.
    if (clear) target.Clear();
    struct Segment {
        int start, end;  // the first coded position and the end marker's
    };
    QVector<Segment> segments;
    for (const richtext::BookmarkSpan& b : source.Bookmarks()) {
        if (!codes.contains(MainUnit::CodeOfName(b.name).toUpper())) continue;
        if (mayView && !mayView(b.name)) continue;
        segments.append({b.textStart(), b.endMarker});
    }
    if (segments.isEmpty()) return false;
    // Sorting by start lets one pass join the segments that overlap or touch, so text shared by
    // several codings is copied once. Segments 5 to 20, 12 to 30 and 40 to 45 become 5 to 30 and
    // 40 to 45. Taking the larger end matters when a segment lies wholly inside the one before it.
    std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
    QVector<Segment> merged;
    for (const Segment& s : segments) {
        if (!merged.isEmpty() && s.start <= merged.last().end)
            merged.last().end = std::max(merged.last().end, s.end);
        else
            merged.append(s);
    }
    for (const Segment& s : merged) {
        // One position wider on both sides: the markers of the codings themselves.
        int from = s.start - 1, to = s.end + 1;
        if (keepCoding) ExtendSelection(source, from, to);
        AppendRange(source, from, to, target, mayView);
        QTextCursor t(target.document());
        t.movePosition(QTextCursor::End);
        t.insertBlock();
        t.insertBlock();
    }
    // The copied codings get new keys, so they no longer share names with the source. This covers
    // the whole target, including segments from an earlier call with clear off.
    RenumberSegments(target);
    return true;
}

// --- The export -------------------------------------------------------------------------------

Source::~Source() = default;

namespace {

class Exporter {
public:
    Exporter(const Options& o, const Layout& l, Source& s, TDataSet& t, const std::function<void(int)>& progress)
        : o_(o), l_(l), src_(s), table_(t), progress_(progress) {
        // The lookups use upper-case keys, so codes match without regard to case. codePos_ counts
        // from 1 over the whole code list, which is the numbering ValueLabelLines writes for CODE;
        // for a repeated name the first position counts. A code without a category stands as its
        // own category.
        for (const QString& c : o.codes) ticked_.insert(c.toUpper());
        for (int i = 0; i < o.codeList.size(); ++i) {
            const QString key = o.codeList[i].name.toUpper();
            if (!codePos_.contains(key)) codePos_.insert(key, i + 1);
            category_.insert(key, o.codeList[i].category.isEmpty() ? o.codeList[i].name : o.codeList[i].category);
        }
        mayView_ = [this](const QString& name) { return src_.mayView(name); };
    }

    Result run() {
        src_.walk([this](quint32 record, int index, int count) {
            record_ = record;
            index_ = index;
            count_ = count;
            // The descriptor belongs to one case and is read again only when newCase() needs it.
            // Without the reset, the next case would get the previous one's text.
            desc_.reset();
            try {
                exportCase();
            } catch (const std::exception&) {
                // An error inside one case drops that case; the export goes on.
                if (table_.State() != dsBrowse) table_.Cancel();
                ++result_.dropped;
            }
            return true;
        });
        return result_;
    }

private:
    struct NewCase {
        QVector<QPair<QString, QVariant>> values;
        bool anyText = false;
        void set(const QString& field, const QVariant& value) { values.append({field, value}); }
    };

    void showProgress() {
        // The product is formed in 64 bits so that a large index cannot overflow. For index 49 of
        // 200 cases, 50 * 100 / 200 reports 25.
        if (progress_ && count_ > 0) progress_(int(qint64(index_ + 1) * 100 / count_));
    }

    void load(RichText& doc, const QString& variable) {
        showProgress();
        const QByteArray stored = src_.storedDocument(variable);
        if (stored.isEmpty())
            doc.Clear();
        else
            doc.LoadFromBytes(stored, richtext::LoadFormat::Auto);
    }

    // Every chosen document variable, one after the other.
    void loadAll(RichText& doc) {
        // Each text is loaded by itself and then joined to the rest with a paragraph between them.
        // A character count of 1 is the final paragraph end alone, so empty variables add nothing,
        // not even a blank paragraph.
        doc.Clear();
        for (const QString& v : o_.docVars) {
            RichText one;
            load(one, v);
            if (one.CharCount() <= 1) continue;
            if (doc.CharCount() > 1) {
                QTextCursor t(doc.document());
                t.movePosition(QTextCursor::End);
                t.insertBlock();
            }
            AppendRange(one, 0, one.CharCount() - 1, doc);
        }
    }

    NewCase newCase() {
        NewCase c;
        c.set(kCaseNo, int(record_));
        if (!desc_) desc_ = src_.caseDesc();
        c.set(kCaseDesc, metPosition(result_.lists.descriptors, *desc_));
        for (const AddedVar& v : o_.added) c.set(v.name, src_.value(v.name));
        return c;
    }

    void setCode(NewCase& c, const QString& code) {
        const QString key = code.toUpper();
        c.set(kCategory, metPosition(result_.lists.categories, category_.value(key, code)));
        c.set(kCode, codePos_.value(key, 0));
    }

    // Stores the document in a field: without "keep coding" its bookmarks go. True when it holds
    // text.
    bool store(NewCase& c, const QString& field, RichText& doc) {
        if (field.isEmpty()) return false;
        if (o_.keepCoding)
            RenumberSegments(doc);
        else
            doc.RemoveAllBookmarks();
        // Text means something other than white space. The document is stored either way; the
        // result and anyText only tell the callers of modes 11, 21 and 31 whether the row is worth
        // posting.
        const bool text = !plainOf(doc).trimmed().isEmpty();
        c.set(field, doc.SaveToRtf());
        c.anyText = c.anyText || text;
        return text;
    }

    void post(const NewCase& c) {
        table_.Append();
        for (const auto& [name, value] : c.values) {
            TField* f = table_.FindField(name);
            // Null values leave the field unset. The type of the value then picks the setter,
            // except for blob fields, which take the bytes of the RTF text as they are.
            if (!f || value.isNull()) continue;
            if (auto* blob = dynamic_cast<TBlobField*>(f)) {
                blob->SetAsBytes(value.toByteArray());
            } else if (value.typeId() == QMetaType::QDate) {
                f->SetAsDateTime(QDateTime(value.toDate(), QTime(0, 0)));
            } else if (value.typeId() == QMetaType::Int) {
                f->SetAsInteger(value.toInt());
            } else {
                f->SetAsVariant(value);
            }
        }
        table_.Post();
        ++result_.cases;
    }

    QSet<QString> one(const QString& code) const { return {code.toUpper()}; }

    // The other codes' segments of a copied text, each in its field; false when none had text.
    bool splitByOtherCodes(NewCase& c, const RichText& copied) {
        // In the loop store() stands before "any" on purpose: the other way round, the first field
        // with text would keep the remaining codes from being stored.
        bool any = false;
        for (const QString& code : o_.codes2) {
            RichText part;
            if (GetSpecificCodes(copied, part, one(code), true, o_.keepCoding, mayView_))
                any = store(c, l_.fieldOfCode(code), part) || any;
        }
        return any;
    }

    void exportCase() {
        RichText a, b;
        switch (o_.mode) {
        case 10: {
            // The row is begun with the first variable that has a matching segment, so a case
            // without one gives no row. b is cleared only for the first variable and gathers the
            // segments of all of them.
            std::optional<NewCase> c;
            for (int k = 0; k < o_.docVars.size(); ++k) {
                load(a, o_.docVars[k]);
                if (GetSpecificCodes(a, b, ticked_, k == 0, o_.keepCoding, mayView_) && !c) c = newCase();
            }
            if (c) {
                store(*c, kSegment, b);
                post(*c);
            }
            break;
        }
        case 11: {
            loadAll(a);
            NewCase c = newCase();
            for (const QString& code : o_.codes)
                if (GetSpecificCodes(a, b, one(code), true, o_.keepCoding, mayView_))
                    store(c, l_.fieldOfCode(code), b);
            if (c.anyText) post(c);
            break;
        }
        case 12: {
            // Here b is cleared for each variable, as each one's segments go into the field of the
            // same name. Variables without a match leave their field unset.
            std::optional<NewCase> c;
            for (int k = 0; k < o_.docVars.size(); ++k) {
                load(a, o_.docVars[k]);
                if (!GetSpecificCodes(a, b, ticked_, true, o_.keepCoding, mayView_)) continue;
                if (!c) c = newCase();
                store(*c, o_.docVars[k], b);
            }
            if (c) post(*c);
            break;
        }
        case 20:
        case 21:
            for (int k = 0; k < o_.docVars.size(); ++k) {
                load(a, o_.docVars[k]);
                for (const richtext::BookmarkSpan& s : a.Bookmarks()) {
                    // Bookmarks without a colon in their name are not taken as codings.
                    if (!s.name.contains(u':') || !src_.mayView(s.name)) continue;
                    const QString code = MainUnit::CodeOfName(s.name);
                    if (!ticked_.contains(code.toUpper())) continue;
                    exportCoding(a, s, code, k);
                }
            }
            break;
        case 30:
        case 31:
            loadAll(a);
            for (const QString& code : o_.codes) {
                if (!GetSpecificCodes(a, b, one(code), true, o_.keepCoding, mayView_)) continue;
                NewCase c = newCase();
                setCode(c, code);
                if (o_.mode == 30) {
                    store(c, kSegments, b);
                    post(c);
                } else if (splitByOtherCodes(c, b)) {
                    post(c);
                }
            }
            break;
        default: break;
        }
    }

    void exportCoding(const RichText& a, const richtext::BookmarkSpan& s, const QString& code, int k) {
        QString codeS, date, coder, memo, key;
        MainUnit::GetCodeInfo(s.name, codeS, date, coder, memo, key, o_.formatSettings);
        // Read straight after GetCodeInfo, before another call can change this shared value.
        const int memoType = MainUnit::CurrentCommentType;
        NewCase c = newCase();
        setCode(c, code);
        // Counts the chosen document variables from 1, matching the CONTENTVAR labels, which are
        // written from the same docVars.
        c.set(kContentVar, k + 1);
        RichText copied;
        int from = s.startMarker, to = s.endMarker + 1;
        if (o_.mode == 20) {
            c.set(kCoder, metPosition(result_.lists.coders, coder));
            kv::rt::TDateTime day = 0;
            // A date that cannot be read with the given format settings leaves CODEDATE unset; the
            // row is still written.
            if (kv::rt::TryStrToDate(date, day, o_.formatSettings)) c.set(kCodeDate, kv::rt::DateTimeToQDate(day));
            if (o_.keepCoding) ExtendSelection(a, from, to);
            AppendRange(a, from, to, copied, mayView_);
            store(c, kSegment, copied);
        } else {
            // In mode 21 the range is widened whether or not coding is kept, because
            // splitByOtherCodes finds the other codes by their markers in the copy. A coding with
            // the same extent has its markers just outside this one's and would otherwise be
            // missed.
            ExtendSelection(a, from, to);
            AppendRange(a, from, to, copied, mayView_);
        }
        const QString memoText = KMisc::FixComments(memo, false, o_.memoTypeLabels, memoType);
        if (!memoText.isEmpty()) {
            RichText m;
            m.InsertText(memoText);
            c.set(kMemo, m.SaveToRtf());
        }
        // Mode 20 gives a row for each coding, while mode 21 gives one only when another chosen
        // code has text inside the segment.
        if (o_.mode == 20 || splitByOtherCodes(c, copied)) post(c);
    }

    // The options, layout, source and table are held by reference and must outlive the exporter;
    // ExportSegments uses it for a single run.
    const Options& o_;
    const Layout& l_;
    Source& src_;
    TDataSet& table_;
    std::function<void(int)> progress_;
    std::function<bool(const QString&)> mayView_;
    QSet<QString> ticked_;
    QHash<QString, int> codePos_;
    QHash<QString, QString> category_;
    quint32 record_ = 0;
    int index_ = 0, count_ = 0;
    std::optional<QString> desc_;
    Result result_;
};

}  // namespace

Result ExportSegments(const Options& o, const Layout& layout, Source& source, TDataSet& table,
                      const std::function<void(int)>& progress) {
    return Exporter(o, layout, source, table, progress).run();
}

// --- Project files ----------------------------------------------------------------------------

QStringList ValueLabelLines(const Options& o, const Layout& layout, const Lists& lists) {
    QStringList lines;
    if (layout.has(kCategory)) labelBlock(lines, kCategory, lists.categories);
    if (layout.has(kCaseDesc)) labelBlock(lines, kCaseDesc, lists.descriptors);
    if (layout.has(kCoder)) labelBlock(lines, kCoder, lists.coders);
    if (layout.has(kCode)) {
        QStringList codes;
        // The whole code list is labelled, also codes that were not exported, because the stored
        // numbers are positions in that list.
        for (const ExportCode& c : o.codeList) codes.append(c.name);
        labelBlock(lines, kCode, codes);
    }
    // The values count the chosen variables, so the labels name those.
    if (layout.has(kContentVar)) labelBlock(lines, kContentVar, o.docVars);
    for (const AddedVar& v : o.added) {
        lines.append(v.name + u'\t' + QString::number(v.labelLines.size()));
        lines += v.labelLines;
    }
    return lines;
}

QStringList StructureLines(const Options& o, const Layout& layout, const QStringList& sourceStructure) {
    QStringList lines;
    // The first line of a structure is not a variable, which is why sourceLine searches from the
    // second one on.
    lines.append(sourceStructure.isEmpty() ? QStringLiteral("1111111") : sourceStructure.first());
    auto sourceLine = [&](const QString& name) {
        for (int i = 1; i < sourceStructure.size(); ++i)
            if (sourceStructure[i].section(u'\t', 0, 0) == name) return sourceStructure[i];
        return QString();
    };
    lines.append(ownStructureLine(kCaseNo, QStringLiteral("2"), QStringLiteral("Case number")));
    lines.append(ownStructureLine(kCaseDesc, QStringLiteral("0"), QStringLiteral("Case descriptor")));
    for (const AddedVar& v : o.added) {
        QString line = v.structureLine.isEmpty() ? sourceLine(v.name) : v.structureLine;
        if (line.isEmpty()) continue;
        // A borrowed-label link counts the open project's variables; here it would point at
        // another variable, so the labels come along as the variable's own instead.
        QStringList items = line.split(u'\t');
        // The column is counted from 0, so this is the eleventh. Lines with fewer columns have no
        // such link and pass unchanged.
        if (items.size() > 10 && !items[10].isEmpty() && items[10] != QStringLiteral("-1")) {
            items[10] = QStringLiteral("-1");
            line = items.join(u'\t');
        }
        lines.append(line);
    }
    const QList<QPair<QString, QString>> own = {
        {kCategory, QStringLiteral("Codebook category")},
        {kCode, QStringLiteral("Code name")},
        {kCoder, QStringLiteral("Coder's name")},
        {kCodeDate, QStringLiteral("Date of coding")},
        {kContentVar, QStringLiteral("Name of the document variable")},
        {kSegment, QStringLiteral("Coded segment")},
        {kMemo, QStringLiteral("Memo")}};
    for (const auto& [name, description] : own)
        if (layout.has(name)) lines.append(ownStructureLine(name, QStringLiteral("0"), description));
    if (o.mode == 12)
        for (const QString& v : o.docVars) {
            const QString line = sourceLine(v);
            if (!line.isEmpty()) lines.append(line);
        }
    // The description column holds the code's own name, as the field may only be called something
    // like VAR3. Line ends and tabs are taken out of the long description because they would break
    // the tab-separated line.
    for (int i = 0; i < layout.fieldCodes.size(); ++i) {
        QString description;
        for (const ExportCode& c : o.codeList)
            if (c.name.compare(layout.fieldCodes[i], Qt::CaseInsensitive) == 0) description = c.description;
        lines.append(ownStructureLine(layout.codeFields[i], QStringLiteral("0"), layout.fieldCodes[i],
                                      KMisc::NoReturnNoTab(description, QChar(0x2020))));
    }
    return lines;
}

QStringList WithCodebook(const QStringList& newOptions, const QStringList& sourceOptions) {
    QStringList codebook;
    bool inCodes = false;
    for (const QString& line : sourceOptions) {
        // The test for the end comes before the one for the start, so the "[CODES]" line does not
        // end its own section. Copying stops at the next line that opens with a bracket; without a
        // codebook section the new options are returned unchanged.
        if (inCodes && line.startsWith(u'[')) break;
        if (!inCodes && line.startsWith(QStringLiteral("[CODES]"))) inCodes = true;
        if (inCodes) codebook.append(line);
    }
    QStringList out = newOptions;
    if (codebook.isEmpty()) return out;
    out.append(QString());
    out += codebook;
    return out;
}

}  // namespace SegmentExport
