#pragma once

#include <functional>

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;
class TNewWord;

// The stop-word editor: edits StopWordsFrm::CustomStopList, which is replaced and normalised on
// OK only.
class TStopwordsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TStopwordsDlg(QWidget* owner = nullptr);

    QListWidget* StopListView2;
    QPushButton* AddExclusionBtn;
    QPushButton* RemoveBtn;
    QPushButton* Editbtn;
    QPushButton* ImportBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // Runs the entry dialog; true on OK. Replaceable so that tests answer for the user.
    std::function<bool(TNewWord&)> RunEntryDialog;
    // The ".stop" file to import; empty when the user cancels. Replaceable for tests.
    std::function<QString()> ChooseImportFile;

    // Fills the list, shows the editor modally and applies the list on OK.
    bool Execute();
    void LoadFromCustomList();
    void ApplyToCustomList();
    QStringList Items() const;

    void AddExclusionBtnClick();
    void RemoveBtnClick();
    void EditbtnClick();
    void ImportBtnClick();
    void RefreshButtons();

private:
    bool holds(const QString& entry) const;
    void addSorted(const QString& entry);
    // Normalises the list box as a stop list.
    void FixStopListView();
};

namespace StopWordsFrm {
extern TStopwordsDlg* StopwordsDlg;
}
