/*
 * Builds and edits a diagram of linked items from a similarity matrix. TNodeSelection turns target
 * labels into the nodes to show and a distance matrix for them; GenerateDiagram draws one block
 * per node and a line for each pair that reaches LinkSimThreshold. Pairing is by position: entry i
 * of BlockLabels and WordListPos, block i of the canvas and row i + 1 of BMatrix must be the same
 * item, so code that drops nodes updates the lists and then calls CreateBMatrix. LinkValueList
 * holds the link values in rising order and is tied to the lines by tag. Editing commands first
 * store a canvas snapshot in the undo ring, and LoadSnapshot brings the lists back in step with a
 * restored drawing.
 */
#include "multivariate/linkdiagram/LinkDiagram.h"

#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "platform/runtime/IniFiles.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/runtime/StringCompare.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>

namespace LinkDiagram {

namespace {

constexpr int kDefaultPct = 20;     // percent of values above the default link threshold
constexpr int kRetargetPct = 15;    // the same when a node is re-targeted
constexpr int kPrimaryCap = 20;     // ranking cap of a primary selection
constexpr int kSecondaryCap = 50;   // and of a secondary one

// Rounded to the nearest integer, halves to the even neighbour.
int roundEven(double v) { return int(std::nearbyint(v)); }

// The settings keep red in the low byte, while QRgb keeps blue there: 255 becomes qRgb(255, 0, 0),
// and 65280 is pure green in both.
QRgb fromWindowsColour(int v) { return qRgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }
// The inverse of fromWindowsColour. Alpha is dropped here, and qRgb makes the colour opaque again
// on the way back.
int toWindowsColour(QRgb c) { return qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16); }

// The text written on a link. shownValue parses it again, so a value taken from the drawing has
// only three decimals.
QString fixed3(double v) { return kv::rt::FloatToStrF(v, kv::rt::ffFixed, 15, 3); }

}  // namespace

// ---- TLabelList ----

int TLabelList::indexOf(const QString& label) const {
    // The binary search is valid only while the labels stand in AnsiCompareText order, which
    // sorted_ vouches for; add and sortByLabel use the same comparison.
    if (sorted_) {
        const auto it = std::lower_bound(labels_.begin(), labels_.end(), label, [](const QString& a, const QString& b) {
            return kv::rt::AnsiCompareText(a, b) < 0;
        });
        // lower_bound stops at the first label that is not smaller, which may be a larger one or
        // the end, so equality still has to be tested.
        if (it != labels_.end() && kv::rt::AnsiCompareText(*it, label) == 0) return int(it - labels_.begin());
        return -1;
    }
    for (int i = 0; i < labels_.size(); ++i)
        if (kv::rt::AnsiCompareText(labels_[i], label) == 0) return i;
    return -1;
}

// Returns the position of the new entry, or -1 for a label already present, whose old value then
// stays. AddToList and CreateLinks rely on this: the first value given to a label wins.
int TLabelList::add(const QString& label, double value) {
    if (indexOf(label) >= 0) return -1;
    int at = int(labels_.size());
    // An unsorted list appends; a sorted one inserts where the order is kept, so later positions
    // shift by one.
    if (sorted_)
        at = int(std::upper_bound(labels_.begin(), labels_.end(), label,
                                  [](const QString& a, const QString& b) { return kv::rt::AnsiCompareText(a, b) < 0; }) -
                 labels_.begin());
    labels_.insert(at, label);
    // Labels and values are parallel arrays, so each insertion or removal must touch both at the
    // same index.
    values_.insert(values_.begin() + at, value);
    return at;
}

bool TLabelList::remove(const QString& label) {
    const int i = indexOf(label);
    if (i < 0) return false;
    removeAt(i);
    return true;
}

// The caller must pass an existing position. Entries behind it move down by one, which is why
// loops that remove while walking run from the end.
void TLabelList::removeAt(int i) {
    labels_.removeAt(i);
    values_.erase(values_.begin() + i);
}

// The sorted_ flag stays as it was, so a sorted list that is emptied goes on sorting what is added
// next.
void TLabelList::clear() {
    labels_.clear();
    values_.clear();
}

// Sorts positions rather than labels, so that each value can follow its label, and sets sorted_
// only once the order holds.
void TLabelList::sortByLabel() {
    std::vector<int> order(static_cast<std::size_t>(labels_.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return kv::rt::AnsiCompareText(labels_[a], labels_[b]) < 0; });
    QStringList l;
    std::vector<double> v;
    for (int i : order) {
        l << labels_[i];
        v.push_back(values_[std::size_t(i)]);
    }
    labels_ = l;
    values_ = v;
    sorted_ = true;
}

// Largest value first, equal values by plain string order. Clearing sorted_ makes indexOf scan
// from here on and makes add append, so call sortByLabel before adding in label order again.
void TLabelList::sortByValue() {
    std::vector<int> order(static_cast<std::size_t>(labels_.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        if (values_[std::size_t(a)] != values_[std::size_t(b)]) return values_[std::size_t(a)] > values_[std::size_t(b)];
        return labels_[a] < labels_[b];
    });
    QStringList l;
    std::vector<double> v;
    for (int i : order) {
        l << labels_[i];
        v.push_back(values_[std::size_t(i)]);
    }
    labels_ = l;
    values_ = v;
    sorted_ = false;
}

// ---- looks and sizing ----

Looks Looks::Defaults() {
    // Only the three fill colours are set here; the other fields keep the initial values of their
    // types.
    Looks l;
    l.target.color = qRgb(255, 0, 0);
    l.level1.color = qRgb(92, 152, 218);
    l.level2.color = qRgb(192, 220, 192);
    return l;
}

namespace {
const char* const kLevelSections[3] = {"TargetBlocks", "Level1Blocks", "Level2Blocks"};
}

// The value now held is passed as the default for each key, so reading over existing looks changes
// only what the settings contain.
void Looks::read(kv::rt::TCustomIniFile& ini) {
    LevelLook* levels[3] = {&target, &level1, &level2};
    for (int i = 0; i < 3; ++i) {
        const QString s = QString::fromLatin1(kLevelSections[i]);
        LevelLook& l = *levels[i];
        l.size = ini.ReadInteger(s, QStringLiteral("Size"), l.size);
        l.shape = ini.ReadInteger(s, QStringLiteral("Shape"), l.shape);
        l.font.name = KMisc::IniReadUTF8(ini, s, QStringLiteral("FontName"), l.font.name);
        // Keeps the four style bits (bold, italic, underline, strike-out) and drops the rest: a
        // stored 18 becomes 2, italic.
        l.font.style = ini.ReadInteger(s, QStringLiteral("FontStyle"), l.font.style) & 15;
        l.font.size = ini.ReadInteger(s, QStringLiteral("FontSize"), l.font.size);
        // The default goes through toWindowsColour first because the result is converted back
        // whether it was stored or not.
        l.font.color = fromWindowsColour(ini.ReadInteger(s, QStringLiteral("FontColor"), toWindowsColour(l.font.color)));
        l.color = fromWindowsColour(ini.ReadInteger(s, QStringLiteral("Color"), toWindowsColour(l.color)));
    }
    const QString s = QStringLiteral("LinksOptions");
    linkFont.name = KMisc::IniReadUTF8(ini, s, QStringLiteral("FontName"), linkFont.name);
    linkFont.style = ini.ReadInteger(s, QStringLiteral("FontStyle"), linkFont.style) & 15;
    linkFont.size = ini.ReadInteger(s, QStringLiteral("FontSize"), linkFont.size);
    linkFont.color = fromWindowsColour(ini.ReadInteger(s, QStringLiteral("FontColor"), toWindowsColour(linkFont.color)));
    // Held to the five pen styles, so a stored 7 becomes 4.
    linkStyle = std::clamp(ini.ReadInteger(s, QStringLiteral("Style"), linkStyle), 0, 4);
}

