/*
 * Lets the user pick a place from the location lists in the placemark folder. The entry in the
 * type box decides what LocationTypeChange loads into loaded_: one list, all lists or several
 * ticked ones. Edit1Change shows the part of loaded_ that matches the search text, and OKbtnClick
 * looks the picked name up in loaded_ again to pass its coordinates to onChoose. FormActivate has
 * to run before places appear, since the constructor only fills the type box. currentFile_ must
 * stay in step with loaded_, because DeleteBtnClick writes the whole of loaded_ back to it.
 */
#include "forms/geo/SearchGISFrm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "forms/geo/ImportGeoFrm.h"
#include "geo/LocationLists.h"
#include "platform/runtime/NumberFormat.h"

namespace {

// These labels are also compared in LocationTypeChange to recognise the first and last entries, so
// the box and the test must use the same constants.
const QString kAllItems = QStringLiteral("All items");
const QString kMultipleItems = QStringLiteral("Multiple items...");

QString listFile(const QString& name) {
    return QDir(KMisc::PlacemarkPath).filePath(name + QStringLiteral(".loc"));
}

// A number of a list as the dialogs show it; empty when it is none.
QString numberText(const QString& field) {
    // Parsing and formatting again gives the text one number format, whatever form the list file
    // uses.
    const double v = KMisc::RobustStrToFloat(field.trimmed());
    return v == KMisc::SysMiss ? QString() : kv::rt::FloatToStr(v);
}

// Adds a list's lines to those already gathered. Duplicates between lists stay in until
// LocationTypeChange sorts the result.
void appendLocations(QStringList& loaded, const QString& name) {
    QStringList lines;
    SearchGISFrm::LoadLocationFile(listFile(name), lines);
    loaded << lines;
}

}  // namespace

TSearchGISDlg::TSearchGISDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SearchGISDlg"));
    setWindowTitle(QStringLiteral("Search geographic location"));
    auto* layout = new QVBoxLayout(this);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(QStringLiteral("Type:"), this));
    LocationType = new QComboBox(this);
    LocationType->setObjectName(QStringLiteral("LocationType"));
    typeRow->addWidget(LocationType, 1);
    layout->addLayout(typeRow);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("Search:"), this));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    searchRow->addWidget(Edit1, 1);
    layout->addLayout(searchRow);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    layout->addWidget(ListBox1, 1);
    auto* buttons = new QHBoxLayout;
    DeleteBtn = new QPushButton(QStringLiteral("Delete"), this);
    DeleteBtn->setObjectName(QStringLiteral("DeleteBtn"));
    buttons->addWidget(DeleteBtn);
    ImportShapefile = new QPushButton(QStringLiteral("Import"), this);
    ImportShapefile->setObjectName(QStringLiteral("ImportShapefile"));
    ImportShapefile->setToolTip(QStringLiteral("Import location from ESRI Shapefile or Google Earth KMZ or KML files"));
    auto* importMenu = new QMenu(ImportShapefile);
    QAction* fromFile = importMenu->addAction(QStringLiteral("From a file..."));
    fromFile->setObjectName(QStringLiteral("ImportFromFile"));
    QAction* fromServer = importMenu->addAction(QStringLiteral("From server..."));
    fromServer->setObjectName(QStringLiteral("ImportFromServer"));
    ImportShapefile->setMenu(importMenu);
    connect(fromFile, &QAction::triggered, this, &TSearchGISDlg::ImportShpClick);
    connect(fromServer, &QAction::triggered, this, &TSearchGISDlg::ImportFromServerClick);
    buttons->addWidget(ImportShapefile);
    buttons->addStretch();
    OKbtn = new QPushButton(QStringLiteral("OK"), this);
    OKbtn->setObjectName(QStringLiteral("OKbtn"));
    OKbtn->setEnabled(false);
    CancelBtn = new QPushButton(QStringLiteral("Cancel "), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKbtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    // This signal fires only on a choice by the user. Code that sets the index has to call
    // LocationTypeChange itself, as FormActivate does.
    connect(LocationType, &QComboBox::activated, this, &TSearchGISDlg::LocationTypeChange);
    connect(Edit1, &QLineEdit::textChanged, this, &TSearchGISDlg::Edit1Change);
    connect(ListBox1, &QListWidget::currentRowChanged, this, &TSearchGISDlg::RefreshButtons);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { OKbtnClick(false); });
    // The lambda is needed: connected directly, the button's checked state, false here, would
    // arrive as closeAfter and leave the dialog open.
    connect(OKbtn, &QPushButton::clicked, this, [this] { OKbtnClick(true); });
    connect(DeleteBtn, &QPushButton::clicked, this, &TSearchGISDlg::DeleteBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FillLocationType();
    // Only the choice is set here; its places are loaded when the dialog is shown.
    const int user = LocationType->findText(SearchGISFrm::UserDefinedName());
    if (user >= 0) LocationType->setCurrentIndex(user);
}

