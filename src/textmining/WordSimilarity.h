#pragma once

#include <QString>
#include <QStringList>

// String measures and phonetic keys shared by the speller, the correction tools and the text
// searches. Positions in comments are 1-based; every comparison is on UTF-16 code units.
namespace WordSimilarity {

struct TDoubleMetaphoneAnswer {
    QString Primary;
    QString Alternate;
};

bool StringInStrings(const QString& s, const QStringList& strings);

// Double Metaphone keys of a word as given (not upper-cased): characters no rule handles, lower-case
// letters among them, add nothing. The primary key grows to 5 or 6 characters and is not cut.
TDoubleMetaphoneAnswer FasterDoubleMetaPhoneKeys(const QString& word);
// True when the two words share a key (primary or alternate, either way round).
bool FasterDoubleMetaphone(const QString& w1, const QString& w2);
// The same test on keys already computed, for callers that compare one word with many.
bool ShareAKey(const TDoubleMetaphoneAnswer& a, const TDoubleMetaphoneAnswer& b);

// Jaro-Winkler similarity in [0, 0.999]; the prefix bonus applies whatever the Jaro value.
double GetJaroWinkler(const QString& s1, const QString& s2, double scale);
double JaroWinkler(const QString& s1, const QString& s2, bool ignoreCase);

// (L - d) / L, or 0 as soon as MinSimilarity cannot be reached.
double DamerauLevenshteinMin(const QString& s1, const QString& s2, double minSimilarity);

// Every occurrence replaced, searching again from the start after each replacement.
QString SearchReplace(const QString& text, const QString& pattern, const QString& replacement);

// The American Soundex code of text, n characters (1 to 8), packed into an integer.
qint32 SoundexInt(const QString& text, int n);

QString SoundexFr(const QString& word);
qint32 SoundexFrInt(const QString& word, int n);
qint32 SpanishSoundex(const QString& word);
qint32 ItalianSoundex(const QString& word);
qint32 DutchSoundex(const QString& word);
double phonex(const QString& word);
bool PhonexCompare(const QString& w1, const QString& w2);

// Accents dropped from Latin letters; any other character outside US-ASCII becomes '?'.
QString ToAsciiBestFit(const QString& text);

// The string form of the last French, Spanish, Italian or Dutch key computed; informative only.
QString LastKey();

}  // namespace WordSimilarity
