#include "mainwindow/ProjectExport.h"

#include "core/KMiscRichText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/sheets/XlsxWriter.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>

namespace ProjectExport {

namespace {

struct Entry {
    const char* filter;
    const char* ext;
};
const Entry kEntries[] = {
    {"Korvadel project (*.hprj)", ".hprj"},      {"Korvadel 4.0 to 6.0 (*.hpj)", ".hpj"},
    {"Korvadel Reader file (*.lpz)", ".lpz"},    {"Korvadel Lite (*.klt)", ".klt"},
    {"xBase (*.dbf)", ".dbf"},                   {"Excel 93-2003 (*.xls)", ".xls"},
    {"Excel 2007 (*.xlsx)", ".xlsx"},            {"Comma delimited (*.csv)", ".csv"},
    {"Tab delimited (*.tab)", ".tab"},           {"Triple-S (*.sss)", ".sss"},
    {"XML (*.xml)", ".xml"},                     {"Stata 8 (*.dta)", ".dta"},
    {"Stata 13 (*.dta)", ".dta"},                {"Stata 14 to 19 (*.dta)", ".dta"},
    {"REFI-QDA Project (*.qdpx)", ".qdpx"},
};

double daySerial(const QDate& d) { return double(QDate(1899, 12, 30).daysTo(d)); }

}  // namespace

QStringList ExportFilters() {
    QStringList out;
    for (const Entry& e : kEntries) out << QString::fromLatin1(e.filter);
    return out;
}

QString EntryExtension(int entry) {
    return entry >= 1 && entry <= int(std::size(kEntries)) ? QString::fromLatin1(kEntries[entry - 1].ext) : QString();
}

QString TargetName(const QString& typed, int entry) {
    return QFileInfo(typed).suffix().isEmpty() ? typed + EntryExtension(entry) : typed;
}

bool ProjectToSpreadsheet(TAdsTable& table, const QString& fileName, QString* message, int* skipped,
                          const GridIOUnit::ProgressFn& progress) {
    kv::sheets::XlsxWriter book(QStringLiteral("Korvadel"));
    const int fields = table.FieldCount();
    std::vector<kv::sheets::XlsxCell> header;
    for (int f = 1; f < fields; ++f) {
        kv::sheets::XlsxCell c;
        c.kind = kv::sheets::XlsxCell::Text;
        c.text = table.Fields()[f]->FieldName();
        c.bold = true;
        header.push_back(c);
    }
    book.addRow(header);
    // Per field: its variable number and whether it is an image variable (decided once).
    std::vector<int> varNo(size_t(fields), -1);
    for (int f = 1; f < fields; ++f) varNo[size_t(f)] = KMisc::GetVarNo(table.Fields()[f]->FieldName());

    int written = 0, skips = 0;
    const int total = std::max(1, table.RecordCount());
    QElapsedTimer timer;
    timer.start();
    std::vector<kv::sheets::XlsxCell> row(size_t(std::max(0, fields - 1)));
    table.First();
    while (!table.Eof()) {
        for (int f = 1; f < fields; ++f) {
            kv::sheets::XlsxCell& c = row[size_t(f - 1)];
            c = {};
            try {
                TField* field = table.Fields()[f];
                if (field->IsNull()) continue;
                const int v = varNo[size_t(f)];
                const int decimals = v >= 0 ? KMisc::NVar[size_t(v)]->Decimal : 0;
                switch (field->DataType()) {
                case ftString:
                case ftWideString:
                case ftFixedChar:
                case ftFixedWideChar:
                    c.kind = kv::sheets::XlsxCell::Text;
                    c.text = field->AsString().trimmed();
                    break;
                case ftSmallint:
                case ftInteger:
                case ftWord:
                case ftLargeint:
                case ftAutoInc:
                case ftShortint:
                case ftByte:
                case ftLongWord:
                    if (v >= 0 && KMisc::AnyLabel(v)) {
                        c.kind = kv::sheets::XlsxCell::Text;
                        c.text = KMisc::SortValueOrLabel(v, field->AsString());
                    } else {
                        c.kind = kv::sheets::XlsxCell::Number;
                        c.value = field->AsFloat();
                    }
                    break;
                case ftBoolean:
                    c.kind = kv::sheets::XlsxCell::Boolean;
                    c.value = field->AsBoolean() ? 1 : 0;
                    break;
                case ftFloat:
                case ftCurrency:
                case ftBCD:
                case ftExtended:
                case ftSingle:
                    c.kind = kv::sheets::XlsxCell::Number;
                    c.value = field->AsFloat();
                    c.decimals = decimals;
                    break;
                case ftDate:
                    c.kind = kv::sheets::XlsxCell::Date;
                    c.value = daySerial(field->AsDateTime().date());
                    break;
                case ftDateTime:
                case ftTimeStamp: {
                    const QDateTime dt = field->AsDateTime();
                    c.kind = kv::sheets::XlsxCell::DateTime;
                    c.value = daySerial(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
                    break;
                }
                case ftBlob:
                case ftMemo:
                case ftGraphic:
                case ftFmtMemo:
                case ftWideMemo:
                    c.kind = kv::sheets::XlsxCell::Text;
                    if (fastdb::IsImageVar(table, field->FieldName())) {
                        c.text = QStringLiteral("<image>");
                    } else {
                        c.text = KMisc::RTFtoText(static_cast<TBlobField*>(field)->AsBytes());
                        c.wrap = true;
                    }
                    break;
                default:
                    c.kind = kv::sheets::XlsxCell::Text;
                    c.text = QStringLiteral("Unknown data type");
                }
            } catch (...) {
                c = {};  // a field that cannot be read stays empty
            }
        }
        book.addRow(row);
        ++written;
        if (progress && timer.elapsed() >= 500) {
            progress(QStringLiteral("Exporting file") + QString::number(written), (written + skips) * 100 / total);
            timer.restart();
        }
        // A record that cannot be reached is skipped, trying ever further ahead.
        bool moved = false;
        for (int attempt = 1; attempt <= 20 && !moved; ++attempt) {
            try {
                table.MoveBy(attempt);
                moved = true;
            } catch (...) {
                ++skips;
            }
        }
        if (!moved) break;
    }
    if (skipped) *skipped = skips;
    return book.save(fileName, message);
}

}  // namespace ProjectExport
