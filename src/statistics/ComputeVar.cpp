/*
 * Computes case-table variables from the codings of documents and pictures: figures per code, the
 * codes found in a case, or the coded passages themselves. ComputeRows walks a TCaseSource, lets
 * ReadCase gather counts and loaded documents for each case, and turns them into a TCaseRow
 * holding values to store beside cells to show. Nothing is written to the case table during that
 * pass. Run wraps it with checks, naming, a confirmation and logging, then hands all rows to one
 * table change and sets descriptions and value labels afterwards. Values and variable names are
 * matched by index alone, so BuildNames and the functions that fill a row must keep the same
 * order.
 */
#include "statistics/ComputeVar.h"

#include "core/DataM.h"
#include "core/ExtractDates.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "document/ImageAreas.h"
#include "document/ImageStore.h"
#include "document/KMiscCodedText.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/CaseTableChange.h"
#include "statistics/StringToNumeric.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ComputeVar {

TCaseSource::~TCaseSource() = default;

// Both lists give the same measures in the same order, words in one and pixels in the other, so an
// index chosen in one keeps its meaning in the other.
QStringList MeasureTexts(bool onlyImages) {
    if (onlyImages)
        return {QStringLiteral("Occurrence"), QStringLiteral("Frequency"), QStringLiteral("Pixel count"),
                QStringLiteral("Rate per 1000 pixels")};
    return {QStringLiteral("Occurrence"), QStringLiteral("Frequency"), QStringLiteral("Word count"),
            QStringLiteral("Rate per 1000 words")};
}

QStringList DataTypeTexts() {
    return {QStringLiteral("Document"),       QStringLiteral("String"), QStringLiteral("Integer"),
            QStringLiteral("Floating point"), QStringLiteral("Date"),   QStringLiteral("Date & Time")};
}

// With several codes BuildNames appends a number to the prefix. Seven characters leave three for
// it within the ten allowed to a single name, enough for 1 to 999.
int PrefixLimit(int checkedCodes) {
    return checkedCodes > 1 ? 7 : 10;
}

bool CanRun(const TOptions& o) {
    return !o.codes.isEmpty() && !o.searched.isEmpty() && (!o.prefixNaming || !o.prefix.trimmed().isEmpty());
}

QString ListText(const QStringList& items) {
    return u'[' + items.join(u';') + u']';
}

// Reads back what ListText writes, but accepts text without brackets as well. Items are trimmed
// and blank ones dropped, so "[A; ;B]" gives A and B.
QStringList ListItems(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(u'[')) t.remove(0, 1);
    if (t.endsWith(u']')) t.chop(1);
    QStringList out;
    for (const QString& s : t.split(u';', Qt::SkipEmptyParts))
        if (!s.trimmed().isEmpty()) out << s.trimmed();
    return out;
}

namespace {

// True for the outputs that have one variable per code. It decides between CountingCells and
// FoundCodeCells, and in Run whether a description names a single code.
bool CountingKind(const TOptions& o) {
    return !o.extraction && (o.output == okDichotomous || o.output == okNumeric);
}

// Serves both the numbering of prefixed names and the number of columns FoundCodeCells fills. The
// outputs that list found codes have nbVar variables, at least one, however many codes are ticked.
int VariableCount(const TOptions& o) {
    if (o.extraction) return int(o.codes.size());
    switch (o.output) {
        case okDichotomous:
        case okNumeric:
            return int(o.codes.size());
        case okCompound:
            return 1;
        default:
            return std::max(1, o.nbVar);
    }
}

QString Definition(const TOptions& o, const QString& name, const QString& stringType) {
    if (o.extraction) {
        switch (o.dataType) {
            case dtDocument:
                return name + QStringLiteral(",BINARY,10,NULL");
            case dtString:
                return name + u',' + stringType + u',' + QString::number(o.stringSize) +
                       QStringLiteral(",NULL");
            case dtInteger:
                return name + QStringLiteral(",INTEGER,4,NULL");
            case dtFloat:
                return name + QStringLiteral(",DOUBLE,10,NULL");
            case dtDate:
                return name + QStringLiteral(",DATE,10,NULL");
            default:
                return name + QStringLiteral(",TIMESTAMP,10,NULL");
        }
    }
    // Starting at 1 keeps the width of a text field above zero.
    int longest = 1;
    for (const QString& c : o.codes) longest = std::max(longest, int(c.size()));
    switch (o.output) {
        case okMultiString:
            return name + u',' + stringType + u',' + QString::number(longest) + QStringLiteral(",NULL");
        case okCompound:
            // Each entry gets the longest code's length plus 6 characters for its figure and
            // separator: with nbVar 3 and a longest code of 10 characters the field is 3 x 16 = 48
            // wide.
            return name + u',' + stringType + u',' + QString::number(std::max(1, o.nbVar) * (longest + 6)) +
                   QStringLiteral(",NULL");
        // Presence, counts, rates and code numbers all share the integer type, which is why
        // CountingCells rounds a rate before storing it.
        default:
            return name + QStringLiteral(",INTEGER,4,NULL");
    }
}

}  // namespace

