#pragma once

// The saved-query dialog: every window that keeps named settings saves and loads them here. The
// dialog knows nothing of what a query means; it stores the line of text the window hands over.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "mainwindow/CaseFilter.h"
#include "retrieval/coding/SavedQueries.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TQueryDlg : public QDialog, public FilterEx::SavedQueryStore {
    Q_OBJECT
public:
    explicit TQueryDlg(QWidget* parent = nullptr);
    ~TQueryDlg() override;

    // Where the open project keeps its queries; unset while no project is open.
    void setStorage(QueryFrm::QueryStorage storage);
    bool hasStorage() const { return store_ != nullptr; }
    // The current user, the author of saved queries.
    std::function<QString()> currentUser;
    // Runs the dialog modally; tests replace it to act in the dialog and close it.
    std::function<int(QDialog*)> execDialog;
    // The input box of Rename and Edit description, and the file chooser of Import; tests
    // replace them. An empty answer with ok false is a cancel.
    std::function<QString(const QString& title, const QString& prompt, const QString& text, bool* ok)> inputBox;
    std::function<QString()> chooseImportFile;

    // FilterEx::SavedQueryStore, used by every window with saved queries.
    QString ExistingQueryTypes() override;
    void SaveQuery(QChar type, const QString& description, const QString& content) override;
    QString LoadQuery(QChar type) override;
    // Reads the store (migrating a legacy file) and recomputes the types; after a project opens.
    void GetQueryTypes();

    QTreeWidget* QList = nullptr;
    QLineEdit* NameEdit = nullptr;
    QComboBox* NameCombo = nullptr;
    QPlainTextEdit* Description = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* OpenBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* ImportBtn = nullptr;
    QMenu* PopupMenu = nullptr;

    void SaveBtnClick();
    void ImportBtnClick();
    void Delete1Click();
    void Rename1Click();
    void EditDescription1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadLists();
    void QListClick(QTreeWidgetItem* item);
    void QListDblClick(QTreeWidgetItem* item);
    void UpdateButtons();
    bool saveNow();
    void RefreshQueryTypes();
    void reselect(int row);
    QString selectedName() const;
    int runDialog();

    std::unique_ptr<QueryFrm::QueryStore> store_;
    bool saveMode_ = true;
    QChar type_;
    QString content_;
    QStringList names_;  // the current type's names, sorted without regard to case
};
