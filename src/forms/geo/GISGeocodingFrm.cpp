/*
 * Runs geocoding over the data table from a form and reports how it went. Execute collects the
 * usable fields, ResetTheList shapes the form for the chosen kind, and RefreshButtons decides
 * whether a run may start. OkBtnClick then turns the form into a request, obtains a service, runs
 * it and opens the counts, from which the failed values can be viewed and saved. The choice
 * between gazetteer files and a web service is kept in the program options, written by the service
 * dialog and read again by MakeGeoService for each run, so the two dialogs share no objects.
 */
#include "forms/geo/GISGeocodingFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "ai/AIKeys.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "geo/GISGeocoding.h"
#include "geo/GeoService.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

using namespace GIS_Geocoding2;

namespace {

// Section and key names are shared by the code that writes the settings and the code that reads
// them; changing one orphans the values already stored.
const QString kGeocodingSection = QStringLiteral("GEOCODING");
const QString kGeoKeyEngine = QStringLiteral("Geocoding service");

// The folder name is appended directly, so IniPath has to end with a separator.
QString defaultGazetteerFolder() { return KMisc::IniPath + QStringLiteral("Gazetteer/"); }

// An empty result means there is no settings folder; StoreServiceKey then skips creating one.
QString keyStoreFile() { return KMisc::IniPath.isEmpty() ? QString() : KMisc::IniPath + QStringLiteral("AI keys"); }

// A variable name as typed: capitals, letters, digits and "_", a letter first, at most 10.
QLineEdit* nameEdit(const QString& objectName, const QString& text, QWidget* parent) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(objectName);
    e->setMaxLength(10);
    // One letter plus up to nine more characters matches the length limit of 10. Small letters are
    // let through so that typing them is not refused; the handler below capitalizes them. An empty
    // name is still possible, which is why RefreshButtons tests for it.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z][A-Za-z0-9_]{0,9}")), e));
    // textEdited is emitted for user input and not for setText, so the correction does not call
    // itself. setText moves the cursor to the end, hence the position is saved and put back:
    // typing in the middle of a name stays in the middle.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        if (t != t.toUpper()) {
            const int at = e->cursorPosition();
            e->setText(t.toUpper());
            e->setCursorPosition(at);
        }
    });
    return e;
}

