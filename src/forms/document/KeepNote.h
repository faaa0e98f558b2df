#pragma once

// The project notepad: a sizeable window beside the main window with one free-form rich text
// per project. Showing it loads the text from the project, hiding it stores it back; its size
// and place are kept in the project's options.

#include <QMainWindow>

#include <functional>

class QAction;
class QPrinter;
class TDM;
class TWPRichText;

class TKeepNote : public QMainWindow {
    Q_OBJECT
public:
    // dm gives the open project's data module (none: nothing is loaded or stored).
    TKeepNote(std::function<TDM*()> dm, QWidget* parent = nullptr);

    TWPRichText* Memo1() const { return memo1_; }
    QAction* action(const QString& name) const;

    void ClearText();
    // "Insert Date & Time": the stamp and a line break at the caret, in place of the selection.
    void InsertDateTime();
    // "To Pagehold": the whole notepad as a report page "Project memo".
    void ToPagehold();
    // Writes the text into the project now (hiding does it too).
    void SaveNote();

    // Runs a file dialog, a printer dialog or the confirmation; tests put their own in place.
    std::function<QString(bool save)> chooseFile;
    std::function<bool(QPrinter&)> setUpPrinter;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildMenus();
    void updateEditItems();
    void print();

    std::function<TDM*()> dm_;
    TWPRichText* memo1_ = nullptr;
    QString fileName_;
};
