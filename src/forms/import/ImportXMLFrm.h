#pragma once

#include "import/data/XmlDataImport.h"

#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// "Importation of XML data": the user picks in the tree of element paths the last level to
// import, sees its table and chooses the variables; OK writes "KVDImport.tab" into the work
// folder for the delimited-text reader. The work itself is TXmlDataImport's.
class TImportXMLDlg : public QDialog {
    Q_OBJECT
public:
    explicit TImportXMLDlg(QWidget* owner = nullptr);

    // Reads the file and shows the dialog; true when the user confirmed with OK and the tab
    // file was written. A file that cannot be read is reported and gives false.
    bool loadXML(const QString& fileName);
    // The steps of loadXML before the dialog is shown (tests drive the dialog from here).
    bool prepare(const QString& fileName);
    // Where OK writes the table: KMisc::TempPath + "KVDImport.tab" unless set.
    QString tabFileName;

    QTreeWidget* XMLTree;
    QTableWidget* AGrid;
    QListWidget* VarList;
    QPushButton* Okbtn;
    QPushButton* CancelBtn;

    void XMLTreeClick();
    void VarListClickCheck(QListWidgetItem* item);
    void OkbtnClick();
    void CheckButtons();

private:
    void ClearAllData();
    void showTable();

    TXmlDataImport data_;
    bool filling_ = false;
};
