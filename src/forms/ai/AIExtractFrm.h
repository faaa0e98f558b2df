#pragma once

// "AI Extraction / Summarization" and "AI Text Extractor": one document variable of the cases sent
// to a language model with a fixed instruction. The windows only gather the choices; the runs are
// the AI windows' (TAIAssistant::Extract, TAIAssistant::TextExtractor).

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TDM;

// What the two dialogs work on: the open project's data module, its document variables with the
// one shown, and the main window's steps around a change of the case table.
struct TExtractPort {
    TDM* dm = nullptr;
    QStringList documentVariables;
    QString currentVariable;
    std::function<void()> saveModifications;  // the shown document reaches the table first
    std::function<void()> afterStore;         // the case shown again
};

class TAIExtractDlg : public QDialog {
    Q_OBJECT
public:
    struct Choices {
        QString variable;  // the document variable sent
        bool summary = false;
        QString subject;   // as typed
        bool allCases = false;
        QString newName;   // the variable of the answers (all cases)
    };
    TAIExtractDlg(const QStringList& documentVariables, const QString& current, QWidget* parent = nullptr);

    // Runs the choices when OK is pressed; false keeps the dialog open (the user declined to
    // overwrite a variable, or the name was refused).
    std::function<bool(const Choices&)> run;

    Choices choices() const;
    void RefreshButtons();
    void OKBtnClick();
    void focusName();

    // What a user picks and types (tests).
    void setSummary(bool summary);
    void setSubject(const QString& text);
    void setAllCases(bool all);
    void setNewName(const QString& text);
    void chooseVariable(const QString& name);
    bool okEnabled() const;
    bool nameEnabled() const;
    QString newName() const;
    QString subjectCaption() const;

private:
    QComboBox* DocList = nullptr;
    QRadioButton* Extraction = nullptr;
    QRadioButton* Summary = nullptr;
    QLabel* SubjectLabel = nullptr;
    QPlainTextEdit* TopicText = nullptr;
    QRadioButton* CurrentCase = nullptr;
    QRadioButton* AllCases = nullptr;
    QLabel* StoreLabel = nullptr;
    QLineEdit* Varname = nullptr;
    QPushButton* OKBtn = nullptr;
};

class TAIExtractorDlg : public QDialog {
    Q_OBJECT
public:
    TAIExtractorDlg(const QStringList& documentVariables, const QString& current, QWidget* parent = nullptr);

    // Runs the extraction of the elements listed from the variable's documents; the dialog stays
    // open for another run.
    std::function<void(const QString& variable, const QString& elements)> run;

    void OKBtnClick();
    void chooseVariable(const QString& name);
    void setElements(const QString& text);
    bool okEnabled() const;

private:
    void refresh();

    QComboBox* DocList = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* OKBtn = nullptr;
};
