/*
 * Turns a word into its stem through libstemmer. AlgorithmFor maps a model's language name to an
 * algorithm name, which the constructor uses to open the stemmer that Stem then calls for each
 * word. Failure travels quietly along this path: an unknown name becomes an empty algorithm, that
 * leaves stemmer_ null, and Stem then hands words back unchanged.
 */
#include "textmining/SnowballStemmer.h"

#include <libstemmer.h>

#include <QStringList>

QString SnowballStemmer::AlgorithmFor(const QString& languageName) {
    const QString name = languageName.trimmed().toLower();
    // The bracketed names are aliases and are resolved before the list is consulted: " English
    // (Porter)" is trimmed and lowered, then gives "porter".
    if (name == QStringLiteral("dutch (kraaij-pohlmann)")) return QStringLiteral("kraaij_pohlmann");
    if (name == QStringLiteral("english (lovins)")) return QStringLiteral("lovins");
    if (name == QStringLiteral("english (porter)")) return QStringLiteral("porter");
    if (name == QStringLiteral("english (snowball)")) return QStringLiteral("english");
    static const QStringList known = {
        QStringLiteral("arabic"),     QStringLiteral("armenian"),   QStringLiteral("basque"),
        QStringLiteral("catalan"),    QStringLiteral("czech"),      QStringLiteral("danish"),
        QStringLiteral("dutch"),      QStringLiteral("english"),    QStringLiteral("finnish"),
        QStringLiteral("french"),     QStringLiteral("german"),     QStringLiteral("hungarian"),
        QStringLiteral("irish"),      QStringLiteral("italian"),    QStringLiteral("kraaij_pohlmann"),
        QStringLiteral("latin"),      QStringLiteral("lovins"),     QStringLiteral("norwegian"),
        QStringLiteral("porter"),     QStringLiteral("portuguese"), QStringLiteral("romanian"),
        QStringLiteral("russian"),    QStringLiteral("slovene"),    QStringLiteral("spanish"),
        QStringLiteral("swedish"),    QStringLiteral("tamil"),      QStringLiteral("turkish"),
        QStringLiteral("indonesian"), QStringLiteral("greek"),      QStringLiteral("nepali"),
        QStringLiteral("lithuanian")};
    return known.contains(name) ? name : QString();
}

SnowballStemmer::SnowballStemmer(const QString& algorithm) : algorithm_(algorithm) {
    // Some of the names models may give have no algorithm in the installed library; the model
    // then works on whole words.
    if (!algorithm.isEmpty()) stemmer_ = sb_stemmer_new(algorithm.toLatin1().constData(), "UTF_8");
}

SnowballStemmer::~SnowballStemmer() {
    if (stemmer_) sb_stemmer_delete(stemmer_);
}

QString SnowballStemmer::Stem(const QString& word) const {
    if (!stemmer_) return word;
    const QByteArray utf8 = word.toUtf8();
    // The result buffer belongs to the stemmer and the next call overwrites it, so it is copied
    // into a QString at once. For the same reason two threads must not share one object, although
    // Stem is const.
    const sb_symbol* out =
        sb_stemmer_stem(stemmer_, reinterpret_cast<const sb_symbol*>(utf8.constData()), int(utf8.size()));
    if (!out) return word;  // out of memory: the word stays whole
    return QString::fromUtf8(reinterpret_cast<const char*>(out), sb_stemmer_length(stemmer_));
}
