/*
 * Speech turns are coded in two passes: a search reads the stored documents as plain text and
 * counts speaker names, then the coding pass goes through the documents again with the names left
 * in the results grid. RunBtnClick fills the grid through fillResults and keeps its settings in
 * lastSearch_; codeallbtnClick reads the grid back, adds the codes to the codebook, saves it, and
 * then changes the documents. Between the passes the grid itself is the model: its cells hold
 * tick, name, code and colour, and the edits made there decide what is coded. filling_ keeps the
 * grid's change signal quiet while the code itself writes cells.
 */
#include "forms/retrieval/SpeakerCodingFrm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscRichText.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "forms/core/CheckLists.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

using namespace SpeakerCodingFrm;

namespace {

// Both readSettings and writeSettings use this section, so a changed name would leave the settings
// already stored behind and bring back the defaults.
const QString kSpeakerCodingSection = QStringLiteral("SPEAKERS");
const QString kNoDisable = QStringLiteral("This option cannot be disabled when Speaker Suffix is disabled!");

// A blank is typed and shown as "_" in the prefix and suffix boxes; a search reads it back.
QString boxText(const QLineEdit* box) {
    QString s = box->text();
    // Params and writeSettings both read the boxes through here, so the search and the stored
    // settings hold real blanks: "Dr_" in the box becomes "Dr ". readSettings makes the opposite
    // change when it fills the boxes.
    s.replace(u'_', u' ');
    return s;
}

}  // namespace

// The order matters: the pages must exist before readSettings fills them, and the signals are
// connected only afterwards, so that loading the settings does not set off the handlers.
// RefreshButtons then brings the buttons in line once with what was loaded.
TSpeakerCodingDlg::TSpeakerCodingDlg(TMain& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("SpeakerCodingDlg"));
    setWindowTitle(QStringLiteral("Search and code speech turns"));
    setSizeGripEnabled(true);
    resize(640, 520);
    Notebook = new QTabWidget(this);
    auto* page1 = new QWidget(Notebook);
    auto* page2 = new QWidget(Notebook);
    Notebook->addTab(page1, QStringLiteral("Search Options"));
    Notebook->addTab(page2, QStringLiteral("Results"));
    buildOptionsPage(page1);
    buildResultsPage(page2);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Notebook);
    // The results page stays closed until fillResults has at least one name to list.
    Notebook->setTabEnabled(1, false);

    readSettings();
    connectSignals();
    RefreshButtons();
}

