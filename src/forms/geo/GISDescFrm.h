#pragma once

// "Location Label": builds the label template of imported places from their column names; a click
// on a name puts "{name}" at the caret of the template.

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class TGISDescDlg : public QDialog {
    Q_OBJECT
public:
    TGISDescDlg(const QStringList& columns, const QString& labelString, QWidget* parent = nullptr);

    QString labelString() const;
    // A click on a column name.
    void VarListClick(QListWidgetItem* item);

    QListWidget* VarList = nullptr;
    QLineEdit* DescString = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};
