/*
 * Reads and writes settings in the per-user, shared and project options files. The typed getters
 * and setters choose a file and pass a small lambda to readOption or writeOption, which open the
 * file, absorb exceptions and, for writes, flush it. String values additionally pass through
 * IniReadUTF8 and IniWriteUTF8, whose treatment depends on LegacyAnsiProject. The globals are
 * shared state: LpjFile selects the project file, CurrentLocale selects the key for column orders,
 * and ProjectModified is raised by writeOption.
 */
#include "core/KMiscOptions.h"

#include <algorithm>

#include <QFileInfo>
#include <utility>

#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/IniFiles.h"

namespace KMisc {

// Stays empty until a project file is named or the first SetLpjOption picks one.
QString LpjFile;
bool LegacyAnsiProject = false;
bool ProjectModified = false;
int CurrentLocale = 9;

namespace {

QString settingsFile(bool shared) {
    return shared ? HalvernIni : Inifilename;
}

// The type of def is taken from what the lambda returns, so the default and the value read cannot
// differ in type.
template <typename Read>
auto readOption(const QString& file, Read read, decltype(read(std::declval<kv::rt::TCustomIniFile&>())) def) {
    if (file.isEmpty()) return def;
    try {
        kv::rt::TIniFile ini(file);
        return read(ini);
    } catch (const std::exception&) {
        return def;
    }
}

template <typename Write>
void writeOption(const QString& file, Write write) {
    // Set before anything can fail, so even a write with no file name or a failed one marks the
    // project modified, and so does a per-user setting.
    ProjectModified = true;
    if (file.isEmpty()) return;
    try {
        kv::rt::TIniFile ini(file);
        write(ini);
        // Flushed inside the try block, so that a failure to store the file is absorbed like a
        // failure to open it.
        ini.UpdateFile();
    } catch (const std::exception&) {
        // Settings writes never stop the command that makes them.
    }
}

QString lpjFileForWriting() {
    if (LpjFile.isEmpty()) {
        // An existing file is reused whatever its letter case, so a case-sensitive file system
        // does not end up with two. TempPath is joined without a separator and must end with one.
        // The choice is remembered in LpjFile, so later reads use the same file.
        const QStringList existing = FindFilesNoCase(TempPath, QStringLiteral("KVDPROJ.LPJ"));
        LpjFile = existing.isEmpty() ? TempPath + QStringLiteral("KVDPROJ.LPJ") : existing.first();
    }
    return LpjFile;
}

// Tab-separated names; a name holding a blank, a tab or a quote is quoted, quotes doubled.
QString joinColumns(const QStringList& columns) {
    QStringList parts;
    for (const QString& name : columns) {
        if (name.contains(QLatin1Char(' ')) || name.contains(QLatin1Char('\t')) ||
            name.contains(QLatin1Char('"'))) {
            QString quoted = name;
            // Doubling lets splitColumns tell a quote in the name from the closing one: Case "A"
            // is stored as "Case ""A""".
            quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            parts << QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            parts << name;
        }
    }
    return parts.join(QLatin1Char('\t'));
}

// Reverses joinColumns with one flag for being inside quotes. A tab separates names only outside
// them, and a doubled quote inside them yields one quote character.
QStringList splitColumns(const QString& text) {
    QStringList names;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    current += c;
                    // Skips the second quote of the pair, which would otherwise be taken as the
                    // closing one.
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('\t')) {
            names << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last name has no tab after it, so it is added here; empty text therefore yields one
    // empty name.
    names << current;
    return names;
}

}  // namespace

void IniWriteUTF8(kv::rt::TCustomIniFile& ini, const QString& section, const QString& key,
                  const QString& value) {
    if (LegacyAnsiProject)
        ini.WriteString(section, key, kv::rt::AnsiToString(kv::rt::StringToAnsi(value)));
    else
        ini.WriteString(section, key, value);
}

QString IniReadUTF8(kv::rt::TCustomIniFile& ini, const QString& section, const QString& key,
                    const QString& def) {
    // A missing key returns def untouched; without this test the default would go through the
    // decoding below as if it had been stored.
    if (!ini.ValueExists(section, key)) return def;
    const QString raw = ini.ReadString(section, key, def);
    return LegacyAnsiProject ? raw : ForceUTF8ToAnsi(raw);
}

QString IniFileReadUTF8(const QString& fileName, const QString& section, const QString& key,
                        const QString& def) {
    return readOption(
        fileName, [&](kv::rt::TCustomIniFile& ini) { return IniReadUTF8(ini, section, key, def); }, def);
}

QString GetProgramOption(const QString& section, const QString& key, const QString& def, bool shared) {
    return IniFileReadUTF8(settingsFile(shared), section, key, def);
}

int GetProgramOption(const QString& section, const QString& key, int def, bool shared) {
    return readOption(
        settingsFile(shared), [&](kv::rt::TCustomIniFile& ini) { return ini.ReadInteger(section, key, def); },
        def);
}

// The header's const char* overloads keep string literals away from this one: C++ prefers
// converting a pointer to bool over building a QString.
bool GetProgramOption(const QString& section, const QString& key, bool def, bool shared) {
    return readOption(
        settingsFile(shared), [&](kv::rt::TCustomIniFile& ini) { return ini.ReadBool(section, key, def); },
        def);
}

void SetProgramOption(const QString& section, const QString& key, const QString& value, bool shared) {
    writeOption(settingsFile(shared),
                [&](kv::rt::TCustomIniFile& ini) { IniWriteUTF8(ini, section, key, value); });
}

void SetProgramOption(const QString& section, const QString& key, int value, bool shared) {
    writeOption(settingsFile(shared),
                [&](kv::rt::TCustomIniFile& ini) { ini.WriteInteger(section, key, value); });
}

void SetProgramOption(const QString& section, const QString& key, bool value, bool shared) {
    writeOption(settingsFile(shared),
                [&](kv::rt::TCustomIniFile& ini) { ini.WriteBool(section, key, value); });
}

// Does not look for a project file itself: while LpjFile is empty, def comes back even if a
// KVDPROJ.LPJ exists in the working folder.
QString GetLpjOption(const QString& section, const QString& key, const QString& def) {
    return IniFileReadUTF8(LpjFile, section, key, def);
}

int GetLpjOption(const QString& section, const QString& key, int def) {
    return readOption(
        LpjFile, [&](kv::rt::TCustomIniFile& ini) { return ini.ReadInteger(section, key, def); }, def);
}

bool GetLpjOption(const QString& section, const QString& key, bool def) {
    return readOption(
        LpjFile, [&](kv::rt::TCustomIniFile& ini) { return ini.ReadBool(section, key, def); }, def);
}

void SetLpjOption(const QString& section, const QString& key, const QString& value) {
    // Naming the file comes first, so the value written can be read back through GetLpjOption.
    writeOption(lpjFileForWriting(),
                [&](kv::rt::TCustomIniFile& ini) { IniWriteUTF8(ini, section, key, value); });
}

void SetLpjOption(const QString& section, const QString& key, int value) {
    writeOption(lpjFileForWriting(),
                [&](kv::rt::TCustomIniFile& ini) { ini.WriteInteger(section, key, value); });
}

void SetLpjOption(const QString& section, const QString& key, bool value) {
    writeOption(lpjFileForWriting(),
                [&](kv::rt::TCustomIniFile& ini) { ini.WriteBool(section, key, value); });
}

// Works on the file directly instead of through writeOption, so ProjectModified keeps its value.
void RemoveFilterSection(const QString& iniFileName) {
    if (!QFileInfo::exists(iniFileName)) return;
    try {
        kv::rt::TIniFile ini(iniFileName);
        ini.EraseSection(QStringLiteral("FILTER"));
        ini.UpdateFile();
    } catch (const std::exception&) {
        // The filter stays in the settings file; the command that clears it goes on.
    }
}

QString CurrentLanguage() {
    // Identifiers must match exactly; another one, such as 1033, gives an empty string, and the
    // column order is then kept under plain "Columns".
    switch (CurrentLocale) {
        case 9:
            return QStringLiteral("EN");
        case 12:
            return QStringLiteral("FR");
        case 1045:
            return QStringLiteral("PL");
        case 3082:
            return QStringLiteral("ES");
        default:
            return {};
    }
}

void SaveColPos(const QString& formName, const QStringList& columns) {
    // The language prefix, as in "ENColumns", keeps the orders of different languages from
    // overwriting each other.
    SetProgramOption(formName, CurrentLanguage() + QStringLiteral("Columns"), joinColumns(columns));
}

void LoadColPos(const QString& formName, QStringList& columns) {
    const QString stored =
        GetProgramOption(formName, CurrentLanguage() + QStringLiteral("Columns"), QString());
    if (stored.isEmpty()) return;
    const QStringList order = splitColumns(stored);
    std::stable_sort(columns.begin(), columns.end(), [&](const QString& a, const QString& b) {
        // A name's position in the stored list is its rank, and unknown names get -1. With B, A
        // stored, the columns A, C, B become C, B, A; several unknown names are sorted by text.
        const qsizetype ka = order.indexOf(a), kb = order.indexOf(b);
        if (ka != kb) return ka < kb;
        return a.compare(b, Qt::CaseSensitive) < 0;
    });
}

QList<bool> CheckedItemsFromText(const QString& text, const QStringList& items) {
    QString marks = text;
    // The brackets turn into the separators that the first and last items need: "[A;B]" becomes
    // ";A;B;", where ";A;" is found but an item "AB" is not. The result has one entry per item, in
    // the order of items.
    for (QChar c : {QLatin1Char('['), QLatin1Char(']'), QLatin1Char(' ')}) marks.replace(c, QLatin1Char(';'));
    QList<bool> checked;
    for (const QString& item : items) checked << marks.contains(QLatin1Char(';') + item + QLatin1Char(';'));
    return checked;
}

// Restores the start values given at the top of the file, in memory only; keep the two in step.
void ResetOptions() {
    LpjFile.clear();
    LegacyAnsiProject = false;
    ProjectModified = false;
    CurrentLocale = 9;
}

}  // namespace KMisc