// Creates the option widgets first and lays them out afterwards. The document list stays empty
// here; showEvent fills it when the window is first shown.
void TSpeakerCodingDlg::buildOptionsPage(QWidget* page1) {
    auto check = [](const QString& name, const QString& caption, QWidget* parent) {
        auto* c = new QCheckBox(caption, parent);
        c->setObjectName(name);
        return c;
    };
    auto edit = [](const QString& name, QWidget* parent) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(name);
        return e;
    };
    auto spin = [](const QString& name, int low, QWidget* parent) {
        auto* s = new QSpinBox(parent);
        s->setObjectName(name);
        // The lower bound differs by box: 1 for the length, 2 for the frequency. Params relies on
        // this to tell a limit that is switched off from one that is set.
        s->setRange(low, 999);
        return s;
    };
    CbPrefix = check(QStringLiteral("CbPrefix"), QStringLiteral("Speaker prefix:"), page1);
    ebPrefix = edit(QStringLiteral("ebPrefix"), page1);
    cbIncludePrefix = check(QStringLiteral("cbIncludePrefix"), QStringLiteral("Include prefix in name"), page1);
    CbSuffix = check(QStringLiteral("CbSuffix"), QStringLiteral("Speaker suffix:"), page1);
    ebSuffix = edit(QStringLiteral("ebSuffix"), page1);
    CbUppercase = check(QStringLiteral("CbUppercase"), QStringLiteral("Name must be in uppercase"), page1);
    CBMaxLength = check(QStringLiteral("CBMaxLength"), QStringLiteral("Maximum length:"), page1);
    sbMaxLength = spin(QStringLiteral("sbMaxLength"), 1, page1);
    MinimumFreq = check(QStringLiteral("MinimumFreq"), QStringLiteral("Minimum frequency:"), page1);
    sbMinFreq = spin(QStringLiteral("sbMinFreq"), 2, page1);
    RbAllCases = new QRadioButton(QStringLiteral("All cases"), page1);
    RbAllCases->setObjectName(QStringLiteral("RbAllCases"));
    rbCurrentCase = new QRadioButton(QStringLiteral("Current case"), page1);
    rbCurrentCase->setObjectName(QStringLiteral("rbCurrentCase"));
    auto* scope = new QButtonGroup(this);
    scope->addButton(RbAllCases);
    scope->addButton(rbCurrentCase);
    MemoList = CheckLists::checkList(QStringLiteral("MemoList"), page1);
    RunBtn = new QPushButton(QStringLiteral("Search"), page1);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    // Push buttons in a QDialog are auto-default, so without this Enter in the prefix or suffix
    // box could start the search.
    RunBtn->setAutoDefault(false);
    auto* g = new QGridLayout(page1);
    g->addWidget(CbPrefix, 0, 0);
    g->addWidget(ebPrefix, 0, 1);
    g->addWidget(cbIncludePrefix, 0, 2);
    g->addWidget(CbSuffix, 1, 0);
    g->addWidget(ebSuffix, 1, 1);
    g->addWidget(CbUppercase, 2, 0, 1, 2);
    g->addWidget(CBMaxLength, 3, 0);
    g->addWidget(sbMaxLength, 3, 1);
    g->addWidget(MinimumFreq, 4, 0);
    g->addWidget(sbMinFreq, 4, 1);
    g->addWidget(new QLabel(QStringLiteral("Scope:"), page1), 5, 0);
    g->addWidget(RbAllCases, 5, 1);
    g->addWidget(rbCurrentCase, 5, 2);
    g->addWidget(new QLabel(QStringLiteral("Search in:"), page1), 6, 0);
    g->addWidget(MemoList, 6, 1, 1, 2);
    auto* run = new QHBoxLayout;
    run->addStretch();
    run->addWidget(RunBtn);
    g->addLayout(run, 7, 0, 1, 3);
}

void TSpeakerCodingDlg::buildResultsPage(QWidget* page2) {
    AGrid = new QTableWidget(page2);
    AGrid->setObjectName(QStringLiteral("AGrid"));
    AGrid->setColumnCount(5);
    AGrid->setHorizontalHeaderLabels({QString(), QStringLiteral("Speaker/section"), QStringLiteral("Frequency"),
                                      QStringLiteral("Code"), QStringLiteral("Color")});
    AGrid->verticalHeader()->hide();
    AGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    AGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DelBtn = CheckLists::tool(QStringLiteral("DelBtn"), QStringLiteral("Remove"),
                              QStringLiteral("Remove invalid segment delimiters. Remove their check marks to recognize "
                                             "them but prevent their coding."),
                              page2);
    CodeAllBtn = new QPushButton(QStringLiteral("Code all"), page2);
    CodeAllBtn->setObjectName(QStringLiteral("CodeAllBtn"));
    // As with the search button, Enter must not start the coding by accident, for instance after a
    // code name was typed in the grid.
    CodeAllBtn->setAutoDefault(false);
    auto* v = new QVBoxLayout(page2);
    v->addWidget(AGrid);
    auto* bar = new QHBoxLayout;
    bar->addWidget(DelBtn);
    bar->addStretch();
    bar->addWidget(CodeAllBtn);
    v->addLayout(bar);
}