// Uses the same sections and keys as read; a key changed in one must be changed in the other, or
// the setting silently falls back to its default.
void Looks::write(kv::rt::TCustomIniFile& ini) const {
    const LevelLook* levels[3] = {&target, &level1, &level2};
    for (int i = 0; i < 3; ++i) {
        const QString s = QString::fromLatin1(kLevelSections[i]);
        const LevelLook& l = *levels[i];
        ini.WriteInteger(s, QStringLiteral("Size"), l.size);
        ini.WriteInteger(s, QStringLiteral("Shape"), l.shape);
        KMisc::IniWriteUTF8(ini, s, QStringLiteral("FontName"), l.font.name);
        ini.WriteInteger(s, QStringLiteral("FontStyle"), l.font.style);
        ini.WriteInteger(s, QStringLiteral("FontSize"), l.font.size);
        ini.WriteInteger(s, QStringLiteral("FontColor"), toWindowsColour(l.font.color));
        ini.WriteInteger(s, QStringLiteral("Color"), toWindowsColour(l.color));
    }
    const QString s = QStringLiteral("LinksOptions");
    KMisc::IniWriteUTF8(ini, s, QStringLiteral("FontName"), linkFont.name);
    ini.WriteInteger(s, QStringLiteral("FontStyle"), linkFont.style);
    ini.WriteInteger(s, QStringLiteral("FontSize"), linkFont.size);
    ini.WriteInteger(s, QStringLiteral("FontColor"), toWindowsColour(linkFont.color));
    ini.WriteInteger(s, QStringLiteral("Style"), linkStyle);
}

// Choice 1 and any unknown number end in the default, the ellipse, so a bad stored shape still
// gives a drawable block.
LinkCanvas::Shape ShapeOfChoice(int choice) {
    switch (choice) {
    case 0: return LinkCanvas::Shape::Rectangle;
    case 2: return LinkCanvas::Shape::Diamond;
    case 3: return LinkCanvas::Shape::RoundSquare;
    default: return LinkCanvas::Shape::Ellipse;
    }
}

// Not a full inverse of ShapeOfChoice: RoundRect shares choice 2 with Diamond and comes back as
// Diamond, while None shares 0 with Rectangle.
int ChoiceOfShape(LinkCanvas::Shape shape) {
    switch (shape) {
    case LinkCanvas::Shape::Ellipse: return 1;
    case LinkCanvas::Shape::RoundRect:
    case LinkCanvas::Shape::Diamond: return 2;
    case LinkCanvas::Shape::RoundSquare: return 3;
    default: return 0;
    }
}

// Unlike Looks::read, missing keys fall back to fixed defaults, not to the current sizes. The
// limits keep a node at least 1 wide and texts from 3 to 30, so a stored node size of 0 becomes 1.
void Sizing::read(kv::rt::TCustomIniFile& ini) {
    const QString s = QStringLiteral("Link");
    nodeSize = std::clamp(ini.ReadInteger(s, QStringLiteral("Node size"), 30), 1, 100);
    nodeTextSize = std::clamp(ini.ReadInteger(s, QStringLiteral("Node text size"), 8), 3, 30);
    linkTextSize = std::clamp(ini.ReadInteger(s, QStringLiteral("Link text size"), 5), 3, 30);
}

void Sizing::write(kv::rt::TCustomIniFile& ini) const {
    const QString s = QStringLiteral("Link");
    ini.WriteInteger(s, QStringLiteral("Node size"), nodeSize);
    ini.WriteInteger(s, QStringLiteral("Node text size"), nodeTextSize);
    ini.WriteInteger(s, QStringLiteral("Link text size"), linkTextSize);
}

// ---- node selection ----

int TNodeSelection::rowOf(const QString& label) const {
    // Returns the 1-based matrix row, or 0 when the label is unknown. The exact match is tried
    // over the whole list first, so that labels which AnsiCompareText holds equal still each find
    // their own row.
    for (int i = 0; i < ListOfLabels.size(); ++i)
        if (ListOfLabels[i] == label) return i + 1;
    for (int i = 0; i < ListOfLabels.size(); ++i)
        if (kv::rt::AnsiCompareText(ListOfLabels[i], label) == 0) return i + 1;
    return 0;
}

// Adds the given items and their neighbours to pos (label to matrix row) and val (label to ranking
// value), and files the neighbours under the given level. The items go in before any neighbour: as
// add ignores duplicates, an item keeps its own diagonal value even when it is also a neighbour of
// another. In a level 2 pass, level 1 labels likewise keep the value from the first pass.
void TNodeSelection::AddToList(const QStringList& list, int level, TLabelList& pos, TLabelList& val, int cap) {
    // An earlier pass leaves val in value order, where lookups scan and additions append; this
    // restores label order.
    val.sortByLabel();
    const int n = BigMatrix ? BigMatrix->NumRows() : 0;
    std::vector<int> rows;
    for (const QString& item : list) {
        const int r = rowOf(item);
        rows.push_back(r);
        // The row was already noted in rows, so the second loop needs the same test before it
        // reads the matrix.
        if (r < 1 || r > n) continue;  // not an item of the matrix
        pos.add(item, r);
        val.add(item, float(BigMatrix->GetVal(r, r)));
    }
    // Walks the rows noted above, so only the neighbours of the given items are taken, not the
    // neighbours of labels added during this loop.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const int r = rows[k];
        if (r < 1 || r > n) continue;
        for (int j = 1; j <= n && j <= ListOfLabels.size(); ++j) {
            const double v = BigMatrix->GetVal(r, j);
            // A value of 1 or more is left out, which covers an item's similarity of 1 with
            // itself. The threshold itself counts: at 0.2, a value of 0.2 joins and 0.19 does not.
            if (v < 1 && !(v < BlockSimThreshold)) {
                const QString& label = ListOfLabels[j - 1];
                pos.add(label, j);
                val.add(label, float(v));
                // A label taken at level 2 must be neither a target nor level 1. The reverse is
                // not checked: when lists are kept from an earlier call, a level 1 label may also
                // stand in Level2List, and makeNode then lets level 1 win.
                if (level == 1) {
                    if (!isTarget(label)) Level1List.add(label);
                } else if (!isTarget(label) && !Level1List.contains(label)) {
                    Level2List.add(label);
                }
            }
        }
    }
    val.sortByValue();
    // Trims the ranking from its weak end: with 25 entries and a cap of 20, positions 24 down to
    // 20 are looked at. Only labels of the current level are dropped, so targets stay, as do level
    // 1 labels during a level 2 pass, and the list can remain longer than the cap. A negative cap
    // means no limit.
    if (cap >= 0 && val.size() > cap) {
        for (int i = val.size() - 1; i >= cap; --i) {
            const QString label = val.label(i);
            TLabelList& levelList = level == 1 ? Level1List : Level2List;
            if (levelList.contains(label)) {
                levelList.remove(label);
                pos.remove(label);
                val.removeAt(i);
            }
        }
    }
}

