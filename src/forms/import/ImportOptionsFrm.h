#pragma once

#include <QDialog>
#include <QStringList>

#include "import/documents/DocumentProject.h"
#include "import/documents/ImportOptions.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

// "Importation Options": the options of a create or append pass, enabled by what the chosen
// files are. The ticks live as long as the dialog, which lives as long as the import dialog.
class TImportOptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TImportOptionsDlg(QWidget* parent = nullptr);

    // The chosen files the options apply to; inspected again at every showing.
    void SetFiles(const QStringList& files) { files_ = files; }
    void CheckFileInfo();
    void RefreshButtons();
    void isRemoveImageClick();

    // The choices as the passes read them (location and geographic data only when enabled).
    ImportDocFrm::ImportChoices Choices() const;
    const ImportDocFrm::MetadataWidths& Widths() const { return info_.widths; }

    QCheckBox *isImportLocation, *isImportDate, *IsRemoveFormat, *isRemoveImage, *FastPDF;
    QCheckBox *cbImageTitle, *cbImageSubject, *cbImageComment, *cbImageRating, *cbImageTags, *cbImageAuthor,
        *cbImageCameraMaker, *CbImageCameraModel, *cbImageGeodata, *cbImageDescription;
    QGroupBox *gbDocument, *gbImage;
    QPushButton *OKBtn, *CancelBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QStringList files_;
    ImportOptionsFrm::FileInfo info_;
};
