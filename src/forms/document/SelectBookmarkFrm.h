#pragma once

// "Coded segment selection": one of several codings that cover the same spot, each shown with
// its text and memo.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
class TWPRichText;

class TSelectBookmarkDlg : public QDialog {
    Q_OBJECT
public:
    TSelectBookmarkDlg(TWPRichText& view, QWidget* parent = nullptr);

    QLabel* Label = nullptr;
    QTableWidget* BGrid = nullptr;
    QPushButton* OkBtn = nullptr;

    // One row per coding name, in the given order: number, its text (and memo), the name.
    void Fill(const QStringList& names, const QStringList& memoLabels, int currentMemoType);
    // Clicking a row selects its coding in the document view; every click makes it current.
    void BGridSelectCell(int row, int column);
    QString SelectedName() const;

private:
    TWPRichText& view_;
};

namespace SelectBookmarkFrm {

// The chosen coding name, or empty when the dialog is cancelled. exec runs the dialog modally
// (its own exec when unset).
QString SelectABookmark(TWPRichText& view, const QStringList& names, QWidget* parent,
                        const std::function<int(QDialog*)>& exec = {});

}  // namespace SelectBookmarkFrm
