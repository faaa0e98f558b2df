// The coding preview's AI operations and its sentiment views: the stability test, the switch
// between "User Sentiment" and "Pros && Cons", and the crosstab of codes by sentiment.

#include "forms/ai/CodePreviewFrm.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QTableWidget>

#include "ai/AISentiment.h"
#include "ai/AIStability.h"
#include "codebook/CodeTreeModel.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "forms/ai/GridResponseDfm.h"

using AIOpenEnded::TCodingPreview;

namespace {

// Lists the names of the codes in tree order, starting at item 1, so the first item is never
// included. The stability test and the crosstab both take their codes from here.
QStringList PreviewCodeNames(const TCodingPreview& preview)
{
    QStringList out;
    const QVector<codebook::CodeItem*> items = preview.Tree().Items();
    for (int i = 1; i < items.size(); ++i)
        if (TCodingPreview::IsACode(items[i])) out << items[i]->Name();
    return out;
}

}  // namespace

// Gives an empty text when there is no sentiment data or the row is out of range.
QString TCodingPreviewDlg::sentimentLabel(int row) const
{
    return sentiment_ ? sentiment_->Labels().value(row) : QString();
}

// Turns the plain preview into a sentiment preview with four columns. The pointer is kept and used
// at once, so it must not be null and must stay valid while the dialog uses it. Each call creates
// the buttons anew, so it is meant for one call per dialog.
void TCodingPreviewDlg::SetSentiment(AISentiment::TSentimentPreview* sentiment)
{
    sentiment_ = sentiment;
    codesColumn_ = 3;
    AGrid_->setColumnCount(4);
    AGrid_->setHorizontalHeaderLabels(
        {QStringLiteral("Case"), QStringLiteral("Text"), QStringLiteral("Sentiment"), QStringLiteral("Codes")});
    isUsers_ = new QRadioButton(QStringLiteral("User Sentiment"), this);
    isFeatures_ = new QRadioButton(QStringLiteral("Pros && Cons"), this);
    CrosstabBtn_ = new QPushButton(QStringLiteral("Crosstab"), this);
    CrosstabBtn_->setObjectName(QStringLiteral("CrosstabBtn"));
    CrosstabBtn_->setToolTip(QStringLiteral("Crosstab codes by sentiment"));
    // All three widgets go in at the same index, each pushing the earlier ones to the right.
    // Inserting in reverse gives User Sentiment, Pros && Cons, Crosstab, then the stretch.
    const int at = tools_->count() - 1;  // before the stretch
    tools_->insertWidget(at, CrosstabBtn_);
    tools_->insertWidget(at, isFeatures_);
    tools_->insertWidget(at, isUsers_);
    (sentiment_->userView ? isUsers_ : isFeatures_)->setChecked(true);
    connect(isUsers_, &QRadioButton::clicked, this, &TCodingPreviewDlg::isUsersClick);
    connect(isFeatures_, &QRadioButton::clicked, this, &TCodingPreviewDlg::isFeaturesClick);
    connect(CrosstabBtn_, &QPushButton::clicked, this, &TCodingPreviewDlg::CrosstabBtnClick);
    fillGrid();
    StatClick();
}

void TCodingPreviewDlg::isUsersClick() { switchView(true); }
void TCodingPreviewDlg::isFeaturesClick() { switchView(false); }

// Rebuilds the preview's rows for the other view and selects the same case again. It is called by
// the radio buttons and also by the stability test, which is why it sets the buttons itself.
void TCodingPreviewDlg::switchView(bool userView)
{
    if (!sentiment_) return;
    const int row = selectedRow();
    // The case is remembered, not the row index, because Build replaces the rows and an index
    // would then point elsewhere.
    const qint64 kept = row >= 0 ? AISentiment::TSentimentPreview::CaseOf(preview_.Rows()[row].number) : 0;
    sentiment_->userView = userView;
    if (isUsers_->isChecked() != userView) isUsers_->setChecked(userView);
    if (isFeatures_->isChecked() == userView) isFeatures_->setChecked(!userView);
    if (FilterBtn_->isChecked()) FilterBtn_->setChecked(false);
    sentiment_->Build(preview_);
    // Drops the columns of the stability runs, which belong to the pros-and-cons rows only;
    // restoreRunColumns brings them back for that view.
    AGrid_->setColumnCount(4);
    fillGrid();
    StatClick();
    if (!userView) restoreRunColumns();
    // A case can have two rows in the pros-and-cons view; the first one found is selected.
    for (int r = 0; r < preview_.Rows().size(); ++r)
        if (AISentiment::TSentimentPreview::CaseOf(preview_.Rows()[r].number) == kept) {
            AGrid_->selectRow(r);
            AGrid_->scrollToItem(AGrid_->item(r, 0), QAbstractItemView::PositionAtCenter);
            break;
        }
}

