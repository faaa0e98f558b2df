#pragma once

#include "import/references/EndNoteX8.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;

// "Select the variables" for a newer reference library, and the entry of every reference
// library chosen for a new project: ImportEndNoteX sends an older library to
// TEndNoteImportDlg, reads a newer one's database and shows its fields and groups; OK writes the
// working case table. The work itself is TEndNoteX8Library's.
class TEndNoteX8Dlg : public QDialog {
    Q_OBJECT
public:
    explicit TEndNoteX8Dlg(QWidget* owner = nullptr);

    // True when the working files are ready in the work folder (KMisc::TempPath2 unless set).
    bool ImportEndNoteX(const QString& libraryFile);
    QString WorkFolder;

    QGroupBox* gbVariables;
    QListWidget* chkListField;
    QGroupBox* gbGroups;
    QListWidget* tvGroups;
    QGroupBox* gbOptions;
    QCheckBox* chkPDF;
    QCheckBox* chkRemoveImage;
    QCheckBox* chkOnDisk;
    QCheckBox* FastPDF;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void LoadOptions();
    void SaveOptions();
    void RefreshButtons();
    void btnOKClick();
    void CheckAll1Click() { tick(chkListField, true); }
    void UncheckAll1Click() { tick(chkListField, false); }
    void CheckAll2Click() { tick(tvGroups, true); }
    void UncheckAll2Click() { tick(tvGroups, false); }

private:
    void tick(QListWidget* list, bool on);

    hvEndNoteX8frm::TEndNoteX8Library library_;
    QString dataFolder_;
};