// Reads the chosen file into the import dialog before showing it, so the user sees the places and
// can change the list name before accepting. A cancelled file choice or import leaves the lists
// and the current choice alone.
void TSearchGISDlg::ImportShpClick() {
    const QString file =
        chooseImportFile ? chooseImportFile()
                         : QFileDialog::getOpenFileName(this, QStringLiteral("Import"), QString(),
                                                        QStringLiteral("Geographic files (*.shp *.kml *.kmz *.gpx);;ESRI Shapefiles (*.shp);;"
                                                                       "Google KML/KML files (*.kml *.kmz);;GPS Exchange Format (*.gpx)"));
    if (file.isEmpty()) return;
    TImportShpDlg import(this);
    import.SectionName->setText(QFileInfo(file).completeBaseName());
    // The upper-cased suffix picks the reader, so "shp" and "SHP" are treated alike. Anything
    // other than SHP or GPX goes to the KMZ reader, which therefore also gets KML files.
    const QString ext = QFileInfo(file).suffix().toUpper();
    if (ext == QLatin1String("SHP")) import.LoadShapeFile(file);
    else if (ext == QLatin1String("GPX")) import.ImportGPX(file);
    else import.ImportKMZ(file);
    // With three columns, the first header in braces becomes the description pattern: a header
    // "Name" gives "{Name}".
    if (import.AGrid->columnCount() == 3)
        import.DescStr->setText(u'{' + import.AGrid->horizontalHeaderItem(0)->text() + u'}');
    const int result = execDialog ? execDialog(&import) : import.exec();
    if (result != QDialog::Accepted) return;
    // The name is read after the dialog closes because the user may have changed it there.
    const QString name = import.SectionName->text().trimmed();
    // The new list is chosen first, so that the activation loads it and keeps it chosen.
    FillLocationType();
    const int at = LocationType->findText(name);
    if (at >= 0) LocationType->setCurrentIndex(at);
    FormActivate();
}

void TSearchGISDlg::ImportFromServerClick() {
    TGazetterDlg gazetteer(this);
    execDialog ? execDialog(&gazetteer) : gazetteer.exec();
    // The type box is refilled whatever the dialog returned. The places already loaded are not
    // read again.
    FillLocationType();
}

void TSearchGISDlg::AddUserLocation(const QString& name, double longitude, double latitude) {
    // The argument order changes here: this method takes longitude first, while the library call
    // takes latitude first.
    if (!SearchGISFrm::AddUserLocation(KMisc::PlacemarkPath, name, latitude, longitude))
        KMisc::hvShowMessage(QStringLiteral("The place could not be added to ") +
                             listFile(SearchGISFrm::UserDefinedName()));
}

// Rebuilds the type box and keeps the previous choice by its text, since its index may have moved.
// Other methods rely on the order: with two lists, index 0 is all items, 1 and 2 are the lists and
// 3 is multiple items. If the old choice is gone or was empty, index 1 is taken.
void TSearchGISDlg::FillLocationType() {
    const QString previous = LocationType->currentText();
    // While this is set, LocationTypeChange returns at once, so a half-built box cannot load
    // anything.
    filling_ = true;
    LocationType->clear();
    LocationType->addItem(kAllItems);
    LocationType->addItems(SearchGISFrm::LocationListNames(KMisc::PlacemarkPath));
    LocationType->addItem(kMultipleItems);
    const int again = LocationType->findText(previous);
    LocationType->setCurrentIndex(again >= 0 && !previous.isEmpty() ? again : std::min(1, LocationType->count() - 1));
    filling_ = false;
}

// Creates the user-defined list as an empty file if it does not exist yet, then refills the type
// box and loads its choice. The file comes first so that the list exists when the names are
// collected. Without a placemark folder no file is created.
void TSearchGISDlg::FormActivate() {
    const QString user = listFile(SearchGISFrm::UserDefinedName());
    if (!KMisc::PlacemarkPath.isEmpty() && !QFile::exists(user)) {
        QDir().mkpath(KMisc::PlacemarkPath);
        SearchGISFrm::SaveLocationFile(user, {});
    }
    FillLocationType();
    LocationTypeChange();
}

void TSearchGISDlg::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

