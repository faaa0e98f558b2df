/*
 * Builds the export of code statistics as rows of text, and the texts that go with it. LayoutOf
 * turns the dialog's choice into a layout, and Build maps that to an output kind, lets
 * ComputeVar::ComputeRows do the counting and copies its rows under a header. For the polynomial
 * layout Build also fills valueLabels through ValueLabelText, which WriteLabels can then save
 * beside the exported table.
 */
#include "statistics/ExportStat.h"

#include "core/KMiscText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace ExportStat {

int LayoutOf(int measure, int radio) {
    // radio: 1 dichotomous or numeric, 2 polynomial, 3 strings, 4 compound.
    if (radio == elCompound) return elCompound;
    // Compound has already been taken above for any measure; here the other measures fall back to
    // one column per code, whatever the radio value.
    if (measure != ComputeVar::cmOccurrence) return elPerCode;
    // A radio value outside 1 to 4 falls back to polynomial.
    return radio >= elPerCode && radio <= elCompound ? radio : elPolynomial;
}

TExportTable Build(const TExportOptions& o, ComputeVar::TCaseSource& source, bool imagesSearched,
                   const kv::rt::TFormatSettings& fs, const std::function<bool(int)>& progress) {
    TExportTable t;
    // Build works on a copy, so the caller's options stay as they are. The output kind and
    // countTotal are set below from the layout and totalWords, and values the caller put there are
    // ignored.
    ComputeVar::TOptions c = o.compute;
    c.extraction = false;
    switch (o.layout) {
        case elPerCode: c.output = c.measure == ComputeVar::cmOccurrence ? ComputeVar::okDichotomous : ComputeVar::okNumeric; break;
        case elPolynomial: c.output = ComputeVar::okPolynomial; break;
        case elStrings: c.output = ComputeVar::okMultiString; break;
        default: c.output = ComputeVar::okCompound; break;
    }
    c.countTotal = o.totalWords;
    // The header and the rows below are built separately, so their parts must keep the same order
    // and conditions: descriptor, added variables, codes, total codes, total words.
    QStringList header;
    if (o.caseDescriptor) header << QStringLiteral("CASE");
    header << c.addedVariables;
    switch (o.layout) {
        case elPerCode: header << c.codes; break;
        case elCompound: header << QStringLiteral("CODES"); break;
        // Polynomial and strings share these columns; nbVar = 3 gives CODES_1, CODES_2 and
        // CODES_3.
        default:
            for (int i = 1; i <= c.nbVar; ++i) header << QStringLiteral("CODES_") + QString::number(i);
            break;
    }
    if (o.totalCodes) header << QStringLiteral("TOTAL CODES");
    if (o.totalWords) header << (imagesSearched ? QStringLiteral("TOTAL PIXELS") : QStringLiteral("TOTAL WORDS"));
    t.rows << header;

    const ComputeVar::TPassResult pass = ComputeVar::ComputeRows(c, source, false, fs, progress);
    // A stopped pass is only flagged: the rows it returned are still added below, so the caller
    // must look at stopped.
    t.stopped = pass.stopped;
    t.maxFound = pass.maxFound;
    for (const ComputeVar::TCaseRow& r : pass.rows) {
        QStringList row;
        if (o.caseDescriptor) row << r.desc;
        row << r.added;
        // Polynomial cells come from the numeric values, written as whole numbers, and an invalid
        // value becomes an empty cell. The other layouts take the ready-made texts in cells.
        if (o.layout == elPolynomial) {
            for (const QVariant& v : r.values)
                row << (v.isValid() ? QString::number(qint64(std::llround(v.toDouble()))) : QString());
        } else {
            row << r.cells;
        }
        if (o.totalCodes) row << QString::number(r.codings);
        if (o.totalWords) row << QString::number(r.total);
        t.rows << row;
    }
    if (o.layout == elPolynomial) t.valueLabels = ValueLabelText(c.codes, c.nbVar);
    return t;
}

// Codes A and B with nbVar 3 give a first line ending in "CODE #3", then "1 = 'A'" and "2 = 'B'".
// The numbers follow the order of the codes list.
QString ValueLabelText(const QStringList& codes, int nbVar) {
    QString s = QStringLiteral("Value labels for CODE #1 to CODE #") + QString::number(nbVar);
    for (int i = 0; i < codes.size(); ++i)
        s += QStringLiteral("\r\n") + QString::number(i + 1) + QStringLiteral(" = '") + codes[i] + u'\'';
    return s;
}

QString ESInfo(const TExportOptions& o, const QString& measureText, const QString& wordsCaption) {
    QStringList lines;
    lines << KMisc::Bold(QStringLiteral("Export:")) + u' ' + measureText;
    lines << KMisc::Bold(QStringLiteral("of:")) + u' ' + ComputeVar::ListText(o.compute.codes);
    lines << KMisc::Bold(QStringLiteral("in:")) + u' ' + ComputeVar::ListText(o.compute.searched);
    // This line is left out when no variables are added, so the number of lines varies.
    if (!o.compute.addedVariables.isEmpty())
        lines << KMisc::Bold(QStringLiteral("Add variables:")) + u' ' + ComputeVar::ListText(o.compute.addedVariables);
    lines << KMisc::Bold(QStringLiteral("Case descriptor: ")) + KMisc::YesNo(o.caseDescriptor);
    lines << KMisc::Bold(QStringLiteral("Total number of codes per case: ")) + KMisc::YesNo(o.totalCodes);
    lines << KMisc::Bold(wordsCaption + QStringLiteral(": ")) + KMisc::YesNo(o.totalWords);
    return lines.join(QStringLiteral("\r\n"));
}

QString LabelsFileName(const QString& exported) {
    const QFileInfo f(exported);
    // Only the last suffix is replaced: "out.2024.csv" gives "out.2024.labels" in the same folder.
    return f.dir().filePath(f.completeBaseName() + QStringLiteral(".labels"));
}

bool WriteLabels(const QString& exported, const QString& valueLabels, QString* written) {
    const QString name = LabelsFileName(exported);
    // QSaveFile replaces the target only at commit, so a failed write leaves an earlier labels
    // file intact. Errors of the two writes surface as a failed commit, which is why their results
    // are not tested.
    QSaveFile out(name);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(valueLabels.toUtf8());
    out.write("\r\n");
    if (!out.commit()) return false;
    if (written) *written = name;
    return true;
}

// Only makes the text; comparing TExportTable::maxFound with the number of code columns is up to
// the caller.
QString TooManyCodesWarning(int maxFound) {
    return QStringLiteral("WARNING! The maximum number of codes per case (") + QString::number(maxFound) +
           QStringLiteral(") is higher than the number of variables");
}

}  // namespace ExportStat
