#pragma once

// The conversion wizard for the exports of another tool's project: the user exports documents
// and node reports into the folders "Documents" and "Nodes" beside the project file, picks that
// file and the new project's name, and the wizard makes the project. The import itself runs
// headless in the exchange library; here are only its questions and messages.

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QTextDocument;

class TInstructionDlg : public QDialog {
    Q_OBJECT
public:
    // projectFile: the project chosen in the wizard, for the link that makes the two folders.
    explicit TInstructionDlg(QString* projectFile, QWidget* parent = nullptr);

    // "Print": the instructions on the default printer.
    void PrintBtnClick();
    // Prints the instructions; tests replace it. Without it the default printer is used.
    std::function<void(QTextDocument&)> printDocument;

private:
    void linkClicked(const QUrl& url);
    QString* projectFile_;
    QTextBrowser* text_ = nullptr;
};

class TImportNVivoDlg : public QDialog {
    Q_OBJECT
public:
    explicit TImportNVivoDlg(QWidget* parent = nullptr);

    // The new project made by the last run; empty when none was made.
    QString Result() const { return result_; }
    // Asks for the project and the new project's name, imports and closes.
    void Button1Click();

private:
    void linkClicked(const QUrl& url);
    bool ImportNvivo(const QString& projectFile, const QString& packageFile);

    QTextBrowser* intro_ = nullptr;
    QPushButton* importBtn_ = nullptr;
    QPushButton* closeBtn_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QString projectFile_;
    QString result_;
};