TNaming BuildNames(const TOptions& o, const std::function<bool(const QString&)>& exists,
                   const QString& stringFieldType) {
    TNaming n;
    // A compound output is a single variable, so the prefix is its whole name and gets no number.
    if (!o.extraction && o.output == okCompound) {
        n.names << o.prefix.trimmed().toUpper();
    } else if (o.prefixNaming) {
        const int count = VariableCount(o);
        const QString p = o.prefix.trimmed().toUpper();
        // A single variable takes the prefix as it is. With three variables and the prefix "cod"
        // the names are COD1, COD2 and COD3.
        if (count == 1)
            n.names << p;
        else
            for (int i = 1; i <= count; ++i) n.names << p + QString::number(i);
    } else {
        // Names already given in this call. Two codes can end up with the same variable name, and
        // the later one then takes the numbered form below.
        QSet<QString> taken;
        for (const QString& code : o.codes) {
            QString name = code;
            KMisc::ValidVarName(name);
            // The name is judged after ValidVarName has had the chance to alter it. If it is
            // empty, does not start with A to Z or is taken, the code's place in allCodes is used:
            // the third code becomes VAR3. That number does not depend on which codes are ticked;
            // only a code absent from allCodes is numbered by its place among the ticked ones.
            if (name.isEmpty() || name[0] < u'A' || name[0] > u'Z' || taken.contains(name)) {
                int position = 0;
                for (int i = 0; i < o.allCodes.size(); ++i)
                    if (o.allCodes[i].compare(code, Qt::CaseInsensitive) == 0) {
                        position = i + 1;
                        break;
                    }
                if (position == 0) position = int(o.codes.indexOf(code)) + 1;
                name = QStringLiteral("VAR") + QString::number(position);
            }
            taken.insert(name);
            n.names << name;
        }
    }
    // Each name gets a definition, including one that exists already, because a replaced variable
    // is dropped and added again. Without an exists callback all names count as new.
    for (const QString& name : n.names) {
        n.definitions << Definition(o, name, stringFieldType);
        if (exists && exists(name))
            n.replaced << name;
        else
            ++n.newCount;
    }
    return n;
}

QString CVInfo(const TOptions& o, const QString& measureText) {
    const QString crlf = QStringLiteral("\r\n");
    QString s = KMisc::Bold(QStringLiteral("Compute:")) + u' ' + measureText + crlf;
    s += KMisc::Bold(QStringLiteral("of:")) + u' ' + ListText(o.codes) + crlf;
    s += KMisc::Bold(QStringLiteral("Search in:")) + u' ' + ListText(o.searched) + crlf;
    // The condition follows BuildNames: these are the cases in which the prefix, and not the code,
    // supplies the variable names.
    if (o.prefixNaming || (!o.extraction && o.output == okCompound))
        s += KMisc::Bold(QStringLiteral("Prefix:")) + u' ' + o.prefix.trimmed().toUpper() + crlf;
    else
        s += KMisc::Bold(QStringLiteral("Variable names:")) + QStringLiteral("Code name") + crlf;
    return s;
}

QString LogText(const TOptions& o, const QString& measureText, int newCount, int replacedCount) {
    return CVInfo(o, measureText) + QStringLiteral("\r\n") + KMisc::Bold(QStringLiteral("New variables: ")) +
           QString::number(newCount) + KMisc::Bold(QStringLiteral("Overwrite variables: ")) +
           QString::number(replacedCount);
}

// ---- The table source ---------------------------------------------------------------------

TTableSource::TTableSource(TDM& dm) : dm_(dm) {}

// The count respects the filter when one is on, so that index and count describe the same set of
// cases and the percentage can reach its end. The visitor's answer is passed straight on to
// WalkCases.
void TTableSource::walk(const std::function<bool(quint32, int, int)>& visit) {
    TAdsTable& t = dm_.Table1;
    const int count = int(t.AdsGetRecordCount(t.Filtered()));
    int index = 0;
    dm_.WalkCases([&] { return visit(t.AdsGetRecordNum(), index++, count); });
}

// A callback set in imageVariable takes precedence; the table is asked only without one.
bool TTableSource::isImage(const QString& variable) {
    if (imageVariable) return imageVariable(variable);
    return fastdb::IsImageVar(dm_.Table1, variable);
}

// The cast of a null pointer is null too, so an unknown variable and one that is not a blob both
// read as an empty document.
QByteArray TTableSource::storedDocument(const QString& variable) {
    TField* f = dm_.Table1.FindField(variable);
    auto* blob = dynamic_cast<TBlobField*>(f);
    return blob ? blob->AsBytes() : QByteArray();
}

// The picture field itself holds only a reference; the area lines are kept in MMTable under it. An
// unknown variable, no table or a blank reference gives empty text, which is then read as a
// picture without codings.
QString TTableSource::areaText(const QString& variable) {
    TField* f = dm_.Table1.FindField(variable);
    if (!f || !dm_.MMTable) return QString();
    const QString reference = f->AsString().trimmed();
    return reference.isEmpty() ? QString() : MMEditFrm::ReadAreas(*dm_.MMTable, reference);
}

