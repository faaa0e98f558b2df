// Feeds arbitrary parts to the workbook readers: the input, split at lines of "=====", becomes
// the parts of an .xlsx package (workbook, relationships, shared strings, styles, first sheet)
// and the content of an .ods package; its first line is also tried as a number format. Reading
// must end in a workbook or a damage error, never a crash, a hang or a read out of bounds.

#include "ZipOfParts.h"

#include "import/data/SpreadsheetImport.h"
#include "platform/sheets/Workbook.h"

#include <cstddef>
#include <cstdint>

namespace {

void walk(const kv::sheets::Workbook& book) {
    for (const kv::sheets::Sheet& s : book.sheets) {
        if (qint64(s.usedRows()) * s.usedColumns() > 200000) continue;
        (void)SpreadsheetImport::TabText(s, SpreadsheetImport::AllOf(s, SpreadsheetImport::Rules::Spreadsheet),
                                         SpreadsheetImport::Rules::Spreadsheet);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype eol = input.indexOf('\n');
    (void)kv::sheets::FormatNumber(45306.573 - double(size), QString::fromUtf8(input.left(eol < 0 ? 64 : std::min<qsizetype>(eol, 64))));

    const std::vector<QByteArray> p = SplitParts(input, 5);
    const QByteArray defaultWorkbook =
        "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\" xmlns:r=\"r\"/></sheets></workbook>";
    const QByteArray defaultRels =
        "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    const auto part = [&](size_t i, const QByteArray& fallback) { return i < p.size() ? p[i] : fallback; };
    const QByteArray xlsx = ZipOfParts({{"xl/workbook.xml", p.size() >= 5 ? p[0] : defaultWorkbook},
                                        {"xl/_rels/workbook.xml.rels", p.size() >= 5 ? p[1] : defaultRels},
                                        {"xl/sharedStrings.xml", part(p.size() >= 5 ? 2 : 0, QByteArray())},
                                        {"xl/styles.xml", part(p.size() >= 5 ? 3 : 1, QByteArray())},
                                        {"xl/worksheets/sheet1.xml", p.back()}});
    try {
        walk(kv::sheets::ReadXlsxBytes(xlsx));
    } catch (const kv::sheets::ESheetError&) {
    }
    try {
        walk(kv::sheets::ReadOdsBytes(ZipOfParts({{"content.xml", input}})));
    } catch (const kv::sheets::ESheetError&) {
    }
    return 0;
}
