#pragma once

// "Mapping": the rows a user chose in an analysis window put on a map. The dialog collects the
// topics, coordinate kind, base map, shapefile, additional variables and what the placemarks
// show; OK writes "GISTemp.tab" and "GISTemp.ini" into the temporary folder and hands them to the
// map viewer: the maker's program when it is installed beside ours, else our stand-in, which
// turns them into a KML document the desktop opens.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class TCodeFreqDlg;
class TMain;

namespace GISMapping {
struct IniSettings;
}

namespace GISMappingFrm {
// Set once the first filling after program start has read the older settings section.
extern bool OldSettingsRead;
void ResetGISMappingFrm();
}  // namespace GISMappingFrm

class TGISMappingDlg : public QDialog {
    Q_OBJECT
public:
    TGISMappingDlg(TMain& main, QWidget* caller);

    // Set by the opener before showing: refill request, source mode (GISMapping::TSourceMode:
    // the caller is then the Coding Retrieval window, the Coding Frequency window, the Coding by
    // Variable window or Link Retrieval), opened from an analysis window, and the analysis's
    // tabulating variable (the case field "CASENO" from Coding Frequency).
    bool Refill = true;
    int SourceMode = 3;
    bool FromAnalysis = false;
    QString CurrentVarList;

    // Shows the dialog modally (through execDialog when set).
    int Execute();
    void FormActivate();
    void RefreshButtons();
    void OkBtnClick();
    // "Setup": the coordinate variables chosen, then the coordinate kinds offered again.
    void SetupBtnClick();
    // The marker dialogs: every topic's marker set by hand, or the generation settings.
    void AssignManuallyBtnClick();
    // "Other..." in the base-map and shapefile lists: a further map copied into the map-services
    // folder or registered where it is.
    void BaseMapListChange();
    void ShapefileListChange();
    // The file "Other..." opens; unset: an open-file dialog.
    std::function<QString(bool raster)> chooseMapFile;
    void GenerateAutomaticallyBtnClick();

    QComboBox* CoordinateList = nullptr;
    QPushButton* SetupBtn = nullptr;
    QComboBox* BaseMapList = nullptr;
    QComboBox* ShapefileList = nullptr;
    QListWidget* VarList = nullptr;
    QListWidget* KeywordList = nullptr;
    QGroupBox* MarkerGroup = nullptr;
    QCheckBox* isCaseDesc = nullptr;
    QCheckBox* isTopicName = nullptr;
    QCheckBox* isAdditionalVar = nullptr;
    QCheckBox* isDocVar = nullptr;
    QCheckBox* isTextSegment = nullptr;
    QCheckBox* isAggregateCase = nullptr;
    QCheckBox* isCoderName = nullptr;
    QCheckBox* isCodingDate = nullptr;
    QPushButton* AssignManuallyBtn = nullptr;
    QPushButton* GenerateAutomaticallyBtn = nullptr;
    QLabel* AnoSizeLabel = nullptr;
    QComboBox* AnoSize = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // Hooks: the modal run, and the opening of the map the stand-in wrote. Unset: exec and the
    // main window's desktop opener.
    std::function<int(QDialog*)> execDialog;
    // openFile answers whether a program took the file.
    std::function<bool(const QString& file)> openFile;
    // The maker's viewer, started when present: its path (empty: none installed).
    static QString ViewerProgram();

private:
    void fillTopics();
    void fillMapLists();
    bool importMapFile(const QString& file, bool raster);
    void rebuildCoordinates();
    void saveOptions();
    void loadOptions();
    // Latitude and longitude, or projected X and Y, of the chosen coordinate kind; each empty when
    // the project lacks it.
    QStringList coordinateFields() const;
    // The hits of modes 1 to 3 with their full header (column 0 the key); false when there is
    // nothing to collect them from.
    bool collectHits(QStringList& header, QVector<QStringList>& rows);
    bool collectRetrievalHits(QStringList& header, QVector<QStringList>& rows);
    bool collectListHits(QStringList& header, QVector<QStringList>& rows);
    // The coordinate cells of each hit (its record in recordOf) with their full precision.
    void exactCoordinates(const QStringList& header, QVector<QStringList>& rows,
                          const std::function<quint32(int row)>& recordOf);
    // Mode 4: the link grid's icons drawn or found, the settings and the table written.
    bool writeLinkMap(GISMapping::IniSettings& ini);

    TMain& main_;
    QWidget* caller_;
    QString latitude_, longitude_, xCoord_, yCoord_;
};
