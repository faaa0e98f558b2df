/*
 * Collects search criteria for links on one tab and works with the links found on a second. The
 * controls are read into a Criteria value, which decides what is enabled and feeds the search; the
 * result is kept in hits_, with the column layout of that run in layout_. The grid is only a view:
 * each row stores an index into hits_, so code that adds, removes or edits a hit changes hits_
 * first and then rebuilds the grid. Export, timeline and saving work from the same list.
 * FormActivate() must fill the code, variable and document lists before a search can use them.
 */
#include "forms/geo/LinkRetrievalFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "codebook/CodeTreeModel.h"
#include "codebook/Codebook.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/UiServices.h"
#include "document/GeoLinks.h"
#include "document/LongitudeEd.h"
#include "forms/core/KMiscForms.h"
#include "forms/geo/ExportToGoogleFrm.h"
#include "forms/geo/LongitudeEdFrm.h"
#include "forms/geo/SearchGISFrm.h"
#include "forms/geo/TimelineFrm.h"
#include "forms/services/WindowServices.h"
#include "geo/KmlExport.h"
#include "geo/PlaceMarks.h"
#include "geo/Timeline.h"
#include "platform/runtime/DateTime.h"

using namespace LinkRetrievalFrm;

namespace {

// Item data role under which the first cell of a grid row stores the index of its hit in hits_;
// fillGrid() writes it and hitOfRow() reads it.
constexpr int kHitRole = Qt::UserRole + 1;

// SysMiss from the conversion means that no number could be read, and the fallback then takes its
// place, so criteria() gets a usable value even from an empty or half-typed box.
double number(const QLineEdit* edit, double fallback) {
    const double v = KMisc::RobustStrToFloat(edit->text().trimmed());
    return v == KMisc::SysMiss ? fallback : v;
}

// Up to 15 significant digits, which a double holds without rounding noise, and no padding zeros:
// 45.5 gives "45.5", not "45.5000000000000".
QString numberText(double v) {
    return QString::number(v, 'g', 15);
}

// A control whose state the dialog keeps between runs.
QWidget* tagged(QWidget* w, const char* name) {
    // The object name has to be unique within the dialog, since it identifies the control apart
    // from its caption.
    w->setObjectName(QString::fromLatin1(name));
    w->setProperty("Tag", 1);
    return w;
}

// "A|*.a|B|*.b" as the file dialog takes it.
QStringList filterEntries(const QString& filter) {
    // Captions stand at even places and patterns at odd ones; only the captions are kept, as they
    // already show the pattern in brackets. "Google Earth (*.kml)|*.kml|Google Earth
    // (*.kmz)|*.kmz" splits into four parts and gives two entries. A last caption without a
    // pattern is dropped.
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i];
    return out;
}

}  // namespace

LinkRetrievalHost::~LinkRetrievalHost() = default;

// Sets the default file choosers and opener as replaceable functions, then builds both pages. The
// lists of codes, variables and documents stay empty here; FormActivate() fills them.
TLinkRetrievalDlg::TLinkRetrievalDlg(const Services& services, Setup setup, QWidget* parent)
    : QDialog(parent), services_(services), setup_(std::move(setup)) {
    chooseSaveFile = [this](const QString& filter, int& index) {
        const QStringList entries = filterEntries(filter);
        QString chosen;
        const QString name =
            QFileDialog::getSaveFileName(this, QString(), QString(), entries.join(QStringLiteral(";;")), &chosen);
        // The filter index counts from 1. The second entry is found at 1 and gives 2; a caption
        // that is not found gives -1 + 1 = 0, which is raised to 1, so the first format is the
        // default.
        index = std::max(1, int(entries.indexOf(chosen)) + 1);
        return name;
    };
    chooseKmlFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Google location (*.kml *.kmz)"));
    };
    openFile = [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
    setObjectName(QStringLiteral("LinkRetrievalDlg"));
    setWindowTitle(QStringLiteral("Link Retrieval"));
    setSizeGripEnabled(true);
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);
    Notebook = new QTabWidget(this);
    layout->addWidget(Notebook);

    buildCriterionPage();
    buildHitsPage();
    // Has to follow both build calls, because it reads HitGrid and sets buttons that
    // buildHitsPage() creates.
    setGridButtons();
}

// Lays out the page from group boxes made by the build helpers. Their order matters: buildCodes()
// connects a signal of MemoList, which buildDocuments() creates. The helpers set starting states
// before connecting to RefreshButtons(), which reads controls from all groups and must not run
// until they all exist.
void TLinkRetrievalDlg::buildCriterionPage() {
    auto* page1 = new QWidget(Notebook);
    page1->setObjectName(QStringLiteral("Page1"));
    auto* grid = new QGridLayout(page1);
    grid->addWidget(buildLinkTypes(page1), 0, 0);
    grid->addWidget(buildDocuments(page1), 0, 1);
    grid->addWidget(buildCodes(page1), 0, 2);
    auto* conditions = new QGroupBox(page1);
    auto* form = new QGridLayout(conditions);
    buildTextCondition(conditions, form);
    buildDateCondition(conditions, form);
    buildAreaCondition(conditions, form);
    grid->addWidget(conditions, 1, 0, 1, 2);
    auto* report = new QGroupBox(QStringLiteral("Add to Report"), page1);
    auto* reportLayout = new QVBoxLayout(report);
    AddCodedText = new QCheckBox(QStringLiteral("Coded segment"), report);
    tagged(AddCodedText, "AddCodedText");
    AddCodedText->setChecked(true);
    AddComment = new QCheckBox(QStringLiteral("Memo"), report);
    tagged(AddComment, "AddComment");
    AddComment->setChecked(true);
    VarList = new QListWidget(report);
    VarList->setObjectName(QStringLiteral("VarList"));
    reportLayout->addWidget(AddCodedText);
    reportLayout->addWidget(AddComment);
    reportLayout->addWidget(new QLabel(QStringLiteral("Variables:"), report));
    reportLayout->addWidget(VarList);
    grid->addWidget(report, 1, 2);
    RunBtn = new QPushButton(QStringLiteral("Search"), page1);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    connect(RunBtn, &QPushButton::clicked, this, &TLinkRetrievalDlg::RunBtnClick);
    grid->addWidget(RunBtn, 2, 2, Qt::AlignRight);

    Notebook->addTab(page1, QStringLiteral("Criterion"));
}

