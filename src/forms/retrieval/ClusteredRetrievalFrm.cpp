/*
 * Takes a clustering search from the options page to a cut the user picks. SearchBtnClick gathers
 * the text units into hitList_, indexes them under the current stop words, has cluster_ build the
 * similarity matrix and the tree, and lets UpdateResults cut that tree at three thresholds, one
 * per result button. The finished tree stays in cluster_, so a level change only recuts it;
 * changing the ticked variables, the unit, the uncoded filter or the stop list shuts the results
 * page until the next search. hitList_, index_ and cluster_ must come from the same search,
 * because ResultBtnClick combines them into the hand-over. Initialize has to run before the window
 * is used, as it fills the lists and applies the stop list.
 */
#include "forms/retrieval/ClusteredRetrievalFrm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/CaseTableHost.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscWorkFiles.h"
#include "core/UiServices.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscForms.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/ClusterSettingFrm.h"
#include "forms/retrieval/RetrievalChoices.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/textmining/StopWordsFrm.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/StringCompare.h"
#include "textmining/StopWordsFrm.h"

using namespace ClusteredRetrievalFrm;
using CheckLists::checkedItems;
using CheckLists::checkItems;
using CheckLists::checkList;
using CheckLists::fillCheckList;
using CheckLists::tool;

namespace ClusteredRetrievalFrm {

// The sources are tried in turn and not merged: a later folder is looked at only when the earlier
// ones gave no name at all.
QStringList StopListFileNames() {
    QStringList names = KMisc::GetProofFiles(QStringLiteral("*.stop")).split(u'\n', Qt::SkipEmptyParts);
    for (QString& n : names) n = n.trimmed();
    // SkipEmptyParts lets a line of blanks through; trimming turns it into an empty name, which is
    // dropped here so that it does not keep the next source from being tried.
    names.removeAll(QString());
    if (names.isEmpty()) names = KMisc::GetFileList(KMisc::ProgramPath + QStringLiteral("Dict/*.stop"), true);
    // A fresh install: the lists shipped inside the program.
    if (names.isEmpty()) names = KMisc::GetFileList(QStringLiteral(":/stoplists/*.stop"), true);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return kv::rt::CompareText(a, b) < 0; });
    return names;
}

// Takes a name without its extension and searches in the same order as StopListFileNames, but name
// by name, so a list missing from the first folder can still be found in a later one. Returns an
// empty string when none has it. The ":/" path is a Qt resource built into the program.
QString StopListFile(const QString& name) {
    const QString found = KMisc::FindProofFile(name + QStringLiteral(".stop"));
    if (!found.isEmpty()) return found;
    const QString own = KMisc::ProgramPath + QStringLiteral("Dict/") + name + QStringLiteral(".stop");
    if (QFile::exists(own)) return own;
    const QString shipped = QStringLiteral(":/stoplists/") + name + QStringLiteral(".stop");
    return QFile::exists(shipped) ? shipped : QString();
}

// words is emptied before anything is read, so after a false result the caller holds no words
// rather than those of the list before.
bool LoadStopListWords(const QString& name, QStringList& words) {
    words.clear();
    const QString file = StopListFile(name);
    QStringList lines;
    // A name that resolves to no file skips the loop and ends as a failure without a read.
    for (int attempt = 0; attempt < 2 && !file.isEmpty(); ++attempt) {
        try {
            KMisc::RobustLoadFromFile(lines, file);
            words = StopWordsOf(lines);
            return true;
        } catch (const std::exception&) {
            // A file another program holds for a moment is read once more; the caller tells
            // the user when the second reading fails too.
            lines.clear();
        }
    }
    return false;
}

}  // namespace ClusteredRetrievalFrm

namespace {

// These two entries take positions 0 and 1 of the combo box, ahead of the file names.
// StopListNamesChange and RefreshButtons test the position and not the text, so the order must
// stay as it is.
const QString kNoStopList = QStringLiteral("<None>");
const QString kCustomStopList = QStringLiteral("<Custom List>");

// The range goes in before the value, since QSpinBox clamps a value to the range in force at that
// moment.
QSpinBox* spin(const QString& name, int low, int high, int value, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(low, high);
    s->setValue(value);
    s->setProperty("Tag", 1);
    return s;
}

}  // namespace