QComboBox* varBox(const char* name, QWidget* parent) {
    auto* b = new QComboBox(parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

namespace GISGeocodingFrm {

// Files are the default, and any stored value other than exactly "WEB" also means files.
bool ServiceIsRemote() {
    return KMisc::GetProgramOption(kGeocodingSection, QStringLiteral("SERVICE"), QStringLiteral("FILES")) == QLatin1String("WEB");
}

// Callers receive just the key text; the store's error message is not passed on, and an empty text
// is treated as no key.
QString StoredServiceKey() {
    auto store = MakeKeyStore(keyStoreFile());
    QString key, error;
    store->get(kGeoKeyEngine, key, error);
    return key;
}

// Save passes an empty key to remove the stored one. When this returns false, the caller is
// expected to show the error.
bool StoreServiceKey(const QString& key, QString& error) {
    // The file store (where no keyring runs) needs its folder.
    if (!keyStoreFile().isEmpty()) QDir().mkpath(QFileInfo(keyStoreFile()).path());
    auto store = MakeKeyStore(keyStoreFile());
    return store->set(kGeoKeyEngine, key, error);
}

// Builds the service the options describe and hands its ownership to the caller. A null result
// comes with the explanation in why; on success why is left untouched.
std::unique_ptr<GeoService::TGeoService> MakeGeoService(bool internetForbidden, QString& why) {
    if (ServiceIsRemote()) {
        GeoService::THttpSettings s;
        s.baseUrl = KMisc::GetProgramOption(kGeocodingSection, QStringLiteral("URL"), QString()).trimmed();
        // The spin box cannot produce a negative interval, but a stored option could, so it is
        // raised to 0 here.
        s.minIntervalMs = std::max(0, KMisc::GetProgramOption(kGeocodingSection, QStringLiteral("INTERVAL"), 1000));
        // Forbidding the internet does not rule out the web choice; the restriction is handed to
        // the service as a loopback-only setting.
        s.loopbackOnly = internetForbidden;
        s.apiKey = StoredServiceKey();
        // The address was trimmed above, so one made of blanks counts as missing too.
        if (s.baseUrl.isEmpty()) {
            why = QStringLiteral("No geocoding service is set up: choose gazetteer files or a web service under \"Service...\"");
            return nullptr;
        }
        return std::make_unique<GeoService::THttpGeoService>(s);
    }
    const QString folder = KMisc::GetProgramOption(kGeocodingSection, QStringLiteral("FOLDER"), defaultGazetteerFolder());
    auto files = std::make_unique<GeoService::TOfflineGeoService>(folder);
    // The files are connected here, so an unusable folder is reported before a run starts. The web
    // service is returned without such a test.
    if (!files->Connect()) {
        // The error text is copied while the service still exists; returning null destroys it.
        why = files->loadError() + QStringLiteral("\nChoose the folder of your gazetteer files under \"Service...\"");
        return nullptr;
    }
    return files;
}

}  // namespace GISGeocodingFrm

// ---------------------------------------------------------------------------------------------

TGeoServiceDlg::TGeoServiceDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GeoServiceDlg"));
    setWindowTitle(QStringLiteral("Geocoding Service"));
    auto* top = new QVBoxLayout(this);
    isFiles = new QRadioButton(QStringLiteral("Gazetteer files on this computer"), this);
    isFiles->setObjectName(QStringLiteral("isFiles"));
    top->addWidget(isFiles);
    auto* folderRow = new QHBoxLayout;
    Folder = new QLineEdit(this);
    Folder->setObjectName(QStringLiteral("Folder"));
    BrowseBtn = new QPushButton(QStringLiteral("Browse..."), this);
    folderRow->addWidget(new QLabel(QStringLiteral("Folder:"), this));
    folderRow->addWidget(Folder, 1);
    folderRow->addWidget(BrowseBtn);
    top->addLayout(folderRow);
    isWeb = new QRadioButton(QStringLiteral("Place-search web service"), this);
    isWeb->setObjectName(QStringLiteral("isWeb"));
    top->addWidget(isWeb);
    auto* web = new QGridLayout;
    Url = new QLineEdit(this);
    Url->setObjectName(QStringLiteral("Url"));
    Url->setPlaceholderText(QStringLiteral("https://..."));
    ApiKey = new QLineEdit(this);
    ApiKey->setObjectName(QStringLiteral("ApiKey"));
    ApiKey->setEchoMode(QLineEdit::Password);
    isClearKey = new QCheckBox(QStringLiteral("Remove the stored key"), this);
    isClearKey->setObjectName(QStringLiteral("isClearKey"));
    Interval = new QSpinBox(this);
    Interval->setObjectName(QStringLiteral("Interval"));
    Interval->setRange(0, 60000);
    Interval->setSuffix(QStringLiteral(" ms"));
    web->addWidget(new QLabel(QStringLiteral("Address:"), this), 0, 0);
    web->addWidget(Url, 0, 1);
    web->addWidget(new QLabel(QStringLiteral("Key (optional):"), this), 1, 0);
    web->addWidget(ApiKey, 1, 1);
    web->addWidget(isClearKey, 2, 1);
    web->addWidget(new QLabel(QStringLiteral("Time between requests:"), this), 3, 0);
    web->addWidget(Interval, 3, 1);
    top->addLayout(web);
    top->addWidget(new QLabel(QStringLiteral("Only the values to look up are sent; you see them before they go."), this));
    auto* buttons = new QDialogButtonBox(this);
    OkBtn = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    top->addWidget(buttons);

    // The option is read once and the two buttons get opposite states, so exactly one of them
    // starts out checked.
    const bool remote = GISGeocodingFrm::ServiceIsRemote();
    isWeb->setChecked(remote);
    isFiles->setChecked(!remote);
    Folder->setText(KMisc::GetProgramOption(kGeocodingSection, QStringLiteral("FOLDER"), defaultGazetteerFolder()));
    Url->setText(KMisc::GetProgramOption(kGeocodingSection, QStringLiteral("URL"), QString()));
    // The spin box limits what it is given: a stored 90000 is shown, and saved again on OK, as
    // 60000.
    Interval->setValue(KMisc::GetProgramOption(kGeocodingSection, QStringLiteral("INTERVAL"), 1000));
    // The stored key is never put back into the box: only whether there is one shows.
    if (!GISGeocodingFrm::StoredServiceKey().isEmpty()) ApiKey->setPlaceholderText(QStringLiteral("(a key is stored)"));
    // chooseFolder, when set, answers instead of the system dialog. An empty answer means the
    // choice was cancelled and leaves the folder as it was.
    connect(BrowseBtn, &QPushButton::clicked, this, [this] {
        const QString dir = chooseFolder ? chooseFolder(Folder->text())
                                         : QFileDialog::getExistingDirectory(this, QStringLiteral("Gazetteer files"), Folder->text());
        if (!dir.isEmpty()) Folder->setText(dir);
    });
    // Options are written only on this path; Cancel goes straight to reject and leaves them alone.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Save();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Writes the settings of both services whichever is chosen, so switching back later finds the
// other one's values again.
void TGeoServiceDlg::Save() {
    KMisc::SetProgramOption(kGeocodingSection, QStringLiteral("SERVICE"), isWeb->isChecked() ? QStringLiteral("WEB") : QStringLiteral("FILES"));
    KMisc::SetProgramOption(kGeocodingSection, QStringLiteral("FOLDER"), Folder->text().trimmed());
    KMisc::SetProgramOption(kGeocodingSection, QStringLiteral("URL"), Url->text().trimmed());
    KMisc::SetProgramOption(kGeocodingSection, QStringLiteral("INTERVAL"), Interval->value());
    QString error;
    // Removal wins over a key typed at the same time. With the box unticked and no key typed, the
    // stored key stays, which matters because the edit never shows it. A failure here is reported,
    // but the options above are already written and the dialog still closes.
    if (isClearKey->isChecked()) {
        if (!GISGeocodingFrm::StoreServiceKey(QString(), error)) KMisc::hvShowMessage(error);
    } else if (!ApiKey->text().trimmed().isEmpty()) {
        if (!GISGeocodingFrm::StoreServiceKey(ApiKey->text().trimmed(), error)) KMisc::hvShowMessage(error);
    }
    // The typed key is not left in the widget once it has been handled.
    ApiKey->clear();
}

// ---------------------------------------------------------------------------------------------

TGISGeocodingDlg::TGISGeocodingDlg(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setObjectName(QStringLiteral("GISGeocodingDlg"));
    setWindowTitle(QStringLiteral("Geocoding"));
    auto* top = new QVBoxLayout(this);
    auto* from = new QHBoxLayout;
    GeocodingType = new QComboBox(this);
    GeocodingType->setObjectName(QStringLiteral("GeocodingType"));
    // Entries are added in the order of KindAt, so the index of the combo box can serve directly
    // as the kind index of a request.
    for (int i = 0; i < kKindCount; ++i) GeocodingType->addItem(KindAt(i)->item);
    // Adding the first entry to an empty combo box selects it; this undoes that, so the user has
    // to choose a kind.
    GeocodingType->setCurrentIndex(-1);
    from->addWidget(new QLabel(QStringLiteral("From:"), this));
    from->addWidget(GeocodingType, 1);
    top->addLayout(from);

    auto* source = new QGroupBox(QStringLiteral("Source variable(s):"), this);
    auto* sg = new QGridLayout(source);
    Label1 = new QLabel(source);
    Label2 = new QLabel(source);
    Label3 = new QLabel(source);
    DefaultLabel = new QLabel(QStringLiteral("Default value:"), source);
    Var1 = varBox("Var1", source);
    Var2 = varBox("Var2", source);
    Var3 = varBox("Var3", source);
    Default2 = new QLineEdit(source);
    Default2->setObjectName(QStringLiteral("Default2"));
    Default3 = new QLineEdit(source);
    Default3->setObjectName(QStringLiteral("Default3"));
    sg->addWidget(DefaultLabel, 0, 2);
    sg->addWidget(Label1, 1, 0);
    sg->addWidget(Var1, 1, 1);
    sg->addWidget(Label2, 2, 0);
    sg->addWidget(Var2, 2, 1);
    sg->addWidget(Default2, 2, 2);
    sg->addWidget(Label3, 3, 0);
    sg->addWidget(Var3, 3, 1);
    sg->addWidget(Default3, 3, 2);
    top->addWidget(source);

    auto* output = new QGroupBox(QStringLiteral("Output variables:"), this);
    auto* og = new QGridLayout(output);
    // The doubled "&" shows as a single one; alone it would mark a shortcut key.
    chkLatLon = new QCheckBox(QStringLiteral("Latitude && Longitude"), output);
    chkLatLon->setObjectName(QStringLiteral("chkLatLon"));
    chkLatLon->setChecked(true);
    LatitudeVarName = nameEdit(QStringLiteral("LatitudeVarName"), QStringLiteral("LATITUDE"), output);
    LongitudeVarName = nameEdit(QStringLiteral("LongitudeVarName"), QStringLiteral("LONGITUDE"), output);
    chkCity = new QCheckBox(QStringLiteral("City:"), output);
    chkCity->setObjectName(QStringLiteral("chkCity"));
    CityVarName = nameEdit(QStringLiteral("CityVarName"), QStringLiteral("CITY"), output);
    chkState = new QCheckBox(QStringLiteral("State/Province:"), output);
    chkState->setObjectName(QStringLiteral("chkState"));
    StateVarName = nameEdit(QStringLiteral("StateVarName"), QStringLiteral("STATE"), output);
    chkCountry = new QCheckBox(QStringLiteral("Country"), output);
    chkCountry->setObjectName(QStringLiteral("chkCountry"));
    CountryVarName = nameEdit(QStringLiteral("CountryVarName"), QStringLiteral("COUNTRY"), output);
    og->addWidget(chkLatLon, 0, 0);
    og->addWidget(LatitudeVarName, 0, 1);
    og->addWidget(LongitudeVarName, 0, 2);
    og->addWidget(chkCity, 1, 0);
    og->addWidget(CityVarName, 1, 1);
    og->addWidget(chkState, 2, 0);
    og->addWidget(StateVarName, 2, 1);
    og->addWidget(chkCountry, 3, 0);
    og->addWidget(CountryVarName, 3, 1);
    top->addWidget(output);
    isDoNotOverwrite = new QCheckBox(QStringLiteral("Do not overwrite existing values (if exist)"), this);
    isDoNotOverwrite->setObjectName(QStringLiteral("isDoNotOverwrite"));
    // Stays disabled until RefreshButtons finds that an output variable of the request already
    // exists.
    isDoNotOverwrite->setEnabled(false);
    top->addWidget(isDoNotOverwrite);

    auto* buttons = new QHBoxLayout;
    ServiceBtn = new QPushButton(QStringLiteral("Service..."), this);
    ServiceBtn->setObjectName(QStringLiteral("ServiceBtn"));
    ServiceBtn->setToolTip(QStringLiteral("Who answers: gazetteer files on this computer or a web service"));
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Close"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(ServiceBtn);
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);

    // The signals are connected after all widgets are created and filled. Connected earlier,
    // filling the kinds would have run ResetTheList while the widgets it touches were still null.
    connect(GeocodingType, &QComboBox::currentIndexChanged, this, &TGISGeocodingDlg::ResetTheList);
    for (QComboBox* b : {Var1, Var2, Var3}) connect(b, &QComboBox::currentIndexChanged, this, &TGISGeocodingDlg::RefreshButtons);
    for (QLineEdit* e : {Default2, Default3, LatitudeVarName, LongitudeVarName, CityVarName, StateVarName, CountryVarName})
        connect(e, &QLineEdit::textChanged, this, &TGISGeocodingDlg::RefreshButtons);
    for (QCheckBox* c : {chkLatLon, chkCity, chkState, chkCountry})
        connect(c, &QCheckBox::toggled, this, &TGISGeocodingDlg::RefreshButtons);
    connect(OkBtn, &QPushButton::clicked, this, &TGISGeocodingDlg::OkBtnClick);
    connect(ServiceBtn, &QPushButton::clicked, this, &TGISGeocodingDlg::ServiceBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TGISGeocodingDlg::~TGISGeocodingDlg() = default;

// Collects the fields that may serve as source, then shows the form. The list is rebuilt on each
// call, so a change of the table's structure is picked up; a table that is not active leaves it
// empty.
int TGISGeocodingDlg::Execute() {
    sources_.clear();
    TAdsTable& t = dm_.Table1;
    if (t.Active())
        for (int i = 0; i < t.FieldCount(); ++i) {
            TField* f = t.Fields()[i];
            // This field is not offered as a source, however its name is capitalized.
            if (f->FieldName().compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
            const TFieldType type = f->DataType();
            // Text and whole-number fields are accepted, the latter because codes may be stored as
            // numbers; fields of other types are not listed.
            if (type == ftString || type == ftWideString || type == ftInteger || type == ftSmallint || type == ftAutoInc)
                sources_ << f->FieldName();
        }
    // The combo boxes hold copies of sources_, so they have to be refilled before the form is
    // shown.
    ResetTheList();
    return execDialog ? execDialog(this) : exec();
}

// Preselects a likely country field but leaves an existing choice alone. MatchFixedString ignores
// case, so "Country" is found as well; if neither name exists the index is -1 and the box stays
// empty.
void TGISGeocodingDlg::setCountry(QComboBox* box) {
    if (box->currentIndex() >= 0 && !box->currentText().isEmpty()) return;
    int at = box->findText(QStringLiteral("COUNTRY"), Qt::MatchFixedString);
    if (at < 0) at = box->findText(QStringLiteral("PAYS"), Qt::MatchFixedString);
    box->setCurrentIndex(at);
}

// Adapts labels, visible rows and source lists to the chosen kind. While resetting_ is set, the
// signals caused by refilling the boxes are ignored, since RefreshButtons would otherwise judge
// half-filled lists; it is called once at the end instead.
void TGISGeocodingDlg::ResetTheList() {
    resetting_ = true;
    const int kind = GeocodingType->currentIndex();
    const int service = kind >= 0 ? KindAt(kind)->service : -1;
    // A city needs up to three sources, so it counts for both flags; postal codes and regions need
    // two, and the other kinds use the first row alone.
    const bool two = service == skPostal || service == skCity || service == skRegion;
    const bool three = service == skCity;
    for (QWidget* w : std::initializer_list<QWidget*>{Var2, Default2, Label2, DefaultLabel}) w->setVisible(two);
    for (QWidget* w : std::initializer_list<QWidget*>{Var3, Default3, Label3}) w->setVisible(three);
    // The choice of outputs is open for IP addresses alone. The coordinate names are not in this
    // list, so they can be edited for every kind.
    const bool ip = service == skIP;
    for (QWidget* w : std::initializer_list<QWidget*>{chkCity, CityVarName, chkState, StateVarName, chkCountry,
                                                      CountryVarName, chkLatLon})
        w->setEnabled(ip);
    // Coordinates are required for the other kinds, so a box unticked under IP addresses is ticked
    // again before it becomes unchangeable.
    if (!ip) chkLatLon->setChecked(true);
    // Keeps the user's selection by its text, as the positions may have changed. addItems would
    // select the first entry of the emptied box, so the index is always set: a name that is gone
    // gives -1, meaning no selection.
    auto fill = [this](QComboBox* box) {
        const QString keep = box->currentText();
        box->clear();
        box->addItems(sources_);
        box->setCurrentIndex(box->findText(keep));
    };
    for (QComboBox* b : {Var1, Var2, Var3}) fill(b);
    auto label = [](QLabel* l, const char* text) { l->setText(QString::fromLatin1(text) + u':'); };
    // This comes after the refill because setCountry searches the new entries. The country sits in
    // a different box for each kind: the third for cities, the second for regions, the first for
    // countries.
    switch (service) {
        case skPostal: label(Label1, "Postal Codes"); label(Label2, "Countries"); break;
        case skCity:
            label(Label1, "Cities");
            label(Label2, "States/Provinces");
            label(Label3, "Countries");
            setCountry(Var3);
            break;
        case skRegion: label(Label1, "States/Provinces"); label(Label2, "Countries"); setCountry(Var2); break;
        case skCountry: label(Label1, "Countries"); setCountry(Var1); break;
        case skIP: label(Label1, "IP Addresses"); break;
        case skLocation: label(Label1, "Location string"); break;
        default: Label1->clear(); break;
    }
    resetting_ = false;
    RefreshButtons();
}

// Clears duplicate sources, then recomputes which controls may be used. It runs on nearly every
// change in the form, so it must stay free of messages and of changes to the table.
void TGISGeocodingDlg::RefreshButtons() {
    if (resetting_) return;
    // Clearing a box below emits currentIndexChanged, which is connected to this method; the flag
    // stops it from entering itself.
    resetting_ = true;
    // One field may fill one source at most, and the later box gives way: if CITY is chosen in
    // both Var1 and Var2, Var2 is emptied. With the same field in all three, Var3 is cleared first
    // and then Var2, so Var1 keeps it.
    if (Var3->currentIndex() >= 0 && (Var3->currentText() == Var2->currentText() || Var3->currentText() == Var1->currentText()))
        Var3->setCurrentIndex(-1);
    if (Var2->currentIndex() >= 0 && Var2->currentText() == Var1->currentText()) Var2->setCurrentIndex(-1);
    resetting_ = false;

    const int kind = GeocodingType->currentIndex();
    const int service = kind >= 0 ? KindAt(kind)->service : -1;
    // This request carries the outputs without the source keys, which is enough to ask whether one
    // of the output variables exists.
    TRunRequest r;
    r.kindIndex = kind;
    r.latLon = chkLatLon->isChecked();
    r.latName = LatitudeVarName->text();
    r.lonName = LongitudeVarName->text();
    r.city = chkCity->isChecked();
    r.state = chkState->isChecked();
    r.country = chkCountry->isChecked();
    r.cityName = CityVarName->text();
    r.stateName = StateVarName->text();
    r.countryName = CountryVarName->text();
    isDoNotOverwrite->setEnabled(AnyOutputExists(dm_, r));

    const bool v1 = Var1->currentIndex() >= 0;
    const bool coords = !LatitudeVarName->text().isEmpty() && !LongitudeVarName->text().isEmpty();
    // With no kind chosen this value stands, so the button then depends on the coordinate names
    // alone; OkBtnClick checks the kind itself.
    bool ok = coords;
    switch (service) {
        case skPostal:
        // The second source may come from a variable or from a typed default that applies to the
        // whole run.
        case skRegion: ok = v1 && (Var2->currentIndex() >= 0 || !Default2->text().isEmpty()) && coords; break;
        // The country is required, by variable or default, while the state in Var2 may be left
        // out.
        case skCity: ok = v1 && (Var3->currentIndex() >= 0 || !Default3->text().isEmpty()) && coords; break;
        case skCountry:
        case skLocation: ok = v1 && coords; break;
        case skIP: {
            // At least one output must be ticked, and each ticked one needs a name. With City
            // alone ticked and named CITY the run is allowed even if the coordinate names are
            // empty.
            const bool any = r.latLon || r.city || r.state || r.country;
            ok = v1 && any && (!r.latLon || coords) && (!r.city || !r.cityName.isEmpty()) &&
                 (!r.state || !r.stateName.isEmpty()) && (!r.country || !r.countryName.isEmpty());
            break;
        }
        default: break;
    }
    OkBtn->setEnabled(ok);
}

void TGISGeocodingDlg::ServiceBtnClick() {
    // The dialog's result is not needed: it writes the options itself, and the next run reads them
    // when it makes its service.
    TGeoServiceDlg dlg(this);
    execDialog ? execDialog(&dlg) : dlg.exec();
}

void TGISGeocodingDlg::OkBtnClick() {
    const int kind = GeocodingType->currentIndex();
    // A run needs a kind and a first source variable, whatever the button says.
    if (kind < 0 || Var1->currentIndex() < 0) {
        KMisc::hvShowMessage(QStringLiteral("Please choose what to geocode from and its variable"));
        return;
    }
    TRunRequest r;
    r.kindIndex = kind;
    r.keys.service = KindAt(kind)->service;
    r.keys.var1 = Var1->currentText();
    // Hidden rows keep what was chosen for another kind, and that must not reach the request:
    // after a switch from cities to countries, Var3 may still hold a field. isVisibleTo tells
    // whether the row would show within this dialog, so it also works when the dialog itself is
    // not on screen.
    if (Var2->isVisibleTo(this)) {
        r.keys.var2 = Var2->currentIndex() >= 0 ? Var2->currentText() : QString();
        r.keys.default2 = Default2->text();
    }
    if (Var3->isVisibleTo(this)) {
        r.keys.var3 = Var3->currentIndex() >= 0 ? Var3->currentText() : QString();
        r.keys.default3 = Default3->text();
    }
    r.latLon = chkLatLon->isChecked();
    r.latName = LatitudeVarName->text();
    r.lonName = LongitudeVarName->text();
    r.city = chkCity->isChecked();
    r.state = chkState->isChecked();
    r.country = chkCountry->isChecked();
    r.cityName = CityVarName->text();
    r.stateName = StateVarName->text();
    r.countryName = CountryVarName->text();
    // A disabled check box keeps its tick, so both states are tested.
    r.keep = isDoNotOverwrite->isEnabled() && isDoNotOverwrite->isChecked();

    QString why;
    // makeService, when set, replaces the configured service. It does not fill why, hence the
    // general message below for an empty text.
    std::unique_ptr<GeoService::TGeoService> service =
        makeService ? makeService() : GISGeocodingFrm::MakeGeoService(internetForbidden, why);
    if (!service) {
        KMisc::hvShowMessage(why.isEmpty() ? QStringLiteral("No geocoding service is set up") : why);
        return;
    }
    // The form is disabled during the run so that no second one can be started from it. Override
    // cursors are stacked, so the one set here needs exactly one restore.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TRunResult result = Run(dm_, *service, r);
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    // Once a run has stored something this stays true, even if a later run stores nothing.
    changed_ = changed_ || result.stored;
    // A run that was not sent, or that has no rows, ends without a results window.
    if (!result.sent || result.rows.isEmpty()) return;
    // The window shows two counts side by side: the keys are counted here from the rows, while the
    // cases were counted by the run.
    const TCounts keys = CountKeys(result.rows);
    TGeocodingResultsDlg results(result.resultLabel, keys.found, keys.notFound, keys.invalid, result.cases.found,
                                 result.cases.notFound, result.cases.invalid, this);
    // The second argument tells whether a second variable took part; a typed default alone does
    // not count as one.
    const TFailureTable failures = FailureTable(result.serviceKind, !r.keys.var2.isEmpty(), result.failures);
    // The captures by reference hold because the results window is run from within this function,
    // so the locals still exist while it can be clicked. Each click builds a new failure window
    // from the same table.
    connect(results.ViewBtn, &QPushButton::clicked, &results, [&] {
        TGeocodingErrorDlg errors(failures.header, failures.rows, &results);
        errors.SetTableServices(printTable, appendTable);
        execDialog ? execDialog(&errors) : errors.exec();
    });
    execDialog ? execDialog(&results) : results.exec();
    // The run may have created the output variables, in which case the option not to overwrite
    // becomes available now.
    RefreshButtons();
}

// ---------------------------------------------------------------------------------------------

TGeocodingResultsDlg::TGeocodingResultsDlg(const QString& label, int keysFound, int keysNotFound, int keysInvalid,
                                           int casesFound, int casesNotFound, int casesInvalid, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("GeocodingResultsDlg"));
    setWindowTitle(QStringLiteral("Geocoding completed!"));
    auto* top = new QVBoxLayout(this);
    Grid = new QTableWidget(3, 2, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels({label, QStringLiteral("Cases")});
    Grid->setVerticalHeaderLabels({QStringLiteral("Found"), QStringLiteral("Not found"), QStringLiteral("Invalid")});
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows follow the vertical headers and columns the horizontal ones: keys first, cases second.
    // The order must match the labels above.
    const int values[3][2] = {{keysFound, casesFound}, {keysNotFound, casesNotFound}, {keysInvalid, casesInvalid}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem(QString::number(values[r][c]));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            Grid->setItem(r, c, item);
        }
    top->addWidget(Grid);
    auto* buttons = new QHBoxLayout;
    ViewBtn = new QPushButton(QStringLiteral("View"), this);
    ViewBtn->setObjectName(QStringLiteral("ViewBtn"));
    // There is something to view only if a key failed: 12 found, 0 not found and 1 invalid enables
    // the button, 12, 0 and 0 does not.
    ViewBtn->setEnabled(keysNotFound > 0 || keysInvalid > 0);
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    buttons->addWidget(ViewBtn);
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    top->addLayout(buttons);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
}

TGeocodingErrorDlg::TGeocodingErrorDlg(const QStringList& header, const QVector<QStringList>& rows, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("GeocodingErrorDlg"));
    setWindowTitle(QStringLiteral("Geocoding Failure"));
    resize(800, 500);
    auto* top = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    SaveBtn = new QPushButton(QStringLiteral("Save..."), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    tools->addWidget(SaveBtn);
    PrintBtn = new QPushButton(QStringLiteral("Print..."), this);
    PrintBtn->setObjectName(QStringLiteral("PrintBtn"));
    // Print and report buttons stay hidden until SetTableServices supplies something for them to
    // call.
    PrintBtn->hide();
    tools->addWidget(PrintBtn);
    ReportBtn = new QPushButton(QStringLiteral("Append table to report"), this);
    ReportBtn->setObjectName(QStringLiteral("ReportBtn"));
    ReportBtn->hide();
    tools->addWidget(ReportBtn);
    tools->addStretch();
    top->addLayout(tools);
    Grid = new QTableWidget(int(rows.size()), int(header.size()), this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels(header);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setWordWrap(true);
    // QList's value returns an empty text past the end, so a row shorter than the header gives
    // blank cells.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < header.size(); ++c) Grid->setItem(r, c, new QTableWidgetItem(rows[r].value(c)));
    Grid->resizeColumnsToContents();
    // Columns are capped at 500 pixels before the row heights are computed, because the wrapped
    // height of a cell depends on the final width of its column.
    for (int c = 0; c < Grid->columnCount(); ++c) Grid->setColumnWidth(c, std::min(500, Grid->columnWidth(c)));
    Grid->resizeRowsToContents();
    top->addWidget(Grid);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    top->addWidget(close, 0, Qt::AlignRight);
    // An empty file name means the user cancelled. The result of SaveTo is not needed here, as it
    // reports a failure itself.
    connect(SaveBtn, &QPushButton::clicked, this, [this] {
        const QString file = chooseFile ? chooseFile()
                                        : QFileDialog::getSaveFileName(this, windowTitle(), QString(),
                                                                       QStringLiteral("Text files (*.txt)|*.txt").split(u'|').first());
        if (!file.isEmpty()) SaveTo(file);
    });
}

void TGeocodingErrorDlg::SetTableServices(std::function<void(const QString&, QTableView*)> print,
                                          std::function<void(const QString&, QTableView*)> append) {
    // Removes the connections of an earlier call, so that setting the services twice does not
    // print or append twice. An empty function hides its button again.
    PrintBtn->disconnect(this);
    ReportBtn->disconnect(this);
    PrintBtn->setVisible(bool(print));
    ReportBtn->setVisible(bool(append));
    if (print)
        connect(PrintBtn, &QPushButton::clicked, this, [this, print] { print(windowTitle(), Grid); });
    if (append)
        connect(ReportBtn, &QPushButton::clicked, this, [this, append] { append(windowTitle(), Grid); });
}

// Writes the grid as tab-separated lines, header first, and returns whether the file was
// completely written; a failure is shown to the user.
bool TGeocodingErrorDlg::SaveTo(const QString& file) {
    QStringList lines;
    QStringList head;
    for (int c = 0; c < Grid->columnCount(); ++c) head << Grid->horizontalHeaderItem(c)->text();
    lines << head.join(u'\t');
    for (int r = 0; r < Grid->rowCount(); ++r) {
        // Line breaks inside a cell become "; ", so "Paris\nLyon" is written as "Paris; Lyon" and
        // each table row stays on one line. text() returns a copy, so the grid itself does not
        // change.
        QStringList cells;
        for (int c = 0; c < Grid->columnCount(); ++c)
            cells << (Grid->item(r, c) ? Grid->item(r, c)->text().replace(u'\n', QStringLiteral("; ")) : QString());
        lines << cells.join(u'\t');
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves an existing file as it was.
    QSaveFile out(file);
    const QByteArray bytes = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    // The steps run in this order and stop at the first that fails. Comparing the size catches a
    // partial write, and without the commit nothing would appear under the chosen name.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        KMisc::hvShowMessage(QStringLiteral("Cannot write ") + file + QStringLiteral(": ") + out.errorString());
        return false;
    }
    return true;
}
