#pragma once

// "Python Editor": the script that classification models with a Python preprocessing routine
// pass every text through, with a sample text to try it on. Created with the main window and
// kept for the whole run; its script starts as the function template.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TPythonDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPythonDlg(QWidget* parent = nullptr);

    // Runs the editor's script over the text (see PythonScript::GetScriptValue).
    QString GetScriptValue(const QString& text);
    bool ScriptModified() const { return FScriptModified; }

    void btnTestClick();
    void mmScriptChange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* mmScript = nullptr;
    QPlainTextEdit* mmText = nullptr;
    QPlainTextEdit* mmResults = nullptr;
    QPushButton* btnTest = nullptr;
    bool FScriptModified = false;
    QString FScriptName;
};
