// RTF files saved by another word processor, converted here and compared with that word
// processor's own plain-text export of the same files.

#include "core/KMiscRichText.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <QFile>

#include <gtest/gtest.h>

namespace rtf_corpus_test {

namespace {

QByteArray fixture(const QString& name) {
    QFile f(kvtest::fixturePath(QStringLiteral("core/rtf/") + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

QString chopNewlines(QString s) {
    while (s.endsWith(u'\n')) s.chop(1);
    return s;
}

TEST(RtfCorpus, TextEqualsTheReferenceExport) {
    struct Case {
        const char* name;
        bool cellsAsLines;  // the reference puts each table cell on a line of its own
    } cases[] = {
        {"paragraphs", false}, {"cyrillic", false},  {"czech", false},
        {"table", true},       {"hyperlink", false}, {"headerfooter", false},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        QString ours = KMisc::RTFtoText(fixture(name + ".rtf"));
        ours.replace(u'\r', u'\n');
        if (c.cellsAsLines) ours.replace(u'\t', u'\n');
        QString reference = QString::fromUtf8(fixture(name + ".lo.txt"));
        if (reference.startsWith(QChar(0xFEFF))) reference.remove(0, 1);
        reference = chopNewlines(reference);
        ours = chopNewlines(ours);

        // The font table, the style sheet and the document's title are no text of it.
        EXPECT_EQ(ours, reference) << c.name;
    }
}

}  // namespace

}  // namespace rtf_corpus_test
