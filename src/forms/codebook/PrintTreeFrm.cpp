/*
 * Lets the user set up a printout of the code tree and prints it. The constructor builds the
 * controls and loads the project's settings into them; Settings and SetSettings convert between
 * controls and the settings structure, and the destructor saves the final state. PrintBtnClick
 * measures the paper and fonts, has PrintTree::LayoutCodebook turn the tree into a list of drawing
 * steps, and then replays these in order on the printer. Option boxes are reached by name through
 * boxes_, which must be filled before anything calls box().
 */
#include "forms/codebook/PrintTreeFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "codebook/Codebook.h"
#include "core/KMiscFolders.h"
#include "forms/document/DocumentCoding.h"
#include "platform/runtime/DateTime.h"

std::function<void(QPrinter&)> TPrintTreeDlg::PreparePrinter;

namespace {

// The name serves both as the object name and as the key in boxes_.
struct TreeBoxSpec {
    const char* name;
    const char* caption;
};
// The names must match those passed to box() exactly. The table's order is the order of creation,
// not of the layout.
const TreeBoxSpec kTreeBoxes[] = {
    {"isTitle", "Title:"},
    {"isFooter", "Footer"},
    {"isFilename", "Project name"},
    {"isPageNumber", "Page number"},
    {"isDate", "Date"},
    {"isPageBreak", "Start new page on root category"},
    {"isSplitCat", "Separate categories with an extra line"},
    {"isDescription", "Print description"},
    {"isKeywords", "Print keywords"},
};

// Drops the folder and only the last extension: "Study.v2.dat" gives "Study.v2". The result
// selects the settings to load and is also passed to the layout.
QString projectName() {
    return QFileInfo(KMisc::ProjectFile).completeBaseName();
}

}  // namespace

