#pragma once

#include "charts/BubblePlot.h"

#include <QDialog>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTableWidget;
class QToolButton;
class TCodeFreqDlg;
class TMain;

// The "Bubble Chart": a crosstab or co-occurrence table as a grid of circles whose areas follow
// the values, with size, colours, fonts, title, flipping, removal, segment retrieval (crosstab
// source) and picture output. Made by its opener for one use.
class TBubblePlotDlg : public QDialog {
    Q_OBJECT
public:
    TBubblePlotDlg(TMain& main, QWidget* parent = nullptr);

    BubblePlotDFM::TBubbleModel model;

    // A coding-by-variable crosstab (its grid and value columns).
    void LoadData(TCodeFreqDlg& source);
    // A co-occurrence table: whole (kind 0) or the selected block (kind 1).
    void LoadCoocdata(const QVector<QStringList>& grid, int kind, const QRect& block, const QString& title);

    void BubbleSizeChanging(int size);
    void ColoringTypeChange();
    void SetColorClick();
    void FlipClick();
    void RemoveRowsClick();
    void RemoveColumnsClick();
    void TitleFontClick();
    void LabelFontClick();
    void RetrieveSegmentsClick();
    // The picture of the chart and its four outputs.
    QImage Picture() const;
    void CopyClick();
    void SaveClick();
    void PrintClick();
    void AppendClick();

    // The selected data cells.
    QSet<BubblePlotDFM::Cell> selectedCells() const;
    // Fills the grid from the model.
    void showGrid();

    std::function<int(QDialog*)> execDialog;
    std::function<bool(kv::chart::TColor&)> chooseColor;
    std::function<bool(QFont&)> chooseFont;

    QPlainTextEdit* TitleBox = nullptr;
    QTableWidget* BGrid = nullptr;
    QSlider* BubbleSize = nullptr;
    QComboBox* ColoringType = nullptr;
    QLabel* FontStr1 = nullptr;
    QLabel* FontStr2 = nullptr;
    QPushButton* TitleFontBtn = nullptr;
    QPushButton* LabelFontBtn = nullptr;
    QToolButton* FlipBtn = nullptr;
    QToolButton* CopyBtn = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* AppendBtn = nullptr;
    QAction* SetColor1 = nullptr;
    QAction* RemoveRows1 = nullptr;
    QAction* RemoveColumns1 = nullptr;
    QAction* RetrieveSegments1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool codeColor(const QString& code, kv::chart::TColor& color) const;
    void sizeHeaders();
    void showFontStrings();

    TMain& main_;
    TCodeFreqDlg* crosstab_ = nullptr;
    bool first_ = true;
    QAction* separator_ = nullptr;
};
