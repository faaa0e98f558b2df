/*
 * Walks the documents of the cases in view, tests paragraphs or sentences for dates and places,
 * and collects the hits as a table with a header in row 0. The editing functions then narrow a
 * hit's Location cell and report which rows changed. The coding functions read that same table
 * back, finding its columns by title, and hand codings, log entries and links to the caller's
 * services. The cell text is thus the shared state between searching, editing and coding, so its
 * line format must stay the same in all three. KML placemarks are also turned into location list
 * lines here.
 */
#include "geo/LocationFinder.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/KMiscMarkup.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "geo/LocationLists.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"
#include "retrieval/text/TextRetrieval.h"

namespace LocationFinder {

namespace {

// Both titles are written by ExtractorHeader and looked up by CodeHit and CodeAllHits, so the two
// sides have to share these constants.
const QString kLocation = QStringLiteral("Location");
const QString kDate = QStringLiteral("Date");
constexpr QChar kNoBreakSpace(0x00A0);

// Units and the document text both go through this one function, so text compared between them has
// had the same treatment; the word count is not used.
QString clean(const QString& text) {
    int words = 0;
    return KMisc::CleanText(text, words, QChar(u' '), true);
}

// The state of one extractor run. The case walk sets the record, examine sets the document text,
// and unit relies on both being current.
class Pass {
public:
    // The query, source and options are held by reference and must outlive the object. Without a
    // place search the gazetteer pointer in search_ stays null, which is how SearchUnit knows to
    // leave places out.
    Pass(const ExtractorQuery& q, const ExtractorGazetteer& g, TextRetrievalFrm::TextRetrievalSource& source,
         const ExtractorOptions& options)
        : q_(q), src_(source), opt_(options) {
        search_.dates = q.dates;
        search_.dateOptions = q.dateOptions;
        if (q.places) {
            gazetteer_ = std::make_unique<Gazetteer>(g.names);
            // A borrowed pointer: gazetteer_ owns the index and has to live as long as search_ is
            // used.
            search_.gazetteer = gazetteer_.get();
            search_.facts = FactsOfList(g.lines);
            search_.nonPlacePhrases = g.nonPlacePhrases;
            search_.abbreviations = g.abbreviations;
        }
    }

    void run(ExtractorResult& res) {
        const bool walked = TextRetrievalFrm::WalkCasesInView(src_, opt_.progress, [&](quint32 record) {
            record_ = record;
            // The description cached for the previous case must be dropped here, or the new case's
            // rows would carry it.
            haveDesc_ = false;
            for (const QString& var : q_.docVars) examine(var, res);
        });
        // Rows gathered before the walk ended early stay in the result, and this flag tells the
        // caller they are incomplete.
        if (!walked) res.stopped = true;
    }

private:
    // Reads the description at the first hit of a case and reuses it for later ones, so a case
    // without hits never asks for it.
    const QString& caseDesc() {
        if (!haveDesc_) {
            caseDesc_ = src_.caseDesc();
            haveDesc_ = true;
        }
        return caseDesc_;
    }

    // Tests one unit; a hit adds its row. Returns the cleaned text (empty when there was none).
    QString unit(ExtractorResult& res, const QString& raw, const QString& var, const QString& address) {
        const QString cleaned = clean(raw);
        if (cleaned.isEmpty()) return cleaned;
        UnitHit hit;
        if (!SearchUnit(cleaned, documentText_, search_, hit)) return cleaned;
        // The untitled first cell locates the hit: record, variable and address joined by TABs.
        // Paragraph 3 of variable MEMO in record 12 gives "12", "MEMO", "3"; a sentence adds its
        // offset and length. The cells that follow must keep the order of ExtractorHeader.
        QStringList row{QString::number(record_) + u'\t' + var + u'\t' + address, QString::number(record_),
                        caseDesc(), var};
        if (q_.dates) {
            // A hit found by its place alone still gets two empty cells here, so that Location and
            // Text stay under their titles.
            row << hit.type << (hit.type.isEmpty() ? QString() : kv::rt::DateToStr(hit.date, opt_.formatSettings));
        }
        if (q_.places) row << hit.location;
        row << hit.text;
        res.rows.append(row);
        return cleaned;
    }

