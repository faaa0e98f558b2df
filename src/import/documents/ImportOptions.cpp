/*
 * Works out which import options make sense for a list of files, in two steps. CheckFileInfo sorts
 * the files by extension and gathers flags and the longest metadata lengths; RefreshButtons turns
 * that result into enabled states without touching the files again, so it can be called anew
 * whenever the format box changes.
 */
#include "import/documents/ImportOptions.h"

#include <QFileInfo>

#include <algorithm>

namespace ImportOptionsFrm {

namespace {

// The position of the extension in the list, from 1; 0 when absent.
int positionIn(const char* list, const QString& ext) {
    // An empty text is found at index 0 of any string, so without this test a file with no
    // extension would count as the first kind listed.
    if (ext.isEmpty()) return 0;
    return int(QString::fromLatin1(list).indexOf(ext)) + 1;
}

// The folder is cut off first, so a dot in a folder name is not taken for an extension:
// "/a.b/readme" gives an empty text.
QString lowerExtension(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    const int dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

}  // namespace

FileInfo CheckFileInfo(const QStringList& files, const ImportDocFrm::MetadataReader& metadata) {
    FileInfo info;
    for (const QString& file : files) {
        const QString ext = lowerExtension(file);
        const int picture = positionIn(kPictureList, ext);
        if (picture > 0) {
            info.hasImages = true;
            // In the picture list ".jpg" is at 1, ".jpeg" at 5 and ".png" at 10, so below 6 means
            // JPEG.
            if (picture < 6) {
                info.hasJpeg = true;
                // Without a reader the widths stay 0, and RefreshButtons then leaves the metadata
                // boxes disabled.
                if (!metadata) continue;
                auto raise = [&](int& longest, const char* key) {
                    longest = std::max<int>(longest, int(metadata(file, QString::fromLatin1(key)).size()));
                };
                raise(info.widths.author, "Author");
                raise(info.widths.title, "Title");
                raise(info.widths.comment, "Comments");
                raise(info.widths.subject, "Subject");
                raise(info.widths.maker, "Camera Make");
                raise(info.widths.model, "Camera Model");
                raise(info.widths.tags, "Tags");
                if (!metadata(file, QStringLiteral("Longitude")).isEmpty()) info.hasGeoData = true;
                if (!metadata(file, QStringLiteral("Rating")).isEmpty()) info.hasRating = true;
            }
        } else {
            const int p = positionIn(kDocumentList, ext);
            if (p > 0) info.hasDocuments = true;
            // ".pptx" is at 28, ".txt" at 33 and ".trs" at 37, so the last two do not enable
            // format removal; an extension absent from the list gives 0 and does. Reordering the
            // list changes this limit.
            if (p < 30) info.canRemoveFormat = true;
        }
    }
    return info;
}

Enabling RefreshButtons(const FileInfo& info, bool removeFormatTicked) {
    Enabling e;
    e.imageGroup = info.hasImages;
    const bool jpeg = e.imageGroup && info.hasJpeg;
    e.author = jpeg && info.widths.author > 0;
    e.title = jpeg && info.widths.title > 0;
    e.subject = jpeg && info.widths.subject > 0;
    e.comment = jpeg && info.widths.comment > 0;
    e.maker = jpeg && info.widths.maker > 0;
    e.model = jpeg && info.widths.model > 0;
    e.tags = jpeg && info.widths.tags > 0;
    e.description = false;  // its length is never measured
    e.rating = jpeg && info.hasRating;
    e.geodata = e.imageGroup && info.hasGeoData;
    e.documentGroup = info.hasDocuments;
    e.removeFormat = info.canRemoveFormat;
    e.removeImage = info.canRemoveFormat && !removeFormatTicked;
    return e;
}

}  // namespace ImportOptionsFrm
