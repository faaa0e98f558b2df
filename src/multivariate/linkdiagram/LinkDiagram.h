#pragma once

// The link-analysis diagram without its window: which items become nodes for a set of targets
// and a number of neighbour levels, the distance matrix of those nodes, which pairs are linked
// and how the links look, the thresholds that choose them, "Add more links", the joining of
// separate clusters, the association-strength track bar, editing, the counts and searches of
// the Selection dialog and the undo ring. The window (DiagramFrm2) shows the canvas this
// builds and calls these operations from its buttons.
//
// Indexes: the similarity matrix and the node distance matrix are 1-based (T2dMatrix); canvas
// node k (0-based) is row k + 1 of the distance matrix and label k of BlockLabels.

#include "multivariate/linkdiagram/LinkCanvas.h"
#include "multivariate/numeric/Ordixdyn.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace kv::rt {
class TCustomIniFile;
}

namespace LinkDiagram {

// A list of labels, each with a number. Sorted lists compare labels without regard to case
// and ignore a label already present; unsorted ones keep the order of adding.
class TLabelList {
public:
    explicit TLabelList(bool sorted = true) : sorted_(sorted) {}
    // The position of the label, or -1 when it was already there and ignored.
    int add(const QString& label, double value = 0);
    int indexOf(const QString& label) const;
    bool contains(const QString& label) const { return indexOf(label) >= 0; }
    bool remove(const QString& label);
    void removeAt(int i);
    void clear();
    int size() const { return int(labels_.size()); }
    bool isEmpty() const { return labels_.isEmpty(); }
    const QString& label(int i) const { return labels_[i]; }
    double value(int i) const { return values_[std::size_t(i)]; }
    const QStringList& labels() const { return labels_; }
    // Put into label order (case-insensitive), making the list sorted.
    void sortByLabel();
    // Larger value first; equal values by label in character-code order. The list stops
    // being sorted by label.
    void sortByValue();

private:
    bool sorted_;
    QStringList labels_;
    std::vector<double> values_;
};

// The per-level node look of the look defaults ("TargetBlocks", "Level1Blocks", "Level2Blocks").
struct LevelLook {
    int size = 30;
    int shape = 1;  // 0 "Square", 1 "Circle", 2 "Diamond", 3 "Round Square"
    LinkCanvas::Font font;
    QRgb color = qRgb(255, 0, 0);
};

struct Looks {
    LevelLook target, level1, level2;
    LinkCanvas::Font linkFont{QStringLiteral("Tahoma"), 0, 6, 0xFF000000};
    int linkStyle = 0;
    static Looks Defaults();
    // Reads the three level sections and "LinksOptions"; a missing key keeps its default.
    void read(kv::rt::TCustomIniFile& ini);
    void write(kv::rt::TCustomIniFile& ini) const;
};

// The shape a look's choice gives; any other choice is an ellipse.
LinkCanvas::Shape ShapeOfChoice(int choice);
// The look editor's choice for a block's shape.
int ChoiceOfShape(LinkCanvas::Shape shape);

// The sizing dialog's values; the first three are kept in "Lexmetra.ini", section "Link".
struct Sizing {
    int nodeSize = 30, nodeTextSize = 8, linkTextSize = 5;
    double linkWidthFactor = 1.0;
    void read(kv::rt::TCustomIniFile& ini);
    void write(kv::rt::TCustomIniFile& ini) const;
};

// Which items are nodes: the targets, their primary and secondary neighbours, and the node
// distance matrix. Copying it is cheap (the similarity matrix is shared), so counts can run on
// a copy while the diagram stays as it is.
class TNodeSelection {
public:
    std::shared_ptr<const Ordixdyn::T2dMatrix> BigMatrix;
    QStringList ListOfLabels;
    TLabelList TargetList, Level1List, Level2List;
    TLabelList WordListPos;  // value: the item's row in BigMatrix
    TLabelList BlockLabels;
    std::shared_ptr<Ordixdyn::T2dMatrix> BMatrix;
    double BlockSimThreshold = 0.07;

    // The row of a label in BigMatrix (1-based), 0 when it is not an item.
    int rowOf(const QString& label) const;
    bool isTarget(const QString& label) const { return TargetList.contains(label); }
    bool isPrimary(const QString& label) const { return Level1List.contains(label) && !isTarget(label); }
    int nodeCount() const { return WordListPos.size(); }
    // 1 - BMatrix(a, b): the similarity of two nodes (1-based rows).
    double similarity(int a, int b) const { return 1 - BMatrix->GetVal(a, b); }

