/*
 * Finds who speaks in transcripts and turns the chosen speakers' passages into codings. Names cut
 * out of lines are counted by exact spelling, the counts are grouped into bases with variants, and
 * a code name can be proposed for a row after a check against the names already in use. Once the
 * codes stand in the tree, the turns of a document are located first and coded afterwards. Turn
 * positions hold only for the document as it was read, so no edit may come between those two
 * steps.
 */
#include "retrieval/text/SpeakerSegments.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>

#include "codebook/CodeTreeModel.h"
#include "document/CodingNames.h"
#include "platform/richtext/RichText.h"

namespace SpeakerCodingFrm {

namespace {

// The name part of a line, or empty when the line carries no speaker marker. Positions from 0.
QString markerName(const QString& line, const SpeakerParams& p, bool includePrefix) {
    // With prefix "[" and suffix "]", the line "[MARY] hi" gives start 0, nameStart 1 and end 5,
    // hence "MARY". Including the prefix leaves nameStart at 0 and gives "[MARY".
    qsizetype start = 0;
    if (p.usePrefix) {
        if (p.prefix.isEmpty()) return {};
        start = line.indexOf(p.prefix);
        if (start < 0) return {};
    }
    const qsizetype nameStart = p.usePrefix && !includePrefix ? start + p.prefix.size() : start;
    qsizetype end = line.size();
    if (p.useSuffix) {
        if (p.suffix.isEmpty()) return {};
        end = line.indexOf(p.suffix, start);
        if (end < 0) return {};
    }
    if (end <= nameStart) return {};
    return line.mid(nameStart, end - nameStart);
}

bool hasLetter(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isLetter(); });
}

}  // namespace

void ExtractSpeakers(const QString& plainText, const SpeakerParams& p, NameCounts& counts) {
    static const QRegularExpression lineEnds(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : plainText.split(lineEnds)) {
        QString name = markerName(line, p, p.includePrefix);
        if (name.isEmpty()) continue;
        // Remarks in braces ("{laughs}") are not part of the name, unless they are all of it.
        QString stripped = name;
        // A remark runs from "{" to the next "}". The search resumes at the same index because the
        // rest of the name has moved up to it; an unclosed brace ends the loop and stays in the
        // name.
        for (qsizetype open = stripped.indexOf(u'{'); open >= 0; open = stripped.indexOf(u'{', open)) {
            const qsizetype close = stripped.indexOf(u'}', open);
            if (close < 0) break;
            stripped.remove(open, close - open + 1);
        }
        if (!stripped.trimmed().isEmpty()) name = stripped;
        name = name.trimmed();
        // Tested after the remarks are gone, so "MARY {laughs}" still passes as upper case.
        if (p.upperCase && name != name.toUpper()) continue;
        if (p.maxLength > 0 && name.size() >= p.maxLength) continue;
        // Digits equal their own upper case, so without this test a line starting with the time
        // "10:30" would count "10" as a speaker.
        if (!hasLetter(name)) continue;
        ++counts[name];
    }
}

QString SpeakerEntry::display() const {
    return isVariant() ? QStringLiteral("      ") + variant : u' ' + base;
}

// Works from the shortest name up: each name not yet taken becomes a base and absorbs every longer
// or equally long name that contains it, whatever the case. "MARY" thus takes "DR MARY" and
// "Mary". Each entry keeps its own count; nothing is added up.
QVector<SpeakerEntry> ConsolidateSpeakerList(const NameCounts& counts, int minFrequency,
                                             const std::function<void(int percent)>& progress) {
    QStringList names;
    // The threshold applies to each spelling by itself, before grouping, so a rare variant is
    // dropped even when its base is frequent.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() >= minFrequency) names << it.key();
    // A base must come before the names that contain it, because the inner loop only looks ahead.
    // Names of equal length keep the map's order.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
    QVector<bool> absorbed(names.size(), false);
    QVector<SpeakerEntry> entries;
    QElapsedTimer shown;
    shown.start();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (progress && shown.elapsed() >= 500) {
            shown.restart();
            progress(int(i * 100 / names.size()));
        }
        // Short names cannot turn up as variants either, since by the sort order everything after
        // a base is at least as long as it.
        if (absorbed[i] || names[i].size() <= 3) continue;
        const QString base = names[i];
        entries.append({base, QString(), counts.value(base)});
        const QString upper = base.toUpper();
        for (qsizetype j = i + 1; j < names.size(); ++j) {
            if (absorbed[j] || !names[j].toUpper().contains(upper)) continue;
            absorbed[j] = true;
            entries.append({base, names[j], counts.value(names[j])});
        }
    }
    // A variant's key begins with its base and a tab, so "MARY" is followed by "MARY", tab, "DR
    // MARY" instead of the variant sorting under D.
    auto key = [](const SpeakerEntry& e) { return e.isVariant() ? e.base + u'\t' + e.variant : e.base; };
    std::stable_sort(entries.begin(), entries.end(), [&](const SpeakerEntry& a, const SpeakerEntry& b) {
        return key(a).compare(key(b), Qt::CaseInsensitive) < 0;
    });
    return entries;
}

