#pragma once

#include "import/email/Mbox.h"

#include <QDialog>
#include <QString>

class QAction;
class QGroupBox;
class QListWidget;
class QMenu;
class QPushButton;

// "Import Mbox": the e-mail fields to make variables of, all ticked at first. Import reads the
// mailbox into the working files of a new project (TMbox does the work); closing the window
// cancels.
class TfrmMbox : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMbox(QWidget* owner = nullptr);

    // Shows the dialog modally for the mailbox; the working files go to sPath (the program's
    // temporary folder when empty). True when it closed after the files were written.
    bool ImportMbox(const QString& sMboxFileName, const QString& sPath);

    QGroupBox* GroupBox2;
    QListWidget* chkVarList;
    QMenu* menuFieldsRight;
    QAction* miCheckAll;
    QAction* miUncheckAll;
    QPushButton* btnImport;

    void CheckButtons();
    void btnImportClick();

private:
    void tickAll(bool ticked);

    MboxImport::TMbox zMbox;
    QString sFileName;
};