// A variable with value labels is shown through them, any other by its trimmed text.
QString TTableSource::variableText(const QString& variable) {
    TField* f = dm_.Table1.FindField(variable);
    if (!f) return QString();
    const int varNo = KMisc::GetVarNo(variable);
    if (varNo >= 0 && KMisc::AnyLabel(varNo)) return KMisc::SortValueOrLabel(varNo, f->AsString());
    return f->AsString().trimmed();
}

// ---- The pass -------------------------------------------------------------------------------

double NumberOfText(const QString& text, const kv::rt::TFormatSettings& fs) {
    return StringToNumericFrm::ExtractNumber(text, fs);
}

namespace {

// One searched text document of the current case.
struct LoadedDoc {
    QString variable;
    // Set only when ReadCase is told to load. Otherwise the spans stay empty as well, so the loops
    // over spans never reach a null editor.
    std::unique_ptr<richtext::RichText> editor;
    // Runs in parallel with grouped: ReadDocument appends to both for each allowed coding, and
    // BelongsTo reads the two at the same index. Adding to or removing from one alone would attach
    // passages to the wrong codes.
    QVector<richtext::BookmarkSpan> spans;  // those the user may see
    QStringList grouped;                    // each span's code after the virtual-group renaming
};

// A coding name starts with its code, up to the first colon. A name without a colon gives an empty
// code, which the counting loops skip.
QString CodeOf(const QString& name) {
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? QString() : name.left(colon);
}

// A coding answers to its own code and to its virtual group, so extraction finds the passage
// whichever of the two is ticked.
bool BelongsTo(const LoadedDoc& d, int i, const QString& code) {
    return CodeOf(d.spans[i].name).compare(code, Qt::CaseInsensitive) == 0 ||
           d.grouped[i].compare(code, Qt::CaseInsensitive) == 0;
}

// The text is read through the editor's selection, which this call moves. The length is held at 0
// or more in case the end marker lies before the text start.
QString SpanText(richtext::RichText& e, const richtext::BookmarkSpan& s) {
    e.SetSelection(s.textStart(), std::max(0, s.endMarker - s.textStart()));
    return e.SelText().trimmed();
}

QString BookmarkText(std::vector<LoadedDoc>& docs, const QString& code, const QString& delimiter,
                     bool firstOnly) {
    QString result;
    for (LoadedDoc& d : docs)
        for (int i = 0; i < d.spans.size(); ++i) {
            if (!BelongsTo(d, i, code)) continue;
            const QString text = SpanText(*d.editor, d.spans[i]);
            // The first matching coding decides even when its passage is blank; no later one is
            // tried.
            if (firstOnly) return text;
            // Passages that are blank before any text was found leave no delimiter behind: "", "a"
            // and "b" with the delimiter "; " give "a; b".
            if (result.isEmpty())
                result = text;
            else
                result += delimiter + text;
        }
    return result;
}

// Collects the passages of a code with their formatting. Each one is cut out as rich text, loaded
// into a document of its own and inserted at the end of the assembled one, in the order of the
// searched variables and, within each, of its spans.
QByteArray BookmarkRtf(std::vector<LoadedDoc>& docs, const QString& code, bool firstOnly, int removeMarks) {
    richtext::RichText assembled;
    bool any = false;
    for (LoadedDoc& d : docs) {
        for (int i = 0; i < d.spans.size(); ++i) {
            if (!BelongsTo(d, i, code)) continue;
            d.editor->SetSelection(d.spans[i].textStart(),
                                   std::max(0, d.spans[i].endMarker - d.spans[i].textStart()));
            const QByteArray rtf = d.editor->SelTextAsRtf();
            richtext::RichText passage;
            passage.LoadFromBytes(rtf);
            QTextCursor at(assembled.document());
            at.movePosition(QTextCursor::End);
            // The cursor stands in the empty paragraph left after the previous passage. Another
            // block is opened so that this paragraph stays empty as a separator and the next
            // passage does not fill it.
            if (any) at.insertBlock();
            at.insertFragment(QTextDocumentFragment(passage.document()));
            at.movePosition(QTextCursor::End);
            at.insertBlock();  // the empty paragraph after each passage
            any = true;
            if (firstOnly) break;
        }
        if (any && firstOnly) break;
    }
    // An empty result tells ExtractCell that the case has no passage, and the stored value then
    // stays null instead of becoming an empty document.
    if (!any) return QByteArray();
    // The marks that came along with the passages are removed here, all of them or only those of
    // the extracted code. The last argument is false because the text has to stay; DeleteExtracted
    // passes true there.
    if (removeMarks != rmNoCoding) {
        for (const QString& name : assembled.BookmarkList())
            if (removeMarks == rmAllCodings || name.startsWith(code + u':', Qt::CaseInsensitive))
                assembled.BookmarkDelete(name, true, false);
    }
    QTextCursor all(assembled.document());
    all.select(QTextCursor::Document);
    QTextCharFormat black;
    // Merging a format that holds only a foreground makes all text black and leaves fonts, weight
    // and slant as they were.
    black.setForeground(QColor(0, 0, 0));
    all.mergeCharFormat(black);
    return assembled.SaveToRtf();
}

// Tells two kinds of absence apart: 0 when no coding of the code exists in the case, SysMiss when
// there are codings but none holds a readable number. Unreadable passages are passed over until
// one gives a number, so firstOnly plays no part here.
double BookmarkNumber(std::vector<LoadedDoc>& docs, const QString& code, const kv::rt::TFormatSettings& fs) {
    bool any = false;
    for (LoadedDoc& d : docs)
        for (int i = 0; i < d.spans.size(); ++i) {
            if (!BelongsTo(d, i, code)) continue;
            any = true;
            const double v = NumberOfText(SpanText(*d.editor, d.spans[i]), fs);
            if (v != KMisc::SysMiss) return v;
        }
    return any ? KMisc::SysMiss : 0.0;
}

// The first passage that can be read as a date wins. Zero means none was found, which is why
// ExtractCell accepts only values above 0.
double BookmarkDate(std::vector<LoadedDoc>& docs, const QString& code, int order,
                    const kv::rt::TFormatSettings& fs) {
    for (LoadedDoc& d : docs)
        for (int i = 0; i < d.spans.size(); ++i) {
            if (!BelongsTo(d, i, code)) continue;
            kv::rt::TDateTime value = 0;
            if (ExtractDates::RobustStrToDate(SpanText(*d.editor, d.spans[i]), value,
                                              ExtractDates::dFormat(order), fs))
                return double(value);
        }
    return 0;
}

QString Whole(double v, const kv::rt::TFormatSettings&) {
    return QString::number(qint64(std::nearbyint(v)));
}

// The pixels of a picture from its area text's header line; 0 when the size cannot be read, so a
// damaged header never makes a negative or made-up total.
qint64 PicturePixels(const QStringList& lines) {
    if (lines.isEmpty()) return 0;
    bool okW = false, okH = false;
    const qint64 w = KMisc::GetToken(lines.first(), 2).trimmed().toLongLong(&okW);
    const qint64 h = KMisc::GetToken(lines.first(), 3).trimmed().toLongLong(&okH);
    // The product is formed in 64 bits, so large pictures do not overflow it. A header with 640
    // and 480 gives 307200.
    return okW && okH && w > 0 && h > 0 ? w * h : 0;
}

// Counts the area codings of one picture into the codes' counts: 1 per coding, or its
// rectangle's pixels for the pixel measures. Each coding's own line gives its rectangle, so a
// coding whose name begins another coding's name is never measured twice. Returns the number
// of codings the user may see.
int CountAreaCodings(const QStringList& lines, const TOptions& o, bool pixels, TCaseSource& source,
                     QVector<qint64>& counts) {
    int seen = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (!line.startsWith(u'[')) continue;
        const qsizetype close = line.indexOf(QStringLiteral("] "));
        if (close < 0) continue;
        // The filters work on lists of names. Passing one name at a time keeps the answer tied to
        // this line and therefore to its rectangle. The group filter runs second and may replace
        // the name, so the code is taken from its result.
        QStringList one{line.mid(close + 2)};
        source.accessFilter(one);
        if (one.isEmpty()) continue;
        source.groupFilter(one);
        if (one.isEmpty()) continue;
        // Counted before the code is compared, so the figure covers the visible codings of codes
        // that are not ticked as well.
        ++seen;
        const QString code = CodeOf(one.first());
        if (code.isEmpty()) continue;
        const MMEdit::AreaRect r = MMEdit::GetRectangle(line);
        // A rectangle without width or height measures 0 pixels, but it still counts as one coding
        // when frequency is asked for. Overlapping rectangles are added in full, each with its own
        // area.
        const qint64 area = r.right > r.left && r.bottom > r.top ? r.area() : 0;
        for (int c = 0; c < o.codes.size(); ++c)
            if (o.codes[c].compare(code, Qt::CaseInsensitive) == 0) counts[c] += pixels ? area : 1;
    }
    return seen;
}