// Runs after readSettings. The handlers may change the widget that called them, so each of those
// has a condition that ends the recursion.
void TSpeakerCodingDlg::connectSignals() {
    for (QCheckBox* c : {CbPrefix, CbSuffix, cbIncludePrefix, CbUppercase})
        connect(c, &QCheckBox::toggled, this, &TSpeakerCodingDlg::RefreshButtons);
    for (QCheckBox* c : {CBMaxLength, MinimumFreq})
        connect(c, &QCheckBox::toggled, this, [this, c](bool on) {
            // Without a suffix both limits are compulsory, so the box is ticked again at once.
            // That fires toggled a second time with on true, which passes this test by. The
            // message waits for activated_, so nothing pops up before the window has been shown.
            if (!on && !CbSuffix->isChecked()) {
                c->setChecked(true);
                if (activated_) KMisc::hvShowMessage(kNoDisable);
            }
        });
    for (QLineEdit* e : {ebPrefix, ebSuffix})
        connect(e, &QLineEdit::textChanged, this, [this, e](const QString& text) {
            if (text.contains(u' ')) {
                // setText puts the cursor at the end, so its place is kept and restored. One
                // character replaces one, so the position still fits: "Mr X" with the cursor at 3
                // becomes "Mr_X" with the cursor at 3. The nested textChanged finds no blank and
                // goes no deeper.
                const int at = e->cursorPosition();
                QString shown = text;
                e->setText(shown.replace(u' ', u'_'));
                e->setCursorPosition(at);
            }
            RefreshButtons();
        });
    connect(RunBtn, &QPushButton::clicked, this, &TSpeakerCodingDlg::RunBtnClick);
    connect(CodeAllBtn, &QPushButton::clicked, this, &TSpeakerCodingDlg::codeallbtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TSpeakerCodingDlg::DelBtnClick);
    connect(AGrid, &QTableWidget::cellChanged, this, [this](int row, int column) {
        // cellChanged is also emitted for cells set by code. Without this test, filling the grid
        // would validate half-built rows, and colorRow would call itself through its own changes.
        if (filling_) return;
        if (column == CodeCol) AGridCellValidate(row);
        if (column == TickCol) {
            filling_ = true;
            // The colour is the same as before; the row is painted again because its look depends
            // on the tick.
            colorRow(row, rowColor(row));
            filling_ = false;
        }
    });
    connect(AGrid, &QTableWidget::cellClicked, this, &TSpeakerCodingDlg::AGridClickCell);
}

// The child widgets are deleted by the base class after this body has run, so writeSettings can
// still read them. An exception must not leave a destructor, as that would end the program.
TSpeakerCodingDlg::~TSpeakerCodingDlg() {
    try {
        writeSettings();
    } catch (...) {
        // The settings are a convenience; the window goes all the same.
    }
}

// On first use the search looks for uppercase names followed by a colon, without a prefix, in all
// cases.
void TSpeakerCodingDlg::readSettings() {
    auto flag = [](const QString& key, bool def) { return KMisc::GetProgramOption(kSpeakerCodingSection, key, def); };
    CbPrefix->setChecked(flag(QStringLiteral("IsPrefix"), false));
    ebPrefix->setText(KMisc::GetProgramOption(kSpeakerCodingSection, QStringLiteral("Prefix"), QString()).replace(u' ', u'_'));
    CbSuffix->setChecked(flag(QStringLiteral("IsSuffix"), true));
    ebSuffix->setText(KMisc::GetProgramOption(kSpeakerCodingSection, QStringLiteral("Suffix"), QStringLiteral(":")).replace(u' ', u'_'));
    CbUppercase->setChecked(flag(QStringLiteral("Uppercase"), true));
    const bool suffixOff = !CbSuffix->isChecked();
    // The suffix box is read first because it decides the two limits: with no suffix they are
    // ticked whatever was stored. A stored false gives false || true, so the box is ticked.
    CBMaxLength->setChecked(flag(QStringLiteral("Max Length"), suffixOff) || suffixOff);
    sbMaxLength->setValue(KMisc::GetProgramOption(kSpeakerCodingSection, QStringLiteral("Length"), 50));
    MinimumFreq->setChecked(flag(QStringLiteral("Min Freq"), suffixOff) || suffixOff);
    sbMinFreq->setValue(KMisc::GetProgramOption(kSpeakerCodingSection, QStringLiteral("Frequency"), 5));
    (flag(QStringLiteral("All cases"), true) ? RbAllCases : rbCurrentCase)->setChecked(true);
}

