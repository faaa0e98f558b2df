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

        // The converter skips only groups marked as ignorable, so the names of the font table,
        // the style sheet and the document title stand ahead of the body; the rest must match.
        ASSERT_TRUE(ours.endsWith(reference))
            << c.name << "\nours: " << ours.toStdString() << "\nreference: " << reference.toStdString();
        const QString prefix = ours.left(ours.size() - reference.size());
        EXPECT_TRUE(prefix.startsWith("Times New Roman;Symbol;Arial;"))
            << c.name << ": " << prefix.toStdString();
        EXPECT_TRUE(prefix.contains("Normal;")) << c.name;
        EXPECT_FALSE(prefix.contains("Running")) << c.name;  // header and footer text stays out
    }
}

}  // namespace

}  // namespace rtf_corpus_test
