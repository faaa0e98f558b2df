#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// "Searching for files": every document of the ticked kinds below a folder. The running count
// shows while the search goes on; OK asks before the found files are handed back.
class TImportFoldersDlg : public QDialog {
    Q_OBJECT
public:
    explicit TImportFoldersDlg(QWidget* parent = nullptr);
    // The ticks are kept for the next run.
    ~TImportFoldersDlg() override;

    void OkBtnClick();
    void CheckButtons();
    void SpeedButton1Click();
    // The files the last search found, in the order found.
    const QStringList& ExtractedList() const { return extracted_; }

    QLineEdit* FolderName;
    QToolButton* SpeedButton1;
    QCheckBox *CheckBox1, *isTextFile, *isRTFFile, *isPDFfile, *isWordFile, *isHTMLFile, *isPowerpoint, *isEbook,
        *isOpenOffice, *isPictureFile;
    QLabel* LblNumberFound;
    QPushButton *OkBtn, *BitBtn1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QStringList extracted_;
    bool firstShow_ = true;
};
