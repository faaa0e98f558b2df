#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kv::rt {
class TCustomIniFile;
}

// Program settings (per user), shared settings and the open project's options file. Every call
// opens the file, does its one read or write and closes it, so a value written is seen by the
// next read at once, also by other programs sharing the file. Reads never fail: an unreadable
// file, a missing key or a malformed value gives the default. A failed write is lost.
namespace KMisc {

// The project options file, set while a project is open.
extern QString LpjFile;
// True while the open project is a legacy 8-bit package: option text is then kept as the
// single-byte code page allows, without the UTF-8 rule.
extern bool LegacyAnsiProject;
// The open project's modified flag; every settings write sets it.
extern bool ProjectModified;
// The interface language as a Windows language identifier (9 English), set by the language layer.
extern int CurrentLocale;

QString GetProgramOption(const QString& section, const QString& key, const QString& def, bool shared = false);
inline QString GetProgramOption(const QString& section, const QString& key, const char* def,
                                bool shared = false) {
    return GetProgramOption(section, key, QString::fromUtf8(def), shared);
}
int GetProgramOption(const QString& section, const QString& key, int def, bool shared = false);
bool GetProgramOption(const QString& section, const QString& key, bool def, bool shared = false);
void SetProgramOption(const QString& section, const QString& key, const QString& value, bool shared = false);
inline void SetProgramOption(const QString& section, const QString& key, const char* value,
                             bool shared = false) {
    SetProgramOption(section, key, QString::fromUtf8(value), shared);
}
void SetProgramOption(const QString& section, const QString& key, int value, bool shared = false);
void SetProgramOption(const QString& section, const QString& key, bool value, bool shared = false);

QString GetLpjOption(const QString& section, const QString& key, const QString& def);
inline QString GetLpjOption(const QString& section, const QString& key, const char* def) {
    return GetLpjOption(section, key, QString::fromUtf8(def));
}
int GetLpjOption(const QString& section, const QString& key, int def);
bool GetLpjOption(const QString& section, const QString& key, bool def);
// With no options file named yet, it becomes "KVDPROJ.LPJ" in the working folder.
void SetLpjOption(const QString& section, const QString& key, const QString& value);
inline void SetLpjOption(const QString& section, const QString& key, const char* value) {
    SetLpjOption(section, key, QString::fromUtf8(value));
}
void SetLpjOption(const QString& section, const QString& key, int value);
void SetLpjOption(const QString& section, const QString& key, bool value);

// String values by the program's encoding rule: UTF-8 on disk; a value an older version stored
// as UTF-8 bytes in single-byte characters is decoded; text that is no UTF-8 is read as it is.
void IniWriteUTF8(kv::rt::TCustomIniFile& ini, const QString& section, const QString& key,
                  const QString& value);
QString IniReadUTF8(kv::rt::TCustomIniFile& ini, const QString& section, const QString& key,
                    const QString& def);
// The same on a file named by path (opened and closed for the one read).
QString IniFileReadUTF8(const QString& fileName, const QString& section, const QString& key,
                        const QString& def);

// Erases the [FILTER] section of an options file, when the file exists.
void RemoveFilterSection(const QString& iniFileName);

// "EN", "FR", "PL", "ES" or empty, from CurrentLocale.
QString CurrentLanguage();
// Column order of a result grid, kept in the window's section under the language's key.
void SaveColPos(const QString& formName, const QStringList& columns);
// Reorders columns into the stored order; names the stored order does not know come first.
void LoadColPos(const QString& formName, QStringList& columns);

// Which items of a check-list edit box its stored text checks: "[A;B]" checks A and B.
QList<bool> CheckedItemsFromText(const QString& text, const QStringList& items);

void ResetOptions();

}  // namespace KMisc
