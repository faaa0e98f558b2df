#pragma once

#include <QDialog>

#include <functional>

#include "ai/CodingPreview.h"

class QMenu;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// "Coding Preview": the result of an AI classification before anything reaches the project, the
// code tree with each code's count and percentage beside one row per answer and its codes. The
// edits change the preview's rows and store together; "Apply" hands over to `apply`, which writes
// codes and codings, and closes the dialog when it succeeded.
class TCodingPreviewDlg : public QDialog {
    Q_OBJECT
public:
    TCodingPreviewDlg(AIOpenEnded::TCodingPreview& preview, QWidget* parent = nullptr);

    std::function<bool()> apply;
    // Asks for a name (caption, prompt, preset); empty when cancelled.
    std::function<QString(const QString&, const QString&, const QString&)> askText;
    // Asks to pick one of the choices; -1 when cancelled.
    std::function<int(const QString&, const QStringList&)> askChoice;

    void ApplyBtnClick();
    void NewCodeBtnClick();
    void EditCodeBtnClick();
    void DeleteCodeBtnClick();
    void Merge1Click();
    void FilterBtnClick();
    void Add1Click();
    void RemoveCode(const QString& code);
    void StatClick();

    // For the tests and the journey.
    QTreeWidget* tree() const { return CodeList_; }
    QTableWidget* grid() const { return AGrid_; }
    bool selectItem(const QString& name);
    void selectRow(int row);
    QString shownStat(const QString& name) const;

private:
    void fillTree();
    void fillGrid();
    void applyFilter();
    void refreshButtons();
    codebook::CodeItem* selectedItem() const;
    int selectedRow() const;
    QString ask(const QString& caption, const QString& prompt, const QString& preset);
    int choose(const QString& question, const QStringList& choices);

    AIOpenEnded::TCodingPreview& preview_;
    QTreeWidget* CodeList_ = nullptr;
    QTableWidget* AGrid_ = nullptr;
    QPushButton *ApplyBtn_ = nullptr, *NewBtn_ = nullptr, *EditBtn_ = nullptr, *DeleteBtn_ = nullptr;
    QPushButton *MergeBtn_ = nullptr, *FilterBtn_ = nullptr;
    QMenu* gridMenu_ = nullptr;
};
