/*
 * Runs the picture store against a real data module: pictures go in as files or pasted images, are
 * found again by their reference, decoded, turned, written back and finally packed away. A
 * reference such as "IMG=123", tab, "640", tab, "480" ties a case to a picture record by key, and
 * that record repeats key and size in MMInfo, keeps its storage kind in MMType and its bytes in
 * MMContent. Calls that read or save the current record depend on the table's cursor, so
 * LocateImage comes before them. Packing compares the keys in the cases with those in the picture
 * table.
 */
#include "core/DataModuleFixture.h"

#include <algorithm>

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QImage>

#include "core/KMiscNumbers.h"
#include "document/ImageCoding.h"
#include "document/ImageStore.h"
#include "mainwindow/VariableCommands.h"

namespace image_store_test {

using namespace MMEditFrm;

namespace {

// The smallest GIF: one pixel, two colours.
const QByteArray kGif = QByteArray::fromHex(
    "47494638396101000100800000ff000000000021f90401000000002c00000000010001000002024401003b");

// Opens the support database for each test and offers helpers that make picture files and read
// back records and messages. The tests share the module's own MMTable, so whatever moves its
// cursor in a helper also moves it for the test.
class ImageStoreTest : public kvtest::DataModuleTest {
protected:
    // The base SetUp must run first because dm is used right after it. ImageAppended lives outside
    // the fixture and would otherwise carry a true from one test into the next, where the bad-file
    // test expects false.
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        ImageAppended = false;
    }
    TDataSet& images() { return *dm->MMTable; }
    // Counts by walking the table, which leaves the cursor at the end. A test that reads fields
    // afterwards has to call LocateImage again.
    int recordCount() {
        int n = 0;
        for (images().First(); !images().Eof(); images().Next()) ++n;
        return n;
    }
    // The single red pixel in the top left corner of a green picture makes the orientation visible
    // after decoding or turning. With a null format, QImage picks the codec from the file's
    // suffix.
    QString picture(const QString& name, int w, int h, const char* format = nullptr) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::green);
        image.setPixelColor(0, 0, Qt::red);
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, format));
        return file;
    }
    // Writes raw bytes, which allows damaged files and formats that Qt cannot save. The QFile
    // closes when the function ends, so the content is on disk before the caller opens the path.
    QString bytesFile(const QString& name, const QByteArray& bytes) {
        const QString file = path(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return file;
    }
    // Copies the message texts shown so far, in order. The list keeps growing until a test clears
    // ui.messages.
    std::vector<QString> shown() const {
        std::vector<QString> out;
        for (const auto& m : ui.messages) out.push_back(m.message);
        return out;
    }
};

// The key is the number before the first tab, with or without "IMG=". The storage kind follows
// from the file's suffix: 1 for jpeg, 2 for gif, 3 for png and 0 for bmp, with upper and lower
// case treated alike.
TEST(ImageReference, KeyWithAndWithoutPrefixAndStorageKindByName) {
    qint64 key = 0;
    ASSERT_TRUE(ImageKey(QStringLiteral("IMG=123\t640\t480"), key));
    EXPECT_EQ(key, 123);
    ASSERT_TRUE(ImageKey(QStringLiteral("123\t640\t480"), key));
    EXPECT_EQ(key, 123);
    // A key that is not a number, or an empty reference, is reported through the return value.
    EXPECT_FALSE(ImageKey(QStringLiteral("IMG=abc\t1\t1"), key));
    EXPECT_FALSE(ImageKey(QString(), key));

    EXPECT_EQ(StorageKindOf(QStringLiteral("/home/a/holiday.jpeg")), 1);
    EXPECT_EQ(StorageKindOf(QStringLiteral("/home/a/map.Png")), 3);
    EXPECT_EQ(StorageKindOf(QStringLiteral("/home/a/anim.GIF")), 2);
    EXPECT_EQ(StorageKindOf(QStringLiteral("/home/a/scan.bmp")), 0);
    // The folder's name does not choose the codec of the file in it.
    EXPECT_EQ(StorageKindOf(QStringLiteral("/home/pics.gif/scan.bmp")), 0);
}

