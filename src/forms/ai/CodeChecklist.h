#pragma once

// The list of existing codes that the AI coding dialogs offer: every code of the codebook (no
// category), each with its check box, in codebook order.

#include <QString>
#include <QStringList>

class QListWidget;

namespace codebook {
class CodeTreeModel;
}

void FillCodeChecklist(QListWidget* list, const codebook::CodeTreeModel& codes);
// The names ticked, in list order.
QStringList CheckedCodes(const QListWidget* list);
void CheckCode(QListWidget* list, const QString& name, bool on);
