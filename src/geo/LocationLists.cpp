#include "geo/LocationLists.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "core/KMiscEncoding.h"
#include "core/KMiscNumbers.h"
#include "platform/runtime/NumberFormat.h"

namespace SearchGISFrm {

namespace {

QString numberText(const QString& field) {
    const double v = KMisc::RobustStrToFloat(field.trimmed());
    return v == KMisc::SysMiss ? QString() : kv::rt::FloatToStr(v);
}

}  // namespace

QString UserDefinedName() {
    return QStringLiteral("User defined");
}

void LoadLocationFile(const QString& fileName, QStringList& list) {
    list.clear();
    if (QFileInfo(fileName).suffix() != QLatin1String("loc") || !QFileInfo::exists(fileName)) return;
    try {
        KMisc::RobustLoadFromFile(list, fileName);
    } catch (...) {
        list.clear();
    }
}

bool SaveLocationFile(const QString& fileName, const QStringList& list) {
    if (QFileInfo(fileName).suffix() != QLatin1String("loc")) return false;
    try {
        KMisc::SaveStringsToFile(list, fileName);
        return true;
    } catch (...) {
        return false;
    }
}

QStringList LocationListNames(const QString& folder) {
    QStringList names;
    if (folder.isEmpty()) return names;
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.loc")}, QDir::Files, QDir::Name))
        names << f.completeBaseName();
    return names;
}

void SortUnique(QStringList& list) {
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

QString LineOfPlace(const QStringList& list, const QString& name) {
    const QString prefix = name + QLatin1Char('\t');
    for (const QString& line : list)
        if (line.startsWith(prefix)) return line;
    return {};
}

QString FieldOf(const QString& line, int n) {
    return line.section(QLatin1Char('\t'), n - 1, n - 1);
}

QStringList FilterNames(const QStringList& list, const QString& search) {
    const QString upper = search.toUpper();
    QStringList names;
    for (const QString& line : list)
        if (upper.isEmpty() || line.toUpper().contains(upper)) names << FieldOf(line, 1);
    return names;
}

bool GetLatitudeLongitude(const QStringList& list, const QString& name, QString& latitude, QString& longitude) {
    latitude.clear();
    longitude.clear();
    const QString line = LineOfPlace(list, name);
    if (line.isEmpty()) return false;
    latitude = numberText(FieldOf(line, 2));
    longitude = numberText(FieldOf(line, 3));
    return true;
}

bool AddUserLocation(const QString& folder, const QString& name, double latitude, double longitude) {
    // Without a place-mark folder (the program's folders not set up) there is no list to add to.
    if (name.trimmed().isEmpty() || folder.isEmpty()) return true;
    const QString file = QDir(folder).filePath(UserDefinedName() + QStringLiteral(".loc"));
    QStringList list;
    if (QFileInfo::exists(file)) {
        try {
            KMisc::RobustLoadFromFile(list, file);
        } catch (...) {
            // An unreadable list is not replaced by one holding only the new place.
            return false;
        }
    }
    const QString coordinates = kv::rt::FloatToStr(latitude) + QLatin1Char('\t') + kv::rt::FloatToStr(longitude);
    const QString newLine = name + QLatin1Char('\t') + coordinates;
    bool replaced = false;
    for (QString& line : list) {
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 1) continue;
        if (line.left(tab) == name || line.mid(tab + 1) == coordinates) {
            line = newLine;
            replaced = true;
            break;
        }
    }
    if (!replaced) list << newLine;
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QDir().mkpath(folder);
    try {
        KMisc::SaveStringsToFile(list, file);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace SearchGISFrm
