#pragma once

// The markers of the topics on a map: "Automatic Generation" makes a series of distinct markers
// from a colour palette (kept in the program settings), "Placemark" sets each topic's marker by
// hand (kept in the project's [MARKERS] section).

#include <QColor>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace GISMarkersFrm {
// The generation settings of the program as the markers are made from them.
QStringList GeneratedMarkers(int n);
// The palette names offered, in their numbering order from 1.
QStringList PaletteNames();
}  // namespace GISMarkersFrm

class TGISGenerateMarkersDlg : public QDialog {
    Q_OBJECT
public:
    explicit TGISGenerateMarkersDlg(QWidget* parent = nullptr);
    // Appends n marker specifications; with showDialog the user confirms first (nothing appended
    // on Cancel). False when cancelled.
    bool Generate(int n, QStringList& list, bool showDialog);
    void LoadSettings();
    void SaveSettings();

    QRadioButton* Order1 = nullptr;
    QRadioButton* Order2 = nullptr;
    QRadioButton* Order3 = nullptr;
    QComboBox* ColorPalette = nullptr;
    QSpinBox* MarkerSize = nullptr;
    QCheckBox* isOutline = nullptr;
    QCheckBox* isOverwrite = nullptr;
    QPushButton* OutlineColor = nullptr;
    QPushButton* OkBtn = nullptr;
    std::function<int(QDialog*)> execDialog;
    std::function<QColor(const QColor&)> chooseColor;

private:
    void showColor();
    quint32 outline_ = 0;
};

class TGISPlaceMarkDlg : public QDialog {
    Q_OBJECT
public:
    explicit TGISPlaceMarkDlg(const QStringList& topics, QWidget* parent = nullptr);
    void LoadSymbols();
    void SaveSymbols();
    void GenerateBtnClick();
    void CatListItemSelectedChange();
    // The specification of a topic as the tree holds it.
    QString specOf(const QString& topic) const;

    QTreeWidget* CatList = nullptr;
    QComboBox* SymbolList = nullptr;
    QPushButton* FillBtn = nullptr;
    QSpinBox* Size = nullptr;
    QPushButton* OutlineColorBtn = nullptr;
    QCheckBox* Outline = nullptr;
    QPushButton* GenerateBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    std::function<int(QDialog*)> execDialog;
    std::function<QColor(const QColor&)> chooseColor;
    std::function<QString()> choosePicture;

private:
    void controlsChanged();
    void setSpec(int row, const QString& spec);
    quint32 fill_ = 0x0000FF, outline_ = 0xC0C0C0;
    QString picture_;
    bool loading_ = false;
};
