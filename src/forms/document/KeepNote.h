#pragma once

// The project notepad: a sizeable window beside the main window with one free-form rich text
// per project. Showing it loads the text from the project, hiding it stores it back; its size
// and place are kept in the project's options.

#include <QHash>
#include <QMainWindow>

#include <functional>

#include <memory>

class QAction;
class QMenu;
class QPrinter;
class TDM;
class TFindDialog;
class TWPRichText;

class TKeepNote : public QMainWindow {
    Q_OBJECT
public:
    // dm gives the open project's data module (none: nothing is loaded or stored).
    TKeepNote(std::function<TDM*()> dm, QWidget* parent = nullptr);
    ~TKeepNote() override;

    TWPRichText* Memo1() const { return memo1_; }
    // A menu item by its name ("Cut1", "PageMode1", ...), null when there is none.
    QAction* action(const QString& name) const;

    void ClearText();
    // "Insert Date & Time": the stamp and a line break at the caret, in place of the selection.
    void InsertDateTime();
    // "To Pagehold": the whole notepad as a report page "Project memo".
    void ToPagehold();
    // Writes the text into the project now (hiding does it too).
    void SaveNote();

    // "&Find..." and "&Replace...": the modeless dialogs, working on this editor alone.
    TFindDialog* ShowFindDialog(bool replace);
    // Find Next in the notepad from the selection; false (and a message) when nothing is found.
    bool FindNext(TFindDialog* dialog);
    // Replace (the selection when it matches, then on to the next) or Replace All.
    void Replace(TFindDialog* dialog, bool all);
    // "Draft mode" (false) / "Page mode" (true).
    void SetPageMode(bool page);
    // The text popup, its items enabled for the selection and the clipboard as the Edit menu's.
    QMenu* TextPopup() const { return popup_; }
    void TextPopupPopup();
    // "Printer setup...": the printer that "&Print" prints on.
    void PrinterSetup();
    QPrinter& Printer();

    // Runs a file dialog, a printer dialog or the confirmation; tests put their own in place.
    std::function<QString(bool save)> chooseFile;
    std::function<bool(QPrinter&)> setUpPrinter;
    // Shows the text popup at a point of the editor; tests put their own in place.
    std::function<void(QMenu*, const QPoint&)> popupMenu;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildMenus();
    void buildFileMenu();
    void buildEditMenu();
    void buildViewMenus();
    void buildPopup();
    // A menu item, found again by action() under its name.
    QAction* add(QMenu* menu, const QString& caption, const QString& name);
    void updateEditItems();
    void enableEditItems(QAction* cut, QAction* copy, QAction* paste) const;
    void print();

    std::function<TDM*()> dm_;
    TWPRichText* memo1_ = nullptr;
    QString fileName_;
    QMenu* popup_ = nullptr;
    QHash<QString, QAction*> actions_;
    TFindDialog* findDlg_ = nullptr;
    TFindDialog* replaceDlg_ = nullptr;
    std::unique_ptr<QPrinter> printer_;
};
