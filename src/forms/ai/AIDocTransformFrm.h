#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// "Text Transformation": the text variables sent, the question asked of each case, the current
// case or all cases, and where the answers go. OK hands the choices to `run` (the run itself
// lives outside the window); the choices stay for the next opening.
class TAIDocTransformDlg : public QDialog {
    Q_OBJECT
public:
    enum Output { ShowText = 1, StoreVariable = 2, Both = 3 };
    struct Choices {
        QStringList variables;  // checked, in list order
        QString question;
        bool allCases = true;
        int output = StoreVariable;
        QString newName;
    };

    explicit TAIDocTransformDlg(QWidget* parent = nullptr);
    ~TAIDocTransformDlg() override;

    // Refills the text variables, keeping the ones checked before that are still there.
    void SetVariables(const QStringList& textVariables);
    Choices choices() const;
    void RefreshButtons();
    void OKBtnClick();
    // True to close the dialog; false shows it again (a refusal the user was told about).
    std::function<bool(const Choices&)> run;

    // For the tests and the journey: what a user ticks and types.
    void checkVariable(const QString& name, bool on = true);
    void setQuestion(const QString& text);
    void setAllCases(bool all);
    void setOutput(int output);
    void setNewName(const QString& name);
    bool okEnabled() const;

private:
    QListWidget* vars_;
    QComboBox* scripts_;
    QPlainTextEdit* question_;
    QRadioButton *current_, *all_;
    QGroupBox* output_;
    QRadioButton *show_, *store_, *both_;
    QLineEdit* name_;
    QLabel* typeLabel_;
    QPushButton* ok_;
};
