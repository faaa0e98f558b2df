#pragma once

// The Selection dialog of the link-analysis page: target items moved between two lists, the
// level of neighbours, and the node and link similarities, set directly or through the number
// of nodes and links they would give. "Apply" regenerates the diagram and leaves the dialog
// open. The counts run on a copy of the page's node lists, so the drawing stays as it is until
// "Apply".

#include <QDialog>

#include <functional>

#include "multivariate/linkdiagram/LinkDiagram.h"

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

class TDualListDlg : public QDialog {
    Q_OBJECT
public:
    TDualListDlg(LinkDiagram::TLinkDiagram& diagram, QWidget* parent = nullptr);

    // Fills both lists and both similarities from the diagram; activated: as on showing.
    void fill(bool activated);
    std::function<void(const QStringList& words, int level, int pathSelection, double nodeSim, double linkSim)> apply;

    QStringList sourceItems() const;
    QStringList destinationItems() const;
    // What the user does, for the journey tests.
    void selectSource(const QStringList& labels);
    void IncludeBtnClick();
    void ExcludeBtnClick();
    void setLevel(int level);
    void setDirectLinks(bool on);
    void setTargetsOnly(bool on);
    void moveNodeTrackBar(int thousandths);
    void moveLinkTrackBar(int thousandths);
    void setNodeCount(int n);
    void setLinkCount(int n);
    void search(const QString& text);
    void OKBtnClick();
    bool applyEnabled() const;
    double nodeSimilarity() const;
    double linkSimilarity() const;
    int nodeCount() const;
    int linkCount() const;

private:
    void RefreshButtons(QObject* control);
    void SetButtons();
    void UpdateInfo(QObject* control);
    void MoveSelected(QListWidget* from, QListWidget* to);
    void SimTrackBarChange();
    void SimTrackBar2Change();
    int level() const;

    LinkDiagram::TLinkDiagram& d_;
    QListWidget *SrcList = nullptr, *DstList = nullptr;
    QPushButton *IncludeBtn = nullptr, *ExcludeBtn = nullptr, *OKBtn = nullptr, *CancelBtn = nullptr;
    QCheckBox *CheckBoxTarget = nullptr, *chkBoxDirectLinks = nullptr;
    QLineEdit* MemoSearch = nullptr;
    QRadioButton *NoLink = nullptr, *Level1Links = nullptr, *Level2Links = nullptr;
    QDoubleSpinBox *SimValue = nullptr, *SimValue2 = nullptr;
    QSlider *SimTrackbar = nullptr, *SimTrackBar2 = nullptr;
    QSpinBox *NbBlocks = nullptr, *NbLinks = nullptr;
    int prevBlocks_ = 5, prevLinks_ = 5;
    bool updating_ = false;
};
