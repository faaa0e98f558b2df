#pragma once

// "Longitude Editor": drops down below a decimal-degree edit and edits its value in degrees,
// minutes, seconds and hemisphere; the edit follows at every change. A click elsewhere closes it.

#include <QFrame>
#include <QLineEdit>
#include <QPointer>

class QDoubleSpinBox;
class QRadioButton;
class QSpinBox;

class TLongitudeEditor : public QFrame {
    Q_OBJECT
public:
    explicit TLongitudeEditor(QWidget* parent = nullptr);

    QSpinBox* Degree = nullptr;
    QSpinBox* Minutes = nullptr;
    QLineEdit* Seconds = nullptr;
    QRadioButton* isEast = nullptr;  // "North" for a latitude
    QRadioButton* isWest = nullptr;  // "South" for a latitude

    // Fills the editor from the edit's value and shows it below the edit.
    void Execute(QLineEdit* edit, bool isLongitude);
    // Writes the editor's value into the edit.
    void AdjustValue();
    void DegreeChange();

    QLineEdit* editLongitude() const { return edit_; }

private:
    QPointer<QLineEdit> edit_;
    bool isLongitude_ = true;
    bool updating_ = false;
};
