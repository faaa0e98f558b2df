#pragma once

// Recoding a case variable: old values mapped to new ones, into the variable itself or into a
// new one. A direct recoding writes the new values as text; a nominal one makes the target an
// integer variable whose value labels are the categories, numbered from 1 (the categories left
// as they were, then the new values). The pass visits every case, whatever the case filter.

#include <QString>
#include <QStringList>

#include <functional>

class TDM;

namespace RecodeFrm {

// The pseudo-value that stands for the missing value on either side of a recoding line.
inline const QString kMissing = QStringLiteral("<missing>");
inline const QString kArrow = QStringLiteral(" -> ");

// What the dialog knows of its source variable.
struct TRecodeSource {
    QString name;
    bool nominal = false;  // integer field with value labels (its own or borrowed)
    bool numeric = false;  // integer or float field and not nominal
    bool isFloat = false;  // float field and not nominal
};
TRecodeSource DescribeSource(TDM& dm, const QString& name);

// The values offered for recoding, "<missing>" not included: a nominal variable's labels (in
// label order, without those beginning with "*"; sorted when the labels are the "FILE"
// variable's), otherwise the distinct trimmed values of the filtered cases, as numbers for a
// numeric variable, else alphabetically.
QStringList ExistingValues(TDM& dm, const TRecodeSource& source);

// The lines being edited: the old values not yet recoded ("<missing>" last), the recoding lines
// and the new values given so far.
class TRecodeEditor {
public:
    void Start(const QStringList& existing);
    QStringList VList;
    QStringList RList;
    QStringList NewValues;

    // "Add": one line per selected old value (in list order) to newValue; those values, and the
    // new value itself, leave VList.
    void Add(const QList<int>& selected, const QString& newValue);
    // The Delete key on a line: its old value goes back to the end of VList.
    void RemoveLine(int line);
    // "Sort": alphabetically without regard to case, "<missing>" kept last.
    void Sort();
    // The items of the "Recode as:" box.
    QStringList VList2Items() const;

    bool CanAdd(bool anySelected, const QString& newValue) const {
        return anySelected && !newValue.trimmed().isEmpty();
    }
    bool CanOK(bool overwrite, const QString& newName) const {
        return !RList.isEmpty() && (overwrite || !newName.isEmpty());
    }
};

// The old and new value of a line, "<missing>" kept.
void SplitLine(const QString& line, QString& oldValue, QString& newValue);

enum TRecodeResult { rrDone, rrFloatToNominal, rrNameConflict, rrDeclined, rrFailed };

struct TRecodeRequest {
    TRecodeSource source;
    TRecodeEditor lines;
    bool overwrite = true;
    QString newName;
};

// The target field's definition for a new variable.
QString TargetDefinition(const TRecodeRequest& request, bool nominal, int stringWidth);

// Performs the recoding and logs it ("VRE"). The user is told of refusals through the message
// service (float source made nominal, conflicting names, an overwrite declined); the case table
// is restructured when a target is made. progress gets the percentage of cases visited.
TRecodeResult Recode(TDM& dm, const TRecodeRequest& request, QString* targetName = nullptr,
                     const std::function<void(double)>& progress = {});

// The command-log text of a recoding.
QString LogText(const TRecodeRequest& request, const QString& target);

}  // namespace RecodeFrm