    // Tests one document variable of the current case, by paragraph or by sentence. A document
    // whose layout cannot be loaded adds no rows.
    void examine(const QString& var, ExtractorResult& res) {
        richtext::DocLayout layout;
        if (!TextRetrievalFrm::LoadDocumentLayout(src_.storedDocument(var), layout)) return;
        QVector<QPair<int, int>> ranges;
        // Codings the user may not view are left out of the ranges, so text under them counts as
        // uncoded.
        if (q_.uncodedOnly)
            for (const richtext::BookmarkSpan& b : layout.bookmarks)
                if (src_.mayView(b.name)) ranges.append({b.textStart(), b.endMarker});
        const QVector<TextRetrievalFrm::DocParagraph> paragraphs = TextRetrievalFrm::ParagraphsOf(layout);
        // The document pass of the candidate choice reads the whole document, a paragraph a line.
        documentText_.clear();
        // Has to be complete before the first unit is tested, because a place may be settled by a
        // term that appears later in the document. A run for dates alone skips the cost.
        if (q_.places)
            for (const TextRetrievalFrm::DocParagraph& p : paragraphs) documentText_ += clean(p.text) + u'\n';
        for (qsizetype k = 0; k < paragraphs.size(); ++k) {
            const TextRetrievalFrm::DocParagraph& p = paragraphs[k];
            const QString parNo = QString::number(k + 1);
            if (!q_.sentences) {
                if (q_.uncodedOnly && TextRetrievalFrm::TouchesCoding(p.start, p.text, ranges)) continue;
                unit(res, p.text, var, parNo);
                continue;
            }
            QString rest = p.text;
            int offset = 0;
            // Each call takes the next sentence off the front of rest, and the loop ends when
            // nothing remains.
            while (!rest.isEmpty()) {
                QString sentence;
                KMisc::GetNextSentence(rest, sentence);
                if (sentence.isEmpty()) continue;
                int storedLength = int(sentence.size());
                // Fragments of up to two characters, such as a list number "1.", are not tested.
                const bool skip = (q_.uncodedOnly && TextRetrievalFrm::TouchesCoding(p.start + offset, sentence, ranges)) ||
                                  sentence.trimmed().size() <= 2;
                if (!skip) {
                    // unit cleans the same sentence in the same way, so the length in the address
                    // is that of the text it tests.
                    const QString cleanedLen = clean(sentence);
                    const QString address =
                        parNo + u'\t' + QString::number(offset) + u'\t' + QString::number(cleanedLen.size());
                    const QString cleaned = unit(res, sentence, var, address);
                    if (!cleaned.isEmpty()) storedLength = int(cleaned.size());
                }
                offset += storedLength;
            }
        }
    }

