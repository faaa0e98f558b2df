/*
 * Opens a picture with Exiv2 and copies a fixed choice of its metadata into an ImageInfo as
 * trimmed text. Small readers each look up one Exif, XMP or IPTC key and give an empty string when
 * it is absent; ReadImageInfo lists them in order of preference and keeps the first that is
 * filled. As ImageInfo::set drops empty values, an absent tag leaves no entry at all. A standard
 * exception while reading discards what was gathered so far and gives an empty result.
 */
#include "platform/dataimport/ImageInfo.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <cmath>
#include <string>
#include <vector>

// The picture library's interface still uses std::auto_ptr, which C++20 marks deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace kv::dataimport {

namespace {

QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size())).trimmed();
}

// The Windows "XP" tags hold UTF-16LE text ending in a zero.
QString windowsText(const Exiv2::Exifdatum& d) {
    // The buffer gets its full size first, because copy() writes straight into it and does not
    // grow it.
    std::vector<Exiv2::byte> bytes(d.size());
    if (bytes.empty()) return {};
    d.copy(bytes.data(), Exiv2::littleEndian);
    // Two bytes make one UTF-16 unit, so an odd last byte is left out: 7 bytes give 3 units.
    QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), qsizetype(bytes.size() / 2));
    const qsizetype zero = s.indexOf(QChar(0));
    if (zero >= 0) s.truncate(zero);
    return s.trimmed();
}

QString exif(const Exiv2::ExifData& data, const char* key) {
    const auto it = data.findKey(Exiv2::ExifKey(key));
    if (it == data.end()) return {};
    // These tags are stored as byte arrays, for which toString() would list the byte values as
    // numbers instead of giving readable text.
    if (std::string(key).rfind("Exif.Image.XP", 0) == 0) return windowsText(*it);
    QString s = text(it->toString());
    // A user comment may begin with its character set, as in charset="Ascii" text.
    if (s.startsWith(QStringLiteral("charset="))) s = s.section(u' ', 1);
    return s;
}

QString xmp(const Exiv2::XmpData& data, const char* key) {
    const auto it = data.findKey(Exiv2::XmpKey(key));
    if (it == data.end()) return {};
    QString s = text(it->toString());
    // Language alternatives read as lang="x-default" text.
    if (s.startsWith(QStringLiteral("lang="))) s = s.section(u' ', 1);
    return s;
}

// IPTC lets a key such as Keywords occur several times, so all entries are walked rather than the
// first one looked up: "lake" and "boat" become "lake; boat".
QString iptc(const Exiv2::IptcData& data, const char* key) {
    QStringList all;
    for (const auto& d : data)
        if (d.key() == key) all << text(d.toString());
    return all.join(QStringLiteral("; "));
}

// The list is built before the call, so every alternative has been read by then; the order decides
// which one wins, not which ones are read.
QString firstOf(std::initializer_list<QString> values) {
    for (const QString& v : values)
        if (!v.isEmpty()) return v;
    return {};
}

// Degrees, minutes and seconds as three rationals, negative towards the given reference.
QString coordinate(const Exiv2::ExifData& data, const char* key, const char* refKey, char negativeRef) {
    const auto it = data.findKey(Exiv2::ExifKey(key));
    // A coordinate with fewer than three parts counts as absent rather than as zero, which would
    // be a real place.
    if (it == data.end() || it->count() < 3) return {};
    double v = 0;
    for (long i = 0; i < 3; ++i) {
        const Exiv2::Rational r = it->toRational(i);
        // A zero denominator gives up the whole coordinate, since the other parts alone would name
        // a different place.
        if (r.second == 0) return {};
        // Part i is divided by 60 to the power i: 47, 30 and 36 give 47 + 0.5 + 0.01, written as
        // 47.510000.
        v += double(r.first) / double(r.second) / std::pow(60.0, double(i));
    }
    const auto ref = data.findKey(Exiv2::ExifKey(refKey));
    // Without a reference the value stays positive. The test for an empty text has to come before
    // its first character is read.
    if (ref != data.end() && !ref->toString().empty() && ref->toString()[0] == negativeRef) v = -v;
    return QString::number(v, 'f', 6);
}

}  // namespace

ImageInfo ReadImageInfo(const QString& fileName) {
    ImageInfo info;
    if (!QFile::exists(fileName)) return info;
    // The picture library's own warnings would go to the console; failures are told by the result.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(fileName).toStdString());
        if (!image.get()) return info;
        // The containers below are filled by this call, and the references to them stay valid only
        // as long as image lives.
        image->readMetadata();
        const Exiv2::ExifData& e = image->exifData();
        const Exiv2::XmpData& x = image->xmpData();
        const Exiv2::IptcData& p = image->iptcData();
        info.set(QStringLiteral("Title"), firstOf({exif(e, "Exif.Image.XPTitle"), xmp(x, "Xmp.dc.title"),
                                                   iptc(p, "Iptc.Application2.ObjectName"),
                                                   exif(e, "Exif.Image.ImageDescription")}));
        info.set(QStringLiteral("Subject"), firstOf({exif(e, "Exif.Image.XPSubject"), xmp(x, "Xmp.dc.description"),
                                                     iptc(p, "Iptc.Application2.Caption")}));
        info.set(QStringLiteral("Comments"), firstOf({exif(e, "Exif.Image.XPComment"), exif(e, "Exif.Photo.UserComment")}));
        info.set(QStringLiteral("Tags"), firstOf({exif(e, "Exif.Image.XPKeywords"), xmp(x, "Xmp.dc.subject"),
                                                  iptc(p, "Iptc.Application2.Keywords")}));
        info.set(QStringLiteral("Author"), firstOf({exif(e, "Exif.Image.XPAuthor"), exif(e, "Exif.Image.Artist"),
                                                    xmp(x, "Xmp.dc.creator"), iptc(p, "Iptc.Application2.Byline")}));
        info.set(QStringLiteral("Camera Make"), exif(e, "Exif.Image.Make"));
        info.set(QStringLiteral("Camera Model"), exif(e, "Exif.Image.Model"));
        // A rating of "0" is filled text too, so an Exif zero wins over an XMP rating.
        info.set(QStringLiteral("Rating"), firstOf({exif(e, "Exif.Image.Rating"), xmp(x, "Xmp.xmp.Rating")}));
        info.set(QStringLiteral("Date Taken"), firstOf({exif(e, "Exif.Photo.DateTimeOriginal"), exif(e, "Exif.Image.DateTime")}));
        info.set(QStringLiteral("Latitude"), coordinate(e, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S'));
        info.set(QStringLiteral("Longitude"),
                 coordinate(e, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W'));
        // Width and height are set together or not at all, with the width deciding for both.
        if (image->pixelWidth() > 0) {
            info.set(QStringLiteral("Width"), QString::number(image->pixelWidth()));
            info.set(QStringLiteral("Height"), QString::number(image->pixelHeight()));
        }
    } catch (const std::exception&) {
        // Not a picture the library knows, or damaged metadata: nothing to tell.
        return ImageInfo();
    }
    return info;
}

}  // namespace kv::dataimport