void TSpeakerCodingDlg::writeSettings() {
    KMisc::SetProgramOption(kSpeakerCodingSection, QStringLiteral("IsPrefix"), CbPrefix->isChecked());
    KMisc::SetProgramOption(kSpeakerCodingSection, QStringLiteral("Prefix"), boxText(ebPrefix));
    KMisc::SetProgramOption(kSpeakerCodingSection, QStringLiteral("IsSuffix"), CbSuffix->isChecked());
    KMisc::SetProgramOption(kSpeakerCodingSection, QStringLiteral("Suffix"), boxText(ebSuffix));
    KMisc::SetProgramOption(kSpeakerCodingSection, QStringLiteral("Uppercase"), CbUppercase->isChecked());
    KMisc::SetProgramOption(kSpeakerCodingSection, QStringLiteral("Max Length"), CBMaxLength->isChecked());
    KMisc::SetProgramOption(kSpeakerCodingSection, QStringLiteral("Length"), sbMaxLength->value());
    KMisc::SetProgramOption(kSpeakerCodingSection, QStringLiteral("Min Freq"), MinimumFreq->isChecked());
    KMisc::SetProgramOption(kSpeakerCodingSection, QStringLiteral("Frequency"), sbMinFreq->value());
    KMisc::SetProgramOption(kSpeakerCodingSection, QStringLiteral("All cases"), RbAllCases->isChecked());
}

// The work is done on the first showing only; later ones return early and keep the documents the
// user has ticked.
void TSpeakerCodingDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (activated_) return;
    QStringList docs, vars;
    DocumentAndCaseVariables(docs, vars);
    CheckLists::fillCheckList(MemoList, docs);
    const QString current = main_.casesPane().shownVariable();
    // Starts with the variable shown in the main window, or with the first document variable when
    // none is shown.
    CheckLists::checkItems(MemoList, {current.isEmpty() && !docs.isEmpty() ? docs.first() : current});
    activated_ = true;
    // The search button needs a ticked document, and until now the list was empty.
    RefreshButtons();
}

SpeakerParams TSpeakerCodingDlg::Params() const {
    SpeakerParams p;
    p.usePrefix = CbPrefix->isChecked();
    p.prefix = boxText(ebPrefix);
    p.useSuffix = CbSuffix->isChecked();
    p.suffix = boxText(ebSuffix);
    p.includePrefix = cbIncludePrefix->isChecked();
    p.upperCase = CbUppercase->isChecked();
    // An unticked limit gives 0 for the length and 1 for the frequency. Both lie just below what
    // the spin boxes allow, so they cannot be confused with a chosen value.
    p.maxLength = CBMaxLength->isChecked() ? sbMaxLength->value() : 0;
    p.minFrequency = MinimumFreq->isChecked() ? sbMinFreq->value() : 1;
    return p;
}

// Called after changes in the options and the grid. RunBtnClick and codeallbtnClick test the
// enabled state set here, so these conditions also hold when they are called directly.
void TSpeakerCodingDlg::RefreshButtons() {
    if (!CbSuffix->isChecked()) {
        // The boxes are ticked without emitting toggled; connectSignals refuses to let the user
        // untick them while the suffix is off.
        const QSignalBlocker a(CBMaxLength), b(MinimumFreq);
        CBMaxLength->setChecked(true);
        MinimumFreq->setChecked(true);
    }
    // A marker that is ticked but empty blocks the search, while one that is not ticked may be
    // empty. A ticked document and an open case table are needed as well.
    RunBtn->setEnabled((!ebPrefix->text().isEmpty() || !CbPrefix->isChecked()) &&
                       (!ebSuffix->text().isEmpty() || !CbSuffix->isChecked()) &&
                       !CheckLists::checkedItems(MemoList).isEmpty() && ActiveCaseTable());
    bool anyTicked = false;
    for (int r = 0; r < AGrid->rowCount(); ++r)
        if (AGrid->item(r, TickCol) && AGrid->item(r, TickCol)->checkState() == Qt::Checked) anyTicked = true;
    CodeAllBtn->setEnabled(anyTicked && main_.canCode() && main_.canEditCodebook());
    DelBtn->setEnabled(AGrid->currentRow() >= 0);
}

