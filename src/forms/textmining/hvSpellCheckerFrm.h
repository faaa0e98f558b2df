#pragma once

// "Spellchecker": the dialog of the manual spell check, shown for each word of the current
// document that the dictionaries do not know. It keeps the check's Ignore All and Change All
// choices between the words of one check.

#include <QDialog>

#include <functional>

#include "textmining/SpellCheckDocument.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class THvSpeller;

namespace richtext {
class RichText;
}

class TSpellCheckDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSpellCheckDlg(QWidget* parent = nullptr);

    // Checks the editor's text, showing the dialog for every unknown word (through execDialog
    // when set, so that tests can answer it). Returns the number of words replaced.
    int SpellCheckDocument(THvSpeller& speller, richtext::RichText& editor, bool resetAfter, bool ignoreUpper,
                           bool ignoreDigits);
    // Forgets the Ignore All and Change All choices.
    void ResetSpellChecker() { state_.Reset(); }
    const hvSpellCheckerFrm::TSpellCheckState& state() const { return state_; }

    std::function<int(QDialog*)> execDialog;

    QLabel* Label1;
    QLineEdit* NotFound;
    QLabel* Label2;
    QListWidget* Suggestions;
    QPushButton* btnChange;
    QPushButton* BtnChangeAll;
    QPushButton* BtnIgnoreOnce;
    QPushButton* btnIgnoreAll;
    QPushButton* btnAddToDictionary;
    QPushButton* btnUndoEdit;
    QPushButton* Button7;
    QCheckBox* IsIgnoreUpCase;
    QCheckBox* isIgnoreNumber;

    void RefreshButtons();

private:
    hvSpellCheckerFrm::TSpellDecision ask(const hvSpellCheckerFrm::TSpellQuestion& question);
    void choose(hvSpellCheckerFrm::TSpellAnswer answer);

    hvSpellCheckerFrm::TSpellCheckState state_;
    QString NotFoundWord;
    bool WordEdited = false;
    hvSpellCheckerFrm::TSpellDecision decision_;
};
