#pragma once

// "Cluster Extraction": gathers every paragraph or sentence of the chosen document variables,
// clusters them by their wording and offers three cuts of the tree (tight, medium, loose) with
// their counts; "«" and "»" move all three thresholds a level tighter or looser, and a chosen cut
// is handed to the clustered coding. "Adjust Similarity Levels" sets the thresholds by hand.

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

#include "retrieval/text/ClusterExtraction.h"
#include "retrieval/text/HCluster.h"
#include "textmining/InvIndexUnit.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TClusterSettingDlg;
class TMain;
struct RetrievalChoices;

namespace ClusteredRetrievalFrm {
// The stop lists offered (those of the dictionary folders, else the program's own), sorted; the
// file of one; its words upper-cased (false when it cannot be read).
QStringList StopListFileNames();
QString StopListFile(const QString& name);
bool LoadStopListWords(const QString& name, QStringList& words);
}  // namespace ClusteredRetrievalFrm

class TClusterRetrievalDlg : public QDialog {
    Q_OBJECT
public:
    TClusterRetrievalDlg(TMain& main, TClusterSettingDlg& settings);
    ~TClusterRetrievalDlg() override;

    QTabWidget* Pages = nullptr;
    QListWidget* MemoList = nullptr;
    QRadioButton* Sentences = nullptr;
    QRadioButton* Paragraphs = nullptr;
    QCheckBox* UncodedOnly = nullptr;
    QSpinBox* MinClusterSize = nullptr;
    QComboBox* StopListNames = nullptr;
    QToolButton* EditBtn = nullptr;
    QSpinBox* NGram1 = nullptr;
    QSpinBox* NGram2 = nullptr;
    QPushButton* SearchBtn = nullptr;
    QToolButton* LevelsBtn = nullptr;
    QPushButton* Btn1 = nullptr;
    QPushButton* Btn2 = nullptr;
    QPushButton* Btn3 = nullptr;
    QToolButton* TighterBtn = nullptr;
    QToolButton* LooserBtn = nullptr;

    // Receives a chosen cut; while it runs this window is hidden.
    std::function<void(const ClusteredRetrievalFrm::ClusterHandOver&)> openClusteredCoding;
    // Answers whether to go on with a random sample; the shared confirmation unless replaced.
    std::function<bool(const QString&)> confirm;

    // Fills the lists, ticks the main window's document variable and applies the stop list.
    void Initialize();
    void ReadExclusions();
    void StopListNamesChange();
    void EditBtnClick();
    void ResetAnalysis();
    void RefreshButtons();
    void SearchBtnClick();
    void UpdateResults();
    void LooserBtnClick();
    void TighterBtnClick();
    void ResultBtnClick(QPushButton* button);
    void LevelsBtnClick();

    int hitCount() const { return nbHits_; }
    const QStringList& units() const { return hitList_; }
    const TMyCluster* cluster() const { return cluster_.get(); }
    const ClusteredRetrievalFrm::ClusterHandOver& lastHandOver() const { return handOver_; }
    TInverseIndex& index() { return index_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ClusteredRetrievalFrm::ClusterQuery query() const;
    void showPercent(int phase, int percent);
    void showNbHits(int hits);
    QPushButton* resultButton(const QString& name, QWidget* parent);

    TMain& main_;
    // The stop list and similarity level chosen last, for the next window.
    RetrievalChoices& choices_;
    TClusterSettingDlg& settings_;
    TInverseIndex index_;
    std::unique_ptr<TMyCluster> cluster_;
    QStringList hitList_;
    QStringList stopWords_;
    ClusteredRetrievalFrm::ClusterHandOver handOver_;
    int nbHits_ = 0;
    int resultUnit_ = ClusteredRetrievalFrm::UnitParagraphs;
    int resultMinSize_ = 3;
};
