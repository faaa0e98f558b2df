/*
 * Edits one link of six kinds, and the index in Linktype decides which fields count. Buttons, the
 * clipboard and helper dialogs fill the fields, RefreshButtons then shows the controls that fit
 * the type and enables OK, and Input gathers the result. SetForEdit goes the other way, from a
 * stored link to the fields. The chosen case and place mark are not members but shared state in
 * HyperlinkFrm and ChoosePlaceMarks, so they outlive the dialog.
 */
#include "forms/document/HyperlinkFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QMenu>
#include <QVBoxLayout>

#include <memory>

#include "core/KMiscFolders.h"
#include "forms/core/KMiscForms.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "document/GeoLinks.h"
#include "document/Hyperlinks.h"
#include "forms/geo/ChoosePlaceMarks.h"
#include "forms/geo/ExportToGoogleFrm.h"
#include "forms/geo/LongitudeEdFrm.h"
#include "forms/geo/SearchGISFrm.h"
#include "geo/PlaceMarks.h"

namespace {

// Turns an edit's date into the TDateTime that GeoTimeLink holds; SetForEdit converts back with
// DateTimeToQDateTime.
kv::rt::TDateTime dayNumberOf(const QDateTimeEdit* e) {
    return kv::rt::QDateTimeToDateTime(e->dateTime());
}

}  // namespace

THyperLinkDlg::THyperLinkDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HyperLinkDlg"));
    setWindowTitle(QStringLiteral("Create/Edit Link"));
    // LinkCase outlives the dialog, so a case chosen in an earlier one would otherwise still count
    // as chosen when RefreshButtons decides about OK.
    HyperlinkFrm::LinkCase.clear();
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    buildAddressRows(form);
    buildPlaceRows(form);
    Description = new QPlainTextEdit(this);
    Description->setObjectName(QStringLiteral("Description"));
    form->addRow(QStringLiteral("Description:"), Description);
    // RefreshButtons hides whole rows through form_, so it must be set before the first call at
    // the end of this constructor.
    form_ = form;
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &THyperLinkDlg::OkBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connectControls();
    buildEditPopup();
    // Keys go first to the widget that has the focus, and an edit may use them up, so the filter
    // sits on the inputs as well as on the dialog.
    for (QWidget* w : std::initializer_list<QWidget*>{this, Linktype, LinkText, GLongitude, GLatitude, Description, isDate1,
                                                       isDate2, GDate1, GDate2})
        w->installEventFilter(this);
    ShowIcon();
    RefreshButtons();
}

