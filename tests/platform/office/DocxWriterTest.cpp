#include "platform/office/DocxWriter.h"

#include "platform/office/OfficePackage.h"
#include "platform/office/OfficeReaders.h"
#include "platform/richtext/RichText.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "support/ReferenceScript.h"
#include "support/TempDir.h"

namespace docx_writer_test {

namespace {

class DocxWriterTest : public kvtest::TempDirTest {};

// Paragraphs with formats, a tab, a line break, characters XML must escape, text outside
// ASCII and the basic plane, a picture and a bookmark: read back by our reader and by
// python-docx, a writer and reader of its own.
TEST_F(DocxWriterTest, TextFormatsAndPicturesReadBackByTwoReaders) {
    richtext::RichText rt;
    rt.InsertText(QStringLiteral("Plain & <bold>\r\nTab\there \u00e9\u20ac\U0001F600\r\nlast"));
    QTextCursor c(rt.document());
    c.setPosition(8);
    c.setPosition(14, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(QColor(0x12, 0x34, 0x56));
    c.mergeCharFormat(bold);
    c.movePosition(QTextCursor::End);
    c.insertText(QString(QChar::LineSeparator) + QStringLiteral("after break"));
    rt.SetSelection(0, 5);
    ASSERT_TRUE(rt.BookmarkInput(QStringLiteral("A:1&x%K")));
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    rt.SetSelStart(rt.CharCount() - 1);
    ASSERT_TRUE(rt.InsertPicture({richtext::PictureKind::Png, png, 120, 90}));
    QTextCursor centre(rt.document()->lastBlock());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centre.mergeBlockFormat(centred);

    const QString file = path(QStringLiteral("out.docx"));
    kv::office::WriteDocx(rt, file);

    QTextDocument back;
    kv::office::ReadDocx(file, &back);
    // The plain text shows the line break inside the last paragraph as a line end, and the
    // picture as an object.
    EXPECT_EQ(back.toPlainText(),
              QStringLiteral("Plain & <bold>\nTab\there \u00e9\u20ac\U0001F600\nlast\nafter break\ufffc"));
    QTextCursor pictureAt(&back);
    pictureAt.setPosition(back.characterCount() - 1);
    EXPECT_EQ(richtext::PictureImage(pictureAt.charFormat()).size(), QSize(8, 6));
    EXPECT_EQ(pictureAt.charFormat().intProperty(richtext::kPictureWidthProperty), 120);
    QTextCursor boldAt(&back);
    boldAt.setPosition(10);
    EXPECT_EQ(boldAt.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(boldAt.charFormat().foreground().color(), QColor(0x12, 0x34, 0x56));
    boldAt.setPosition(3);
    EXPECT_NE(boldAt.charFormat().fontWeight(), QFont::Bold);

    const auto package = kv::office::OfficePackage::open(file);
    EXPECT_EQ(package->read(QStringLiteral("word/media/image1.png"), 1 << 20), png);
    const QByteArray body = package->read(QStringLiteral("word/document.xml"), 1 << 20);
    EXPECT_FALSE(body.contains("bookmark"));
    EXPECT_TRUE(body.contains("<wp:extent cx=\"76200\" cy=\"57150\"/>"));  // 120 x 90 twips

    QProcess py;
    py.start(kvtest::SystemPython(),
             {QStringLiteral("-c"),
              QStringLiteral("import docx,sys\nd=docx.Document(sys.argv[1])\n"
                             "sys.stdout.buffer.write('\\n'.join(p.text for p in d.paragraphs).encode('utf-8'))\n"
                             "print()\nprint([r.text for r in d.paragraphs[0].runs if r.bold])\n"
                             "print(len(d.inline_shapes), int(d.paragraphs[-1].alignment))"),
              file});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()),
              QStringLiteral("Plain & <bold>\nTab\there \u00e9\u20ac\U0001F600\nlast\nafter break\n['<bold>']\n1 1\n"));
}

// The document written into memory is the file's archive: the same members with the same
// content and the same size (only the members' times may differ, by a second).
TEST_F(DocxWriterTest, BytesInMemoryAreTheFilesArchive) {
    richtext::RichText rt;
    rt.InsertText(QStringLiteral("First \U0001F30A line\r\nSecond line & <more>"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    rt.SetSelStart(3);
    ASSERT_TRUE(rt.InsertPicture({richtext::PictureKind::Png, png, 60, 60}));

    const QString file = path(QStringLiteral("file.docx"));
    kv::office::WriteDocx(rt, file);
    const QByteArray bytes = kv::office::DocxBytes(rt);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(bytes.size(), written.readAll().size());

    const QString copy = path(QStringLiteral("memory.docx"));
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    const auto fromFile = kv::office::OfficePackage::open(file);
    const auto fromMemory = kv::office::OfficePackage::open(copy);
    ASSERT_EQ(fromMemory->members(), fromFile->members());
    EXPECT_TRUE(fromMemory->contains(QStringLiteral("word/media/image1.png")));
    for (const QString& m : fromFile->members())
        EXPECT_EQ(fromMemory->read(m, 1 << 20), fromFile->read(m, 1 << 20)) << m.toStdString();
}

// A target in a folder that does not exist raises and writes nothing.
TEST_F(DocxWriterTest, AnUnwritableTargetRaises) {
    richtext::RichText rt;
    rt.InsertText(QStringLiteral("x"));
    EXPECT_THROW(kv::office::WriteDocx(rt, path(QStringLiteral("none/out.docx"))), kv::office::EOfficeError);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("none/out.docx"))));
}

}  // namespace

}  // namespace docx_writer_test
