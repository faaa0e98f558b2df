#pragma once

// "Export Documents": the documents of the open project written to files, one per case and
// ticked document variable, as rich text, HTML or plain text. The work is done by
// DocumentExport; the window collects the choices, asks for the folder and tells what could not
// be written.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "exchange/DocumentExport.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace ExportDocFrm {
// The settings kept for the program run: the folder (empty: the open project's folder), the
// format index and the naming mode.
struct Settings {
    QString folder;
    int format = 0;
    int naming = 0;
};
extern Settings RunSettings;
void ResetExportDocFrm();
}  // namespace ExportDocFrm

// What the window needs of the open project.
struct ExportDocRequest {
    QStringList documentVariables;  // the document variables, in field order
    QString currentVariable;        // the one the main window shows
    QString projectFolder;          // where the project package lies
    // The cases as the export walks them.
    std::function<std::unique_ptr<DocumentExport::Source>()> makeSource;
    // Records the export in the command log ("PED", category 2).
    std::function<void(const QString& options)> keepLog;
};

class TExportDocDlg : public QDialog {
    Q_OBJECT
public:
    TExportDocDlg(ExportDocRequest request, QWidget* parent = nullptr);
    ~TExportDocDlg() override;

    // Asks for the folder (the title and the folder to start in); empty: cancelled. Unset, a
    // folder dialog does.
    std::function<QString(const QString& title, const QString& start)> chooseFolder;
    // Shows the dialog modally; unset, its own exec runs.
    std::function<int(QDialog*)> execDialog;

    // The choices, as the user makes them.
    void SetTicked(const QStringList& variables);
    QStringList Ticked() const;
    void SetFormat(int index);
    int Format() const;
    void SetNaming(int mode);
    int Naming() const;
    bool OkEnabled() const;
    bool DescriptorOffered() const;
    QString VariableListText() const;

    void MemoListChange();
    // Runs the export; true when it ran to its end (not cancelled at the folder, not stopped).
    bool OkBtnClick();
    // Restores the options of a logged "PED" command (LogFrm::LogOptionList) and shows the
    // dialog modally.
    int LoadLogOptions();

    // What the last run wrote and could not write.
    const DocumentExport::Result& LastResult() const { return last_; }

private:
    ExportDocRequest request_;
    QListWidget* MemoList = nullptr;
    QComboBox* FileFormat = nullptr;
    QRadioButton* isDescOnly = nullptr;
    QRadioButton* isCaseDesc = nullptr;
    QRadioButton* isRecNo = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QString folder_;
    DocumentExport::Result last_;
};