// What the searched documents and pictures of the current case give: each code's count
// (codings, words or pixels), the total the rates divide by, the codings the user may see, and the
// documents themselves when they are loaded for extraction.
struct CaseReading {
    // One entry per ticked code, at the same index as in o.codes; the functions that fill the row
    // rely on that order.
    QVector<qint64> counts;
    qint64 total = 0;
    int codings = 0;
    std::vector<LoadedDoc> docs;
};

// One document of the case, loaded when its text is needed: the codings the user may see, each
// under its code after the virtual-group renaming.
QStringList ReadDocument(const QByteArray& stored, bool load, bool addWords, TCaseSource& source, LoadedDoc& doc,
                         qint64& total) {
    QStringList names;
    if (load) {
        doc.editor = std::make_unique<richtext::RichText>();
        if (!stored.isEmpty()) doc.editor->LoadFromBytes(stored);
        // CleanText reports the number of words through w; the text it returns is not needed here.
        if (addWords) {
            int w = 0;
            KMisc::CleanText(doc.editor->Text(), w, u' ', true);
            total += w;
        }
        const QVector<richtext::BookmarkSpan> spans = doc.editor->Bookmarks();
        QStringList visible;
        for (const auto& s : spans) visible << s.name;
        source.accessFilter(visible);
        // Access is decided for all names in one call and then looked up for each span, since the
        // filter returns names and not positions.
        const QSet<QString> allowed(visible.begin(), visible.end());
        for (const auto& s : spans) {
            if (!allowed.contains(s.name)) continue;
            // The virtual-group filter gets one name at a time so that its answer can be paired
            // with this span. If it returns nothing, the group stays empty and the coding still
            // counts under its own code.
            QStringList one{s.name};
            source.groupFilter(one);
            doc.spans << s;
            doc.grouped << (one.isEmpty() ? QString() : CodeOf(one.first()));
            names << (one.isEmpty() ? s.name : one.first());
        }
    } else if (stored.contains("bkmkstart")) {
        // The quick way for plain counting: the names come straight from the stored bytes and no
        // editor is built. The test for a bookmark in the bytes spares documents without codings
        // even this scan.
        names = richtext::FastBookmarkList(stored);
        source.accessFilter(names);
        source.groupFilter(names);
    }
    return names;
}

