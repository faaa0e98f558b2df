#pragma once

// "Deviation Table": for every group of the coding-by-variable crosstab, the codes used much
// more and much less than expected, by the crosstab's residuals.

#include <QDialog>
#include <QStringList>
#include <QVector>

#include <functional>

#include "statistics/TopWords.h"

class QMenu;
class QSlider;
class QSpinBox;
class QTableWidget;
class QToolButton;
class QPushButton;
class TCodeFreqDlg;

class TTopWordsDlg : public QDialog {
    Q_OBJECT
public:
    TTopWordsDlg(TCodeFreqDlg& owner, QWidget* parent = nullptr);
    ~TTopWordsDlg() override;

    // Builds the table from the crosstab in residuals and shows it modally.
    int Execute(const QVector<QStringList>& residualGrid, int groups);
    // Without showing (tests and Execute).
    void Load(const QVector<QStringList>& residualGrid, int groups);

    void DisplayTable();
    void DisplayWordGrid();
    void SetDisplayKind(int kind);
    void FlipClick();
    void RemoveClick();
    void ChartClick();
    // The segments of the current cell's code in its group's cases, in the list of hits.
    void RetrieveClick();
    void CheckButtons();
    // "Change font ": the grid's font (its header bold), then the grid laid out again.
    void ChangeFontClick();
    // "Copy to clipboard" / "Copy table": the whole grid as tab-delimited text, as HTML or as a
    // picture, without the highlight of a selected code.
    void CopyAsText();
    void CopyAsHtml();
    void CopyAsBitmap();
    // "Append table to report", "Save crosstab", "Print crosstab".
    void AppendClick();
    void SaveClick();
    void PrintClick();
    // The context menu's items follow the current cell.
    void PopupMenuPopup();

    int displayKind() const { return kind_; }
    bool flipped() const { return flipped_; }
    const TopWords::Lists& lists() const { return lists_; }
    const TopWords::Layout& layout() const { return layout_; }
    QString selectedText() const { return selected_; }

    std::function<int(QDialog*)> execDialog;
    std::function<bool(QFont&)> chooseFont;

    QTableWidget* WGrid = nullptr;
    QSpinBox* NbWords = nullptr;
    QSlider* CriteriaLevel = nullptr;
    QToolButton* KindBtn = nullptr;
    QPushButton* FlipBtn = nullptr;
    QPushButton* ChartBtn = nullptr;
    QPushButton* RemoveBtn = nullptr;
    QPushButton* RetrieveBtn = nullptr;
    QPushButton* FontBtn = nullptr;
    QPushButton* CopyBtn = nullptr;
    QPushButton* ReportBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* PrintBtn = nullptr;
    QMenu* CopyMenu = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* CodeRetrieval1 = nullptr;
    QAction* Chart1 = nullptr;
    QAction* Remove1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cellSelected(int row, int column);
    void clearHighlight();
    QString tableText() const;
    QString tableHtml() const;
    QString variableName() const;

    TCodeFreqDlg& owner_;
    QVector<QStringList> agrid_;
    int groups_ = 0;
    TopWords::Lists lists_;
    TopWords::Layout layout_;
    int kind_ = TopWords::dkBoth;
    bool flipped_ = false;
    bool colors_ = true;
    bool creating_ = true;
    QString selected_;
};
