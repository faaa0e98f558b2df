#pragma once

#include <QDialog>

#include <functional>

#include "textmining/SpellerSettings.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

// "Speller configuration": the installed spelling dictionaries with check boxes and the two
// options of the document spell check.
class TSpellConfigDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSpellConfigDlg(QWidget* parent = nullptr);

    void LoadSpellerOptions();
    void SaveSpellerOptions();
    // The dialog's current choice, as the speller is built from it.
    KMisc::TSpellerChoice Choice() const;

    // Asks which dictionary files to install; a file dialog unless a test sets it.
    std::function<QStringList()> chooseDictionaryFiles;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BitBtn1Click();
    void BitBtn2Click();

    QLabel* Languages;
    QListWidget* DictionaryList;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QCheckBox* IgnoreUppercase;
    QCheckBox* IgnoreNumbers;
    bool filling_ = false;
};