// Method 0 takes the targets alone, 1 adds their neighbours, and 2 adds the neighbours of those as
// well. With initial false the lists are kept and the new nodes join them, which is how
// AddLinkLevel extends a diagram. BlockSimThreshold must be set before the call, since AddToList
// reads it.
void TNodeSelection::CreateLinks(const QStringList& currentTargets, int selMetho, bool isMax, bool initial) {
    if (initial) {
        WordListPos.clear();
        BlockLabels.clear();
        Level1List.clear();
        Level2List.clear();
    }
    TLabelList pos(true), val(true);
    int cap = -1;
    // Under method 2 both passes run with the cap of 50; the cap of 20 applies to method 1 only.
    if (isMax) cap = selMetho == 0 ? int(currentTargets.size()) : selMetho == 1 ? kPrimaryCap : kSecondaryCap;
    if (selMetho == 0) {
        for (const QString& t : currentTargets) {
            const int r = rowOf(t);
            if (r < 1) continue;
            pos.add(t, r);
            val.add(t, 1);
        }
    } else {
        AddToList(currentTargets, 1, pos, val, cap);
        // By now pos holds the targets and the level 1 labels that survived the cap, so level 2
        // grows from both.
        if (selMetho == 2) AddToList(pos.labels(), 2, pos, val, cap);
    }
    // Both lists receive the same set of labels, but pos arrives in label order and val in value
    // order; their positions agree only because the receiving lists sort by label. Labels already
    // present keep their old row and value.
    for (int i = 0; i < pos.size(); ++i) WordListPos.add(pos.label(i), pos.value(i));
    for (int i = 0; i < val.size(); ++i) BlockLabels.add(val.label(i), val.value(i));
    CreateBMatrix();
}

// Row a of the new matrix belongs to entry a - 1 of WordListPos, so this must run after each
// change to that list. A fresh matrix is allocated instead of overwriting the old one, because
// copies of a selection, such as those in SelectBlocks, share the pointer.
void TNodeSelection::CreateBMatrix() {
    const int m = WordListPos.size();
    BMatrix = std::make_shared<Ordixdyn::T2dMatrix>(m, m);
    for (int a = 1; a <= m; ++a) {
        const int ra = int(WordListPos.value(a - 1));
        for (int b = 1; b <= m; ++b) {
            const int rb = int(WordListPos.value(b - 1));
            // Similarity becomes distance: 0.8 is stored as 0.2, and an item with a similarity of
            // 1 to itself gets 0.
            BMatrix->SetVal(a, b, 1 - BigMatrix->GetVal(ra, rb));
        }
    }
}

// ---- undo ring ----

void TUndoRing::saveToBuffer(const QByteArray& canvas) {
    // While the ring grows, slots are appended; once kSlots exist, the oldest is overwritten.
    // Afterwards pos_ equals writePos_, meaning that the state on screen has no slot yet; undo
    // stores it there.
    const int i = writePos_ % kSlots;
    if (i < int(streams_.size()))
        streams_[std::size_t(i)] = canvas;
    else
        streams_.push_back(canvas);
    writePos_ = (i + 1) % kSlots;
    pos_ = writePos_;
}

// Stores the state on screen before stepping back, so that redo can return to it. For example,
// after one save of A, undo(B) puts B in slot 1, sets pos_ to 0 and returns A. On an empty ring it
// hands back the current state.
QByteArray TUndoRing::undo(const QByteArray& current) {
    if (pos_ >= int(streams_.size())) {
        streams_.emplace_back();
        ++writePos_;
    }
    streams_[std::size_t(pos_)] = current;
    pos_ = pos_ - 1 < 0 ? int(streams_.size()) - 1 : pos_ - 1;
    return streams_[std::size_t(pos_)];
}

// The mirror of undo: stores the current state in its slot and steps forward, wrapping at the end.
// An empty array means there was no slot at pos_ to go on from.
QByteArray TUndoRing::redo(const QByteArray& current) {
    if (pos_ >= int(streams_.size())) return {};
    streams_[std::size_t(pos_)] = current;
    pos_ = pos_ + 1 >= int(streams_.size()) ? 0 : pos_ + 1;
    return streams_[std::size_t(pos_)];
}

// Once saves have wrapped round a full ring, the slot at writePos_ takes the newest state at the
// first undo, so stepping back must stop before reaching it from the other side. In a ring still
// growing, slot 0 is the oldest state.
bool TUndoRing::canUndo() const {
    if (int(streams_.size()) >= kSlots) return (pos_ + kSlots - 1) % kSlots != writePos_;
    return pos_ > 0;
}

// In a ring still growing, slot writePos_ - 1 is the newest. After one save and one undo writePos_
// is 2 and pos_ is 0, so redo is possible; after the redo pos_ is 1 and it is not.
bool TUndoRing::canRedo() const {
    if (int(streams_.size()) >= kSlots) return pos_ != writePos_;
    return pos_ < writePos_ - 1;
}

void TUndoRing::reset() {
    streams_.clear();
    writePos_ = pos_ = 0;
}

QString RetrievalLists::nodeText() const {
    QString t;
    for (const QString& n : nodes) t += n + u'\n';
    return t;
}

// Nodes come first, one per line, then the links, one per line.
QString RetrievalLists::linkText() const {
    QString t = nodeText();
    for (const QString& l : links) t += l + u'\n';
    return t;
}

// ---- run state ----

namespace {
// The state is created on first use and lives until the program ends, shared by all callers.
RunState& runState() {
    static RunState state;
    return state;
}
}  // namespace

RunState& Run() { return runState(); }
// Assigns fresh values to the same object, so references obtained from Run stay valid.
void ResetRun() { runState() = RunState(); }

// Carries the settings from one diagram to the next within a run; takeFrom is the way back. A
// field added to one of the two must be added to the other.
void RunState::loadInto(TLinkDiagram& d) const {
    d.LinkSimThreshold = LinkSimThreshold;
    d.sel.BlockSimThreshold = BlockSimThreshold;
    d.DiagramLevels = DiagramLevels;
    d.LastLayout = LastLayout;
    d.sizing.linkWidthFactor = linkWidthFactor;
}

void RunState::takeFrom(const TLinkDiagram& d) {
    LinkSimThreshold = d.LinkSimThreshold;
    BlockSimThreshold = d.sel.BlockSimThreshold;
    DiagramLevels = d.DiagramLevels;
    LastLayout = d.LastLayout;
    linkWidthFactor = d.sizing.linkWidthFactor;
}

// ---- the diagram ----

TLinkDiagram::TLinkDiagram() { reseed(); }

// With Seed set, each reseeding starts the same sequence, which makes names and start positions
// repeatable; otherwise the clock decides.
void TLinkDiagram::reseed() {
    rng_.seed(Seed ? *Seed : quint32(QDateTime::currentMSecsSinceEpoch()));
}

