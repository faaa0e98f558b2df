#pragma once

// What a placemark's balloon shows. The link dialog's "Settings" button shows it in mode 3
// ("Placemark bubble Settings"): the description box only, closed with " Close ". The choices are
// kept in the program settings.

#include <QDialog>

#include "document/GeoLinks.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

class TExportToGoogleDlg : public QDialog {
    Q_OBJECT
public:
    explicit TExportToGoogleDlg(QWidget* parent = nullptr);

    // Set by the caller before showing the dialog; 3 is the link dialog's balloon settings.
    int Mode = 3;

    QGroupBox* DescriptionBox = nullptr;  // "Placemark Description"
    QCheckBox* PDescription = nullptr;
    QCheckBox* PCase = nullptr;
    QCheckBox* PDocument = nullptr;
    QCheckBox* PTime = nullptr;
    QCheckBox* PCode = nullptr;
    QCheckBox* PCategory = nullptr;
    QPushButton* CloseBtn = nullptr;

    // The sections the check boxes choose.
    HyperlinkFrm::BalloonSections sections() const;

    void done(int result) override;
};
