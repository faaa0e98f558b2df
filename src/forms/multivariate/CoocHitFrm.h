#pragma once

// The list of co-occurring pairs of codings behind a co-occurrence count ("List of Hits"): one
// row per pair, the case, the document variable, the two items and the text of each coding.
// Selecting a row shows both codings in the main window's document view.

#include <QDialog>
#include <QString>
#include <QVector>

#include "multivariate/cooccurrence/Cooccurrence.h"

class QTableWidget;
class QCheckBox;
class QMenu;
class QToolButton;
class TMain;
class THitTableCommands;
namespace services {
struct WindowServices;
}

namespace Coochitfrm {
// The list's base caption, taken from the form's caption.
extern QString CHitDlgCaption;
// The variables last added as columns, each followed by ";".
extern QString OldHitVarList;
}  // namespace Coochitfrm

class TCoocHitDlg : public QDialog {
    Q_OBJECT
public:
    TCoocHitDlg(TMain& main, services::WindowServices& services, QWidget* parent);
    // The column order is kept for the next list.
    ~TCoocHitDlg() override;

    QTableWidget* HitGrid = nullptr;
    QToolButton* SpeedButton2 = nullptr;  // "Save table to disk"
    QToolButton* SpeedButton3 = nullptr;  // "Print table"
    QToolButton* SaveToReport = nullptr;  // "Append table to report"
    QToolButton* QuoteBtn = nullptr;
    QToolButton* WordCloudBtn = nullptr;  // word cloud of "First" and "Second"
    QToolButton* VarList = nullptr;  // "Add variables:"
    QMenu* VarMenu = nullptr;
    QCheckBox* isMultilines = nullptr;

    // Empties the grid: the hidden key column and "Case", "Variable", "Codes", "First", "Second".
    void InitializeGrid();
    // One row per hit, then the caption counts them.
    void setHits(const QVector<Cooccurrence::CoocHit>& hits);
    int GetColPos(const QString& header) const;
    int hitCount() const;
    void HitGridSelectCell(int row);
    void QuoteBtnClick();
    // The case table's variables offered as columns (not the record id, documents or images),
    // those added last time ticked.
    void LoadVar();
    // The ticked variables become columns after "Second", filled from each hit's case.
    void VarListClose();
    // "Multilines": rows grow to their wrapped text, else keep the default height.
    void isMultilinesClick();
    // The headers in the order the user sees them.
    QStringList shownColumns() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TMain& main_;
    // The hand-over of the list to the text-mining companion.
    THitTableCommands* table_ = nullptr;
    QVector<Cooccurrence::CoocHit> hits_;
    bool filling_ = false;
    QStringList addedVars_;
    void loadColumnOrder();
};
