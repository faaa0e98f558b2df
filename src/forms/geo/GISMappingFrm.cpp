/*
 * Turns the coded segments or links of the window that opened the dialog into a map. FormActivate
 * fills the topic, variable, coordinate and map lists while Refill is set, then restores the saved
 * options. SourceMode decides how caller_ is cast and where the topics and hits come from.
 * OkBtnClick gathers the choices in an IniSettings, collects the hits as a table, and writes
 * GISTemp.ini and GISTemp.tab to the temporary folder. Those two files then go to the installed
 * viewer or are turned into a KML file. The case table is shared with the rest of the program, so
 * code that moves its cursor puts it back.
 */
#include "forms/geo/GISMappingFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "forms/core/CheckLists.h"
#include "forms/geo/GISMarkersFrm.h"
#include "forms/geo/GISSelectVarFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/geo/LinkRetrievalFrm.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/HitFrm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "forms/statistics/CodeList2Frm.h"
#include "geo/GISMapping.h"
#include "mainwindow/MainState.h"
#include "platform/chart/ChartPalettes.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/mapviewer/MapViewer.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/CodeList2.h"

using namespace GISMapping;

namespace GISMappingFrm {
// Shared by all dialogs of the session: loadOptions sets it after the first one, so the older
// settings section is read once. ResetGISMappingFrm makes the next dialog read that section again.
bool OldSettingsRead = false;
void ResetGISMappingFrm() { OldSettingsRead = false; }
}  // namespace GISMappingFrm

namespace {

// Section that loadOptions and saveOptions share; the older section, "GIS Mapping", is read but
// not written here.
const QString kGISMappingSection = QStringLiteral("MAPPING");
// Compared with the text of both the coordinate and the shapefile lists, so it must match their
// entries letter for letter.
const QString kNone = QStringLiteral("None");
const QString kLatLong = QStringLiteral("Latitude & longitude");
const QString kProjected = QStringLiteral("Projected Coordinates");
// Serves both as the file looked for beside the program and as the process name that OkBtnClick
// checks.
const QString kViewer = QStringLiteral("Geovant.exe");

// Gives nullptr for a closed table as well as for a missing one, so callers need a single test
// before they touch fields or records.
TAdsTable* mappingTable() {
    TAdsTable* t = CaseHost().Table1();
    return t && t->Active() ? t : nullptr;
}

// findText gives -1 for a text the box does not offer; the max turns that into 0, so an outdated
// saved choice falls back to the first entry.
void selectText(QComboBox* box, const QString& text) { box->setCurrentIndex(std::max(0, box->findText(text))); }

}  // namespace

// Looks in the program's own folder for either name and wants an executable file, not a folder. An
// empty result sends OkBtnClick down the KML path.
QString TGISMappingDlg::ViewerProgram() {
    for (const QString& name : {kViewer, QStringLiteral("Geovant")}) {
        const QFileInfo f(QDir(QCoreApplication::applicationDirPath()).filePath(name));
        if (f.isFile() && f.isExecutable()) return f.absoluteFilePath();
    }
    return {};
}