QWidget* TLinkRetrievalDlg::buildLinkTypes(QWidget* page1) {
    auto* types = new QGroupBox(QStringLiteral("Link types:"), page1);
    types->setObjectName(QStringLiteral("LinkTypes"));
    // Lets eventFilter() see a double-click on the box, which it recognises by the object name set
    // above.
    types->installEventFilter(this);
    auto* typesLayout = new QVBoxLayout(types);
    // The position in this array is the bit number of the type in Criteria::types, so the order
    // must agree with the kType constants. The doubled ampersand shows as a single one instead of
    // marking a shortcut key.
    const char* typeCaptions[] = {"Web links", "File", "Geographic location", "Date && Time", "Other case",
                                  "Text segment or coding"};
    for (int t = 0; t < 6; ++t) {
        LType[t] = new QCheckBox(QString::fromLatin1(typeCaptions[t]), types);
        // The temporary byte array lives until the end of this statement, which is long enough
        // because tagged() copies the name into a QString.
        tagged(LType[t], QStringLiteral("LType%1").arg(t).toLatin1().constData());
        // Only the geographic type starts ticked. This is done before the connect below, so the
        // change does not call RefreshButtons() while the other groups are still unbuilt.
        LType[t]->setChecked(t == kTypeGeographic);
        typesLayout->addWidget(LType[t]);
        connect(LType[t], &QCheckBox::toggled, this, &TLinkRetrievalDlg::RefreshButtons);
    }

    return types;
}

QWidget* TLinkRetrievalDlg::buildDocuments(QWidget* page1) {
    auto* docs = new QGroupBox(QStringLiteral("Document:"), page1);
    auto* docsLayout = new QVBoxLayout(docs);
    MemoList = new QListWidget(docs);
    MemoList->setObjectName(QStringLiteral("MemoList"));
    docsLayout->addWidget(MemoList);
    auto* where = new QHBoxLayout;
    inText = new QRadioButton(QStringLiteral("Text"), docs);
    tagged(inText, "inText");
    inCodeMarks = new QRadioButton(QStringLiteral("Coding Stripes"), docs);
    tagged(inCodeMarks, "inCodeMarks");
    inBoth = new QRadioButton(QStringLiteral("Both"), docs);
    tagged(inBoth, "inBoth");
    // Ticked before the signals are connected, for the same reason as the link types. The three
    // buttons exclude each other because they share one parent.
    inBoth->setChecked(true);
    for (QRadioButton* r : {inText, inCodeMarks, inBoth}) {
        where->addWidget(r);
        connect(r, &QRadioButton::toggled, this, &TLinkRetrievalDlg::RefreshButtons);
    }
    docsLayout->addLayout(where);

    return docs;
}

QWidget* TLinkRetrievalDlg::buildCodes(QWidget* page1) {
    auto* codes = new QGroupBox(page1);
    auto* codesLayout = new QVBoxLayout(codes);
    WithCode = new QCheckBox(QStringLiteral("Associated with codes:"), codes);
    tagged(WithCode, "WithCode");
    CodeList1 = new QListWidget(codes);
    CodeList1->setObjectName(QStringLiteral("CodeList1"));
    SelectCode = new QPushButton(QStringLiteral("Select codes"), codes);
    SelectCode->setObjectName(QStringLiteral("SelectCode"));
    codesLayout->addWidget(WithCode);
    codesLayout->addWidget(CodeList1);
    codesLayout->addWidget(SelectCode);
    connect(SelectCode, &QPushButton::clicked, this, &TLinkRetrievalDlg::SelectCodeClick);
    connect(WithCode, &QCheckBox::toggled, this, &TLinkRetrievalDlg::RefreshButtons);
    connect(CodeList1, &QListWidget::itemChanged, this, &TLinkRetrievalDlg::RefreshButtons);
    // A tick in the document list counts towards whether a search can run, so it refreshes the
    // buttons as a tick in the code list does.
    connect(MemoList, &QListWidget::itemChanged, this, &TLinkRetrievalDlg::RefreshButtons);

    return codes;
}

void TLinkRetrievalDlg::buildTextCondition(QWidget* conditions, QGridLayout* form) {
    CurrentCase = new QCheckBox(QStringLiteral("Current case only"), conditions);
    tagged(CurrentCase, "CurrentCase");
    form->addWidget(CurrentCase, 0, 0, 1, 3);
    WithText = new QCheckBox(QStringLiteral("Label or description includes:"), conditions);
    tagged(WithText, "WithText");
    TextToSearch = new QLineEdit(conditions);
    tagged(TextToSearch, "TextToSearch");
    isCaseSensitive = new QCheckBox(QStringLiteral("Case sensitive"), conditions);
    tagged(isCaseSensitive, "isCaseSensitive");
    isWholeWord = new QCheckBox(QStringLiteral("Whole word"), conditions);
    tagged(isWholeWord, "isWholeWord");
    form->addWidget(WithText, 1, 0);
    form->addWidget(TextToSearch, 1, 1, 1, 2);
    form->addWidget(isCaseSensitive, 2, 1);
    form->addWidget(isWholeWord, 2, 2);
    connect(WithText, &QCheckBox::toggled, this, &TLinkRetrievalDlg::RefreshButtons);
    // Refreshes on each change of the text, since the text is part of the criteria from which the
    // button states are worked out.
    connect(TextToSearch, &QLineEdit::textChanged, this, &TLinkRetrievalDlg::RefreshButtons);

}