CaseReading ReadCase(const TOptions& o, TCaseSource& source, bool words, bool load) {
    CaseReading c;
    c.counts = QVector<qint64>(o.codes.size(), 0);
    // The total is gathered for rates, which divide by it, and when the caller asks for it with
    // countTotal. It adds up over all searched variables of the case, so a rate refers to the case
    // and not to a single document.
    const bool addTotal = (words && o.measure == cmRate) || o.countTotal;
    for (const QString& variable : o.searched) {
        if (source.isImage(variable)) {
            // Area codings hold no text to extract.
            if (o.extraction) continue;
            const QStringList lines = MMEdit::AreaLines(source.areaText(variable));
            if (addTotal) c.total += PicturePixels(lines);
            // The flag for the word measures selects pixels here: for a picture, area takes the
            // place of words in both counts and rates.
            c.codings += CountAreaCodings(lines, o, words, source, c.counts);
            continue;
        }
        LoadedDoc doc;
        doc.variable = variable;
        const QStringList names = ReadDocument(source.storedDocument(variable), load, addTotal, source, doc, c.total);
        c.codings += int(names.size());
        if (words) {
            QVector<KMisc::CodedSegment> segments;
            // Each segment carries the group's name if the coding has one and its own code
            // otherwise, so a ticked virtual group gathers the words of its member codes.
            for (int i = 0; i < doc.spans.size(); ++i)
                segments.append({doc.grouped[i].isEmpty() ? CodeOf(doc.spans[i].name) : doc.grouped[i],
                                 doc.spans[i].textStart(), doc.spans[i].endMarker});
            for (int k = 0; k < o.codes.size(); ++k) {
                int covered = 0;
                // The text carrying the code is collected first and its words counted in one go,
                // with the same CleanText call that counts the document's words, so that the
                // numerator and divisor of a rate follow one rule.
                KMisc::CleanText(KMisc::FastGetTextWithCode2(*doc.editor, o.codes[k], segments, {}), covered, u' ',
                                 true);
                c.counts[k] += covered;
            }
        } else if (!o.extraction) {
            for (const QString& name : names) {
                const QString code = CodeOf(name);
                if (code.isEmpty()) continue;
                for (int k = 0; k < o.codes.size(); ++k)
                    if (o.codes[k].compare(code, Qt::CaseInsensitive) == 0) ++c.counts[k];
            }
        }
        // Comes last because doc is moved from; its names and spans have been used by then. The
        // editors stay alive until the row is finished, which extraction and deletion both need.
        if (load) c.docs.push_back(std::move(doc));
    }
    return c;
}

