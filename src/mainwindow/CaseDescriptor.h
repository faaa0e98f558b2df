#pragma once

// The case descriptor without its dialog: the description template, the two grouping
// variables and the display, with the rules that keep them valid against the case table.

#include <QString>
#include <QStringList>

class TAdsTable;

namespace MainUnit {

struct CaseDescriptor {
    QString templateText = QStringLiteral("Case #{CASENUM}");  // what the user typed
    QString primary = QStringLiteral("<none>");
    QString secondary = QStringLiteral("<none>");
    bool tree = true;
    // Made current by ActivateDesc: the template in use and the variables named in it.
    QString descriptionTemplate;
    QStringList descVars;

    // The primary name, a tab and the secondary name.
    QString groupingText() const;
    void setGroupingText(const QString& text);
    // "Apply" and "Close" are enabled only while the template is not blank.
    bool canApply() const { return !templateText.trimmed().isEmpty(); }
};

// The fields the grouping and the variable list offer: every field but document, image and
// memo fields and the record key, in field order.
QStringList DescriptorVariables(TAdsTable& table);
// The items of the secondary list: "<none>" and the variables, without the primary choice.
QStringList SecondaryItems(const QStringList& variables, const QString& primary);

// Makes the template current: the variables of the table (every field, in field order) whose
// placeholder occurs, as written, in the template.
void ActivateDesc(CaseDescriptor& descriptor, const QStringList& fieldNames);
// Grouping variables that are no longer fields are dropped; a deleted primary variable hands
// its place to the secondary one.
void FixGrouping(CaseDescriptor& descriptor, const QStringList& fieldNames);
// Whether editing a variable changes the list: its name occurs (as written) in the grouping
// choices or the template.
bool VariableAffectsList(const CaseDescriptor& descriptor, const QString& variable);

// The descriptor of the options file's [OPTIONS] "Description", "Group" and "Case Tree".
CaseDescriptor ReadDescriptorOptions();
// Apply: "Description" and "Group" into the options file.
void WriteDescriptorOptions(const CaseDescriptor& descriptor);

}  // namespace MainUnit
