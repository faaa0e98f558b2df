#pragma once

// Text that crosses a boundary between Unicode and the 8-bit ANSI code page or UTF-8: text
// files, INI values, legacy projects and outside libraries.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace hvAnsiStringUtils {

// The bytes read in a Windows code page by number; 0 (and a number no code page answers to)
// means the program's ANSI code page.
QString hvAnsiToWideString(const QByteArray& bytes, int codePage);

}  // namespace hvAnsiStringUtils

namespace KMisc {

QByteArray WideStringToUTF8(const QString& text);
// UTF-8 when the bytes are valid UTF-8, else the ANSI code page (never replacement characters).
QString UTF8ToWideString(const QByteArray& bytes);
// text holds 8-bit characters: when their bytes are valid UTF-8 they are decoded, else the text
// comes back unchanged.
QString ForceUTF8ToAnsi(const QString& text);
// The same for UTF-8 bytes, as the data-import side reads them.
QString hvUTF8ToAnsi(const QByteArray& utf8);
// True when a character of the text has no place in the ANSI code page.
bool HasNonAnsiCharacter(const QString& text);
// As HasNonAnsiCharacter, telling the user in a plain message box when it is true.
bool NotAnsi(const QString& text);

// A text file of any of the encodings the program and older versions wrote, one item a line.
// Raises kv::rt::EInOutError when the file cannot be read.
void RobustLoadFromFile(QStringList& list, const QString& fileName);
// Saves one item a line: in the ANSI code page for a legacy project, else in UTF-8 with a
// byte-order mark. The file is replaced whole or not at all; raises kv::rt::EInOutError.
void SaveStringsToFile(const QStringList& list, const QString& fileName, bool legacyAnsiProject);
// The same for the open project (KMisc::LegacyAnsiProject).
void SaveStringsToFile(const QStringList& list, const QString& fileName);
// True when readBack equals loaded once the editor's trailing zeros and line ends are removed.
bool HvSameText(const QString& readBack, const QString& loaded);
// Lines of a text split at carriage returns, line feeds and their pairs, as lists read files.
QStringList SplitLines(const QString& text);

}  // namespace KMisc
