/*
 * Edits the terms that tell places of the same name apart. TDisambiguateLocationDlg shows the
 * candidates, with rows_ and LocationList kept in the same order so that a list row is also an
 * index into rows_. FillGrid has to run first; Edit and New then open a TLocationRulesDlg for one
 * place and take its fields back on OK. Changes go to the location lists in folder_ through
 * SearchGISFrm and set changed_. Terms are joined with semicolons in rows_ but stand one per line
 * in the text boxes, and two helpers convert between the forms.
 */
#include "forms/geo/DisambiguateLocationFrm.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "forms/geo/LongitudeEdFrm.h"
#include "forms/geo/SearchGISFrm.h"
#include "geo/LocationFinder.h"
#include "geo/LocationLists.h"

namespace {

// "Paris;France" becomes two lines. The copy is needed because replace changes the string it is
// called on.
QString termsAsLines(const QString& joined) {
    QString text = joined;
    return text.replace(u';', u'\n');
}

// The way back: lines are trimmed and blank ones dropped, so " Paris ", an empty line and "France"
// give "Paris;France". A semicolon typed inside a line splits that line into two terms the next
// time it is shown.
QString linesAsTerms(const QString& text) {
    QStringList terms;
    for (const QString& line : text.split(u'\n'))
        if (const QString t = line.trimmed(); !t.isEmpty()) terms << t;
    return terms.join(u';');
}

// Zero counts as not filled in, since both coordinate fields start at 0. The missing value is
// refused as well.
bool usableCoordinate(const QString& text) {
    const double v = KMisc::RobustStrToFloat(text.trimmed());
    return v != KMisc::SysMiss && v != 0;
}

}  // namespace

TLocationRulesDlg::TLocationRulesDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LocationRulesDlg"));
    setWindowTitle(QStringLiteral("Location Disambiguation Rules"));
    LocationName = new QLineEdit(this);
    LocationName->setObjectName(QStringLiteral("LocationName"));
    LatitudeLabel = new QLabel(QStringLiteral("Latitude:"), this);
    GLatitude = new QLineEdit(QStringLiteral("0"), this);
    GLatitude->setObjectName(QStringLiteral("GLatitude"));
    LongitudeLabel = new QLabel(QStringLiteral("Longitude:"), this);
    GLongitude = new QLineEdit(QStringLiteral("0"), this);
    GLongitude->setObjectName(QStringLiteral("GLongitude"));
    const QString dmsHint = QStringLiteral("Enter coordinates in degrees, minutes, seconds and direction");
    GLatBtn = new QPushButton(QStringLiteral("..."), this);
    GLatBtn->setObjectName(QStringLiteral("GLatBtn"));
    GLatBtn->setToolTip(dmsHint);
    GLongBtn = new QPushButton(QStringLiteral("..."), this);
    GLongBtn->setObjectName(QStringLiteral("GLongBtn"));
    GLongBtn->setToolTip(dmsHint);
    LongitudeEditor = new TLongitudeEditor(this);
    // One editor serves both fields; the flag is true for the longitude.
    connect(GLatBtn, &QPushButton::clicked, this, [this] { LongitudeEditor->Execute(GLatitude, false); });
    connect(GLongBtn, &QPushButton::clicked, this, [this] { LongitudeEditor->Execute(GLongitude, true); });
    LocationTerms = new QPlainTextEdit(this);
    LocationTerms->setObjectName(QStringLiteral("LocationTerms"));
    ConflictingTerms = new QPlainTextEdit(this);
    ConflictingTerms->setObjectName(QStringLiteral("ConflictingTerms"));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Name:"), this), 0, 0);
    g->addWidget(LocationName, 0, 1, 1, 5);
    g->addWidget(LatitudeLabel, 1, 0);
    g->addWidget(GLatitude, 1, 1);
    g->addWidget(GLatBtn, 1, 2);
    g->addWidget(LongitudeLabel, 1, 3);
    g->addWidget(GLongitude, 1, 4);
    g->addWidget(GLongBtn, 1, 5);
    g->addWidget(new QLabel(QStringLiteral("Associated terms - one per line:"), this), 2, 0, 1, 6);
    g->addWidget(LocationTerms, 3, 0, 1, 6);
    g->addWidget(new QLabel(QStringLiteral("Conflicting terms (not a location) - one per line:"), this), 4, 0, 1, 6);
    g->addWidget(ConflictingTerms, 5, 0, 1, 6);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral(" Cancel "));
    g->addWidget(buttons, 6, 0, 1, 6);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QLineEdit* e : {LocationName, GLatitude, GLongitude})
        connect(e, &QLineEdit::textChanged, this, &TLocationRulesDlg::RefreshOk);
    // Key events go to the widget with the focus, so the fields are watched as well as the dialog
    // itself.
    installEventFilter(this);
    for (QWidget* w : std::initializer_list<QWidget*>{LocationName, GLatitude, GLongitude, LocationTerms, ConflictingTerms})
        w->installEventFilter(this);
}

