#pragma once
// Pictures as image documents: each picture is one record of the support database's picture
// table, found by its key, and the case's image variable holds a short reference to it:
// "IMG=" key TAB width TAB height.
//
// Record of the picture table:
//   MMId         auto-increment, never read
//   MMInfo       the area text (see ImageAreas.h): header "key<TAB>width<TAB>height", then one
//                line per area coding
//   MMType       storage kind of MMContent: 0 a bitmap stream (BMP file layout), 1 a JPEG
//                stream, 2 a GIF stream, 3 a bitmap stream made from a PNG file
//   MMContent    the picture's bytes
//   MMRandomKey  the key, an integer from 0 to 2147483646
//
// The width and height of the reference are those the picture had when it was added; the
// header line follows the stored picture through turns and resizes.
#include <QByteArray>
#include <QImage>
#include <QString>

class TDataSet;

namespace MMEditFrm {

// Whether the last AppendMMFile stored a record.
extern bool ImageAppended;

// Pictures whose decoded form would take more memory than this (in megabytes) are refused
// before anything of their declared size is allocated.
inline constexpr int kPictureAllocationLimitMB = 512;

// The key text of a reference value: its first TAB-separated field without a leading "IMG=".
QString ImageKeyText(const QString& reference);
// The key of a reference value; false when its key text is no decimal number.
bool ImageKey(const QString& reference, qint64& key);

// The storage kind a picture file is kept in, by its file name (folders do not count): ".JP"
// gives 1, else ".GIF" 2, else ".PNG" 3, else 0, without regard to case.
int StorageKindOf(const QString& fileName);

// A decoded picture and what writing it back needs.
struct DecodedPicture {
    QImage image;     // 24-bit; null when the content could not be decoded
    int kind = 0;     // the storage kind the content was read as
    int quality = 90;  // JPEG quality used when the picture is written back
    QString error;    // why nothing was decoded
};
// Decodes stored content. The content's own signature decides the codec, so a record of
// another kind still shows; damaged, truncated and oversized pictures give an error text and a
// null image, never a crash or an allocation of the declared size.
DecodedPicture DecodePicture(const QByteArray& content, int kind);
// Reads a picture file the same way; the error names the file without its folder.
DecodedPicture ReadPictureFile(const QString& fileName);
// Encodes a picture for the record. Kinds 0 and 3 as a bitmap stream, 1 as a progressive JPEG of
// the given quality; GIF cannot be written here, so a kind-2 picture is written as a bitmap and
// kind becomes 0.
QByteArray EncodePicture(const QImage& image, int& kind, int quality);

// Adds the picture file as a new record of the picture table and returns its reference value
// "IMG=" key TAB width TAB height. A key already in use is drawn again. A file that does not
// exist adds nothing and gives an empty reference; a file that is no readable picture gives the
// message "%s cannot be imported!" (its name without folder), adds nothing and gives an empty
// reference too, so that no case refers to a record that is not there.
QString AppendMMFile(TDataSet& imageTable, const QString& fileName);
// Adds a picture (from the clipboard) as a new record of kind 0 and returns its reference.
QString AppendPicture(TDataSet& imageTable, const QImage& picture);

// Moves the table to the record of the reference; false (cursor where it was) when the key is
// no number or has no record.
bool LocateImage(TDataSet& imageTable, const QString& reference);
// The area text of the referenced record; empty when there is none. Errors are swallowed.
QString ReadAreas(TDataSet& imageTable, const QString& reference);
// Writes the area text into the current record.
void WriteAreas(TDataSet& imageTable, const QString& areaText);
// The current record's picture bytes as stored.
QByteArray CurrentContent(TDataSet& imageTable);
// Decodes the current record's picture.
DecodedPicture LoadCurrentPicture(TDataSet& imageTable);
// Writes a transformed picture into the current record: the content in the remembered kind (a
// GIF record becomes a bitmap record), the header's width and height follow the picture, the
// area lines are the given text's.
void SaveBackToBlob(TDataSet& imageTable, const QImage& image, int kind, int quality, const QString& areaText);

}  // namespace MMEditFrm