void TLinkRetrievalDlg::buildDateCondition(QWidget* conditions, QGridLayout* form) {
    WithDate = new QCheckBox(QStringLiteral("Date and time:"), conditions);
    tagged(WithDate, "WithDate");
    DateOperator = new QComboBox(conditions);
    tagged(DateOperator, "DateOperator");
    // The order must match the DateOperator enum, because criteria() casts the chosen index
    // straight to it.
    DateOperator->addItems({QStringLiteral("After"), QStringLiteral("Before"), QStringLiteral("Between")});
    Date1 = new QDateTimeEdit(QDateTime::currentDateTime(), conditions);
    Date1->setObjectName(QStringLiteral("Date1"));
    Date1->setCalendarPopup(true);
    AndLabel = new QLabel(QStringLiteral("And:"), conditions);
    Date2 = new QDateTimeEdit(QDateTime::currentDateTime(), conditions);
    Date2->setObjectName(QStringLiteral("Date2"));
    Date2->setCalendarPopup(true);
    form->addWidget(WithDate, 3, 0);
    form->addWidget(DateOperator, 3, 1);
    form->addWidget(Date1, 3, 2);
    form->addWidget(AndLabel, 4, 1);
    form->addWidget(Date2, 4, 2);
    connect(WithDate, &QCheckBox::toggled, this, &TLinkRetrievalDlg::RefreshButtons);
    connect(DateOperator, &QComboBox::currentIndexChanged, this, &TLinkRetrievalDlg::RefreshButtons);
    // Keeps the range from running backwards: when Date1 moves to 10 May while Date2 shows 3 May,
    // the new minimum pushes Date2 up to 10 May.
    connect(Date1, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& d) { Date2->setMinimumDateTime(d); });
}

void TLinkRetrievalDlg::buildAreaCondition(QWidget* conditions, QGridLayout* form) {
    inArea = new QCheckBox(QStringLiteral("Geographic area within:"), conditions);
    tagged(inArea, "inArea");
    Radius = new QLineEdit(QStringLiteral("100"), conditions);
    tagged(Radius, "Radius");
    DistanceType = new QToolButton(conditions);
    DistanceType->setObjectName(QStringLiteral("DistanceType"));
    DistanceType->setText(QStringLiteral("kilometers"));
    // On this button the property holds the unit, 0 for kilometers and 1 for miles, and criteria()
    // reads it from there. It is not the mark that tagged() sets.
    DistanceType->setProperty("Tag", 0);
    auto* units = new QMenu(DistanceType);
    for (int tag = 0; tag < 2; ++tag) {
        const QString caption = tag == 0 ? QStringLiteral("kilometers") : QStringLiteral("miles");
        // The caption and tag are captured by value, since the action runs long after the loop
        // variables are gone.
        units->addAction(caption, this, [this, caption, tag] {
            DistanceType->setText(caption);
            DistanceType->setProperty("Tag", tag);
        });
    }
    DistanceType->setMenu(units);
    DistanceType->setPopupMode(QToolButton::InstantPopup);
    GLatitude = new QLineEdit(QStringLiteral("1"), conditions);
    tagged(GLatitude, "GLatitude");
    GLongitude = new QLineEdit(QStringLiteral("1"), conditions);
    tagged(GLongitude, "GLongitude");
    GLatBtn = new QPushButton(QStringLiteral("..."), conditions);
    GLatBtn->setObjectName(QStringLiteral("GLatBtn"));
    GLongBtn = new QPushButton(QStringLiteral("..."), conditions);
    GLongBtn->setObjectName(QStringLiteral("GLongBtn"));
    ImportKMZ = new QPushButton(QStringLiteral("KML..."), conditions);
    ImportKMZ->setObjectName(QStringLiteral("ImportKMZ"));
    ImportKMZ->setToolTip(QStringLiteral("Import location from a KML or KMZ file"));
    SearchGIS = new QPushButton(QStringLiteral("Search..."), conditions);
    SearchGIS->setObjectName(QStringLiteral("SearchGIS"));
    SearchGIS->setToolTip(QStringLiteral("Search or import geographic locations"));
    auto* area = new QHBoxLayout;
    area->addWidget(Radius);
    area->addWidget(DistanceType);
    area->addWidget(new QLabel(QStringLiteral("from latitude:"), conditions));
    area->addWidget(GLatitude);
    area->addWidget(GLatBtn);
    area->addWidget(new QLabel(QStringLiteral("longitude:"), conditions));
    area->addWidget(GLongitude);
    area->addWidget(GLongBtn);
    area->addWidget(ImportKMZ);
    area->addWidget(SearchGIS);
    form->addWidget(inArea, 5, 0);
    form->addLayout(area, 5, 1, 1, 2);
    connect(inArea, &QCheckBox::toggled, this, &TLinkRetrievalDlg::RefreshButtons);
    // Both boxes pass their key presses through eventFilter(), which looks for pasted placemark
    // text.
    GLatitude->installEventFilter(this);
    GLongitude->installEventFilter(this);
    // One editor serves both boxes; the second argument of Execute() tells it whether the value is
    // a longitude. mousePressEvent() hides it again.
    LongitudeEditor = new TLongitudeEditor(this);
    connect(GLatBtn, &QPushButton::clicked, this, [this] { LongitudeEditor->Execute(GLatitude, false); });
    connect(GLongBtn, &QPushButton::clicked, this, [this] { LongitudeEditor->Execute(GLongitude, true); });
    connect(ImportKMZ, &QPushButton::clicked, this, &TLinkRetrievalDlg::ImportKML);
    connect(SearchGIS, &QPushButton::clicked, this, &TLinkRetrievalDlg::SearchGISClick);
}

