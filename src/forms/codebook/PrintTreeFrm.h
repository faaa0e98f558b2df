#pragma once

// "Print Codebook": the code tree printed in columns on the chosen printer, with the settings
// of the project.

#include <QDialog>
#include <QHash>

#include <functional>

#include "codebook/PrintTree.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QSpinBox;
class TDocumentCoding;

class TPrintTreeDlg : public QDialog {
    Q_OBJECT
public:
    // The codebook and the code tree's font are the coding's.
    TPrintTreeDlg(TDocumentCoding& coding, QWidget* parent);
    ~TPrintTreeDlg() override;

    QLineEdit* TitleText() const { return titleText_; }
    QSpinBox* FontSize() const { return fontSize_; }
    QSpinBox* LastColNo() const { return lastColNo_; }
    QCheckBox* box(const char* name) const;
    QComboBox* PrinterList() const { return printerList_; }

    // Reads the settings from the controls (and the controls from settings).
    PrintTree::TPrintSettings Settings() const;
    void SetSettings(const PrintTree::TPrintSettings& settings);

    void CheckButtons();
    void PrintBtnClick();
    // Pages printed by the last job.
    int pagesPrinted() const { return pages_; }

    // Sets up the printer before the job; tests print to a PDF file instead. Unset, the chosen
    // printer of the list is used.
    static std::function<void(QPrinter&)> PreparePrinter;

private:
    // The option boxes by their names.
    QHash<QString, QCheckBox*> boxes_;
    TDocumentCoding& coding_;
    QLineEdit* titleText_ = nullptr;
    QSpinBox* fontSize_ = nullptr;
    QSpinBox* lastColNo_ = nullptr;
    QComboBox* printerList_ = nullptr;
    QLabel* content_ = nullptr;
    int pages_ = 0;
};
