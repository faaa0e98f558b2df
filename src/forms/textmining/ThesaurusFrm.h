#pragma once

// "Thesaurus Editor": the categories of the thesaurus with their words; new, changed and
// deleted categories, and Insert, which hands "@" and the chosen name to the caller.

#include <QDialog>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class TThesaurusEditorDlg;

class TThesaurusDlg : public QDialog {
    Q_OBJECT
public:
    // editor: the category editor the New and Edit buttons show.
    TThesaurusDlg(TThesaurusEditorDlg& editor, QWidget* parent = nullptr);

    QLabel* Label1;
    QListWidget* CatList;
    QLabel* Label2;
    QListWidget* WordList;
    QPushButton* NewBtn;
    QPushButton* DeleteBtn;
    QPushButton* EditBtn;
    QPushButton* InsertBtn;
    QPushButton* BitBtn2;

    void FillCatList();
    void RefreshDialog();
    void ShowContent();
    void NewBtnClick();
    void EditBtnClick();
    void DeleteBtnClick();
    void InsertBtnClick();

    // Shows the category editor modally; tests answer it.
    std::function<int(QDialog*)> execDialog;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int execEditor();
    void selectName(const QString& name);
    QString selectedName() const;

    TThesaurusEditorDlg& editor_;
};
