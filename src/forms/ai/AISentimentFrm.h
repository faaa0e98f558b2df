#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace codebook {
class CodeTreeModel;
}

// "AI Sentiment Analysis": the document variable, the scale, and what the run keeps: a score
// variable, the pros and cons as two document variables, and the features found in them shown in
// the sentiment preview. OK hands the choices to `run` (the run lives outside the window).
class TAISentimentDlg : public QDialog {
    Q_OBJECT
public:
    struct Options {
        QString variable;
        bool uncodedOnly = false;
        QString topic;
        int scale = 2;
        bool score = false;
        QString scoreName;
        bool prosCons = false;
        QString prefix;
        bool coding = true;
        bool inductive = true;
        bool description = false;
        QStringList pickedCodes;
    };

    TAISentimentDlg(const QStringList& variables, const QString& current,
                    const codebook::CodeTreeModel& codes, QWidget* parent = nullptr);
    ~TAISentimentDlg() override;

    std::function<void(const Options&)> run;

    Options options() const;
    void RefreshButtons();
    // The code picker beside the list of existing codes.
    void SpeedButton3Click();
    void OKBtnClick();
    // What the name fields let through: letters A to Z, digits and "_", no leading digit, at most
    // the given length.
    static QString CleanName(const QString& text, int maxLength);

    // For the tests and the journey.
    void setTopic(const QString& text);
    void setScale(int scale);
    void setScore(bool on, const QString& name);
    void setProsCons(bool on, const QString& prefix);
    void setCoding(bool on, bool inductive);
    void checkCode(const QString& name, bool on);
    bool okEnabled() const;
    QLineEdit* scoreNameField() const { return VarName_; }
    QLineEdit* prefixField() const { return Prefix_; }

private:
    void readOptions();
    void writeOptions();

    QComboBox *TextList_ = nullptr, *Scale_ = nullptr;
    QCheckBox *Uncoded_ = nullptr, *Score_ = nullptr, *ProsCons_ = nullptr, *Coding_ = nullptr,
              *Description_ = nullptr;
    QPlainTextEdit* Topic_ = nullptr;
    QLineEdit *VarName_ = nullptr, *Prefix_ = nullptr;
    QRadioButton *Inductive_ = nullptr, *Existing_ = nullptr;
    QListWidget* Codes_ = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    const codebook::CodeTreeModel& codeTree_;
    QPushButton* OKBtn_ = nullptr;
};