    const ExtractorQuery& q_;
    TextRetrievalFrm::TextRetrievalSource& src_;
    const ExtractorOptions& opt_;
    // Built once per run, since indexing the names for each unit would be far too costly.
    std::unique_ptr<Gazetteer> gazetteer_;
    UnitSearch search_;
    quint32 record_ = 0;
    QString caseDesc_;
    bool haveDesc_ = false;
    QString documentText_;
};

// Gives -1 for a missing title or an empty table. Callers test for more than 0, because column 0
// is the untitled position cell.
int columnOf(const HitList::Rows& rows, const QString& title) {
    return rows.isEmpty() ? -1 : int(rows.first().indexOf(title));
}

// Sets a row's cell to the lines and records the row as changed when it differs.
void setLines(HitList::Rows& rows, int row, int column, const QStringList& lines, QVector<int>& changed) {
    // The comparison is on the rebuilt text, so a cell that merely held stray blank lines is
    // rewritten and reported as changed too.
    const QString cell = LocationCell(lines);
    if (rows[row][column] == cell) return;
    rows[row][column] = cell;
    changed.append(row);
}

// Row 0 is the header and column 0 the position cell, so neither can be edited as a location.
bool validRow(const HitList::Rows& rows, int column, int row) {
    return column > 0 && row >= 1 && row < rows.size() && column < rows[row].size();
}

}  // namespace

// The position of Location depends on the query: column 6 when dates are searched as well, column
// 4 for places alone.
QStringList ExtractorHeader(const ExtractorQuery& q) {
    QStringList h{QString(), QStringLiteral("Case #"), QStringLiteral("Case"), QStringLiteral("Variable")};
    if (q.dates) h << QStringLiteral("Type") << kDate;
    if (q.places) h << kLocation;
    h << QStringLiteral("Text");
    return h;
}

ExtractorResult RunExtractor(const ExtractorQuery& q, const ExtractorGazetteer& gazetteer,
                             TextRetrievalFrm::TextRetrievalSource& source, const ExtractorOptions& options) {
    ExtractorResult res;
    res.header = ExtractorHeader(q);
    // With no variables or nothing to search for, the caller gets the header alone and the
    // gazetteer is not indexed.
    if (q.docVars.isEmpty() || (!q.dates && !q.places)) return res;
    Pass(q, gazetteer, source, options).run(res);
    return res;
}

// Splitting at LF and trimming also removes the CR. Non-breaking spaces inside a line remain, so a
// line compared with these must be in cell form, not in the form PlaceName returns.
QStringList LocationLines(const QString& cell) {
    QStringList lines;
    for (const QString& line : cell.split(u'\n'))
        if (const QString t = line.trimmed(); !t.isEmpty()) lines << t;
    return lines;
}

// The reverse of LocationLines; no lines give an empty cell, not a blank line.
QString LocationCell(const QStringList& lines) {
    QString cell;
    for (const QString& line : lines) cell += line + QStringLiteral("\r\n");
    return cell;
}

// Turns a cell line back into the plain spelling with ordinary blanks, as needed for short names
// and coordinate look-ups.
QString PlaceName(const QString& line) {
    QString name = line;
    return name.replace(kNoBreakSpace, u' ').trimmed();
}

// Cuts at the first comma and nowhere else, whereas ShortName is declared to cut at other signs
// too: "St. Louis, Missouri" gives "ST. LOUIS" here.
QString CommaShortName(const QString& line) {
    return PlaceName(line).section(u',', 0, 0).trimmed().toUpper();
}

// True as soon as two lines share the text before the comma, as "Paris, France" and "Paris, Texas"
// do.
bool HasNamesakes(const QString& cell) {
    QStringList seen;
    for (const QString& line : LocationLines(cell)) {
        const QString s = CommaShortName(line);
        if (seen.contains(s)) return true;
        seen << s;
    }
    return false;
}

// The line must match exactly, non-breaking spaces included, and repeats of it in a cell go as
// well. The returned row numbers cover just the rows whose cell changed.
QVector<int> RemovePlace(HitList::Rows& rows, int column, int row, const QString& line, bool everywhere) {
    QVector<int> changed;
    if (!validRow(rows, column, row)) return changed;
    for (int r = everywhere ? 1 : row; r < (everywhere ? rows.size() : row + 1); ++r) {
        QStringList lines = LocationLines(rows[r].value(column));
        lines.removeAll(line);
        setLines(rows, r, column, lines, changed);
    }
    return changed;
}

// Removes the rivals of the chosen place, not the other places: keeping "Paris, France" drops
// "Paris, Texas" but leaves "Rome, Italy". With everywhere set, a row that lists "Paris, Texas"
// without "Paris, France" loses it too.
QVector<int> KeepOnlyPlace(HitList::Rows& rows, int column, int row, const QString& line, bool everywhere) {
    QVector<int> changed;
    if (!validRow(rows, column, row)) return changed;
    const QString shortName = ShortName(PlaceName(line));
    for (int r = everywhere ? 1 : row; r < (everywhere ? rows.size() : row + 1); ++r) {
        QStringList lines = LocationLines(rows[r].value(column));
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&](const QString& l) { return l != line && ShortName(PlaceName(l)) == shortName; }),
                    lines.end());
        setLines(rows, r, column, lines, changed);
    }
    return changed;
}

