#pragma once

// "Adjust Similarity Levels": three sliders giving, in percent, the similarity thresholds of the
// tight, medium and loose cuts of the cluster extraction. The user can move each only so that
// tight > medium > loose >= 5 holds; the extraction window's level buttons set them directly.

#include <QDialog>

class QLabel;
class QSlider;

class TClusterSettingDlg : public QDialog {
    Q_OBJECT
public:
    explicit TClusterSettingDlg(QWidget* parent = nullptr);

    QSlider* Slider1 = nullptr;  // tight
    QSlider* Slider2 = nullptr;  // medium
    QSlider* Slider3 = nullptr;  // loose
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;

    // Sets the three positions without the checks a user's move goes through.
    void SetPositions(int tight, int medium, int loose);
    // Writes each position followed by "%" into its label.
    void FixValues();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Whether a user may move a slider to the value, given the other two.
    bool allowed(const QSlider* slider, int value) const;
    void changed(QSlider* slider, int value);

    int previous_[3] = {55, 40, 25};
    bool setting_ = false;
};