    void CreateLinks(const QStringList& currentTargets, int selMetho, bool isMax, bool initial);
    void CreateBMatrix();

private:
    void AddToList(const QStringList& list, int level, TLabelList& pos, TLabelList& val, int cap);
};

// The track bar of association strengths: minimum, maximum, position.
struct TrackBar {
    int minimum = 1, maximum = 1, position = 1;
};

// The undo ring of up to 10 snapshots, shared by every diagram of the run.
class TUndoRing {
public:
    static constexpr int kSlots = 10;
    void saveToBuffer(const QByteArray& canvas);
    // "Previous diagram" / "Next diagram": the current canvas goes into the slot on screen, the
    // neighbouring slot comes back (empty when there is none).
    QByteArray undo(const QByteArray& current);
    QByteArray redo(const QByteArray& current);
    bool canUndo() const;
    bool canRedo() const;
    int slotCount() const { return int(streams_.size()); }
    int writePos() const { return writePos_; }
    int pos() const { return pos_; }
    const QByteArray& slot(int i) const { return streams_[std::size_t(i)]; }
    void reset();

private:
    std::vector<QByteArray> streams_;
    int writePos_ = 0, pos_ = 0;
};

// What the buttons of the page may do now.
struct ButtonStates {
    bool cut = false, config = false, retrieval = false, mds = false, circle = false, addLink = false,
         select = false;
};

// The node and link lists handed to the co-occurrence window's hit search.
struct RetrievalLists {
    QStringList nodes;  // sorted, no duplicates
    QStringList links;  // "source<TAB>target"
    QString nodeText() const;
    QString linkText() const;
};

class TLinkDiagram;

// What carries from one diagram to the next during a run, whichever window shows it: the
// thresholds, the levels and last layout, the link-width factor and the undo ring.
struct RunState {
    double LinkSimThreshold = 0.07, BlockSimThreshold = 0.07;
    int DiagramLevels = 0, LastLayout = 1;
    double linkWidthFactor = 1.0;
    TUndoRing undo;
    void loadInto(TLinkDiagram& d) const;
    void takeFrom(const TLinkDiagram& d);
};
RunState& Run();
// For tests: the state of a fresh run.
void ResetRun();

class TLinkDiagram {
public:
    TLinkDiagram();

    // Unit state that carries from one diagram to the next.
    TNodeSelection sel;
    double LinkSimThreshold = 0.07;
    int DiagramLevels = 0;
    int LastLayout = 1;
    std::vector<int> ComponentSizes;
    // One entry per link made by generation or "Add more links": its similarity (as value and as
    // general-format text) and the link's tag, in the order of the values, equal values in the
    // order of adding.
    struct LinkValue {
        double value = 0;
        QString text;
        int tag = 0;
    };
    std::vector<LinkValue> LinkValueList;
    LinkCanvas::TCanvas canvas;
    TrackBar trackBar;
    Looks looks = Looks::Defaults();
    Sizing sizing;
    bool showLinkValues = true;
    // Whether the co-occurrence window allows retrieval (codes, not "within case").
    bool retrievalAllowed = false;

    // Applies the layout of the pressed layout button; the window sets it.
    std::function<void()> ApplyLayout;
    // A seed for the random placement and names; without one the clock seeds them.
    std::optional<quint32> Seed;

    // The entry from the co-occurrence window.
    void CreateDiagram(std::shared_ptr<const Ordixdyn::T2dMatrix> bigMatrix, const QStringList& labels, int nbLevels,
                       const QStringList& targets);
    // Nodes and links for the current node lists; pathSelection 0 all pairs, 1 or 2 direct only.
    void GenerateDiagram(int pathSelection);
    double GetMinimumTargetSimilarity();
    double GetPctTargetSimilarity(int pct, int selMethod);
    double GetDefaultTargetSimilarity(int pct);
    // "Add more links".
    void BtnAddLinkClick();
    void AddNewLinks(double newMinLink, double oldMinLink);
    void AddLinksUntilOneCluster();
    void AddBlockTag2();
    void SelectNewWords(const QStringList& newWords, int selMetho, int pathSelection, double nodeSim, double linkSim);
    void AdvTrackBar1Change(int position);
    // "Update display (remove hidden links and unconnected nodes)".
    void SelectBtnClick();
    ButtonStates RefreshButtons() const;
    // The width of a link of similarity s.
    int GetEdgeSize(double s) const;

    // Editing (each takes a snapshot first, into the ring given).
    void Delete(TUndoRing& ring);
    void RetargetOnNode(TUndoRing& ring, bool shift);
    void ReplaceWithSelection(TUndoRing& ring, int level);
    void AddLinkLevel(TUndoRing& ring, int level);
    void GetNeighbors(TUndoRing& ring);
    // Without a snapshot (Alt-click).
    void SelectNeighborsOfFirstSelected();
    RetrievalLists Retrieve() const;
    void ShowLinkValues(bool show);
    // Loads a snapshot; the node lists follow the canvas where its items are known.
    void LoadSnapshot(const QByteArray& stream);

    // The force layout's joining links between separate clusters, and their removal.
    void AddRedLink();
    void RemoveRedLinks();
    static constexpr QRgb kJoiningColour = qRgb(255, 251, 240);

    // The Selection dialog's counts, on a copy of the node lists.
    int SelectBlocks(const QStringList& dest, int selMetho, double sim) const;
    int SelectLinks(const QStringList& dest, int selMetho, bool directLink, double simBlock, double simLink) const;
    // Searches in steps of 0.001, bounded by the similarity range of the items.
    double getSimBlockValues(const QStringList& dest, int nbBlocks, int selMetho, bool up, double sim) const;
    double getSimLinkValues(const QStringList& dest, int nbLinks, int selMetho, bool directLink, bool up,
                            double simBlock, double simLink) const;

    // The shown value of a link: its three-decimal text read back.
    static double shownValue(const LinkCanvas::Line& l);
    QString RandomKey();

private:
    void generateLinks(int a, int b, double s);
    void addLink(int a, int b, double s);
    LinkCanvas::Block makeNode(const QString& label);
    void reseed();
    void afterSelectionChange();
    QStringList selectedLabels(bool sortedList) const;
    // Whether canvas node k is BMatrix row k + 1 for every node.
    bool canvasMatchesLists() const;
    std::mt19937 rng_;
};

}  // namespace LinkDiagram
