/*
 * Turns documents into unit lines, thins them out when asked, and turns a cut of the finished
 * cluster tree into items and keywords for coding. GatherUnits writes each unit as locator, tab,
 * text; SampleUnits may shrink that list; CutTree counts what a threshold yields, and HandOver
 * spells the chosen cut out. Items are known by their position in the unit list, counted from 1,
 * so the list must keep its order and length once the tree and the index stand on it. SaveUnits
 * and LoadUnits carry the list through a file.
 */
#include "retrieval/text/ClusterExtraction.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/FastStringList.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "platform/runtime/StringCompare.h"
#include "textmining/InvIndexUnit.h"

namespace ClusteredRetrievalFrm {

std::array<int, 3> LevelPositions(int level) {
    static const std::array<std::array<int, 3>, 5> table = {
        {{8, 6, 4}, {20, 15, 10}, {55, 40, 25}, {80, 70, 60}, {95, 90, 85}}};
    // Clamping keeps the index within 0 to 4: level 0 reads the first row (8, 6, 4) and level 9
    // the last (95, 90, 85).
    return table[std::size_t(std::clamp(level, kFirstLevel, kLastLevel) - 1)];
}

int LooserLevel(int level) {
    return level > kFirstLevel ? level - 1 : level;
}

int TighterLevel(int level) {
    return level < kLastLevel ? level + 1 : level;
}

QString ResultCaption(CutKind kind, int items, int clusters, int allUnits) {
    static const char* const names[] = {" TIGHT ", " MEDIUM ", " LOOSE "};
    // With no units the share is 0 rather than a division by zero; 45 of 200 is 22.5, which lround
    // takes to 23.
    const int percent = allUnits > 0 ? int(std::lround(double(items) / allUnits * 100)) : 0;
    return QString::fromLatin1(names[kind]) +
           QStringLiteral(" - %1 items in %2 clusters (%3%)").arg(items).arg(clusters).arg(percent);
}

QString HitsCaption(int hits) {
    return hits > 1 ? QStringLiteral("Cluster retrieval %1 Hits").arg(hits) : QStringLiteral("Cluster retrieval ");
}

QStringList GatherUnits(const ClusterQuery& q, TextRetrievalFrm::TextRetrievalSource& source,
                        const std::function<bool(int percent)>& progress) {
    // The text retrieval pass listing every unit cuts paragraphs and sentences, applies the
    // uncoded-only test and cleans the texts exactly as the clustering needs them.
    TextRetrievalFrm::TextQuery tq;
    tq.docVars = q.docVars;
    tq.unit = q.unit == UnitSentences ? TextRetrievalFrm::UnitSentences : TextRetrievalFrm::UnitParagraphs;
    tq.uncodedOnly = q.uncodedOnly;
    tq.retrieveAll = true;
    TextRetrievalFrm::TextRetrievalOptions options;
    options.progress = progress;
    const TextRetrievalFrm::TextRetrievalResult result = TextRetrievalFrm::RetrieveText(tq, source, options);
    QStringList lines;
    lines.reserve(result.rows.size());
    for (const QStringList& row : result.rows) {
        QString locator = row.value(0);
        // The tab becomes the border between locator and text, so tabs inside the locator have to
        // go first; ClusterTable::Load turns the bars back into tabs.
        locator.replace(u'\t', u'|');
        lines << locator + u'\t' + row.value(result.textColumn);
    }
    return lines;
}

void SampleUnits(QStringList& lines, int limit, std::mt19937& random) {
    // A negative limit means no sampling. Past this test there is at least one line, so the range
    // of the distribution below is valid.
    if (limit < 0 || lines.size() <= limit) return;
    std::vector<bool> dropped(std::size_t(lines.size()), false);
    qsizetype remaining = lines.size();
    std::uniform_int_distribution<qsizetype> pick(0, lines.size() - 1);
    while (remaining > limit) {
        const qsizetype k = pick(random);
        // A line drawn twice is drawn again without counting, so exactly size minus limit lines
        // go: 5 lines with limit 3 lose two.
        if (dropped[std::size_t(k)]) continue;
        dropped[std::size_t(k)] = true;
        --remaining;
    }
    QStringList kept;
    kept.reserve(remaining);
    for (qsizetype k = 0; k < lines.size(); ++k)
        if (!dropped[std::size_t(k)]) kept << lines[k];
    lines = std::move(kept);
}

QStringList StopWordsOf(const QStringList& lines) {
    QStringList words;
    for (const QString& line : lines) {
        const QString w = kv::rt::WideUpperCase(line.trimmed());
        if (!w.isEmpty()) words << w;
    }
    return words;
}

ClusterCut CutTree(const TMyCluster& cluster, float threshold, int minClusterSize) {
    FastStringList scratch;
    ClusterCut cut;
    // BringClusters returns the number of items, while the number of clusters is read from how
    // many entries it put in the list.
    cut.items = cluster.BringClusters(threshold, minClusterSize, scratch);
    cut.clusters = scratch.Count();
    return cut;
}

ClusterHandOver HandOver(const TMyCluster& cluster, float threshold, int minClusterSize, const QStringList& units,
                         TInverseIndex& index, int unit) {
    ClusterHandOver out;
    out.unit = unit;
    FastStringList clusters;
    cluster.BringClusters(threshold, minClusterSize, clusters);
    const int n = cluster.Dimension();
    // Inverts LeafAt: if leaf position 1 holds item 7, position[7] is 1. Slot 0 stays unused
    // because items count from 1, and -1 marks an item without a leaf.
    std::vector<int> position(std::size_t(n) + 1, -1);
    for (int p = 1; p <= n; ++p) {
        const int item = cluster.LeafAt(p);
        if (item >= 1 && item <= n) position[std::size_t(item)] = p;
    }
    FastStringList items;
    for (int c = 1; c <= clusters.Count(); ++c) {
        QStringList texts;
        for (const QString& part : clusters.Strings(c - 1).split(u'\t')) {
            bool ok = false;
            const int m = part.toInt(&ok);
            // Stops at the first field that is no valid item number, such as the empty one after a
            // closing tab: "4", "9", "" gives items 4 and 9.
            if (!ok || m < 1 || m > units.size()) break;
            const QString& line = units[m - 1];
            texts << KMisc::GetToken(line, 2);
            items.AddTagged(line + u'\t' + QString::number(c) + u'\t' + QString::number(m),
                            m <= n ? position[std::size_t(m)] : -1);
        }
        FastStringList words, ngrams;
        index.FindKeywords(texts, words, ngrams);
        // Appended even when no keyword was found, because readers take line c-1 as cluster c.
        out.keywords << words.ToStringList().join(u'|');
    }
    items.CustomSort(KMisc::CompareDFreq);
    out.items.reserve(items.Count());
    out.leafPositions.reserve(items.Count());
    for (int i = 0; i < items.Count(); ++i) {
        out.items << items.Strings(i);
        out.leafPositions << int(items.Tag(i));
    }
    return out;
}

void SaveUnits(const QStringList& units, const QString& fileName) {
    // QSaveFile replaces the target at commit, so a failed write leaves an earlier file as it was
    // and ends in the throw below.
    QSaveFile f(fileName);
    if (f.open(QIODevice::WriteOnly)) {
        for (const QString& line : units) {
            f.write(line.toUtf8());
            f.write("\r\n");
        }
        if (f.commit()) return;
    }
    throw std::runtime_error(QStringLiteral("Cannot write the file %1: %2").arg(fileName, f.errorString()).toStdString());
}

QStringList LoadUnits(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot read the file %1: %2").arg(fileName, f.errorString()).toStdString());
    QStringList lines;
    for (QByteArray line : f.readAll().split('\n')) {
        // SaveUnits ends lines with CR LF; the split at LF leaves the CR behind. Lines ending in
        // LF alone load too.
        if (line.endsWith('\r')) line.chop(1);
        lines << QString::fromUtf8(line);
    }
    // The final line break ends the last line rather than starting an empty one.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace ClusteredRetrievalFrm