// The link's type and its address (a URL, a file, a case) with the buttons that choose one.
void THyperLinkDlg::buildAddressRows(QFormLayout* form) {
    Linktype = new QComboBox(this);
    Linktype->setObjectName(QStringLiteral("Linktype"));
    // The order is fixed: the index is the type number tested throughout this class, and
    // SetForEdit takes it from the digit in the stored link. Geographic Location is 2, for
    // example, and Another Case is 4. A new kind belongs at the end, and the label list and the
    // limits of 0 to 5 must grow with it.
    Linktype->addItems({QStringLiteral("Web Page"), QStringLiteral("External File"), QStringLiteral("Geographic Location"),
                        QStringLiteral("Time Stamp/Range"), QStringLiteral("Another Case"),
                        QStringLiteral("Text or Coded Segment")});
    form->addRow(QStringLiteral("Type:"), Linktype);
    Label3 = new QLabel(QStringLiteral("URL:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    auto* row = new QHBoxLayout;
    LinkText = new QLineEdit(this);
    LinkText->setObjectName(QStringLiteral("LinkText"));
    OpenBtn = new QPushButton(QStringLiteral("..."), this);
    OpenBtn->setObjectName(QStringLiteral("OpenBtn"));
    OpenCaseBtn = new QPushButton(QStringLiteral("..."), this);
    OpenCaseBtn->setObjectName(QStringLiteral("OpenCaseBtn"));
    OpenKML = new QPushButton(QStringLiteral("KML..."), this);
    OpenKML->setObjectName(QStringLiteral("OpenKML"));
    OpenKML->setToolTip(QStringLiteral("Import a place from a KML or KMZ file"));
    SpeedButton3 = new QPushButton(QStringLiteral("Search..."), this);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton3->setToolTip(QStringLiteral("Search the location lists"));
    row->addWidget(LinkText);
    row->addWidget(OpenBtn);
    row->addWidget(OpenCaseBtn);
    row->addWidget(SpeedButton3);
    row->addWidget(OpenKML);
    form->addRow(Label3, row);
}

// A geographic link's coordinates, a time link's dates, and the place mark's icon.
void THyperLinkDlg::buildPlaceRows(QFormLayout* form) {
    // Fills the two members through references to their pointers and returns the widget that holds
    // both. The form can then show or hide edit, button and row label as one row.
    auto coordinateRow = [this](QLineEdit*& edit, QPushButton*& button, const char* editName, const char* buttonName) {
        auto* w = new QWidget(this);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        edit = new QLineEdit(w);
        edit->setObjectName(QString::fromLatin1(editName));
        button = new QPushButton(QStringLiteral("..."), w);
        button->setObjectName(QString::fromLatin1(buttonName));
        button->setToolTip(QStringLiteral("Degrees, minutes and seconds"));
        h->addWidget(edit, 1);
        h->addWidget(button);
        return w;
    };
    longitudeRow_ = coordinateRow(GLongitude, LongitudeBtn, "GLongitude", "LongitudeBtn");
    latitudeRow_ = coordinateRow(GLatitude, LatitudeBtn, "GLatitude", "LatitudeBtn");
    form->addRow(QStringLiteral("Longitude:"), longitudeRow_);
    form->addRow(QStringLiteral("Latitude:"), latitudeRow_);
    LongitudeEditor = new TLongitudeEditor(this);
    auto* datesRow = new QWidget(this);
    auto* dates = new QHBoxLayout(datesRow);
    dates->setContentsMargins(0, 0, 0, 0);
    isDate1 = new QCheckBox(QStringLiteral("Date:"), this);
    isDate1->setObjectName(QStringLiteral("isDate1"));
    // Both dates start out equal, so the end does not lie before the start even before DateChange
    // is connected.
    GDate1 = new QDateTimeEdit(QDateTime(QDate(2011, 1, 1), QTime(0, 0)), this);
    GDate1->setObjectName(QStringLiteral("GDate1"));
    isDate2 = new QCheckBox(QStringLiteral("To:"), this);
    isDate2->setObjectName(QStringLiteral("isDate2"));
    GDate2 = new QDateTimeEdit(QDateTime(QDate(2011, 1, 1), QTime(0, 0)), this);
    GDate2->setObjectName(QStringLiteral("GDate2"));
    for (QDateTimeEdit* d : {GDate1, GDate2}) d->setCalendarPopup(true);
    dates->addWidget(isDate1);
    dates->addWidget(GDate1);
    dates->addWidget(isDate2);
    dates->addWidget(GDate2);
    form->addRow(datesRow);
    dateRow_ = datesRow;
    iconRow_ = new QWidget(this);
    auto* icons = new QHBoxLayout(iconRow_);
    icons->setContentsMargins(0, 0, 0, 0);
    PlaceMark = new QPushButton(QStringLiteral("Icon"), iconRow_);
    PlaceMark->setObjectName(QStringLiteral("PlaceMark"));
    PlaceMark->setIconSize(QSize(32, 32));
    SettingBtn = new QPushButton(QStringLiteral("Settings"), iconRow_);
    SettingBtn->setObjectName(QStringLiteral("SettingBtn"));
    icons->addWidget(PlaceMark);
    icons->addWidget(SettingBtn);
    icons->addStretch();
    form->addRow(iconRow_);
}

void THyperLinkDlg::connectControls() {
    connect(Linktype, &QComboBox::currentIndexChanged, this, &THyperLinkDlg::LinktypeChange);
    connect(LinkText, &QLineEdit::textChanged, this, &THyperLinkDlg::RefreshButtons);
    connect(GLongitude, &QLineEdit::textChanged, this, &THyperLinkDlg::RefreshButtons);
    connect(GLatitude, &QLineEdit::textChanged, this, &THyperLinkDlg::RefreshButtons);
    connect(isDate1, &QCheckBox::toggled, this, &THyperLinkDlg::RefreshButtons);
    connect(isDate2, &QCheckBox::toggled, this, [this](bool on) {
        // A newly switched on end date starts as a copy of the start, a range of no length. Code
        // that ticks this box must therefore set GDate2 afterwards, as SetForEdit does.
        if (on) GDate2->setDateTime(GDate1->dateTime());
        RefreshButtons();
    });
    connect(GDate1, &QDateTimeEdit::dateTimeChanged, this, [this] { DateChange(true); });
    connect(GDate2, &QDateTimeEdit::dateTimeChanged, this, [this] { DateChange(false); });
    connect(OpenBtn, &QPushButton::clicked, this, &THyperLinkDlg::OpenBtnClick);
    connect(OpenCaseBtn, &QPushButton::clicked, this, &THyperLinkDlg::OpenCaseBtnClick);
    connect(OpenKML, &QPushButton::clicked, this, &THyperLinkDlg::OpenKML1Click);
    connect(SpeedButton3, &QPushButton::clicked, this, &THyperLinkDlg::SpeedButton3Click);
    connect(PlaceMark, &QPushButton::clicked, this, &THyperLinkDlg::PlaceMarkClick);
    connect(SettingBtn, &QPushButton::clicked, this, &THyperLinkDlg::SettingBtnClick);
    // One editor serves both coordinates; the flag is true for the longitude and false for the
    // latitude.
    connect(LongitudeBtn, &QPushButton::clicked, this, [this] { LongitudeEditor->Execute(GLongitude, true); });
    connect(LatitudeBtn, &QPushButton::clicked, this, [this] { LongitudeEditor->Execute(GLatitude, false); });
}

void THyperLinkDlg::buildEditPopup() {
    // "MyPopup" on the edits: its "Paste" imports KML text into a geographic link.
    MyPopup = new QMenu(this);
    MyPopup->setObjectName(QStringLiteral("MyPopup"));
    connect(MyPopup->addAction(QStringLiteral("Cut")), &QAction::triggered, this, [this] {
        // focusWidget is the dialog's own focus child, which remains known while the menu is open.
        // If it is not a line edit, the cast gives null and the item does nothing.
        if (auto* e = qobject_cast<QLineEdit*>(focusWidget())) e->cut();
    });
    connect(MyPopup->addAction(QStringLiteral("Copy")), &QAction::triggered, this, [this] {
        if (auto* e = qobject_cast<QLineEdit*>(focusWidget())) e->copy();
    });
    QAction* pasteItem = MyPopup->addAction(QStringLiteral("Paste"));
    pasteItem->setObjectName(QStringLiteral("Paste1"));
    connect(pasteItem, &QAction::triggered, this, &THyperLinkDlg::Paste1Click);
    connect(MyPopup->addAction(QStringLiteral("Delete")), &QAction::triggered, this, [this] {
        if (auto* e = qobject_cast<QLineEdit*>(focusWidget())) e->del();
    });
    // The custom policy replaces Qt's standard menu on these three edits, whose Paste would insert
    // KML as plain text. Description is not in the list and keeps the standard menu.
    for (QLineEdit* e : {LinkText, GLongitude, GLatitude}) {
        e->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(e, &QWidget::customContextMenuRequested, this,
                [this, e](const QPoint& at) { MyPopup->exec(e->mapToGlobal(at)); });
    }
}

// Catches Ctrl+V with KML on the clipboard. Pressing Ctrl in a geographic link sets
// clipboardKmlPending_ if the clipboard text contains "kml"; the V press is then swallowed, and
// its release runs the import. The flag is worked out anew at each Ctrl press, and the first
// release that is not an auto-repeat ends the wait, whichever key it belongs to.
bool THyperLinkDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt) {
            KMisc::RefreshForm(this);
        } else if (key->key() == Qt::Key_Control) {
            clipboardKmlPending_ =
                Linktype->currentIndex() == 2 &&
                QApplication::clipboard()->text().contains(QLatin1String("kml"), Qt::CaseInsensitive);
        } else if (clipboardKmlPending_ && !key->isAutoRepeat()) {
            // The key that follows is the import's, not the edit's: the KML text is not pasted.
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease && clipboardKmlPending_) {
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
            // Cleared before the import, which may open a message or a choice with its own event
            // loop; a key released there would otherwise find the flag still set and import again.
            clipboardKmlPending_ = false;
            NewExtractGeoLocation(QApplication::clipboard()->text());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Helper dialogs are run through here so that execDialog, when set, can stand in for the modal
// loop. Its result is used like that of exec.
int THyperLinkDlg::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : dialog->exec();
}

void THyperLinkDlg::ShowIcon() {
    const ChoosePlaceMarks::MarkPicture m = ChoosePlaceMarks::LoadMark(
        ChoosePlaceMarks::SelectedMark, ChoosePlaceMarks::SelectedCustomName, KMisc::PlacemarkPath, 32);
    // A mark without a picture gets an empty icon, so the button does not keep showing the
    // previous one.
    PlaceMark->setIcon(m.image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(m.image)));
}