// Recreates the columns of earlier stability runs from the stored cells. Run 1 goes to column 4,
// run 2 to column 5, after the four fixed columns.
void TCodingPreviewDlg::restoreRunColumns()
{
    if (!sentiment_ || sentiment_->runCount <= 0) return;
    AGrid_->setColumnCount(4 + sentiment_->runCount);
    for (int run = 1; run <= sentiment_->runCount; ++run)
        AGrid_->setHorizontalHeaderItem(3 + run, new QTableWidgetItem(QStringLiteral("RUN #") + QString::number(run)));
    // Cells are matched by the signed row number, which tells the pros row of a case from its cons
    // row and does not depend on the row's position.
    for (const auto& cell : sentiment_->runCells)
        for (int r = 0; r < preview_.Rows().size(); ++r)
            if (preview_.Rows()[r].number == cell.rowNumber)
                AGrid_->setItem(r, 3 + cell.run, new QTableWidgetItem(cell.cell));
    for (int c = 3; c < AGrid_->columnCount(); ++c) AGrid_->resizeColumnToContents(c);
    AGrid_->resizeRowsToContents();
}

// Finds the preview row that a reply line answers, or -1 when it names none. It is the reverse of
// the keys that CrosscheckBtnClick writes into its data.
int TCodingPreviewDlg::realRow(const QString& line) const
{
    if (sentiment_ && !sentiment_->userView) {
        const QString key = AIStability::ProsConsKey(line);
        if (key.isEmpty()) return -1;
        const qint64 n = key.section(u'.', 0, 0).toLongLong();
        const QString mark = key.section(u'.', 1, 1);
        // Key "12.1" stands for the pros row, number 12, and "12.2" for the cons row, number -12.
        // Any other mark, or a number that cannot be read, gives 0 and the line is ignored.
        const qint64 wanted = mark == u"1" ? n : mark == u"2" ? -n : 0;
        if (wanted == 0) return -1;
        for (int r = 0; r < preview_.Rows().size(); ++r)
            if (preview_.Rows()[r].number == wanted) return r;
        return -1;
    }
    const int n = KMisc::GetFirstInteger(line, 4);
    if (n == KMisc::MissingInt) return -1;
    for (int r = 0; r < preview_.Rows().size(); ++r)
        if (AISentiment::TSentimentPreview::CaseOf(preview_.Rows()[r].number) == n) return r;
    return -1;
}