// One code's extracted value in the case, as stored and as the preview shows it.
void ExtractCell(const TOptions& o, std::vector<LoadedDoc>& docs, const QString& code, bool forRun,
                 const kv::rt::TFormatSettings& fs, QVariant& value, QString& cell) {
    // value and cell arrive empty and stay so when the case offers nothing, which leaves the
    // variable null for that record.
    switch (o.dataType) {
        case dtString: {
            const QString text = BookmarkText(docs, code, o.delimiter, o.firstOnly).trimmed();
            cell = text;
            // The cell keeps the passage as it reads, while only the stored value goes through
            // NoReturn with the character U+2020.
            value = KMisc::NoReturn(text, QChar(0x2020));
            break;
        }
        case dtDocument: {
            cell = BookmarkText(docs, code, QStringLiteral("\r\n"), o.firstOnly);
            // The preview shows plain text, so the costly rich-text assembly is done only for a
            // real run.
            if (forRun) {
                const QByteArray rtf = BookmarkRtf(docs, code, o.firstOnly, o.removeMarks);
                if (!rtf.isEmpty()) value = rtf;
            }
            break;
        }
        case dtInteger:
        case dtFloat: {
            double v = BookmarkNumber(docs, code, fs);
            if (v != KMisc::SysMiss) {
                // Only the integer type is rounded; a passage read as 3.7 is stored as 4 there and
                // as 3.7 in a floating-point variable.
                if (o.dataType == dtInteger) v = std::nearbyint(v);
                value = v;
                cell = kv::rt::FloatToStr(v, fs);
            }
            break;
        }
        default: {
            const double d = BookmarkDate(docs, code, o.dateOrder, fs);
            if (d > 0) {
                if (o.dataType == dtDate) {
                    value = kv::rt::DateTimeToQDate(d);
                    // The whole part of the value is the day, so the floor drops a time of day
                    // from the text shown.
                    cell = kv::rt::DateToStr(std::floor(d), fs);
                } else {
                    value = kv::rt::DateTimeToQDateTime(d);
                    cell = kv::rt::DateTimeToStr(d, fs);
                }
            }
            break;
        }
    }
}

// With the extracted text deleted, the case's documents that changed, with their new rich text.
void DeleteExtracted(const TOptions& o, std::vector<LoadedDoc>& docs, TCaseRow& row) {
    // Changes the loaded editors in place, so it may run only after all codes of the case have
    // been extracted. Passages can overlap, and a deletion made earlier would take text away from
    // a later code.
    for (LoadedDoc& d : docs) {
        bool changed = false;
        // Every coder's codings of the codes go, not only those the user sees.
        for (const QString& name : d.editor->BookmarkList())
            for (const QString& code : o.codes)
                if (name.startsWith(code + u':', Qt::CaseInsensitive)) {
                    // The deletion stands to the left of the || so that it runs for each matching
                    // name; the other way round it would be skipped once changed is true. The loop
                    // over codes then ends, as this coding has been dealt with.
                    changed = d.editor->BookmarkDelete(name, true, true) || changed;
                    break;
                }
        if (changed) row.rewritten.emplace_back(d.variable, d.editor->SaveToRtf());
    }
}

// A value per code: presence, count or rate (missing where the case has no text to rate by).
// Returns the number of codes found.
int CountingCells(const TOptions& o, const QVector<qint64>& counts, qint64 total, const kv::rt::TFormatSettings& fs,
                  TCaseRow& row) {
    int found = 0;
    for (int c = 0; c < o.codes.size(); ++c) {
        double v = 0;
        bool missing = false;
        switch (o.measure) {
            case cmOccurrence:
                v = counts[c] > 0 ? 1 : 0;
                break;
            case cmRate:
                // A rate needs text to divide by; without any the value is missing, not 0.
                // Otherwise 25 words of 500 give 50 per thousand.
                if (total == 0)
                    missing = true;
                else
                    v = double(counts[c]) / double(total) * 1000.0;
                break;
            default:
                v = double(counts[c]);
                break;
        }
        // Based on the raw count and not on the rounded value, so a code whose rate rounds to 0 is
        // still reported as found.
        if (counts[c] > 0) ++found;
        row.values << (missing ? QVariant() : QVariant(std::nearbyint(v)));
        row.cells << (missing ? QString() : Whole(v, fs));
    }
    return found;
}

// The codes found in the case, in order: as one compound text, or as numbers or names in one
// variable each. Returns the number of codes found.
int FoundCodeCells(const TOptions& o, const QVector<qint64>& counts, qint64 total, int nVars,
                   const kv::rt::TFormatSettings& fs, TCaseRow& row) {
    // Indexes are sorted and not the codes themselves, because the polynomial output stores a
    // code's place in o.codes, which must not depend on the order of display.
    std::vector<int> order(o.codes.size());
    for (int i = 0; i < int(order.size()); ++i) order[i] = i;
    if (o.ordered)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            // The highest count comes first and equal counts go by code name. Counts 2, 5 and 2
            // for C, B and A give B, A, C. Without the ordered option the codes keep the order in
            // which they were ticked.
            if (counts[a] != counts[b]) return counts[a] > counts[b];
            return o.codes[a] < o.codes[b];
        });
    QVector<int> foundCodes;
    for (int i : order)
        if (counts[i] > 0) foundCodes << i;
    if (o.output == okCompound) {
        QStringList entries;
        for (int i : foundCodes) {
            // Stops at nbVar entries, the number for which Definition sizes the field.
            if (entries.size() >= o.nbVar) break;
            QString e = o.codes[i];
            // Frequencies and word counts stand behind the name as they are, as in "CODE (3)", and
            // rates after rounding. For occurrence, or a rate without a total, the name stands
            // alone.
            if (o.measure == cmFrequency || o.measure == cmWordCount)
                e += QStringLiteral(" (") + QString::number(counts[i]) + u')';
            else if (o.measure == cmRate && total > 0)
                e += QStringLiteral(" (") + Whole(double(counts[i]) / double(total) * 1000.0, fs) + u')';
            entries << e;
        }
        const QString text = entries.join(QStringLiteral("; "));
        row.values << text;
        row.cells << text;
        // Reports all codes found, not only those written, so that Run can tell when the variables
        // did not suffice.
        return int(foundCodes.size());
    }
    // Always fills nVars columns: unused ones get a missing number or an empty text, so each row
    // has the same shape whatever was found.
    for (int j = 0; j < nVars; ++j) {
        if (j < foundCodes.size()) {
            const int i = foundCodes[j];
            // The number stored is the place in o.codes counted from 1, the same number under
            // which Run attaches the code as a value label.
            row.values << (o.output == okPolynomial ? QVariant(double(i + 1)) : QVariant(o.codes[i]));
            row.cells << o.codes[i];
        } else {
            row.values << (o.output == okPolynomial ? QVariant() : QVariant(QString()));
            row.cells << QString();
        }
    }
    return int(foundCodes.size());
}

}  // namespace

