#pragma once

// "Semi-Automatic Spelling Correction": finds the words of the project's documents that the
// dictionaries do not know, proposes corrections in a table with two tabs ("Best suggestions",
// "Remaining"), collects the user's actions (ignore, add to the dictionary, replace) and
// performs them on every document and on the user's correction file. Also its filter panel and
// the "Replace Word" dialog.

#include <QDialog>

#include <functional>

#include "textmining/UnknownWords.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabBar;
class QTableWidget;
class QTimer;
class QToolButton;
class TMain;

// "Replace Word": the replacement of one word, with the speller's suggestions.
class TReplaceWithDlg : public QDialog {
    Q_OBJECT
public:
    explicit TReplaceWithDlg(QWidget* parent = nullptr);
    QLineEdit* FromStr;
    QLineEdit* ToStr;
    QListWidget* Suggested;
    QPushButton* AddBtn;
    QPushButton* OkBtn;
    QPushButton* BitBtn2;
    void ToStrChange();
    void AddBtnClick();
};

// The filter panel: minimum score and which letter cases to show.
class TFilterUnknownDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFilterUnknownDlg(QWidget* parent = nullptr);
    QSpinBox* MinScore;
    QRadioButton* AnyCase;
    QRadioButton* LowerCases;
    QRadioButton* UpperCases;
    QToolButton* SpeedButton1;
    // Told of every change of the panel.
    std::function<void(int minScore, UnknownWords::TCases cases)> changed;
    void MinScoreClick();
};

class TUnknownWordsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TUnknownWordsDlg(TMain& main);

    QLabel* Label4;
    QLabel* Label3;
    QLabel* Label1;
    QListWidget* MemoList;
    QPushButton* RunBtn;
    QTabBar* WGridNo;
    QToolButton* FilterBtn;
    QToolButton* CopyTableBtn;
    QToolButton* SaveTableBtn;
    QTableWidget* WGrid;
    QPushButton* IgnoreBtn;
    QPushButton* ToSpellBtn;
    QPushButton* ReplaceBtn;
    QPushButton* EditReplaceBtn;
    QPushButton* RemoveActionBtn;
    QLabel* Label2;
    QListWidget* ActionList;
    QPushButton* ApplyChangesBtn;
    QTimer* Timer1;
    QMenu* PopupMenu;
    TFilterUnknownDlg* FilterPanel;

    // Set by the opening command: the next showing rebuilds the variable list.
    bool Reinitialise = true;
    UnknownWords::TCorrectionTable& table() { return table_; }
    // Dialogs shown by the window (the "Replace Word" dialog, the filter panel); tests answer
    // them.
    std::function<int(QDialog*)> execDialog;
    // The text of "Find in table..."; a prompt unless a test sets it.
    std::function<bool(QString& text, bool& matchCase, bool& wholeWord)> askFindText;

    void FindUnknownWords();
    void FillTable();
    void CheckButtons();
    void ClearData();
    void ShowDictName();
    void Label3Click();
    void RemoveBtnClick();
    void ToSpellBtnClick();
    void ReplaceBtnClick(bool editMode = false);
    void RemoveActionBtnClick();
    void ApplyChangesBtnClick();
    void FilterBtnClick();
    void Find1Click();
    void Retrieve1Click();
    void asHTML1Click();
    void asText1Click();
    void SaveTableBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    UnknownWords::TTab tab() const;
    // The grid's data rows that are selected, or the current row; in grid order.
    QList<int> chosenRows(bool withCurrent) const;
    QString wordAt(int row) const;
    void removeGridRows(const QList<int>& rows);
    void refreshActions();
    int execChild(QDialog* dialog);

    TMain& main_;
    UnknownWords::TCorrectionTable table_;
    QStringList SpellDocVar;
    QString caption_;

private:
    // The steps of building the window, in the order they run.
    void createWidgets();
    void layOutWidgets();
    void connectSignals();
};
