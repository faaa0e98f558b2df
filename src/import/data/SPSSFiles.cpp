/*
 * Turns a text grid into an SPSS system file in two passes. The first goes column by column: it
 * fixes the name, decides the type, recodes repetitive texts into numbers in the grid itself and
 * declares the variable. Once the header is committed, the second pass reads the changed grid row
 * by row and writes one case per row. The column types link the passes, so the grid must not
 * change between them.
 */
#include "import/data/SPSSFiles.h"

#include "core/KMiscMarkup.h"
#include "core/KMiscMessages.h"
#include "core/KMiscSheets.h"
#include "platform/runtime/FormatSettings.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/spss/SpssIO.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace SPSSFiles {

namespace {

constexpr int kMaxStringWidth = 250;

// Only a single percent sign at the very end is dropped: "12%" becomes "12", while "5%%" and "5%
// net" stay as they are.
QString dropPercent(const QString& text) {
    const qsizetype p = text.indexOf(u'%');
    return p >= 0 && p == text.size() - 1 ? text.left(p) : text;
}

bool toNumber(const QString& text, double& value) {
    return kv::rt::TryStrToFloat(text, value, kv::rt::SystemFormatSettings());
}

// The text cut to at most `width` bytes of UTF-8, never inside a character.
QByteArray cutUtf8(const QString& text, int width) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray part = text.mid(i, n).toUtf8();
        // The width counts bytes, not characters: with width 4, "aéé" stops after 3 bytes because
        // the second é would need a fifth.
        if (out.size() + part.size() > width) break;
        out += part;
        i += n - 1;
    }
    return out;
}

}  // namespace