// Builds both pages first and connects the signals near the end. Initial states such as the ticked
// Paragraphs button therefore cannot reach ResetAnalysis, which touches widgets that would not
// exist yet.
TClusterRetrievalDlg::TClusterRetrievalDlg(TMain& main, TClusterSettingDlg& settings)
    : QDialog(&main), main_(main), choices_(main.retrievalChoices()), settings_(settings) {
    setObjectName(QStringLiteral("ClusterRetrievalDlg"));
    setWindowTitle(QStringLiteral("Cluster Extraction"));
    setSizeGripEnabled(true);
    setMinimumSize(450, 255);
    resize(560, 360);
    confirm = [](const QString& q) { return KMisc::Confirmer(q); };

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    auto* options = new QWidget(Pages);
    auto* results = new QWidget(Pages);
    Pages->addTab(options, QStringLiteral("Search Options"));
    Pages->addTab(results, QStringLiteral("Results"));

    MemoList = checkList(QStringLiteral("MemoList"), options);
    Sentences = new QRadioButton(QStringLiteral("Sentences"), options);
    Sentences->setObjectName(QStringLiteral("Sentences"));
    Paragraphs = new QRadioButton(QStringLiteral("Paragraphs"), options);
    Paragraphs->setObjectName(QStringLiteral("Paragraphs"));
    Paragraphs->setChecked(true);
    auto* units = new QButtonGroup(this);
    units->addButton(Sentences);
    units->addButton(Paragraphs);
    UncodedOnly = new QCheckBox(QStringLiteral("Uncoded text segments only"), options);
    UncodedOnly->setObjectName(QStringLiteral("UncodedOnly"));
    for (QWidget* w : std::initializer_list<QWidget*>{Sentences, Paragraphs, UncodedOnly}) w->setProperty("Tag", 1);

    auto* clustering = new QGroupBox(QStringLiteral("Clustering options"), options);
    MinClusterSize = spin(QStringLiteral("MinClusterSize"), 1, 20, 3, clustering);
    StopListNames = new QComboBox(clustering);
    StopListNames->setObjectName(QStringLiteral("StopListNames"));
    StopListNames->setProperty("Tag", 1);
    EditBtn = tool(QStringLiteral("EditBtn"), QStringLiteral("Edit"), QStringLiteral("Edit custom stop word list"),
                   clustering);
    NGram1 = spin(QStringLiteral("NGram1"), 0, 6, 4, clustering);
    NGram2 = spin(QStringLiteral("NGram2"), 0, 6, 0, clustering);
    auto* cg = new QGridLayout(clustering);
    cg->addWidget(new QLabel(QStringLiteral("Smallest cluster size:"), clustering), 0, 0);
    cg->addWidget(MinClusterSize, 0, 1);
    cg->addWidget(new QLabel(QStringLiteral("Stop words:"), clustering), 1, 0);
    cg->addWidget(StopListNames, 1, 1);
    cg->addWidget(EditBtn, 1, 2);
    cg->addWidget(NGram1, 2, 1);
    cg->addWidget(NGram2, 2, 2);

    SearchBtn = new QPushButton(QStringLiteral("Search"), options);
    SearchBtn->setObjectName(QStringLiteral("SearchBtn"));
    SearchBtn->setToolTip(QStringLiteral("Perform search"));
    // Push buttons in a QDialog are auto-default, so without this Enter pressed in another field
    // could start a search.
    SearchBtn->setAutoDefault(false);
    LevelsBtn = tool(QStringLiteral("LevelsBtn"), QStringLiteral("Levels..."),
                     QStringLiteral("Adjust Similarity Levels"), options);

    auto* og = new QGridLayout(options);
    og->addWidget(new QLabel(QStringLiteral("Search in:"), options), 0, 0);
    og->addWidget(MemoList, 1, 0, 4, 1);
    og->addWidget(new QLabel(QStringLiteral("Search unit:"), options), 0, 1);
    auto* unitRow = new QHBoxLayout;
    unitRow->addWidget(Sentences);
    unitRow->addWidget(Paragraphs);
    og->addLayout(unitRow, 1, 1);
    og->addWidget(UncodedOnly, 2, 1);
    og->addWidget(clustering, 3, 1);
    auto* run = new QHBoxLayout;
    run->addStretch();
    run->addWidget(LevelsBtn);
    run->addWidget(SearchBtn);
    og->addLayout(run, 5, 0, 1, 2);

    TighterBtn = tool(QStringLiteral("TighterBtn"), QStringLiteral("«"), QStringLiteral("Tighter"), results);
    LooserBtn = tool(QStringLiteral("LooserBtn"), QStringLiteral("»"), QStringLiteral("Looser"), results);
    Btn1 = resultButton(QStringLiteral("Btn1"), results);
    Btn2 = resultButton(QStringLiteral("Btn2"), results);
    Btn3 = resultButton(QStringLiteral("Btn3"), results);
    auto* rg = new QHBoxLayout(results);
    rg->addWidget(TighterBtn);
    auto* column = new QVBoxLayout;
    column->addStretch();
    for (QPushButton* b : {Btn1, Btn2, Btn3}) column->addWidget(b);
    column->addStretch();
    rg->addLayout(column, 1);
    rg->addWidget(LooserBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages);

    connect(SearchBtn, &QPushButton::clicked, this, &TClusterRetrievalDlg::SearchBtnClick);
    connect(LevelsBtn, &QToolButton::clicked, this, &TClusterRetrievalDlg::LevelsBtnClick);
    connect(EditBtn, &QToolButton::clicked, this, &TClusterRetrievalDlg::EditBtnClick);
    connect(LooserBtn, &QToolButton::clicked, this, &TClusterRetrievalDlg::LooserBtnClick);
    connect(TighterBtn, &QToolButton::clicked, this, &TClusterRetrievalDlg::TighterBtnClick);
    connect(StopListNames, &QComboBox::currentIndexChanged, this, [this] { StopListNamesChange(); });
    // itemChanged also fires when code ticks an item, which is why Initialize blocks the list's
    // signals while filling it.
    connect(MemoList, &QListWidget::itemChanged, this, [this] { ResetAnalysis(); });
    // Changing the unit toggles both radio buttons, so ResetAnalysis runs twice; it just sets
    // enabled states, and the second run changes nothing.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{Sentences, Paragraphs, UncodedOnly})
        connect(b, &QAbstractButton::toggled, this, [this] { ResetAnalysis(); });
    Pages->setTabEnabled(1, false);
}

