#pragma once

// "Search geographic location": picks a place from the user's location lists (one list, all of
// them or several), filters them by a search text and hands the chosen place to the dialog that
// asked. Also the two small pickers of the unit: several lists ("Multiple items...") and one of
// several places ("Choose location").

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TSearchGISDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSearchGISDlg(QWidget* parent = nullptr);

    QComboBox* LocationType = nullptr;
    QLineEdit* Edit1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPushButton* OKbtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    // "Import": places from a KML, KMZ or GPX file, or a gazetteer from the geocoding service.
    QPushButton* ImportShapefile = nullptr;
    void ImportShpClick();
    void ImportFromServerClick();
    // The file "From a file..." reads; unset: an open-file dialog.
    std::function<QString()> chooseImportFile;

    // The place chosen (name, latitude and longitude as text) goes to whoever showed the dialog.
    std::function<void(const QString& name, const QString& latitude, const QString& longitude)> onChoose;
    // Runs the pickers the dialog opens; unset, they run modally.
    std::function<int(QDialog*)> execDialog;

    // The lines of the list or lists chosen in the type box, sorted, each once.
    const QStringList& loaded() const { return loaded_; }
    // The file the shown single list was read from; "ALL" for several lists.
    QString currentFile() const { return currentFile_; }

    // Adds or replaces a place of the list "User defined"; tells the user when it cannot be
    // written.
    static void AddUserLocation(const QString& name, double longitude, double latitude);

    void FormActivate();
    void FillLocationType();
    void LocationTypeChange();
    void Edit1Change();
    void RefreshButtons();
    // closeAfter: OK closes the dialog, a double click leaves it open.
    void OKbtnClick(bool closeAfter = true);
    void DeleteBtnClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QStringList loaded_;
    QString currentFile_;
    bool filling_ = false;
};

// A check list of location lists; OK while at least one is ticked.
class TMultipleLocationsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TMultipleLocationsDlg(const QStringList& names, QWidget* parent = nullptr);
    QListWidget* LocationList = nullptr;
    QPushButton* OkBtn = nullptr;
    QStringList checkedNames() const;
};

// "Choose location": one place of several.
class TChooseLocationDlg : public QDialog {
    Q_OBJECT
public:
    explicit TChooseLocationDlg(QWidget* parent = nullptr);
    QComboBox* LocationList = nullptr;
    QPushButton* OkBtn = nullptr;
};
