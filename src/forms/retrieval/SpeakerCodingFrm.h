#pragma once

// "Search and code speech turns": finds the speaker markers of the project's transcripts, lists
// the distinct names with their frequencies and proposed codes, lets the user untick, rename and
// recolour them, and codes every speech turn of the ticked speakers under the category
// "Speakers". Documents are changed in a scratch editor and written back into their cases; the
// document shown in the main window is never touched. Its settings live in the program settings.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "retrieval/text/SpeakerSegments.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TMain;

class TSpeakerCodingDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSpeakerCodingDlg(TMain& main);
    ~TSpeakerCodingDlg() override;

    enum Column { TickCol = 0, NameCol = 1, FreqCol = 2, CodeCol = 3, ColorCol = 4 };

    QTabWidget* Notebook = nullptr;
    // "Search Options".
    QCheckBox* CbPrefix = nullptr;
    QLineEdit* ebPrefix = nullptr;
    QCheckBox* cbIncludePrefix = nullptr;
    QCheckBox* CbSuffix = nullptr;
    QLineEdit* ebSuffix = nullptr;
    QCheckBox* CbUppercase = nullptr;
    QCheckBox* CBMaxLength = nullptr;
    QSpinBox* sbMaxLength = nullptr;
    QCheckBox* MinimumFreq = nullptr;
    QSpinBox* sbMinFreq = nullptr;
    QRadioButton* RbAllCases = nullptr;
    QRadioButton* rbCurrentCase = nullptr;
    QListWidget* MemoList = nullptr;
    QPushButton* RunBtn = nullptr;
    // "Results".
    QTableWidget* AGrid = nullptr;
    QToolButton* DelBtn = nullptr;
    QPushButton* CodeAllBtn = nullptr;

    // Picks a colour for a row; tests replace it.
    std::function<bool(QColor& color)> chooseColor;

    SpeakerCodingFrm::SpeakerParams Params() const;
    void RefreshButtons();
    void RunBtnClick();
    void codeallbtnClick();
    void DelBtnClick();
    // A "Code" cell edited: the name made valid, and the colour of a row with that code taken.
    void AGridCellValidate(int row);
    void AGridClickCell(int row, int column);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The steps of building the window, in the order they run.
    void buildOptionsPage(QWidget* page1);
    void buildResultsPage(QWidget* page2);
    void connectSignals();
    void readSettings();
    void writeSettings();
    void fillResults(const QVector<SpeakerCodingFrm::SpeakerEntry>& entries);
    void colorRow(int row, const QColor& color);
    QColor rowColor(int row) const;

    TMain& main_;
    SpeakerCodingFrm::SpeakerParams lastSearch_;
    SpeakerCodingFrm::ExistingCodes existing_;
    bool activated_ = false;
    bool filling_ = false;
};
