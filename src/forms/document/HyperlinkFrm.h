#pragma once

// "Create/Edit Link": the type, target and description of a link, with the coordinates, dates
// and places of geographic and time links. The commands of the document view, the coding popup
// and the image viewer drive it; the link strings are composed by the link units.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

#include "document/LinkCommands.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QDateTimeEdit;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class TExportToGoogleDlg;
class TLongitudeEditor;
class TSearchGISDlg;

class THyperLinkDlg : public QDialog {
    Q_OBJECT
public:
    explicit THyperLinkDlg(QWidget* parent = nullptr);

    QComboBox* Linktype = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* LinkText = nullptr;
    QPlainTextEdit* Description = nullptr;
    QPushButton* OpenBtn = nullptr;
    QPushButton* OpenCaseBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QLineEdit* GLongitude = nullptr;
    QLineEdit* GLatitude = nullptr;
    QCheckBox* isDate1 = nullptr;
    QCheckBox* isDate2 = nullptr;
    QDateTimeEdit* GDate1 = nullptr;
    QDateTimeEdit* GDate2 = nullptr;
    QPushButton* OpenKML = nullptr;
    QPushButton* SpeedButton3 = nullptr;  // search the location lists
    QPushButton* LongitudeBtn = nullptr;  // the degrees-minutes-seconds editors
    QPushButton* LatitudeBtn = nullptr;
    QPushButton* PlaceMark = nullptr;     // "Icon"
    QPushButton* SettingBtn = nullptr;    // "Settings"
    QMenu* MyPopup = nullptr;
    TLongitudeEditor* LongitudeEditor = nullptr;
    // The balloon settings and the location search the main window keeps for the run; the
    // dialog makes its own when they are not set.
    QPointer<TExportToGoogleDlg> settingsDlg;
    QPointer<TSearchGISDlg> searchDlg;
    // Runs the dialogs this one opens (icons, settings, search, choice of a place); unset, they
    // run modally. Tests fill them in.
    std::function<int(QDialog*)> execDialog;
    // Set by the create commands: the selected text in which a date is looked for when the
    // dialog shows.
    QString dateSource;

    // Chooses a case for a case link: its record id and the label "Case#" number " - " entry;
    // an empty id when nothing was chosen. Set by the main window.
    std::function<std::pair<QString, QString>()> chooseCase;
    // Chooses a file; empty on Cancel. Tests put their own in place of the file dialog.
    std::function<QString(const QString& start)> chooseFile;
    // Chooses a KML or KMZ file; empty on Cancel.
    std::function<QString()> chooseKmlFile;

    // The dialog's content as the link commands take it (the type entry, link text, description).
    HyperlinkFrm::LinkInput Input() const;
    // Fills the dialog from a link string for editing; the type list is disabled meanwhile.
    void SetForEdit(const QString& link);
    void Clear();

    void RefreshButtons();
    void OkBtnClick();
    void OpenBtnClick();
    void OpenCaseBtnClick();
    // Imports a place from a KML or KMZ file, or from KML text (the clipboard's).
    void OpenKML1Click();
    void NewExtractGeoLocation(const QString& fileContent);
    // Pastes into the focused edit; KML text on the clipboard of a geographic link is imported.
    void Paste1Click();
    // Before showing: a date found in dateSource becomes the start date (create commands only).
    void ProposeDate();
    // "Icon": the icon chooser, then the chosen icon on the button.
    void PlaceMarkClick();
    // "Settings": the balloon settings of the map file.
    void SettingBtnClick();
    // Search of the location lists; the chosen place fills label and coordinates.
    void SpeedButton3Click();
    // Draws the current icon on the "Icon" button.
    void ShowIcon();

protected:
    // Ctrl alone, while a geographic link is shown and the clipboard holds KML text, imports
    // that text when the next key is released; Alt repaints the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildAddressRows(QFormLayout* form);
    void buildPlaceRows(QFormLayout* form);
    void connectControls();
    void buildEditPopup();
    bool clipboardKmlPending_ = false;
    int runDialog(QDialog* dialog);
    void LinktypeChange();
    void DateChange(bool startChanged);
    bool settingUp_ = false;
    QFormLayout* form_ = nullptr;
    QWidget* dateRow_ = nullptr;
    QWidget* longitudeRow_ = nullptr;
    QWidget* latitudeRow_ = nullptr;
    QWidget* iconRow_ = nullptr;
};
