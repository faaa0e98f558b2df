#pragma once

#include "import/email/PstImport.h"

#include <QDialog>
#include <QString>

#include <memory>

class QAction;
class QGroupBox;
class QListWidget;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Import from Outlook": the folders of a personal-folders file as a tree of ticks (each with its
// message count) and the twelve e-mail fields, all ticked at first. Import reads the ticked
// folders into the working files of a new project (TPstImport does the work); after a failure
// the dialog stays open so that other folders or fields can be chosen.
class TFrmImportPST : public QDialog {
    Q_OBJECT
public:
    explicit TFrmImportPST(QWidget* owner = nullptr);
    ~TFrmImportPST() override;

    // Opens the file, shows its folders and runs the dialog; the working files go to
    // outputFolder. True when the files were written and the dialog closed with OK. A file that
    // cannot be opened is reported and gives false.
    bool GetEmailsFromPST(const QString& fileName, const QString& outputFolder);
    // The same for a store already open.
    bool RunForStore(std::unique_ptr<kv::mail::MailStore> store, const QString& outputFolder);

    QGroupBox* gbFolders;
    QTreeWidget* tvMailBox;
    QMenu* menuDirectoriesRight;
    QAction* miCheckSubFolders;
    QAction* miUncheckSubFolders;
    QGroupBox* gbVariables;
    QListWidget* chklFields;
    QMenu* menuFieldsRight;
    QAction* miCheckAllFields;
    QAction* miUncheckAllFields;
    QPushButton* btnImport;
    QPushButton* btnCancel;

    void CheckButtons();
    void btnImportClick();

private:
    void GetFolderRoot();
    void tickBelow(QTreeWidgetItem* item, bool ticked);

    std::unique_ptr<kv::mail::MailStore> store_;
    PstImport::TPstImport importer_;
    QString outputFolder_;
};
