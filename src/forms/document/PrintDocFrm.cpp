#include "forms/document/PrintDocFrm.h"

#include <cmath>
#include <exception>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "document/CodeHighlight.h"
#include "document/CodingCommands.h"
#include "document/CommentMemo.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/DateTime.h"

std::function<void(QPrinter&)> TPrintDocDlg::PreparePrinter;

namespace {

struct BoxSpec {
    const char* name;
    const char* caption;
};
const BoxSpec kBoxes[] = {
    {"isCodeMarks", "Print coding stripes"}, {"isHeader", "Header"},
    {"isCaseDesc", "Case descriptor"},       {"isDate", "Today's date"},
    {"IsPageNumber", "Page number"},         {"isPrintFootnote", "Print memos"},
    {"isEndnotes", "For all cases in a separate document"},
};

// The codes ticked last time, kept for the run.
QStringList& tickedCodes() {
    static QStringList codes;
    return codes;
}

QImage grabbed(QWidget* widget, const QRect& rect) {
    return widget->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TPrintDocDlg::TPrintDocDlg(TMain& main, bool refill) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("PrintDocDlg"));
    setWindowTitle(QStringLiteral("Print documents"));
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    auto* which = new QGroupBox(QStringLiteral("Document(s) to print"), this);
    isAllDocuments_ = new QRadioButton(QStringLiteral("All cases"), which);
    isAllDocuments_->setObjectName(QStringLiteral("isAllDocuments"));
    isCurrentDocument_ = new QRadioButton(QStringLiteral("Current case"), which);
    isCurrentDocument_->setObjectName(QStringLiteral("isCurrentDocument"));
    for (const BoxSpec& b : kBoxes) {
        auto* box = new QCheckBox(QString::fromUtf8(b.caption), this);
        box->setObjectName(QString::fromLatin1(b.name));
        boxes_.insert(QString::fromLatin1(b.name), box);
    }
    auto* whichLayout = new QVBoxLayout(which);
    whichLayout->addWidget(isAllDocuments_);
    whichLayout->addWidget(isCurrentDocument_);
    whichLayout->addWidget(box("isCodeMarks"));
    auto* options = new QGroupBox(QStringLiteral("Printing Options:"), this);
    margins_ = new QComboBox(options);
    margins_->setObjectName(QStringLiteral("Margins"));
    margins_->addItems({QStringLiteral("Small (0.90 cm)"), QStringLiteral("Normal (1.78 cm)"), QStringLiteral("Wide (2.54 cm)")});
    codesList_ = new QListWidget(options);
    codesList_->setObjectName(QStringLiteral("CodesList"));
    auto* optionsLayout = new QFormLayout(options);
    optionsLayout->addRow(QStringLiteral("Margins:"), margins_);
    for (const char* name : {"isHeader", "isCaseDesc", "isDate", "IsPageNumber", "isPrintFootnote", "isEndnotes"})
        optionsLayout->addRow(box(name));
    optionsLayout->addRow(QStringLiteral("Redact using:"), codesList_);
    auto* note = new QLabel(QStringLiteral("NOTE: The printing widths of the document and code margin correspond to the "
                                           "width of these two elements in the main program environment. To change these "
                                           "proportions, close this dialog box, adjust the sizes and proportions of these "
                                           "windows and come back."),
                            this);
    note->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    auto* print = new QPushButton(QStringLiteral("Print"), this);
    print->setObjectName(QStringLiteral("PrintBtn"));
    auto* setup = new QPushButton(QStringLiteral("Setup"), this);
    setup->setObjectName(QStringLiteral("SetupBtn"));
    auto* cancel = new QPushButton(QStringLiteral(" Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addStretch();
    buttons->addWidget(print);
    buttons->addWidget(setup);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(which);
    layout->addWidget(options);
    layout->addWidget(note);
    layout->addLayout(buttons);

    const PrintDocFrm::TPrintDocSettings s = PrintDocFrm::LoadPrintDocSettings();
    box("isCodeMarks")->setChecked(s.codeMarks);
    (s.documentOnly ? isCurrentDocument_ : isAllDocuments_)->setChecked(true);
    margins_->setCurrentIndex(s.margin);
    box("isHeader")->setChecked(s.header);
    box("isCaseDesc")->setChecked(s.caseDesc);
    box("isDate")->setChecked(s.date);
    box("IsPageNumber")->setChecked(s.pageNo);
    box("isPrintFootnote")->setChecked(s.footnote);
    box("isEndnotes")->setChecked(s.endnote);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(isAllDocuments_), static_cast<QAbstractButton*>(box("isPrintFootnote"))})
        connect(b, &QAbstractButton::toggled, this, &TPrintDocDlg::RefreshButtons);
    connect(print, &QPushButton::clicked, this, &TPrintDocDlg::PrintBtnClick);
    connect(setup, &QPushButton::clicked, this, [this] { QPageSetupDialog(printer_.get(), this).exec(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    FormActivate(refill);
}

TPrintDocDlg::~TPrintDocDlg() {
    PrintDocFrm::SavePrintDocSettings(Settings());
    QStringList ticked;
    for (int i = 0; i < codesList_->count(); ++i)
        if (codesList_->item(i)->checkState() == Qt::Checked) ticked << codesList_->item(i)->text();
    tickedCodes() = ticked;
    TDocumentCoding& coding = main_.coding();
    coding.redactCodes.clear();
    coding.SetCodeViewMode(coding.CodeViewMode() == MainUnit::kViewRedactPrint ? MainUnit::kViewNormal
                                                                              : coding.CodeViewMode());
}

QCheckBox* TPrintDocDlg::box(const char* name) const {
    return boxes_.value(QString::fromLatin1(name));
}

PrintDocFrm::TPrintDocSettings TPrintDocDlg::Settings() const {
    PrintDocFrm::TPrintDocSettings s;
    s.codeMarks = box("isCodeMarks")->isChecked();
    s.documentOnly = isCurrentDocument_->isChecked();
    s.margin = margins_->currentIndex();
    s.header = box("isHeader")->isChecked();
    s.caseDesc = box("isCaseDesc")->isChecked();
    s.date = box("isDate")->isChecked();
    s.pageNo = box("IsPageNumber")->isChecked();
    s.footnote = box("isPrintFootnote")->isChecked();
    s.endnote = box("isEndnotes")->isChecked();
    return s;
}

void TPrintDocDlg::FormActivate(bool refill) {
    if (refill) {
        codesList_->clear();
        for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items()) {
            const int state = item->State();
            if (item->IsCategory() || (state != 2 && state != 4 && state != 6)) continue;
            auto* it = new QListWidgetItem(item->Name(), codesList_);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(tickedCodes().contains(item->Name()) ? Qt::Checked : Qt::Unchecked);
        }
    }
    RefreshButtons();
}

void TPrintDocDlg::RefreshButtons() {
    box("isEndnotes")->setEnabled(isAllDocuments_->isChecked() && box("isPrintFootnote")->isChecked());
}

void TPrintDocDlg::newPage() {
    if (pageOpen_) printer_->newPage();
    pageOpen_ = true;
    ++page_;
}

bool TPrintDocDlg::PrintPage() {
    if (stripHeight_ <= stripTop_) return false;
    newPage();
    QPainter& p = *painter_;
    const QRect r = area_.rect;
    if (job_.header) {
        QFont f(QStringLiteral("Arial"), 8);
        p.setFont(f);
        p.setPen(Qt::black);
        const QRect line(r.left(), r.top() - area_.headerHeight, r.width(), area_.headerHeight / 2);
        const QString today = kv::rt::DateToStr(kv::rt::Date());
        if (job_.caseDesc) {
            const bool alone = !job_.date && !job_.pageNo;
            p.drawText(line.adjusted(3, 0, 0, 0), (alone ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, headerText_);
            if (job_.date)
                p.drawText(line, (job_.pageNo ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter, today);
        } else if (job_.date) {
            p.drawText(line.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, today);
        }
        if (job_.pageNo) p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, QString::number(page_));
    }
    const int top = stripTop_;
    int bottom = PrintDocFrm::FindPageBreak(strip_, top, std::min(top + pageHeight_ - 1, stripHeight_ - 1));
    if (bottom >= stripHeight_ - 10) bottom = stripHeight_ - 1;
    const int rows = bottom - top + 1;
    // The page's rows keep the scale of a full page, so the last page is not stretched.
    const QRect target(r.left(), r.top(), r.width(), int(qint64(r.height()) * rows / pageHeight_));
    p.drawImage(target, strip_, QRect(0, top, stripWidth_, rows));
    stripTop_ = bottom + 1;
    return stripTop_ < stripHeight_;
}

void TPrintDocDlg::collectNotes() {
    if (!endnotes_) {
        noteCounter_ = 0;
        notes_.clear();
        main_.coding().printNoteNumbers.clear();
    }
    for (const MainUnit::ThvBookmarkData& e : main_.coding().margin().LocationList) {
        if (!e.AComment) continue;
        const QStringList lines = PrintDocFrm::NoteLines(
            noteCounter_ + 1, MainUnit::MemoOfName(e.BookmarkName),
            MemoTypeFrm::GetMemoLabelI(MainUnit::MemoTypeOfName(e.BookmarkName)));
        if (lines.isEmpty()) continue;
        ++noteCounter_;
        notes_ << lines;
        main_.coding().printNoteNumbers.insert(e.BookmarkName, noteCounter_);
    }
    // The margin is captured with the numbers beside the labels.
    main_.coding().RefreshMarks(false);
}

void TPrintDocDlg::DocToBitmap(TWPRichText* editor, bool notesEditor) {
    TDocumentCoding& coding = main_.coding();
    editor->SetTopOffset(0);
    if (job_.footnote && !notesEditor) collectNotes();
    headerText_ = notesEditor ? QStringLiteral("Notes ") : main_.casesPane().GetDesc();
    editor->Memo().SetSelStart(0);
    QWidget* view = editor->viewport();
    const int height = view->height();
    // Leave out the view's right edge where a scroll bar would show.
    const QRect textRect(6, 0, std::max(1, view->width() - 10 - 6), std::max(1, height - 2));
    QWidget* margin = coding.image();
    const bool withMargin = job_.codeMarks && !notesEditor && margin && margin->isVisible();
    int previousTop = 0;
    bool first = true;
    for (int guard = 0; guard < 100000; ++guard) {
        const int top = editor->TopOffset();
        QImage capture = grabbed(view, textRect);
        if (withMargin) {
            const QImage m = grabbed(margin, QRect(0, 0, margin->width(), textRect.height()));
            QImage both(capture.width() + m.width(), capture.height(), QImage::Format_RGB32);
            both.fill(Qt::white);
            QPainter p(&both);
            p.drawImage(0, 0, capture);
            p.drawImage(capture.width(), 0, m);
            p.end();
            capture = both;
        }
        if (first) {
            stripWidth_ = std::max(stripWidth_, capture.width());
            PrintDocFrm::JoinBitmap(strip_, stripHeight_, capture, 0);
            first = false;
        } else {
            PrintDocFrm::JoinBitmap(strip_, stripHeight_, capture, height + previousTop - top - 2);
        }
        previousTop = top;
        if (stripHeight_ - stripTop_ > 4 * pageHeight_)
            while (stripHeight_ - stripTop_ >= 2 * pageHeight_) PrintPage();
        editor->ScrollBy(height - 2);
        if (editor->TopOffset() == top) break;
    }
    stripHeight_ = PrintDocFrm::TrimEnd(strip_, stripHeight_);
    editor->SetTopOffset(0);
}

void TPrintDocDlg::AddFootnote() {
    if (notes_.isEmpty()) return;
    QTextDocument doc;
    doc.setHtml(PrintDocFrm::NotesHtml(notes_));
    const int width = std::max(50, stripWidth_ - 6 - 14);
    doc.setTextWidth(width);
    QImage notes(width, int(doc.size().height()) + 10, QImage::Format_RGB32);
    notes.fill(Qt::white);
    QPainter np(&notes);
    doc.drawContents(&np);
    np.end();
    QImage block(stripWidth_, notes.height() + 1, QImage::Format_RGB32);
    block.fill(Qt::white);
    QPainter bp(&block);
    bp.setPen(Qt::black);
    bp.drawLine(7, 0, 107, 0);
    bp.drawImage(6, 1, notes);
    bp.end();
    PrintDocFrm::JoinBitmap(strip_, stripHeight_, block, 0);
}

void TPrintDocDlg::printAll() {
    TCasesPane& cases = main_.casesPane();
    TWPRichText* memo = cases.memo();
    if (job_.documentOnly) {
        DocToBitmap(memo, false);
        if (job_.footnote) AddFootnote();
        while (PrintPage()) {
        }
        return;
    }
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active() || table->IsEmpty()) return;
    cases.SaveModifications();
    const quint32 record = table->AdsGetRecordNum();
    const int count = table->RecordCount();
    KMisc::StopRequested = false;
    QElapsedTimer shown;
    shown.start();
    int n = 0;
    for (table->First(); !table->Eof(); table->Next()) {
        ++n;
        if (shown.elapsed() > 500) {
            shown.restart();
            KMisc::SetGaugeDlg(QStringLiteral("Printing documents %1/%2").arg(n).arg(count), 100.0 * n / count, true);
            if (KMisc::StopRequested) break;
        }
        cases.ReadRecord(false, true, true);
        main_.coding().ForceBookmarkRefresh();
        strip_ = QImage();
        stripHeight_ = stripTop_ = 0;
        DocToBitmap(memo, false);
        if (job_.footnote && !endnotes_) AddFootnote();
        while (PrintPage()) {
        }
    }
    if (endnotes_ && !notes_.isEmpty()) {
        headerText_ = QStringLiteral("Notes ");
        strip_ = QImage();
        stripHeight_ = stripTop_ = 0;
        QImage white(stripWidth_, 20, QImage::Format_RGB32);
        white.fill(Qt::white);
        PrintDocFrm::JoinBitmap(strip_, stripHeight_, white, 0);
        AddFootnote();
        while (PrintPage()) {
        }
    }
    table->AdsGotoRecord(record);
    cases.ReadRecord(false, true, true);
    main_.coding().ForceBookmarkRefresh();
}

void TPrintDocDlg::PrintBtnClick() {
    TDocumentCoding& coding = main_.coding();
    QStringList ticked;
    for (int i = 0; i < codesList_->count(); ++i)
        if (codesList_->item(i)->checkState() == Qt::Checked) ticked << codesList_->item(i)->text();
    if (!ticked.isEmpty()) {
        coding.redactCodes = u';' + ticked.join(u';') + u';';
        if (coding.CodeViewMode() == MainUnit::kViewNormal) coding.SetCodeViewMode(MainUnit::kViewRedactPrint);
    }
    job_ = Settings();
    endnotes_ = job_.footnote && job_.endnote && !job_.documentOnly;
    noteCounter_ = 0;
    notes_.clear();
    page_ = 0;
    pageOpen_ = false;
    strip_ = QImage();
    stripHeight_ = stripTop_ = 0;
    if (PreparePrinter) PreparePrinter(*printer_);
    QString title = QFileInfo(KMisc::ProjectFile).fileName();
    TAdsTable* table = CaseHost().Table1();
    if (job_.documentOnly && table && table->Active() && !table->IsEmpty())
        title += QStringLiteral(" (case #%1)").arg(table->AdsGetRecordNum());
    printer_->setDocName(title);
    const int dpiX = printer_->resolution(), dpiY = printer_->resolution();
    const QRect paper = printer_->pageLayout().fullRectPixels(printer_->resolution());
    area_ = PrintDocFrm::PreparePrinter(paper.width(), paper.height(), dpiX, dpiY, job_.margin, job_.header);
    // The painter draws from the printable area's corner; the layout counts from the paper's.
    const QPoint origin = printer_->pageLayout().paintRectPixels(printer_->resolution()).topLeft();
    area_.rect.translate(-origin);
    TWPRichText* memo = main_.casesPane().memo();
    stripWidth_ = memo->viewport()->width() - 10 - 6;
    if (job_.codeMarks && coding.image() && coding.image()->isVisible()) stripWidth_ += coding.image()->width();
    pageHeight_ = std::max(1, int(std::nearbyint(stripWidth_ * area_.ratio)));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QPainter painter;
    if (painter.begin(printer_.get())) {
        painter_ = &painter;
        try {
            printAll();
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        painter.end();
        painter_ = nullptr;
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    strip_ = QImage();
    notes_.clear();
    if (!coding.printNoteNumbers.isEmpty()) {
        coding.printNoteNumbers.clear();
        coding.RefreshMarks(false);
    }
    QApplication::restoreOverrideCursor();
    accept();
}