void THyperLinkDlg::PlaceMarkClick() {
    TPlaceMarkDlg chooser(this);
    runDialog(&chooser);
    ShowIcon();
}

void THyperLinkDlg::SettingBtnClick() {
    // A dialog supplied in settingsDlg is only borrowed. Otherwise a temporary one is made, and
    // own deletes it when this method returns.
    std::unique_ptr<TExportToGoogleDlg> own;
    TExportToGoogleDlg* settings = settingsDlg;
    if (!settings) {
        own = std::make_unique<TExportToGoogleDlg>(this);
        settings = own.get();
    }
    settings->Mode = 3;
    runDialog(settings);
}

void THyperLinkDlg::SpeedButton3Click() {
    std::unique_ptr<TSearchGISDlg> own;
    TSearchGISDlg* search = searchDlg;
    if (!search) {
        own = std::make_unique<TSearchGISDlg>(this);
        search = own.get();
    }
    search->Edit1->clear();
    search->execDialog = execDialog;
    search->onChoose = [this](const QString& name, const QString& latitude, const QString& longitude) {
        LinkText->setText(name);
        GLatitude->setText(latitude);
        GLongitude->setText(longitude);
    };
    runDialog(search);
    // The callback captures this dialog, while a borrowed search dialog may live longer, so it
    // must not keep the callback.
    search->onChoose = nullptr;
    RefreshButtons();
}