// The options are saved in this body because the child widgets still exist here; Qt deletes them
// later, in the base class destructor.
TClusterRetrievalDlg::~TClusterRetrievalDlg() {
    KMisc::SaveFormOptions(this);
}

// The button starts hidden and without a caption; UpdateResults supplies both the text and the
// threshold, kept in "Tag". The click passes the button itself, so one handler serves the three
// cuts.
QPushButton* TClusterRetrievalDlg::resultButton(const QString& name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setVisible(false);
    b->setMinimumHeight(36);
    connect(b, &QPushButton::clicked, this, [this, b] { ResultBtnClick(b); });
    return b;
}

void TClusterRetrievalDlg::Initialize() {
    try {
        Pages->setCurrentIndex(0);
        Pages->setTabEnabled(1, false);
        QStringList docs, vars;
        DocumentAndCaseVariables(docs, vars);
        {
            // Signals stay blocked while the list is refilled and ticked, otherwise the tick would
            // run ResetAnalysis halfway through. The buttons catch up in the RefreshButtons call
            // at the end.
            const QSignalBlocker block(MemoList);
            MemoList->clear();
            fillCheckList(MemoList, docs);
            const QString current = main_.casesPane().shownVariable();
            if (!current.isEmpty()) checkItems(MemoList, {current});
        }
        ReadExclusions();
        // Every window is new, so the settings its predecessor saved are read each time: read
        // only once a run, a second window would show and then save the defaults.
        KMisc::LoadFormOptions(this);
        // Outside developer mode the two boxes are merely hidden: SearchBtnClick still passes
        // their values to the index.
        NGram1->setVisible(KMisc::DeveloperMode);
        NGram2->setVisible(KMisc::DeveloperMode);
        RefreshButtons();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QStringLiteral("Error in ClusterRetrievalDlg.FormActivate: ") + QString::fromUtf8(e.what()));
    }
}

