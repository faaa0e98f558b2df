/*
 * Collects the options for importing documents and pictures, and greys out those that do not apply
 * to the chosen files. The files are given with SetFiles; each showing inspects them into info_,
 * and RefreshButtons then works out the enabled states from info_ and the IsRemoveFormat tick. The
 * inspection therefore has to come before the refresh. After the dialog closes, Choices turns the
 * ticks into a plain value, and Widths gives the widths found by the same inspection.
 */
#include "forms/import/ImportOptionsFrm.h"

#include "core/KMiscMessages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The parent owns the box, but the box is not placed in a layout here: the caller has to do that.
QCheckBox* box(const char* name, const char* caption, bool ticked, QWidget* parent) {
    auto* b = new QCheckBox(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setChecked(ticked);
    return b;
}

}  // namespace

TImportOptionsDlg::TImportOptionsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ImportOptionsDlg"));
    setWindowTitle(QStringLiteral("Importation Options"));
    auto* main = new QVBoxLayout(this);

    auto* general = new QGroupBox(QStringLiteral("Importation"), this);
    auto* g = new QVBoxLayout(general);
    isImportLocation = box("isImportLocation", "Import file location", false, general);
    // The doubled ampersand is drawn as a single one; a lone ampersand would mark a shortcut key
    // instead.
    isImportDate = box("isImportDate", "Import creation date && time", false, general);
    isImportDate->setText(QStringLiteral("Import creation date && time"));
    g->addWidget(isImportLocation);
    g->addWidget(isImportDate);
    main->addWidget(general);

    gbDocument = new QGroupBox(QStringLiteral("Document Importation"), this);
    gbDocument->setObjectName(QStringLiteral("gbDocument"));
    auto* d = new QVBoxLayout(gbDocument);
    IsRemoveFormat = box("IsRemoveFormat", "Remove text formatting", false, gbDocument);
    // Ticked from the start, unlike the other options, so images are left out unless the user
    // unticks it and gets the warning of isRemoveImageClick.
    isRemoveImage = box("isRemoveImage", "Remove Images", true, gbDocument);
    FastPDF = box("FastPDF", "Fast PDF Importation", false, gbDocument);
    for (QCheckBox* b : {IsRemoveFormat, isRemoveImage, FastPDF}) d->addWidget(b);
    main->addWidget(gbDocument);

    gbImage = new QGroupBox(QStringLiteral("Image Importation"), this);
    gbImage->setObjectName(QStringLiteral("gbImage"));
    gbImage->setEnabled(false);
    auto* im = new QGridLayout(gbImage);
    cbImageTitle = box("cbImageTitle", "Title", false, gbImage);
    cbImageSubject = box("cbImageSubject", "Subject", false, gbImage);
    cbImageComment = box("cbImageComment", "Comments", false, gbImage);
    cbImageRating = box("cbImageRating", "Rating", false, gbImage);
    cbImageTags = box("cbImageTags", "Tags", false, gbImage);
    cbImageAuthor = box("cbImageAuthor", "Author", false, gbImage);
    cbImageCameraMaker = box("cbImageCameraMaker", "Camera maker", false, gbImage);
    CbImageCameraModel = box("CbImageCameraModel", "Camera Model", false, gbImage);
    cbImageGeodata = box("cbImageGeodata", "Latitude && Longitude", false, gbImage);
    cbImageDescription = box("cbImageDescription", "Description", false, gbImage);
    // Hidden and left out of the grid below. RefreshButtons still sets its enabled state, but
    // Choices does not read it.
    cbImageDescription->hide();
    int i = 0;
    for (QCheckBox* b : {cbImageTitle, cbImageSubject, cbImageComment, cbImageRating, cbImageTags, cbImageAuthor,
                         cbImageCameraMaker, CbImageCameraModel, cbImageGeodata}) {
        // Fills two columns row by row: box 3 goes to row 1, column 1, and the ninth box (i = 8)
        // stands alone in row 4, column 0.
        im->addWidget(b, i / 2, i % 2);
        ++i;
    }
    main->addWidget(gbImage);

    auto* buttons = new QHBoxLayout;
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel "), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    main->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The clicked signal comes from the user and not from setChecked, so ticks set by code bring
    // up neither a refresh nor the image warning.
    connect(IsRemoveFormat, &QCheckBox::clicked, this, [this] { RefreshButtons(); });
    connect(isRemoveImage, &QCheckBox::clicked, this, [this] { isRemoveImageClick(); });
}

void TImportOptionsDlg::showEvent(QShowEvent* event) {
    // Both calls come before the base handler, so the enabled states already match the files when
    // the dialog appears.
    CheckFileInfo();
    RefreshButtons();
    QDialog::showEvent(event);
}

void TImportOptionsDlg::CheckFileInfo() {
    info_ = ImportOptionsFrm::CheckFileInfo(files_, ImportDocFrm::LibraryMetadataReader());
}

void TImportOptionsDlg::RefreshButtons() {
    // Only the enabled states change here. A box that is greyed out keeps its tick, so the user
    // finds it again when later files allow the option.
    const ImportOptionsFrm::Enabling e = ImportOptionsFrm::RefreshButtons(info_, IsRemoveFormat->isChecked());
    // A box inside a disabled group counts as disabled whatever its own setting, so the settings
    // below take effect only while their group is enabled.
    gbImage->setEnabled(e.imageGroup);
    cbImageAuthor->setEnabled(e.author);
    cbImageTitle->setEnabled(e.title);
    cbImageSubject->setEnabled(e.subject);
    cbImageComment->setEnabled(e.comment);
    cbImageCameraMaker->setEnabled(e.maker);
    CbImageCameraModel->setEnabled(e.model);
    cbImageTags->setEnabled(e.tags);
    cbImageDescription->setEnabled(e.description);
    cbImageRating->setEnabled(e.rating);
    cbImageGeodata->setEnabled(e.geodata);
    gbDocument->setEnabled(e.documentGroup);
    IsRemoveFormat->setEnabled(e.removeFormat);
    isRemoveImage->setEnabled(e.removeImage);
}

void TImportOptionsDlg::isRemoveImageClick() {
    // The warning appears only when the box has just been unticked, and it does not undo the
    // change.
    if (!isRemoveImage->isChecked())
        KMisc::hvShowMessage(QStringLiteral(
            "WARNING! Importing PDF files with image can take a large amount of time and will slow down Korvadel!"));
    RefreshButtons();
}

ImportDocFrm::ImportChoices TImportOptionsDlg::Choices() const {
    ImportDocFrm::ImportChoices c;
    // A greyed box keeps its tick, so the enabled state is asked as well, here and for geodata. If
    // geodata was ticked for one set of files and the next set disables it, isChecked is still
    // true but isEnabled is false, and c.geodata becomes false. The other choices follow their
    // tick alone.
    c.location = isImportLocation->isChecked() && isImportLocation->isEnabled();
    c.date = isImportDate->isChecked();
    c.title = cbImageTitle->isChecked();
    c.subject = cbImageSubject->isChecked();
    c.comment = cbImageComment->isChecked();
    c.tags = cbImageTags->isChecked();
    c.author = cbImageAuthor->isChecked();
    c.maker = cbImageCameraMaker->isChecked();
    c.model = CbImageCameraModel->isChecked();
    c.rating = cbImageRating->isChecked();
    c.geodata = cbImageGeodata->isChecked() && cbImageGeodata->isEnabled();
    c.removeFormatting = IsRemoveFormat->isChecked();
    c.removeImages = isRemoveImage->isChecked();
    c.fastPdf = FastPDF->isChecked();
    return c;
}
