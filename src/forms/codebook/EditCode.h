#pragma once

// The code dialog ("Code definition"): defines new codes, creates the categories they are filed
// under and edits existing codes. The checks and changes of its OK button live in the codebook
// library (ApplyCodeDefinition); this window gathers the fields and shows the outcome.

#include <QDialog>
#include <QString>
#include <QToolButton>

#include <functional>

#include "codebook/CodeDefinition.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace codebook {
class Codebook;
class CodeItem;
}

// A button that shows and chooses a colour (a Windows colour value).
class TColorButton : public QToolButton {
    Q_OBJECT
public:
    explicit TColorButton(QWidget* parent = nullptr);
    qint32 Value() const { return value_; }
    void SetValue(qint32 value);
    // Picks a colour as the user does (the colour dialog on the present colour).
    std::function<bool(qint32& value)> chooseColor;

signals:
    void colorChosen(qint32 value);

private:
    qint32 value_ = 255;
};

class TEditCodeDlg : public QDialog {
    Q_OBJECT
public:
    TEditCodeDlg(codebook::Codebook& codebook, QWidget* parent = nullptr);

    // Prepares the dialog for its mode; selected is the code tree's selected item (the code to
    // edit in edit mode).
    void Initialize(codebook::CodeDialogMode mode, codebook::CodeItem* selected);
    // OK or Add.
    void OKBtnClick();
    // The code added or edited last.
    codebook::CodeItem* ResultCode() const { return result_; }
    // Whether the last OK renamed the edited code, and its name before.
    bool Renamed() const { return renamed_; }
    QString OldName() const { return oldName_; }

    QLineEdit* CodeName = nullptr;
    QLineEdit* CategoryName = nullptr;
    QComboBox* CatList = nullptr;
    QToolButton* TreeButton = nullptr;
    QPlainTextEdit* CodeDescription = nullptr;
    QPlainTextEdit* CodeKeywords = nullptr;
    QLineEdit* CodeShortCut = nullptr;
    TColorButton* CodeColor = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    // Says what OK or Add still waits for; hidden once they are enabled.
    QLabel* RequiredHint = nullptr;
    // Its text for a name typed or not and a category typed or not (empty when both are).
    static QString RequiredText(bool named, bool filed);

    // The command log (set by the main window).
    codebook::CodebookLogFn keepLog;
    // Runs the subcategory picker; tests replace it.
    std::function<int(QDialog*)> execDialog;

    // Unit state kept for the whole run: the preset name another window hands in, the colour
    // last chosen and the hue of the automatic colour rule.
    static QString PresetName;
    static qint32 RememberedColor;
    static int AutoHue;
    // The program setting "Assign next color to new code".
    static bool AssignNextColor;
    static void ResetEditCode();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void LoadCats();
    void fieldsChanged();
    void clearFields();
    void TreeButtonClick();

    codebook::Codebook& codebook_;
    codebook::CodeDialogMode mode_ = codebook::CodeDialogMode::ManyCodes;
    codebook::CodeItem* edited_ = nullptr;
    codebook::CodeItem* result_ = nullptr;
    bool renamed_ = false;
    QString oldName_;
    QStringList categoryPaths_;
};
