#pragma once

// "Similarity Retrieval": the codings of chosen codes are the examples; paragraphs or sentences
// of the chosen documents that resemble a code's examples are listed under that code, best first,
// to be coded one by one or all at once.

#include <QDialog>
#include <QString>
#include <QStringList>

#include "retrieval/text/CodeSimilarity.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class TMain;
class THitList;

class TSimilarRetrievalDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSimilarRetrievalDlg(TMain& main);
    ~TSimilarRetrievalDlg() override;

    // "Search Options"
    QTabWidget* Pages = nullptr;
    QListWidget* MemoList2 = nullptr;  // "Documents:"
    QRadioButton* AllCodes = nullptr;
    QRadioButton* SelectedCodes = nullptr;
    QListWidget* CodesList = nullptr;
    QComboBox* StopListNames = nullptr;
    QToolButton* EditBtn = nullptr;
    QDoubleSpinBox* MinSimilarity = nullptr;
    QSpinBox* SpinEdit1 = nullptr;  // neighbours kept (developer mode)
    QListWidget* MemoList = nullptr;  // "Search in:"
    QRadioButton* Sentences = nullptr;
    QRadioButton* Paragraphs = nullptr;
    QCheckBox* UncodedOnly = nullptr;
    QPushButton* RunBtn = nullptr;
    // "Results"
    QLineEdit* SearchCode = nullptr;
    QTreeWidget* CodeList = nullptr;
    QTableWidget* HitGrid = nullptr;
    QComboBox* CodeList2 = nullptr;
    QToolButton* CodeBtn = nullptr;
    QToolButton* CodeAllBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* ReportBtn = nullptr;

    THitList& hitList() { return *hits_; }
    const SimilarRetrievalFrm::SimilarityResult& result() const { return result_; }

    void Initialize();
    void StopListNamesChange();
    void RefreshButtons();
    SimilarRetrievalFrm::SimilarityQuery Query() const;
    void RunBtnClick();
    // Shows the hits of the results tree's code of that name.
    void ShowCode(const QString& code);
    void SearchCodeChange();
    void CodeBtnClick();
    void CodeAllBtnClick();
    void DelBtnClick();

private:
    SimilarRetrievalFrm::CodeHits* currentCode();
    void removeRows(const QList<int>& rows);
    void updateButtons();

    TMain& main_;
    THitList* hits_ = nullptr;
    SimilarRetrievalFrm::SimilarityResult result_;
    SimilarRetrievalFrm::SimilarityQuery lastRun_;
    QStringList stopWords_;
    QString shownCode_;

private:
    // The steps of building the window, in the order they run.
    void buildOptionsPage(QWidget* options);
    void buildResultsPage(QWidget* results);
    void connectSignals();
};