QVector<int> RemoveAllPlaces(HitList::Rows& rows, int column, int row, bool everywhere) {
    QVector<int> changed;
    if (!validRow(rows, column, row)) return changed;
    // A copy is needed: the loop empties this very cell, and later rows must still be compared
    // with its former text.
    const QString cell = rows[row][column];
    for (int r = 1; r < rows.size(); ++r)
        if (r == row || (everywhere && rows[r].value(column) == cell)) setLines(rows, r, column, {}, changed);
    return changed;
}

// Counts rows, not occurrences, and leaves out the given row, so 0 means the place is found in no
// other hit.
int OtherHitsWithPlace(const HitList::Rows& rows, int column, int row, const QString& line) {
    int n = 0;
    for (int r = 1; r < rows.size(); ++r)
        if (r != row && LocationLines(rows[r].value(column)).contains(line)) ++n;
    return n;
}

// Compares whole cell texts, so the same places in another order do not count as the same
// location.
int OtherHitsWithSameLocation(const HitList::Rows& rows, int column, int row) {
    if (!validRow(rows, column, row)) return 0;
    int n = 0;
    for (int r = 1; r < rows.size(); ++r)
        if (r != row && rows[r].value(column) == rows[row][column]) ++n;
    return n;
}

// Uses the same test as KeepOnlyPlace, so true means that keeping this line would remove at least
// one other from the row.
bool HasOtherOfSameShortName(const HitList::Rows& rows, int column, int row, const QString& line) {
    if (!validRow(rows, column, row)) return false;
    const QString shortName = ShortName(PlaceName(line));
    for (const QString& l : LocationLines(rows[row][column]))
        if (l != line && ShortName(PlaceName(l)) == shortName) return true;
    return false;
}

QVector<int> RowsWithSeveralPlaces(const HitList::Rows& rows, int column) {
    QVector<int> out;
    if (column <= 0) return out;
    for (int r = 1; r < rows.size(); ++r)
        if (LocationLines(rows[r].value(column)).size() > 1) out.append(r);
    return out;
}

// A column the table does not have counts as empty, so in a run for places alone the hit is
// emptied once its last place goes.
bool HitEmptied(const QStringList& row, int locationColumn, int dateColumn) {
    const bool noPlace = locationColumn <= 0 || LocationLines(row.value(locationColumn)).isEmpty();
    const bool noDate = dateColumn <= 0 || row.value(dateColumn).trimmed().isEmpty();
    return noPlace && noDate;
}

// The size of the result is the number of codings to make, and an empty string in it stands for a
// coding without a place. For a hit with two places, Skip gives none, NoGeotag one without a
// place, and the remaining mode one per place.
QStringList CodingsOfHit(const QString& locationCell, bool tagging, MultiMode mode) {
    const QStringList lines = LocationLines(locationCell);
    if (!tagging || lines.isEmpty()) return {QString()};
    if (lines.size() > 1 && mode == MultiMode::Skip) return {};
    if (lines.size() > 1 && mode == MultiMode::NoGeotag) return {QString()};
    return lines;
}