// Empties only the text and the description; type, coordinates and dates stay as they are. The
// type can be chosen again, which undoes the lock set by SetForEdit.
void THyperLinkDlg::Clear() {
    const QSignalBlocker block(Linktype);
    LinkText->clear();
    Description->clear();
    Linktype->setEnabled(true);
    RefreshButtons();
}

void THyperLinkDlg::LinktypeChange() {
    // While SetForEdit loads a link, the change of type is part of the load and must not clear
    // anything; that method refreshes the controls itself when done.
    if (settingUp_) return;
    HyperlinkFrm::LinkCase.clear();
    // Switching to Web Page keeps the text already typed, while the other types start with an
    // empty field.
    if (Linktype->currentIndex() != 0) LinkText->clear();
    RefreshButtons();
}

void THyperLinkDlg::DateChange(bool startChanged) {
    // The start never lies after the end: the end follows the start.
    if (GDate1->dateTime() > GDate2->dateTime()) {
        // It does not matter which edit moved: with a start of 5 May, an end set to 3 May goes
        // back to 5 May. Blocking the signal keeps this correction from calling DateChange again.
        const QSignalBlocker block(GDate2);
        GDate2->setDateTime(GDate1->dateTime());
    }
    (void)startChanged;
}

void THyperLinkDlg::RefreshButtons() {
    const int type = Linktype->currentIndex();
    static const char* const labels[] = {"URL:", "File:", "Label:", "Label:", "Case:", ""};
    // The index is -1 when a combo has no selection, so it is clamped before it picks a label.
    Label3->setText(QString::fromLatin1(labels[std::clamp(type, 0, 5)]));
    Label3->setVisible(type != 5);
    LinkText->setVisible(type != 5);
    // For a case the text is only the label that came with the chosen id. Typing over it would
    // separate the two.
    LinkText->setReadOnly(type == 4);
    OpenBtn->setVisible(type == 1);
    OpenCaseBtn->setVisible(type == 4);
    const bool geo = type == 2, dated = type == 2 || type == 3;
    OpenKML->setVisible(geo);
    form_->setRowVisible(longitudeRow_, geo);
    form_->setRowVisible(latitudeRow_, geo);
    form_->setRowVisible(dateRow_, dated);
    form_->setRowVisible(iconRow_, dated);
    SpeedButton3->setVisible(geo);
    if (!geo && LongitudeEditor->isVisible()) LongitudeEditor->hide();
    isDate1->setVisible(geo);
    // A time link always has a start date, so its check box is hidden and counts as ticked. The
    // end date needs both a start and its own tick.
    const bool startOn = isDate1->isChecked() || type == 3;
    GDate1->setEnabled(startOn);
    isDate2->setEnabled(startOn);
    GDate2->setEnabled(startOn && isDate2->isChecked());
    OkBtn->setEnabled(HyperlinkFrm::LinkOkEnabled(type, LinkText->text(), !HyperlinkFrm::LinkCase.isEmpty()));
}

