#pragma once

// What a placemark's balloon, a KML export's descriptions and the timeline's annotations show.
// Three modes, set by the caller before showing it:
//   1 "Exportation to Google Earth": the description box, the export options and "Additional
//     variables"; closed with "Save" (1), "Run" (6) or "Cancel " (2);
//   2 "Timeline Annotations Settings": the annotation box, the description box captioned
//     "Annotation Memo" and "Additional variables"; OK (1) or "Cancel " (2);
//   3 "Placemark bubble Settings" (the link dialog's "Settings" button): the description box
//     only, closed with " Close " (1).
// The choices are kept in the program settings.

#include <QDialog>

#include "document/GeoLinks.h"
#include "geo/KmlExport.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QShowEvent;

class TExportToGoogleDlg : public QDialog {
    Q_OBJECT
public:
    explicit TExportToGoogleDlg(QWidget* parent = nullptr);

    enum ResultCode { SaveResult = 1, CancelResult = 2, RunResult = 6 };

    // Set by the caller before showing the dialog; SetMode applies it at once.
    int Mode = 3;
    void SetMode(int mode);

    QGroupBox* DescriptionBox = nullptr;  // "Placemark Description" / "Annotation Memo"
    QCheckBox* PDescription = nullptr;
    QCheckBox* PCase = nullptr;
    QCheckBox* PDocument = nullptr;
    QCheckBox* PTime = nullptr;
    QCheckBox* PCode = nullptr;
    QCheckBox* PCategory = nullptr;
    QCheckBox* IsAddVar = nullptr;
    QCheckBox* PCodedSegment = nullptr;
    QCheckBox* PComment = nullptr;
    QGroupBox* OptionsBox = nullptr;  // "Exportation options"
    QCheckBox* WithTime = nullptr;
    QCheckBox* OpenAfterSave = nullptr;
    QGroupBox* AnnotationBox = nullptr;  // "Timeline Annotations"
    QCheckBox* AnoDate = nullptr;
    QComboBox* AnoDateFormat = nullptr;
    QCheckBox* AnoIcon = nullptr;
    QRadioButton* isAll = nullptr;
    QRadioButton* NoDefault = nullptr;
    QComboBox* AnoSize = nullptr;
    QRadioButton* isStartDate = nullptr;
    QRadioButton* isEndDate = nullptr;
    QPushButton* SaveBtn = nullptr;    // "Save"
    QPushButton* RunBtn = nullptr;     // "Run"
    QPushButton* OkBtn = nullptr;      // OK
    QPushButton* CancelBtn = nullptr;  // "Cancel "
    QPushButton* CloseBtn = nullptr;   // " Close "

    // The sections the check boxes choose.
    HyperlinkFrm::BalloonSections sections() const;
    KmlExport::HintOptions hintOptions() const;
    // The annotation settings: format index (4 when none), icon size 16 to 64.
    int dateFormat() const;
    int iconSize() const;

    void RefreshButtons();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
};
