// The string measures and the American Soundex against python3-jellyfish on generated words.
//
// Our measures are defined a little differently from the peer's, so each one is compared only on
// the pairs where the two definitions coincide:
// - Jaro: our match range is Round(max / 2) - 1 with halves to even and may be -1; the peer's is
//   max / 2 - 1 truncated and at least 0. They agree when the longer length is above 1 and not
//   3 modulo 4. Equal strings give 0.999 here and 1 there, so they are left out.
// - Jaro-Winkler: ours adds the prefix bonus whatever the Jaro value, the peer's only above 0.7;
//   compared where the peer's Jaro is above 0.7 or the strings share no first character.
// - Damerau-Levenshtein: ours restricts each row to a band right of the diagonal and lets a swap
//   cost nothing beyond the diagonal cell, so on arbitrary strings it can come out above or below
//   the true distance. Compared on pairs that differ by up to three edits (replacement,
//   insertion, deletion, neighbour swap) at least three positions apart, where the band and the
//   swap rule change nothing; on the pairs without a swap the Levenshtein distance must match too.
// - Soundex: the same code on upper-case letters A to Z; ours is packed into an integer, so the
//   peer's code is packed the same way.
// jellyfish 0.8 has no Double Metaphone (only the original Metaphone, a different code), so the
// Double Metaphone keys are checked against a table of known codes in WordSimilarityTest.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/ReferenceScript.h"
#include "support/TempDir.h"
#include "textmining/WordSimilarity.h"

namespace word_similarity_peer_test {

using namespace WordSimilarity;

namespace {

struct Pair {
    QString a;
    QString b;
    bool separatedEdits = false;  // made by EditApart, where the distance definitions agree
    bool hasSwap = false;
};

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    int Below(int n) { return int(rng_() % unsigned(n)); }

    QString Word(const char* alphabet, int minLen, int maxLen) {
        const int n = minLen + Below(maxLen - minLen + 1);
        const int size = int(std::char_traits<char>::length(alphabet));
        QString w;
        for (int i = 0; i < n; ++i) w += QChar(alphabet[Below(size)]);
        return w;
    }

    // Up to three edits at positions at least three apart, applied from the right so that each
    // position still means what it meant in the original word.
    Pair EditApart(const QString& word) {
        Pair p{word, word, true, false};
        const int edits = 1 + Below(3);
        std::vector<int> positions;
        for (int pos = Below(3); pos < word.size() && int(positions.size()) < edits; pos += 3 + Below(3)) {
            positions.push_back(pos);
        }
        for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
            const int pos = *it;
            const QChar fresh(u'u' + Below(6));  // letters the words are never made of
            switch (Below(4)) {
                case 0: p.b[pos] = fresh; break;
                case 1: p.b.insert(pos, fresh); break;
                case 2: p.b.remove(pos, 1); break;
                default:
                    if (pos + 1 < p.b.size() && p.b[pos] != p.b[pos + 1]) {
                        std::swap(p.b[pos], p.b[pos + 1]);
                        p.hasSwap = true;
                    } else {
                        p.b[pos] = fresh;
                    }
                    break;
            }
        }
        return p;
    }

    // Any edits anywhere, for the Jaro measures.
    QString Mutate(QString w, const char* alphabet) {
        const int size = int(std::char_traits<char>::length(alphabet));
        for (int k = 1 + Below(3); k > 0; --k) {
            const int pos = w.isEmpty() ? 0 : Below(int(w.size()));
            const QChar c(alphabet[Below(size)]);
            switch (Below(4)) {
                case 0: if (!w.isEmpty()) w[pos] = c; break;
                case 1: w.insert(pos, c); break;
                case 2: if (w.size() > 1) w.remove(pos, 1); break;
                default: if (pos + 1 < w.size()) std::swap(w[pos], w[pos + 1]); break;
            }
        }
        return w;
    }

private:
    std::mt19937 rng_;
};

