/*
 * Works out a name for a cluster by counting its keywords, and the phrases that run from one
 * keyword to another, over the texts of its items. SuggestName sets up two sorted lists whose tags
 * are the counts, has FindPhrases fill them text by text, then reorders them by count and chooses.
 * The lists must stay sorted until the last text is counted, since the lookups need that order.
 * Keywords are expected in upper case, because the texts are upper-cased before they are compared.
 */
#include "retrieval/text/ClusterNames.h"

#include <QVector>

#include "core/FastStringList.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "platform/runtime/StringCompare.h"
#include "textmining/StopWordsFrm.h"

namespace ClusterNames {

namespace {

// A sorted list without duplicates that ignores case: the keyword and phrase lists.
void prepare(FastStringList& list) {
    list.Clear();
    list.SetCaseSensitive(false);
    list.SetDuplicates(TDuplicates::dupIgnore);
    list.SetSorted(true);
}

QStringList itemsOf(const FastStringList& list) {
    return list.ToStringList();
}

}  // namespace

QString InitialCase(const QString& word) {
    if (word.isEmpty()) return word;
    // Stop words are tested first so that they stay small inside a phrase, while a keyword such as
    // "SCHOOL" becomes "School".
    for (const QString& stop : StopWordsFrm::CustomStopList)
        if (stop.compare(word, Qt::CaseInsensitive) == 0) return kv::rt::WideLowerCase(word);
    return word.left(1) + kv::rt::WideLowerCase(QStringView(word).mid(1));
}

int NbKeywords(const QString& text, const QStringList& list) {
    const QString upper = kv::rt::WideUpperCase(text);
    int n = 0;
    for (const QString& k : list)
        if (upper.contains(k, Qt::CaseSensitive)) ++n;
    return n;
}

void FindPhrases(const QString& text, FastStringList& K, FastStringList& P) {
    // The added space is a non-letter that closes a word standing at the very end of the text.
    const QString s = kv::rt::WideUpperCase(text) + u' ';
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Anything but a letter parts words, so "two-way" yields TWO and WAY.
        if (s[i].isLetter()) {
            if (start < 0) start = i;
        } else if (start >= 0) {
            words << s.mid(start, i - start);
            start = -1;
        }
    }
    QVector<bool> isKeyword(words.size());
    for (qsizetype i = 0; i < words.size(); ++i) {
        int at = -1;
        isKeyword[i] = K.Find(words[i], at);
        // Counts occurrences, not texts: a keyword met three times in one item adds 3.
        if (isKeyword[i]) K.SetTag(at, K.Tag(at) + 1);
    }
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (!isKeyword[i]) continue;
        QString phrase = InitialCase(words[i]);
        for (qsizetype j = i + 1; j <= i + 5 && j < words.size(); ++j) {
            phrase += u' ' + InitialCase(words[j]);
            // Other words lengthen the phrase without being counted. With SCHOOL and ART as
            // keywords, SCHOOL OF ART passes over "School of" and counts the three-word phrase.
            if (!isKeyword[j]) continue;
            int at = -1;
            if (P.Find(phrase, at))
                P.SetTag(at, P.Tag(at) + 1);
            else
                P.AddTagged(phrase, 1);
        }
    }
}

QString SuggestName(const QString& keywordCell, const QStringList& itemTexts) {
    // The bar for a frequent phrase is 0.4 occurrences per item: 10 items ask for at least 4.
    const float T = float(0.4 * double(itemTexts.size()));
    QStringList parts;
    KMisc::GetStrictDelimitedText(parts, keywordCell, u'|');
    FastStringList K, P;
    prepare(K);
    prepare(P);
    for (const QString& k : parts) K.AddTagged(k, 0);
    if (K.Count() == 0) return QString();
    if (K.Count() == 1) return InitialCase(K.Strings(0));

    for (const QString& text : itemTexts) FindPhrases(text, K, P);
    int frequent = 0;
    for (int i = 0; i < P.Count(); ++i)
        if (double(P.Tag(i)) >= double(T)) ++frequent;
    // The counting is over, so the alphabetical order can give way; from here index 0 is the most
    // frequent phrase.
    P.SetSorted(false);
    P.CustomSort(KMisc::CompareDFreq);
    const QStringList keywords = itemsOf(K);

    if (frequent == 1) return P.Strings(0);
    if (frequent >= 2) {
        auto share = [&](int i) { return double(P.Tag(i)) / double(P.Tag(0)); };
        const int nb0 = NbKeywords(P.Strings(0), keywords), nb1 = NbKeywords(P.Strings(1), keywords);
        QString name = P.Strings(0);
        // A less frequent phrase wins if it holds more keywords and comes close in count. With
        // counts 10, 8 and 6 the second (0.8) may win, the third (0.6) may not.
        if (nb1 > nb0 && share(1) > 0.7) name = P.Strings(1);
        if (P.Count() > 2) {
            const int nb2 = NbKeywords(P.Strings(2), keywords);
            if (nb2 > nb1 && nb2 > nb0 && share(2) > 0.7) name = P.Strings(2);
        }
        return name;
    }

    // No frequent phrase: up to three keywords, the most frequent first.
    K.SetSorted(false);
    K.CustomSort(KMisc::CompareDFreq);
    // Taken before the rare keywords are deleted, so there is a name even if none of them reaches
    // the bar.
    QStringList S{K.Strings(0)};
    for (int i = K.Count() - 1; i >= 0; --i)
        if (double(K.Tag(i)) < 0.8 * double(T)) K.Delete(i);
    auto head = [](const QString& s) { return s.left(4); };
    // Keywords alike in their first four letters, such as TEACHER and TEACHING, would repeat each
    // other in the name.
    if (K.Count() >= 2 && head(K.Strings(1)) != head(K.Strings(0))) S << K.Strings(1);
    if (K.Count() >= 3 && head(K.Strings(2)) != head(K.Strings(0)) && head(K.Strings(2)) != head(K.Strings(1)))
        S << K.Strings(2);
    if (P.Count() > 0 && NbKeywords(P.Strings(0), S) == S.size()) return P.Strings(0);

    // A keyword that stands earlier in the phrases comes earlier in the name.
    FastStringList scored;
    for (const QString& k : S) {
        qint64 score = 0;
        for (int i = 0; i < P.Count(); ++i) {
            const QString& p = P.Strings(i);
            const qsizetype at = kv::rt::WideUpperCase(p).indexOf(k);
            // A low sum means early. In "School of Art" SCHOOL scores 1 and ART 11, and an absent
            // keyword scores the phrase's length, 13.
            score += at >= 0 ? at + 1 : p.size();
        }
        scored.AddTagged(k, score);
    }
    scored.CustomSort(KMisc::CompareFreq);
    const QString a = InitialCase(scored.Strings(0));
    if (scored.Count() == 1) return a;
    const QString b = InitialCase(scored.Strings(1));
    if (scored.Count() == 2) return a + QStringLiteral(" and ") + b;
    return a + QStringLiteral(", ") + b + QStringLiteral(" and ") + InitialCase(scored.Strings(2));
}

QString ItemName(const QString& textCell) {
    if (textCell.size() >= 40) return QString();
    QString name = KMisc::NoHighlight(textCell);
    // Letters beyond A to Z, such as accented capitals, keep their case.
    for (QChar& c : name)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return name;
}

}  // namespace ClusterNames