void TSpeakerCodingDlg::RunBtnClick() {
    TAdsTable* t = ActiveCaseTable();
    if (!t || !RunBtn->isEnabled()) return;
    // The search reads the stored documents, so edits still pending in the main window have to be
    // written first.
    main_.casesPane().SaveModifications();
    // Kept for codeallbtnClick, which has to find the turns by the rules that produced the listed
    // names, even if the boxes have been changed since.
    lastSearch_ = Params();
    const bool allCases = RbAllCases->isChecked();
    lastSearch_.includePrefix = cbIncludePrefix->isChecked();
    existing_ = ExistingCodes(main_.coding().codebook().Tree());
    const QStringList vars = CheckLists::checkedItems(MemoList);
    // An empty table has no current record to ask for, so 0 is used.
    const quint32 current = t->IsEmpty() ? 0 : t->AdsGetRecordNum();
    NameCounts counts;
    std::unique_ptr<TextRetrievalFrm::TextRetrievalSource> source = NewTableTextSource(main_);
    if (!source) return;
    KMisc::StopRequested = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        QElapsedTimer shown;
        shown.start();
        source->walk([&](quint32 record, int index, int count) {
            // For the current case, other records are passed over with true until the wanted one
            // is reached; after it the lambda returns false and the walk ends. For all cases it
            // goes on until a stop is requested.
            if (!allCases && record != current) return true;
            for (const QString& var : vars)
                ExtractSpeakers(KMisc::RTFtoText(source->storedDocument(var)), lastSearch_, counts);
            // The gauge is updated at most twice a second. With index 49 of 200 records it shows
            // 50 * 100 / 200 = 25 percent; a count of zero is kept out of the division.
            if (shown.elapsed() >= 500) {
                shown.restart();
                KMisc::SetGaugeDlg(QStringLiteral("Reading Data"), count > 0 ? (index + 1) * 100 / count : 0, true);
            }
            return allCases && !KMisc::StopRequested;
        });
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    source.reset();
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    main_.casesPane().ReadRecord();
    // After a stop or an error the names counted so far are still listed. When there are none, the
    // results page is left as it was.
    if (counts.isEmpty()) return;
    fillResults(ConsolidateSpeakerList(counts, lastSearch_.minFrequency, [](int percent) {
        KMisc::SetGaugeDlg(QStringLiteral("Consolidate speakers"), percent, true);
    }));
    KMisc::SetGaugeDlg(QString(), 0, false);
}

// Works in two rounds: the first creates the cells and collects the proposed codes, the second
// colours the rows, because ColorEachRow takes the codes of all rows together and colorRow needs
// the cells to exist.
void TSpeakerCodingDlg::fillResults(const QVector<SpeakerEntry>& entries) {
    filling_ = true;
    // Going through zero rows drops the old items, so nothing of an earlier search remains.
    AGrid->setRowCount(0);
    AGrid->setRowCount(int(entries.size()));
    QStringList codes;
    for (int r = 0; r < entries.size(); ++r) {
        const SpeakerEntry& e = entries[r];
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        tick->setCheckState(Qt::Checked);
        AGrid->setItem(r, TickCol, tick);
        auto readOnly = [](const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            return item;
        };
        AGrid->setItem(r, NameCol, readOnly(e.display()));
        auto* freq = readOnly(QString::number(e.count));
        freq->setTextAlignment(Qt::AlignCenter);
        AGrid->setItem(r, FreqCol, freq);
        // The proposal is checked against the codes read at the start of the search. This is the
        // one cell whose text the user can edit; the others lack the editable flag.
        const QString code = ReturnValidName(ProposalSource(e), existing_);
        AGrid->setItem(r, CodeCol, new QTableWidgetItem(code));
        AGrid->setItem(r, ColorCol, readOnly(QString()));
        codes << code;
    }
    const QVector<int> colours = ColorEachRow(codes);
    for (int r = 0; r < AGrid->rowCount(); ++r) colorRow(r, Palette()[colours[r]]);
    AGrid->resizeColumnsToContents();
    // Adds a little room but caps the width at 300: a column of 120 becomes 128, one of 310
    // becomes 300.
    for (int c : {int(NameCol), int(CodeCol)}) AGrid->setColumnWidth(c, std::min(300, AGrid->columnWidth(c) + 8));
    filling_ = false;
    // The frequency limit can remove every name, and then the page is closed again.
    Notebook->setTabEnabled(1, !entries.isEmpty());
    if (!entries.isEmpty()) Notebook->setCurrentIndex(1);
    RefreshButtons();
}