ExistingCodes::ExistingCodes(const codebook::CodeTreeModel& tree) {
    for (const codebook::CodeItem* item : tree.Items()) add(item->Name(), item->IsCategory());
}

// When two names differ only in case, the first one added is kept.
void ExistingCodes::add(const QString& name, bool category) {
    const QString key = name.toUpper();
    if (!items_.contains(key)) items_.insert(key, {name, category});
}

// Leaves category untouched when nothing is found.
QString ExistingCodes::find(const QString& name, bool* category) const {
    const auto it = items_.constFind(name.toUpper());
    if (it == items_.constEnd()) return {};
    if (category) *category = it->second;
    return it->first;
}

QString ReturnValidName(const QString& name, const ExistingCodes& existing) {
    QString s = name;
    for (QChar c : QStringView(u"%&:;{|}\u00A6")) s.replace(c, u' ');
    // Closes the gap a replaced character leaves beside a blank: "SMITH: J" becomes "SMITH  J" and
    // then "SMITH J".
    s.replace(QStringLiteral("  "), QStringLiteral(" "));
    s = s.trimmed();
    bool category = false;
    const QString found = existing.find(s, &category);
    if (found.isEmpty()) return s;
    if (!category) return found;
    // A code cannot share a category's name, so numbers are tried until neither a code nor a
    // category holds the candidate.
    for (int n = 1;; ++n) {
        const QString candidate = s + u'_' + QString::number(n);
        if (existing.find(candidate).isEmpty()) return candidate;
    }
}

QString ProposalSource(const SpeakerEntry& entry) {
    const qsizetype comma = entry.base.indexOf(u',');
    // The index counts from 0: "JOHNSTON, MARY" has its comma at 8 and gives "JOHNSTON", while
    // "SMITH, ANN" has it at 5 and stays whole.
    if (!entry.isVariant() && comma >= 8) return entry.base.left(comma);
    return entry.base;
}

const QVector<QColor>& Palette() {
    static const QVector<QColor> colors = {
        {33, 106, 63},  {93, 177, 60},  {49, 92, 120},  {89, 144, 146}, {145, 111, 7}, {201, 147, 33}, {179, 22, 38},
        {217, 52, 52},  {96, 75, 109},  {120, 100, 145}, {43, 145, 121}, {39, 198, 115}, {18, 75, 105}, {30, 129, 181},
        {135, 74, 16},  {238, 96, 0},   {201, 33, 130}, {207, 73, 144}, {95, 72, 55},  {160, 111, 77}};
    return colors;
}

// Only neighbouring rows are compared: codes A, A, B, A give 0, 0, 1, 2. After the last palette
// entry the index returns to 0.
QVector<int> ColorEachRow(const QStringList& codes) {
    QVector<int> out;
    for (qsizetype r = 0; r < codes.size(); ++r) {
        if (r == 0)
            out << 0;
        else if (codes[r] == codes[r - 1])
            out << out.back();
        else
            out << (out.back() + 1) % int(Palette().size());
    }
    return out;
}

qint32 ToCodebookColor(const QColor& c) {
    // Red goes into the lowest byte: (33, 106, 63) becomes 0x3F6A21. Alpha is dropped.
    return qint32(c.red() | (c.green() << 8) | (c.blue() << 16));
}

codebook::CodeItem* SpeakersCategory(codebook::CodeTreeModel& tree) {
    auto make = [&](const QString& name) {
        codebook::CodeItemData data;
        data.name = name;
        data.category = true;
        data.state = codebook::kCategoryNormal;
        data.color = 0xFFFFFF;
        data.columns = QStringList{QString()};
        return tree.AddItem(tree.Root(), data);
    };
    codebook::CodeItem* found = tree.FindItem(QStringLiteral("Speakers"));
    if (!found) return make(QStringLiteral("Speakers"));
    if (found->IsCategory()) return found;
    codebook::CodeItem* second = tree.FindItem(QStringLiteral("Speakers(1)"));
    // With both names taken by plain codes there is no place left, and the caller gets null, which
    // AddSpeakerCodes accepts as nothing to do.
    if (second) return second->IsCategory() ? second : nullptr;
    return make(QStringLiteral("Speakers(1)"));
}

