#pragma once

#include <QDialog>

#include <functional>

#include "ai/AIOpenEnded.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace codebook {
class CodeTreeModel;
}

// "AI Coding of open-ended": the document variable whose answers are coded, what the answers
// are about, and whether the model proposes the categories or existing codes are used. OK hands
// the choices to `run` (the run itself lives outside the window) and closes the dialog.
class TAIOpenEndedDlg : public QDialog {
    Q_OBJECT
public:
    // variables: the document variables; codes: the codebook whose codes may be picked.
    TAIOpenEndedDlg(const QStringList& variables, const QString& current,
                    const codebook::CodeTreeModel& codes, QWidget* parent = nullptr);
    ~TAIOpenEndedDlg() override;

    std::function<void(const AIOpenEnded::Options&)> run;

    AIOpenEnded::Options options() const;
    void RefreshButtons();
    // The code picker beside the list of existing codes.
    void SpeedButton3Click();
    void OKBtnClick();

    // For the tests and the journey: what a user types and ticks.
    void setTopic(const QString& text);
    void selectVariable(const QString& name);
    void setInductive(bool inductive);
    void setUncodedOnly(bool on);
    void checkCode(const QString& name, bool on);
    bool okEnabled() const;
    bool descriptionEnabled() const;

private:
    void readOptions();
    void writeOptions();

    QComboBox* TextList_ = nullptr;
    QPlainTextEdit* Topic_ = nullptr;
    QCheckBox* Uncoded_ = nullptr;
    QRadioButton* Inductive_ = nullptr;
    QRadioButton* Existing_ = nullptr;
    QListWidget* Codes_ = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    const codebook::CodeTreeModel& codeTree_;
    QCheckBox* Description_ = nullptr;
    QPushButton* OKBtn_ = nullptr;
};
