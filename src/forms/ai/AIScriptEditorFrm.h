#pragma once

#include <QDialog>

#include <functional>

#include "ai/AIScriptFiles.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// "AI Script Creating": writes and reads an AI data script, the task that the text
// transformation runs over one document or over every case.
class TAIScriptEditorDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAIScriptEditorDlg(QWidget* parent = nullptr);
    // The file dialog of Load; tests put their own in place.
    std::function<QString(const QString& folder)> chooseScript;

    bool LoadScript(const QString& fileName);
    void ClearForm();
    void SaveBtnClick();
    void LoadBtnClick();
    // The script as the fields hold it.
    AIScriptFiles::ScriptType script() const;
    // Fills the fields as a user would (tests).
    void fill(const AIScriptFiles::ScriptType& s);
    // Types into the descriptive name key by key; refused characters do not come in.
    void typeDescriptiveName(const QString& keys);
    QString descriptiveName() const;
    bool saveEnabled() const;
    bool valueLabelsShown() const;
    QString saveFolder() const { return saveFolder_; }

private:
    void refresh();

    QString saveFolder_;
    QLineEdit* PublicName = nullptr;
    QLineEdit* ShortName = nullptr;
    QPlainTextEdit* Description = nullptr;
    QPlainTextEdit* Role = nullptr;
    QPlainTextEdit* MultipleTask = nullptr;
    QPlainTextEdit* SingleTask = nullptr;
    QComboBox* SingleLine = nullptr;
    QPlainTextEdit* Warning = nullptr;
    QSpinBox* Blocksize = nullptr;
    QComboBox* VariableType = nullptr;
    QLabel* ValueLabelsLbl = nullptr;
    QPlainTextEdit* ValueLabels = nullptr;
    QLineEdit* SuggestedName = nullptr;
    QPushButton* SaveBtn = nullptr;
};

// "Script Selection": which scripts the text transformation offers. Unchecked scripts move to
// the "Others" folder, checked ones back; Edit and New open the script editor.
class TAIScriptSelectionDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAIScriptSelectionDlg(QWidget* parent = nullptr);
    std::function<int(QDialog*)> execDialog;
    // Lets tests reach the editor Edit and New open before it shows.
    std::function<void(TAIScriptEditorDlg&)> editorOpened;

    // Lists the scripts and shows the dialog.
    int Execute();
    void accept() override;
    void EditBtnClick();
    void NewBtnClick();

    // What a user sees and does (tests).
    QVector<AIScriptFiles::ScriptEntry> entries() const;
    void setShown(const QString& name, bool shown);
    void select(const QString& name);
    bool editEnabled() const;

private:
    void fillList();
    int runModal(QDialog* d);

    QListWidget* Scripts = nullptr;
    QPushButton* EditBtn = nullptr;
};
