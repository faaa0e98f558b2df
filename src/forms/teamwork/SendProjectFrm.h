#pragma once

// "Send by Email": a copy of the open project, of all its cases or only the filtered ones, with
// or without its report pages, zipped and handed to the mail client for the recipients typed.
// The copying and sending are the main window's (send); the dialog stays open when they cannot
// go on (the folder for an archived copy not chosen, a copy or hand-over that failed).

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TSendProjectDlg : public QDialog {
    Q_OBJECT

public:
    // filterActive: a case filter with a filter text is on, so "Currently filtered data only"
    // means something.
    TSendProjectDlg(const QString& projectName, bool filterActive, QWidget* parent = nullptr);
    ~TSendProjectDlg() override;

    QString projectName() const;
    QString recipients() const;
    bool filteredOnly() const;
    bool clearOutput() const;
    bool keepCopy() const;

    // Set by the main window: builds and sends the copy; false keeps the dialog open.
    std::function<bool(TSendProjectDlg&)> send;

    void OKBtnClick();

private:
    void refreshOk();

    QLineEdit* ProjectName = nullptr;
    QLineEdit* Recipients = nullptr;
    QCheckBox* FilteredOnly = nullptr;
    QCheckBox* ClearOutput = nullptr;
    QCheckBox* KeepCopy = nullptr;
    QPushButton* OKBtn = nullptr;
};
