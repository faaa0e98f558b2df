#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

#include "ai/AIOpenEnded.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Suggested Codes": the categories a model proposed, under their themes, for the user to edit
// and then apply, ask again ("Retry") or cancel. Every proposal of one review is kept so that
// "<" and ">" step between them; the caller makes one dialog per review.
class TSuggestedCodesDlg : public QDialog {
    Q_OBJECT
public:
    enum { Retry = 2 };
    explicit TSuggestedCodesDlg(QWidget* parent = nullptr);

    // Runs the dialog modally; tests put their own in place.
    std::function<int(QDialog*)> execDialog;
    // Asks for a name (caption, prompt, preset); empty when cancelled.
    std::function<QString(const QString&, const QString&, const QString&)> askText;

    // Shows a proposal; on Apply the lists hold the version chosen with the user's edits.
    AIOpenEnded::Review Execute(QStringList& categories, QStringList& themes, const QString& root);

    void New1Click();
    void Edit1Click();
    void Delete1Click();
    void PriorBtnClick();
    void NextBtnClick();
    void RetryClick();
    void RefreshButtons();

    // For the tests and the journey.
    QTreeWidget* tree() const { return CodeList_; }
    bool selectItem(const QString& name);
    int versions() const { return int(categoryVersions_.size()); }
    bool priorEnabled() const;

private:
    void fillTree();
    void updateList();
    void loadVersion(int index);
    QString ask(const QString& caption, const QString& prompt, const QString& preset);

    QTreeWidget* CodeList_ = nullptr;
    QPushButton *NewBtn_ = nullptr, *EditBtn_ = nullptr, *DeleteBtn_ = nullptr;
    QPushButton *PriorBtn_ = nullptr, *NextBtn_ = nullptr;
    QStringList categoryVersions_, themeVersions_;
    int current_ = -1;
    QString root_;
    bool modified_ = false;
    QStringList* categories_ = nullptr;
    QStringList* themes_ = nullptr;
};
