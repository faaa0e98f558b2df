// Result grids written as Stata files: each column's kind is guessed from its texts, and a text
// column with few distinct values becomes a labelled number, which Stata users work with best.

#include "import/data/StataObj2.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"

#include <QMap>

#include <cmath>
#include <limits>

namespace {

// Distinct texts of a column, sorted and kept once without regard to letter case; the first
// spelling met is the one kept.
class DistinctTexts {
public:
    void add(const QString& text) {
        const QString key = text.toCaseFolded();
        if (!byKey_.contains(key)) byKey_.insert(key, text);
    }
    int count() const { return int(byKey_.size()); }
    QStringList sorted() const {
        QStringList out = byKey_.values();
        std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        return out;
    }

private:
    QMap<QString, QString> byKey_;
};

struct GridColumn {
    QString title;   // the row-0 text as the user wrote it
    QString name;    // as a Stata name
    quint8 kind = skByte;
    int size = 0;
    QString format;  // a double's display format
    QStringList labels;  // value labels 1..e of a labelled column
};

QString cellOf(const std::vector<QStringList>& grid, size_t row, int col) {
    const QStringList& r = grid[row];
    return col < r.size() ? r[col] : QString();
}

// Whole numbers Stata keeps in a byte, and in an int, below their missing-value codes.
bool fitsByte(double v) { return v >= -127 && v <= 100; }
bool fitsInt(double v) { return v >= -32767 && v <= 32740; }
bool fitsLong(double v) { return v >= -2147483647.0 && v <= 2147483620.0; }

}  // namespace

bool TStataObj::IsNumeric(const QString& text) const {
    double v = 0;
    return RobustStrToFloat(text, &v);
}