// Rebuilds the combo box and selects the remembered list again. A list that no longer exists falls
// back to position 0, no stop words.
void TClusterRetrievalDlg::ReadExclusions() {
    // Without the blocker, adding the first entry to the empty box would select it and
    // StopListNamesChange would overwrite the remembered name before findText looks for it.
    const QSignalBlocker block(StopListNames);
    StopListNames->clear();
    StopListNames->addItems(QStringList{kNoStopList, kCustomStopList} + StopListFileNames());
    const int at = StopListNames->findText(choices_.clusterStopList);
    StopListNames->setCurrentIndex(at >= 0 ? at : 0);
    // The blocked box sends no signal, so a real list is applied by hand. SearchBtnClick applies
    // the current choice again before it indexes.
    if (at > 0) StopListNamesChange();
}

// Rebuilds the stop dictionary from nothing, so words of the previous list do not linger. Position
// 0 leaves it empty, 1 takes the custom list, and higher positions read a file; if that fails the
// user is told and the dictionary stays empty. With no selection (-1) the remembered name is kept.
void TClusterRetrievalDlg::StopListNamesChange() {
    const int choice = StopListNames->currentIndex();
    if (choice >= 0) choices_.clusterStopList = StopListNames->currentText();
    index_.IndexStopDict.clear();
    stopWords_.clear();
    if (choice == 1) {
        stopWords_ = StopWordsOf(StopWordsFrm::CustomStopList);
    } else if (choice > 1 && !LoadStopListWords(StopListNames->currentText(), stopWords_)) {
        KMisc::hvShowMessage(QStringLiteral("Problem loading file!"));
    }
    for (const QString& w : stopWords_) index_.IndexStopDict.insert(w);
    ResetAnalysis();
}

// Editing the words leaves the combo box position unchanged, so no signal follows and the list has
// to be applied again here. This happens however the dialog was closed.
void TClusterRetrievalDlg::EditBtnClick() {
    TStopwordsDlg dlg(this);
    dlg.Execute();
    StopListNamesChange();
}

// Just shuts the results page. The old tree and units stay in memory until the next search
// replaces them or, for the tree, the window is closed.
void TClusterRetrievalDlg::ResetAnalysis() {
    Pages->setTabEnabled(1, false);
    RefreshButtons();
}

void TClusterRetrievalDlg::RefreshButtons() {
    SearchBtn->setEnabled(!checkedItems(MemoList).isEmpty());
    EditBtn->setEnabled(StopListNames->currentIndex() == 1);
}

void TClusterRetrievalDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    RefreshButtons();
}

// Closing frees the tree and hides the buttons that would cut it. ResultBtnClick merely hides the
// window, which sends no close event, so the tree survives while the clustered coding is open.
void TClusterRetrievalDlg::closeEvent(QCloseEvent* event) {
    cluster_.reset();
    for (QPushButton* b : {Btn1, Btn2, Btn3}) b->setVisible(false);
    QDialog::closeEvent(event);
}

ClusterQuery TClusterRetrievalDlg::query() const {
    ClusterQuery q;
    q.docVars = checkedItems(MemoList);
    q.unit = Sentences->isChecked() ? UnitSentences : UnitParagraphs;
    q.uncodedOnly = UncodedOnly->isChecked();
    q.minClusterSize = MinClusterSize->value();
    return q;
}

// phase is used directly as an index, the empty entry 0 letting the phases count from 1, so it
// must stay within 0 to 3. Phase 1 shows the number of hits instead of its fixed text.
void TClusterRetrievalDlg::showPercent(int phase, int percent) {
    static const char* const phases[] = {"", "Reading Data", "Computing similarity", "Clustering segments"};
    const QString message = phase == 1 ? HitsCaption(nbHits_).trimmed() : QString::fromLatin1(phases[phase]);
    KMisc::SetGaugeDlg(message, percent, false);
    Ui().processEvents();
}

