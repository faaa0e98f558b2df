/*
 * Keeps place lists as TAB-separated text lines in files and answers lookups on lists already
 * loaded in memory. Every read goes through LoadLocationFile except the one in AddUserLocation,
 * which reads its own text list directly so that it can tell an unreadable file from an empty one.
 * Edits over a whole folder run through editEveryList: it loads each list, hands the lines to a
 * callback and writes them back to the file name the load reported, if the callback says they
 * changed. There is no cache, so an edit does not reach lists a caller has already loaded.
 */
#include "geo/LocationLists.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>

#include "core/KMiscEncoding.h"
#include "core/hvCompression.h"
#include "core/KMiscNumbers.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/NumberFormat.h"

namespace SearchGISFrm {

namespace {

// Text that reads as the missing value becomes empty, so a place with an unreadable coordinate
// shows a blank instead of the marker number.
QString numberText(const QString& field) {
    const double v = KMisc::RobustStrToFloat(field.trimmed());
    return v == KMisc::SysMiss ? QString() : kv::rt::FloatToStr(v);
}

}  // namespace

QString UserDefinedName() {
    return QStringLiteral("User defined");
}

namespace {

// The comparison is case-sensitive and looks at the last suffix, so "Old.Cities.loc" is a text
// list.
bool isPlain(const QString& fileName) {
    return QFileInfo(fileName).suffix() == QLatin1String("loc");
}

bool isZipped(const QString& fileName) {
    return QFileInfo(fileName).suffix() == QLatin1String("locx");
}

// The member holds the list in the 8-bit code page, as every zipped list so far was written; a
// list with a place name that page cannot hold goes out as UTF-8 with a byte-order mark instead,
// so that the name is not turned into question marks.
QByteArray zippedBytes(const QStringList& list) {
    // The last line gets its CR LF too; LoadLocationFile relies on this when it drops one empty
    // line after splitting.
    QString text;
    for (const QString& line : list) text += line + QStringLiteral("\r\n");
    if (!KMisc::HasNonAnsiCharacter(text)) return kv::rt::StringToAnsi(text);
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

}  // namespace

// The name used is reported before the final existence check, so a caller asking for a list that
// does not exist gets its own name back and can create the file under it.
void LoadLocationFile(const QString& fileName, QStringList& list, QString* loadedFrom) {
    list.clear();
    QString name = fileName;
    // With "Cities.loc" missing and "Cities.locx" present, the appended "x" finds the zipped list.
    // A text list wins when both exist.
    if (!QFileInfo::exists(name) && QFileInfo::exists(name + QLatin1Char('x'))) name += QLatin1Char('x');
    if (loadedFrom) *loadedFrom = name;
    if (!QFileInfo::exists(name)) return;
    if (isPlain(name)) {
        try {
            KMisc::RobustLoadFromFile(list, name);
        } catch (const std::exception&) {
            // Lines read before the failure are dropped, so no caller takes part of a list for the
            // whole.
            list.clear();
        }
    } else if (isZipped(name)) {
        // Without a password of our own the container's setting applies (the one every zipped
        // list was written with). A damaged archive or another password leaves the list empty;
        // the reason is in the compression routines' last message.
        QByteArray bytes;
        if (hvCompression::hvDecompressBytesFromFile(name, bytes, QString()))
            list = KMisc::SplitLines(kv::rt::BomOrAnsiToString(bytes));
        if (!list.isEmpty() && list.last().isEmpty()) list.removeLast();
    }
}

// The compression routine reports failure by its result and the text writer by an exception; both
// reach the caller as false.
bool SaveLocationFile(const QString& fileName, const QStringList& list) {
    if (isZipped(fileName)) return hvCompression::hvCompressBytesToFile(zippedBytes(list), fileName, QString());
    if (!isPlain(fileName)) return false;
    try {
        KMisc::SaveStringsToFile(list, fileName);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QStringList LocationListNames(const QString& folder) {
    QStringList names;
    if (folder.isEmpty()) return names;
    // A list kept both plain and zipped is named twice, as the folder holds it twice.
    for (const QFileInfo& f :
         QDir(folder).entryInfoList({QStringLiteral("*.loc"), QStringLiteral("*.locx")}, QDir::Files, QDir::Name))
        names << f.completeBaseName();
    return names;
}

// The case-sensitive tie-break is needed by std::unique, which removes neighbours only. Without it
// "Paris", "paris", "Paris" all compare equal and the two identical lines might stay apart; with
// it they sort together and one of them goes, leaving "Paris" and "paris".
void SortUnique(QStringList& list) {
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// The TAB in the prefix keeps "Paris" from matching a line for "Paris, Texas". A line without a
// TAB is never found.
QString LineOfPlace(const QStringList& list, const QString& name) {
    const QString prefix = name + QLatin1Char('\t');
    for (const QString& line : list)
        if (line.startsWith(prefix)) return line;
    return {};
}

QString FieldOf(const QString& line, int n) {
    return line.section(QLatin1Char('\t'), n - 1, n - 1);
}

// The whole line is searched, not just the name, so a coordinate or an associated term also brings
// up its place.
QStringList FilterNames(const QStringList& list, const QString& search) {
    const QString upper = search.toUpper();
    QStringList names;
    for (const QString& line : list)
        if (upper.isEmpty() || line.toUpper().contains(upper)) names << FieldOf(line, 1);
    return names;
}

// True means that the line was found; a coordinate that cannot be read still comes back empty.
bool GetLatitudeLongitude(const QStringList& list, const QString& name, QString& latitude, QString& longitude) {
    latitude.clear();
    longitude.clear();
    const QString line = LineOfPlace(list, name);
    if (line.isEmpty()) return false;
    latitude = numberText(FieldOf(line, 2));
    longitude = numberText(FieldOf(line, 3));
    return true;
}

namespace {

QString plainBlanks(QString name) {
    return name.replace(QChar(0x00A0), QLatin1Char(' '));
}

// This compares text, not numbers: "0.0" or an empty field does not make a conflict entry.
bool isConflictLine(const QString& line) {
    return FieldOf(line, 2) == QLatin1String("0") && FieldOf(line, 3) == QLatin1String("0");
}

}  // namespace

// All lines of the name are examined, since a real place may stand before a conflict entry with
// the same name.
bool IsConflict(const QStringList& list, const QString& name) {
    const QString prefix = name + QLatin1Char('\t');
    for (const QString& line : list)
        if (line.startsWith(prefix) && isConflictLine(line)) return true;
    return false;
}

QString GetContext(const QStringList& list, const QString& name) {
    const QString n = plainBlanks(name);
    for (const QString& line : list)
        if (line.startsWith(n)) return FieldOf(line, 4);
    return {};
}

// For "Orange, France" the short name is "Orange". The entries "Orange, 0, 0, juice;peel" and
// "Agent Orange, 0, 0" (TABs shown as commas) give "juice;peel;Agent Orange". An entry without
// terms whose name is just the short name adds nothing, as it has no phrase to look for.
QString GetConflict(const QStringList& list, const QString& name) {
    const QString shortName = plainBlanks(name).section(QLatin1Char(','), 0, 0).trimmed();
    QString result;
    if (shortName.isEmpty()) return result;
    for (const QString& line : list) {
        if (!line.contains(shortName) || !isConflictLine(line)) continue;
        const QString terms = FieldOf(line, 4);
        if (!terms.isEmpty())
            result += QLatin1Char(';') + terms;
        else if (FieldOf(line, 1) != shortName)
            result += QLatin1Char(';') + FieldOf(line, 1);
    }
    while (result.contains(QLatin1String(";;"))) result.replace(QLatin1String(";;"), QLatin1String(";"));
    while (result.startsWith(QLatin1Char(';'))) result.remove(0, 1);
    return result;
}

bool AddUserLocation(const QString& folder, const QString& name, double latitude, double longitude) {
    // Without a place-mark folder (the program's folders not set up) there is no list to add to.
    if (name.trimmed().isEmpty() || folder.isEmpty()) return true;
    const QString file = QDir(folder).filePath(UserDefinedName() + QStringLiteral(".loc"));
    QStringList list;
    if (QFileInfo::exists(file)) {
        try {
            KMisc::RobustLoadFromFile(list, file);
        } catch (const std::exception&) {
            // An unreadable list is not replaced by one holding only the new place.
            return false;
        }
    }
    // Coordinates are compared as formatted text, so they match a line only when both numbers are
    // written exactly as FloatToStr writes them.
    const QString coordinates = kv::rt::FloatToStr(latitude) + QLatin1Char('\t') + kv::rt::FloatToStr(longitude);
    const QString newLine = name + QLatin1Char('\t') + coordinates;
    bool replaced = false;
    for (QString& line : list) {
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 1) continue;
        // The rest of a line with associated terms is longer than the two coordinates, so such a
        // line can match by name alone. Saving "Office" at the coordinates of a line "Home"
        // without terms renames that line.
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
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

namespace {

// Visits every list of the folder; edit returns whether it changed the lines.
bool editEveryList(const QString& folder, const std::function<bool(QStringList&)>& edit) {
    // One failed write does not end the pass; the remaining lists are still edited and the result
    // stays false.
    bool written = true;
    for (const QString& list : LocationListNames(folder)) {
        QStringList lines;
        QString from;
        LoadLocationFile(QDir(folder).filePath(list + QStringLiteral(".loc")), lines, &from);
        // A list that is missing or could not be read arrives empty and is skipped, so it is not
        // overwritten.
        if (lines.isEmpty() || !edit(lines)) continue;
        if (!SaveLocationFile(from, lines)) written = false;
    }
    return written;
}

}  // namespace

bool SetContext(const QString& folder, const QString& name, const QString& terms) {
    const QString n = plainBlanks(name);
    if (n.isEmpty()) return true;
    return editEveryList(folder, [&](QStringList& lines) {
        bool changed = false;
        for (QString& line : lines) {
            if (FieldOf(line, 1) != n) continue;
            // The line is rebuilt with exactly four fields. A three-field line given empty terms
            // gains a trailing TAB and so counts as changed.
            const QString updated =
                QStringList{n, FieldOf(line, 2), FieldOf(line, 3), terms}.join(QLatin1Char('\t'));
            if (updated != line) {
                line = updated;
                changed = true;
            }
        }
        return changed;
    });
}

// Adding "Paris, Texas" without a list name appends it to each list with a line starting with
// "Paris", such as "Paris, France", and leaves the others untouched.
bool AddOrChangeLocation(const QString& folder, const QString& name, double latitude, double longitude,
                         const QString& terms, const QString& listName) {
    const QString n = plainBlanks(name).trimmed();
    if (n.isEmpty()) return true;
    const QString newLine = QStringList{n, kv::rt::FloatToStr(latitude), kv::rt::FloatToStr(longitude), terms}
                                .join(QLatin1Char('\t'));
    const QString shortName = n.section(QLatin1Char(','), 0, 0).trimmed();
    // The result says whether the lines changed. With always set, a list that has no such name
    // takes the place regardless of its short name.
    auto store = [&](QStringList& lines, bool always) {
        bool replaced = false, holdsShortName = always;
        for (QString& line : lines) {
            if (line.startsWith(shortName)) holdsShortName = true;
            if (FieldOf(line, 1) == n) {
                line = newLine;
                replaced = true;
            }
        }
        if (!replaced && holdsShortName) lines << newLine;
        return replaced || holdsShortName;
    };
    if (!listName.isEmpty()) {
        QStringList lines;
        QString from;
        LoadLocationFile(QDir(folder).filePath(listName + QStringLiteral(".loc")), lines, &from);
        // The result is not needed here: with always set the lines change in every case, even from
        // an empty list.
        store(lines, true);
        return SaveLocationFile(from, lines);
    }
    return editEveryList(folder, [&](QStringList& lines) { return store(lines, false); });
}

bool DeleteLocation(const QString& folder, const QString& name) {
    const QString n = plainBlanks(name);
    if (n.isEmpty()) return true;
    // A list that loses its last place is written back empty; the file itself stays.
    return editEveryList(folder, [&](QStringList& lines) {
        return lines.removeIf([&](const QString& line) { return FieldOf(line, 1) == n; }) > 0;
    });
}

}  // namespace SearchGISFrm
