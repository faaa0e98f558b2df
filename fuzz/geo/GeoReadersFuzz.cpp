// Any bytes as a list of places. The first byte chooses the reader: KML text, GPX text, a KMZ
// archive, or a location list (then looked up by its first name). Every place read must have
// coordinates of the earth, never NaN or out of range, and nothing may crash or hang.

#include "geo/GeoImport.h"
#include "geo/LocationLists.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const GeoImport::TReadResult& r) {
    for (const GeoImport::TPlace& p : r.places)
        if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude) || std::abs(p.latitude) > 90 ||
            std::abs(p.longitude) > 180)
            std::abort();
    if (!r.error.isEmpty() && !r.places.isEmpty()) std::abort();
}

QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static QTemporaryDir dir;
    if (!dir.isValid()) return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 4) {
        case 0:
            check(GeoImport::ReadKmlText(QString::fromUtf8(input)));
            break;
        case 1:
            check(GeoImport::ReadGpxText(QString::fromUtf8(input)));
            break;
        case 2:
            check(GeoImport::ImportKMZ(writeFile(dir, "places.kmz", input)));
            break;
        case 3: {
            QStringList list;
            // A plain list, or a zipped one when the input starts as an archive.
            SearchGISFrm::LoadLocationFile(writeFile(dir, input.startsWith("PK") ? "places.locx" : "places.loc", input),
                                           list);
            const QString name = SearchGISFrm::FieldOf(list.value(0), 1);
            QString latitude, longitude;
            SearchGISFrm::GetLatitudeLongitude(list, name, latitude, longitude);
            (void)SearchGISFrm::IsConflict(list, name);
            (void)SearchGISFrm::FilterNames(list, name.left(2));
            SearchGISFrm::SortUnique(list);
            break;
        }
    }
    return 0;
}