void TLinkRetrievalDlg::buildHitsPage() {
    auto* page2 = new QWidget(Notebook);
    page2->setObjectName(QStringLiteral("Page2"));
    auto* hitsLayout = new QVBoxLayout(page2);
    // Two rows of commands: those on the hits, then saving, printing and reporting the list; one
    // row would not fit a laptop screen.
    auto* bar = new QHBoxLayout;
    auto* outputBar = new QHBoxLayout;
    // The lambda below captures this pointer by reference, so pointing it at outputBar later sends
    // the following buttons to the second row without a second lambda.
    QHBoxLayout* row = bar;
    auto tool = [page2, &row](QToolButton*& b, const char* name, const char* hint) {
        b = new QToolButton(page2);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(hint));
        b->setToolTip(QString::fromLatin1(hint));
        row->addWidget(b);
    };
    tool(DelBtn, "DelBtn", "Delete hit from the list");
    tool(LinkEdit, "LinkEdit", "Edit hyperlink");
    tool(LinkDelete, "LinkDelete", "Delete hyperlink");
    tool(TimeLineBtn, "TimeLineBtn", "Create a timeline");
    tool(GoogleBtn, "GoogleBtn", "Export to a Google Earth KMZ file");
    tool(GeovantBtn, "GeovantBtn", "Map items");
    bar->addStretch();
    row = outputBar;
    tool(SaveBtn2, "SaveBtn2", "Save retrieved text to disk");
    tool(PrintBtn, "PrintBtn", "Print retrieved text");
    tool(SaveToReport, "SaveToReport", "Append table to report");
    isMultiLines = new QCheckBox(QStringLiteral("Multilines"), page2);
    isMultiLines->setObjectName(QStringLiteral("isMultiLines"));
    outputBar->addWidget(isMultiLines);
    outputBar->addStretch();
    hitsLayout->addLayout(bar);
    hitsLayout->addLayout(outputBar);
    HitGrid = new QTableWidget(page2);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    HitGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The commands on a hit work on the current row, so just one row can be selected at a time.
    HitGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    HitGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    hitsLayout->addWidget(HitGrid);
    Notebook->addTab(page2, QStringLiteral("Search Hits"));
    // The page stays closed until a search has found something; RunBtnClick() opens it.
    Notebook->setTabEnabled(1, false);
    SaveToReport->setVisible(services_.report.Offered());

    // This also fires when code moves the current cell, so selecting a row after a rebuild goes to
    // its passage unless signals are blocked or the key equals lastKey_.
    connect(HitGrid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { HitGridSelectCell(row); });
    connect(DelBtn, &QToolButton::clicked, this, &TLinkRetrievalDlg::DelBtnClick);
    connect(LinkEdit, &QToolButton::clicked, this, &TLinkRetrievalDlg::LinkEditClick);
    connect(LinkDelete, &QToolButton::clicked, this, &TLinkRetrievalDlg::LinkDeleteClick);
    connect(GoogleBtn, &QToolButton::clicked, this, &TLinkRetrievalDlg::GoogleBtnClick);
    connect(TimeLineBtn, &QToolButton::clicked, this, &TLinkRetrievalDlg::TimeLineBtnClick);
    connect(GeovantBtn, &QToolButton::clicked, this, &TLinkRetrievalDlg::GeovantBtnClick);
    connect(SaveBtn2, &QToolButton::clicked, this, &TLinkRetrievalDlg::SaveBtn2Click);
    connect(PrintBtn, &QToolButton::clicked, this, [this] {
        services_.grid.PrintGrid(QStringLiteral("List of Hyperlinks"), HitGrid);
    });
    connect(SaveToReport, &QToolButton::clicked, this, [this] {
        services_.grid.AppendGridToReport(QStringLiteral("List of hyperlinks"), QString(), HitGrid);
    });
    // Turning wrapping off does not shrink rows that were made taller, so each height is set back
    // to the default by hand.
    connect(isMultiLines, &QCheckBox::toggled, this, [this](bool on) {
        HitGrid->setWordWrap(on);
        if (on)
            HitGrid->resizeRowsToContents();
        else
            for (int r = 0; r < HitGrid->rowCount(); ++r) HitGrid->setRowHeight(r, HitGrid->verticalHeader()->defaultSectionSize());
    });
}

// The options are saved here because the child controls still exist; the QWidget base destructor
// deletes them after this body has run.
TLinkRetrievalDlg::~TLinkRetrievalDlg() {
    KMisc::SaveFormOptions(this);
}

// Every dialog opened from this window is run through here, so a replacement in execDialog catches
// them all. Without one the dialog runs modally as usual.
int TLinkRetrievalDlg::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : dialog->exec();
}

// A coding is reached with its position string as it stands. For a passage in the text the string
// holds two numbers separated by character 0x1E: "120", the separator and "15" give 120 and 15. A
// missing or unreadable part becomes 0.
bool TLinkRetrievalDlg::goTo(const LinkHit& hit) {
    if (hit.onCoding()) return services_.navigation.GoToCoding(hit.record, hit.variable, hit.position);
    return services_.navigation.GoToPassage(hit.record, hit.variable, hit.position.section(QChar(0x1E), 0, 0).toInt(),
                                            hit.position.section(QChar(0x1E), 1, 1).toInt());
}

// The name of the parent counts as a category only if that parent has a parent itself, which
// leaves out the root. With root, Travel and Hotel nested in that order, "Hotel" gives "Travel",
// while "Travel" gives an empty string, as does an unknown code.
QString TLinkRetrievalDlg::categoryOf(const QString& code) const {
    const codebook::CodeItem* item = services_.project.Codebook().Tree().FindItem(code);
    return item && item->Parent() && item->Parent()->Parent() ? item->Parent()->Name() : QString();
}

// Does its work on the first activation only. Window activation can happen many times, and a
// second pass would append every code and variable again and put the saved options over the user's
// choices.
void TLinkRetrievalDlg::FormActivate() {
    if (activated_) return;
    activated_ = true;
    KMisc::LoadFormOptions(this);
    for (const QString& code : services_.project.Codebook().Tree().CodeNames()) {
        auto* item = new QListWidgetItem(code, CodeList1);
        item->setCheckState(Qt::Unchecked);
    }
    for (const QString& v : setup_.variables) {
        auto* item = new QListWidgetItem(v, VarList);
        item->setCheckState(Qt::Unchecked);
    }
    for (const QString& v : setup_.documentVariables) {
        auto* item = new QListWidgetItem(v, MemoList);
        // Starts with just the document variable in use ticked, so a search can be run without
        // choosing documents first.
        item->setCheckState(v == setup_.currentDocumentVariable ? Qt::Checked : Qt::Unchecked);
    }
    Notebook->setCurrentIndex(0);
    Notebook->setTabEnabled(1, false);
    RefreshButtons();
}

