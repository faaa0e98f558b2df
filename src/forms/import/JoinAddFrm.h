#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

// Converts a data file into the working table of the append commands, with the importers that
// have windows of their own installed for the time.
bool ConvertAppendSource(QWidget* parent, const QString& file);

// "Table": appends the cases of another data file or project to the open one, every record or
// only those whose key variables match no case.
class TJoinAdd : public QDialog {
    Q_OBJECT
public:
    explicit TJoinAdd(QWidget* parent = nullptr);

    // The whole command for one file: converts or extracts it, asks for the mode and keys, adds
    // the cases and reports how many. Returns the number of cases added. recordAs, when given,
    // is the file recorded for monitoring (fileName being a copy of it).
    int AppendFile(const QString& fileName, const QString& recordAs = QString());

    void RefreshButtons();
    void IncludeBtnClick();

    // Shows this dialog modally (tests drive it); unset, exec runs.
    std::function<int(QDialog*)> execDialog;

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QListWidget* ListBox1;  // "&Common variables:"
    QListWidget* ListBox2;  // "&Key variables:"
    QPushButton* IncludeBtn;
    QRadioButton* isAllCases;
    QRadioButton* isNewCases;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    QStringList items(const QListWidget* list) const;
    bool fromCommon_ = true;  // what IncludeBtn moves: common to key, or back
};