QString FixVarName(const QString& title, int column, QStringList& used) {
    // Cutting to 8 characters comes before the leading non-letters go, so "2019 Income" becomes
    // "2019 INC" and then just "INC".
    QString s = title.toUpper().trimmed().left(8);
    while (!s.isEmpty() && !(s.at(0) >= u'A' && s.at(0) <= u'Z')) s.remove(0, 1);
    for (QChar& c : s)
        if (!(c == u'#' || c == u'$' || c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'))) c = u'_';
    while (s.contains(QStringLiteral("__"))) s.replace(QStringLiteral("__"), QStringLiteral("_"));
    if (s.isEmpty()) s = QStringLiteral("VAR%1").arg(column + 1);
    if (used.contains(s)) {
        // Each step keeps the name within 8 characters: 5 + 1 + 2, 4 + 1 + 3 or 3 + 1 + 4. A
        // second INCOME becomes INCOM_1.
        const struct {
            int keep, last;
        } steps[] = {{5, 99}, {4, 999}, {3, 9999}};
        QString candidate;
        bool found = false;
        for (const auto& step : steps) {
            for (int n = 1; n <= step.last && !found; ++n) {
                candidate = s.left(step.keep) + u'_' + QString::number(n);
                found = !used.contains(candidate);
            }
            if (found) break;
        }
        s = candidate;
    }
    used << s;
    return s;
}

ColumnType GetDataType(Grid& grid, int column) {
    ColumnType t;
    QStringList distinct;
    int count = 0;
    const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings();
    for (size_t r = 1; r < grid.size(); ++r) {
        if (column >= grid[r].size()) continue;
        const QString text = dropPercent(grid[r][column]);
        // Empty cells have no say in the type, so a column without any text stays numeric.
        if (grid[r][column].isEmpty()) continue;
        ++count;
        distinct << text;
        t.width = std::max(t.width, int(text.toUtf8().size()));
        if (t.numeric) {
            double v = 0;
            if (toNumber(text, v)) {
                const qsizetype p = text.indexOf(fs.DecimalSeparator);
                if (p >= 0) t.decimals = std::max(t.decimals, int(text.size() - p - 1));
            } else {
                t.numeric = false;
            }
        }
    }
    if (t.numeric) return t;
    t.width = std::clamp(t.width, 1, kMaxStringWidth);
    distinct.removeDuplicates();
    // Duplicates were removed by exact case, so "Yes" and "yes" keep separate codes although the
    // order ignores case.
    std::sort(distinct.begin(), distinct.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    const bool keep = KMisc::SPSSDontRecodeList.contains(QString::number(column));
    // With 10 filled cells the limit is 4, so 3 distinct texts are recoded but 4 are not.
    if (!keep && distinct.size() < 100 && distinct.size() < count / 2.5) {
        t.numeric = true;
        // Numbers met before the first text may have left a count here, but the codes are whole
        // numbers.
        t.decimals = 0;
        t.labels = distinct;
        for (size_t r = 1; r < grid.size(); ++r) {
            if (column >= grid[r].size() || grid[r][column].isEmpty()) continue;
            grid[r][column] = QString::number(distinct.indexOf(dropPercent(grid[r][column])) + 1);
        }
    }
    return t;
}

bool ConvertGridToSPSS(Grid& grid, const QString& fileName) {
    using namespace kv::spss;
    const QFileInfo fi(fileName);
    const QString target = fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".sav");
    // Empties the list on every return, failed ones included, so its column numbers apply to one
    // export only.
    struct Clear {
        ~Clear() { KMisc::SPSSDontRecodeList.clear(); }
    } clear;
    if (grid.empty()) return false;
    const int columns = int(grid[0].size());
    int handle = 0;
    if (spssOpenWrite(QFile::encodeName(target), handle) != SPSS_OK) {
        KMisc::hvShowMessage(QStringLiteral("Error exporting file"));
        return false;
    }
    spssSetCompression(handle, 1);
    std::vector<ColumnType> types;
    std::vector<QByteArray> names;
    QStringList used;
    for (int c = 0; c < columns; ++c) {
        const QString title = grid[0][c];
        const QString name = FixVarName(title, c, used);
        QStringList scratch;
        // The empty list means no suffix is added, so a repeated title AGE gets the name AGE_1 but
        // no label.
        const QString plain = FixVarName(title, c, scratch);  // before any uniqueness suffix
        grid[0][c] = name;
        const ColumnType t = GetDataType(grid, c);
        types.push_back(t);
        names.push_back(name.toUtf8());
        spssSetVarName(handle, names.back(), t.numeric ? 0 : t.width);
        if (t.numeric && t.decimals != 2) {
            // Width 4 as the program always wrote it, unless it cannot show the decimals.
            spssSetVarPrintFormat(handle, names.back(), SPSS_FMT_F, t.decimals, std::max(4, t.decimals + 2));
        }
        for (int i = 0; i < t.labels.size(); ++i)
            spssSetVarNValueLabel(handle, names.back(), double(i + 1), t.labels[i].toUtf8());
        if (title != plain) spssSetVarLabel(handle, names.back(), title.toUtf8());
    }
    // Names, formats and labels must be set before this call, values after it.
    spssCommitHeader(handle);
    std::vector<double> handles(size_t(columns), 0);
    for (int c = 0; c < columns; ++c) spssGetVarHandle(handle, names[size_t(c)], handles[size_t(c)]);
    const double sysmis = spssSysmisVal();
    for (size_t r = 1; r < grid.size(); ++r) {
        for (int c = 0; c < columns; ++c) {
            // A row shorter than the title row counts as having empty cells at its end.
            const QString cell = c < grid[r].size() ? grid[r][c] : QString();
            const ColumnType& t = types[size_t(c)];
            if (!t.numeric) {
                QString text = cell;
                KMisc::RemoveHTMLTags(text);
                QByteArray bytes = cutUtf8(text, t.width);
                if (bytes.isEmpty()) bytes = " ";
                spssSetValueChar(handle, handles[size_t(c)], bytes);
            } else {
                double v = sysmis;
                const QString text = dropPercent(cell).trimmed();
                // Recoded cells hold their code as digits by now and take this path too; text that
                // is no number becomes system-missing.
                if (!text.isEmpty() && !toNumber(text, v)) v = sysmis;
                spssSetValueNumeric(handle, handles[size_t(c)], v);
            }
        }
        spssCommitCaseRecord(handle);
    }
    if (spssCloseWrite(handle) != SPSS_OK) {
        KMisc::hvShowMessage(QStringLiteral("Error exporting file"));
        return false;
    }
    return true;
}

}  // namespace SPSSFiles
