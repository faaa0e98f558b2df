#pragma once

// "Content Analysis": which text the text-mining companion analyses (the document variables,
// all their text or only the segments of chosen codes) and what it relates it to (nothing, the
// codes or categories assigned to the segments, or other case variables). The choices are kept
// for the run and pre-tick the lists when the dialog is next made.

#include <QDialog>
#include <QStringList>

#include "textmining/CompanionHandOver.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace services {
class CodePicker;
}

class TCADialog : public QDialog {
public:
    // The code side of the dialog: the codes of the code tree in tree order, whether the user
    // has the coding-features right (without it neither the code choice nor "Assigned codes or
    // category" is offered), and the picker behind the two code buttons (none: no buttons).
    struct CodeChoice {
        QStringList codes;
        bool codingRight = false;
        services::CodePicker* picker = nullptr;
    };

    // textVariables: the document variables; otherVariables: every other case variable;
    // shown: the document variable the main window shows (ticked when nothing was chosen before).
    TCADialog(QWidget* parent, const QStringList& textVariables, const QStringList& otherVariables,
              const QString& shown, const CodeChoice& codes);
    // Without the code side: all text, related to nothing or to other variables.
    TCADialog(QWidget* parent, const QStringList& textVariables, const QStringList& otherVariables,
              const QString& shown);

    QStringList textChoice() const;
    QStringList otherChoice() const;  // empty unless related to other variables
    bool relatedToVariables() const;
    // Every choice of the dialog.
    textmining::AnalysisChoice choice() const;
    // "Additional variables:" copied into the segment table (related to the codes only).
    QStringList additionalChoice() const;
    // The command-log text of the analysis.
    QString logText() const;
    // Sets the choices from a logged analysis (as logText wrote it).
    void loadLogOptions(const QString& logged);

    // The last choices of the run, as check-list texts ("[A B]", codes "[A;B]").
    static QString LastText;
    static QString LastOther;
    static QString LastCodes;

    // For tests: ticks the named items of the lists and chooses the relation.
    void choose(const QStringList& text, const QStringList& other, bool withVariables);
    // For tests: the coded segments of the codes (is or is not) and the relation to the codes.
    void chooseCodes(const QStringList& codes, bool isNot, bool withCodes, bool remainingText,
                     const QStringList& additional);
    QPushButton* okButton() const { return OkBtn; }

private:
    QWidget* buildTextGroup(const QStringList& codes);
    QWidget* buildRelationGroup();
    void UpdateControls();
    void OkBtnClick();
    void SpeedButton4Click();
    void SpeedButton1Click();

    services::CodePicker* picker_ = nullptr;
    QListWidget* EditTextVar;
    QWidget* CodePanel;
    QRadioButton* SelectAll;
    QRadioButton* SelectCoded;
    QComboBox* IsIncluded;
    QListWidget* SelectCode;
    QToolButton* SpeedButton4;
    QToolButton* SpeedButton1;
    QRadioButton* WithNothing;
    QRadioButton* WithCode;
    QRadioButton* WithVar;
    QListWidget* EditNumVar;
    QCheckBox* RemainingText;
    QLabel* Label2;
    QListWidget* EditNumVar2;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
};