void TClusterRetrievalDlg::showNbHits(int hits) {
    nbHits_ = hits;
    setWindowTitle(HitsCaption(hits));
}

// Does nothing without an active case table or a ticked variable. The options are read once into
// q, and results of the previous search are dropped before the new one starts. done becomes true
// only after the units are back in memory, so a refused sample and an exception both end in the
// clean-up below.
void TClusterRetrievalDlg::SearchBtnClick() {
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active()) return;
    const ClusterQuery q = query();
    if (q.docVars.isEmpty()) return;
    main_.casesPane().SaveModifications();
    if (q.docVars.size() > 1)
        main_.gridView().DisableGridView();
    else
        main_.gridView().EnableGridView();
    index_.IndexNGram1 = NGram1->value();
    index_.IndexNGram2 = NGram2->value();
    // Fills the stop dictionary afresh just before indexing and, through ResetAnalysis, keeps the
    // results page shut until this search has a tree to show.
    StopListNamesChange();
    for (QPushButton* b : {Btn1, Btn2, Btn3}) b->setVisible(false);
    hitList_.clear();
    handOver_ = {};
    cluster_.reset();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    KMisc::ResetDelays();
    const QString hitFile = QDir(KMisc::TempPath).filePath(kHitFileName);
    bool done = false;
    try {
        std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> source = NewTableTextSource(main_);
        if (!source) throw std::runtime_error("The cases cannot be read.");
        hitList_ = GatherUnits(q, *source, [](int percent) {
            KMisc::SetGaugeDlg(QStringLiteral("Reading Data"), percent, false);
            return true;
        });
        main_.casesPane().ReadRecord();
        bool go = true;
        if (TooManyUnits(hitList_.size())) {
            KMisc::SetGaugeDlg(QString(), 0, false);
            // Override cursors stack, so the wait cursor is popped for the question and pushed
            // again after it, leaving exactly one for the final restore.
            QApplication::restoreOverrideCursor();
            // With no confirm function set, the answer counts as a refusal: nothing is clustered
            // and the gathered units stay in hitList_.
            go = confirm && confirm(kTooManyQuestion);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (go) {
                // The generator is seeded anew for each search, so repeating a search over too
                // many units may cluster a different sample.
                std::mt19937 random{std::random_device{}()};
                SampleUnits(hitList_, kMaxUnits, random);
            }
        }
        KMisc::SetGaugeDlg(QString(), 0, false);
        showNbHits(int(hitList_.size()));
        if (go) {
            // Indexing needs the texts in memory, so it comes before they are saved and the list
            // is emptied.
            index_.IndexStrings(hitList_, 0, false, true);
            KMisc::SetGaugeDlg(QStringLiteral("Saving data"), 0, false);
            // The unit texts wait on disk while the similarity matrix takes the memory.
            QDir().mkpath(KMisc::TempPath);
            SaveUnits(hitList_, hitFile);
            // The count is taken before the list is cleared, because the tree is sized by it.
            const int n = int(hitList_.size());
            hitList_.clear();
            cluster_ = std::make_unique<TMyCluster>(n);
            int phase = 2;
            // phase is captured by reference, so this one handler reports phase 2 during the
            // matrix and phase 3 once the variable is changed below.
            cluster_->OnProgress = [this, &phase](TMyCluster& c) { showPercent(phase, c.Percent()); };
            cluster_->ComputeSimilarityMatrix(index_);
            phase = 3;
            cluster_->Execute();
            // The handler refers to the local phase and must not outlive this call, while the tree
            // does.
            cluster_->OnProgress = nullptr;
            // Unit and smallest size are frozen with the tree. Changing MinClusterSize afterwards
            // does not affect recuts or the hand-over until the next search. Both are set before
            // UpdateResults, which reads the size.
            resultUnit_ = q.unit;
            resultMinSize_ = q.minClusterSize;
            UpdateResults();
            Pages->setTabEnabled(1, true);
            // The texts return in their saved order, as ResultBtnClick and units() need them to
            // match the item numbers of the tree.
            hitList_ = LoadUnits(hitFile);
            QFile::remove(hitFile);
            Pages->setCurrentIndex(1);
            done = true;
        }
    } catch (const std::exception& e) {
        KMisc::SetGaugeDlg(QString(), 0, false);
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
    }
    // Reached after a refusal or an exception. A half-built tree is discarded, and units still
    // parked on disk are read back before the file is removed.
    if (!done) {
        cluster_.reset();
        if (QFile::exists(hitFile)) {
            try {
                hitList_ = LoadUnits(hitFile);
            } catch (const std::exception& e) {
                KMisc::hvShowMessage(QString::fromUtf8(e.what()));
            }
            QFile::remove(hitFile);
        }
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
}