// Codes one hit, once per entry of CodingsOfHit, and returns the keys of the codings made. An
// empty result means the hit was not coded.
QStringList CodeHit(const HitList::Rows& rows, int row, const QString& code, const HitList::Traits& traits,
                    HitList::CodingService& service, const TagServices& tags, bool storeNow) {
    QStringList keys;
    if (code.isEmpty() || row < 1 || row >= rows.size() || HitList::RowEmpty(rows[row])) return keys;
    const int locationColumn = columnOf(rows, kLocation);
    const int dateColumn = columnOf(rows, kDate);
    const QStringList& cells = rows[row];
    const QStringList codings =
        CodingsOfHit(locationColumn > 0 ? cells.value(locationColumn) : QString(), tags.tagging, tags.mode);
    // The hit has to be shown first, since codeSelection is given no position and works on what is
    // selected.
    if (codings.isEmpty() || !service.showHit(row)) return keys;
    kv::rt::TDateTime date = 0;
    // The cell was written with the run's format settings, so the ones in tags must read dates the
    // same way. A date that cannot be read is treated as absent, and the link then carries the
    // place alone.
    const bool hasDate = tags.tagging && dateColumn > 0 && !cells.value(dateColumn).trimmed().isEmpty() &&
                         kv::rt::TryStrToDate(cells.value(dateColumn).trimmed(), date, tags.formatSettings);
    for (qsizetype i = 0; i < codings.size(); ++i) {
        // Only the last coding of the hit may store: three places with storeNow set pass false,
        // false, true.
        const QString key = service.codeSelection(code, storeNow && i + 1 == codings.size());
        if (key.isEmpty()) break;
        keys << key;
        service.keepLog(QStringLiteral("KHM"),
                        KMisc::Bold(QStringLiteral("Code: ")) + code + QStringLiteral("\r\n") +
                            KMisc::Bold(QStringLiteral("User: ")) + service.caseDesc(),
                        key + u'\t' + QString::number(HitList::RecordOf(cells, traits)) + u'\t' +
                            HitList::VariableOf(cells, traits),
                        7);
        if (!tags.tagging || !tags.appendLink) continue;
        // For a coding without a place this is empty, the coordinate look-up is skipped, and the
        // link holds the date or is not written at all.
        const QString place = PlaceName(codings[i]);
        QString latitude, longitude;
        if (!place.isEmpty() && tags.coordinates) tags.coordinates(place, latitude, longitude);
        const QString link = TagLinkText(place, latitude, longitude, hasDate, date);
        if (!link.isEmpty()) tags.appendLink(tags.caseId ? tags.caseId() : QString(), key, link);
    }
    return keys;
}

// Codes the hits of the whole table and logs them as one entry. It may reorder the caller's rows,
// so row numbers taken before the call can be out of date afterwards.
QStringList CodeAllHits(HitList::Rows& rows, const QString& code, const QString& docVarList, int variableColumn,
                        const HitList::Traits& traits, HitList::CodingService& service, const TagServices& tags) {
    QStringList keys;
    if (code.isEmpty() || HitList::HitCount(rows) == 0) return keys;
    if (variableColumn >= 0 && docVarList.contains(u';')) {
        // The header stays in place. Being stable, the sort keeps the case order within a
        // variable, so hits of one document that were adjacent remain so.
        std::stable_sort(rows.begin() + 1, rows.end(), [&](const QStringList& a, const QStringList& b) {
            return a.value(variableColumn) < b.value(variableColumn);
        });
    }
    // A document is stored after the last hit that is coded in it: a hit left uncoded (several
    // places in Skip mode) must not carry the store, or the codings before it would be lost.
    const int locationColumn = columnOf(rows, kLocation);
    QVector<int> coded;
    for (int row = 1; row < rows.size(); ++row)
        if (!HitList::RowEmpty(rows[row]) &&
            !CodingsOfHit(locationColumn > 0 ? rows[row].value(locationColumn) : QString(), tags.tagging, tags.mode)
                 .isEmpty())
            coded.append(row);
    service.beginBulk();
    // Catching here lets endBulk run after a failure, so the service is not left in bulk mode.
    try {
        for (qsizetype i = 0; i < coded.size(); ++i) {
            const int row = coded[i];
            // Looks ahead to the next hit that will be coded: with two hits in one document and
            // one in another, the flags are false, true, true.
            const bool storeNow = i + 1 == coded.size() ||
                                  HitList::RecordOf(rows[coded[i + 1]], traits) != HitList::RecordOf(rows[row], traits) ||
                                  HitList::VariableOf(rows[coded[i + 1]], traits) != HitList::VariableOf(rows[row], traits);
            keys << CodeHit(rows, row, code, traits, service, tags, storeNow);
        }
    } catch (const std::exception&) {
        // The hits coded so far are kept and logged below.
    }
    service.endBulk();
    service.keepLog(QStringLiteral("KHA"),
                    KMisc::Bold(QStringLiteral("Code: ")) + code + QStringLiteral("\r\n") +
                        KMisc::Bold(QStringLiteral("Number: ")) + QString::number(keys.size()),
                    keys.join(QStringLiteral("\r\n")) + u'\t' + docVarList, 7);
    return keys;
}