// Takes a snapshot of the controls. Both RefreshButtons() and RunBtnClick() use it, so the button
// states and the search rest on the same reading.
Criteria TLinkRetrievalDlg::criteria() const {
    Criteria c;
    c.types = 0;
    for (int t = 0; t < 6; ++t)
        if (LType[t]->isChecked()) c.types |= 1u << t;
    c.where = inText->isChecked() ? Where::Text : inCodeMarks->isChecked() ? Where::Codings : Where::Both;
    c.withCodes = WithCode->isChecked();
    for (int i = 0; i < CodeList1->count(); ++i)
        if (CodeList1->item(i)->checkState() == Qt::Checked) c.codes << CodeList1->item(i)->text();
    c.currentCaseOnly = CurrentCase->isChecked();
    c.withText = WithText->isChecked();
    c.text = TextToSearch->text();
    c.caseSensitive = isCaseSensitive->isChecked();
    c.wholeWord = isWholeWord->isChecked();
    c.withDate = WithDate->isChecked();
    // A combo box without a choice reports -1, which is raised to 0, the first operator. The enum
    // needs its namespace here because the member of the same name hides it.
    c.dateOperator = static_cast<LinkRetrievalFrm::DateOperator>(std::max(0, DateOperator->currentIndex()));
    c.date1 = kv::rt::QDateTimeToDateTime(Date1->dateTime());
    c.date2 = kv::rt::QDateTimeToDateTime(Date2->dateTime());
    c.inArea = inArea->isChecked();
    // The fallbacks for the radius and the two coordinates are the texts with which their boxes
    // start.
    c.radius = number(Radius, 100);
    c.miles = DistanceType->property("Tag").toInt() == 1;
    c.latitude = number(GLatitude, 1);
    c.longitude = number(GLongitude, 1);
    return c;
}

// Reads the criteria, lets the free function of the same name decide what is allowed, and applies
// the answer to the controls. The rules themselves belong in that function; here are only the
// extra conditions that depend on a group's own check box.
void TLinkRetrievalDlg::RefreshButtons() {
    const Criteria c = criteria();
    int docs = 0;
    for (int i = 0; i < MemoList->count(); ++i) docs += MemoList->item(i)->checkState() == Qt::Checked;
    const ControlState s = LinkRetrievalFrm::RefreshButtons(c, docs, int(c.codes.size()));
    RunBtn->setEnabled(s.run);
    WithCode->setEnabled(s.codes);
    CodeList1->setEnabled(s.codes);
    SelectCode->setEnabled(s.codes);
    for (QWidget* w : std::initializer_list<QWidget*>{TextToSearch, isCaseSensitive, isWholeWord}) w->setEnabled(s.textControls);
    WithDate->setEnabled(s.date);
    // The date fields need both: dates must make sense for the chosen types, and the user must
    // have ticked the condition.
    for (QWidget* w : std::initializer_list<QWidget*>{DateOperator, Date1, Date2, AndLabel})
        w->setEnabled(s.date && WithDate->isChecked());
    const bool between = DateOperator->currentIndex() == int(LinkRetrievalFrm::DateOperator::Between);
    Date2->setVisible(between);
    AndLabel->setVisible(between);
    inArea->setEnabled(s.area);
    // An area condition that no longer applies is also unticked, so that it does not stay in the
    // criteria behind a disabled box. The blocker keeps the change from calling this method again,
    // and the loop below already sees the new state.
    if (!s.area && inArea->isChecked()) {
        const QSignalBlocker block(inArea);
        inArea->setChecked(false);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{Radius, DistanceType, GLatitude, GLongitude, GLatBtn, GLongBtn, ImportKMZ, SearchGIS})
        w->setEnabled(s.area && inArea->isChecked());
}

void TLinkRetrievalDlg::LinkTypesDoubleClick() {
    unsigned types = 0;
    for (int t = 0; t < 6; ++t)
        if (LType[t]->isChecked()) types |= 1u << t;
    // The new set is worked out from the whole mask and then written back to the boxes. Their
    // signals are blocked meanwhile, so the controls are refreshed once at the end and not for
    // each box in a half-changed state.
    types = ToggleAllTypes(types);
    for (int t = 0; t < 6; ++t) {
        const QSignalBlocker block(LType[t]);
        LType[t]->setChecked(types & (1u << t));
    }
    RefreshButtons();
}

void TLinkRetrievalDlg::SelectCodeClick() {
    services_.codes.PickCodes(this, CodeList1);
    // Opening the picker turns the code condition on, whatever was picked. The explicit refresh is
    // needed because setChecked() sends no signal when the box was ticked already.
    WithCode->setChecked(true);
    RefreshButtons();
}

// Gathers the options, runs the search over a source from the host and shows the result. Cursor,
// gauge, source and the searching_ flag are put back after the try block, so this happens after a
// failed search as well.
void TLinkRetrievalDlg::RunBtnClick() {
    // The method can be called without the button, so the rule that disables the button is checked
    // here too.
    if (!RunBtn->isEnabled()) return;
    std::unique_ptr<LinkSource> source = services_.host.NewSource();
    if (!source) return;
    SearchOptions o;
    for (int i = 0; i < MemoList->count(); ++i)
        if (MemoList->item(i)->checkState() == Qt::Checked) o.documentVariables << MemoList->item(i)->text();
    o.layout.codedSegment = AddCodedText->isChecked();
    o.layout.memo = AddComment->isChecked();
    for (int i = 0; i < VarList->count(); ++i)
        if (VarList->item(i)->checkState() == Qt::Checked) o.layout.variables << VarList->item(i)->text();
    o.builtInIcons = ChoosePlaceMarks::PlaceMarkNames();
    o.formatSettings = setup_.formatSettings;
    // Shows the progress and returns false once a stop has been requested.
    o.progress = [](int percent) {
        KMisc::SetGaugeDlg(QStringLiteral("Searching..."), percent, true);
        return !KMisc::StopRequested;
    };
    // While this is set, HitGridSelectCell() does not go to a passage, so a selection change
    // during the search cannot move the document.
    searching_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        hits_ = SearchLinks(*source, criteria(), o);
    } catch (const std::exception& e) {
        hits_.clear();
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
    QApplication::restoreOverrideCursor();
    KMisc::SetGaugeDlg(QString(), 0, false);
    // The source is released before the host hears that the search is done, so nothing of it is
    // left open at that point.
    source.reset();
    services_.host.SearchDone();
    searching_ = false;
    // The layout of this run is kept because the check boxes can change afterwards, while the
    // grid, the export and the timeline must go on matching the hits found with it.
    layout_ = o.layout;
    // The removed hit and its place belong to the previous list, so it can no longer be restored.
    // Clearing the last key lets the first selection go to its passage.
    deleted_.reset();
    lastKey_.clear();
    fillGrid();
    Notebook->setTabEnabled(1, !hits_.isEmpty());
    if (hits_.isEmpty()) {
        Ui().messageDlg(QStringLiteral("No hit!"), QString(), false);
        return;
    }
    Notebook->setCurrentIndex(1);
}

