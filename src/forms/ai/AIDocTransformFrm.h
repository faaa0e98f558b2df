#pragma once

#include <QDialog>

#include <functional>

#include "ai/AIScriptFiles.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// "Text Transformation": the text variables sent, the task asked of each case (a data script or
// a question of the user's own), the current case or all cases, and where the answers go. OK
// hands the choices to `run` (the run itself lives outside the window); the choices stay for
// the next opening and, through the program settings, for the next run of the program.
class TAIDocTransformDlg : public QDialog {
    Q_OBJECT
public:
    enum Output { ShowText = 1, StoreVariable = 2, Both = 3 };
    struct Choices {
        QStringList variables;  // checked, in list order
        AIScriptFiles::ScriptType task;
        bool ownQuestion = false;
        bool allCases = true;
        int output = StoreVariable;
        QString newName;
    };

    explicit TAIDocTransformDlg(QWidget* parent = nullptr);
    ~TAIDocTransformDlg() override;

    // Refills the text variables, keeping the ones checked before that are still there.
    void SetVariables(const QStringList& textVariables);
    // Refills the script list from the scripts folder (its own question last) and loads the task
    // of the script chosen before, or of the first.
    void SetScripts(const QString& scriptsFolder);
    Choices choices() const;
    void RefreshButtons();
    void OKBtnClick();
    void ScriptListChange();
    void WarningBtnClick();
    void done(int result) override;
    // True to close the dialog; false shows it again (a refusal the user was told about).
    std::function<bool(const Choices&)> run;

    // For the tests and the journey: what a user ticks, picks and types, and reads.
    void checkVariable(const QString& name, bool on = true);
    void chooseScript(const QString& name);
    QStringList scriptNames() const;
    void setAllCases(bool all);
    void setOutput(int output);
    void setNewName(const QString& name);
    bool okEnabled() const;
    bool warningEnabled() const;
    QString typeLabel() const;
    QString scriptHint() const;

private:
    void applyOptions();

    QString folder_;
    AIScriptFiles::ScriptType task_;
    bool optionsRead_ = false;
    QListWidget* vars_;
    QComboBox* scripts_;
    QPushButton* warning_;
    QRadioButton *current_, *all_;
    QGroupBox* output_;
    QRadioButton *show_, *store_, *both_;
    QLineEdit* name_;
    QLabel* typeLabel_;
    QPushButton* ok_;
};
