#pragma once

// "Content Analysis": which document variables the text-mining companion analyses and what it
// relates them to (nothing, or other case variables). The choices are kept for the run and
// pre-tick the lists when the dialog is next made.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;
class QRadioButton;

class TCADialog : public QDialog {
public:
    // textVariables: the document variables; otherVariables: every other case variable;
    // shown: the document variable the main window shows (ticked when nothing was chosen before).
    TCADialog(QWidget* parent, const QStringList& textVariables, const QStringList& otherVariables,
              const QString& shown);

    QStringList textChoice() const;
    QStringList otherChoice() const;  // empty unless related to other variables
    bool relatedToVariables() const;
    // The command-log text of the analysis.
    QString logText() const;
    // Sets the choices from a logged analysis (as logText wrote it).
    void loadLogOptions(const QString& logged);

    // The last choices of the run, as check-list texts ("[A B]").
    static QString LastText;
    static QString LastOther;

    // For tests: ticks the named items of the lists and chooses the relation.
    void choose(const QStringList& text, const QStringList& other, bool withVariables);
    QPushButton* okButton() const { return OkBtn; }

private:
    void UpdateControls();
    void OkBtnClick();

    QListWidget* EditTextVar;
    QRadioButton* SelectAll;
    QRadioButton* WithNothing;
    QRadioButton* WithVar;
    QListWidget* EditNumVar;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
};