// Ten draws from 62 characters after a leading L. They come from the same generator as the block
// positions, so with a fixed Seed one more or one fewer call shifts all positions drawn later.
QString TLinkDiagram::RandomKey() {
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<int> d(0, 61);
    QString key(QStringLiteral("L"));
    for (int i = 0; i < 10; ++i) key += QChar(kAlphabet[d(rng_)]);
    return key;
}

// The width grows with the similarity and shrinks as the threshold rises: for s = 0.8, threshold
// 0.5 and factor 1 it is 4 * 0.8 * 0.5 = 1.6, rounded to 2. It can be 0 or less, which addLink
// handles.
int TLinkDiagram::GetEdgeSize(double s) const {
    return roundEven(4 * s * (1 - LinkSimThreshold) * sizing.linkWidthFactor);
}

// Reads the value back from the link's text, so it is rounded to what is shown; a text that is no
// number counts as 0.
double TLinkDiagram::shownValue(const LinkCanvas::Line& l) {
    return kv::rt::StrToFloatDef(l.text.text, 0);
}

// Starts a new analysis. At levels 1 and 2 the thresholds already set are used; at level 0 the
// link threshold is worked out from the targets. The targets must be in sel before that, because
// the threshold search calls CreateLinks itself.
void TLinkDiagram::CreateDiagram(std::shared_ptr<const Ordixdyn::T2dMatrix> bigMatrix, const QStringList& labels,
                                 int nbLevels, const QStringList& targets) {
    DiagramLevels = nbLevels;
    // Level 0 links the targets among themselves, which needs at least two; a single target gets
    // its neighbours instead.
    if (nbLevels == 0 && targets.size() < 2) DiagramLevels = 1;
    sel.TargetList = TLabelList(true);
    for (const QString& t : targets) sel.TargetList.add(t);
    sel.ListOfLabels = labels;
    sel.BigMatrix = std::move(bigMatrix);
    if (DiagramLevels == 0) {
        LinkSimThreshold = GetDefaultTargetSimilarity(kDefaultPct);
        // At exactly 0, generateLinks would also accept pairs with no similarity at all.
        if (LinkSimThreshold == 0) LinkSimThreshold = 0.001;
    }
    try {
        // The threshold search above rebuilt the lists for its own purpose, so they are filled
        // again from scratch here.
        sel.CreateLinks(sel.TargetList.labels(), DiagramLevels, true, true);
    } catch (const std::exception&) {
        KMisc::hvShowMessage(QStringLiteral("Error create link"));
    }
    GenerateDiagram(0);
    // Set only after the nodes were chosen, so this choice still used the earlier node threshold;
    // later extensions start from the link threshold.
    sel.BlockSimThreshold = LinkSimThreshold;
    if (ApplyLayout) ApplyLayout();
    // The layout has been called by now, so the links added here and in the next step come on top
    // of it. The final BtnAddLinkClick goes one similarity value lower.
    if (DiagramLevels == 0) AddLinksUntilOneCluster();
    BtnAddLinkClick();
}

// Makes the block for a label. The level tests run from weakest to strongest and each overrides
// the one before, so a label found in several lists looks like a target first, then like level 1.
LinkCanvas::Block TLinkDiagram::makeNode(const QString& label) {
    LinkCanvas::Block b;
    b.name = RandomKey();
    b.tag = 0;
    b.border = qRgb(192, 192, 192);
    b.gradientStart = qRgb(255, 255, 255);
    b.gradientVisible = true;
    b.text.text = label;
    b.text.font.size = sizing.nodeTextSize;
    const LevelLook* look = nullptr;
    QRgb end = qRgb(255, 255, 255);
    if (sel.Level2List.contains(label)) {
        look = &looks.level2;
        end = looks.level2.color;
    }
    if (sel.Level1List.contains(label)) {
        look = &looks.level1;
        end = looks.level1.color;
    }
    if (sel.TargetList.contains(label)) {
        look = &looks.target;
        // Without level 1 nodes there is nothing to set the targets apart from, so they take the
        // level 1 colour.
        end = sel.Level1List.isEmpty() ? looks.level1.color : looks.target.color;
    }
    b.gradientEnd = end;
    if (look) {
        b.text.font = look->font;
        // The size set for the diagram replaces the one that came with the level's font, so this
        // must follow the copy of the font.
        b.text.font.size = sizing.nodeTextSize;
        b.width = b.height = sizing.nodeSize;
        b.shape = ShapeOfChoice(look->shape);
    } else {
        b.width = b.height = sizing.nodeSize;
    }
    // A random start position, left and top from 0 to 499; a layout may move the block afterwards.
    std::uniform_int_distribution<int> d(0, 499);
    b.left = d(rng_);
    b.top = d(rng_);
    return b;
}

// Rebuilds the drawing from the lists in sel, discarding all blocks, lines and link values. Path 0
// tries every pair; any other path tries only the targets among themselves and primary nodes
// against those that are not primary.
void TLinkDiagram::GenerateDiagram(int pathSelection) {
    ComponentSizes = {0};
    reseed();
    canvas.clear();
    // The blocks are added in list order, which is what lets the code below use a and b both as
    // matrix rows and, less one, as block positions.
    for (int q = 0; q < sel.BlockLabels.size(); ++q) canvas.addBlock(makeNode(sel.BlockLabels.label(q)));
    LinkValueList.clear();
    const int m = std::min(sel.nodeCount(), canvas.blockCount());
    if (pathSelection == 0) {
        for (int a = 1; a <= m; ++a)
            for (int b = a + 1; b <= m; ++b) generateLinks(a, b, sel.similarity(a, b));
    } else {
        for (int a = 1; a <= m; ++a) {
            const QString& la = sel.BlockLabels.label(a - 1);
            if (sel.isPrimary(la)) {
                // Here b starts at 1 and not after a: such a pair is met only from its primary
                // end, and the partner may stand earlier in the list.
                for (int b = 1; b <= m; ++b)
                    if (b != a && !sel.isPrimary(sel.BlockLabels.label(b - 1))) generateLinks(a, b, sel.similarity(a, b));
            } else if (sel.isTarget(la)) {
                for (int b = a + 1; b <= m; ++b)
                    if (sel.isTarget(sel.BlockLabels.label(b - 1))) generateLinks(a, b, sel.similarity(a, b));
            }
        }
    }
    // Position equal to maximum means that no link is hidden. The lower limit of 1 keeps maximum
    // from falling below minimum in a diagram without lines, which the clamp in AdvTrackBar1Change
    // requires.
    trackBar = {1, std::max(canvas.lineCount(), 1), std::max(canvas.lineCount(), 1)};
}

// The tolerance keeps a pair whose similarity equals the threshold but lost its last digits to
// rounding: at 0.5, a value of 0.5 - 1e-13 is still linked.
void TLinkDiagram::generateLinks(int a, int b, double s) {
    const double tol = std::max(1e-12, 1e-12 * std::min(std::abs(s), std::abs(LinkSimThreshold)));
    if (s < LinkSimThreshold - tol) return;
    addLink(a, b, s);
}

