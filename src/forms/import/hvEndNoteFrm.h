#pragma once

#include "import/references/EndNoteTables.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace hvEndNoteFrm {

// The options box and the OK / Cancel row that both library dialogs show under their list of
// fields and their list of groups; laid out on dialog.
struct LibraryOptions {
    QGroupBox* gbOptions = nullptr;
    QCheckBox* chkPDF = nullptr;
    QCheckBox* chkRemoveImage = nullptr;
    QCheckBox* chkOnDisk = nullptr;
    QCheckBox* FastPDF = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};
LibraryOptions BuildLibraryDialog(QDialog* dialog, QWidget* variables, QWidget* groups);
// The ticked fields and the options, remembered between imports in the program's options.
void LoadLibraryOptions(QListWidget* fields, const LibraryOptions& o);
void SaveLibraryOptions(const QListWidget* fields, const LibraryOptions& o);

}  // namespace hvEndNoteFrm

// "Select the variables": the fields of an older reference library, its groups and the
// importation options. ImportEndNote reads the library, shows the dialog and, after OK, writes
// the working case table; the work itself is the reference library reader's.
class TEndNoteImportDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEndNoteImportDlg(QWidget* owner = nullptr);

    // True when the working files were written into the work folder.
    bool ImportEndNote(const QString& libraryFile, const QString& workFolder);

    QGroupBox* gbVariables;
    QListWidget* chkListField;
    QGroupBox* gbGroups;
    QTreeWidget* tvGroups;
    QGroupBox* gbOptions;
    QCheckBox* chkPDF;
    QCheckBox* chkRemoveImage;
    QCheckBox* chkOnDisk;
    QCheckBox* FastPDF;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void GetGroups();
    void AddVariablesToCheckList();
    void LoadOptions();
    void SaveOptions();
    void RefreshButtons();
    void CheckTreeView(bool checked);
    void CheckAll1Click() { checkFields(true); }
    void UncheckAll1Click() { checkFields(false); }
    void CheckAll2Click() { CheckTreeView(true); }
    void UncheckAll2Click() { CheckTreeView(false); }
    bool AllReferences() const { return FAllReferences; }

private:
    void tvGroupsNodeCheckedChanged(QTreeWidgetItem* node);
    void checkFields(bool checked);

    hvEndNoteFrm::ThvEndNote FEndnote;
    bool FAllReferences = false;
    bool changing_ = false;
};

