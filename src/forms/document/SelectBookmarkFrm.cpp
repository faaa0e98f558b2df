/*
 * Lets the user choose among several codings by showing the text and memo of each in a grid row.
 * SelectABookmark is the entry point: it fills the dialog, fits its height to the rows, runs it
 * and returns the chosen name. The document view is shared with the caller: Fill borrows its
 * selection and puts it back, while a click on a row moves it for good, even if the dialog is then
 * cancelled.
 */
#include "forms/document/SelectBookmarkFrm.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "document/CommentMemo.h"
#include "forms/richtext/WPRichText.h"
#include "document/CodingCommands.h"

TSelectBookmarkDlg::TSelectBookmarkDlg(TWPRichText& view, QWidget* parent) : QDialog(parent), view_(view) {
    setObjectName(QStringLiteral("SelectBookmarkDlg"));
    setWindowTitle(QStringLiteral("Coded segment selection"));
    auto* layout = new QVBoxLayout(this);
    Label = new QLabel(QStringLiteral("Highlight the proper coded segment, then click the <b>Select</b> button"), this);
    Label->setTextFormat(Qt::RichText);
    layout->addWidget(Label);
    BGrid = new QTableWidget(0, 3, this);
    BGrid->setObjectName(QStringLiteral("BGrid"));
    BGrid->setHorizontalHeaderLabels({QStringLiteral("No."), QStringLiteral("Code segment"), QString()});
    BGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    BGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    BGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BGrid->verticalHeader()->hide();
    BGrid->setWordWrap(true);
    BGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The hidden column keeps the full coding name, which the click handler and SelectedName read
    // back, since the visible text doesn't contain it as such.
    BGrid->setColumnHidden(2, true);
    layout->addWidget(BGrid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    OkBtn->setText(QStringLiteral("Select"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(BGrid, &QTableWidget::cellClicked, this, &TSelectBookmarkDlg::BGridSelectCell);
    resize(520, 360);
}

void TSelectBookmarkDlg::Fill(const QStringList& names, const QStringList& memoLabels, int currentMemoType) {
    BGrid->setRowCount(int(names.size()));
    richtext::RichText& m = view_.Memo();
    // The text of a coding is read by selecting it in the live document, so the user's selection
    // is remembered here and restored after the loop.
    const int start = m.SelStart(), length = m.SelLength();
    for (int i = 0; i < names.size(); ++i) {
        m.BookmarkSelect(names[i], true);
        QString code, date, coder, memo, key;
        MainUnit::GetCodeInfo(names[i], code, date, coder, memo, key);
        int words = 0;
        QString text = KMisc::CleanText(m.SelText(), words, u' ', true).trimmed();
        // The memo follows the coded text in the same cell, after an empty line; a coding without
        // a memo shows its text alone.
        if (!memo.isEmpty())
            text += QStringLiteral("\r\n\r\n") + KMisc::NoHighlight(KMisc::FixComments(memo, true, memoLabels, currentMemoType));
        auto* number = new QTableWidgetItem(QString::number(i + 1));
        number->setTextAlignment(Qt::AlignCenter);
        BGrid->setItem(i, 0, number);
        BGrid->setItem(i, 1, new QTableWidgetItem(text));
        BGrid->setItem(i, 2, new QTableWidgetItem(names[i]));
    }
    m.SetSelection(start, length);
    BGrid->resizeRowsToContents();
    // Four pixels are added to each fitted height, with a limit of 400 so that one long passage
    // can't fill the grid: 30 becomes 34, and 398 becomes 400.
    for (int i = 0; i < BGrid->rowCount(); ++i)
        BGrid->setRowHeight(i, std::min(400, BGrid->rowHeight(i) + 4));
    // The first row is preselected, so Select works without a click. This emits no cellClicked, so
    // the view and CurrentGCodeS stay unchanged until the user clicks a row.
    if (BGrid->rowCount() > 0) BGrid->selectRow(0);
}

void TSelectBookmarkDlg::BGridSelectCell(int row, int column) {
    if (row < 0 || row >= BGrid->rowCount()) return;
    const QString name = BGrid->item(row, 2)->text();
    if (column <= 1) {
        view_.Memo().BookmarkSelect(name, true);
        // BookmarkSelect has to come first, because the scroll position is taken from the
        // selection it makes.
        view_.ScrollToPosition(view_.Memo().SelStart());
        view_.viewport()->update();
    }
    MainUnit::CurrentGCodeS = name;
}

// With no names there is no current row, and the result is empty, the same as for a cancelled
// dialog.
QString TSelectBookmarkDlg::SelectedName() const {
    const int row = BGrid->currentRow();
    return row >= 0 && BGrid->item(row, 2) ? BGrid->item(row, 2)->text() : QString();
}

namespace SelectBookmarkFrm {

QString SelectABookmark(TWPRichText& view, const QStringList& names, QWidget* parent,
                        const std::function<int(QDialog*)>& exec) {
    TSelectBookmarkDlg dialog(view, parent);
    dialog.Fill(names, MemoTypeFrm::MemoTypeStrings, MainUnit::CurrentCommentType);
    if (parent) {
        // As high as all rows need, at most 80 % of the window, centred on it.
        int wanted = dialog.BGrid->horizontalHeader()->height() + 120;
        for (int i = 0; i < dialog.BGrid->rowCount(); ++i) wanted += dialog.BGrid->rowHeight(i);
        const int height = std::min(wanted, int(parent->height() * 0.8));
        dialog.resize(dialog.width(), std::max(200, height));
    }
    const int result = exec ? exec(&dialog) : dialog.exec();
    return result == QDialog::Accepted ? dialog.SelectedName() : QString();
}

}  // namespace SelectBookmarkFrm