void TSearchGISDlg::LocationTypeChange() {
    if (filling_) return;
    const int index = LocationType->currentIndex();
    const QString text = LocationType->currentText();
    // Both text and position are tested, so a user's list that happens to be called "All items"
    // still loads as a single list.
    if (text == kAllItems && index == 0) {
        loaded_.clear();
        // The bounds leave out the first and last entries, which are not lists.
        for (int i = 1; i < LocationType->count() - 1; ++i) appendLocations(loaded_, LocationType->itemText(i));
        currentFile_ = QStringLiteral("ALL");
    } else if (text == kMultipleItems && index == LocationType->count() - 1) {
        QStringList names;
        for (int i = 1; i < LocationType->count() - 1; ++i) names << LocationType->itemText(i);
        TMultipleLocationsDlg lists(names, this);
        if ((execDialog ? execDialog(&lists) : lists.exec()) == QDialog::Accepted) {
            loaded_.clear();
            for (const QString& name : lists.checkedNames()) appendLocations(loaded_, name);
            // "ALL" is a marker and not a path. RefreshButtons keeps Delete disabled for these
            // choices, so it is not used as a file to write.
            currentFile_ = QStringLiteral("ALL");
        } else {
            // On Cancel no entry stays chosen, while the places loaded before remain and can still
            // be picked. Delete is off, since it needs an index above 0.
            LocationType->setCurrentIndex(-1);
        }
    } else if (index > 0) {
        // A list kept only zipped is read from the zipped file and written back to it.
        SearchGISFrm::LoadLocationFile(listFile(text), loaded_, &currentFile_);
    }
    // Merged lists can repeat a line, so duplicates are removed before the search filter is
    // applied again.
    SearchGISFrm::SortUnique(loaded_);
    Edit1Change();
}

// Rebuilds the visible list from loaded_, which the filter leaves unchanged. Clearing drops the
// selection, so the buttons are refreshed afterwards.
void TSearchGISDlg::Edit1Change() {
    ListBox1->clear();
    ListBox1->addItems(SearchGISFrm::FilterNames(loaded_, Edit1->text()));
    RefreshButtons();
}

void TSearchGISDlg::RefreshButtons() {
    const bool selected = ListBox1->currentRow() >= 0;
    const int type = LocationType->currentIndex();
    OKbtn->setEnabled(selected);
    // Only a single list may be written back: a merged list never replaces one list's file.
    DeleteBtn->setEnabled(selected && type > 0 && type < LocationType->count() - 1);
}

void TSearchGISDlg::OKbtnClick(bool closeAfter) {
    const QListWidgetItem* item = ListBox1->currentItem();
    // The name and line are copied now because clearing the search box below can rebuild the list
    // and delete the item.
    const QString name = item ? item->text() : QString();
    const QString line = item ? SearchGISFrm::LineOfPlace(loaded_, name) : QString();
    // Fields 2 and 3 of a line are passed on as latitude and longitude, in that order. A field
    // that is not a number is passed as empty text.
    if (!line.isEmpty() && onChoose)
        onChoose(name, numberText(SearchGISFrm::FieldOf(line, 2)), numberText(SearchGISFrm::FieldOf(line, 3)));
    Edit1->clear();
    // A double click keeps the dialog open for further picks; with no matching line the dialog
    // closes without calling onChoose.
    if (closeAfter || line.isEmpty()) accept();
}

void TSearchGISDlg::DeleteBtnClick() {
    const QListWidgetItem* item = ListBox1->currentItem();
    // The button's state is checked too, because the method is public and may be called without a
    // click.
    if (!item || !DeleteBtn->isEnabled()) return;
    const QString line = SearchGISFrm::LineOfPlace(loaded_, item->text());
    if (line.isEmpty()) return;
    loaded_.removeOne(line);
    // The whole list is written and not just the filtered part, so an active search text does not
    // lose places. The file comes out sorted and without duplicates.
    if (!SearchGISFrm::SaveLocationFile(currentFile_, loaded_))
        KMisc::hvShowMessage(QStringLiteral("The list could not be written: ") + currentFile_);
    Edit1Change();
}

TMultipleLocationsDlg::TMultipleLocationsDlg(const QStringList& names, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MultipleLocationsDlg"));
    setWindowTitle(QStringLiteral("Location lists"));
    auto* layout = new QVBoxLayout(this);
    LocationList = new QListWidget(this);
    LocationList->setObjectName(QStringLiteral("LocationList"));
    for (const QString& n : names) {
        auto* item = new QListWidgetItem(n, LocationList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Each item gets its check state before the signal is connected, so filling the list does
        // not trigger the OK test.
        item->setCheckState(Qt::Unchecked);
    }
    layout->addWidget(LocationList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel "));
    OkBtn->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(LocationList, &QListWidget::itemChanged, this, [this] { OkBtn->setEnabled(!checkedNames().isEmpty()); });
}

// Returns the ticked names in the order shown, which is also the order in which the lists are
// loaded.
QStringList TMultipleLocationsDlg::checkedNames() const {
    QStringList names;
    for (int i = 0; i < LocationList->count(); ++i)
        if (LocationList->item(i)->checkState() == Qt::Checked) names << LocationList->item(i)->text();
    return names;
}

// The box starts empty; whoever opens the dialog fills LocationList and reads the choice from it.
TChooseLocationDlg::TChooseLocationDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChooseLocationDlg"));
    setWindowTitle(QStringLiteral("Choose location"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Location:"), this));
    LocationList = new QComboBox(this);
    LocationList->setObjectName(QStringLiteral("LocationList"));
    row->addWidget(LocationList, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
