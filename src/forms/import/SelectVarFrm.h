#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class TAdsTable;

// "Variable Selection": where the append pass stores each file's name, location, document and
// picture.
class TSelectVarDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSelectVarDlg(QWidget* parent = nullptr);

    // Fills the lists from the case table; currentDocVar is the main window's current
    // document variable.
    void FillVarLists(TAdsTable& table, const QString& currentDocVar);
    void VarList4Change(QComboBox* changed);
    // The chosen variable of a list; empty for "<none>" or nothing.
    static QString Chosen(const QComboBox* list);

    QComboBox *VarList1, *VarList2, *VarList3, *VarList4;
    QLabel* Label4;
};