// Rebuilds the whole grid from hits_ and layout_. Signals are blocked so that clearing and filling
// do not count as selections. The current cell is lost, so callers that need a selected row set it
// again afterwards.
void TLinkRetrievalDlg::fillGrid() {
    const QSignalBlocker block(HitGrid);
    HitGrid->clear();
    HitGrid->setColumnCount(layout_.columnCount());
    HitGrid->setHorizontalHeaderLabels(layout_.headers());
    HitGrid->setRowCount(int(hits_.size()));
    QVector<QStringList> rows;
    for (int r = 0; r < hits_.size(); ++r) {
        const QStringList cells = GridCells(hits_[r], layout_, setup_.formatSettings);
        rows << cells;
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            const bool left = c == kColDescription || c == layout_.codedSegmentColumn() || c == layout_.memoColumn();
            item->setTextAlignment(Qt::AlignVCenter | (left ? Qt::AlignLeft : Qt::AlignHCenter));
            // Only the first cell carries the index, and hitOfRow() reads it from kColKey, so the
            // key column has to stay the first one.
            if (c == 0) item->setData(kHitRole, r);
            if (c == layout_.codedSegmentColumn() && hits_[r].image && !hits_[r].picture.isNull())
                item->setData(Qt::DecorationRole, QPixmap::fromImage(hits_[r].picture));
            HitGrid->setItem(r, c, item);
        }
    }
    // Shows every column but the key again, because an earlier list may have hidden some as empty;
    // the next step then hides those that are empty now.
    for (int c = 0; c < HitGrid->columnCount(); ++c) HitGrid->setColumnHidden(c, c == kColKey);
    for (int c : EmptyColumns(rows)) HitGrid->setColumnHidden(c, true);
    HitGrid->resizeColumnsToContents();
    // Adds 8 pixels of room and stops at 400: a column of 120 becomes 128, and one of 600 is cut
    // to 400.
    for (int c = 0; c < HitGrid->columnCount(); ++c)
        HitGrid->setColumnWidth(c, std::min(HitGrid->columnWidth(c) + 8, 400));
    if (isMultiLines->isChecked()) HitGrid->resizeRowsToContents();
    setGridButtons();
}

// Gives -1 for no current row, a missing cell or an index outside hits_, and callers take that as
// nothing to do. The stored index holds only until hits_ changes in length or order, which is why
// fillGrid() follows such a change.
int TLinkRetrievalDlg::hitOfRow(int row) const {
    const QTableWidgetItem* item = row >= 0 ? HitGrid->item(row, kColKey) : nullptr;
    if (!item) return -1;
    const int at = item->data(kHitRole).toInt();
    return at >= 0 && at < hits_.size() ? at : -1;
}

// Two kinds of rule: delete and edit need a current row with a case in it, while timeline, export
// and map depend on the whole list and need at least one hit with a start date or a latitude.
void TLinkRetrievalDlg::setGridButtons() {
    const int row = HitGrid->currentRow();
    const bool selected = row >= 0 && HitGrid->item(row, kColCase) && !HitGrid->item(row, kColCase)->text().isEmpty();
    DelBtn->setEnabled(selected);
    LinkEdit->setEnabled(selected);
    LinkDelete->setEnabled(selected);
    TimeLineBtn->setEnabled(AnyStartDate(hits_));
    GoogleBtn->setEnabled(AnyLatitude(hits_));
    GeovantBtn->setEnabled(GoogleBtn->isEnabled());
}

void TLinkRetrievalDlg::GeovantBtnClick() {
    if (!AnyLatitude(hits_)) return;
    services_.host.MapItems(*this);
}