// Builds the controls with empty lists; FormActivate fills them, because their content depends on
// SourceMode and the open table. The caller is kept as a plain widget and cast to the expected
// window class where it is needed.
TGISMappingDlg::TGISMappingDlg(TMain& main, QWidget* caller) : QDialog(caller), main_(main), caller_(caller) {
    setObjectName(QStringLiteral("GISMappingDlg"));
    setWindowTitle(QStringLiteral("Mapping"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    CoordinateList = CheckLists::combo(QStringLiteral("CoordinateList"), {}, this);
    grid->addWidget(new QLabel(QStringLiteral("Geographic Coordinates:"), this), 0, 0);
    grid->addWidget(CoordinateList, 0, 1);
    SetupBtn = new QPushButton(QStringLiteral("Setup"), this);
    SetupBtn->setObjectName(QStringLiteral("SetupBtn"));
    grid->addWidget(SetupBtn, 0, 3);
    BaseMapList = CheckLists::combo(QStringLiteral("BaseMapList"), {}, this);
    grid->addWidget(new QLabel(QStringLiteral("Base map:"), this), 1, 0);
    grid->addWidget(BaseMapList, 1, 1);
    ShapefileList = CheckLists::combo(QStringLiteral("ShapefileList"), {}, this);
    grid->addWidget(new QLabel(QStringLiteral("Shapefile:"), this), 2, 0);
    grid->addWidget(ShapefileList, 2, 1);
    VarList = CheckLists::checkList(QStringLiteral("VarList"), this);
    grid->addWidget(new QLabel(QStringLiteral("Additional variables:"), this), 3, 0, Qt::AlignTop);
    grid->addWidget(VarList, 3, 1);
    KeywordList = CheckLists::checkList(QStringLiteral("KeywordList"), this);
    grid->addWidget(new QLabel(QStringLiteral("Topics to map:"), this), 0, 2);
    grid->addWidget(KeywordList, 1, 2, 3, 1);

    MarkerGroup = new QGroupBox(this);
    MarkerGroup->setObjectName(QStringLiteral("MarkerGroup"));
    auto* marks = new QGridLayout(MarkerGroup);
    // Takes the member pointer by reference, so one call creates the box, stores it in the
    // dialog's field and places it in the group. Row 4 is left free for the size chooser and row 5
    // for the two buttons.
    auto check = [&](QCheckBox*& box, const char* name, const char* caption, int row, int col) {
        box = new QCheckBox(QString::fromUtf8(caption), MarkerGroup);
        box->setObjectName(QString::fromLatin1(name));
        marks->addWidget(box, row, col);
    };
    check(isCaseDesc, "isCaseDesc", "Case descriptor", 0, 0);
    check(isTopicName, "isTopicName", "Code name", 1, 0);
    check(isAdditionalVar, "isAdditionalVar", "Values of additional variables", 2, 0);
    check(isDocVar, "isDocVar", "Document Variable", 0, 1);
    check(isTextSegment, "isTextSegment", "Text segment", 1, 1);
    check(isAggregateCase, "isAggregateCase", "Aggregate text segments by case", 2, 1);
    check(isCoderName, "isCoderName", "Coder name", 3, 0);
    check(isCodingDate, "isCodingDate", "Coding date", 3, 1);
    AssignManuallyBtn = new QPushButton(QStringLiteral("Assign Manually..."), MarkerGroup);
    AssignManuallyBtn->setObjectName(QStringLiteral("AssignManuallyBtn"));
    GenerateAutomaticallyBtn = new QPushButton(QStringLiteral("Generate automatically..."), MarkerGroup);
    GenerateAutomaticallyBtn->setObjectName(QStringLiteral("GenerateAutomaticallyBtn"));
    {
        auto* markerButtons = new QHBoxLayout;
        markerButtons->setSpacing(4);
        markerButtons->addWidget(AssignManuallyBtn);
        markerButtons->addWidget(GenerateAutomaticallyBtn);
        markerButtons->addStretch();
        marks->addLayout(markerButtons, 5, 0, 1, 2);
    }
    AnoSizeLabel = new QLabel(QStringLiteral("Size:"), MarkerGroup);
    AnoSize = CheckLists::combo(QStringLiteral("AnoSize"), {"16", "24", "32", "40", "48", "56", "64"}, MarkerGroup);
    // Index 1 is "24", the size used unless the user picks another; saveOptions does not keep it.
    AnoSize->setCurrentIndex(1);
    marks->addWidget(AnoSizeLabel, 4, 0);
    marks->addWidget(AnoSize, 4, 1);
    top->addWidget(MarkerGroup);

    auto* buttons = new QHBoxLayout;
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);

    // Connected after all controls exist, because RefreshButtons uses MarkerGroup and OkBtn and
    // would otherwise meet null pointers.
    connect(CoordinateList, &QComboBox::currentIndexChanged, this, &TGISMappingDlg::RefreshButtons);
    connect(KeywordList, &QListWidget::itemChanged, this, &TGISMappingDlg::RefreshButtons);
    connect(OkBtn, &QPushButton::clicked, this, &TGISMappingDlg::OkBtnClick);
    connect(SetupBtn, &QPushButton::clicked, this, &TGISMappingDlg::SetupBtnClick);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so the
    // handlers can reset or move the selection without calling themselves.
    connect(BaseMapList, &QComboBox::activated, this, &TGISMappingDlg::BaseMapListChange);
    connect(ShapefileList, &QComboBox::activated, this, &TGISMappingDlg::ShapefileListChange);
    connect(AssignManuallyBtn, &QPushButton::clicked, this, &TGISMappingDlg::AssignManuallyBtnClick);
    connect(GenerateAutomaticallyBtn, &QPushButton::clicked, this, &TGISMappingDlg::GenerateAutomaticallyBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Fills the lists before the dialog appears. The execDialog hook, when set, takes the place of the
// modal loop and supplies its result.
int TGISMappingDlg::Execute() {
    FormActivate();
    return execDialog ? execDialog(this) : exec();
}

// Adapts the controls to the mode on each call, but rebuilds the lists only while Refill is set,
// so a second activation keeps the user's ticks and choices.
void TGISMappingDlg::FormActivate() {
    // For links, the size chooser replaces the three boxes about text segments, and the coordinate
    // and variable controls are disabled.
    const bool links = SourceMode == smLinks;
    for (QWidget* w : std::initializer_list<QWidget*>{isAggregateCase, isCoderName, isCodingDate}) w->setVisible(!links);
    AnoSizeLabel->setVisible(links);
    AnoSize->setVisible(links);
    CoordinateList->setEnabled(!links);
    SetupBtn->setEnabled(!links);
    VarList->setEnabled(!links);
    if (!Refill) return;

    TAdsTable* t = mappingTable();
    QStringList fields;
    // Without an open table the variable list stays empty, yet the topics, map lists and options
    // are still filled.
    if (t)
        for (int i = 0; i < t->FieldCount(); ++i) {
            TField* f = t->Fields()[i];
            if (f->FieldName().compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
            // Blob fields are left out, as their content does not fit a table cell beside each
            // hit.
            if (!dynamic_cast<TBlobField*>(f)) fields << f->FieldName();
        }
    // The order matters: fillTopics may tick a variable, so VarList must be filled first, and
    // loadOptions selects by text, so the coordinate and map lists must hold their entries before
    // it runs.
    VarList->clear();
    CheckLists::fillCheckList(VarList, fields);
    fillTopics();
    Refill = false;
    rebuildCoordinates();
    fillMapLists();
    loadOptions();
    RefreshButtons();
}

// Reads the GIS folder again, so a file that importMapFile has just copied or registered can
// appear in its list.
void TGISMappingDlg::fillMapLists() {
    const QSignalBlocker a(BaseMapList), b(ShapefileList);
    BaseMapList->clear();
    BaseMapList->addItems(GISMapping::BaseMapList(KMisc::GISPath));
    ShapefileList->clear();
    ShapefileList->addItems(GISMapping::ShapefileList(KMisc::GISPath));
}

// On yes the file is copied to the GIS folder; on no its path is entered in rasters.lst or
// vectors.lst and the file is used where it lies. Failures are shown here, so a caller that gets
// false just resets its list.
bool TGISMappingDlg::importMapFile(const QString& file, bool raster) {
    QString error;
    if (KMisc::Confirmer(QStringLiteral("Do you want to move this file to the Halvern GIS resource folder?"))) {
        // Copied with its companions only; the original stays where the user keeps it.
        if (!GISMapping::CopyToGISFolder(file, KMisc::GISPath, error)) {
            KMisc::hvShowMessage(error);
            return false;
        }
    } else if (!GISMapping::RegisterMapFile(QDir(KMisc::GISPath).filePath(raster ? QStringLiteral("rasters.lst") : QStringLiteral("vectors.lst")),
                                            file, error)) {
        KMisc::hvShowMessage(error);
        return false;
    }
    return true;
}

// Handles two special choices: an online map, refused when the internet is forbidden, and
// "Other...", which imports a file. Each refusal, cancellation or failure goes back to the first
// entry, so "Other..." does not remain as the chosen map.
void TGISMappingDlg::BaseMapListChange() {
    const QString chosen = BaseMapList->currentText();
    if (MainUnit::InternetForbidden && chosen.contains(QLatin1String(" (online)"))) {
        KMisc::hvShowMessage(QStringLiteral("Internet connection forbidden!"));
        BaseMapList->setCurrentIndex(0);
        return;
    }
    if (chosen != QLatin1String("Other...")) return;
    const QString file =
        chooseMapFile ? chooseMapFile(true)
                      : QFileDialog::getOpenFileName(this, QStringLiteral("Base map"), QString(),
                                                     QStringLiteral("All Pixel Files (*.bil *.bmp *.ddf *.dem *.ecw *.gif *.img *.jp2 *.jpeg *.jpg *.png *.psi *.sid *.tif *.tiff *.toc)"));
    if (file.isEmpty()) {
        BaseMapList->setCurrentIndex(0);
        return;
    }
    // A picture without a world file has no position on the earth, so it is turned down before
    // anything is copied or registered.
    if (GISMapping::WorldFileOf(file).isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("Cannot import raster files with no georeference information!"));
        BaseMapList->setCurrentIndex(0);
        return;
    }
    if (!importMapFile(file, true)) {
        BaseMapList->setCurrentIndex(0);
        return;
    }
    fillMapLists();
    // Counts on the imported file standing just before the closing "Other..." entry: with 6
    // entries it selects index 4. A change to the order in GISMapping::BaseMapList must be matched
    // here.
    BaseMapList->setCurrentIndex(BaseMapList->count() - 2);
    // setCurrentIndex does not emit activated, so the handler is called by hand to put the new
    // entry through the same checks. It returns early unless that entry is "Other..." itself.
    BaseMapListChange();
}

// Follows the same path as the base map, without the online and world file checks.
void TGISMappingDlg::ShapefileListChange() {
    if (ShapefileList->currentText() != QLatin1String("Other...")) {
        RefreshButtons();
        return;
    }
    const QString file = chooseMapFile ? chooseMapFile(false)
                                       : QFileDialog::getOpenFileName(this, QStringLiteral("Shapefile"), QString(),
                                                                      QStringLiteral("Shapefile (*.shp)"));
    // An empty name means the user cancelled; the || then skips the import, so no question is
    // asked about a file that was not chosen.
    if (file.isEmpty() || !importMapFile(file, false)) {
        ShapefileList->setCurrentIndex(0);
        return;
    }
    fillMapLists();
    // Same position rule as for base maps: the entry before the last one.
    ShapefileList->setCurrentIndex(ShapefileList->count() - 2);
}

// Builds the variables dialog without showing it, just to read which fields its four boxes hold.
// Runs at the first fill and after each accepted Setup.
void TGISMappingDlg::rebuildCoordinates() {
    // The geographic-variables dialog's choice, as it would load it.
    TGISSelectVarDlg vars(this);
    // Index 0 stands for no variable, and -1 for an empty box; both give an empty name.
    auto chosen = [](QComboBox* box) { return box->currentIndex() > 0 ? box->currentText() : QString(); };
    latitude_ = chosen(vars.LatitudeVar);
    longitude_ = chosen(vars.LongitudeVar);
    xCoord_ = chosen(vars.XCoordVar);
    yCoord_ = chosen(vars.YCoordVar);
    const QString previous = CoordinateList->currentText();
    QStringList kinds{kNone};
    // A kind is offered only when both of its variables are chosen, since one coordinate cannot
    // place a point.
    if (!latitude_.isEmpty() && !longitude_.isEmpty()) kinds << kLatLong;
    if (!xCoord_.isEmpty() && !yCoord_.isEmpty()) kinds << kProjected;
    // clear and addItems would each fire currentIndexChanged with a half-built list; the signal is
    // blocked and RefreshButtons is called once at the end.
    const QSignalBlocker block(CoordinateList);
    CoordinateList->clear();
    CoordinateList->addItems(kinds);
    // Keeps the earlier choice if it is still offered, else takes the last kind. At the first fill
    // the box is empty, so with all three kinds index 2, the projected one, is chosen; with "None"
    // alone it is index 0.
    CoordinateList->setCurrentIndex(kinds.contains(previous) ? int(kinds.indexOf(previous)) : int(kinds.size() - 1));
    RefreshButtons();
}

// The variables dialog gets a way to start geocoding through the main window, so new latitude and
// longitude variables can be made from there. Cancelling leaves the coordinate list as it was.
void TGISMappingDlg::SetupBtnClick() {
    TGISSelectVarDlg vars(this);
    vars.geocode = [this](QWidget* parent) { main_.GeocodeVariables(parent); };
    vars.LoadMappingVariables();
    if ((execDialog ? execDialog(&vars) : vars.exec()) == QDialog::Accepted) rebuildCoordinates();
}

// Passes every topic, ticked or not, so markers can be assigned before topics are selected. The
// hook is handed on for the dialogs that this one opens in turn.
void TGISMappingDlg::AssignManuallyBtnClick() {
    QStringList topics;
    for (int i = 0; i < KeywordList->count(); ++i) topics << KeywordList->item(i)->text();
    TGISPlaceMarkDlg marks(topics, this);
    marks.execDialog = execDialog;
    execDialog ? execDialog(&marks) : marks.exec();
}

void TGISMappingDlg::GenerateAutomaticallyBtnClick() {
    TGISGenerateMarkersDlg generate(this);
    execDialog ? execDialog(&generate) : generate.exec();
}

// Takes the topics from the window that opened the dialog, according to SourceMode. If caller_ is
// not the class that the mode expects, the cast gives nullptr and the list stays empty.
void TGISMappingDlg::fillTopics() {
    KeywordList->clear();
    // The item joins the list in its constructor, so setting its check state fires itemChanged and
    // RefreshButtons runs for each topic added.
    auto add = [this](const QString& topic, bool checked) {
        auto* item = new QListWidgetItem(topic, KeywordList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    };
    switch (SourceMode) {
        case smCodingRetrieval:
            if (auto* retrieval = qobject_cast<TCodeRetrieveDlg*>(caller_))
                for (const QString& code : CheckLists::checkedItems(retrieval->CodeList1)) add(code, true);
            return;
        case smCodingFrequency:
            if (auto* list = qobject_cast<TCodeListDlg*>(caller_)) {
                const QVector<QStringList>& g = list->grid();
                // Indexed by grid row like g, with row 0 as the heading. value(r) gives false past
                // the end, so a short vector leaves the remaining topics unticked.
                const QVector<bool> selected = list->selectedRows();
                // Rows with a count are codes; the others are categories.
                for (int r = 1; r < g.size(); ++r)
                    if (!g[r].value(CodeList2::colCount).isEmpty()) add(g[r].value(CodeList2::colCode), selected.value(r));
            }
            return;
        case smLinks:
            if (auto* links = qobject_cast<TLinkRetrievalDlg*>(caller_))
                for (const QString& code : LinkTopics(links->hits())) add(code, true);
            return;
        // Other modes leave the switch and are treated as a code frequency window.
        default: break;
    }
    auto* freq = qobject_cast<TCodeFreqDlg*>(caller_);
    if (!freq) return;
    const QVector<QStringList>& g = freq->grid();
    const QVector<bool> selected = freq->selectedRows();
    // Column 0 holds the topic; rows selected in the window start ticked.
    for (int r = 1; r < g.size(); ++r) add(g[r].value(0), selected.value(r));
    // The tabulating variable, when the list offers it past the first two fields.
    for (int i = 2; i < VarList->count(); ++i)
        if (VarList->item(i)->text() == CurrentVarList) VarList->item(i)->setCheckState(Qt::Checked);
}

// Reads in two layers: the older section first, once per session, then the current one with the
// present state as its default. A key missing from the current section therefore leaves the value
// of the first layer in place.
void TGISMappingDlg::loadOptions() {
    // Ties a check box to its key in both sections; def is used when the older section lacks the
    // key.
    struct Box {
        QCheckBox* box;
        const char* key;
        const char* oldKey;
        bool def;
    };
    const Box boxes[] = {{isCaseDesc, "CASE DESCRIPTOR", "Case descriptor", true},
                         {isTopicName, "TOPIC NAME", "Topic Name", true},
                         {isAdditionalVar, "ADDITIONAL VARIABLES", "Additional Variables", true},
                         {isDocVar, "DOCUMENT VARIABLE", "Document variable", false},
                         {isTextSegment, "TEXT SEGMENT", "Text Segment", true},
                         {isAggregateCase, "AGGREGATE", "Aggregate case", true}};
    if (!GISMappingFrm::OldSettingsRead) {
        // Set on the first pass whether or not older settings exist, so later dialogs go straight
        // to the current section.
        GISMappingFrm::OldSettingsRead = true;
        const QString old = QStringLiteral("GIS Mapping");
        selectText(CoordinateList, KMisc::GetLpjOption(old, QStringLiteral("Coordinates"), CoordinateList->currentText()));
        selectText(BaseMapList, KMisc::GetLpjOption(old, QStringLiteral("Basemap"), BaseMapList->itemText(0)));
        selectText(ShapefileList, KMisc::GetLpjOption(old, QStringLiteral("Shapefile"), ShapefileList->itemText(0)));
        for (const Box& b : boxes) b.box->setChecked(KMisc::GetLpjOption(old, QString::fromLatin1(b.oldKey), b.def));
    }
    selectText(BaseMapList, KMisc::GetLpjOption(kGISMappingSection, QStringLiteral("BASE MAP"), BaseMapList->currentText()));
    selectText(ShapefileList, KMisc::GetLpjOption(kGISMappingSection, QStringLiteral("VECTOR FILE"), ShapefileList->currentText()));
    // A saved kind that is no longer offered selects "None": for example, "Projected Coordinates"
    // after the X and Y variables were cleared. OK then stays disabled until a kind is chosen.
    selectText(CoordinateList, KMisc::GetLpjOption(kGISMappingSection, QStringLiteral("COORDINATE LIST"), CoordinateList->currentText()));
    for (const Box& b : boxes) b.box->setChecked(KMisc::GetLpjOption(kGISMappingSection, QString::fromLatin1(b.key), b.box->isChecked()));
}

// The keys must stay the same as those in loadOptions. The coder name, coding date and size
// choices are not stored.
void TGISMappingDlg::saveOptions() {
    KMisc::SetLpjOption(kGISMappingSection, QStringLiteral("BASE MAP"), BaseMapList->currentText());
    KMisc::SetLpjOption(kGISMappingSection, QStringLiteral("VECTOR FILE"), ShapefileList->currentText());
    KMisc::SetLpjOption(kGISMappingSection, QStringLiteral("COORDINATE LIST"), CoordinateList->currentText());
    KMisc::SetLpjOption(kGISMappingSection, QStringLiteral("CASE DESCRIPTOR"), isCaseDesc->isChecked());
    KMisc::SetLpjOption(kGISMappingSection, QStringLiteral("TOPIC NAME"), isTopicName->isChecked());
    KMisc::SetLpjOption(kGISMappingSection, QStringLiteral("ADDITIONAL VARIABLES"), isAdditionalVar->isChecked());
    KMisc::SetLpjOption(kGISMappingSection, QStringLiteral("DOCUMENT VARIABLE"), isDocVar->isChecked());
    KMisc::SetLpjOption(kGISMappingSection, QStringLiteral("TEXT SEGMENT"), isTextSegment->isChecked());
    KMisc::SetLpjOption(kGISMappingSection, QStringLiteral("AGGREGATE"), isAggregateCase->isChecked());
}

// Marker options need at least one ticked topic. OK needs a coordinate kind, except for links,
// where the coordinate list is disabled and cannot be used to choose one.
void TGISMappingDlg::RefreshButtons() {
    const bool anyTopic = !CheckLists::checkedItems(KeywordList).isEmpty();
    MarkerGroup->setEnabled(anyTopic);
    OkBtn->setEnabled(SourceMode == smLinks || (CoordinateList->currentIndex() > 0 && CoordinateList->currentText() != kNone));
}

// Returns two names in a fixed order, latitude then longitude or X then Y. An empty string stands
// for a coordinate that is not chosen or not in the open table, so callers can index both without
// checking the size.
QStringList TGISMappingDlg::coordinateFields() const {
    TAdsTable* t = mappingTable();
    auto existing = [t](const QString& name) { return t && !name.isEmpty() && t->FindField(name) ? name : QString(); };
    if (CoordinateList->currentText() == kLatLong) return {existing(latitude_), existing(longitude_)};
    if (CoordinateList->currentText() == kProjected) return {existing(xCoord_), existing(yCoord_)};
    return {QString(), QString()};
}

// Overwrites the coordinate cells of rows with values read from the case records. recordOf maps a
// row index to its record number, and 0 means the row has no record and is left alone.
void TGISMappingDlg::exactCoordinates(const QStringList& header, QVector<QStringList>& rows,
                                      const std::function<quint32(int row)>& recordOf) {
    TAdsTable* t = mappingTable();
    if (!t) return;
    // Coordinates with their full precision, whatever the variables' display decimals.
    const QStringList coordinates = coordinateFields();
    QVector<int> columns;
    // Finds each coordinate's column by its title, taking the last one if a title occurs twice; -1
    // marks a missing one. With the header Case, Code, LAT, LON the result is 2 and 3.
    for (const QString& c : coordinates) columns << (c.isEmpty() ? -1 : int(header.lastIndexOf(c)));
    if (std::none_of(columns.begin(), columns.end(), [](int c) { return c >= 0; })) return;
    // Remembers the record the user is on, as the loop moves the cursor of the shared table. An
    // empty table is at both ends at once and gives 0, which means there is nothing to return to.
    const quint32 current = !(t->Eof() && t->Bof()) ? t->AdsGetRecordNum() : 0;
    for (int r = 0; r < rows.size(); ++r) {
        const quint32 record = recordOf(r);
        if (record == 0) continue;
        t->AdsGotoRecord(record);
        for (int k = 0; k < coordinates.size(); ++k) {
            // Skips a coordinate without a column, and rows shorter than the header.
            if (columns[k] < 0 || columns[k] >= rows[r].size()) continue;
            TField* f = t->FindField(coordinates[k]);
            // Stays empty for a null or missing value, so the cell is cleared and does not show
            // the missing-value number as a position.
            QString v;
            if (f && !f->IsNull() && f->AsFloat() != KMisc::SysMiss) v = kv::rt::FloatToStr(f->AsFloat());
            rows[r][columns[k]] = v;
        }
    }
    // Without this the rest of the program would stand on the case of the last hit.
    if (current != 0) t->AdsGotoRecord(current);
}

// Gets the hits by running the calling window's own retrieval, so its current search settings
// apply. False means the caller is another kind of window or no table is open.
bool TGISMappingDlg::collectRetrievalHits(QStringList& header, QVector<QStringList>& rows) {
    auto* retrieval = qobject_cast<TCodeRetrieveDlg*>(caller_);
    if (!retrieval || !mappingTable()) return false;
    // The retrieval runs again with the coordinate variables added to its hits.
    const QStringList coordinates = coordinateFields();
    for (int i = 0; i < retrieval->VarList->count(); ++i) {
        QListWidgetItem* item = retrieval->VarList->item(i);
        if (coordinates.contains(item->text())) item->setCheckState(Qt::Checked);
    }
    retrieval->RetrieveCodings();
    // A reference into the retrieval window, while the cells are copied to rows; the exact
    // coordinates therefore change the map's table and not the window's result.
    const CodeRetrievalFrm::RetrievalResult& found = retrieval->lastResult();
    header = found.header;
    for (const CodeRetrievalFrm::HitRow& hit : found.rows) rows << hit.cells;
    // rows was empty and got one entry per hit, so the same index serves both lists.
    exactCoordinates(header, rows, [&found](int r) { return found.rows[r].record; });
    return true;
}

// Runs the search in a hit window that is not shown and reads its grid. Frequency windows supply
// their selected codes and values; code list windows use the topics ticked here.
bool TGISMappingDlg::collectListHits(QStringList& header, QVector<QStringList>& rows) {
    auto* freq = qobject_cast<TCodeFreqDlg*>(caller_);
    auto* list = qobject_cast<TCodeListDlg*>(caller_);
    if ((!freq && !list) || !mappingTable()) return false;
    const QStringList coordinates = coordinateFields();
    QStringList shown = CheckLists::checkedItems(VarList);
    for (const QString& c : coordinates)
        if (!c.isEmpty() && !shown.contains(c)) shown << c;
    // The names are enclosed in semicolons at both ends as well as between them: AGE, LAT and LON
    // become ";AGE;LAT;LON;".
    const QString toShow = u';' + shown.join(u';') + u';';
    THitDlg hits(main_, main_.windowServices(), this);
    // Answers Rejected for anything the hit window would run modally through its hook, so the
    // search cannot stop to wait for the user.
    hits.execDialog = [](QDialog*) { return int(QDialog::Rejected); };
    if (freq) {
        QStringList codes, values;
        // False here means there is no selection to search; OkBtnClick then asks for rows.
        if (!freq->GetValueLists(codes, values)) return false;
        freq->SearchHits(hits, codes, values, toShow);
    } else {
        // Every case, no grouping: the hits of the ticked codes in the window's document variables.
        const QStringList codes = CheckLists::checkedItems(KeywordList);
        if (codes.isEmpty()) return false;
        hits.searchedVars = CheckLists::checkedItems(list->MemoList);
        hits.groupColumnTitle = CurrentVarList;
        hits.SearchSegments(QString(), codes, toShow, std::nullopt);
    }
    QTableWidget* g = hits.HitGrid;
    for (int c = 0; c < g->columnCount(); ++c)
        header << (g->horizontalHeaderItem(c) ? g->horizontalHeaderItem(c)->text() : QString());
    // Grows together with rows, one number per kept row, so that exactCoordinates can look up a
    // row's record by its index.
    QVector<quint32> records;
    for (int r = 0; r < g->rowCount(); ++r) {
        const QTableWidgetItem* key = g->item(r, 0);
        // Rows with an empty first cell carry no record and are left out of both lists.
        if (!key || key->text().isEmpty()) continue;
        QStringList row;
        for (int c = 0; c < g->columnCount(); ++c) {
            const QTableWidgetItem* item = g->item(r, c);
            QString text = item ? item->text() : QString();
            // Some cells keep their text in the user data and show none; it is taken from there so
            // that the column does not come out blank.
            if (item && text.isEmpty() && item->data(Qt::UserRole).isValid()) text = item->data(Qt::UserRole).toString();
            row << text;
        }
        rows << row;
        // The first token of the key cell is the record number. Text that is no number gives 0,
        // which exactCoordinates skips.
        records << KMisc::GetToken(key->text(), 1).toUInt();
    }
    exactCoordinates(header, rows, [&records](int r) { return records.value(r); });
    return true;
}

// Links do not come this way: OkBtnClick sends them to writeLinkMap.
bool TGISMappingDlg::collectHits(QStringList& header, QVector<QStringList>& rows) {
    return SourceMode == smCodingRetrieval ? collectRetrievalHits(header, rows) : collectListHits(header, rows);
}

// Writes the same two files as the branch for coded segments, but the positions and icons come
// from the links themselves. False after a failed write has already been told to the user.
bool TGISMappingDlg::writeLinkMap(IniSettings& ini) {
    auto* links = qobject_cast<TLinkRetrievalDlg*>(caller_);
    if (!links) return false;
    const QVector<LinkRetrievalFrm::LinkHit>& hits = links->hits();
    const LinkRetrievalFrm::GridLayout& layout = links->layoutOfGrid();
    SetLinkFields(ini, hits, layout);
    const QString folder = links->setup().iconFolder;
    QStringList codes, icons;
    // Codes and icons get one entry per hit, so position i in both lists belongs to the same link.
    for (const LinkRetrievalFrm::LinkHit& h : hits) {
        codes << h.code;
        icons << LinkIconFile(h.iconName, h.parsed().iconReference(), folder, KMisc::TempPath);
    }
    ini.pointMarkers = PointMarkerLines(codes, icons, AnoSize->currentText());
    const QDir temp(KMisc::TempPath);
    // Both texts are complete before the first file is opened.
    const QByteArray settings = IniText(ini);
    const QByteArray table = LinkTableText(hits, layout, links->setup().formatSettings);
    for (const auto& [name, bytes] : {std::pair{temp.filePath(QStringLiteral("GISTemp.ini")), settings},
                                      std::pair{temp.filePath(QStringLiteral("GISTemp.tab")), table}}) {
        // QSaveFile replaces the target at commit, so a failed or short write keeps the previous
        // file. Each file is committed separately, and an error in the second does not undo the
        // first.
        QSaveFile out(name);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            KMisc::hvShowMessage(QStringLiteral("Cannot write ") + name + QStringLiteral(": ") + out.errorString());
            return false;
        }
    }
    return true;
}

// Checks, saves the options, fills the settings, writes the files, closes the dialog and then
// shows the map. A failure up to the writing returns before accept, so the dialog stays open with
// its choices.
void TGISMappingDlg::OkBtnClick() {
    if (kv::mapviewer::processExists(kViewer)) {
        KMisc::hvShowMessage(QStringLiteral("Geovant already running!"));
        return;
    }
    // Saved before the hits are collected, so the choices are kept even if no map comes out.
    saveOptions();
    const QStringList topics = CheckLists::checkedItems(KeywordList);
    IniSettings ini;
    ini.mode = SourceMode;
    ini.publicFileName = KMisc::ProjectFile;
    ini.topics = topics;
    // 1 for latitude and longitude, 2 for projected coordinates, 0 for none; the projection below
    // is set for 2 alone.
    ini.coordinates = CoordinateList->currentText() == kLatLong ? 1 : CoordinateList->currentText() == kProjected ? 2 : 0;
    ini.coordinateFields = coordinateFields();
    if (SourceMode != smLinks && ini.coordinates == 2) ini.projection = GISSelectVarFrm::CurrentProjection;
    // Lists every date variable offered, ticked or not.
    if (TAdsTable* t = mappingTable())
        for (int i = 0; i < VarList->count(); ++i)
            if (TField* f = t->FindField(VarList->item(i)->text()); f && (f->DataType() == ftDate || f->DataType() == ftDateTime || f->DataType() == ftTimeStamp))
                ini.dates << f->FieldName();
    ini.baseMap = BaseMapList->currentText();
    const QString shape = ShapefileList->currentText();
    // A shapefile is named in the settings only if its .shp is in the GIS folder: "roads" needs
    // roads.shp there. Otherwise vectorFile stays unset.
    if (shape != kNone && QFileInfo::exists(QDir(KMisc::GISPath).filePath(shape + QStringLiteral(".shp"))))
        ini.vectorFile = shape;
    // Each topic's marker: the one kept for it, else the generated one of its position.
    const QStringList generated = GISMarkersFrm::GeneratedMarkers(int(topics.size()));
    // Adds one marker per ticked topic in the same order, so markers[i] belongs to topics[i].
    for (int i = 0; i < topics.size(); ++i)
        ini.markers << KMisc::GetLpjOption(QStringLiteral("MARKERS"), topics[i], generated.value(i));

    if (SourceMode == smLinks) {
        // Override cursors are stacked, so each set needs one restore; restoring before the result
        // is tested keeps the early return from leaving the wait cursor on.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool written = writeLinkMap(ini);
        QApplication::restoreOverrideCursor();
        if (!written) return;
    } else {
        TableSource table;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool collected = collectHits(table.header, table.rows);
        QApplication::restoreOverrideCursor();
        if (!collected) {
            KMisc::hvShowMessage(QStringLiteral("Please select rows to chart"));
            return;
        }
        // Done before DropColumns, while the header still has all the columns of the hit list.
        if (SourceMode == smCodingFrequency) SetHitListFields(ini, table.header);
        DropColumns(table, isCoderName->isChecked(), isCodingDate->isChecked());
        // Looked up after DropColumns, because removing a column shifts those behind it: if one
        // before "Text" goes, index 4 becomes 3. A missing title gives -1.
        table.codeColumn = int(table.header.indexOf(QStringLiteral("Code")));
        table.caseColumn = int(table.header.indexOf(QStringLiteral("Case")));
        table.textColumn = int(table.header.indexOf(QStringLiteral("Text")));

        const QDir temp(KMisc::TempPath);
        for (const auto& [name, bytes] : {std::pair{temp.filePath(QStringLiteral("GISTemp.ini")), IniText(ini)},
                                          std::pair{temp.filePath(QStringLiteral("GISTemp.tab")),
                                                    TableText(table, topics, isAggregateCase->isChecked())}}) {
            QSaveFile out(name);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
                KMisc::hvShowMessage(QStringLiteral("Cannot write ") + name + QStringLiteral(": ") + out.errorString());
                return;
            }
        }
    }
    const QString iniFile = QDir(KMisc::TempPath).filePath(QStringLiteral("GISTemp.ini"));
    // Ends the modal loop but does not leave this method; the rest still runs before the caller of
    // Execute gets control back.
    accept();

    // The maker's viewer when it is installed beside us; otherwise the desktop's map program
    // shows what our stand-in makes of the same files.
    const QString viewer = ViewerProgram();
    if (!viewer.isEmpty()) {
        // Started detached, so the viewer keeps running when this program closes. It gets the
        // settings file as its one argument and the temporary folder as its working directory.
        QProcess::startDetached(viewer, {iniFile}, KMisc::TempPath);
        return;
    }
    const kv::mapviewer::MapResult map = kv::mapviewer::WriteKml(iniFile);
    // An empty file name means no map was made, and the error says why. The dialog is already
    // closed, so the user has to open it again to change something.
    if (map.kmlFile.isEmpty()) {
        KMisc::hvShowMessage(map.error);
        return;
    }
    // Remains true when the main window's openUrl hook is used, as that call gives no result here;
    // the message below then does not appear.
    bool opened = true;
    if (openFile) opened = openFile(map.kmlFile);
    else if (main_.openUrl) main_.openUrl(QUrl::fromLocalFile(map.kmlFile));
    else opened = QDesktopServices::openUrl(QUrl::fromLocalFile(map.kmlFile));
    // Without a program for maps the file would stay unseen in the temporary folder: say where.
    if (!opened)
        KMisc::hvShowMessage(QStringLiteral("No program of this desktop opens maps (KML files). The map was saved to ") +
                             QDir::toNativeSeparators(map.kmlFile));
}