TEST_F(ImageStoreTest, AppendedPicturesAreStoredByKindWithTheirHeader) {
    const QString png = picture(QStringLiteral("map.Png"), 40, 30, "PNG");
    const QString reference = AppendMMFile(images(), png);
    ASSERT_TRUE(ImageAppended);
    ASSERT_TRUE(reference.startsWith(QStringLiteral("IMG="))) << reference.toStdString();
    // Width comes before height: the 40 by 30 picture ends its reference with 40, then 30.
    EXPECT_TRUE(reference.endsWith(QStringLiteral("\t40\t30")));
    ASSERT_TRUE(LocateImage(images(), reference));
    EXPECT_EQ(images().FieldByName(QStringLiteral("MMType"))->AsInteger(), 3);
    // Dropping the four characters of "IMG=" leaves key, width and height, which is what the
    // record stores as its own header.
    EXPECT_EQ(images().FieldByName(QStringLiteral("MMInfo"))->AsString(), reference.mid(4));
    const DecodedPicture decoded = LoadCurrentPicture(images());
    ASSERT_FALSE(decoded.image.isNull()) << decoded.error.toStdString();
    EXPECT_EQ(decoded.image.size(), QSize(40, 30));
    // PNG is lossless, so the red pixel must come back exactly. The same comparison on the JPEG
    // below could fail through compression alone.
    EXPECT_EQ(decoded.image.pixelColor(0, 0), QColor(Qt::red));

    const QString jpeg = picture(QStringLiteral("holiday.jpeg"), 16, 8, "JPEG");
    const QString jref = AppendMMFile(images(), jpeg);
    ASSERT_TRUE(LocateImage(images(), jref));
    EXPECT_EQ(images().FieldByName(QStringLiteral("MMType"))->AsInteger(), 1);
    // Comparing whole files shows that the JPEG was not decoded and compressed again, which would
    // cost quality.
    QFile original(jpeg);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(dynamic_cast<TBlobField*>(images().FieldByName(QStringLiteral("MMContent")))->AsBytes(), original.readAll())
        << "a JPEG is kept as the file has it";

    // The GIF comes from raw bytes because Qt reads this format but has no writer for it.
    const QString gif = bytesFile(QStringLiteral("dot.gif"), kGif);
    const QString gref = AppendMMFile(images(), gif);
    ASSERT_TRUE(LocateImage(images(), gref));
    EXPECT_EQ(images().FieldByName(QStringLiteral("MMType"))->AsInteger(), 2);
    EXPECT_EQ(LoadCurrentPicture(images()).image.size(), QSize(1, 1));

    EXPECT_EQ(recordCount(), 3);
    EXPECT_TRUE(shown().empty());
    // No area was ever drawn on this picture, yet the text is not empty, since its first line is
    // the key and size header. An unreadable key yields an empty text.
    EXPECT_FALSE(ReadAreas(images(), gref).isEmpty());
    EXPECT_TRUE(ReadAreas(images(), QStringLiteral("IMG=nonsense")).isEmpty());
}

// A pasted image has no file name to choose a codec from, so it is stored as kind 0 with its size
// in the reference, here 12 by 7.
TEST_F(ImageStoreTest, PastedPicturesAreBitmapRecords) {
    QImage image(12, 7, QImage::Format_ARGB32);
    image.fill(Qt::yellow);
    const QString reference = AppendPicture(images(), image);
    EXPECT_TRUE(reference.startsWith(QStringLiteral("IMG=")));
    EXPECT_TRUE(reference.endsWith(QStringLiteral("\t12\t7")));
    ASSERT_TRUE(LocateImage(images(), reference));
    EXPECT_EQ(images().FieldByName(QStringLiteral("MMType"))->AsInteger(), 0);
    const QByteArray content = dynamic_cast<TBlobField*>(images().FieldByName(QStringLiteral("MMContent")))->AsBytes();
    EXPECT_TRUE(content.startsWith("BM")) << "the bitmap file layout";
}

// A bitmap header that declares a huge picture and carries no pixels.
QByteArray hugeBitmapHeader(qint32 w, qint32 h) {
    // Builds 54 bytes of headers (14 for the file, 40 for the picture) and 300 filler bytes, 354
    // in all. At 30000 by 30000 and 24 bits the pixels alone would need 2.7 billion bytes, so a
    // decoder that trusts the declared size would try to allocate that much.
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // QDataStream writes big endian unless told otherwise, while bitmap headers are little endian.
    s.setByteOrder(QDataStream::LittleEndian);
    // writeRawData adds no length prefix; streaming the string with << would put one before the
    // two letters.
    s.writeRawData("BM", 2);
    s << quint32(54 + 3u * 30000u) << quint16(0) << quint16(0) << quint32(54);
    s << quint32(40) << w << h << quint16(1) << quint16(24) << quint32(0) << quint32(0) << qint32(2835)
      << qint32(2835) << quint32(0) << quint32(0);
    bytes.append(QByteArray(300, '\x7f'));
    return bytes;
}