namespace {

// The text of the first element of that name, CDATA unwrapped; null when there is none.
QString elementText(const QString& xml, const QString& name) {
    // The blank required before attributes keeps "name" from matching a longer tag such as
    // "<names>", and the lazy match stops at the first closing tag.
    const QRegularExpression re(QStringLiteral("<%1(\\s[^>]*)?>(.*?)</%1>").arg(QRegularExpression::escape(name)),
                                QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(xml);
    if (!m.hasMatch()) return {};
    QString text = m.captured(2).trimmed();
    // The opening mark has 9 characters and the closing one 3: "<![CDATA[Paris]]>" has 17, so 5
    // are taken from position 9.
    if (text.startsWith(QLatin1String("<![CDATA[")) && text.endsWith(QLatin1String("]]>")))
        text = text.mid(9, text.size() - 12);
    // An element that is present but empty must not come back null, as callers use null to mean
    // that it is absent.
    return text.isNull() ? QStringLiteral("") : text;
}

QString coordinateText(double v) {
    return v == KMisc::SysMiss ? QString() : kv::rt::FloatToStr(v);
}

}  // namespace

// Gives one line per placemark: name, latitude, longitude and description, separated by TABs and
// sorted. A placemark without coordinates still gets its line, with those fields empty.
QStringList PlacemarksOfKml(const QString& kml, const kv::rt::TFormatSettings& fs) {
    QStringList lines;
    qsizetype at = kml.indexOf(QLatin1String("<Placemark"));
    while (at >= 0) {
        const qsizetype end = kml.indexOf(QLatin1String("</Placemark>"), at);
        // An unclosed placemark ends the scan, and the lines read before it are kept.
        if (end < 0) break;
        const QString mark = kml.mid(at, end - at);
        at = kml.indexOf(QLatin1String("<Placemark"), end);
        const QString name = KMisc::HtmlDecode(elementText(mark, QStringLiteral("name")));
        const QString description = KMisc::HtmlDecode(elementText(mark, QStringLiteral("description")));
        double latitude = KMisc::SysMiss, longitude = KMisc::SysMiss;
        bool okLat = false, okLon = false;
        const QString latText = elementText(mark, QStringLiteral("latitude"));
        const QString lonText = elementText(mark, QStringLiteral("longitude"));
        if (!latText.isNull() && !lonText.isNull()) {
            okLat = kv::rt::TryStrToFloat(latText, latitude, fs);
            okLon = kv::rt::TryStrToFloat(lonText, longitude, fs);
        }
        // If either value is missing or unreadable, both are taken from the coordinates element,
        // so a pair never mixes two sources.
        if (!okLat || !okLon) {
            const QString coordinates = elementText(mark, QStringLiteral("coordinates"));
            const qsizetype comma = coordinates.indexOf(u',');
            // KML writes longitude first: "2.35,48.85,0" gives longitude 2.35, and the text after
            // the first comma, cut at the next one, gives latitude 48.85.
            longitude = KMisc::RobustStrToFloat(coordinates.left(comma).trimmed());
            latitude = comma < 0 ? KMisc::SysMiss
                                 : KMisc::RobustStrToFloat(coordinates.mid(comma + 1, 20).section(u',', 0, 0).trimmed());
        }
        // A TAB or line break inside a field would split the line.
        auto flat = [](QString t) { return t.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' '); };
        lines << flat(name) + u'\t' + coordinateText(latitude) + u'\t' + coordinateText(longitude) + u'\t' +
                     flat(description);
    }
    lines.sort();
    return lines;
}

}  // namespace LocationFinder
