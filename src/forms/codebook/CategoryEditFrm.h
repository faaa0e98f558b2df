#pragma once

// The category editor ("Category Editor"): name, description and default colour of a category.

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TColorButton;

namespace codebook {
class Codebook;
class CodeItem;
}

class TCategoryEditDlg : public QDialog {
    Q_OBJECT
public:
    TCategoryEditDlg(codebook::Codebook& codebook, codebook::CodeItem* category, QWidget* parent = nullptr);
    // Changing the colour offers to give it to everything below the category.
    void ColorChanged(qint32 color);
    void OKBtnClick();

    QLineEdit* CatName = nullptr;
    QPlainTextEdit* CatDescription = nullptr;
    TColorButton* CatColor = nullptr;
    QPushButton* OKBtn = nullptr;

private:
    codebook::Codebook& codebook_;
    codebook::CodeItem* category_;
};