TPassResult ComputeRows(const TOptions& o, TCaseSource& source, bool forRun,
                        const kv::rt::TFormatSettings& fs, const std::function<bool(int)>& progress) {
    TPassResult result;
    const bool words = !o.extraction && (o.measure == cmWordCount || o.measure == cmRate);
    // Documents are loaded only when their text matters: for word figures, for extraction or for
    // the total. Occurrence and frequency alone take the quick path over the stored bytes.
    const bool load = words || o.extraction || o.countTotal;
    const int nVars = VariableCount(o);
    QElapsedTimer timer;
    timer.start();
    source.walk([&](quint32 record, int index, int count) {
        // The callback is asked at most about five times a second, since calling it for each case
        // would slow a long walk. A refusal ends the walk with only part of the rows, which Run
        // then discards.
        if (progress && timer.elapsed() > 200) {
            timer.restart();
            if (!progress(count > 0 ? index * 100 / count : 0)) {
                result.stopped = true;
                return false;
            }
        }
        TCaseRow row;
        row.record = record;
        row.desc = source.caseDesc();
        CaseReading read = ReadCase(o, source, words, load);
        row.codings = read.codings;
        row.total = read.total;
        for (const QString& variable : o.addedVariables) row.added << source.variableText(variable);
        if (o.extraction) {
            for (const QString& code : o.codes) {
                QVariant value;
                QString cell;
                ExtractCell(o, read.docs, code, forRun, fs, value, cell);
                row.values << value;
                row.cells << cell;
            }
            // Limited to a real run and to the two types that take over the passage itself;
            // numbers and dates leave their source text alone. It follows the loop over the codes
            // because it alters the documents that loop reads.
            if (forRun && o.deleteText && (o.dataType == dtDocument || o.dataType == dtString))
                DeleteExtracted(o, read.docs, row);
        } else {
            const int found = CountingKind(o) ? CountingCells(o, read.counts, read.total, fs, row)
                                              : FoundCodeCells(o, read.counts, read.total, nVars, fs, row);
            // The largest number of codes found in any one case, compared with nbVar in Run for
            // the warning.
            result.maxFound = std::max(result.maxFound, found);
        }
        result.rows.push_back(std::move(row));
        return true;
    });
    return result;
}

// ---- The run --------------------------------------------------------------------------------

