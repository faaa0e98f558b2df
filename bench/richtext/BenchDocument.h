#pragma once

// The benchmark document: about 2.7 MB of RTF in 4,800 paragraphs carrying 5,000 codings, some
// spanning paragraphs, with escapes in text and names. Made once per program.

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <vector>

namespace benchdoc {

constexpr int kCodings = 5000;

inline QByteArray makeDocument() {
    std::mt19937 rng(7);
    static const char* words[] = {
        "interview", "the", "participant", "said", "that", "community", "caf\\'e9",
        "work",      "was", "important",   "and",  "we",   "discussed", "\\u8220?quotes\\u8221?"};
    QList<QByteArray> paragraphs;
    qsizetype total = 0;
    while (total < 1900 * 1024) {
        QByteArray p;
        while (p.size() < 400) {
            p += words[rng() % std::size(words)];
            p += ' ';
        }
        total += p.size();
        paragraphs.append(p);
    }
    // Marker insertions per paragraph, by byte offset at word boundaries.
    std::vector<std::multimap<int, QByteArray>> marks(paragraphs.size());
    auto wordStart = [&](int par) {
        const QByteArray& p = paragraphs[par];
        int off = int(rng() % p.size());
        while (off > 0 && p[off - 1] != ' ') --off;
        return off;
    };
    for (int i = 0; i < kCodings; ++i) {
        const int p1 = int(rng() % paragraphs.size());
        const int p2 = std::min<int>(int(paragraphs.size()) - 1, p1 + int(rng() % 3));
        int o1 = wordStart(p1), o2 = wordStart(p2);
        if (p1 == p2 && o2 < o1) std::swap(o1, o2);
        if (p1 == p2 && o1 == o2) {
            // An empty span would need a position inside a word; end at the next word instead.
            const qsizetype next = paragraphs[p1].indexOf(' ', o1);
            o2 = next < 0 ? int(paragraphs[p1].size()) : int(next) + 1;
        }
        const QByteArray name = "Code " + QByteArray::number(i % 40) + ":45000&Ann%K" +
                                QByteArray::number(1000000000 + i) + "-000\\u166?memo \\u8224? line";
        marks[p1].emplace(o1, "{\\*\\bkmkstart " + name + "}");
        marks[p2].emplace(o2, "{\\*\\bkmkend " + name + "}");
    }
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Liberation Serif;}}\n";
    for (int i = 0; i < paragraphs.size(); ++i) {
        rtf += "\\pard\\plain ";
        int at = 0;
        for (const auto& [off, text] : marks[i]) {
            rtf += paragraphs[i].mid(at, off - at);
            rtf += text;
            at = off;
        }
        rtf += paragraphs[i].mid(at);
        rtf += (i % 7 == 0) ? "{\\b bold words}\\par\n" : "\\par\n";
    }
    rtf += "}";
    return rtf;
}

inline const QByteArray& document() {
    static const QByteArray doc = makeDocument();
    return doc;
}

}  // namespace benchdoc
