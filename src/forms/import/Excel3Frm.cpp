/*
 * Lets the user pick one sheet of a loaded workbook, look at its first cells and turn it into a
 * tab file. The caller sets TabFileName and calls LoadSpreadsheet first; that call fills book_,
 * whose sheets stand in the same order as the entries of the sheet list, so the list's current
 * index selects the sheet for preview and conversion alike. The dialog accepts only after
 * WriteTabFile has reported success; a bad range or a failed write leaves it open with the user's
 * choices intact.
 */
#include "forms/import/Excel3Frm.h"

#include "core/KMiscMessages.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The preview shows at most this many rows and columns of a sheet.
constexpr int kPreviewRows = 200;
// Together the two limits cap the grid at 200 x 100 = 20,000 cell items, however large the sheet
// is.
constexpr int kPreviewColumns = 100;

}  // namespace

TImportSpreadsheetDlg::TImportSpreadsheetDlg(QWidget* owner, SpreadsheetImport::Rules rules)
    : QDialog(owner), rules_(rules) {
    setWindowTitle(QStringLiteral("Import "));
    SheetList = new QComboBox;
    AllBtn = new QRadioButton(QStringLiteral("All"));
    RangeBtn = new QRadioButton(QStringLiteral("Range"));
    RangeEdit = new QLineEdit;
    // Backspace, digits, ":" and upper-case letters only.
    RangeEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Z:]*")), RangeEdit));
    RangeEdit->setVisible(false);
    AllBtn->setChecked(true);
    NextBtn = new QPushButton(rules == SpreadsheetImport::Rules::Spreadsheet ? QStringLiteral("Next >") : QStringLiteral("Import"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"));
    PreviewBtn = new QPushButton(QStringLiteral("Preview >>"));
    Preview = new QTableWidget;
    Preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Preview->setVisible(false);

    auto* selection = new QHBoxLayout;
    selection->addWidget(new QLabel(QStringLiteral("SHEET SELECTION")));
    selection->addWidget(SheetList, 1);
    selection->addWidget(AllBtn);
    selection->addWidget(RangeBtn);
    selection->addWidget(RangeEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PreviewBtn);
    buttons->addStretch();
    buttons->addWidget(NextBtn);
    buttons->addWidget(CancelBtn);
    auto* box = new QVBoxLayout(this);
    box->addLayout(selection);
    box->addWidget(Preview, 1);
    box->addLayout(buttons);

    connect(RangeBtn, &QRadioButton::toggled, RangeEdit, &QLineEdit::setVisible);
    connect(NextBtn, &QPushButton::clicked, this, &TImportSpreadsheetDlg::ConvertSpreadsheet);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(PreviewBtn, &QPushButton::clicked, this, &TImportSpreadsheetDlg::PreviewBtnClick);
    // A hidden preview is left alone, because PreviewBtnClick refills it each time it opens.
    connect(SheetList, &QComboBox::currentIndexChanged, this, [this] {
        if (Preview->isVisible()) fillPreview();
    });
}

bool TImportSpreadsheetDlg::LoadSpreadsheet(const QString& fileName) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // When ReadWorkbook throws, the assignment never happens, so the earlier book_ and the
        // sheet list stay in place and still match.
        book_ = kv::sheets::ReadWorkbook(fileName);
    } catch (const kv::sheets::ESheetError& e) {
        QApplication::restoreOverrideCursor();
        KMisc::hvShowMessage(e.message());
        return false;
    }
    QApplication::restoreOverrideCursor();
    // book_ has to be replaced before the list is refilled: clearing and adding entries changes
    // the current index, and with the preview open that runs fillPreview on book_ at once.
    SheetList->clear();
    for (const kv::sheets::Sheet& s : book_.sheets) SheetList->addItem(s.title);
    SheetList->setCurrentIndex(book_.sheets.empty() ? -1 : 0);
    setWindowTitle(QStringLiteral("Import ") + QFileInfo(fileName).fileName());
    return !book_.sheets.empty();
}

void TImportSpreadsheetDlg::ConvertSpreadsheet() {
    const int index = SheetList->currentIndex();
    if (index < 0 || size_t(index) >= book_.sheets.size()) return;
    const kv::sheets::Sheet& sheet = book_.sheets[size_t(index)];
    SpreadsheetImport::Rect rect;
    if (RangeBtn->isChecked()) {
        // The validator limits only which characters can be typed, so an empty edit or "::" gets
        // this far and RangeOf has to judge the form.
        if (!SpreadsheetImport::RangeOf(RangeEdit->text(), rect)) {
            KMisc::hvShowMessage(QStringLiteral("Not a valid range"));
            return;
        }
    } else {
        rect = SpreadsheetImport::AllOf(sheet, rules_);
        const QString leftOut = SpreadsheetImport::LeftOutColumns(sheet, rules_);
        // This message is for information only; the conversion goes on with rect afterwards.
        if (!leftOut.isEmpty()) KMisc::hvShowMessage(leftOut);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok = SpreadsheetImport::WriteTabFile(sheet, rect, rules_, TabFileName, error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        KMisc::hvShowMessage(error);
        return;
    }
    accept();
}

void TImportSpreadsheetDlg::PreviewBtnClick() {
    const bool open = !Preview->isVisible();
    Preview->setVisible(open);
    PreviewBtn->setText(open ? QStringLiteral("« Preview") : QStringLiteral("Preview »"));
    if (open) fillPreview();
    adjustSize();
}

void TImportSpreadsheetDlg::fillPreview() {
    const int index = SheetList->currentIndex();
    Preview->clear();
    if (index < 0 || size_t(index) >= book_.sheets.size()) return;
    const kv::sheets::Sheet& s = book_.sheets[size_t(index)];
    // A sheet of 5000 rows and 12 columns gives a grid of 200 by 12; a smaller sheet is shown
    // whole.
    const int rows = std::min(s.usedRows(), kPreviewRows), columns = std::min(s.usedColumns(), kPreviewColumns);
    Preview->setRowCount(rows);
    Preview->setColumnCount(columns);
    QStringList labels;
    // ColumnLabel counts from 1 while the grid and cell() count from 0, so grid column 0 carries
    // the label of column 1.
    for (int c = 1; c <= columns; ++c) labels << SpreadsheetImport::ColumnLabel(c);
    Preview->setHorizontalHeaderLabels(labels);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) Preview->setItem(r, c, new QTableWidgetItem(s.cell(r, c)));
}

TImportOpenForm::TImportOpenForm(QWidget* owner) : TImportSpreadsheetDlg(owner, SpreadsheetImport::Rules::OpenDocument) {}