int AddSpeakerCodes(codebook::CodeTreeModel& tree, codebook::CodeItem* category,
                    const QVector<QPair<QString, qint32>>& codes) {
    if (!category) return 0;
    int added = 0;
    for (const auto& [name, color] : codes) {
        // The tree is asked anew for each name, so a name listed twice is added once.
        if (name.trimmed().isEmpty() || tree.FindItem(name)) continue;
        if (!codebook::CodeTreeModel::IsAcceptableName(name, false)) continue;
        codebook::CodeItemData data;
        data.name = name;
        data.category = false;
        data.color = color;
        data.state = codebook::kCodeNormal;
        data.columns = QStringList(codebook::kCodeColumnCount);
        if (tree.AddItem(category, data)) ++added;
    }
    tree.SetColor(category, 0xFFFFFF);
    return added;
}

QVector<Turn> FindTurns(const richtext::RichText& doc, const SpeakerParams& p,
                        const QHash<QString, QString>& speakerCodes) {
    QVector<Turn> turns;
    const QVector<int> starts = doc.PositionOfAllParagraphs();
    const int size = doc.CharCount();
    for (qsizetype k = 0; k < starts.size(); ++k) {
        const int from = starts[k];
        // The end leaves out the paragraph mark: with starts 0 and 12, the first paragraph's text
        // is positions 0 to 10.
        const int to = k + 1 < starts.size() ? starts[k + 1] - 1 : size - 1;
        const QString text = doc.TextRange(from, std::max(0, to - from));
        // The suffix's first place in the paragraph ends the name, which must start before it.
        qsizetype suffixAt = text.size();
        if (p.useSuffix) {
            if (p.suffix.isEmpty()) continue;
            suffixAt = text.indexOf(p.suffix);
            if (suffixAt < 0) continue;
        }
        qsizetype nameStart = 0;
        if (p.usePrefix) {
            if (p.prefix.isEmpty()) continue;
            nameStart = text.indexOf(p.prefix);
            if (nameStart < 0) continue;
            if (!p.includePrefix) nameStart += p.prefix.size();
        }
        if (nameStart >= suffixAt) continue;
        QString name = text.mid(nameStart, suffixAt - nameStart);
        // Markers take a position, so they stay in while offsets are measured, and leave only the
        // name; otherwise a name that is already coded would miss its entry in speakerCodes.
        name.remove(richtext::kStartMarkerChar).remove(richtext::kEndMarkerChar).remove(richtext::kOtherObjectChar);
        name = name.trimmed().toUpper();
        const int afterSuffix = int(suffixAt + (p.useSuffix ? p.suffix.size() : 0));
        // A name absent from speakerCodes also yields an empty code, so its turn still ends the
        // one before.
        turns.append({speakerCodes.value(name), from, from + afterSuffix});
    }
    return turns;
}

void SelectTextOnly(const richtext::RichText& doc, int& start, int& length) {
    if (length < 8) return;
    for (int i = 0; i < 4 && length > 0 && doc.CharAt(start).unicode() < 33; ++i) {
        ++start;
        --length;
    }
    for (int i = 0; i < 4 && length > 0 && doc.CharAt(start + length - 1).unicode() < 33; ++i) --length;
}

// Works backwards because a coding puts markers into the document and moves everything after it;
// the positions of earlier turns stay valid.
int CodeTurns(richtext::RichText& doc, const QVector<Turn>& turns, const std::function<QString(const QString&)>& newName) {
    int coded = 0;
    int end = std::max(0, doc.CharCount() - 1);
    for (qsizetype k = turns.size() - 1; k >= 0; --k) {
        const Turn& t = turns[k];
        if (!t.code.isEmpty() && end > t.textStart) {
            int start = t.textStart, length = end - t.textStart;
            SelectTextOnly(doc, start, length);
            // Eight or more blanks can be trimmed down to nothing, four from each end.
            if (length > 0) {
                doc.SetSelection(start, length);
                if (MainUnit::AddBookmark(doc, newName(t.code))) ++coded;
            }
        }
        // Done for turns without a code too. If the next turn's paragraph starts at 20, end
        // becomes 19, the mark of the paragraph before it, which stays outside the selection.
        end = std::max(0, t.paragraphPos - 1);
    }
    doc.SetSelection(0, 0);
    return coded;
}

}  // namespace SpeakerCodingFrm
