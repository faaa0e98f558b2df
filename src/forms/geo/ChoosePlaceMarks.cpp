/*
 * Lets the user pick an icon by clicking on one of two picture sheets. The labels have no click
 * signal, so eventFilter catches the press and turns its position into an icon number, which goes
 * to choose. That method loads the icon, previews it and keeps number and name as a pending pair,
 * which accept copies to the shared selection. Import and Delete act on the icon folder at once,
 * then redraw the custom sheet before they choose again, so Cancel drops the pending choice but
 * not those changes.
 */
#include "forms/geo/ChoosePlaceMarks.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "geo/PlaceMarks.h"

namespace {

// The products give a sheet of 570 by 418 pixels. The label is fixed to this size and the sheet is
// drawn at it; both must agree, since CustomAt works out the clicked icon from the label's size.
constexpr int kCustomSheetWidth = 15 * 38;
constexpr int kCustomSheetHeight = 11 * 38;

}  // namespace

TPlaceMarkDlg::TPlaceMarkDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PlaceMarkDlg"));
    setWindowTitle(QStringLiteral("Choose Icons"));
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    GoogleMarks = new QLabel(this);
    GoogleMarks->setObjectName(QStringLiteral("GoogleMarks"));
    GoogleMarks->setPixmap(QPixmap::fromImage(ChoosePlaceMarks::BuiltInSheet()));
    // With the label exactly as large as its picture, a click position in the label is also a
    // position in the sheet.
    GoogleMarks->setFixedSize(GoogleMarks->pixmap().size());
    GoogleMarks->installEventFilter(this);
    Pages->addTab(GoogleMarks, QStringLiteral("Icons"));

    auto* customPage = new QWidget(this);
    auto* customLayout = new QVBoxLayout(customPage);
    CustomMarks = new QLabel(customPage);
    CustomMarks->setObjectName(QStringLiteral("CustomMarks"));
    CustomMarks->setFixedSize(kCustomSheetWidth, kCustomSheetHeight);
    CustomMarks->installEventFilter(this);
    customLayout->addWidget(CustomMarks);
    auto* customButtons = new QHBoxLayout;
    ImportBtn = new QPushButton(QStringLiteral("Import..."), customPage);
    ImportBtn->setObjectName(QStringLiteral("ImportBtn"));
    DeleteBtn = new QPushButton(QStringLiteral("Delete"), customPage);
    DeleteBtn->setObjectName(QStringLiteral("DeleteBtn"));
    customButtons->addWidget(ImportBtn);
    customButtons->addWidget(DeleteBtn);
    customButtons->addStretch();
    customLayout->addLayout(customButtons);
    Pages->addTab(customPage, QStringLiteral("Custom icons"));
    layout->addWidget(Pages);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Selected:"), this));
    SelectedMark = new QLabel(this);
    SelectedMark->setObjectName(QStringLiteral("SelectedMark"));
    SelectedMark->setFixedSize(32, 32);
    bottom->addWidget(SelectedMark);
    bottom->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    connect(buttons, &QDialogButtonBox::accepted, this, &TPlaceMarkDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ImportBtn, &QPushButton::clicked, this, &TPlaceMarkDlg::ImportClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TPlaceMarkDlg::DeleteClick);

    ListCustomPlaceMarks();
    // Starts from the choice kept for the run. The namespace is needed because the dialog has a
    // label of the same name. This must follow the creation of the preview label and the Delete
    // button, which choose uses.
    choose(ChoosePlaceMarks::SelectedMark, ChoosePlaceMarks::SelectedCustomName);
}

// A custom number is drawn with the name last confirmed by OK, not with one still pending in an
// open dialog. A built-in number such as 12 goes in with an empty name.
void TPlaceMarkDlg::LoadGoogleMarks(int markNo, QImage& bitmap, int size) {
    bitmap = ChoosePlaceMarks::LoadMark(markNo, markNo >= ChoosePlaceMarks::kFirstCustom
                                                    ? ChoosePlaceMarks::SelectedCustomName
                                                    : QString(),
                                        KMisc::PlacemarkPath, size)
                 .image;
}