// Cuts the current tree once per slider and hides the button of a cut that holds no items. It runs
// no new search, so it can be called whenever the sliders move.
void TClusterRetrievalDlg::UpdateResults() {
    QSlider* sliders[] = {settings_.Slider1, settings_.Slider2, settings_.Slider3};
    QPushButton* buttons[] = {Btn1, Btn2, Btn3};
    for (int k = 0; k < 3; ++k) {
        const double threshold = sliders[k]->value() / 100.0;
        // Rounding matters: slider 29 gives 0.29, and 0.29 * 100 is slightly below 29 in floating
        // point, so plain truncation would store 28 and the click would use another threshold than
        // the caption.
        buttons[k]->setProperty("Tag", int(std::lround(threshold * 100)));
        ClusterCut cut;
        if (cluster_) cut = CutTree(*cluster_, float(threshold), resultMinSize_);
        buttons[k]->setText(ResultCaption(CutKind(k), cut.items, cut.clusters, cluster_ ? cluster_->Dimension() : 0));
        buttons[k]->setVisible(cut.items > 0);
    }
    LooserBtn->setEnabled(choices_.clusterLevel > kFirstLevel);
    TighterBtn->setEnabled(choices_.clusterLevel < kLastLevel);
}

// The new level gives three slider positions, and UpdateResults reads the thresholds back from the
// sliders, so they must be set before it runs.
void TClusterRetrievalDlg::LooserBtnClick() {
    choices_.clusterLevel = LooserLevel(choices_.clusterLevel);
    const std::array<int, 3> p = LevelPositions(choices_.clusterLevel);
    settings_.SetPositions(p[0], p[1], p[2]);
    UpdateResults();
}

void TClusterRetrievalDlg::TighterBtnClick() {
    choices_.clusterLevel = TighterLevel(choices_.clusterLevel);
    const std::array<int, 3> p = LevelPositions(choices_.clusterLevel);
    settings_.SetPositions(p[0], p[1], p[2]);
    UpdateResults();
}

void TClusterRetrievalDlg::LevelsBtnClick() {
    settings_.exec();
}

// Cuts the tree again at the button's own threshold and passes the result on. The hand-over is
// kept in a member, so the reference given to the receiver stays valid and lastHandOver can return
// it later.
void TClusterRetrievalDlg::ResultBtnClick(QPushButton* button) {
    if (!cluster_) return;
    // Same division and float conversion as in UpdateResults: a tag of 45 gives 0.45f, so the cut
    // matches the counts on the button.
    const float threshold = float(button->property("Tag").toInt() / 100.0);
    KMisc::SetGaugeDlg(QStringLiteral("TempList"), 0, false);
    handOver_ = HandOver(*cluster_, threshold, resultMinSize_, hitList_, index_, resultUnit_);
    KMisc::ResetDelays();
    KMisc::SetGaugeDlg(QString(), 0, false);
    // With no receiver set, the cut has still been made and can be read through lastHandOver.
    if (!openClusteredCoding) return;
    hide();
    // The window comes back as soon as this call returns, so the receiver must block until the
    // coding is finished.
    openClusteredCoding(handOver_);
    show();
}
