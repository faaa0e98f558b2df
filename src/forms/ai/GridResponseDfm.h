#pragma once

#include <QDialog>
#include <QString>

#include <functional>

#include "forms/ai/AIUsageFrm.h"

class QLabel;
class QTableWidget;

// A table shown in a window of its own: a title, a grid made of TAB-separated lines (the first
// the header) with a column alignment per letter ("L", "R", "C"), and the table outputs.
class TGridResponse : public QDialog {
    Q_OBJECT
public:
    TGridResponse(TAIUsageDlg::TableCommands commands, QWidget* parent = nullptr);

    void Fill(const QString& caption, const QString& title, const QString& table, const QString& alignments);
    void CopyTable(bool html);

    QTableWidget* grid() const { return AGrid_; }
    QLabel* titleLabel() const { return TitleLabel_; }

private:
    TAIUsageDlg::TableCommands commands_;
    QLabel* TitleLabel_ = nullptr;
    QTableWidget* AGrid_ = nullptr;
};

// Shows the table modally in a new TGridResponse; execDialog runs it when given (tests).
void ShowGridResponse(const QString& caption, const QString& title, const QString& table, const QString& alignments,
                      const TAIUsageDlg::TableCommands& commands, const std::function<int(QDialog*)>& execDialog,
                      QWidget* parent);