// The number and name kept are those LoadMark reports, which may differ from the ones asked for. A
// custom icon that gives no picture falls back: for 500 with a missing file mark_ becomes 0, the
// name empty, the preview blank and Delete disabled.
void TPlaceMarkDlg::choose(int number, const QString& customName) {
    const ChoosePlaceMarks::MarkPicture m = ChoosePlaceMarks::LoadMark(number, customName, KMisc::PlacemarkPath, 32);
    mark_ = m.image.isNull() && number >= ChoosePlaceMarks::kFirstCustom ? 0 : m.number;
    customName_ = mark_ >= ChoosePlaceMarks::kFirstCustom ? m.customName : QString();
    SelectedMark->setPixmap(m.image.isNull() ? QPixmap() : QPixmap::fromImage(m.image));
    // Built-in icons have no name here, and the default custom icon is held back, so neither can
    // be deleted.
    DeleteBtn->setEnabled(!customName_.isEmpty() && customName_ != QLatin1String(ChoosePlaceMarks::kDefaultCustom));
}

void TPlaceMarkDlg::GoogleMarksClick(const QPoint& at) {
    const int n = ChoosePlaceMarks::BuiltInAt(at.x(), at.y(), GoogleMarks->width(), GoogleMarks->height());
    // A negative number means that no icon lies under the click, and the earlier choice stays.
    if (n >= 0) choose(n, QString());
}

void TPlaceMarkDlg::CustomMarksClick(const QPoint& at) {
    const int n = ChoosePlaceMarks::CustomAt(at.x(), at.y(), CustomMarks->width(), CustomMarks->height(),
                                             KMisc::PlacemarkPath);
    // The number goes in without a name; choose takes the name from what LoadMark returns.
    if (n >= 0) choose(n, QString());
}

// The sheet is a picture, not a live view, so it has to be drawn again after each change to the
// folder.
void TPlaceMarkDlg::ListCustomPlaceMarks() {
    CustomMarks->setPixmap(
        QPixmap::fromImage(ChoosePlaceMarks::CustomSheet(KMisc::PlacemarkPath, kCustomSheetWidth, kCustomSheetHeight)));
}

void TPlaceMarkDlg::ImportClick() {
    const QString file =
        choosePicture ? choosePicture()
                      : QFileDialog::getOpenFileName(
                            this, QString(), QString(),
                            QStringLiteral("All graphics (*.bmp *.emf *.wmf *.jpg *.jpeg *.png);;Bitmaps (*.bmp);;"
                                           "JPEG pictures (*.jpg *.jpeg);;PNG pictures (*.png)"));
    if (file.isEmpty()) return;
    QImageReader reader(file);
    // An icon needs no more than a small picture; a huge one is refused before it is decoded.
    if (reader.size().isValid() && qint64(reader.size().width()) * reader.size().height() > 64LL * 1024 * 1024) {
        KMisc::hvShowMessage(QFileInfo(file).fileName() + QStringLiteral(" cannot be imported!"));
        return;
    }
    const QImage picture = reader.read();
    if (picture.isNull()) {
        KMisc::hvShowMessage(QFileInfo(file).fileName() + QStringLiteral(" cannot be imported!"));
        return;
    }
    // Returns the name the icon was stored under, which is used from here on in place of the
    // picked file's name; empty means that saving failed.
    const QString saved = ChoosePlaceMarks::SavePlaceMark(picture, QFileInfo(file).fileName(), KMisc::PlacemarkPath);
    if (saved.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("The icon could not be saved in ") + KMisc::PlacemarkPath);
        return;
    }
    ListCustomPlaceMarks();
    choose(ChoosePlaceMarks::kFirstCustom, saved);
}

void TPlaceMarkDlg::DeleteClick() {
    // If the deletion fails, the sheet and the choice stay untouched.
    if (customName_.isEmpty() || !ChoosePlaceMarks::DeletePlaceMark(customName_, KMisc::PlacemarkPath)) return;
    ListCustomPlaceMarks();
    // The deleted icon can no longer be the pending one, so the first custom number is tried
    // without a name; if that gives no picture, choose falls back to mark 0.
    choose(ChoosePlaceMarks::kFirstCustom, QString());
}

void TPlaceMarkDlg::accept() {
    // Number and name belong together and are handed over as a pair; the name is empty for a
    // built-in icon.
    ChoosePlaceMarks::SelectedMark = mark_;
    ChoosePlaceMarks::SelectedCustomName = customName_;
    QDialog::accept();
}

void TPlaceMarkDlg::showEvent(QShowEvent* event) {
    Pages->setCurrentIndex(0);
    // The folder may have changed while the dialog was hidden, so the sheet is drawn afresh at
    // each showing.
    ListCustomPlaceMarks();
    QDialog::showEvent(event);
}

bool TPlaceMarkDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        // The event was sent to the watched label, so the position is relative to that label, as
        // the hit tests expect. Presses on a sheet end here, and other events go on to the base
        // class.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (watched == GoogleMarks) {
            GoogleMarksClick(at);
            return true;
        }
        if (watched == CustomMarks) {
            CustomMarksClick(at);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
