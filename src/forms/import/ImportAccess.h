#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

// "Import MS Access": one table of an Access database becomes the new project's case table.
// The table list leaves out the system tables; the preview shows the field names, their type
// codes and up to 100 rows.
class TImportAccessDlg : public QDialog {
    Q_OBJECT
public:
    explicit TImportAccessDlg(QWidget* owner = nullptr);

    QLineEdit* FileNameEdit;
    QPushButton* BrowseBtn;
    QComboBox* TableNames;
    QListWidget* FieldList;
    QTableWidget* Grid;
    QPushButton* PreviewBtn;
    QPushButton* CreateBtn;
    QPushButton* CancelBtn;

    // Asks the new project's file name (empty when the user cancels); the new-project dialog
    // installs its save dialog here.
    std::function<QString()> AskProjectName;
    // Where the case table is built (the second work folder's "KVDProj" unless set), and the
    // project file name the user chose, for the caller that packs the project.
    QString BaseName;
    QString ProjectFileName;

    // Lists the database's tables; false, with the user told why, when it cannot be read.
    bool OpenMDB();
    void TableNamesChange();
    void CreateBtnClick();
    void PreviewBtnClick();
};