TEST_F(ImageStoreTest, BadFilesGiveAClearMessageAndStoreNothing) {
    // Kept outside the block because it is cut twice: at 40 bytes for a file and at 60 for stored
    // content. Signature and header chunk take 33 bytes of a PNG, so both cuts leave a readable
    // size without complete pixels.
    QByteArray png;
    {
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        image.save(&b, "PNG");
    }
    struct Bad {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Bad> bad = {
        {"truncated.png", png.left(40)},
        {"notes.txt", "just some words, no picture"},
        {"huge.bmp", hugeBitmapHeader(30000, 30000)},
        {"empty.jpg", QByteArray()},
    };
    for (const Bad& b : bad) {
        // Emptied per file so that the count of one below belongs to this file alone.
        ui.messages.clear();
        const QString file = bytesFile(QString::fromLatin1(b.name), b.bytes);
        EXPECT_TRUE(AppendMMFile(images(), file).isEmpty()) << b.name;
        EXPECT_FALSE(ImageAppended) << b.name;
        ASSERT_EQ(shown().size(), 1u) << b.name;
        // The message names the file without its folder.
        EXPECT_EQ(shown()[0], QString::fromLatin1(b.name) + QStringLiteral(" cannot be imported!"));
    }
    EXPECT_EQ(recordCount(), 0) << "nothing was posted";

    // The last bad file left its message behind, which would spoil the check for silence.
    ui.messages.clear();
    EXPECT_TRUE(AppendMMFile(images(), path(QStringLiteral("missing.png"))).isEmpty());
    EXPECT_TRUE(shown().empty()) << "a file that is not there adds nothing and says nothing";

    // Damaged content of a stored record: an error text, no picture.
    const DecodedPicture decoded = DecodePicture(hugeBitmapHeader(30000, 30000), 0);
    // Stored bytes are decoded with the kind given beside them, 0 for the bitmap and 3 for the
    // PNG. Failure shows as a null image, so callers have to test for that before using the
    // picture.
    EXPECT_TRUE(decoded.image.isNull());
    EXPECT_FALSE(decoded.error.isEmpty());
    EXPECT_TRUE(DecodePicture(png.left(60), 3).image.isNull());
}

// Seeding the generator alike before both appends makes the second one draw the key that the first
// has just taken. Without the second seed the keys would differ by chance and prove nothing.
TEST_F(ImageStoreTest, KeysInUseAreDrawnAgain) {
    const QString png = picture(QStringLiteral("a.png"), 4, 4, "PNG");
    KMisc::RandSeed(77);
    const QString first = AppendMMFile(images(), png);
    KMisc::RandSeed(77);
    const QString second = AppendMMFile(images(), png);
    EXPECT_NE(ImageKeyText(first), ImageKeyText(second));
    EXPECT_EQ(recordCount(), 2);
}

// Turns a 64 by 48 picture by a quarter, moves its areas along and saves both into the record. The
// cursor must still be on that record when SaveBackToBlob runs, hence the LocateImage before
// loading.
TEST_F(ImageStoreTest, ATurnWritesThePictureAndItsNewSizeBack) {
    const QString reference = AppendMMFile(images(), picture(QStringLiteral("p.png"), 64, 48, "PNG"));
    ASSERT_TRUE(LocateImage(images(), reference));
    QStringList lines = ReadAreas(images(), reference).split(QStringLiteral("\r\n"));
    lines << QStringLiteral("[10,20,14,24] A:1&u%k\u00a6");
    DecodedPicture shown = LoadCurrentPicture(images());
    const QImage turned = TurnPicture(shown.image, AreaAdjust::TurnLeft);
    // Takes the old size, 64 by 48, and then the new one, 48 by 64. With the old height of 48, an
    // area's new x is 48 minus its old y and its new y is its old x: y from 20 to 24 becomes x
    // from 24 to 28, and x from 10 to 14 becomes y from 10 to 14.
    AdjustBookmarks(lines, AreaAdjust::TurnLeft, 64, 48, 48, 64);
    SaveBackToBlob(images(), turned, shown.kind, shown.quality, lines.join(QStringLiteral("\r\n")));

    // The old reference still finds the record although the size in the header has changed, so the
    // lookup must not depend on the size.
    ASSERT_TRUE(LocateImage(images(), reference));
    const QStringList stored = ReadAreas(images(), reference).split(QStringLiteral("\r\n"));
    EXPECT_EQ(stored[0], ImageKeyText(reference) + QStringLiteral("\t48\t64"));
    EXPECT_EQ(stored[1], QStringLiteral("[24,10,28,14] A:1&u%k\u00a6"));
    EXPECT_TRUE(reference.endsWith(QStringLiteral("\t64\t48"))) << "the case's reference keeps its size";
    // The red pixel from (0, 0) now sits at the right end of the top row, x 47 of 48, in step with
    // the moved area.
    EXPECT_EQ(LoadCurrentPicture(images()).image.pixelColor(47, 0), QColor(Qt::red));

    // A GIF record cannot be written as GIF: it becomes a bitmap record.
    const QString gref = AppendMMFile(images(), bytesFile(QStringLiteral("dot.gif"), kGif));
    ASSERT_TRUE(LocateImage(images(), gref));
    const DecodedPicture gif = LoadCurrentPicture(images());
    // Kind 2 goes in with the GIF's picture; the record must afterwards say 0, or its bitmap bytes
    // would be decoded as a GIF.
    SaveBackToBlob(images(), TurnPicture(gif.image, AreaAdjust::HalfTurn), gif.kind, gif.quality,
                   ReadAreas(images(), gref));
    ASSERT_TRUE(LocateImage(images(), gref));
    EXPECT_EQ(images().FieldByName(QStringLiteral("MMType"))->AsInteger(), 0);
    EXPECT_EQ(LoadCurrentPicture(images()).image.size(), QSize(1, 1));
}

class PackTest : public ImageStoreTest {
protected:
    // Sets nothing but the key, which is enough here because packing decides by key and not by
    // content.
    void addKeys(std::initializer_list<int> keys) {
        for (int key : keys) {
            images().Append();
            images().FieldByName(QStringLiteral("MMRandomKey"))->SetAsInteger(key);
            images().Post();
        }
    }
    // Sorted so that the comparison does not depend on the order in which the table returns its
    // records.
    std::vector<int> keys() {
        std::vector<int> out;
        for (images().First(); !images().Eof(); images().Next())
            out.push_back(images().FieldByName(QStringLiteral("MMRandomKey"))->AsInteger());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(PackTest, PackingKeepsExactlyTheReferencedPicturesWhateverTheFilter) {
    addKeys({5, 6, 7, 8});
    // The cases refer to key 5 with the prefix, to key 7 without it, and to nothing (a null
    // value). Of the records 5, 6, 7 and 8, therefore, 6 and 8 have no case.
    makeCases(QStringLiteral("R3C_N0,CHAR,10;PIC,IMAGE,10;NAME,CHAR,10;"),
              {{QStringLiteral("A000000001"), QByteArray("IMG=5\t640\t480"), QStringLiteral("in")},
               {QStringLiteral("A000000002"), QByteArray("7\t2\t2"), QStringLiteral("out")},
               {QStringLiteral("A000000003"), QVariant(), QStringLiteral("in")}});
    // The filter hides the case that holds key 7. If packing looked at visible cases alone, it
    // would remove three pictures and that case would lose its own.
    dm->Table1.SetFilter(QStringLiteral("NAME = 'in'"));
    dm->Table1.SetFiltered(true);
    EXPECT_EQ(MainUnit::PackImageStore(dm->Table1, images()), 2);
    EXPECT_EQ(keys(), (std::vector<int>{5, 7})) << "the filtered-out case keeps its picture";
    // A second run finds nothing more to remove, so packing can be repeated without harm to the
    // remaining records.
    EXPECT_EQ(MainUnit::PackImageStore(dm->Table1, images()), 0);
}

// The case table has no IMAGE variable at all. Packing then counts every picture as unreferenced
// and empties the table, which is the expected result and not an error.
TEST_F(PackTest, PackingWithoutPicturesOrImageVariables) {
    makeCases(QStringLiteral("R3C_N0,CHAR,10;NAME,CHAR,10;"), {{QStringLiteral("A000000001"), QStringLiteral("x")}});
    EXPECT_EQ(MainUnit::PackImageStore(dm->Table1, images()), 0) << "an empty picture table";
    addKeys({1, 2});
    EXPECT_EQ(MainUnit::PackImageStore(dm->Table1, images()), 2) << "no case refers to a picture";
    EXPECT_TRUE(keys().empty());
}

}  // namespace

}  // namespace image_store_test
