#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QPushButton;
class TNewFileForm;
class TImportDocDlg;

// The start dialog of a new project: a project from documents, an import from a data file or a
// web service (the source menu), the document conversion wizard, a blank project whose
// variables the user designs, or closing. ImportFile also converts a data file into the working
// case table for the append commands without showing anything. The dispatch and the steps that
// make the project are the import dispatch's; this window asks for the files.
class TNewDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNewDlg(QWidget* owner = nullptr);
    ~TNewDlg() override;

    // Runs the dialog modally until it is closed. An import hides the dialog while it runs,
    // which ends a modal loop; when the dialog is shown again after a cancelled or failed
    // import, it runs modally again instead of being left on screen with no loop behind it.
    int exec() override;

    QPushButton* CreateFromDocuments;
    QPushButton* ImportBtn;
    QPushButton* FromDCW;
    QPushButton* FromBlank;
    QPushButton* CloseBtn;
    QMenu* PopupMenu1;

    // The file dialogs (tests replace them). Each gives an empty name when cancelled.
    // ImportData: title, filter ("Caption|*.a;*.b" entries) and folder.
    std::function<QString(const QString& title, const QString& filter, const QString& folder)> chooseDataFile;
    // SaveProject ("Project file|*.hprj"): folder and proposed file.
    std::function<QString(const QString& folder, const QString& proposed)> chooseProjectFile;
    // Shows the variable-definition form modally and gives its result.
    std::function<int(TNewFileForm& form)> runVariableForm;
    // Shows the document import dialog modally and gives its result; unset, its own exec runs.
    std::function<int(TImportDocDlg& dialog)> runImportDialog;

    // The source-menu item of a tag; nullptr for tags without one.
    QAction* SourceItem(int tag) const;
    // The tag of the last source-menu item chosen.
    int importType() const { return importType_; }

    // Imports a data file as a new project (asking for the files when fileName is empty); true
    // when the project was made and opened. Given an existing file, it only converts it into the
    // working case table and returns false.
    bool ImportFile(int tag, const QString& fileName, bool closeFirst);
    void ImportFileClick(int tag);
    // A personal-folders file as a new project: the file, the project's name, then the folders
    // and fields in the Outlook import window.
    bool ImportPstFile();
    void ImportBtnClick();
    void CreateNewBtn();
    void CreateFromDocumentsClick();
    void FromDCWClick();
    void NexisUNI1Click();
    void Factiva1Click();
    void SEC10K10Qfilings1Click();
    void FromQueryClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildSourceMenu();
    // The importers whose work runs through a window of their own, installed while the dialog
    // lives (the append commands convert through ImportFile as well).
    void installImporters();
    // Items and buttons whose source cannot be read in this version are not offered.
    void offerReadableSources();
    void openMade(const QString& packageFile);
    QAction* secItem_ = nullptr;
    void showAgain();

    int importType_ = 0;
    QString filter_;
    bool shownAgain_ = false;
};
