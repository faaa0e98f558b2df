/*
 * Two dialogs that turn outside geographic data into location lists in the placemark folder. The
 * first reads places from a KMZ or GPX file into a grid, lets the user drop rows and compose a
 * label, and appends label, latitude and longitude to a named list. The second asks a geographic
 * service for countries and regions, then fetches the cities of the selection and writes gazetteer
 * files. Both recompute their OK button after changes to their inputs. In the second, the country
 * rows fetched on showing must be there before a name can be turned back into its code.
 */
#include "forms/geo/ImportGeoFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "forms/geo/GISDescFrm.h"
#include "forms/geo/GISGeocodingFrm.h"
#include "geo/GISGeocoding.h"
#include "geo/GeoImport.h"
#include "geo/GeoService.h"
#include "geo/LocationLists.h"
#include "mainwindow/MainState.h"
#include "platform/runtime/NumberFormat.h"

namespace {

const QString kCreateLabel = QStringLiteral("<click here to create>");
const QString kAllRegions = QStringLiteral("All");

// Splits a service result into rows at line feeds and cells at tabs. An empty result is caught
// first because splitting an empty string would give one row with one empty cell instead of no
// rows.
QVector<QStringList> rowsOf(const QString& result) {
    QVector<QStringList> rows;
    if (result.isEmpty()) return rows;
    for (const QString& line : GIS_Geocoding2::GeoReformat(result).split(u'\n')) rows << line.split(u'\t');
    return rows;
}

// QSaveFile writes to a temporary file and replaces the target on commit, so a failed write leaves
// an earlier file as it was. Lines end in CR LF, the last one too; an empty list gives a file with
// a single line break.
bool writeLines(const QString& file, const QStringList& lines) {
    QSaveFile out(file);
    const QByteArray bytes = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TImportShpDlg::TImportShpDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ImportShpDlg"));
    setWindowTitle(QStringLiteral("Import Geographic Locations"));
    resize(700, 500);
    auto* top = new QVBoxLayout(this);
    AGrid = new QTableWidget(this);
    AGrid->setObjectName(QStringLiteral("AGrid"));
    AGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    top->addWidget(AGrid, 1);
    auto* form = new QGridLayout;
    DescStr = new QLineEdit(this);
    DescStr->setObjectName(QStringLiteral("DescStr"));
    DescStr->setPlaceholderText(kCreateLabel);
    DescStr->setToolTip(QStringLiteral("The label of each place: column names in braces, such as {NAME}"));
    // The template is built in its own dialog, opened by a click.
    DescStr->setReadOnly(true);
    DescStr->installEventFilter(this);
    SectionName = new QLineEdit(this);
    SectionName->setObjectName(QStringLiteral("SectionName"));
    form->addWidget(new QLabel(QStringLiteral("Label:"), this), 0, 0);
    form->addWidget(DescStr, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Save under:"), this), 1, 0);
    form->addWidget(SectionName, 1, 1);
    top->addLayout(form);
    auto* buttons = new QHBoxLayout;
    StatusBar = new QLabel(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(StatusBar, 1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);
    connect(DescStr, &QLineEdit::textChanged, this, &TImportShpDlg::RefreshButtons);
    // textEdited fires for typing and not for setText, so the cleaned text does not come back
    // here. Typing "A/B" leaves "AB".
    connect(SectionName, &QLineEdit::textEdited, this, [this](const QString& t) {
        // A list name never names another folder.
        if (t.contains(u'/') || t.contains(u'\\')) {
            QString clean = t;
            clean.remove(u'/');
            clean.remove(u'\\');
            SectionName->setText(clean);
        }
        RefreshButtons();
    });
    connect(SectionName, &QLineEdit::textChanged, this, &TImportShpDlg::RefreshButtons);
    connect(AGrid, &QTableWidget::currentCellChanged, this, &TImportShpDlg::RefreshButtons);
    connect(OkBtn, &QPushButton::clicked, this, &TImportShpDlg::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it ends in RefreshButtons, which uses the status label and the OK button.
    Reset();
}

// A read-only line edit has no click signal, so the mouse release on it is caught here and opens
// the label dialog. Returning true keeps the event from the line edit itself.
bool TImportShpDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DescStr && event->type() == QEvent::MouseButtonRelease) {
        DescStrClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TImportShpDlg::DescStrClick() {
    // Every column but the two coordinates can name a place.
    QStringList columns;
    // The coordinates are the last two columns. With the three columns NAME, LATITUDE and
    // LONGITUDE, c + 2 < 3 holds for c = 0 alone, so just NAME is offered.
    for (int c = 0; c + 2 < AGrid->columnCount(); ++c)
        if (QTableWidgetItem* h = AGrid->horizontalHeaderItem(c)) columns << h->text();
    TGISDescDlg dlg(columns, DescStr->text(), this);
    // Cancel keeps the present label, while an accepted blank one clears it below.
    if ((execDialog ? execDialog(&dlg) : dlg.exec()) != QDialog::Accepted) return;
    const QString text = dlg.labelString();
    if (text.trimmed().isEmpty()) {
        DescStr->clear();
        DescStr->setPlaceholderText(QStringLiteral("<Click here to create a custom label>"));
    } else {
        DescStr->setText(text);
    }
}

// Empties grid and label but leaves the list name as typed. AGrid->clear() drops the header items
// as well, and RefreshButtons reads the header of each column, so the labels must be set again
// before it runs.
void TImportShpDlg::Reset() {
    AGrid->clear();
    AGrid->setColumnCount(3);
    AGrid->setRowCount(0);
    AGrid->setHorizontalHeaderLabels({QStringLiteral("NAME"), QStringLiteral("LATITUDE"), QStringLiteral("LONGITUDE")});
    DescStr->clear();
    DescStr->setPlaceholderText(QStringLiteral("<Click here to create a custom label>"));
    RefreshButtons();
}

// Loads the places of a KMZ file in place of the grid's present content. On an error the grid
// stays empty, which keeps OK disabled. Places without readable coordinates are reported but do
// not make the import fail, so the result is true even when some were left out.
bool TImportShpDlg::ImportKMZ(const QString& fileName) {
    Reset();
    fileName_ = fileName;
    const GeoImport::TReadResult r = GeoImport::ImportKMZ(fileName);
    if (!r.error.isEmpty()) {
        KMisc::hvShowMessage(r.error);
        return false;
    }
    AGrid->setRowCount(int(r.places.size()));
    for (int i = 0; i < r.places.size(); ++i) {
        const GeoImport::TPlace& p = r.places[i];
        AGrid->setItem(i, 0, new QTableWidgetItem(p.name));
        for (const auto& [c, v] : {std::pair{1, p.latitude}, std::pair{2, p.longitude}}) {
            auto* item = new QTableWidgetItem(kv::rt::FloatToStr(v));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The unformatted number is kept beside its text; the label preview and the saved list
            // use the text.
            item->setData(Qt::UserRole, v);
            AGrid->setItem(i, c, item);
        }
    }
    AGrid->resizeColumnsToContents();
    // Setting items does not by itself update title, preview and OK button, so this has to follow
    // the filling.
    recount();
    if (r.unreadable > 0)
        KMisc::hvShowMessage(QString::number(r.unreadable) + QStringLiteral(" places without readable coordinates were left out"));
    return true;
}

// Works as ImportKMZ does, with waypoints as the places: the same three columns, the same empty
// grid on an error, and true even when some waypoints were left out.
bool TImportShpDlg::ImportGPX(const QString& fileName) {
    Reset();
    fileName_ = fileName;
    const GeoImport::TReadResult r = GeoImport::ImportGPX(fileName);
    if (!r.error.isEmpty()) {
        KMisc::hvShowMessage(r.error);
        return false;
    }
    AGrid->setRowCount(int(r.places.size()));
    for (int i = 0; i < r.places.size(); ++i) {
        const GeoImport::TPlace& p = r.places[i];
        AGrid->setItem(i, 0, new QTableWidgetItem(p.name));
        for (const auto& [c, v] : {std::pair{1, p.latitude}, std::pair{2, p.longitude}}) {
            auto* item = new QTableWidgetItem(kv::rt::FloatToStr(v));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setData(Qt::UserRole, v);
            AGrid->setItem(i, c, item);
        }
    }
    AGrid->resizeColumnsToContents();
    recount();
    if (r.unreadable > 0)
        KMisc::hvShowMessage(QString::number(r.unreadable) + QStringLiteral(" waypoints without readable coordinates were left out"));
    return true;
}

int TImportShpDlg::LoadShapeFile(const QString& fileName) {
    Reset();
    fileName_ = fileName;
    KMisc::hvShowMessage(QStringLiteral("Places cannot be read from shapefiles in this version: ") + fileName);
    return 0;
}

// Shows file name and row count in the title, such as "trip.gpx - 12 coordinates", and must run
// after each change in the number of rows.
void TImportShpDlg::recount() {
    setWindowTitle(QFileInfo(fileName_).fileName() + QStringLiteral(" - ") + QString::number(AGrid->rowCount()) +
                   QStringLiteral(" coordinates"));
    RefreshButtons();
}

// The name is trimmed here just as in the length test of RefreshButtons, so "  Home " gives
// Home.loc in the placemark folder.
QString TImportShpDlg::ListFile() const {
    return QDir(KMisc::PlacemarkPath).filePath(SectionName->text().trimmed() + QStringLiteral(".loc"));
}

// Previews the label for the current row and decides whether OK is available. It is called from
// several signals and may run while the grid is empty.
void TImportShpDlg::RefreshButtons() {
    QStringList header;
    for (int c = 0; c < AGrid->columnCount(); ++c) header << AGrid->horizontalHeaderItem(c)->text();
    QStringList row;
    // currentRow is -1 when no cell is current; the preview then uses the first row. Missing cells
    // count as empty text, so an empty grid passes through as well.
    const int r = std::max(0, AGrid->currentRow());
    for (int c = 0; c < AGrid->columnCount(); ++c) row << (AGrid->item(r, c) ? AGrid->item(r, c)->text() : QString());
    const QString label = GeoImport::GetGISDesc(DescStr->text(), header, row);
    StatusBar->setText(QStringLiteral(" LABEL: ") + (AGrid->rowCount() > 0 ? label : QString()));
    OkBtn->setEnabled(SectionName->text().trimmed().size() >= 2 && label != QLatin1String("<none>") && AGrid->rowCount() > 0);
}

void TImportShpDlg::DeleteSelectedRows() {
    // Row numbers are collected first and removed from the highest down, because each removal
    // shifts the rows below it. With rows 1 and 3 selected, removing 1 first would make the old
    // row 4 the new row 3 and delete the wrong place.
    std::set<int, std::greater<>> rows;
    for (const QModelIndex& i : AGrid->selectionModel()->selectedRows()) rows.insert(i.row());
    for (int r : rows) AGrid->removeRow(r);
    recount();
}

void TImportShpDlg::keyPressEvent(QKeyEvent* event) {
    // Delete with Shift or Ctrl held is passed on, as are the other keys, so that Enter and Escape
    // keep their usual effect in a dialog.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        DeleteSelectedRows();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TImportShpDlg::OkBtnClick() {
    QStringList header;
    for (int c = 0; c < AGrid->columnCount(); ++c) header << AGrid->horizontalHeaderItem(c)->text();
    QStringList lines;
    const int last = AGrid->columnCount() - 1;
    for (int r = 0; r < AGrid->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < AGrid->columnCount(); ++c) row << (AGrid->item(r, c) ? AGrid->item(r, c)->text() : QString());
        // One line is label, latitude and longitude with tabs between. With three columns last is
        // 2, so the coordinates come from cells 1 and 2: "Home", "48.5" and "2.25" become Home,
        // 48.5 and 2.25 in that order.
        lines << GeoImport::GetGISDesc(DescStr->text(), header, row) + u'\t' + row.value(last - 1) + u'\t' + row.value(last);
    }
    QDir().mkpath(KMisc::PlacemarkPath);
    QString error;
    // The lines are added to the list of that name. On failure the dialog stays open with its
    // rows, so the user can try again or pick another name.
    if (!GeoImport::AppendToList(ListFile(), lines, error)) {
        KMisc::hvShowMessage(error);
        return;
    }
    accept();
}

// ---------------------------------------------------------------------------------------------

TGazetterDlg::TGazetterDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GazetterDlg"));
    setWindowTitle(QStringLiteral("Gazetteer Creation"));
    auto* top = new QGridLayout(this);
    cbCountry = new QComboBox(this);
    cbCountry->setObjectName(QStringLiteral("cbCountry"));
    cbRegion = new QComboBox(this);
    cbRegion->setObjectName(QStringLiteral("cbRegion"));
    cbElement = new QComboBox(this);
    cbElement->setObjectName(QStringLiteral("cbElement"));
    cbElement->addItems({QStringLiteral("Cities & Regions"), QStringLiteral("Cities"), QStringLiteral("Region"),
                         QStringLiteral("Postal Codes")});
    cbLanguage = new QListWidget(this);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    // The order is tied to the codes in Languages(), which are looked up by position; a language
    // added or moved here must be added or moved there too.
    const QStringList languages{"English", "French", "Spanish", "German", "Polish", "Portuguese", "Italian", "Dutch"};
    for (const QString& l : languages) {
        auto* item = new QListWidgetItem(l, cbLanguage);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(l == QLatin1String("English") ? Qt::Checked : Qt::Unchecked);
    }
    cbLanguage->setMaximumHeight(120);
    top->addWidget(new QLabel(QStringLiteral("Country:"), this), 0, 0);
    top->addWidget(cbCountry, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Region:"), this), 1, 0);
    top->addWidget(cbRegion, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("Elements:"), this), 2, 0);
    top->addWidget(cbElement, 2, 1);
    top->addWidget(new QLabel(QStringLiteral("Languages:"), this), 3, 0, Qt::AlignTop);
    top->addWidget(cbLanguage, 3, 1);
    auto* buttons = new QHBoxLayout;
    OkBtn = new QPushButton(QStringLiteral("Import"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CloseBtn);
    top->addLayout(buttons, 4, 0, 1, 2);
    // activated fires for a choice by the user and not for changes made in code, so filling these
    // two lists sends no requests. FormActivate therefore calls cbCountryChange itself.
    connect(cbCountry, &QComboBox::activated, this, &TGazetterDlg::cbCountryChange);
    connect(cbRegion, &QComboBox::activated, this, &TGazetterDlg::cbRegionChange);
    connect(cbElement, &QComboBox::currentIndexChanged, this, &TGazetterDlg::checkButtons);
    connect(cbLanguage, &QListWidget::itemChanged, this, &TGazetterDlg::checkButtons);
    connect(OkBtn, &QPushButton::clicked, this, &TGazetterDlg::OkBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    checkButtons();
}

void TGazetterDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// Gives the codes of the ticked languages by their position in the list: English at 0 and German
// at 3 ticked give ENG and GER. With none ticked the result is empty, which disables the import.
QStringList TGazetterDlg::Languages() const {
    static const QStringList codes = QStringLiteral("ENG;FRA;SPA;GER;POL;POR;ITA;NLD").split(u';');
    QStringList out;
    for (int i = 0; i < cbLanguage->count(); ++i)
        if (cbLanguage->item(i)->checkState() == Qt::Checked) out << codes.value(i);
    return out;
}

// Makes a new service for each task, through makeService when that is set. The result can be null,
// with the reason already shown if there is one, so callers test it and do not report again.
std::unique_ptr<GeoService::TGeoService> TGazetterDlg::service() {
    if (makeService) return makeService();
    QString why;
    auto s = GISGeocodingFrm::MakeGeoService(MainUnit::InternetForbidden, why);
    if (!s && !why.isEmpty()) KMisc::hvShowMessage(why);
    return s;
}

// Connects, runs the prepared call by Select or Execute and splits the answer into rows. A failed
// call shows the service's message, a failed connection adds none here. In both cases rows keeps
// its former content, since it is assigned last.
bool TGazetterDlg::request(GeoService::TGeoService& s, bool select, QVector<QStringList>& rows) {
    if (!s.Connect()) return false;
    if (!(select ? s.Select() : s.Execute())) {
        KMisc::hvShowMessage(QStringLiteral("error") + s.ErrorMessage());
        return false;
    }
    rows = rowsOf(s.ResultAsString());
    return true;
}

void TGazetterDlg::FormActivate() {
    const QString language = QStringLiteral("ENG");  // the program speaks English only
    if (language != language_) cbCountry->clear();
    language_ = language;
    // A list that is already filled is kept, so showing the dialog again sends no request. After a
    // failure the list is still empty and the next showing tries once more.
    if (cbCountry->count() > 0) return;
    auto s = service();
    if (!s) return;
    s->Destination(QStringLiteral("gisService"));
    s->Operation(QStringLiteral("getCountryList"));
    s->SetParameter(QStringLiteral("LanguageList"), language);
    if (!request(*s, false, countries_)) return;
    QStringList names;
    for (const QStringList& row : countries_) names << GeoImport::Titlecase(row.value(1));
    names.sort();
    cbCountry->addItems(names);
    cbCountry->setCurrentIndex(names.isEmpty() ? -1 : 0);
    if (!names.isEmpty()) cbCountryChange();
}

namespace {
QString countryCodeOf(const QVector<QStringList>& countries, const QString& name) {
    // The box shows names in title case, so the name is put back into capitals to find its row:
    // "France" finds FRANCE in cell 1 and returns cell 0. The rows' own order does not matter. An
    // unknown or empty name gives an empty code, which callers treat as nothing to request.
    for (const QStringList& row : countries)
        if (row.value(1) == name.toUpper()) return row.value(0);
    return {};
}
}  // namespace

void TGazetterDlg::cbCountryChange() {
    // "All" is entered before the request, so a country whose regions cannot be fetched can still
    // be chosen as a whole.
    cbRegion->clear();
    cbRegion->addItem(kAllRegions);
    cbRegion->setCurrentIndex(0);
    const QString code = countryCodeOf(countries_, cbCountry->currentText());
    auto s = service();
    if (s && !code.isEmpty()) {
        s->Destination(QStringLiteral("gisService"));
        s->Operation(QStringLiteral("getRegionsInCountry"));
        s->SetParameter(QStringLiteral("CountryCode"), code);
        s->AddParameter(QStringLiteral("LanguageList"), language_);
        if (request(*s, false, regions_)) {
            // Rows are compared as joined text, so the region name in cell 0 decides first and the
            // offered regions come out in alphabetical order.
            std::sort(regions_.begin(), regions_.end(), [](const QStringList& a, const QStringList& b) { return a.join(u'\t') < b.join(u'\t'); });
            for (const QStringList& row : regions_)
                if (GeoImport::RegionOffered(row)) cbRegion->addItem(GeoImport::Titlecase(row.value(0)));
        }
    }
    cbRegion->setCurrentIndex(0);
    checkButtons();
}

void TGazetterDlg::cbRegionChange() {
    const QString previous = cbElement->currentText();
    cbElement->clear();
    cbElement->addItem(QStringLiteral("Cities"));
    // This entry is offered just for a whole country. If it was selected and a single region is
    // then chosen, findText gives -1 and max(0, -1) selects "Cities"; otherwise the earlier choice
    // is kept where it still exists.
    if (cbRegion->currentText() == kAllRegions) cbElement->addItem(QStringLiteral("Cities & Regions"));
    cbElement->addItem(QStringLiteral("Postal Codes"));
    const int again = cbElement->findText(previous);
    cbElement->setCurrentIndex(std::max(0, again));
    regionChanged_ = true;
    checkButtons();
}

void TGazetterDlg::checkButtons() {
    OkBtn->setEnabled(cbCountry->currentIndex() >= 0 && cbElement->currentIndex() >= 0 && !Languages().isEmpty());
}

// Makes two requests with one service, first the regions and then the cities, and builds the
// gazetteer entries from both answers. A failed request ends the import at that point. After
// success the dialog stays open for another import.
void TGazetterDlg::OkBtnClick() {
    const QString code = countryCodeOf(countries_, cbCountry->currentText());
    const QStringList languages = Languages();
    if (code.isEmpty() || languages.isEmpty()) return;
    auto s = service();
    if (!s) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on each way out of the function, including the early returns; every
    // override must be matched by one restore.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } back;
    const QString languageList = GeoService::JoinList(languages);
    // The regions of the country in the chosen languages (no usage record is sent).
    s->Destination(QStringLiteral("gisService"));
    s->ClearParameters();
    s->Operation(QStringLiteral("getRegionsInCountry"));
    s->SetParameter(QStringLiteral("CountryCode"), code);
    s->AddParameter(QStringLiteral("LanguageList"), languageList);
    QVector<QStringList> regionRows;
    if (!request(*s, false, regionRows)) return;
    std::sort(regionRows.begin(), regionRows.end(), [](const QStringList& a, const QStringList& b) { return a.join(u'\t') < b.join(u'\t'); });
    const QString country = cbCountry->currentText();
    QDir().mkpath(KMisc::PlacemarkPath);
    const QDir folder(KMisc::PlacemarkPath);
    // The country name becomes part of a file name, so slashes turn into underscores: "A/B" gives
    // A_B.region in the folder and not a file in a subfolder A.
    QString safeCountry = country;
    safeCountry.replace(u'/', u'_');
    safeCountry.replace(u'\\', u'_');
    QStringList regionLines;
    for (const QStringList& r : regionRows) regionLines << r.join(u'\t');
    writeLines(folder.filePath(safeCountry + QStringLiteral(".region")), regionLines);

    const QString region = cbRegion->currentText();
    // The service is used again with its destination unchanged, but the country code and languages
    // of the first request must not remain among the parameters of the second.
    s->ClearParameters();
    if (region != kAllRegions) {
        QString id;
        for (const QStringList& r : regionRows)
            if (r.value(0) == region.toUpper() && GeoImport::RegionOffered(r)) {
                id = r.value(5);
                break;
            }
        s->Operation(QStringLiteral("getCitiesInRegion"));
        s->SetParameter(QStringLiteral("RegionGeoId"), id);
    } else {
        s->Operation(QStringLiteral("getCitiesInCountry"));
        s->SetParameter(QStringLiteral("CountryCode"), code);
    }
    s->AddParameter(QStringLiteral("LanguageList"), languageList);
    QVector<QStringList> cityRows;
    if (!request(*s, true, cityRows)) return;
    QStringList entries = GeoImport::GazetteerEntries(cityRows, regionRows);
    std::sort(entries.begin(), entries.end());
    const QString file = GeoImport::GazetteerFileName(KMisc::PlacemarkPath, country, region, languages);
    // The same entries are saved twice, as a location file and as plain text beside it.
    // completeBaseName cuts just the last suffix, so a name like a.b.loc gives a.b.txt. If the
    // first save fails, the second is not tried.
    if (!SearchGISFrm::SaveLocationFile(file, entries) ||
        !writeLines(QFileInfo(file).path() + u'/' + QFileInfo(file).completeBaseName() + QStringLiteral(".txt"), entries)) {
        KMisc::hvShowMessage(QStringLiteral("Cannot write ") + file);
        return;
    }
    // The city rows as the service gave them, tabs included and sorted, in a file named after the
    // country; the entries above are built from these rows.
    QStringList cityLines;
    for (const QStringList& r : cityRows) cityLines << r.join(u'\t');
    cityLines.sort();
    writeLines(folder.filePath(safeCountry + QStringLiteral(".txt")), cityLines);
    // Set after both gazetteer files are written, so a failed import leaves the former value.
    written_ = file;
    KMisc::hvShowMessage(QStringLiteral("%1 successfully items imported - %2 entries!").arg(QFileInfo(file).fileName()).arg(entries.size()));
}
