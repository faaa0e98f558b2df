// The older binary workbooks (".xls", BIFF5 and BIFF8) through libfreexl, which reads the whole
// file when it opens it and hands back each cell's value: whole and real numbers, texts, and
// dates and times already written as "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" and "HH:MM:SS".
// Number formats other than dates are not delivered by the library: numbers show as in the
// general format.

#include "platform/sheets/Workbook.h"

#include <QFile>

#include <freexl.h>

namespace kv::sheets {

namespace {

class XlsHandle {
public:
    explicit XlsHandle(const QString& fileName) {
        if (freexl_open(QFile::encodeName(fileName).constData(), &handle_) != FREEXL_OK) {
            if (handle_) freexl_close(handle_);
            handle_ = nullptr;
            throw ESheetError(QStringLiteral("Cannot read %1 as an Excel 97-2003 workbook").arg(fileName));
        }
    }
    ~XlsHandle() {
        if (handle_) freexl_close(handle_);
    }
    XlsHandle(const XlsHandle&) = delete;
    XlsHandle& operator=(const XlsHandle&) = delete;
    const void* get() const { return handle_; }

private:
    const void* handle_ = nullptr;
};

}  // namespace

Workbook ReadXls(const QString& fileName) {
    XlsHandle xls(fileName);
    unsigned int count = 0;
    if (freexl_get_info(xls.get(), FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        throw ESheetError(QStringLiteral("The workbook %1 is damaged").arg(fileName));
    Workbook book;
    qint64 cells = 0;
    for (unsigned int s = 0; s < count && s < 65535; ++s) {
        Sheet sheet;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(xls.get(), (unsigned short)s, &name) == FREEXL_OK && name)
            sheet.title = QString::fromUtf8(name);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(xls.get(), (unsigned short)s) != FREEXL_OK ||
            freexl_worksheet_dimensions(xls.get(), &rows, &columns) != FREEXL_OK)
            throw ESheetError(QStringLiteral("The workbook %1 is damaged").arg(fileName));
        if (qint64(rows) * columns > kMaxCells) throw ESheetError(QStringLiteral("The workbook has too many cells"));
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(xls.get(), r, c, &v) != FREEXL_OK) continue;  // unreadable: empty
                QString text;
                switch (v.type) {
                    case FREEXL_CELL_INT:
                        text = QString::number(v.value.int_value);
                        break;
                    case FREEXL_CELL_DOUBLE:
                        text = FormatNumber(v.value.double_value, QStringLiteral("General"));
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        if (v.value.text_value) text = QString::fromUtf8(v.value.text_value);
                        break;
                    default:
                        break;
                }
                sheet.setCell(int(r), int(c), text);
            }
        cells += sheet.cellCount();
        if (cells > kMaxCells) throw ESheetError(QStringLiteral("The workbook has too many cells"));
        book.sheets.push_back(std::move(sheet));
    }
    return book;
}

}  // namespace kv::sheets
