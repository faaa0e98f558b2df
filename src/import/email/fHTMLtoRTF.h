#pragma once

// HTML held in memory into RTF text, and the character set an HTML or XML text declares.
//
// The settings record below is what every conversion starts from, reset before each call. The
// conversion reads the HTML with libxml2's HTML parser (through the mail layer's cleaner, which
// keeps text and formatting and drops anything active) and writes the rich text as RTF. The
// Encoding number chooses how the bytes are read: 1 to 13 a character set of the table, -1 the
// one the HTML declares, 0 (the HTML declares none) the fallback character set of the call,
// which is the system's ANSI code page unless the caller knows better (a mail part names its
// own).

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace fHTMLtoRTF {

// The settings record (1072 bytes, little-endian, 32-bit numbers) with the values every call
// starts from.
#pragma pack(push, 1)
struct TConvertSettings {
    int32_t PreserveTables, PreserveImages, PreserveHyperlinks, PreserveFontFace, PreserveFontSize,
        PreserveFontColor, PreserveBackgroundColor, PreserveAlignment, PreserveTableWidth, PreserveNestedTables;
    int32_t PageMarginLeft, PageMarginRight, PageMarginTop, PageMarginBottom;
    int32_t BorderVisibility, PageOrientation, PageSize, FontFace, FontSize, PageAlignment, RtfLanguage, Encoding,
        OutputTextFormat, PreservePageBreaks, ImageCompatible, PageNumbers;
    char PageHeader[150];
    char PageFooter[150];
    char HtmlPath[650];
    char alignment[2];
    int32_t PageNumbersAlignV, PageNumbersAlignH, PreserveHR, RtfParts;
};
#pragma pack(pop)
static_assert(sizeof(TConvertSettings) == 1072);

// The record of the last conversion.
const TConvertSettings& Settings();
// Fills the record with the values every conversion starts from.
void Initialize();

// The number of a character set of the table ("ISO-8859-1" is 1 ... "WINDOWS-1258" is 13), by
// its upper-cased name; -1 for any other name.
int EncodingNumber(const QByteArray& upperName);
// The name of a number of the table; empty for any other number.
QByteArray EncodingName(int number);

// The encoding number of the character set the text declares: 0 when it declares none, -1 when
// it declares one outside the table.
int getXMLEncodingFromString(const QString& text);

// The RTF of an HTML text. Extra is accepted and not used (callers pass it empty).
QByteArray HTMLTORTF(const QByteArray& html, const QByteArray& extra, int encoding,
                     const QByteArray& fallbackCharset = QByteArray());

}  // namespace fHTMLtoRTF
