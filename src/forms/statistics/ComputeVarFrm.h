#pragma once

#include "statistics/ComputeVar.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class TDM;
class QToolButton;
namespace codebook {
class CodeTreeModel;
}

// What the main window hands to the dialogs that work on codings.
struct TCodingVarsInput {
    QStringList codes;      // the codes, codes with hidden stripes and virtual groups, in tree order
    QStringList docVars;    // document and image variables, in field order
    QStringList imageVars;  // those of them that hold images
    QString currentDocVar;  // ticked when the dialog opens
    QStringList otherVars;  // the other variables (string, numeric, date...) but the record id
    const codebook::CodeTreeModel* tree = nullptr;  // for the code-selection button
};

namespace ComputeVarFrm {
// Kept while the program runs: the measure chosen last, and whether the warning on too many
// codes per case was shown since the code or variable lists last changed.
extern int LastMeasure;
extern bool WarningShown;
void ResetComputeVarFrm();
}  // namespace ComputeVarFrm

// The "Compute Variables" dialog in its two modes: measures of codings ("Compute variables") or
// the coded material itself ("Extract Variables"). The pass, the checks and the change of the
// case table are the statistics library's; the dialog gathers the options and shows the preview.
class TComputeVarDlg : public QDialog {
    Q_OBJECT
public:
    TComputeVarDlg(TDM& dm, const TCodingVarsInput& input, ComputeVar::TCaseSource& source, bool extraction,
                   CaseTableChange::TUndoSnapshot* undo, QWidget* parent = nullptr);

    // Restores the options of a logged "VCO" command (lines "<B>caption</B> value").
    void LoadLogOptions(const QString& optionText);
    ComputeVar::TOptions options() const;
    // Whether the last OK changed the case table.
    bool changed() const { return changed_; }

private:
    void UpdateButtons();
    void UpdateAndPreview();
    void ResetWarning();
    void PreviewBtnClick();
    void OkBtnClick();
    void RunPreview();
    QString measureText() const;

    TDM& dm_;
    TCodingVarsInput input_;
    ComputeVar::TCaseSource& source_;
    bool extraction_;
    CaseTableChange::TUndoSnapshot* undo_;
    bool changed_ = false;
    bool updating_ = false;

    QListWidget* MemoList;
    QLabel* StatLabel;
    QComboBox* cbStatType;
    QListWidget* CodesList;
    QToolButton* sbSelectCodes = nullptr;
    QRadioButton* isCodeName;
    QRadioButton* isPrefix;
    QLineEdit* VarName;
    QGroupBox* OutputGroup;
    QRadioButton* Occ1;
    QRadioButton* rbMultiNumeric;
    QRadioButton* rbMultiPolynomial;
    QRadioButton* rbMultiString;
    QRadioButton* rbCompoundString;
    QLabel* NbVarLabel;
    QSpinBox* NbVar;
    QCheckBox* isOrdered;
    // Extraction.
    QGroupBox* ExtractGroup;
    QComboBox* cbVarType;
    QRadioButton* rbFirstOccurrence;
    QRadioButton* rbConcatenate;
    QLabel* SizeLabel;
    QSpinBox* StringSize;
    QLabel* DelimiterLabel;
    QLineEdit* edDelimiter;
    QGroupBox* DateGroup;
    QRadioButton* isMDY;
    QRadioButton* isDMY;
    QRadioButton* isYMD;
    QGroupBox* RemoveGroup;
    QRadioButton* rbAllCodings;
    QRadioButton* rbExtractionCodings;
    QRadioButton* rbNocoding;
    QCheckBox* cbDeleteText;

    QTableWidget* DGrid;
    QPushButton* PreviewBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};
