#pragma once

// "Geocoding": latitude and longitude variables (and, for IP addresses, city, state and country
// variables) computed from the postal codes, cities, states, countries, IP addresses or location
// texts of the cases; "Geocoding completed!" with its counts, "Geocoding Failure" with the values
// that were not found, and "Geocoding Service", where the user says who answers: gazetteer files
// on this computer or a place-search web service.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;
class QTableWidget;
class TDM;

namespace GeoService {
class TGeoService;
}

namespace GISGeocodingFrm {
// The service the settings name; nullptr (why says so) when none is set up.
std::unique_ptr<GeoService::TGeoService> MakeGeoService(bool internetForbidden, QString& why);
// Whether the settings send requests to another computer.
bool ServiceIsRemote();
// The key the web service is sent, kept out of the settings file.
QString StoredServiceKey();
bool StoreServiceKey(const QString& key, QString& error);
}  // namespace GISGeocodingFrm

class TGeoServiceDlg : public QDialog {
    Q_OBJECT
public:
    explicit TGeoServiceDlg(QWidget* parent = nullptr);
    QRadioButton* isFiles = nullptr;
    QRadioButton* isWeb = nullptr;
    QLineEdit* Folder = nullptr;
    QPushButton* BrowseBtn = nullptr;
    QLineEdit* Url = nullptr;
    QLineEdit* ApiKey = nullptr;  // shown as dots; empty keeps the stored key
    QCheckBox* isClearKey = nullptr;
    QSpinBox* Interval = nullptr;
    QPushButton* OkBtn = nullptr;
    std::function<QString(const QString& start)> chooseFolder;
    void Save();
};

class TGISGeocodingDlg : public QDialog {
    Q_OBJECT
public:
    TGISGeocodingDlg(TDM& dm, QWidget* parent = nullptr);
    ~TGISGeocodingDlg() override;

    // Lists the source variables and shows the dialog.
    int Execute();
    void ResetTheList();
    void RefreshButtons();
    void OkBtnClick();
    void ServiceBtnClick();
    // Whether a run stored values (the caller refreshes its case view then).
    bool changed() const { return changed_; }

    QComboBox* GeocodingType = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* DefaultLabel = nullptr;
    QComboBox* Var1 = nullptr;
    QComboBox* Var2 = nullptr;
    QComboBox* Var3 = nullptr;
    QLineEdit* Default2 = nullptr;
    QLineEdit* Default3 = nullptr;
    QCheckBox* chkLatLon = nullptr;
    QLineEdit* LatitudeVarName = nullptr;
    QLineEdit* LongitudeVarName = nullptr;
    QCheckBox* chkCity = nullptr;
    QLineEdit* CityVarName = nullptr;
    QCheckBox* chkState = nullptr;
    QLineEdit* StateVarName = nullptr;
    QCheckBox* chkCountry = nullptr;
    QLineEdit* CountryVarName = nullptr;
    QCheckBox* isDoNotOverwrite = nullptr;
    QPushButton* ServiceBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // Hooks: modal runs of this and the dialogs it opens; the service a run uses.
    std::function<int(QDialog*)> execDialog;
    std::function<std::unique_ptr<GeoService::TGeoService>()> makeService;
    bool internetForbidden = false;
    // The program's printing and report pages, for the failure list; unset, its buttons hide.
    std::function<void(const QString& title, QTableView* grid)> printTable;
    std::function<void(const QString& title, QTableView* grid)> appendTable;

private:
    void setCountry(QComboBox* box);
    QStringList sources_;
    TDM& dm_;
    bool changed_ = false;
    bool resetting_ = false;
};

class TGeocodingResultsDlg : public QDialog {
    Q_OBJECT
public:
    TGeocodingResultsDlg(const QString& label, int keysFound, int keysNotFound, int keysInvalid, int casesFound,
                         int casesNotFound, int casesInvalid, QWidget* parent = nullptr);
    QTableWidget* Grid = nullptr;
    QPushButton* ViewBtn = nullptr;
    QPushButton* OkBtn = nullptr;
};

class TGeocodingErrorDlg : public QDialog {
    Q_OBJECT
public:
    TGeocodingErrorDlg(const QStringList& header, const QVector<QStringList>& rows, QWidget* parent = nullptr);
    QTableWidget* Grid = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* PrintBtn = nullptr;
    QPushButton* ReportBtn = nullptr;
    std::function<QString()> chooseFile;
    // Printing and appending the table to the report pages, each titled with the caption; the
    // buttons show only when set.
    void SetTableServices(std::function<void(const QString& title, QTableView* grid)> print,
                          std::function<void(const QString& title, QTableView* grid)> append);
    // Writes the table as tab-separated UTF-8 text; false (told) when it cannot be written.
    bool SaveTo(const QString& file);
};