// Reads the colour from the cell's data and not from its background, which is white while the row
// is unticked. Without a cell the result is an invalid colour.
QColor TSpeakerCodingDlg::rowColor(int row) const {
    const QTableWidgetItem* item = AGrid->item(row, ColorCol);
    return item ? item->data(Qt::UserRole).value<QColor>() : QColor();
}

void TSpeakerCodingDlg::colorRow(int row, const QColor& color) {
    QTableWidgetItem* colour = AGrid->item(row, ColorCol);
    QTableWidgetItem* code = AGrid->item(row, CodeCol);
    QTableWidgetItem* name = AGrid->item(row, NameCol);
    if (!colour || !code || !name) return;
    const bool ticked = AGrid->item(row, TickCol)->checkState() == Qt::Checked;
    // The real colour is stored even for an unticked row, so ticking it again brings the colour
    // back.
    colour->setData(Qt::UserRole, color);
    colour->setBackground(ticked ? color : QColor(Qt::white));
    QFont f = code->font();
    f.setBold(ticked);
    code->setFont(f);
    code->setForeground(ticked ? color : QColor(Qt::white));
    name->setForeground(ticked ? QColor(Qt::black) : QColor(192, 192, 192));
}

void TSpeakerCodingDlg::AGridCellValidate(int row) {
    QTableWidgetItem* item = AGrid->item(row, CodeCol);
    if (!item) return;
    // Writing the corrected name would otherwise emit cellChanged and start this validation again.
    filling_ = true;
    const QString code = ReturnValidName(item->text(), existing_);
    item->setText(code);
    // The first other row with the same code gives its colour; without one the row keeps its own.
    // Rows that share a code thus share a colour.
    for (int r = 0; r < AGrid->rowCount(); ++r)
        if (r != row && AGrid->item(r, CodeCol) && AGrid->item(r, CodeCol)->text() == code) {
            colorRow(row, rowColor(r));
            break;
        }
    filling_ = false;
}

void TSpeakerCodingDlg::AGridClickCell(int row, int column) {
    // A click can move the current row or change a tick, and the buttons depend on both.
    RefreshButtons();
    if (column != ColorCol || row < 0) return;
    QColor color = rowColor(row);
    // Either way color is changed only by a real choice: cancelling the dialog returns an invalid
    // colour, which counts as not chosen.
    const bool chosen = chooseColor ? chooseColor(color) : [&] {
        const QColor c = QColorDialog::getColor(color, this);
        if (c.isValid()) color = c;
        return c.isValid();
    }();
    if (!chosen) return;
    const QString code = AGrid->item(row, CodeCol)->text();
    filling_ = true;
    // All rows with this code are recoloured, since the codebook takes the colour of just one of
    // them.
    for (int r = 0; r < AGrid->rowCount(); ++r)
        if (AGrid->item(r, CodeCol)->text() == code) colorRow(r, color);
    filling_ = false;
}

void TSpeakerCodingDlg::DelBtnClick() {
    const int row = AGrid->currentRow();
    if (row < 0) return;
    // A removed name is also missing from the map built in codeallbtnClick, so it no longer ends
    // the turn before it, whereas an unticked row still does.
    AGrid->removeRow(row);
    RefreshButtons();
}

