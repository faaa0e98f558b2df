#pragma once

// The list of existing codes that the AI coding dialogs offer: every code of the codebook (no
// category), each with its check box, in codebook order.

#include <QString>
#include <QStringList>

class QCheckBox;
class QGroupBox;
class QListWidget;
class QRadioButton;
class QToolButton;
class QWidget;

namespace codebook {
class CodeTreeModel;
}

void FillCodeChecklist(QListWidget* list, const codebook::CodeTreeModel& codes);
// The names ticked, in list order.
QStringList CheckedCodes(const QListWidget* list);
void CheckCode(QListWidget* list, const QString& name, bool on);

// The group both AI coding dialogs share: codes the AI generates or "Existing codes", the list of
// existing codes with its code-selection button ("SpeedButton3"), and "Include code description".
struct TCodeKindGroup {
    QGroupBox* box = nullptr;
    QRadioButton* inductive = nullptr;
    QRadioButton* existing = nullptr;
    QListWidget* codes = nullptr;
    QToolButton* picker = nullptr;
    QCheckBox* description = nullptr;
};
TCodeKindGroup BuildCodeKindGroup(QWidget* parent, const QString& generatedCaption, int listHeight,
                                  const codebook::CodeTreeModel& codes);