HyperlinkFrm::LinkInput THyperLinkDlg::Input() const {
    HyperlinkFrm::LinkInput in;
    in.type = Linktype->currentIndex();
    in.linkText = LinkText->text();
    in.description = Description->toPlainText();
    // Only geographic and time links are put together here from several fields; for the other
    // types builtLink stays at its default and the text and description carry the content.
    if (in.type == 2 || in.type == 3) {
        HyperlinkFrm::GeoTimeLink g;
        g.label = in.linkText;
        g.longitude = GLongitude->text().trimmed();
        g.latitude = GLatitude->text().trimmed();
        g.isDate1 = in.type == 3 || isDate1->isChecked();
        g.isDate2 = isDate2->isChecked();
        g.date1 = dayNumberOf(GDate1);
        g.date2 = dayNumberOf(GDate2);
        g.iconNo = ChoosePlaceMarks::SelectedMark;
        // A custom icon name is passed on only for mark numbers from kFirstCustom up, so a name
        // left over from an earlier choice does not end up in a link with a built-in mark.
        g.userIconName = g.iconNo >= ChoosePlaceMarks::kFirstCustom ? ChoosePlaceMarks::SelectedCustomName : QString();
        g.description = in.description;
        in.builtLink = in.type == 2 ? HyperlinkFrm::GetGEOLink(g) : HyperlinkFrm::GetTimeLink(g);
    }
    return in;
}

void THyperLinkDlg::SetForEdit(const QString& link) {
    const HyperlinkFrm::LinkParts parts = HyperlinkFrm::SplitLink(link);
    settingUp_ = true;
    // A missing type counts as 0, a web page. A character that is no digit gives -1, which the
    // combo shows as 0, while the tests on digit below match none of the special types.
    const int digit = parts.type.isNull() ? 0 : parts.type.digitValue();
    Linktype->setCurrentIndex(std::clamp(digit, 0, 5));
    if (digit == 4) {
        // The part before the first slash is the case id and all the rest is the label, so
        // "C12/North/East" gives "C12" and "North/East".
        HyperlinkFrm::LinkCase = parts.target.section(u'/', 0, 0);
        LinkText->setText(parts.target.section(u'/', 1));
    } else {
        LinkText->setText(parts.target.section(HyperlinkFrm::kLinkSubFieldSep, 0, 0));
    }
    Description->setPlainText(parts.description);
    if (digit == 2 || digit == 3) {
        const HyperlinkFrm::GeoTimeLink g = HyperlinkFrm::SetLink(link);
        GLongitude->setText(g.longitude);
        GLatitude->setText(g.latitude);
        isDate1->setChecked(g.isDate1);
        // Ticking isDate2 copies the start into the end, so the stored dates must follow. Start
        // goes before end: with the start still at 1 January 2011, an end of 10 March 2005 set
        // first would be pushed up to 2011 by DateChange.
        isDate2->setChecked(g.isDate2);
        if (g.isDate1) GDate1->setDateTime(kv::rt::DateTimeToQDateTime(g.date1));
        if (g.isDate2) GDate2->setDateTime(kv::rt::DateTimeToQDateTime(g.date2));
        ChoosePlaceMarks::SelectedMark = g.iconNo;
        ChoosePlaceMarks::SelectedCustomName = g.userIconName;
        ShowIcon();
    }
    // The type of an existing link cannot be changed. ProposeDate also reads this lock as the sign
    // of an edit, so that it leaves the stored date alone.
    Linktype->setEnabled(false);
    settingUp_ = false;
    RefreshButtons();
}

// Proposes a start date found in dateSource, for new links only. The source is emptied in either
// case, so one text is used at most once.
void THyperLinkDlg::ProposeDate() {
    if (!dateSource.isEmpty() && Linktype->isEnabled())
        if (const auto d = HyperlinkFrm::AnyDate(dateSource)) GDate1->setDateTime(kv::rt::DateTimeToQDateTime(*d));
    dateSource.clear();
}

