// Picture metadata under the names the document import asks for, and the sources the library
// does not offer.

#include "platform/dataimport/HV_Data_Interface.h"
#include "support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace image_info_test {

namespace {

class ImageInfoTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        // Clears the loaded state and the Unicode setting, since the last test expects Unicode to
        // be off at first.
        hvData::ResetDataImport();
    }
};

// Gives the text as UTF-16 bytes, low byte first whatever the machine's own order, with a closing
// zero character. For example é (U+00E9) becomes E9 00 and the dash U+2013 becomes 13 20.
Exiv2::DataBuf utf16(const char16_t* text) {
    const std::u16string s = std::u16string(text) + u'\0';
    Exiv2::DataBuf buf(long(s.size() * 2));
    for (size_t i = 0; i < s.size(); ++i) {
        buf.pData_[2 * i] = Exiv2::byte(s[i] & 0xFF);
        buf.pData_[2 * i + 1] = Exiv2::byte(s[i] >> 8);
    }
    return buf;
}

TEST_F(ImageInfoTest, ExifXmpAndIptcValuesAreReadUnderTheirNames) {
    const QString file = path("photo.jpg");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // The picture must exist on disk first, because Exiv2 opens it below and adds the metadata to
    // it.
    ASSERT_TRUE(image.save(file, "JPG"));
    {
        Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(file.toStdString());
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Canon";
        exif["Exif.Image.Model"] = "EOS 5D";
        exif["Exif.Image.Artist"] = "Ana Ruiz";
        const Exiv2::DataBuf title = utf16(u"Tour Eiffel – été");
        // XPTitle is stored as a plain byte array, so the UTF-16 bytes are handed over as unsigned
        // bytes and not as a string.
        Exiv2::Value::AutoPtr v = Exiv2::Value::create(Exiv2::unsignedByte);
        v->read(title.pData_, title.size_, Exiv2::littleEndian);
        exif.add(Exiv2::ExifKey("Exif.Image.XPTitle"), v.get());
        // Degrees, minutes and seconds are fractions: 48 + 51/60 + 29.56/3600 = 48.858211.
        exif["Exif.GPSInfo.GPSLatitude"] = "48/1 51/1 2956/100";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        exif["Exif.GPSInfo.GPSLongitude"] = "2/1 17/1 4000/100";
        // West makes the longitude negative: 2 + 17/60 + 40/3600 = 2.294444 is expected as
        // -2.294444.
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "W";
        Exiv2::XmpData xmp;
        xmp["Xmp.xmp.Rating"] = "4";
        Exiv2::IptcData iptc;
        // Keywords may occur more than once, so both are added as separate entries. They are
        // expected back as one value, joined by a semicolon and a blank.
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), Exiv2::Value::create(Exiv2::string).get());
        iptc.begin()->setValue("tower");
        Exiv2::Value::AutoPtr k2 = Exiv2::Value::create(Exiv2::string);
        k2->read("Paris");
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), k2.get());
        img->setExifData(exif);
        img->setXmpData(xmp);
        img->setIptcData(iptc);
        // The set calls change only the object in memory; this writes the metadata into the file.
        img->writeMetadata();
    }

    EXPECT_EQ(hvData_ReadImageInfo(file), 1);
    const struct {
        const char* key;
        QString value;
    } expected[] = {
        {"Camera Make", "Canon"},
        {"Camera Model", "EOS 5D"},
        {"Author", "Ana Ruiz"},
        {"Title", QStringLiteral("Tour Eiffel – été")},
        {"Latitude", "48.858211"},
        {"Longitude", "-2.294444"},
        {"Rating", "4"},
        {"Tags", "tower; Paris"},
        {"Width", "40"},
        {"Comments", ""},
    };
    // Width comes from the picture itself, and Comments, which was never written, must give an
    // empty string.
    for (const auto& e : expected) EXPECT_EQ(hvData_GetImageInfo(QString::fromLatin1(e.key)), e.value) << e.key;

    // A file that is no picture forgets the last one.
    EXPECT_EQ(hvData_ReadImageInfo(writeFile("note.jpg", "not a picture")), 0);
    EXPECT_EQ(hvData_GetImageInfo(QStringLiteral("Camera Make")), QString());
}

TEST_F(ImageInfoTest, SourcesTheLibraryDoesNotOfferGiveTheEmptyResult) {
    quint64 zero = 0;
    // A null QString equals an empty one in Qt, so these checks accept either.
    EXPECT_EQ(hvData_Import(QStringLiteral("Qualtrics"), &zero), QString());
    EXPECT_EQ(hvData_ImportODBCFile(), QString());
    EXPECT_EQ(hvData_ImportFactivaFiles(), QString());
    EXPECT_EQ(hvData_ImportLexisNexisFiles(), QString());
    EXPECT_EQ(hvData_RunConversionWizard(), QString());
    EXPECT_EQ(hvData_AppendA("Monkey", "x"), QByteArray());
    EXPECT_EQ(hvData_GetLastConnectionString(), QString());

    // Switching to Unicode needs the library loaded first.
    hvData_SetUnicode();
    // The call before loading has no effect; the same call after hvData_Load switches Unicode on.
    EXPECT_FALSE(hvData::Unicode());
    ASSERT_TRUE(hvData_Load());
    hvData_SetUnicode();
    EXPECT_TRUE(hvData::Unicode());
    hvData_SetParentForm(0xF0F0F0, 2);
    EXPECT_EQ(hvData::FormsColor(), 0xF0F0F0u);
    EXPECT_EQ(hvData::FormsScreen(), 2);

    EXPECT_EQ(hvData_UTF8ToAnsi("caf\xC3\xA9"), QByteArray("caf\xE9"));
    // A lone E9 byte is not valid UTF-8, so the text comes back unchanged, while the pair C3 A9
    // above is converted to E9.
    EXPECT_EQ(hvData_UTF8ToAnsi("caf\xE9"), QByteArray("caf\xE9"));
}

}  // namespace

}  // namespace image_info_test
