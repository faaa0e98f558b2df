#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

// "Variable order": the case table's variables, which the user puts in a new order with the
// Up and Down buttons or by dragging; the main window's command rebuilds the table in it.
class TVarOrderDlg : public QDialog {
    Q_OBJECT
public:
    explicit TVarOrderDlg(QWidget* parent = nullptr);

    void setNames(const QStringList& names);
    QStringList names() const;

    QListWidget* ListOfCharts;
    QPushButton* UpBtn;
    QPushButton* DownBtn;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    void Move(int delta);
};