// Has the responses classified a second time, sets the new codes beside the present ones in an
// added RUN column, and shows the agreement report.
void TCodingPreviewDlg::CrosscheckBtnClick()
{
    if (sentiment_) {
        // The view is switched before the run is counted. In the other order restoreRunColumns
        // would already add an empty column for this run, and the column added below would be one
        // too many.
        if (sentiment_->userView) switchView(false);
        ++sentiment_->runCount;
    }
    // Blocks further clicks while the request runs; both ways out below enable the dialog again.
    setEnabled(false);
    const QStringList treeCodes = PreviewCodeNames(preview_);
    AIStability::TStabilityTest test(treeCodes);
    const QFontMetrics metrics(AGrid_->font());
    // Returns a run of blanks at least as wide as the label in the grid's font. It starts with one
    // blank per character and adds more until the width is reached.
    test.equalSpace = [&metrics](const QString& label) {
        QString blanks(label.size(), u' ');
        while (metrics.horizontalAdvance(blanks) < metrics.horizontalAdvance(label)) blanks += u' ';
        return blanks;
    };
    QStringList data;
    // Taken after the switch of view, since Build refills these rows.
    const QVector<TCodingPreview::Row>& rows = preview_.Rows();
    for (const TCodingPreview::Row& row : rows) {
        // Each row becomes three lines: its key, its text and an empty line. With sentiment the
        // key is "<12.1>" or "<12.2>", without it "<12>".
        QString key = QString::number(AISentiment::TSentimentPreview::CaseOf(row.number));
        if (sentiment_) key += row.number < 0 ? QStringLiteral(".2") : QStringLiteral(".1");
        data << u'<' + key + u'>' << row.text << QString();
    }
    QStringList reply;
    const bool done = classifyAgain && classifyAgain(data, AIStability::ClassificationCodes(treeCodes), reply);
    if (!done) {
        // Takes the count back, so that the next run gets this number and no empty column appears
        // when the view is restored.
        if (sentiment_) --sentiment_->runCount;
        setEnabled(true);
        return;
    }
    // With sentiment this index equals 3 + run, the place where restoreRunColumns puts the run
    // later: after two runs there are six columns, and run 3 goes to index 6.
    const int column = AGrid_->columnCount();
    AGrid_->setColumnCount(column + 1);
    const int run = sentiment_ ? sentiment_->runCount : ++stabilityRuns_;
    AGrid_->setHorizontalHeaderItem(column, new QTableWidgetItem(QStringLiteral("RUN #") + QString::number(run)));
    // Each row gets an item now, because the loop below calls setText on it without a null check.
    for (int r = 0; r < AGrid_->rowCount(); ++r) AGrid_->setItem(r, column, new QTableWidgetItem(QString()));
    QSet<int> seen;
    for (const QString& line : reply) {
        const int r = realRow(line);
        // A row answered twice keeps its first answer, so that its codes count once.
        if (r < 0 || seen.contains(r)) continue;
        seen.insert(r);
        // Compares the row's present codes with those of the reply. The test object also gathers
        // what its report shows, so it must see each row once at most.
        const QString cell = test.CompareRow(rows[r].codes, AIStability::ReplyCodes(line));
        AGrid_->item(r, column)->setText(cell);
        // Stored under the row number so that the result survives a switch of view; empty cells
        // need no record.
        if (sentiment_ && !cell.isEmpty()) sentiment_->runCells.push_back({run, rows[r].number, cell});
    }
    if (showTable)
        showTable(QStringLiteral("Stability test"), test.Title(), test.ReportTable(), AIStability::TStabilityTest::Alignments());
    else
        ShowGridResponse(QStringLiteral("Stability test"), test.Title(), test.ReportTable(),
                         AIStability::TStabilityTest::Alignments(), table, nullptr, this);
    AGrid_->resizeColumnToContents(column);
    AGrid_->resizeRowsToContents();
    setEnabled(true);
}

void TCodingPreviewDlg::Refine1Click()
{
    const codebook::CodeItem* item = selectedItem();
    if (!TCodingPreview::IsACode(item) || !refine) return;
    // The name is copied first, because refining may change the tree and the item should not be
    // relied on afterwards.
    const QString code = item->Name();
    setEnabled(false);
    QString message;
    refine(code, message);
    if (!message.isEmpty()) KMisc::hvShowMessage(message);
    // The tree may have changed whatever came back: it is shown again with its counts.
    fillTree();
    fillGrid();
    if (AGrid_->columnCount() > codesColumn_) AGrid_->resizeColumnToContents(codesColumn_);
    AGrid_->resizeRowsToContents();
    StatClick();
    setEnabled(true);
}

// Counts codes against sentiment classes, writes the indicator file and then opens the crosstab.
// The window receives the file's path, so it is opened only once the file is complete.
void TCodingPreviewDlg::CrosstabBtnClick()
{
    if (!sentiment_) return;
    const QStringList classes = sentiment_->Classes();
    const QStringList codes = PreviewCodeNames(preview_);
    const AISentiment::Crosstab t =
        AISentiment::BuildCrosstab(classes, codes, sentiment_->CrosstabRows(preview_), sentiment_->userView,
                                   sentiment_->PreviewValid());
    const QString tabFile = AISentiment::SentimentTabFile();
    QSaveFile f(tabFile);
    QByteArray bytes;
    for (const QString& l : t.tabLines) bytes += l.toUtf8() + "\r\n";
    // QSaveFile replaces the target only on commit, so a failed or short write leaves an earlier
    // file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        KMisc::hvShowMessage(QStringLiteral("Cannot write ") + tabFile);
        return;
    }
    // The class and code lists are the same ones the counts were built from, so the matrix and its
    // labels agree in order.
    if (crosstab)
        crosstab(preview_.Tree().Root(), classes, sentiment_->userView, t.counts, codes,
                 sentiment_->PreviewValid(), tabFile);
}
