#pragma once

// "Geographic information": which case variables hold latitudes and longitudes, or projected X
// and Y coordinates with their projection. The choice is kept in the project's [MAPPING]
// section, where the mapping dialog reads it.

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QPushButton;

namespace GISSelectVarFrm {
// The projection chosen, for the current run.
extern QString CurrentProjection;
void ResetGISSelectVarFrm();
}  // namespace GISSelectVarFrm

class TGISSelectVarDlg : public QDialog {
    Q_OBJECT
public:
    explicit TGISSelectVarDlg(QWidget* parent = nullptr);

    // Fills the four lists from the case table and selects the stored or default variables.
    void LoadMappingVariables();
    void SaveMappingVariables();
    void RefreshButtons();

    QComboBox* LatitudeVar = nullptr;
    QComboBox* LongitudeVar = nullptr;
    QComboBox* XCoordVar = nullptr;
    QComboBox* YCoordVar = nullptr;
    QComboBox* ProjectionList = nullptr;
    QPushButton* GeocodeBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    // "Geocode Variables": the geocoding dialog, shown by whoever opened this one; the variable
    // choices are loaded again afterwards. Unset: the button is hidden.
    std::function<void(QWidget* parent)> geocode;
    void BitBtn3Click();

private:
    void latitudeChanged();
    void loadProjections();
    bool loading_ = false;
};
