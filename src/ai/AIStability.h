#pragma once

// The stability test of a coding preview without its window: a second classification of the
// same answers compared with the codes the preview holds, per answer (what the second run
// missed and what it added), per code (occurrences and errors), overall (agreement) and as
// confusion pairs, and the report table made of them.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace AIStability {

// The classification codes of a test: every code of the tree but "Other" and "No response".
QStringList ClassificationCodes(const QStringList& treeCodes);

// The codes of a reply line of the classification: after its first ">", split at ";", trimmed,
// empty parts dropped.
QStringList ReplyCodes(const QString& line);

// The row key of a reply line in pros-and-cons mode: its first number written n.k (the point
// whatever the decimal separator), "" when it has none.
QString ProsConsKey(const QString& line);

class TStabilityTest {
public:
    // treeCodes: the codes of the tree in tree order, which the statistics list starts with.
    explicit TStabilityTest(const QStringList& treeCodes);

    // An indentation as wide as the label (blanks; at least as many as the label's characters).
    std::function<QString(const QString& label)> equalSpace;

    // Compares one answer's codes in the preview (run 1) with the second run's; returns the cell
    // of the run column: "MISSING: " and "EXTRA: " lists, empty when both runs agree.
    QString CompareRow(const QStringList& run1, const QStringList& run2);

    int Agreements() const { return agreements_; }
    int Disagreements() const { return disagreements_; }
    // agreements x 100 / (agreements + disagreements); 100 when neither run holds any code.
    double OverallAgreement() const;
    QString Title() const;
    // The report: header, one line per code met, the confusion pairs beside, TAB-separated.
    QString ReportTable() const;
    static QString Alignments() { return QStringLiteral("LRRRLLR"); }

    struct CodeCount {
        QString code;
        int occurrences = 0, errors = 0;
    };
    const QVector<CodeCount>& Codes() const { return codes_; }
    const QMap<QString, int>& Confusions() const { return confusions_; }

private:
    int indexOf(const QString& code);
    QString listCell(const QString& label, const QStringList& codes) const;

    QVector<CodeCount> codes_;
    QMap<QString, int> confusions_;
    int agreements_ = 0, disagreements_ = 0;
};

}  // namespace AIStability
