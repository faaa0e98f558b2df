#pragma once

// The main window's commands that change codings in every document at once: deleting, merging
// and splitting codes (menu Codes and the code tree's popup), clearing all codings and
// retrieving misplaced codes (menu File > Maintenance). The work is done by the codebook
// library (FastChangeCodes, CodeMerge); these handlers ask, show progress and refresh.

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QDialog;
class TCodebookCommands;
class TDocumentCoding;
class TMain;

namespace codebook {
class Codebook;
struct CodingsPassResult;
struct CodingsPassTarget;
}

class TCodeOperations : public QObject {
    Q_OBJECT
public:
    TCodeOperations(TMain& main, TDocumentCoding& coding, TCodebookCommands& commands);

    void DeleteCodeClick();
    void MergeCodeClick();
    void Splitcode1Click();
    void Clearcodings1Click();
    void Findlostcodings1Click();
    // "Combine...": a code per combination of the groups of the dialog's list, coded wherever the
    // group-1 code is overlapped by all the others.
    void Combine1Click();
    // "Search && Replace...": the codings of a code one by one, each given another code on
    // request; the replacements are logged when the dialog closes.
    void Replace1Click();
    // Enables the commands for the selected item (menu and popup).
    void RefreshCommands();

    // Runs a pass over every case with the progress window and Stop; false (the user told)
    // when it failed or was stopped, and then nothing changed. A failure after the change was
    // committed is told too, and counts as done.
    bool runPass(const QString& title, const std::function<codebook::CodingsPassResult(
                                           const codebook::CodingsPassTarget&, const std::function<bool(double)>&)>& pass,
                 int* matched = nullptr);

    // Tests replace these: running a dialog and asking for a text (false: cancelled).
    std::function<int(QDialog*)> execDialog;
    std::function<bool(const QString& caption, const QString& prompt, QString& text)> askText;

private:
    int runDialog(QDialog* dialog);
    bool ask(const QString& caption, const QString& prompt, QString& text);
    void log(const QString& code, const QString& text, const QString& details, int category);
    // Renames or deletes the codings of oldCode (FastChangeCodes) with progress.
    bool changeCodes(const QString& oldCode, const QString& newCode, bool deleteText, int* matched = nullptr);
    void saveCodebook();
    // After a pass: the shown case is read again and the marks redrawn.
    void refreshView();

    TMain& main_;
    TDocumentCoding& coding_;
    TCodebookCommands& commands_;
    codebook::Codebook& codebook_;
    // This object's items in the code tree's popup, null while there is no popup.
    QAction* deleteItem_ = nullptr;
    QAction* mergeItem_ = nullptr;
    QAction* splitItem_ = nullptr;
    QAction* combineItem_ = nullptr;
    QAction* replaceItem_ = nullptr;
};
