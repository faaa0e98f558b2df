#pragma once

// Metadata of a picture file (Exif, IPTC and XMP), under the names the document import asks
// for: "Title", "Subject", "Comments", "Tags", "Author", "Camera Make", "Camera Model",
// "Longitude", "Latitude" (decimal degrees, south and west negative), "Rating", "Date Taken",
// "Width", "Height".

#include <QMap>
#include <QString>

namespace kv::dataimport {

class ImageInfo {
public:
    bool isEmpty() const { return values_.isEmpty(); }
    QString value(const QString& key) const { return values_.value(key); }
    void set(const QString& key, const QString& value) {
        if (!value.isEmpty()) values_.insert(key, value);
    }

private:
    QMap<QString, QString> values_;
};

// Empty when the file cannot be read as a picture or has no metadata.
ImageInfo ReadImageInfo(const QString& fileName);

}  // namespace kv::dataimport
