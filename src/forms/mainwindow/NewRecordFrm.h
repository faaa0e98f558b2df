#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <vector>

#include "mainwindow/VariableCommands.h"

class QTableWidget;
class QPushButton;
class TAdsTable;

// "Add new case": one row per variable, where the user types or chooses the new case's values,
// picks pictures for image variables and writes texts for document and memo variables (kept as
// "<name>.rtf" in the working folder until the case is stored). Labels added through
// "<new value>" are saved at once.
class TNewRecordDlg : public QDialog {
    Q_OBJECT
public:
    TNewRecordDlg(TAdsTable& table, const QStringList& variables, const QString& tempFolder, QWidget* parent = nullptr);

    QTableWidget* NewGrid;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    // "name<TAB>picture file" for each image variable with a chosen picture.
    QStringList GraphicList;
    int GraphicIndex(const QString& variable) const;

    // The entered values, the pictures by variable.
    std::vector<MainUnit::NewCaseEntry> entries() const;
    std::map<QString, QString> images() const;

    // Where the dialog asks: a modal dialog (input box, text window), and the picture file.
    std::function<int(QDialog*)> execDialog;
    std::function<QString()> choosePicture;

    // F2 or a double click on a document, memo or image row.
    void EditRow(int row);
    // A label list's choice; "<new value>" asks for a new label.
    void ComboChanged(int row, const QString& text);
    // The markers of the document, memo and image rows.
    void UpdateData();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int run(QDialog* d);
    QString textOf(int row) const;
    TAdsTable& table_;
    QString temp_;
    QStringList kinds_;  // per row: "doc", "memo", "image", "labels", "bool" or ""
};
