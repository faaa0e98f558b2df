#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

// "Delete variables": the existing variables and the variables to delete, between which the
// user moves names. The dialog changes nothing; the main window's command deletes what is left
// in the second list.
class TDelVarDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDelVarDlg(QWidget* parent = nullptr);

    void setVariables(const QStringList& names);
    QStringList remaining() const;
    QStringList toDelete() const;

    QListWidget* SrcList;
    QListWidget* DstList;
    QPushButton* AddBtn;     // ">"
    QPushButton* RemoveBtn;  // "<"
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // Moves the selected items of one list to the end of the other.
    void MoveSelected(QListWidget* from, QListWidget* to);

private:
    void UpdateButtons();
};
