#pragma once

#include <QDialog>
#include <QSet>
#include <QStringList>

#include <functional>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeView;
class TImportFoldersDlg;
class TImportOptionsDlg;

// "Import Documents and Images": a folder tree and its filtered files on top, the chosen files
// below. Create makes a new project of them, Append adds them to the open project; which of
// the two shows follows ImportDocFrm::CreateMode.
class TImportDocDlg : public QDialog {
    Q_OBJECT
public:
    explicit TImportDocDlg(QWidget* parent = nullptr);
    ~TImportDocDlg() override;

    // The 17 file types of the type list.
    static QStringList FileTypeItems();

    void FileTypesChange();
    void RefreshButtons();
    void AddBtnClick();
    void RemoveBtnClick();
    void AddBtn2Click();
    void CreateBtnClick();
    void AppendBtnClick();
    // The focused folder of the tree; empty when none.
    QString FocusedFolder() const;
    void SetFocusedFolder(const QString& folder);
    // Adds full file names to the chosen list (names already there are skipped).
    void AddFiles(const QStringList& files);
    QStringList ChosenFiles() const;

    // The new project's package name (tests replace it); empty when cancelled. The second
    // argument tells whether the legacy package kind was chosen.
    std::function<QString(const QString& folder, bool* legacy)> chooseProjectFile;
    // The main window's current document variable, which the append pass offers first.
    std::function<QString()> currentDocumentVariable;

    TImportOptionsDlg* OptionsDlg() const { return options_; }
    TImportFoldersDlg* FoldersDlg() const { return folders_; }

    QTreeView* PathList;
    QListWidget* FileList;
    QListWidget* FileList2;
    QComboBox* FileTypes;
    QPushButton *AddBtn, *RemoveBtn, *AddBtn2, *CreateBtn, *AppendBtn, *CancelBtn;
    QLabel* StatusBar;

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refreshFileList();

    QFileSystemModel* folders_model_;
    QSet<QString> filters_;  // upper-cased extensions with their dot
    TImportOptionsDlg* options_;
    TImportFoldersDlg* folders_;
};