std::vector<Pair> MakePairs() {
    Generator g(20261215);
    std::vector<Pair> pairs;
    // Close and unrelated pairs over a small alphabet, so that matches and swaps are common.
    for (int i = 0; i < 300; ++i) {
        const QString a = g.Word("abcdefgh", 1, 12);
        pairs.push_back({a, i % 3 == 0 ? g.Word("abcdefgh", 1, 12) : g.Mutate(a, "abcdefgh")});
    }
    for (int i = 0; i < 300; ++i) pairs.push_back(g.EditApart(g.Word("abcdefghijklmnopqrst", 4, 14)));
    // Upper-case words for Soundex, with H, W and the vowels that decide where codes repeat.
    for (int i = 0; i < 400; ++i) {
        pairs.push_back({g.Word("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, 10), g.Word("BCDHWAEIOUY", 1, 10)});
    }
    return pairs;
}

qint32 PackSoundex(const QString& code) {
    qint32 r = code[0].unicode() - 65;
    r = r * 26 + code[1].digitValue();
    r = r * 7 + code[2].digitValue();
    r = r * 7 + code[3].digitValue();
    return r * 9 + 4;
}

bool JaroRangesAgree(const QString& a, const QString& b) {
    const qsizetype longer = std::max(a.size(), b.size());
    return longer > 1 && longer % 4 != 3;
}

int SharedPrefix(const QString& a, const QString& b) {
    int p = 0;
    while (p < std::min<qsizetype>({a.size(), b.size(), 4}) && a[p] == b[p]) ++p;
    return p;
}

bool JellyfishAvailable() {
    const QString python = kvtest::SystemPython();
    if (python.isEmpty()) return false;
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QStringLiteral("import jellyfish")});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

TEST(WordSimilarityPeerTest, MeasuresAndSoundexAgreeWithJellyfishWhereTheDefinitionsMeet) {
    if (!JellyfishAvailable()) GTEST_SKIP() << "python3 with jellyfish (python3-jellyfish) is not installed";
    const std::vector<Pair> pairs = MakePairs();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("pairs.tsv"));
    {
        QFile f(input);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const Pair& p : pairs) f.write((p.a + u'\t' + p.b + u'\n').toUtf8());
    }
    const std::vector<QStringList> peer =
        kvtest::RunFolderReferenceScript(QStringLiteral("textmining"), QStringLiteral("jellyfish_measures.py"), {input});
    ASSERT_EQ(peer.size(), pairs.size());

    int jaroCompared = 0, winklerCompared = 0, distanceCompared = 0, levenshteinCompared = 0, soundexCompared = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        const QStringList& v = peer[i];
        ASSERT_EQ(v.size(), 6);
        SCOPED_TRACE(p.a.toStdString() + " / " + p.b.toStdString());
        const double peerJaro = v[0].toDouble();
        if (JaroRangesAgree(p.a, p.b) && p.a != p.b) {
            EXPECT_NEAR(GetJaroWinkler(p.a, p.b, 0), peerJaro, 1e-12);
            ++jaroCompared;
            if (peerJaro > 0.7 || SharedPrefix(p.a, p.b) == 0) {
                EXPECT_NEAR(GetJaroWinkler(p.a, p.b, 0.1), v[1].toDouble(), 1e-12);
                ++winklerCompared;
            }
        }
        if (p.separatedEdits) {
            const int peerDistance = v[2].toInt();
            const double longer = double(std::max(p.a.size(), p.b.size()));
            const double expected = peerDistance == 0 ? 1.0 : (longer - peerDistance) / longer;
            // With no minimum the whole table is worked out; with the exact similarity as the
            // minimum no early exit may give up on a pair that reaches it.
            EXPECT_NEAR(DamerauLevenshteinMin(p.a, p.b, 0), expected, 1e-12);
            EXPECT_NEAR(DamerauLevenshteinMin(p.a, p.b, expected), expected, 1e-12);
            ++distanceCompared;
            if (!p.hasSwap) {
                EXPECT_EQ(v[3].toInt(), peerDistance);
                ++levenshteinCompared;
            }
        }
        for (const auto& [word, code] : {std::pair{p.a, v[4]}, std::pair{p.b, v[5]}}) {
            if (word.isEmpty() || word.front() < u'A' || word.front() > u'Z') continue;
            EXPECT_EQ(SoundexInt(word, 4), PackSoundex(code)) << word.toStdString() << " " << code.toStdString();
            ++soundexCompared;
        }
    }
    // Each measure must really have been compared on a good share of the pairs.
    EXPECT_GT(jaroCompared, 150);
    EXPECT_GT(winklerCompared, 100);
    EXPECT_GT(distanceCompared, 250);
    EXPECT_GT(levenshteinCompared, 100);
    EXPECT_GT(soundexCompared, 700);
}

}  // namespace word_similarity_peer_test