// Goes to the passage of the newly selected hit. Moving between cells of one row, or back to the
// hit last visited, changes no key and so does not navigate again.
void TLinkRetrievalDlg::HitGridSelectCell(int row) {
    setGridButtons();
    if (searching_) return;
    const int h = hitOfRow(row);
    if (h < 0) return;
    const QString key = hits_[h].key();
    if (key == lastKey_) return;
    // Stored before the jump, so a passage that cannot be reached is reported once and not on each
    // further click in its row.
    lastKey_ = key;
    try {
        goTo(hits_[h]);
    } catch (const std::exception& e) {
        // Not reaching the passage leaves the list as it is.
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
}

// Takes the hit off the list only; the link in the document stays. One removed hit is remembered
// for Undo, and removing another replaces it.
void TLinkRetrievalDlg::DelBtnClick() {
    const int row = HitGrid->currentRow();
    const int h = hitOfRow(row);
    if (h < 0) return;
    deleted_ = std::make_pair(h, hits_[h]);
    hits_.removeAt(h);
    lastKey_.clear();
    fillGrid();
    // Selects the hit that moved up into the gap, or the last one: after removing row 4 of five
    // rows, min(4, 3) gives 3. As the last key was cleared, this also goes to that hit's passage.
    if (!hits_.isEmpty()) HitGrid->setCurrentCell(std::min(row, int(hits_.size()) - 1), kColCase);
    setGridButtons();
}

void TLinkRetrievalDlg::LinkEditClick() {
    const int row = HitGrid->currentRow();
    const int h = hitOfRow(row);
    if (h < 0) return;
    const QString edited = services_.host.EditLink(hits_[h]);
    // An empty answer means no new link, and an unchanged one needs no rebuild.
    if (edited.isEmpty() || edited == hits_[h].link) return;
    hits_[h].link = edited;
    // The icon name is derived from the link, so it has to be worked out again or the row would
    // show the old icon.
    hits_[h].iconName = IconShortName(ParseLink(edited), ChoosePlaceMarks::PlaceMarkNames());
    // The edit changes the key. Storing the new one, and selecting the row with signals blocked,
    // keeps the document from jumping after an edit. The blocked signal would also have updated
    // the buttons, hence the direct call at the end.
    lastKey_ = hits_[h].key();
    fillGrid();
    const QSignalBlocker block(HitGrid);
    HitGrid->setCurrentCell(row, kColCase);
    setGridButtons();
}

void TLinkRetrievalDlg::LinkDeleteClick() {
    const int row = HitGrid->currentRow();
    const int h = hitOfRow(row);
    if (h < 0) return;
    if (Ui().messageDlg(QStringLiteral("Are you sure you want to delete this link?"), QString(), true) != UiServices::mrYes)
        return;
    // The row goes only after the host reports that the link was deleted; otherwise the list would
    // no longer agree with the document.
    if (!services_.host.DeleteLink(hits_[h])) return;
    hits_.removeAt(h);
    // A hit removed earlier with the other button can no longer be restored after this, since its
    // remembered place was counted in the longer list.
    deleted_.reset();
    lastKey_.clear();
    fillGrid();
    if (!hits_.isEmpty()) HitGrid->setCurrentCell(std::min(row, int(hits_.size()) - 1), kColCase);
    setGridButtons();
}

void TLinkRetrievalDlg::RestoreDeletedRow() {
    if (!deleted_) return;
    // The old place is limited to the end of the list: a hit removed from place 4 goes back to
    // place 4 when four hits are left, and to the end when there are fewer.
    const int at = std::min(deleted_->first, int(hits_.size()));
    hits_.insert(at, deleted_->second);
    deleted_.reset();
    fillGrid();
    HitGrid->setCurrentCell(at, kColCase);
}

void TLinkRetrievalDlg::GoogleBtnClick() {
    if (hits_.isEmpty()) return;
    // The dialog is created on first use and then kept, so its settings last from one export to
    // the next. The timeline uses the same object in another mode, so SetMode() must be called
    // before each run.
    if (!exportDlg_) exportDlg_ = std::make_unique<TExportToGoogleDlg>(this);
    TExportToGoogleDlg& dlg = *exportDlg_;
    dlg.IsAddVar->setEnabled(!layout_.variables.isEmpty());
    dlg.SetMode(1);
    const int result = runDialog(&dlg);
    if (result != TExportToGoogleDlg::SaveResult && result != TExportToGoogleDlg::RunResult) return;
    QStringList pictures;
    KmlExport::HintContext ctx;
    ctx.layout = layout_;
    ctx.categoryOf = [this](const QString& code) { return categoryOf(code); };
    ctx.workFolder = setup_.workFolder;
    // The list is handed to BuildKml() through the context and afterwards to the call that writes
    // the file, so the document has to be built before it is saved.
    ctx.pictures = &pictures;
    ctx.formatSettings = setup_.formatSettings;
    KmlExport::ExportOptions o;
    o.hint = dlg.hintOptions();
    o.withTime = dlg.WithTime->isChecked();
    const KmlExport::KmlDocument doc = KmlExport::BuildKml(hits_, o, ctx, ChoosePlaceMarks::PlaceMarkNames());
    QString written, error;
    if (result == TExportToGoogleDlg::SaveResult) {
        int filter = 1;
        QString name = chooseSaveFile
                           ? chooseSaveFile(QStringLiteral("Google Earth (*.kml)|*.kml|Google Earth (*.kmz)|*.kmz"), filter)
                           : QString();
        if (name.isEmpty()) return;
        const QFileInfo fi(name);
        // The chosen format decides the extension, whatever was typed: "trip.txt" with the second
        // filter becomes "trip.kmz". Only the last extension is replaced, so "a.b.kml" keeps
        // "a.b".
        name = fi.dir().filePath(fi.completeBaseName() + (filter == 2 ? QStringLiteral(".kmz") : QStringLiteral(".kml")));
        const bool ok = filter == 2 ? KmlExport::SaveKmz(name, doc, setup_.iconFolder, setup_.workFolder, pictures, error)
                                    : KmlExport::WriteKml(name, doc, setup_.iconFolder, setup_.workFolder, pictures, error);
        if (!ok) {
            Ui().errorBox(error);
            return;
        }
        // The name stays empty unless the user wants the file opened, and an empty name skips the
        // opening step at the end.
        if (dlg.OpenAfterSave->isChecked()) written = name;
    } else {
        // Running without saving writes to one fixed name in the work folder, so the next run
        // replaces the file, and it is always passed on for opening.
        const QString name = QDir(setup_.workFolder).filePath(QStringLiteral("temp.kmz"));
        if (!KmlExport::SaveKmz(name, doc, setup_.iconFolder, setup_.workFolder, pictures, error)) {
            Ui().errorBox(error);
            return;
        }
        written = name;
    }
    if (!written.isEmpty() && openFile) openFile(written);
}

// Shares the options dialog with the export, turns the dated hits into events, and shows them in a
// timeline window whose callbacks lead back to this list and its host.
void TLinkRetrievalDlg::TimeLineBtnClick() {
    if (!AnyStartDate(hits_)) return;
    if (!exportDlg_) exportDlg_ = std::make_unique<TExportToGoogleDlg>(this);
    TExportToGoogleDlg& dlg = *exportDlg_;
    dlg.IsAddVar->setEnabled(!layout_.variables.isEmpty());
    dlg.SetMode(2);
    if (runDialog(&dlg) != QDialog::Accepted) return;

    TimelineServices ts;
    // An event carries the key of its hit, not an index, and the key is looked up when the event
    // is followed. The first match wins, and an unknown key does nothing.
    ts.goTo = [this](const QString& source) {
        for (const LinkHit& h : hits_)
            if (h.key() == source) {
                goTo(h);
                return;
            }
    };
    ts.appendTimeline = [this](const QString& title, const QString& text) { services_.host.AppendTimeline(title, text); };
    ts.showLink = [this](const QString& link) { services_.host.FollowLink(link); };
    ts.execDialog = execDialog;
    ts.chooseSaveFile = chooseSaveFile;
    ts.iconFolder = setup_.iconFolder;
    ts.formatSettings = setup_.formatSettings;
    TimelineAnnotations a;
    a.includeDate = dlg.AnoDate->isChecked();
    a.dateFormat = dlg.dateFormat();
    a.showIcons = dlg.AnoIcon->isChecked();
    a.exceptDefault = dlg.NoDefault->isChecked();
    a.iconSize = dlg.iconSize();
    // The services are moved into the timeline, so every callback has to be set before this line.
    TTimeLineDlg timeline(std::move(ts), a, this);

    KmlExport::HintContext ctx;
    ctx.layout = layout_;
    ctx.categoryOf = [this](const QString& code) { return categoryOf(code); };
    ctx.formatSettings = setup_.formatSettings;
    const KmlExport::HintOptions hint = dlg.hintOptions();
    QVector<TimelineFrm::DatedRow> rows;
    for (const LinkHit& h : hits_) {
        const ParsedLink p = h.parsed();
        // A row is added for each hit, even one without a start date, because PlannedEvent::row is
        // used below as an index into hits_ and skipping a hit would shift all later ones. An end
        // date without a start is not passed on.
        rows.append({p.label(), p.start(), p.start() ? p.end() : std::nullopt});
    }
    const QVector<TimelineFrm::PlannedEvent> events = TimelineFrm::PlanEvents(rows, dlg.isEndDate->isChecked());
    for (const TimelineFrm::PlannedEvent& e : events) {
        const LinkHit& h = hits_[e.row];
        timeline.AddEvent(e.title, KmlExport::GetHint(h, hint, ctx, false), e.date, h.key(), h.parsed().iconReference());
    }
    // The range starts from the first event and is widened over all of them, so it does not rely
    // on their order. With no events both ends are 0; with a single one both are its date.
    double first = events.isEmpty() ? 0 : events.front().date, last = first;
    for (const auto& e : events) {
        first = std::min(first, e.date);
        last = std::max(last, e.date);
    }
    timeline.SetRange(TimelineFrm::InitialRange(first, last));
    // The timeline opens over this window, which stays shown: hiding a window that runs modal
    // ends its modal run, and showing it again afterwards left a modal window that no longer
    // ran, holding the main window's mouse.
    runDialog(&timeline);
}

// The grid is saved as it is shown, so for decimal output the coordinate cells are rewritten, the
// grid is saved and the cells are then put back. hits_ itself is not touched.
void TLinkRetrievalDlg::SaveBtn2Click() {
    const bool decimal = Ui().messageDlg(QStringLiteral("Do you want to convert geographic coordinates into decimal values?"),
                                         QString(), true) == UiServices::mrYes;
    auto setCoordinates = [this](bool asDecimal) {
        for (int r = 0; r < HitGrid->rowCount(); ++r) {
            const int h = hitOfRow(r);
            if (h < 0) continue;
            const QStringList cells = GridCells(hits_[h], layout_, setup_.formatSettings);
            const ParsedLink p = hits_[h].parsed();
            for (const auto& [col, value] : {std::pair{int(kColLatitude), p.latitude()}, std::pair{int(kColLongitude), p.longitude()}}) {
                QTableWidgetItem* item = HitGrid->item(r, col);
                if (!item) continue;
                // A decimal value gets eight places, so 45.5 is written as "45.50000000". Without
                // a coordinate, or when putting the cells back, the normal cell text is used.
                item->setText(asDecimal && value ? QString::number(*value, 'f', 8) : cells[col]);
            }
        }
    };
    if (decimal) setCoordinates(true);
    services_.grid.SaveGrid(QStringLiteral("List of hyperlinks"), HitGrid);
    if (decimal) setCoordinates(false);
}

// Fills both boxes or neither: when the text yields no location it returns false before touching
// them, which lets the caller report it or fall back to a plain paste.
bool TLinkRetrievalDlg::PasteKml(const QString& text) {
    double lat = 0, lon = 0;
    if (!ExtractGeoLocation(text, lat, lon)) return false;
    GLatitude->setText(numberText(lat));
    GLongitude->setText(numberText(lon));
    return true;
}

void TLinkRetrievalDlg::SearchGISClick() {
    TSearchGISDlg search(this);
    search.Edit1->clear();
    search.execDialog = execDialog;
    // Only the coordinates are used, and they arrive as text, so they go into the boxes unchanged.
    search.onChoose = [this](const QString&, const QString& latitude, const QString& longitude) {
        GLatitude->setText(latitude);
        GLongitude->setText(longitude);
    };
    runDialog(&search);
}

void TLinkRetrievalDlg::ImportKML() {
    const QString file = chooseKmlFile ? chooseKmlFile() : QString();
    // A cancelled choice leaves the coordinates as they were. Once a file is chosen both are set
    // to 0, and they stay 0 if the file cannot be read or holds no placemark.
    if (file.isEmpty()) return;
    GLatitude->setText(QStringLiteral("0"));
    GLongitude->setText(QStringLiteral("0"));
    QString error;
    const QString text = HyperlinkFrm::ReadKmlFile(file, error);
    if (!error.isEmpty()) {
        Ui().errorBox(error);
        return;
    }
    if (!PasteKml(text)) Ui().errorBox(QStringLiteral("No placemarks!"));
    raise();
}

void TLinkRetrievalDlg::keyPressEvent(QKeyEvent* event) {
    // Undo brings back the hit last taken off the list and is used up here even when there is
    // none. A text box with the focus handles the key itself, so its own undo still works.
    if (event->matches(QKeySequence::Undo)) {
        RestoreDeletedRow();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TLinkRetrievalDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched->objectName() == QLatin1String("LinkTypes") && event->type() == QEvent::MouseButtonDblClick) {
        LinkTypesDoubleClick();
        return true;
    }
    // Pasting placemark text into a coordinate box fills both boxes.
    if ((watched == GLatitude || watched == GLongitude) && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
        const QString clip = QGuiApplication::clipboard()->text();
        // Returning true swallows the key press, so the raw text does not land in the box as well.
        // A clipboard without "kml", or without a location in it, goes on to the normal paste.
        if (clip.contains(QLatin1String("kml"), Qt::CaseInsensitive) && PasteKml(clip)) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TLinkRetrievalDlg::mousePressEvent(QMouseEvent* event) {
    // A click on the dialog's own surface closes the coordinate editor. Clicks that a child
    // control handles do not arrive here.
    if (LongitudeEditor->isVisible()) LongitudeEditor->hide();
    QDialog::mousePressEvent(event);
}

void TLinkRetrievalDlg::closeEvent(QCloseEvent* event) {
    // Returns to the criteria and drops the hits, so the next showing starts without old results.
    // Refilling with an empty list also clears the rows and disables the commands, while the
    // criteria stay as set.
    Notebook->setCurrentIndex(0);
    hits_.clear();
    fillGrid();
    QDialog::closeEvent(event);
}
