#pragma once

// Location lists made from elsewhere: "Import Geographic Locations" reads the placemarks of a
// KML or KMZ file or the waypoints of a GPX file into a grid and saves them, labelled, as a list;
// "Gazetteer Creation" asks the geocoding service for the cities of a country or a region and
// saves them as a zipped list.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace GeoService {
class TGeoService;
}

class TImportShpDlg : public QDialog {
    Q_OBJECT
public:
    explicit TImportShpDlg(QWidget* parent = nullptr);

    // Readers by kind; false (told) when the file could not be read, the grid then stays reset.
    bool ImportKMZ(const QString& fileName);
    bool ImportGPX(const QString& fileName);
    // Shapefiles are not read: the grid stays empty and the user is told.
    int LoadShapeFile(const QString& fileName);
    void Reset();
    // The list that gets the rows: place-mark folder, name, ".loc".
    QString ListFile() const;
    void RefreshButtons();
    void OkBtnClick();
    void DeleteSelectedRows();
    // A click on the label: the "Location Label" dialog builds the template from the columns.
    void DescStrClick();
    // Shows a dialog modally; tests replace it.
    std::function<int(QDialog*)> execDialog;

    QTableWidget* AGrid = nullptr;
    QLineEdit* DescStr = nullptr;
    QLineEdit* SectionName = nullptr;
    QLabel* StatusBar = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recount();
    QString fileName_;
};

class TGazetterDlg : public QDialog {
    Q_OBJECT
public:
    explicit TGazetterDlg(QWidget* parent = nullptr);

    void FormActivate();
    void cbCountryChange();
    void cbRegionChange();
    void checkButtons();
    void OkBtnClick();
    // The checked languages' codes.
    QStringList Languages() const;

    QComboBox* cbCountry = nullptr;
    QComboBox* cbRegion = nullptr;
    QComboBox* cbElement = nullptr;
    QListWidget* cbLanguage = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

    std::function<std::unique_ptr<GeoService::TGeoService>()> makeService;
    // The list written by the last import.
    QString written() const { return written_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<GeoService::TGeoService> service();
    bool request(GeoService::TGeoService& s, bool select, QVector<QStringList>& rows);
    QVector<QStringList> countries_, regions_;
    QString language_;
    bool regionChanged_ = false;
    QString written_;
};