// Takes placemarks from the clipboard with the Ctrl key. Pressing Ctrl alone moves a text
// containing "kml" into pasted_ and empties the clipboard, so a V that follows has nothing to
// paste into the field; releasing Ctrl then reads the placemarks. The key event itself is passed
// on. If a field leaves it unhandled and the dialog sees it again, the clipboard or pasted_ is
// already empty and nothing happens twice.
bool TLocationRulesDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Control && !key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyPress && key->modifiers() == Qt::ControlModifier) {
                QClipboard* clipboard = QGuiApplication::clipboard();
                if (clipboard && clipboard->text().contains(QLatin1String("kml"))) {
                    pasted_ = clipboard->text();
                    clipboard->clear();
                }
            } else if (event->type() == QEvent::KeyRelease && !pasted_.isEmpty()) {
                const QString text = pasted_;
                // Emptied before the call, because PastePlacemarks may run a modal dialog and
                // another release of Ctrl must not find the same text.
                pasted_.clear();
                PastePlacemarks(text);
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Fills in the coordinates from one placemark and leaves the name alone. As used here, field 1 of
// a mark is its name, 2 the latitude and 3 the longitude. A single mark is taken without asking.
void TLocationRulesDlg::PastePlacemarks(const QString& kml) {
    const QStringList marks = LocationFinder::PlacemarksOfKml(kml);
    if (marks.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("No placemarks!"));
        return;
    }
    QString chosen = marks.first();
    if (marks.size() > 1) {
        TChooseLocationDlg choose(this);
        for (const QString& m : marks) choose.LocationList->addItem(SearchGISFrm::FieldOf(m, 1));
        choose.LocationList->setCurrentIndex(0);
        // Cancelling leaves the coordinates as they were.
        if ((execDialog ? execDialog(&choose) : choose.exec()) != QDialog::Accepted) return;
        // The list was filled in the order of marks, so the second entry is index 1 in both. With
        // nothing selected the index is -1, for which value gives an empty string, caught on the
        // next line.
        chosen = marks.value(choose.LocationList->currentIndex());
        if (chosen.isEmpty()) return;
    }
    // Setting the texts fires textChanged, so OK is checked again without a call here.
    GLatitude->setText(SearchGISFrm::FieldOf(chosen, 2));
    GLongitude->setText(SearchGISFrm::FieldOf(chosen, 3));
}

void TLocationRulesDlg::showEvent(QShowEvent* event) {
    // Applies a LocationMode set after construction even if the caller did not call SetMode.
    SetMode();
    QDialog::showEvent(event);
}

// Mode 1 describes a new place, with the name and the coordinates open to editing. In other modes
// the name is fixed and the coordinates are hidden, so just the terms can change.
void TLocationRulesDlg::SetMode() {
    const bool newPlace = LocationMode == 1;
    for (QWidget* w : std::initializer_list<QWidget*>{LatitudeLabel, GLatitude, GLatBtn, LongitudeLabel, GLongitude, GLongBtn})
        w->setVisible(newPlace);
    LocationName->setReadOnly(!newPlace);
    RefreshOk();
}

