// Any bytes as a ".hdct" dictionary file: loaded into a speller, searched, asked for suggestions
// and written back. Nothing may crash or hang; a damaged stream must fail with an exception the
// settings dialog can show; and a dictionary the format can hold reads back with the same words.
// An even first byte has the rest gzipped here, so that mutations reach the text inside (the
// encoding line, prefix codes, code pages) instead of dying on the stream's checksum; an odd one
// writes the rest as it is, for the decompression itself. The input's length picks the file name
// (and so the phonetic key language) and the case mode, so that every key function sees the words.

#include "textmining/HvSpellcheck.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

const char* const kNames[] = {"American", "French", "Spanish", "Italian", "Dutch", "Custom"};

const QString& Folder() {
    static QTemporaryDir dir;
    static const QString path = dir.path() + u'/';
    return path;
}

// The writer codes a word with a prefix only when it shares two characters with the one before;
// a word that starts with a prefix-code character and is stored in full cannot be read back.
bool FormatCanHold(const QStringList& words) {
    for (const QString& w : words) {
        if (w.front().unicode() >= 40 && w.front().unicode() <= 62) return false;
    }
    return true;
}

QStringList Words(const THvSpeller& s) {
    return s.FindMatch(QStringLiteral("*")).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = Folder() + QString::fromLatin1(kNames[size % 6]) + QStringLiteral(".hdct");
    const bool compressHere = size > 0 && data[0] % 2 == 0;
    const uint8_t* body = size > 0 ? data + 1 : data;
    const size_t bodySize = size > 0 ? size - 1 : 0;
    if (compressHere) {
        gzFile f = gzopen(path.toLocal8Bit().constData(), "wb");
        if (!f) std::abort();
        if (bodySize > 0 && gzwrite(f, body, unsigned(bodySize)) != int(bodySize)) std::abort();
        gzclose(f);
    } else {
        FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
        if (!f) std::abort();
        if (bodySize > 0 && std::fwrite(body, 1, bodySize, f) != bodySize) std::abort();
        std::fclose(f);
    }
    const bool caseSensitive = (size / 6) % 2 == 0;
    THvSpeller speller(caseSensitive);
    speller.SetDictionaryTempPath(Folder());
    try {
        speller.AddDictionary(path);
    } catch (const std::exception&) {
        // A damaged stream: the caller shows the message. What was loaded must still be counted.
        if (compressHere) std::abort();
        if (speller.WordCount() != Words(speller).size()) std::abort();
        return 0;
    }
    const QStringList words = Words(speller);
    if (speller.WordCount() != words.size()) std::abort();
    speller.SetPhonetic(true);
    for (int i = 0; i < words.size() && i < 3; ++i) {
        const QString& w = words[i];
        (void)speller.FastFindMatch(w.left(2) + u'*');
        if (w.size() <= 24) (void)speller.Suggestions(w + u'x', 0.66);
    }
    (void)speller.FastFindMatch(QString());

    // A UTF-8 dictionary written back reads back with the same words.
    if (!caseSensitive || speller.Encoding().startsWith(QLatin1String("Windows-"), Qt::CaseInsensitive) ||
        !FormatCanHold(words)) {
        return 0;
    }
    const QString copy = Folder() + QStringLiteral("Copy.hdct");
    if (!speller.SaveToFile(copy)) std::abort();
    THvSpeller again(true);
    again.AddDictionary(copy);
    if (Words(again) != words) std::abort();
    return 0;
}