TRunOutcome Run(TDM& dm, TCaseSource& source, const TOptions& o, const QString& measureText,
                bool& warningShown, CaseTableChange::TUndoSnapshot* undo, const kv::rt::TFormatSettings& fs,
                const std::function<bool(int)>& progress) {
    TRunOutcome out;
    TAdsTable& table = dm.Table1;
    if (!o.extraction && (o.measure == cmWordCount || o.measure == cmRate)) {
        bool images = false, texts = false;
        // Pictures are measured in pixels and documents in words. Both would be added into one
        // figure, so a mix is refused for these two measures; occurrence and frequency can be
        // combined freely.
        for (const QString& v : o.searched) (source.isImage(v) ? images : texts) = true;
        if (images && texts) {
            KMisc::hvShowMessage(kMixedKinds);
            out.result = rrMixedKinds;
            return out;
        }
    }
    if (!CanRun(o)) {
        out.result = rrNothing;
        return out;
    }
    out.naming = BuildNames(
        o, [&](const QString& n) { return table.FindField(n) != nullptr; },
        KMisc::StringFieldType.isEmpty() ? QStringLiteral("CHAR") : KMisc::StringFieldType);
    const TNaming& naming = out.naming;
    // Only new names add to the field count, as a replaced variable gives up its own place.
    if (table.FieldCount() + naming.newCount > 2020) {
        KMisc::hvShowMessage(QStringLiteral("Too many variables!"));
        out.result = rrTooMany;
        return out;
    }
    if (!KMisc::Confirmer(QStringLiteral("Do you want to create ") + QString::number(naming.newCount) +
                          QStringLiteral(" variable(s) and replace ") +
                          QString::number(naming.replaced.size()) + QStringLiteral(" variable(s)?"))) {
        out.result = rrDeclined;
        return out;
    }
    // Logged as soon as the user agrees and before the pass, so a run that is stopped later is in
    // the log as well.
    dm.KeepLog(QStringLiteral("VCO"), LogText(o, measureText, naming.newCount, int(naming.replaced.size())),
               QString(), 3);
    if (naming.names.isEmpty()) {
        out.result = rrNothing;
        return out;
    }

    TPassResult pass = ComputeRows(o, source, true, fs, progress);
    KMisc::SetGaugeDlg(QString(), 0, false);
    if (pass.stopped) {
        out.result = rrStopped;
        return out;
    }
    out.maxFound = pass.maxFound;

    CaseTableChange::TChange change;
    // The definitions include the replaced variables, which are also in the drop list: they leave
    // with their old type and come back with the new one in the same change.
    change.addList = naming.definitions.join(u';');
    change.dropList = naming.replaced.join(u';');
    // Cases the filter hides keep what a replaced variable held for them.
    if (!naming.replaced.isEmpty() && table.Filtered()) {
        // Dropping a variable would empty it for records outside the filter as well. The filter is
        // lifted for one walk to copy their old values into the change, skipping the records the
        // pass has computed; afterwards filter and position are put back.
        QSet<quint32> visited;
        for (const TCaseRow& r : pass.rows) visited.insert(r.record);
        const quint32 current = table.Active() && !table.Eof() ? table.AdsGetRecordNum() : 0;
        table.SetFiltered(false);
        for (table.First(); !table.Eof(); table.Next()) {
            const quint32 rec = table.AdsGetRecordNum();
            if (visited.contains(rec)) continue;
            CaseTableChange::TRecordValues& values = change.values[rec];
            for (const QString& name : naming.replaced) {
                TField* f = table.FindField(name);
                // A null value is left out, so the record stays empty in the new variable.
                if (!f || f->IsNull()) continue;
                // Blobs are carried over as bytes, because reading them as trimmed text could
                // damage their content.
                if (dynamic_cast<TBlobField*>(f))
                    values.insert(name, static_cast<TBlobField*>(f)->AsBytes());
                else
                    values.insert(name, f->AsString().trimmed());
            }
        }
        table.SetFiltered(true);
        if (current) table.AdsGotoRecord(current);
    }
    for (const TCaseRow& r : pass.rows) {
        CaseTableChange::TRecordValues& values = change.values[r.record];
        // Names and values are paired by position, and both lengths bound the loop, so neither
        // list is read past its end.
        for (int i = 0; i < naming.names.size() && i < r.values.size(); ++i)
            values.insert(naming.names[i], r.values[i]);
        // Documents that lost extracted passages go back to their own variables in the same change
        // that stores the passages, so the text is not removed without its extract being saved.
        for (const auto& [variable, rtf] : r.rewritten) values.insert(variable, rtf);
    }
    if (const auto applied = CaseTableChange::ApplyWithUndo(
            dm, change, progress, undo, o.extraction ? QStringLiteral("Extract") : QStringLiteral("Compute"));
        applied != CaseTableChange::TApplied::Done) {
        out.result = applied == CaseTableChange::TApplied::Stopped ? rrStopped : rrFailed;
        return out;
    }

    // Descriptions and labels of the counting outputs.
    if (!o.extraction) {
        // Reached only when the table change is done, so a stopped or failed run leaves the
        // descriptions as they were. In the counting outputs name i belongs to code i; the other
        // outputs mix codes and get a general wording.
        for (int i = 0; i < naming.names.size(); ++i) {
            const QString desc =
                CountingKind(o) ? measureText + QStringLiteral(" of ") + o.codes.value(i)
                                : measureText + QStringLiteral(" of ") + QStringLiteral(" various codes");
            KMisc::SetVarDescription(naming.names[i], desc);
        }
        // The flag belongs to the caller, so the warning appears once for as long as the caller
        // keeps it set. An example: 5 codes found in one case with nbVar 3 means that two of them
        // were not stored.
        if (!CountingKind(o) && o.nbVar < pass.maxFound && !warningShown) {
            KMisc::hvShowMessage(QStringLiteral("WARNING! The maximum number of codes per case (") +
                                 QString::number(pass.maxFound) +
                                 QStringLiteral(") is higher than the number of variables"));
            warningShown = true;
            out.warned = true;
        }
        if (o.output == okPolynomial)
            for (const QString& name : naming.names)
                if (KMisc::VariableInfo* v = KMisc::GetVar(name)) {
                    // A replaced variable may still have labels from its former use; they are
                    // cleared so that numbers beyond the new codes do not keep old texts.
                    v->ValueLabel.clear();
                    for (int i = 0; i < o.codes.size(); ++i) KMisc::SetValueLabel(name, i + 1, o.codes[i]);
                }
    }
    // The new values are already in the table at this point, so a failure to save descriptions or
    // labels is reported to the user and does not turn the run into a failed one.
    try {
        KMisc::SaveStructure();
        KMisc::SaveValueLabels();
        // The labels' index is built as they are read.
        KMisc::ReadValueLabels();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    return out;
}

}  // namespace ComputeVar