void TLocationRulesDlg::RefreshOk() {
    bool ok = !LocationName->text().trimmed().isEmpty();
    // Hidden coordinates must not block OK, so they are tested for a new place alone.
    if (LocationMode == 1) ok = ok && usableCoordinate(GLatitude->text()) && usableCoordinate(GLongitude->text());
    OkBtn->setEnabled(ok);
}

TDisambiguateLocationDlg::TDisambiguateLocationDlg(const QString& folder, QWidget* parent)
    : QDialog(parent), folder_(folder) {
    setObjectName(QStringLiteral("DisambiguateLocationDlg"));
    setWindowTitle(QStringLiteral("Disambiguate Location"));
    LocationList = new QListWidget(this);
    LocationList->setObjectName(QStringLiteral("LocationList"));
    AssociatedMemo = new QPlainTextEdit(this);
    AssociatedMemo->setObjectName(QStringLiteral("AssociatedMemo"));
    AssociatedMemo->setReadOnly(true);
    ConflictMemo = new QPlainTextEdit(this);
    ConflictMemo->setObjectName(QStringLiteral("ConflictMemo"));
    ConflictMemo->setReadOnly(true);
    NewBtn = new QPushButton(QStringLiteral("New"), this);
    NewBtn->setObjectName(QStringLiteral("NewBtn"));
    DeleteBtn = new QPushButton(QStringLiteral("Delete"), this);
    DeleteBtn->setObjectName(QStringLiteral("DeleteBtn"));
    EditBtn = new QPushButton(QStringLiteral("Edit"), this);
    EditBtn->setObjectName(QStringLiteral("EditBtn"));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Location:"), this), 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Associated terms:"), this), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Terms for non location:"), this), 0, 2);
    g->addWidget(LocationList, 1, 0);
    g->addWidget(AssociatedMemo, 1, 1);
    g->addWidget(ConflictMemo, 1, 2);
    auto* bar = new QHBoxLayout;
    bar->addWidget(NewBtn);
    bar->addWidget(DeleteBtn);
    bar->addWidget(EditBtn);
    bar->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral(" Cancel "));
    bar->addWidget(buttons);
    g->addLayout(bar, 2, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Follows the keyboard and setCurrentRow as well as the mouse, so the text boxes keep up with
    // the current row.
    connect(LocationList, &QListWidget::currentRowChanged, this, &TDisambiguateLocationDlg::showRow);
    connect(EditBtn, &QPushButton::clicked, this, &TDisambiguateLocationDlg::EditBtnClick);
    connect(NewBtn, &QPushButton::clicked, this, &TDisambiguateLocationDlg::NewClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TDisambiguateLocationDlg::DeleteBtnClick);
}

// The hook stands in for exec, and its result is read like a dialog code.
int TDisambiguateLocationDlg::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : dialog->exec();
}

// Replaces the candidates and starts a new session with changed_ false. The terms of a place are
// looked up in loadedLines by its name.
void TDisambiguateLocationDlg::FillGrid(const QStringList& candidates, const QStringList& loadedLines) {
    rows_.clear();
    LocationList->clear();
    for (const QString& line : candidates) {
        const QString name = LocationFinder::PlaceName(line);
        // The row is appended before its list item, so a list row has its data by the time it can
        // be shown.
        rows_.append({name, SearchGISFrm::GetContext(loadedLines, name), SearchGISFrm::GetConflict(loadedLines, name)});
        LocationList->addItem(name);
    }
    changed_ = false;
    LocationList->setCurrentRow(rows_.isEmpty() ? -1 : 0);
    // Needed for an empty list, where setting row -1 changes nothing and sends no signal; the old
    // terms would otherwise stay on screen.
    showRow();
}

// The list and rows_ can differ in length for a moment while rows are added or removed, and
// signals may arrive then. With three rows, -1 and 3 both give -1.
int TDisambiguateLocationDlg::current() const {
    const int r = LocationList->currentRow();
    return r >= 0 && r < rows_.size() ? r : -1;
}

void TDisambiguateLocationDlg::showRow() {
    const int r = current();
    AssociatedMemo->setPlainText(r >= 0 ? termsAsLines(rows_[r].associated) : QString());
    ConflictMemo->setPlainText(r >= 0 ? termsAsLines(rows_[r].conflicting) : QString());
    EditBtn->setEnabled(r >= 0);
    DeleteBtn->setEnabled(r >= 0);
    // New needs a row too, since NewClick takes its name from the current place.
    NewBtn->setEnabled(r >= 0);
}

