#pragma once

// "Item Selection": how the proximity plot chooses the items it draws, automatically the highest
// N for each target or across all targets, or by hand.

#include "multivariate/clusterviews/Proximity.h"

#include <QDialog>

class QRadioButton;
class QSpinBox;

class TSelectCloseDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSelectCloseDlg(QWidget* parent = nullptr);

    QRadioButton* AutoSelect;    // "Automatically select the"
    QSpinBox* NbItems;           // 1..999, 30 at start
    QRadioButton* ForEach;       // "for each target"
    QRadioButton* AcrossAll;     // "across all targets"
    QRadioButton* ManualSelect;  // "Manually select items"

    bool manual() const;
    Proximity::Pick pick() const;
};