// Draws one link and records its value; a and b are 1-based rows of the node list.
void TLinkDiagram::addLink(int a, int b, double s) {
    // Kept in the order of the values (the order of their texts for the usual range of 0 to 1,
    // which it extends to negative values and exponent forms); equal values in order of adding.
    // The number of entries before this one; after deletions that number may already be the tag
    // of a link still drawn, so the tag then moves past the largest one in use.
    int tag = int(LinkValueList.size());
    // With tags 0, 1, 3 and 4 left, the count gives 4, which is taken, so the new tag becomes 5.
    for (const LinkValue& e : LinkValueList) tag = std::max(tag, e.tag + 1);
    LinkCanvas::Line l;
    l.name = RandomKey();
    l.tag = tag;
    l.source = a - 1;
    l.target = b - 1;
    const int w = GetEdgeSize(s);
    // A link too weak for a width is still drawn, one wide and in a lighter grey.
    l.pen = w <= 0 ? qRgb(192, 192, 192) : qRgb(128, 128, 128);
    l.penWidth = w <= 0 ? 1 : w;
    l.text.text = fixed3(s);
    l.text.font = looks.linkFont;
    l.text.font.size = sizing.linkTextSize;
    l.text.visible = showLinkValues;
    // A refused line must leave no entry behind, so the value is recorded only after the canvas
    // has accepted it.
    if (canvas.addLine(l) < 0) return;
    const auto at = std::upper_bound(LinkValueList.begin(), LinkValueList.end(), s,
                                     [](double v, const LinkValue& e) { return v < e.value; });
    LinkValueList.insert(at, LinkValue{s, kv::rt::FloatToStr(s), tag});
}

// Finds for each target its best similarity to another target and returns the smallest of these.
// With AB 0.9, AC 0.3 and BC 0.4 the bests are 0.9, 0.9 and 0.4, so the result is 0.4, the highest
// threshold at which each still has a link. Negative similarities count as 0, and fewer than two
// targets give 0. It overwrites BlockSimThreshold and the node lists.
double TLinkDiagram::GetMinimumTargetSimilarity() {
    sel.BlockSimThreshold = 0.001;
    sel.CreateLinks(sel.TargetList.labels(), 0, false, true);
    const int m = sel.nodeCount();
    if (m < 2) return 0;
    double result = 1;
    for (int i = 1; i <= m; ++i) {
        double best = 0;
        for (int j = 1; j <= m; ++j)
            if (j != i) best = std::max(best, sel.similarity(i, j));
        result = std::min(result, best);
    }
    return result;
}

// Returns the value that about pct percent of the similarities exceed, or 1 when there is none to
// choose. Method 0 looks at the pairs of targets, the others at the targets' rows in the big
// matrix. It leaves BlockSimThreshold at 0 and the lists rebuilt without a cap, so callers set the
// threshold and call CreateLinks again.
double TLinkDiagram::GetPctTargetSimilarity(int pct, int selMethod) {
    if (pct < 1) return 1;
    sel.BlockSimThreshold = 0;
    sel.CreateLinks(sel.TargetList.labels(), selMethod, false, true);
    std::vector<double> values;
    if (selMethod == 0) {
        const int m = sel.nodeCount();
        for (int a = 1; a <= m; ++a)
            for (int b = a + 1; b <= m; ++b) values.push_back(sel.similarity(a, b));
    } else {
        const int k = std::min(sel.nodeCount(), sel.BigMatrix->NumCols());
        for (const QString& t : sel.TargetList.labels()) {
            const int r = sel.rowOf(t);
            if (r < 1) continue;
            for (int j = 1; j <= k; ++j)
                if (j != r) values.push_back(sel.BigMatrix->GetVal(r, j));
        }
    }
    // Ordered by value: the same order as the texts for values from 0 to 1, and still the right
    // order for negative values.
    std::stable_sort(values.begin(), values.end());
    // With 10 values and 20 percent, n is 8: the eighth smallest is returned and two lie above it.
    const int n = roundEven((100.0 - pct) * double(values.size()) / 100.0);
    if (n >= 1 && n <= int(values.size())) return values[std::size_t(n - 1)];
    return 1;
}

// The lower of the two is taken, so that the percentile cannot cut off the strongest link of the
// most weakly joined target.
double TLinkDiagram::GetDefaultTargetSimilarity(int pct) {
    const double minimum = GetMinimumTargetSimilarity();
    const double p = GetPctTargetSimilarity(pct, 0);
    return std::min(minimum, p);
}

// Lowers the link threshold to the next smaller similarity above 0 and draws the pairs that have
// it. With a threshold of 0.5 and values 0.7, 0.42, 0.42 and 0.3, both 0.42 pairs are added and
// the next call goes to 0.3. When nothing positive is left the threshold becomes 0.
void TLinkDiagram::BtnAddLinkClick() {
    double newMinLink = 0;
    const int m = std::min(sel.nodeCount(), canvas.blockCount());
    for (int a = 1; a <= m; ++a)
        for (int b = a + 1; b <= m; ++b) {
            const double s = sel.similarity(a, b);
            if (s < LinkSimThreshold && s > newMinLink) newMinLink = s;
        }
    AddNewLinks(newMinLink, LinkSimThreshold);
    // Changed only after the links are added, because AddNewLinks needs the old limit and
    // GetEdgeSize still takes the old threshold for their widths.
    LinkSimThreshold = newMinLink;
}

// Adds the pairs from newMinLink up to, but not including, oldMinLink; those from oldMinLink up
// are taken as already drawn and must not be added twice. If the blocks no longer pair with the
// rows, nothing is drawn.
void TLinkDiagram::AddNewLinks(double newMinLink, double oldMinLink) {
    if (!canvasMatchesLists()) return;
    const int m = sel.nodeCount();
    for (int a = 1; a <= m; ++a)
        for (int b = a + 1; b <= m; ++b) {
            const double s = sel.similarity(a, b);
            if (!(s < newMinLink) && s < oldMinLink) addLink(a, b, s);
        }
}

