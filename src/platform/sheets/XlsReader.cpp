// The older binary workbooks (".xls", BIFF5 and BIFF8) through libfreexl, which reads the whole
// file when it opens it and hands back each cell's value: whole and real numbers, texts, and
// dates and times already written as "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" and "HH:MM:SS".
// Number formats other than dates are not delivered by the library: numbers show as in the
// general format. A sound workbook the library cannot read is converted by LibreOffice when it
// is installed (see readThroughOffice).

#include "platform/sheets/Workbook.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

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

bool isCompoundFile(const QString& fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) && f.read(8) == QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

// libfreexl refuses a whole workbook in which one text spans more than two records (a cell of
// some 16,500 characters or more) although the file is sound. Such a workbook is read through
// LibreOffice, where it is installed: converted to .xlsx in a folder of its own, under a profile
// of its own so that a LibreOffice the user has open is left alone, from a copy with a plain
// name so that no file name can pass for an option. Empty when that cannot be done.
std::optional<Workbook> readThroughOffice(const QString& fileName) {
    QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty()) office = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    if (office.isEmpty()) return std::nullopt;
    QTemporaryDir work;
    if (!work.isValid() || !QFile::copy(fileName, work.filePath(QStringLiteral("book.xls")))) return std::nullopt;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setWorkingDirectory(work.path());
    process.start(office, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                           QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                           QStringLiteral("xlsx"), QStringLiteral("--outdir"), work.path(), work.filePath(QStringLiteral("book.xls"))});
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    const QString converted = work.filePath(QStringLiteral("book.xlsx"));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !QFileInfo::exists(converted))
        return std::nullopt;
    try {
        return ReadXlsx(converted);
    } catch (const ESheetError&) {
        return std::nullopt;
    }
}

Workbook readWithFreexl(const QString& fileName);

}  // namespace

Workbook ReadXls(const QString& fileName) {
    try {
        return readWithFreexl(fileName);
    } catch (const ESheetError&) {
        if (!isCompoundFile(fileName)) throw;
        if (std::optional<Workbook> book = readThroughOffice(fileName)) return std::move(*book);
        throw;
    }
}

namespace {

Workbook readWithFreexl(const QString& fileName) {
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
        if (qint64(rows) * columns > kMaxCells) throw ESheetError(TooManyCellsMessage());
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
        if (cells > kMaxCells) throw ESheetError(TooManyCellsMessage());
        book.sheets.push_back(std::move(sheet));
    }
    return book;
}

}  // namespace

}  // namespace kv::sheets
