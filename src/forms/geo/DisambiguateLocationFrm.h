#pragma once

// The evidence the extractor weighs when a found name stands for several places, edited by the
// user: "Disambiguate Location" lists the candidate places of a hit with their associated terms
// and the terms saying a name is not a place; "Location Disambiguation Rules" edits one place's
// terms, or names a new place with its coordinates.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TLongitudeEditor;

// Mode 0 edits the terms of an existing place, mode 1 names a new place.
class TLocationRulesDlg : public QDialog {
    Q_OBJECT
public:
    explicit TLocationRulesDlg(QWidget* parent = nullptr);
    int LocationMode = 0;
    QLineEdit* LocationName = nullptr;
    QLabel* LatitudeLabel = nullptr;
    QLineEdit* GLatitude = nullptr;
    QLabel* LongitudeLabel = nullptr;
    QLineEdit* GLongitude = nullptr;
    // Each opens the degrees, minutes and seconds editor below its edit.
    QPushButton* GLatBtn = nullptr;
    QPushButton* GLongBtn = nullptr;
    TLongitudeEditor* LongitudeEditor = nullptr;
    QPlainTextEdit* LocationTerms = nullptr;
    QPlainTextEdit* ConflictingTerms = nullptr;
    QPushButton* OkBtn = nullptr;
    // Runs the choice among several pasted placemarks; unset, it runs modally.
    std::function<int(QDialog*)> execDialog;
    // Shows the coordinates in mode 1 only; the name is editable in mode 1 only.
    void SetMode();
    void RefreshOk();
    // The coordinates of a placemark of KML text: of the only one, or of the one the user
    // chooses among several; "No placemarks!" when there is none.
    void PastePlacemarks(const QString& kml);

protected:
    void showEvent(QShowEvent* event) override;
    // Ctrl going down takes KML text from the clipboard; coming up, its placemarks are read.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString pasted_;
};

class TDisambiguateLocationDlg : public QDialog {
    Q_OBJECT
public:
    // folder: the place-mark folder whose lists take the edits.
    explicit TDisambiguateLocationDlg(const QString& folder, QWidget* parent = nullptr);

    struct Row {
        QString location;
        QString associated;   // joined with ";"
        QString conflicting;  // joined with ";"
    };

    QListWidget* LocationList = nullptr;
    QPlainTextEdit* AssociatedMemo = nullptr;
    QPlainTextEdit* ConflictMemo = nullptr;
    QPushButton* NewBtn = nullptr;
    QPushButton* DeleteBtn = nullptr;
    QPushButton* EditBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    // Runs the rules dialog; unset, it runs modally.
    std::function<int(QDialog*)> execDialog;

    // The hit's candidate lines, and the loaded list lines their terms are read from.
    void FillGrid(const QStringList& candidates, const QStringList& loadedLines);
    const QVector<Row>& rows() const { return rows_; }
    bool changed() const { return changed_; }

    void EditBtnClick();
    void NewClick();
    void DeleteBtnClick();

private:
    int current() const;
    void showRow();
    int runDialog(QDialog* dialog);

    QString folder_;
    QVector<Row> rows_;
    bool changed_ = false;
};