// The codebook comes first and the documents second: a failure while making or saving the codes
// returns before any document is changed.
void TSpeakerCodingDlg::codeallbtnClick() {
    TAdsTable* t = ActiveCaseTable();
    if (!t || !CodeAllBtn->isEnabled()) return;
    main_.casesPane().SaveModifications();
    const QStringList vars = CheckLists::checkedItems(MemoList);
    // Uses the settings of the search and not those now in the boxes, except for the prefix
    // option, which is read again.
    SpeakerParams params = lastSearch_;
    params.includePrefix = cbIncludePrefix->isChecked();

    // The ticked rows' codes, each once, with the colour of its first row.
    QVector<QPair<QString, qint32>> codes;
    QStringList seen;
    for (int r = 0; r < AGrid->rowCount(); ++r) {
        if (AGrid->item(r, TickCol)->checkState() != Qt::Checked) continue;
        const QString code = AGrid->item(r, CodeCol)->text().trimmed();
        // Case is ignored, so "Anna" and "ANNA" add one code, with the colour of the upper row.
        if (code.isEmpty() || seen.contains(code, Qt::CaseInsensitive)) continue;
        seen << code;
        codes.append({code, ToCodebookColor(rowColor(r))});
    }
    codebook::Codebook& book = main_.coding().codebook();
    codebook::CodeTreeModel& tree = book.Tree();
    codebook::CodeItem* category = SpeakersCategory(tree);
    if (!category) {
        KMisc::hvShowMessage(QStringLiteral("The category of the speakers cannot be made."));
        return;
    }
    AddSpeakerCodes(tree, category, codes);
    try {
        book.SaveCodebook();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return;
    }
    book.CodebookChanged = true;
    // Names typed in the grid from now on are checked against a list that includes the codes just
    // added.
    existing_ = ExistingCodes(tree);

    // Every row's name ends turns; only a ticked row whose code exists codes them.
    QHash<QString, QString> map;
    for (int r = 0; r < AGrid->rowCount(); ++r) {
        const QString name = AGrid->item(r, NameCol)->text().trimmed().toUpper();
        // Looked up after the codes were added, so new ones are found too. The map takes the name
        // from the codebook item, not the text of the cell.
        const codebook::CodeItem* code = tree.FindItem(AGrid->item(r, CodeCol)->text().trimmed());
        const bool ticked = AGrid->item(r, TickCol)->checkState() == Qt::Checked;
        // The key is trimmed and in uppercase, so "Anna " is stored as "ANNA". An empty value
        // marks a name that is recognised but not coded: an unticked row, a missing code or a
        // category.
        map.insert(name, ticked && code && !code->IsCategory() ? code->Name() : QString());
    }
    const QString coder = main_.currentUser();
    const bool allCases = RbAllCases->isChecked();
    KMisc::StopRequested = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The earlier value is kept because fast browsing may already have been on before this run.
    const bool fast = DataM::FastBrowsing;
    DataM::FastBrowsing = true;
    main_.casesPane().batchMode = true;
    int coded = 0;
    try {
        coded = MainUnit::ChangeDocumentsAllCases(
            *t, vars,
            [&](richtext::RichText& scratch) {
                // FindTurns gets the whole map, uncoded names included, because those also mark
                // where a turn stops. CodeTurns then names each coding after its code and the
                // current user.
                const QVector<Turn> turns = FindTurns(scratch, params, map);
                if (turns.isEmpty()) {
                    KMisc::hvShowMessage(QStringLiteral("No codes"));
                    return 0;
                }
                return CodeTurns(scratch, turns, [&](const QString& code) { return MainUnit::NewCodingName(code, coder); });
            },
            [](double percent) {
                KMisc::SetGaugeDlg(QStringLiteral("Reading Data"), int(percent), true);
                return !KMisc::StopRequested;
            },
            {}, !allCases, !allCases);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Placed after the try block, so the browsing mode, the gauge and the cursor are also put back
    // when the run ended with a reported error.
    DataM::FastBrowsing = fast;
    main_.casesPane().batchMode = false;
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    (void)coded;
    // The stored documents may have changed underneath the main window, so it reads its record
    // again and refreshes its coding marks.
    main_.casesPane().ReadRecord(false, true, true);
    main_.coding().ForceBookmarkRefresh();
}
