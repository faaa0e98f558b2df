#pragma once

// "Similarity Retrieval": the codings of chosen codes are the examples; paragraphs or sentences
// of the chosen documents that resemble a code's examples are listed under that code, best first,
// to be coded one by one or all at once.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "retrieval/text/CodeSimilarity.h"
#include "retrieval/text/OtherProject.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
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
namespace services {
struct WindowServices;
}
class THitList;
class TRetrievalFrame;
namespace codebook {
class CodeTreeModel;
}

class TSimilarRetrievalDlg : public QDialog {
    Q_OBJECT
public:
    TSimilarRetrievalDlg(TMain& main, services::WindowServices& services);
    ~TSimilarRetrievalDlg() override;

    // "Search Options"
    QTabWidget* Pages = nullptr;
    // "Source:": this project, or another one chosen with the browse button.
    QRadioButton* isCurrentProject = nullptr;
    QRadioButton* isOtherProject = nullptr;
    QLineEdit* OtherProjectPath = nullptr;
    QToolButton* OpenBtn = nullptr;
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
    // "click here.": the code filter of the main window.
    QLabel* Label10 = nullptr;
    // "Code" (developer mode): the precision review codes the good hits as well.
    QCheckBox* isCoded = nullptr;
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
    QToolButton* QuoteBtn = nullptr;
    QToolButton* SpeedButton4 = nullptr;  // "Define new code"
    QToolButton* isMultilines = nullptr;
    // The button panel above the hit grid: a double click runs the precision review.
    QWidget* Panel2 = nullptr;

    // Chooses another project's file; unset, a file dialog asks (tests set it).
    std::function<QString()> chooseProjectFile;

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
    void QuoteBtnClick();
    void SpeedButton4Click();
    void Label10Click();
    void isCurrentProjectClick();
    void isOtherProjectClick();
    void OpenBtnClick();
    // Asks for another project and reads its codebook and documents; false when none was read.
    bool OpenOtherProject();
    // The precision review of a test collection (developer mode); returns the report's lines.
    QStringList Panel2DblClick();
    const QStringList& reports() const { return reports_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    SimilarRetrievalFrm::CodeHits* currentCode();
    void removeRows(const QList<int>& rows);
    void updateButtons();
    // The example documents and the codes of the chosen source, with its remembered ticks.
    void LoadMemoFields();
    void ReadCodesList();
    bool otherSource() const;
    QStringList rowTexts() const;

    TMain& main_;
    services::WindowServices& services_;
    // The hit list and the table commands.
    TRetrievalFrame* frame_ = nullptr;
    THitList* hits_ = nullptr;
    SimilarRetrievalFrm::SimilarityResult result_;
    SimilarRetrievalFrm::SimilarityQuery lastRun_;
    QStringList stopWords_;
    QString shownCode_;
    codebook::CodeTreeModel* otherTree_ = nullptr;
    OtherProject::Files other_;
    OtherProject::CancelGuard cancel_;
    // The checked example documents and codes of each source.
    QStringList thisDocs_, thisCodes_, otherDocs_, otherCodes_;
    bool filling_ = false;
    QStringList reports_;

private:
    // The steps of building the window, in the order they run.
    void buildOptionsPage(QWidget* options);
    QGroupBox* buildExamplesGroup(QWidget* options);
    QGroupBox* buildSettingsGroup(QWidget* options);
    QGroupBox* buildCompareGroup(QWidget* options);
    void buildResultsPage(QWidget* results);
    void connectSignals();
};
