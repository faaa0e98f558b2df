#pragma once

// The program's keyed text scrambler. It keeps coder lists and codebook library files from
// standing in readable files as plain text; it is no protection against a determined reader.
// An 8-bit form keeps length and printable range; a Unicode form gives hexadecimal text.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Encryp {

// The key of the coder list (user entries of the project options). It is a setting with this
// default, so that a site can choose its own without rebuilding.
inline constexpr quint16 kDefaultCoderListKey = 0x2A6D;
inline constexpr const char* kCoderListKeySetting = "CoderListKey";

// Reads the coder-list key setting, returning defaultKey when the setting is absent or invalid.
using KeySettingReader = quint16 (*)(quint16 defaultKey);
void SetCoderListKeyReader(KeySettingReader reader);
quint16 CoderListKey();

QByteArray EncryptA(const QByteArray& text, quint16 key);
QByteArray DecryptA(const QByteArray& text, quint16 key);
// Hexadecimal, two upper-case digits per UTF-8 byte of the text.
QString EncryptW(const QString& text, quint16 key);
// Raises kv::rt::EConvertError for a character that is no hexadecimal digit.
QString DecryptW(const QString& hex, quint16 key);

// The line key of item index (from 0) of a list file named fileName.
quint16 ListLineKey(const QString& fileName, int index);

// Writes the list as a list file: a first line "1", then each item scrambled with its line key.
// The caller's list is unchanged. False when the file could not be written.
bool SaveEncryptList(QStringList& list, const QString& fileName);
bool SaveCompressList(QStringList& list, const QString& fileName);
// Reads a list file, or a plain list whose first line is not "1".
void LoadEncryptList(QStringList& list, const QString& fileName);
void LoadCompressList(QStringList& list, const QString& fileName);

}  // namespace Encryp
