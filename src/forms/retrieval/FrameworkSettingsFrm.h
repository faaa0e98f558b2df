#pragma once

// The Quotation Matrix Settings dialog: which codes give the rows, which documents are read, what
// each cell holds, how excerpts are separated and closed, the font and the number of excerpts per
// cell. The choices live in the project's [QUOTATION] section; "Run" stores them and builds the
// matrix.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

#include "retrieval/coding/QuotationMatrix.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TMain;

// What the Coding by Variable window hands over: its documents, its code choice and its
// columns, and the key of the current case among those columns.
struct QuotationCrosstab {
    QStringList docVars;
    bool codeAll = true;
    QString codesText;  // the window's code list as check-list text
    QString variable;   // the tabulating variable (left out of the added variables)
    QStringList headers, keys;
    std::function<QString()> caseKey;
};

class TFrameworkSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFrameworkSettingsDlg(TMain& main, QWidget* parent = nullptr);

    QRadioButton* CodeAll = nullptr;
    QRadioButton* CodeSelected = nullptr;
    QListWidget* CodesList = nullptr;
    QLabel* MemoLabel = nullptr;
    QListWidget* MemoList = nullptr;
    QListWidget* VarList = nullptr;
    QCheckBox* isCaseDescriptor = nullptr;
    QComboBox* CellContent = nullptr;
    QComboBox* CommentType = nullptr;
    QCheckBox* isQuotes = nullptr;
    QCheckBox* CommentLabel = nullptr;
    QCheckBox* isCommentColor = nullptr;
    QFontComboBox* FontList = nullptr;
    QSpinBox* FontSize = nullptr;
    QRadioButton* isLineSeparator = nullptr;
    QRadioButton* isCoder = nullptr;
    QRadioButton* IsStringSeparator = nullptr;
    QLineEdit* StringSeparator = nullptr;
    QCheckBox* isRemoveEmpty = nullptr;
    QSpinBox* MaxQuotes = nullptr;
    QPushButton* RunBtn = nullptr;

    // Fills the controls (from the crosstab window when crosstab is given), shows the dialog and,
    // on "Run", builds and shows the matrix. False when the dialog was cancelled.
    bool Execute(const QuotationCrosstab* crosstab);
    void RefreshButtons();
    // "Run": every key but "Codes" written, the dialog closed with OK.
    void RunBtnClick();
    // The choices as the settings file keeps them.
    FrameworkFrm::QuotationSettings Settings() const;
    // What the matrix builder needs from the controls.
    FrameworkFrm::BuildInput BuildInputOf(bool crosstab) const;

    // Runs the dialogs modally (this one, the matrix and its own); tests fill them in.
    std::function<int(QDialog*)> execDialog;

private:
    TMain& main_;
    const QuotationCrosstab* crosstab_ = nullptr;
};