TPrintTreeDlg::TPrintTreeDlg(TDocumentCoding& coding, QWidget* parent) : QDialog(parent), coding_(coding) {
    setObjectName(QStringLiteral("PrintTreeDlg"));
    setWindowTitle(QStringLiteral("Print Codebook"));
    titleText_ = new QLineEdit(this);
    titleText_->setObjectName(QStringLiteral("TitleText"));
    fontSize_ = new QSpinBox(this);
    fontSize_->setObjectName(QStringLiteral("FontSize"));
    // The ranges also limit what SetSettings puts in: a stored size of 25 becomes 20, and 0
    // columns become 1.
    fontSize_->setRange(3, 20);
    lastColNo_ = new QSpinBox(this);
    lastColNo_->setObjectName(QStringLiteral("LastColNo"));
    lastColNo_->setRange(1, 7);
    printerList_ = new QComboBox(this);
    printerList_->setObjectName(QStringLiteral("PrinterList"));
    QStringList printers = QPrinterInfo::availablePrinterNames();
    printers.sort(Qt::CaseInsensitive);
    printerList_->addItems(printers);
    // If the default printer is not in the list, the first entry stays selected. With no printers
    // at all the text is empty, a case PrintBtnClick checks.
    printerList_->setCurrentText(QPrinterInfo::defaultPrinterName());
    for (const TreeBoxSpec& b : kTreeBoxes) {
        auto* box = new QCheckBox(QString::fromUtf8(b.caption), this);
        box->setObjectName(QString::fromLatin1(b.name));
        boxes_.insert(QString::fromLatin1(b.name), box);
    }
    content_ = new QLabel(QStringLiteral("Content:"), this);

    auto* layout = new QVBoxLayout(this);
    auto* printer = new QHBoxLayout;
    printer->addWidget(printerList_, 1);
    auto* properties = new QPushButton(QStringLiteral("Properties..."), this);
    properties->setObjectName(QStringLiteral("PropertiesBtn"));
    printer->addWidget(properties);
    layout->addLayout(printer);
    auto* title = new QHBoxLayout;
    title->addWidget(box("isTitle"));
    title->addWidget(titleText_, 1);
    layout->addLayout(title);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Font size:"), fontSize_);
    form->addRow(QStringLiteral("Number of columns:"), lastColNo_);
    layout->addLayout(form);
    for (const char* name : {"isDescription", "isKeywords", "isPageBreak", "isSplitCat", "isFooter"})
        layout->addWidget(box(name));
    auto* footer = new QHBoxLayout;
    footer->addSpacing(20);
    footer->addWidget(content_);
    for (const char* name : {"isFilename", "isPageNumber", "isDate"}) footer->addWidget(box(name));
    layout->addLayout(footer);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* print = new QPushButton(QStringLiteral("Print"), this);
    print->setObjectName(QStringLiteral("PrintBtn"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(print);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Connected before the settings are loaded, so the footer's options follow the box from the
    // start.
    connect(box("isFooter"), &QCheckBox::toggled, this, &TPrintTreeDlg::CheckButtons);
    connect(print, &QPushButton::clicked, this, &TPrintTreeDlg::PrintBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(properties, &QPushButton::clicked, this, [this] {
        QPrinter p(QPrinterInfo::printerInfo(printerList_->currentText()));
        QPrintDialog(&p, this).exec();
    });
    // Has to come last, as it writes to all the controls created above.
    SetSettings(PrintTree::LoadPrintSettings(projectName()));
}

// Saves however the dialog was closed, Cancel included. The controls can still be read here
// because Qt deletes child widgets in the base class destructor, which runs after this body.
TPrintTreeDlg::~TPrintTreeDlg() {
    PrintTree::SavePrintSettings(Settings());
}

// Returns null for an unknown name, and the callers in this class use the result without a test,
// so a misspelt name crashes.
QCheckBox* TPrintTreeDlg::box(const char* name) const {
    return boxes_.value(QString::fromLatin1(name));
}

// The file name, page number and date flags are reported as ticked even while the footer is off,
// so they have to be read together with the footer flag.
PrintTree::TPrintSettings TPrintTreeDlg::Settings() const {
    PrintTree::TPrintSettings s;
    s.titleText = titleText_->text();
    s.fontSize = fontSize_->value();
    s.columns = lastColNo_->value();
    s.title = box("isTitle")->isChecked();
    s.footer = box("isFooter")->isChecked();
    s.filename = box("isFilename")->isChecked();
    s.pageNumber = box("isPageNumber")->isChecked();
    s.date = box("isDate")->isChecked();
    s.pageBreak = box("isPageBreak")->isChecked();
    s.splitCat = box("isSplitCat")->isChecked();
    s.description = box("isDescription")->isChecked();
    s.keywords = box("isKeywords")->isChecked();
    return s;
}

void TPrintTreeDlg::SetSettings(const PrintTree::TPrintSettings& s) {
    titleText_->setText(s.titleText);
    fontSize_->setValue(s.fontSize);
    lastColNo_->setValue(s.columns);
    box("isTitle")->setChecked(s.title);
    box("isFooter")->setChecked(s.footer);
    box("isFilename")->setChecked(s.filename);
    box("isPageNumber")->setChecked(s.pageNumber);
    box("isDate")->setChecked(s.date);
    box("isPageBreak")->setChecked(s.pageBreak);
    box("isSplitCat")->setChecked(s.splitCat);
    box("isDescription")->setChecked(s.description);
    box("isKeywords")->setChecked(s.keywords);
    // The toggled signal comes only when the footer box changes. If it already had the loaded
    // state, nothing else would update the options that depend on it.
    CheckButtons();
}

// Disables the footer's options without unticking them, so the earlier choice is back when the
// footer is switched on again.
void TPrintTreeDlg::CheckButtons() {
    const bool footer = box("isFooter")->isChecked();
    for (const char* name : {"isFilename", "isPageNumber", "isDate"}) box(name)->setEnabled(footer);
    content_->setEnabled(footer);
}

void TPrintTreeDlg::PrintBtnClick() {
    // The window is out of sight during the job, but its controls keep their values and can still
    // be read.
    hide();
    const PrintTree::TPrintSettings s = Settings();
    QPrinter printer(QPrinter::HighResolution);
    // A PreparePrinter function takes precedence over the list. With neither a function nor a
    // listed printer, QPrinter keeps its own default.
    if (PreparePrinter)
        PreparePrinter(printer);
    else if (!printerList_->currentText().isEmpty())
        printer.setPrinterName(printerList_->currentText());
    printer.setDocName(QStringLiteral("Korvadel - ") + QStringLiteral(" codebook"));
    // Each override needs one restore. That call stands outside the test of begin, so the cursor
    // also returns when the job cannot start.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QPainter painter;
    // Stays 0 if begin fails, which is how a caller can tell that nothing was printed, since the
    // dialog is accepted either way.
    pages_ = 0;
    if (painter.begin(&printer)) {
        // The printout uses the code tree's font, or the application's default when there is no
        // tree widget.
        QFont tree = coding_.codeList() ? coding_.codeList()->font() : QFont();
        tree.setPointSize(s.fontSize);
        // Used for measuring and for drawing, so that the text takes the space the layout
        // reserved. The chosen size applies to regular, bold and italic text; title and footer
        // have fixed fonts.
        auto fontOf = [&](PrintTree::TFontKind kind) {
            QFont f = tree;
            switch (kind) {
            case PrintTree::TFontKind::Bold:
                f.setBold(true);
                break;
            case PrintTree::TFontKind::Italic:
                f.setItalic(true);
                break;
            case PrintTree::TFontKind::Title:
                f = QFont(QStringLiteral("Times New Roman"), 16, QFont::Bold);
                break;
            case PrintTree::TFontKind::Footer:
                f = QFont(QStringLiteral("Times New Roman"), 8);
                break;
            case PrintTree::TFontKind::Regular:
                break;
            }
            return f;
        };
        PrintTree::TPage page;
        // The full sheet in printer pixels, margins included: a sheet 8.5 inches wide at 600 dots
        // per inch gives 5100. physicalTop below is where the printable area starts.
        const QRect paper = printer.pageLayout().fullRectPixels(printer.resolution());
        page.width = paper.width();
        page.height = paper.height();
        page.ppiw = printer.logicalDpiX();
        page.ppih = printer.logicalDpiY();
        page.physicalTop = printer.pageLayout().paintRectPixels(printer.resolution()).top();
        // Measures with the printer's metrics, as screen metrics would give widths for another
        // resolution. Both functions hold references to local variables, so page must not be kept
        // beyond this block.
        page.textWidth = [&](const QString& t, PrintTree::TFontKind k) {
            return QFontMetrics(fontOf(k), &printer).horizontalAdvance(t);
        };
        page.textHeight = [&](const QString& t, PrintTree::TFontKind k) {
            return QFontMetrics(fontOf(k), &printer).boundingRect(t).height();
        };
        // Taken once, so that all pages carry the same date even if the job runs past midnight.
        const QString today = kv::rt::DateToStr(kv::rt::Date());
        // The whole layout is worked out before anything is drawn; the loop below makes no
        // decisions about page breaks or columns.
        const QVector<PrintTree::TDrawStep> steps = PrintTree::LayoutCodebook(
            PrintTree::CodebookLines(coding_.codebook().Tree()), page, s, projectName(), today);
        // The layout counts from the paper's corner; the painter from the printable area's.
        const QPoint origin = -printer.pageLayout().paintRectPixels(printer.resolution()).topLeft();
        const QPixmap category = style()->standardIcon(QStyle::SP_DirIcon).pixmap(64, 64);
        const QPixmap code = style()->standardIcon(QStyle::SP_FileIcon).pixmap(64, 64);
        // Starting the painter opens the first page, so the count begins at 1 and three NewPage
        // steps make 4.
        pages_ = 1;
        for (const PrintTree::TDrawStep& d : steps) {
            switch (d.kind) {
            case PrintTree::TDrawStep::NewPage:
                // Later steps land on the new sheet, so the steps must be drawn in the order they
                // were given.
                printer.newPage();
                ++pages_;
                break;
            case PrintTree::TDrawStep::Picture:
                // Scales the 64-pixel icon to the square the layout asks for. With a printable
                // area starting at (100, 100), origin is (-100, -100), and a step at x 300 is
                // drawn at 200.
                painter.drawPixmap(QRect(origin + QPoint(d.x, d.y), QSize(d.side, d.side)),
                                   d.category ? category : code);
                break;
            case PrintTree::TDrawStep::Text: {
                const QFont f = fontOf(d.font);
                painter.setFont(f);
                const QFontMetrics fm(f, &printer);
                // The step's x is the left edge, the right edge or the middle of the text. For a
                // text 200 wide at x 1000, drawing starts at 1000, 800 or 900.
                int x = d.x;
                if (d.rightAligned) x -= fm.horizontalAdvance(d.text);
                if (d.centred) x -= fm.horizontalAdvance(d.text) / 2;
                // The layout gives the top of the text, while drawText expects the baseline, hence
                // the ascent: y 500 with an ascent of 40 becomes 540.
                painter.drawText(origin + QPoint(x, d.y + fm.ascent()), d.text);
                break;
            }
            }
        }
        // Finishes the job here, before the cursor is restored and the dialog reports that it is
        // done.
        painter.end();
    }
    QApplication::restoreOverrideCursor();
    accept();
}
