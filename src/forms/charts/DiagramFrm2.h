#pragma once

// The Link Analysis page of the co-occurrence window: the network of the analysed items drawn
// on a graphics scene, with the toolbar and popup menu that edit it, lay it out, step through
// its earlier states, retrieve the codings behind it and export it. The diagram itself (node
// lists, links, thresholds, layouts, undo ring) is LinkDiagram's; this page shows its canvas
// and turns clicks into its operations.

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "multivariate/linkdiagram/LinkDiagram.h"
#include "multivariate/linkdiagram/LinkLayouts.h"

class QComboBox;
class QGraphicsScene;
class QLineEdit;
class QMenu;
class QPrinter;
class QSlider;
class QToolButton;
class TDiagramView;
class TDualListDlg;
class TEditBlockDlg;
class TEditBlocksDlg;
class TSizingDlg;

class TDiagramDlg : public QWidget {
    Q_OBJECT
public:
    // What the co-occurrence window offers the page.
    struct Host {
        // Codes are clustered and the occurrence rule is not "within case".
        std::function<bool()> retrievalAllowed;
        // The hit search for the items and pairs (node lines, then "a<TAB>b" lines).
        std::function<void(const QStringList& items, const QStringList& pairs)> retrieve;
        std::function<void(const QImage&)> savePicture;
        // A report page holding the diagram's snapshot stream.
        std::function<void(const QString& title, const QString& comment, const QByteArray& stream)> appendDiagram;
        // The page set-up of "Print Diagram" (true to go on); without it the dialog is shown.
        std::function<bool(QPrinter&)> choosePrinter;
        // Shows the print preview modally; without it the preview is shown.
        std::function<int(QDialog*)> runPreview;
    };

    explicit TDiagramDlg(Host host, QWidget* parent = nullptr);
    ~TDiagramDlg() override;

    // Docks the page into the co-occurrence window's page.
    void Attach(QWidget* page);
    void CreateDiagram(std::shared_ptr<const Ordixdyn::T2dMatrix> bigMatrix, const QStringList& labels, int nbLevels,
                       const QStringList& targets);

    // The model the page shows (tests read the computed positions there).
    LinkDiagram::TLinkDiagram& diagram() { return d_; }
    // The drawing as the scene shows it, at the zoom in force (the used extent, margin 20).
    QImage renderImage() const;
    // "Print Diagram": the page set-up (Letter, portrait, 25.4 mm margins to start with), then the
    // print preview, from which the user prints.
    void PrintBtnClick();
    // Draws the diagram on one page of the printer, as large as the page allows.
    static void PaintDiagramPage(QPrinter& printer, const QImage& image);
    // Lets tests reach the host's printing hooks.
    Host& host() { return host_; }
    QByteArray renderSvg() const;
    QGraphicsScene* scene() const;
    TDualListDlg* selectionDialog() const { return dual_; }
    TSizingDlg* sizingDialog() const { return sizing_; }
    TEditBlockDlg* lookEditor() const { return editBlock_; }

    // Commands, by the names of their buttons.
    void selectGraph();
    void ApplyForceClick();
    void CircleLinkClick();
    void isMDSClick();
    void StopbtnClick();
    void Delete1Click();
    void Onelevel1Click();
    void twoLevel1Click();
    void Addlink1Click();
    void Addlink2ndlevel1Click();
    void getNeighborsBothClick();
    void Retrieve1Click();
    void Edit1Click();
    void BtnSelectClick();
    void BtnAddLinkClick();
    void SelectBtnClick();
    void AdvTrackBar1Change(int position);
    void ZoomBtnClick();
    void ZoomOutBtnClick();
    void FitBtnClick();
    void ZoomRegionBtnClick();
    void isPanningClick();
    void isSelectClick();
    void isLinkValueClick();
    void SetupBtnClick();
    void UndoBtnClick();
    void RedoBtnClick();
    void ToReportBtnClick();
    void SaveChart2Click();
    void MenuItem4Click();  // copy as bitmap
    void MenuItem5Click();  // copy as a vector drawing
    // A double click on a node (re-target), with Shift for two levels.
    void DoubleClickNode(bool shift);
    // Applies the Selection dialog's choice.
    void SelectNewWords(const QStringList& words, int selMetho, int pathSelection, double nodeSim, double linkSim);
    // Redraws the scene from the model after a change outside the page (look editor, sizing).
    void refresh();

    struct Buttons {
        bool cut, config, retrieval, mds, circle, addLink, select, undo, redo;
    };
    Buttons buttonStates() const;
    QStringList popupActions() const;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void buildToolbar();
    void syncFromScene();
    void rebuildScene();
    void RefreshButtons();
    void CheckUndoButtons();
    void afterEdit();
    void applyLayoutButton();
    LinkLayouts::ForceHooks forceHooks();
    void contextMenuAt(const QPoint& globalPos);

    Host host_;
    LinkDiagram::TLinkDiagram d_;
    LinkLayouts::ForceParameters params_;
    bool stopFlag_ = false;
    TDiagramView* view_ = nullptr;
    QToolButton *CutBtn = nullptr, *KeywordRetrievalBtn = nullptr, *ConfigBtn = nullptr, *SelectItemsBtn = nullptr,
                *BtnAddLink = nullptr, *SelectBtn = nullptr, *isSelect = nullptr, *isPanning = nullptr,
                *ZoomRegionBtn = nullptr, *FitBtn = nullptr, *ZoomBtn = nullptr, *ZoomOutBtn = nullptr,
                *isLinkValue = nullptr, *SizingBtn = nullptr, *UndoBtn = nullptr, *RedoBtn = nullptr,
                *isForce = nullptr, *isCircle = nullptr, *isMDS = nullptr, *ToReportBtn = nullptr, *SaveBtn = nullptr,
                *PrintBtn = nullptr, *CopyBtn = nullptr, *Stopbtn = nullptr;
    QSlider* AdvTrackBar1 = nullptr;
    QComboBox* DgrZoomSelector1 = nullptr;
    QLineEdit* Memo[6] = {};
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    TDualListDlg* dual_ = nullptr;
    TEditBlockDlg* editBlock_ = nullptr;
    TEditBlocksDlg* editBlocks_ = nullptr;
    TSizingDlg* sizing_ = nullptr;
    bool updatingTrackBar_ = false;
    bool rebuilding_ = false;
    friend class TDiagramView;
};