void TLinkDiagram::AddBlockTag2() {
    ComponentSizes.clear();
    const int n = canvas.blockCount();
    // The linked nodes, joined into components; a component is numbered in the order of the
    // first pair (by node, then partner) that reaches it.
    std::vector<int> parent(static_cast<std::size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    // Follows the parents to the root and shortens the path on the way by pointing nodes at their
    // grandparents. Roots never change here, so calling it in the middle of a join is harmless.
    std::function<int(int)> find = [&](int x) {
        while (parent[std::size_t(x)] != x) x = parent[std::size_t(x)] = parent[std::size_t(parent[std::size_t(x)])];
        return x;
    };
    std::vector<char> linked(std::size_t(n), 0);
    for (const LinkCanvas::Line& l : canvas.lines()) {
        // A line from a block to itself joins nothing and must not make the block count as linked.
        if (l.source == l.target) continue;
        linked[std::size_t(l.source)] = linked[std::size_t(l.target)] = 1;
        parent[std::size_t(find(l.source))] = find(l.target);
    }
    // Numbers are handed out in block order, starting at 1, because tag 0 stands for a block not
    // yet numbered.
    QHash<int, int> number;  // root -> component number
    for (int i = 0; i < n; ++i) {
        if (!linked[std::size_t(i)]) continue;
        const int root = find(i);
        if (!number.contains(root)) {
            number.insert(root, int(ComponentSizes.size()) + 1);
            ComponentSizes.push_back(0);
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!linked[std::size_t(i)]) continue;
        const int c = number.value(find(i));
        canvas.block(i).tag = c;
        ++ComponentSizes[std::size_t(c - 1)];
    }
    for (int i = 0; i < n; ++i)
        if (canvas.block(i).tag == 0) {
            ComponentSizes.push_back(1);
            canvas.block(i).tag = int(ComponentSizes.size());
        }
}

void TLinkDiagram::AddLinksUntilOneCluster() {
    // A round that lowers the threshold moves it to the next similarity present, or to 0, where it
    // stays, so the loop cannot run for ever.
    for (;;) {
        AddBlockTag2();
        if (ComponentSizes.size() <= 1) break;
        const int before = canvas.lineCount();
        const double threshold = LinkSimThreshold;
        BtnAddLinkClick();
        // Once no pair is left to link (negative similarities between the clusters), another
        // round would add nothing: the clusters stay apart.
        if (canvas.lineCount() == before && LinkSimThreshold == threshold) break;
    }
}

// Shows a selection with thresholds chosen by the caller. No cap applies, so the nodes match the
// count that SelectBlocks gives for the same words, method and threshold.
void TLinkDiagram::SelectNewWords(const QStringList& newWords, int selMetho, int pathSelection, double nodeSim,
                                  double linkSim) {
    LastLayout = 1;
    sel.BlockSimThreshold = nodeSim;
    LinkSimThreshold = linkSim;
    sel.TargetList = TLabelList(true);
    for (const QString& w : newWords) sel.TargetList.add(w);
    sel.CreateLinks(sel.TargetList.labels(), selMetho, false, true);
    GenerateDiagram(pathSelection);
    if (ApplyLayout) ApplyLayout();
}

// Hides as many of the weakest links as the track bar stands below its maximum: at 7 of 10, the
// first three entries of LinkValueList. All lines are shown first, so moving the bar up brings
// links back.
void TLinkDiagram::AdvTrackBar1Change(int position) {
    trackBar.position = std::clamp(position, trackBar.minimum, trackBar.maximum);
    for (int i = 0; i < canvas.lineCount(); ++i) canvas.line(i).visible = true;
    for (int i = 0; i < trackBar.maximum - trackBar.position && i < int(LinkValueList.size()); ++i) {
        const int tag = LinkValueList[std::size_t(i)].tag;
        // The lines stand in order of creation and not of value, so each entry has to be looked up
        // by its tag.
        for (int k = 0; k < canvas.lineCount(); ++k)
            if (canvas.line(k).tag == tag) {
                canvas.line(k).visible = false;
                // Entries come in rising order, so the threshold ends at the strongest link
                // hidden. At the maximum none is hidden and the threshold stays as it was.
                LinkSimThreshold = shownValue(canvas.line(k));
                break;
            }
    }
}

// Makes the track bar's choice permanent: hidden links are deleted, then the nodes left without a
// link, from the canvas and the lists alike.
void TLinkDiagram::SelectBtnClick() {
    for (int k = canvas.lineCount() - 1; k >= 0; --k) {
        if (canvas.line(k).visible) continue;
        // The entry of this link: the list may also hold entries of links deleted earlier, so the
        // first entry is not always this link's.
        const int tag = canvas.line(k).tag;
        auto entry = std::find_if(LinkValueList.begin(), LinkValueList.end(),
                                  [tag](const LinkValue& e) { return e.tag == tag; });
        if (entry == LinkValueList.end()) entry = LinkValueList.begin();
        if (entry != LinkValueList.end()) LinkValueList.erase(entry);
        canvas.deleteLine(k);
    }
    // The maximum now counts only the remaining links, with none of them hidden.
    trackBar = {1, std::max(canvas.lineCount(), 1), std::max(canvas.lineCount(), 1)};
    std::vector<char> linked(std::size_t(canvas.blockCount()), 0);
    for (const LinkCanvas::Line& l : canvas.lines())
        if (l.source != l.target) linked[std::size_t(l.source)] = linked[std::size_t(l.target)] = 1;
    for (int i = canvas.blockCount() - 1; i >= 0; --i) {
        if (linked[std::size_t(i)]) continue;
        // The label is copied because the block it comes from is gone after the next line, while
        // the lists still need it.
        const QString label = canvas.block(i).text.text;
        canvas.deleteBlock(i);
        sel.WordListPos.remove(label);
        sel.BlockLabels.remove(label);
        // Stops at the first list that held the label.
        if (!sel.TargetList.remove(label) && !sel.Level1List.remove(label)) sel.Level2List.remove(label);
    }
    // The lists have shrunk, so the matrix rows must be renumbered to match the blocks before
    // anything pairs them again, the layout included.
    sel.CreateBMatrix();
    if (ApplyLayout) ApplyLayout();
}

// Works out which commands apply now. Adding links and selecting exclude each other: links can be
// added only with the track bar at its maximum, and select needs it below that.
ButtonStates TLinkDiagram::RefreshButtons() const {
    ButtonStates s;
    bool any = false;
    for (const LinkCanvas::Block& b : canvas.blocks()) any = any || b.selected;
    for (const LinkCanvas::Line& l : canvas.lines()) any = any || l.selected;
    s.cut = s.config = any;
    s.retrieval = any && retrievalAllowed;
    const int rows = sel.BMatrix ? sel.BMatrix->NumRows() : 0;
    // At least five nodes are needed here, and three for the circle.
    s.mds = rows > 4;
    s.circle = rows > 2;
    s.addLink = trackBar.position >= trackBar.maximum;
    s.select = trackBar.position < trackBar.maximum;
    return s;
}

// Guards commands that treat a block position as a matrix row. It fails for a restored drawing of
// another analysis, whose labels differ from the lists; the texts must match exactly and in the
// same order.
bool TLinkDiagram::canvasMatchesLists() const {
    if (canvas.blockCount() != sel.BlockLabels.size() || !sel.BMatrix ||
        sel.BMatrix->NumRows() < sel.BlockLabels.size())
        return false;
    for (int i = 0; i < canvas.blockCount(); ++i)
        if (canvas.block(i).text.text != sel.BlockLabels.label(i)) return false;
    return true;
}

// Returns the labels in label order or in canvas order; a label selected twice appears once.
QStringList TLinkDiagram::selectedLabels(bool sortedList) const {
    TLabelList l(sortedList);
    for (const LinkCanvas::Block& b : canvas.blocks())
        if (b.selected) l.add(b.text.text);
    return l.labels();
}

// Removes the selected blocks and lines. The snapshot is taken first, so the undo ring holds the
// state before the change.
void TLinkDiagram::Delete(TUndoRing& ring) {
    ring.saveToBuffer(canvas.save());
    for (int i = canvas.blockCount() - 1; i >= 0; --i) {
        if (!canvas.block(i).selected) continue;
        const QString label = canvas.block(i).text.text;
        sel.TargetList.remove(label);
        sel.Level1List.remove(label);
        sel.Level2List.remove(label);
        sel.WordListPos.remove(label);
        sel.BlockLabels.remove(label);
        // The canvas also drops the lines ending on this block, while their entries in
        // LinkValueList remain. That is why links are matched to entries by tag and not by
        // position.
        canvas.deleteBlock(i);
    }
    for (int k = canvas.lineCount() - 1; k >= 0; --k) {
        if (!canvas.line(k).selected) continue;
        const int tag = canvas.line(k).tag;
        const auto entry = std::find_if(LinkValueList.begin(), LinkValueList.end(),
                                        [tag](const LinkValue& e) { return e.tag == tag; });
        if (entry != LinkValueList.end()) LinkValueList.erase(entry);
        canvas.deleteLine(k);
    }
    sel.CreateBMatrix();
}

void TLinkDiagram::afterSelectionChange() {
    GenerateDiagram(0);
    if (ApplyLayout) ApplyLayout();
}

// Makes the first selected node, in canvas order, the only target and rebuilds around it: with its
// neighbours, or with shift two levels deep.
void TLinkDiagram::RetargetOnNode(TUndoRing& ring, bool shift) {
    ring.saveToBuffer(canvas.save());
    QString label;
    for (const LinkCanvas::Block& b : canvas.blocks())
        if (b.selected) {
            label = b.text.text;
            break;
        }
    if (label.isEmpty()) return;
    sel.TargetList = TLabelList(true);
    sel.TargetList.add(label);
    const int level = shift ? 2 : 1;
    // The target list must be replaced before this call, which measures the targets. The call sets
    // BlockSimThreshold to 0 on its way, and the assignment then puts the result there.
    sel.BlockSimThreshold = GetPctTargetSimilarity(kRetargetPct, level);
    LinkSimThreshold = sel.BlockSimThreshold;
    sel.CreateLinks(sel.TargetList.labels(), level, true, true);
    canvas.unselectAll();
    afterSelectionChange();
}

// Makes all selected nodes the new targets. Level 1 keeps them in label order, the other levels in
// canvas order.
void TLinkDiagram::ReplaceWithSelection(TUndoRing& ring, int level) {
    ring.saveToBuffer(canvas.save());
    const QStringList labels = selectedLabels(level == 1);
    if (labels.isEmpty()) return;
    sel.TargetList = TLabelList(level == 1);
    for (const QString& l : labels) sel.TargetList.add(l);
    sel.BlockSimThreshold = GetPctTargetSimilarity(kRetargetPct, level);
    LinkSimThreshold = sel.BlockSimThreshold;
    sel.CreateLinks(sel.TargetList.labels(), level, true, true);
    afterSelectionChange();
}

// Extends the diagram instead of replacing it: the selected nodes become targets as well, and
// their neighbours join the nodes already there. The thresholds stay as they are.
void TLinkDiagram::AddLinkLevel(TUndoRing& ring, int level) {
    ring.saveToBuffer(canvas.save());
    const QStringList current = selectedLabels(false);
    if (current.isEmpty()) return;
    for (const QString& l : current) sel.TargetList.add(l);
    canvas.unselectAll();
    // Only the nodes just selected are expanded, not the older targets; the false keeps the
    // existing lists.
    sel.CreateLinks(current, level, true, false);
    afterSelectionChange();
}

void TLinkDiagram::SelectNeighborsOfFirstSelected() {
    int node = -1;
    // The node is fixed before anything else gets selected, so the selection spreads by one step
    // and not along the whole chain of links.
    for (int i = 0; i < canvas.blockCount() && node < 0; ++i)
        if (canvas.block(i).selected) node = i;
    if (node < 0) return;
    for (int k = 0; k < canvas.lineCount(); ++k) {
        LinkCanvas::Line& l = canvas.line(k);
        if (l.source == node || l.target == node) l.selected = true;
    }
    for (const LinkCanvas::Line& l : canvas.lines()) {
        if (l.source == node) canvas.block(l.target).selected = true;
        if (l.target == node) canvas.block(l.source).selected = true;
    }
}

void TLinkDiagram::GetNeighbors(TUndoRing& ring) {
    ring.saveToBuffer(canvas.save());
    SelectNeighborsOfFirstSelected();
}

// Collects the selected nodes and both ends of each selected link. Nodes come in label order
// without repeats; links are written as source, tab, target in the order of the lines.
RetrievalLists TLinkDiagram::Retrieve() const {
    TLabelList nodes(true);
    RetrievalLists r;
    for (const LinkCanvas::Block& b : canvas.blocks())
        if (b.selected) nodes.add(b.text.text);
    for (const LinkCanvas::Line& l : canvas.lines()) {
        if (!l.selected) continue;
        const QString& s = canvas.block(l.source).text.text;
        const QString& t = canvas.block(l.target).text.text;
        nodes.add(s);
        nodes.add(t);
        r.links << s + u'\t' + t;
    }
    r.nodes = nodes.labels();
    return r;
}

void TLinkDiagram::ShowLinkValues(bool show) {
    // Remembered as well as applied, because addLink reads it for links drawn later.
    showLinkValues = show;
    for (int k = 0; k < canvas.lineCount(); ++k) canvas.line(k).text.visible = show;
}

void TLinkDiagram::LoadSnapshot(const QByteArray& stream) {
    // A damaged stream raises here, before any list has been touched, so drawing and lists stay as
    // they were.
    canvas.load(stream);
    // The lists behind the drawing follow it where every node is an item of this analysis, so
    // that the next edit pairs each node with its own row of the distance matrix. A drawing of
    // an earlier analysis keeps the lists, and the commands that pair nodes with rows then
    // leave the links alone.
    std::vector<int> rows;
    for (const LinkCanvas::Block& b : canvas.blocks()) {
        const int r = sel.rowOf(b.text.text);
        if (r < 1) return;
        rows.push_back(r);
    }
    // The canvas order must be the label order of the lists.
    std::vector<int> order(static_cast<std::size_t>(canvas.blockCount()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return kv::rt::AnsiCompareText(canvas.block(a).text.text, canvas.block(b).text.text) < 0;
    });
    LinkCanvas::TCanvas sorted;
    // Maps old block positions to new ones. If the order is 2, 0, 1, the map is 1, 2, 0, so a line
    // that started at block 2 now starts at block 0.
    std::vector<int> newIndex(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        newIndex[std::size_t(order[i])] = int(i);
        sorted.addBlock(canvas.block(order[i]));
    }
    for (LinkCanvas::Line l : canvas.lines()) {
        l.source = newIndex[std::size_t(l.source)];
        l.target = newIndex[std::size_t(l.target)];
        sorted.addLine(l);
    }
    // The rebuilt canvas starts at 100 percent, so the zoom of the snapshot has to be carried
    // over.
    sorted.setZoom(canvas.zoom());
    canvas = sorted;
    sel.WordListPos.clear();
    sel.BlockLabels.clear();
    for (const LinkCanvas::Block& b : canvas.blocks()) {
        sel.WordListPos.add(b.text.text, sel.rowOf(b.text.text));
        // The snapshot holds no ranking values, so each node gets 1.
        sel.BlockLabels.add(b.text.text, 1);
    }
    // Drops level labels that are not in the restored drawing, from the end so that removals do
    // not shift entries still to be checked.
    for (TLabelList* l : {&sel.Level1List, &sel.Level2List})
        for (int i = l->size() - 1; i >= 0; --i)
            if (!sel.WordListPos.contains(l->label(i))) l->removeAt(i);
    sel.CreateBMatrix();
    trackBar = {1, std::max(canvas.lineCount(), 1), std::max(canvas.lineCount(), 1)};
}

// Joins each smaller component to the largest with one extra line between their closest nodes. It
// needs the tags and sizes that AddBlockTag2 left; RemoveRedLinks takes the lines away again.
void TLinkDiagram::AddRedLink() {
    if (ComponentSizes.empty()) return;
    int mainComponent = 1;
    // The comparison is strict, so among components of equal size the lowest number is the main
    // one.
    for (std::size_t c = 0; c < ComponentSizes.size(); ++c)
        if (ComponentSizes[c] > ComponentSizes[std::size_t(mainComponent - 1)]) mainComponent = int(c) + 1;
    const int n = std::min(canvas.blockCount(), sel.nodeCount());
    for (int j = 1; j <= int(ComponentSizes.size()); ++j) {
        if (j == mainComponent) continue;
        double best = 1;
        int bp = 0, bq = 0;
        for (int p = 0; p < n; ++p) {
            if (canvas.block(p).tag != mainComponent) continue;
            for (int q = 0; q < n; ++q) {
                if (canvas.block(q).tag != j) continue;
                const double d = sel.BMatrix->GetVal(p + 1, q + 1);
                if (d < best) {
                    best = d;
                    bp = p;
                    bq = q;
                }
            }
        }
        if (canvas.blockCount() == 0) break;
        LinkCanvas::Line l;
        l.name = RandomKey();
        l.source = bp;
        l.target = bq;
        l.pen = kJoiningColour;
        l.penWidth = 1;
        l.visible = true;
        // The matrix holds distances, so the text turns back to a similarity: 0.7 is shown as
        // 0.300.
        l.text.text = fixed3(1 - best);
        l.text.font.size = 4;
        // The tags given by addLink start at 0, so -1 keeps these lines apart from the links
        // counted in LinkValueList.
        l.tag = -1;
        canvas.addLine(l);
    }
    // Back to unnumbered, so that the next AddBlockTag2 starts afresh.
    for (int i = 0; i < canvas.blockCount(); ++i) canvas.block(i).tag = 0;
}

void TLinkDiagram::RemoveRedLinks() {
    // The joining lines are known by their colour alone, so no ordinary link may use
    // kJoiningColour.
    for (int k = canvas.lineCount() - 1; k >= 0; --k)
        if (canvas.line(k).pen == kJoiningColour) canvas.deleteLine(k);
}

// ---- the Selection dialog's counts ----

int TLinkDiagram::SelectBlocks(const QStringList& dest, int selMetho, double sim) const {
    // A trial run on a copy, so the diagram itself does not change. The big matrix is only shared,
    // but the selection is rebuilt in full on each call, which the searches below repeat at every
    // step.
    TNodeSelection copy = sel;
    copy.TargetList = TLabelList(true);
    for (const QString& d : dest) copy.TargetList.add(d);
    copy.BlockSimThreshold = sim;
    copy.CreateLinks(dest, selMetho, false, true);
    return copy.nodeCount();
}

int TLinkDiagram::SelectLinks(const QStringList& dest, int selMetho, bool directLink, double simBlock,
                              double simLink) const {
    TNodeSelection copy = sel;
    copy.TargetList = TLabelList(true);
    for (const QString& d : dest) copy.TargetList.add(d);
    copy.BlockSimThreshold = simBlock;
    copy.CreateLinks(dest, selMetho, false, true);
    int count = 0;
    // Counts every pair of nodes, as path 0 of GenerateDiagram tries them.
    if (!directLink) {
        const int m = copy.nodeCount();
        for (int a = 1; a <= m; ++a)
            for (int b = a + 1; b <= m; ++b)
                if (simLink <= copy.similarity(a, b)) ++count;
        return count;
    }
    if (selMetho == 0) return 0;
    // The copy is cut down to the targets to count the links among them, then rebuilt below with
    // the neighbours for the links from primary nodes.
    copy.CreateLinks(dest, 0, false, true);
    const int mt = copy.nodeCount();
    for (int a = 1; a <= mt; ++a)
        for (int b = a + 1; b <= mt; ++b)
            if (copy.similarity(a, b) >= simLink) ++count;
    copy.CreateLinks(dest, selMetho, false, true);
    const int m = copy.nodeCount();
    for (int i = 1; i <= m; ++i) {
        if (!copy.isPrimary(copy.BlockLabels.label(i - 1))) continue;
        for (int j = 1; j <= m; ++j)
            if (j != i && !copy.isPrimary(copy.BlockLabels.label(j - 1)) && copy.similarity(i, j) >= simLink) ++count;
    }
    return count;
}

namespace {
// The ends of the searches: below the smallest similarity no further item can join, from 1
// up none is a neighbour; the step of 0.001 reaches either end in a bounded number of steps.
std::pair<double, double> searchRange(const Ordixdyn::T2dMatrix* m) {
    double lo = 0;
    if (m)
        for (int i = 1; i <= m->NumRows(); ++i)
            for (int j = 1; j <= m->NumCols(); ++j) lo = std::min(lo, m->GetVal(i, j));
    // For similarities that are all 0 or more the range is -0.001 to 1.001.
    return {lo - 0.001, 1.001};
}
}  // namespace

// Looks for the node threshold that gives nbBlocks nodes, moving away from sim in steps of 0.001.
// More nodes need a lower threshold, so up counts downwards: from 0.5 it tries 0.499, then 0.498,
// until enough nodes join. At least one step is taken, and the count may jump past the number
// asked for.
double TLinkDiagram::getSimBlockValues(const QStringList& dest, int nbBlocks, int selMetho, bool up, double sim) const {
    const auto [lo, hi] = searchRange(sel.BigMatrix.get());
    double s = sim;
    if (up) {
        do s -= 0.001;
        while (s > lo && SelectBlocks(dest, selMetho, s) < nbBlocks);
    } else {
        do s += 0.001;
        while (s < hi && SelectBlocks(dest, selMetho, s) > nbBlocks);
    }
    // The last step may overshoot an end, and sim may have started outside the range.
    return std::clamp(s, lo, hi);
}

// The same search for the number of links: simBlock stays fixed, so the nodes do not change, and
// only the link threshold moves.
double TLinkDiagram::getSimLinkValues(const QStringList& dest, int nbLinks, int selMetho, bool directLink, bool up,
                                      double simBlock, double simLink) const {
    const auto [lo, hi] = searchRange(sel.BigMatrix.get());
    double s = simLink;
    if (up) {
        do s -= 0.001;
        while (s > lo && SelectLinks(dest, selMetho, directLink, simBlock, s) < nbLinks);
    } else {
        do s += 0.001;
        while (s < hi && SelectLinks(dest, selMetho, directLink, simBlock, s) > nbLinks);
    }
    return std::clamp(s, lo, hi);
}

}  // namespace LinkDiagram