void THyperLinkDlg::OkBtnClick() {
    RefreshButtons();
    if (!OkBtn->isEnabled()) return;
    // The completed address is written back to the field before accept, so Input returns it to the
    // caller.
    if (Linktype->currentIndex() == 0) LinkText->setText(HyperlinkFrm::CompleteWebAddress(LinkText->text()));
    if (Linktype->currentIndex() == 2) {
        // The place joins the user's own list, so that it can be found again.
        const double longitude = KMisc::RobustStrToFloat(GLongitude->text().trimmed());
        const double latitude = KMisc::RobustStrToFloat(GLatitude->text().trimmed());
        // If either coordinate reads as SysMiss the place is not listed, but the link is still
        // accepted.
        if (longitude != KMisc::SysMiss && latitude != KMisc::SysMiss)
            TSearchGISDlg::AddUserLocation(LinkText->text().trimmed(), longitude, latitude);
    }
    accept();
}

void THyperLinkDlg::OpenBtnClick() {
    const QString start = LinkText->text();
    const QString file = chooseFile ? chooseFile(start)
                                    : QFileDialog::getOpenFileName(this, QString(), QFileInfo(start).absolutePath(),
                                                                   QStringLiteral("All files (*)"));
    // A cancelled choice or a file that does not exist leaves the present text unchanged.
    if (!file.isEmpty() && QFileInfo::exists(file)) LinkText->setText(file);
}

void THyperLinkDlg::OpenCaseBtnClick() {
    if (!chooseCase) return;
    const auto [id, label] = chooseCase();
    if (id.isEmpty()) return;
    // The id is set before the label because setText runs RefreshButtons through textChanged, and
    // that reads LinkCase. The explicit refresh below covers a label equal to the present text,
    // which emits no signal.
    HyperlinkFrm::LinkCase = id;
    LinkText->setText(label);
    RefreshButtons();
}

void THyperLinkDlg::OpenKML1Click() {
    const QString file = chooseKmlFile ? chooseKmlFile()
                                       : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                      QStringLiteral("Places (*.kml *.kmz)"));
    if (file.isEmpty()) return;
    GLongitude->setText(QStringLiteral("0"));
    GLatitude->setText(QStringLiteral("0"));
    QString error;
    const QString text = HyperlinkFrm::ReadKmlFile(file, error);
    if (!error.isEmpty()) {
        KMisc::hvShowMessage(error);
        return;
    }
    NewExtractGeoLocation(text);
}

// File, menu and keyboard imports all end here. A single place is taken at once, several are
// offered by name, and the fields are written only after a choice, so cancelling changes nothing
// in them.
void THyperLinkDlg::NewExtractGeoLocation(const QString& fileContent) {
    const QList<HyperlinkFrm::Placemark> places = HyperlinkFrm::NewExtractGeoLocation(fileContent);
    if (places.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("No placemarks!"));
        return;
    }
    int chosen = 0;
    if (places.size() > 1) {
        TChooseLocationDlg choice(this);
        for (const HyperlinkFrm::Placemark& p : places) choice.LocationList->addItem(p.name);
        choice.LocationList->setCurrentIndex(0);
        if (runDialog(&choice) != QDialog::Accepted) return;
        chosen = choice.LocationList->currentIndex();
        // The index is -1 when nothing is selected, so it is checked before it is used on the
        // list.
        if (chosen < 0 || chosen >= places.size()) return;
    }
    const HyperlinkFrm::Placemark& p = places[chosen];
    LinkText->setText(p.name);
    Description->setPlainText(p.description);
    GLatitude->setText(p.latitude);
    GLongitude->setText(p.longitude);
    RefreshButtons();
}

// Uses the same test for KML as the Ctrl key in eventFilter, so menu and keyboard agree. Other
// text goes to the focused line edit or to the description.
void THyperLinkDlg::Paste1Click() {
    const QString text = QApplication::clipboard()->text();
    if (Linktype->currentIndex() == 2 && text.contains(QLatin1String("kml"), Qt::CaseInsensitive)) {
        NewExtractGeoLocation(text);
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(focusWidget()))
        edit->paste();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(focusWidget()))
        memo->paste();
}
