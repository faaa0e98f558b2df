#pragma once

// "Category Editor": the name and the words of one thesaurus category.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TThesaurusEditorDlg : public QDialog {
    Q_OBJECT
public:
    explicit TThesaurusEditorDlg(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* CatName;
    QLabel* Label2;
    QPlainTextEdit* CatContent;
    QPushButton* OKBtn;
    QPushButton* BitBtn2;

    // The name and the content as typed.
    QString Name() const;
    QString Content() const;
    void SetEntry(const QString& name, const QString& content);
    void RefreshButtons();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