void TDisambiguateLocationDlg::EditBtnClick() {
    const int r = current();
    if (r < 0) return;
    TLocationRulesDlg rules(this);
    // Passed on so that the placemark chooser inside the rules dialog uses the same hook.
    rules.execDialog = execDialog;
    rules.LocationMode = 0;
    rules.LocationName->setText(rows_[r].location);
    rules.LocationTerms->setPlainText(termsAsLines(rows_[r].associated));
    rules.ConflictingTerms->setPlainText(termsAsLines(rows_[r].conflicting));
    rules.SetMode();
    if (runDialog(&rules) != QDialog::Accepted) return;
    // The fields are read while the rules dialog still exists; it lives on the stack and is
    // hidden, not destroyed, after OK.
    const QString associated = linesAsTerms(rules.LocationTerms->toPlainText());
    const QString conflicting = linesAsTerms(rules.ConflictingTerms->toPlainText());
    // The lists are written only when the terms really differ. If storing fails the user is told,
    // but the row keeps the new terms and changed_ is still set.
    if (associated != rows_[r].associated) {
        rows_[r].associated = associated;
        if (!SearchGISFrm::SetContext(folder_, rows_[r].location, associated))
            KMisc::hvShowMessage(QStringLiteral("The associated terms could not be stored in the location lists."));
        changed_ = true;
    }
    if (conflicting != rows_[r].conflicting) {
        rows_[r].conflicting = conflicting;
        changed_ = true;
    }
    showRow();
}

void TDisambiguateLocationDlg::NewClick() {
    const int r = current();
    if (r < 0) return;
    TLocationRulesDlg rules(this);
    rules.execDialog = execDialog;
    rules.LocationMode = 1;
    // Offers the part before the first comma as a start: "Paris, Texas" gives "Paris".
    rules.LocationName->setText(rows_[r].location.section(u',', 0, 0).trimmed());
    rules.LocationTerms->clear();
    rules.SetMode();
    const int result = runDialog(&rules);
    if (result != QDialog::Accepted) return;
    // The row is added first, and the call below reads the name and terms back from it. OK was
    // enabled only with a name and two usable coordinates, so the conversions below give real
    // numbers.
    rows_.append({rules.LocationName->text().trimmed(), linesAsTerms(rules.LocationTerms->toPlainText()),
                  linesAsTerms(rules.ConflictingTerms->toPlainText())});
    // The new place joins the lists that hold places of its short name.
    if (!SearchGISFrm::AddOrChangeLocation(folder_, rows_.last().location,
                                           KMisc::RobustStrToFloat(rules.GLatitude->text().trimmed()),
                                           KMisc::RobustStrToFloat(rules.GLongitude->text().trimmed()),
                                           rows_.last().associated))
        KMisc::hvShowMessage(QStringLiteral("The location could not be stored in the location lists."));
    LocationList->addItem(rows_.last().location);
    // Selecting the new last row shows its terms through the signal: with four rows before, it is
    // row 4. The item has to be in the list by then.
    LocationList->setCurrentRow(int(rows_.size()) - 1);
    changed_ = true;
}

void TDisambiguateLocationDlg::DeleteBtnClick() {
    const int r = current();
    // Without a current row the question is not asked.
    if (r < 0 || !KMisc::Confirmer(QStringLiteral("Are you sure you want to delete this location?"))) return;
    // A failure is reported, but the row leaves the dialog all the same.
    if (!SearchGISFrm::DeleteLocation(folder_, rows_[r].location))
        KMisc::hvShowMessage(QStringLiteral("The location could not be deleted from the location lists."));
    changed_ = true;
    rows_.removeAt(r);
    // takeItem hands the item over to the caller, who has to delete it. It may also signal a new
    // current row while the list is changing, with rows_ already one shorter; the range test in
    // current covers that, and showRow below sets the final state.
    delete LocationList->takeItem(r);
    showRow();
}
