#pragma once

// Single-byte ("ANSI") text. TCodePage converts between bytes and QString for one code page:
// Windows-1252 is built in and maps all 256 bytes reversibly (the five bytes the code page leaves
// undefined become U+0081, U+008D, U+008F, U+0090, U+009D and back); other code pages are found by
// name through ICU ("windows-1250", "cp850", "1251", "utf-8" ...). Characters a code page cannot
// hold become '?'. The program's ANSI code page is Windows-1252 unless the program setting names
// another (SetAnsiCodePage); AnsiToString/StringToAnsi use it. Also: UTF-8 validity and the
// "UTF-8, else ANSI" reading rule of files that older versions wrote in the code page.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>

namespace kv::rt {

class TCodePage {
public:
    virtual ~TCodePage() = default;
    // Raises EConvertError for a name that names no code page.
    static std::shared_ptr<const TCodePage> ForName(const QString& name);
    static std::shared_ptr<const TCodePage> Windows1252();

    virtual QString Name() const = 0;
    virtual QString ToUnicode(const char* bytes, qsizetype length) const = 0;
    virtual QByteArray FromUnicode(QStringView text) const = 0;
    QString ToUnicode(const QByteArray& bytes) const { return ToUnicode(bytes.constData(), bytes.size()); }
};

// The program-wide ANSI code page; thread-safe to read while another thread sets it.
std::shared_ptr<const TCodePage> AnsiCodePage();
void SetAnsiCodePage(const QString& name);
// Back to Windows-1252 (tests call this).
void ResetAnsiCodePage();

QString AnsiToString(const QByteArray& bytes);
QString AnsiToString(const char* bytes, qsizetype length);
// Converts into Out (room for Length units) without allocating when the ANSI code page maps each
// byte to one UTF-16 unit, as Windows-1252 does; false, with nothing written, for other pages.
bool AnsiToUtf16Units(const char* bytes, qsizetype length, char16_t* out);
// Whether the ANSI code page is Windows-1252 right now (each byte one UTF-16 unit, as above).
bool AnsiIsWindows1252();
QByteArray StringToAnsi(QStringView text);

bool IsValidUtf8(const QByteArray& bytes);
// UTF-8 when the bytes are valid UTF-8 (a byte-order mark is dropped), else the ANSI code page.
QString Utf8OrAnsiToString(const QByteArray& bytes);
// Text whose byte-order mark chooses the encoding (UTF-8, UTF-16 little-endian); without one, the
// ANSI code page. The mark is dropped.
QString BomOrAnsiToString(const QByteArray& bytes);

}  // namespace kv::rt