bool TStataObj::RobustStrToFloat(const QString& text, double* value) const {
    QString t = text;
    t.remove(QLatin1Char('%'));
    double v = 0;
    if (!kv::rt::TryStrToFloat(t.trimmed(), v, fs_) || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool TStataObj::RobustStrToInt(const QString& text, qint64* value) const {
    double v = 0;
    if (!RobustStrToFloat(text, &v)) return false;
    v = std::trunc(v);
    if (v < double(std::numeric_limits<qint32>::min()) || v > double(std::numeric_limits<qint32>::max())) return false;
    *value = qint64(v);
    return true;
}

quint8 TStataObj::DateOrString(const QString& text) const {
    kv::rt::TDateTime dt = 0;
    if (kv::rt::TryStrToDate(text, dt, fs_)) return skDate;
    if (kv::rt::TryStrToDateTime(text, dt, fs_)) return skDateTime;
    return skString;
}

int TStataObj::GetSize(const QString& text) const {
    if (version_ == kRelease118) return int(text.toUtf8().size());
    int n = 0;
    for (QChar c : text) n += c.unicode() >= 128 ? 2 : 1;
    return n;
}

bool TStataObj::GridToStataFile(const std::vector<QStringList>& grid, const QString& fileName, int maxStrWidth,
                                quint8 version) {
    if (version != kFormat113 && version != kRelease117 && version != kRelease118) {
        message(QStringLiteral("Invalid file or version."));
        return false;
    }
    // GetSize depends on the version; the file itself is created once the kinds are known.
    version_ = version;
    int k = 0;
    for (const QStringList& row : grid) k = std::max(k, int(row.size()));
    const size_t n = grid.empty() ? 0 : grid.size() - 1;

    std::vector<GridColumn> cols(static_cast<size_t>(k));
    for (int c = 0; c < k; ++c) {
        GridColumn& col = cols[size_t(c)];
        col.title = grid.empty() ? QString() : cellOf(grid, 0, c).trimmed();
        col.name = col.title;
        FixStataName(col.name);
        bool isString = false;
        for (size_t r = 1; r <= n; ++r) {
            const QString t = cellOf(grid, r, c).trimmed();
            if (t.isEmpty()) continue;
            col.size = std::max(col.size, GetSize(t));
            if (isString) continue;
            double v = 0;
            if (!RobustStrToFloat(t, &v)) {
                col.kind = DateOrString(t);
                isString = col.kind == skString;
                continue;
            }
            if (col.kind == skDouble) continue;
            if (v == std::trunc(v) && !fitsLong(v)) {
                // A long cannot hold it: a double keeps the number instead of a missing value.
                col.kind = skDouble;
                col.format = QStringLiteral("%20.0f");
            } else if (v == std::trunc(v)) {
                if (!fitsByte(v)) col.kind = !fitsInt(v) ? quint8(skLong) : col.kind == skLong ? col.kind : quint8(skInt);
            } else {
                const qsizetype dot = t.indexOf(QLatin1Char('.'));
                const qsizetype sep = dot >= 0 ? dot : t.indexOf(fs_.DecimalSeparator);
                col.kind = skDouble;
                col.format = QStringLiteral("%10.%1g").arg(sep >= 0 ? t.size() - sep - 1 : 0);
            }
        }
        if (!isString) continue;
        // A text column with few distinct values, each met several times, is a labelled number.
        DistinctTexts distinct;
        int filled = 0;
        for (size_t r = 1; r <= n; ++r) {
            const QString t = cellOf(grid, r, c).trimmed();
            if (t.isEmpty()) continue;
            distinct.add(t);
            ++filled;
        }
        const int e = distinct.count();
        if (e > 0 && double(filled) / e >= 3 && e < 30 && !col.name.isEmpty()) {
            col.kind = skLong;
            col.labels = distinct.sorted();
        }
    }

    // Columns with neither a value nor a name are left out; the rest keep their grid positions.
    std::vector<int> kept;
    for (int c = 0; c < k; ++c)
        if (cols[size_t(c)].size > 0 || !cols[size_t(c)].name.isEmpty()) kept.push_back(c);

    vars_.clear();
    labels_.clear();
    nameIndex_.clear();
    if (!CreateStataFile(fileName, version)) return false;
    for (int c : kept) {
        const GridColumn& col = cols[size_t(c)];
        const QString label = col.title == col.name ? QString() : col.title;
        bool ok = true;
        if (col.kind == skString) {
            if (col.size > maxStrWidth && version != kFormat113) {
                ok = AddVariable(col.name, label, skLongString);
            } else {
                int width = std::max(1, col.size);
                if (version == kFormat113 && width > 244) {
                    message(QStringLiteral("size reduced to 244 characters"));
                    width = 244;
                }
                ok = AddVariable(col.name, label, width, skString);
            }
        } else {
            ok = AddVariable(col.name, label, col.kind);
            if (ok && col.kind == skDouble && !col.format.isEmpty()) vars_.back().format = col.format;
        }
        if (!ok) {
            discardOutput();
            return false;
        }
    }
    FixVariableNames();
    // Each list is named after its variable's final name: two columns of one title must not share
    // a list, or the labels of one would number the other's texts.
    for (size_t i = 0; i < kept.size(); ++i) {
        const GridColumn& col = cols[size_t(kept[i])];
        if (col.labels.isEmpty()) continue;
        const QString list = vars_[i].name;
        for (int j = 0; j < col.labels.size(); ++j) AddLabel(list, j + 1, col.labels[j]);
        AssociateLabelList(list, list);
    }
    if (!StoreHeader(qint64(n)) || !GridToData(grid, kept) || !FinalizeStataFile(true)) {
        discardOutput();
        return false;
    }
    CloseStataFile();
    return true;
}

bool TStataObj::GridToData(const std::vector<QStringList>& grid, const std::vector<int>& columns) {
    for (size_t r = 1; r < grid.size(); ++r) {
        Append();
        for (size_t i = 0; i < columns.size(); ++i) {
            const int var = int(i);
            const TVarInfo& v = vars_[i];
            const QString cell = cellOf(grid, r, columns[i]);
            const QString t = cell.trimmed();
            switch (v.kind) {
                case skString: {
                    if (version_ == kRelease118) {
                        SaveAsString(var, cell);
                        break;
                    }
                    QString s = cell;
                    qsizetype end = s.size();
                    while (end > 0 && s[end - 1].unicode() <= 32) --end;
                    s.truncate(end);
                    s.replace(QStringLiteral("\r\n"), QStringLiteral("; "));
                    SaveAsString(var, s);
                    break;
                }
                case skLongString:
                    SaveAsString(var, cell);
                    break;
                case skByte:
                case skInt:
                case skLong: {
                    if (t.isEmpty()) break;  // the record starts with every value missing
                    if (!v.valueLabelName.isEmpty()) {
                        for (const VLabels& e : labels_.value(v.valueLabelName))
                            if (QString::compare(e.label, t, Qt::CaseInsensitive) == 0) {
                                SaveAsInteger(var, e.value);
                                break;
                            }
                        break;
                    }
                    qint64 value = 0;
                    if (RobustStrToInt(t, &value)) SaveAsInteger(var, value);
                    break;
                }
                case skDate:
                case skDateTime: {
                    kv::rt::TDateTime dt = 0;
                    if (kv::rt::TryStrToDateTime(t, dt, fs_) || kv::rt::TryStrToDate(t, dt, fs_))
                        SaveAsDate(var, kv::rt::DateTimeToQDateTime(dt));
                    break;
                }
                default: {
                    double value = 0;
                    if (RobustStrToFloat(t, &value)) SaveAsDouble(var, value);
                    break;
                }
            }
        }
        if (!Post(true)) return false;
    }
    return true;
}
