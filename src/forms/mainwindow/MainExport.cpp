// The main window's table services: saving a result grid in the format the user picks, and
// printing it with a title.

#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/CasesPane.h"

#include "platform/chart/ChartExport.h"

#include "core/KMiscMessages.h"
#include "document/CommentMemo.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "import/data/NewImport.h"
#include "import/data/TripleS.h"
#include "exchange/hvImportXMLProject.h"
#include "codebook/Codebook.h"
#include "forms/document/DocumentCoding.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/CaseFilter.h"
#include "mainwindow/ProjectExport.h"
#include "core/UiServices.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/exchange/ExportSegmentFrm.h"
#include "forms/exchange/ExportDocFrm.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "document/DocumentEditing.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/services/WindowServices.h"
#include "platform/runtime/FormatSettings.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QPalette>
#include <QPrintDialog>
#include <QPrinter>
#include <QTableView>
#include <QUrl>

namespace {

// The save dialog of tables; the entry is found from the filter chosen.
std::pair<QString, int> runTableDialog(QWidget* owner, const QString& title) {
    // Returns the file name and the position of the chosen filter counted from 1. The first filter
    // gives 1, and a filter not found gives 0, because indexOf returns -1. A cancelled dialog
    // gives an empty name, which callers take as the sign to stop.
    const QStringList filters = GridIOUnit::TableSaveFilters();
    QFileDialog dialog(owner, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    // Turning this option off keeps the question before an existing file is overwritten.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.selectFile(QString());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return {dialog.selectedFiles().first(), int(filters.indexOf(dialog.selectedNameFilter())) + 1};
}

}  // namespace

// Asks for a file, takes a snapshot of the grid and writes that in the chosen format. It returns
// the name of the file written, or an empty string when there is no grid, the user cancels or the
// writing fails.
QString TMain::SaveTableToDisk(bool /*ask*/, const QString& title, QTableView* grid, bool /*ownTextWriter*/,
                               bool offerOpen) {
    if (!grid) return {};
    // The chooseTableFile hook, where set, replaces the save dialog and must answer in the same
    // form: a name and an entry counted from 1.
    const auto [typed, chosen] = chooseTableFile ? chooseTableFile(title) : runTableDialog(this, title);
    if (typed.isEmpty()) return {};
    // An entry below 1 means no known filter was chosen, so text is assumed. The typed name takes
    // part as well, so the result may differ from the filter picked.
    const int entry = GridIOUnit::TableEntryFor(typed, chosen < 1 ? int(GridIOUnit::teText) : chosen);

    // The selection's highlight must not reach the output; the snapshot reads texts only, but a
    // repaint during a long export should not show it either.
    const QPalette palette = grid->palette();
    QPalette black = palette;
    black.setColor(QPalette::HighlightedText, Qt::black);
    grid->setPalette(black);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The writer works from this copy and not from the grid, so repaints during its progress
    // messages cannot alter what is written.
    const GridIOUnit::TExportGrid snapshot = GridIOUnit::SnapshotOf(grid);
    const GridIOUnit::TTableWrite written =
        GridIOUnit::WriteTable(snapshot, typed, entry, kv::rt::SystemFormatSettings().DecimalSeparator,
                               [](const QString& message, int percent) {
                                   KMisc::SetGaugeDlg(message, percent, false);
                               },
                               MemoTypeFrm::MemoTypeStrings.join(QLatin1Char('\t')));
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    // The palette saved above is put back before any message appears, so the grid looks normal
    // again behind the dialogs.
    grid->setPalette(palette);

    // An empty file name is the sign of failure, not the message: a message that comes with a file
    // name is only a notice and is shown further down.
    if (written.fileName.isEmpty()) {
        KMisc::ErrorMessage(written.message.isEmpty() ? QStringLiteral("Error exporting file") : written.message);
        return {};
    }
    if (!written.message.isEmpty()) KMisc::hvShowMessage(written.message);
    // The matrix editor is a program of its own that is not part of this one: its files are
    // not offered for opening.
    if (offerOpen && entry != GridIOUnit::teTab && entry != GridIOUnit::teMatrix && KMisc::Confirmer(QStringLiteral("Do you want to open the file?"))) {
        if (openFile) openFile(written.fileName);
        else QDesktopServices::openUrl(QUrl::fromLocalFile(written.fileName));
    }
    // The writer's name is returned, not the typed one, since the two may differ.
    return written.fileName;
}

// Asks for a title, takes a snapshot of the grid and prints it. The two hooks stand in for the
// title prompt and for the printer, and a cancel at either dialog prints nothing.
void TMain::PrintTheGrid(const QString& title, QTableView* grid) {
    if (!grid) return;
    QString chosen = title;
    // Both branches put the title into chosen and return whether it was accepted. An empty title
    // that was accepted still prints, because only the flag decides.
    const bool ok = askPrintTitle ? askPrintTitle(chosen) : [&] {
        bool accepted = false;
        chosen = QInputDialog::getText(this, QStringLiteral("Print title"), QStringLiteral("Title:"), QLineEdit::Normal,
                                       title, &accepted);
        return accepted;
    }();
    if (!ok) return;
    // Taken before the print dialog opens, so the hook and the printer get the same content.
    const GridIOUnit::TExportGrid snapshot = GridIOUnit::SnapshotOf(grid);
    if (printGrid) {
        printGrid(snapshot, chosen);
        return;
    }
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    GridIOUnit::PrintGrid(snapshot, chosen, printer);
}

// Adds the grid to the report as a page. Without a grid, a data module or an OutTable nothing
// happens and nothing is said; a failure while adding is shown to the user.
void TMain::AppendGridToReport(const QString& title, const QString& description, QTableView* grid) {
    TDM* dm = dataModule();
    if (!grid || !dm || !dm->OutTable) return;
    try {
        dm->AppendGrid(title, description, GridIOUnit::GridPageStream(GridIOUnit::SnapshotOf(grid)));
    } catch (const std::exception& e) {
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
}

// Unlike the grid and picture versions, this one tells the caller whether the chart was added. A
// missing OutTable gives false without a message, an exception gives false after one.
bool TMain::AppendChartToReport(const QString& title, const QString& description, const kv::chart::TChart& chart) {
    if (!dm_ || !dm_->OutTable) return false;
    try {
        dm_->AppendChart(title, description, kv::chart::ChartToStream(chart));
    } catch (const std::exception& e) {
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

void TMain::AppendPictureToReport(const QString& title, const QString& description, const QPixmap& picture) {
    TDM* dm = dataModule();
    if (picture.isNull() || !dm || !dm->OutTable) return;
    QByteArray bmp;
    // The picture is encoded as BMP in memory, because the report takes bytes and not a QPixmap.
    // The buffer writes straight into bmp.
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    try {
        dm->AppendBitmap(title, description, bmp);
    } catch (const std::exception& e) {
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
}

// A hidden Outputmanager1 item counts as report pages not being offered, and so does a missing
// one.
bool TMain::reportPagesOffered() {
    QAction* item = menuItem(QStringLiteral("Outputmanager1"));
    return item && item->isVisible();
}

QString TMain::caseFilterExpression() { return FilterEx::CaseFilterExpression; }

// Lets the user edit both texts in place. The references are written only on acceptance, so after
// a cancel the caller still has the old values.
bool TMain::editDescription(QString& title, QString& description) {
    if (editDescriptionDialog) return editDescriptionDialog(title, description);
    // The dialog lives on the stack and owns its widgets, so the texts have to be read before this
    // method returns.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("EditDescDlg"));
    dialog.setWindowTitle(QStringLiteral("Description"));
    auto* form = new QFormLayout(&dialog);
    auto* titleEdit = new QLineEdit(title, &dialog);
    auto* descEdit = new QPlainTextEdit(description, &dialog);
    form->addRow(QStringLiteral("Title:"), titleEdit);
    form->addRow(QStringLiteral("Description:"), descEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    title = titleEdit->text();
    description = descEdit->toPlainText();
    return true;
}

// Needs dm_, which is used without a test. A failure without a message returns false silently, so
// callers must look at the result and not expect the user to have been told.
bool TMain::ExportToLPJ(const QString& fileName, bool skipConversion) {
    QString message;
    if (ProjectExport::ExportToLPJ(*dm_, fileName, skipConversion, &message, dm_->DB2)) return true;
    if (!message.isEmpty()) KMisc::ErrorMessage(message);
    return false;
}

bool TMain::ExportToLPZ(const QString& fileName) {
    QString message;
    // Only the last suffix is replaced: "work/study.v2.zip" becomes "work/study.v2.lpz". The
    // extension is therefore .lpz whatever the caller passed.
    const QFileInfo info(fileName);
    if (ProjectExport::ExportToLPZ(*dm_, info.path() + u'/' + info.completeBaseName() + QStringLiteral(".lpz"), &message))
        return true;
    // Here a failure is always shown, with a general text when the export gave none.
    KMisc::ErrorMessage(message.isEmpty() ? QStringLiteral("Error exporting file") : message);
    return false;
}

// An empty exportFilters_ means no restriction, so the full list is given.
QStringList TMain::exportFilters() const {
    return exportFilters_.isEmpty() ? ProjectExport::ExportFilters() : exportFilters_;
}

void TMain::Duplicate1Click() {
    // The same command with only the current package kind on offer.
    exportFilters_ = QStringList{ProjectExport::ExportFilters().first()};
    ExportDataClick();
    // Cleared straight after the command, otherwise the next ordinary export would offer this one
    // kind only.
    exportFilters_.clear();
}

// Asks for a target, picks the export by its extension and puts the case table back as it was.
// Everything up to the wait cursor can return freely; after that the code runs through to the end,
// errors included, so that browsing, cursor and controls are restored.
void TMain::ExportDataClick() {
    if (!dm_ || KMisc::DbfFile.isEmpty() || !dm_->Table1.Active()) return;
    if (!FilterEx::CaseFilterExpression.isEmpty() &&
        !KMisc::Confirmer(QStringLiteral("The exported data will only contain currently filtered cases. Do you wish to proceed?")))
        return;
    // Remembered because the exports walk the case table; the user should return to the same case.
    const quint32 current = dm_->Table1.AdsGetRecordNum();
    std::pair<QString, int> chosen;
    if (chooseExportFile) {
        // The hook must answer as the dialog does: an empty name for cancel, otherwise a name and
        // an entry counted from 1 in the list from exportFilters.
        chosen = chooseExportFile();
    } else {
        const QStringList filters = exportFilters();
        QFileDialog dialog(this, QStringLiteral("Export Data"), QFileInfo(KMisc::ProjectFile).absolutePath());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(filters);
        // Holding Shift while giving the command preselects the last filter.
        if (QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)) dialog.selectNameFilter(filters.last());
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = {dialog.selectedFiles().first(), int(filters.indexOf(dialog.selectedNameFilter())) + 1};
    }
    if (chosen.first.isEmpty()) return;
    // The entry counts in the filter list the dialog showed.
    const int entry = chosen.second >= 1 && chosen.second <= exportFilters().size()
                          ? int(ProjectExport::ExportFilters().indexOf(exportFilters().at(chosen.second - 1))) + 1
                          : 0;
    const QString target = ProjectExport::TargetName(chosen.first, entry);
    const QString ext = QFileInfo(target).suffix().toUpper();
    // A copy written over the open package would leave the next save only the members that
    // changed, on top of the copy: cases left out by a filter would be lost for good.
    if (QFileInfo(target).exists() && QFileInfo(target).canonicalFilePath() == QFileInfo(KMisc::ProjectFile).canonicalFilePath()) {
        // Canonical paths are compared, so the open project is recognised through a link or a
        // relative path too. A target that does not exist has no canonical path, hence the test
        // for existence first.
        KMisc::ErrorMessage(QStringLiteral("The open project cannot be exported onto itself. Please choose another name."));
        return;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool offerOpen = false;
    try {
        dm_->KeepLog(QStringLiteral("PEX"), QStringLiteral("<B>Export: </B>") + target, QString(), 2);
        // Paired with StopFastBrowsing after the try block, which is reached whether or not an
        // export throws.
        dm_->StartFastBrowsing();
        if (ext == QLatin1String("TAB") || ext == QLatin1String("TSV") || ext == QLatin1String("CSV")) {
            NewImport::ExportFichierASCII(target, ext == QLatin1String("CSV") ? 0 : 1);
        } else if (ext == QLatin1String("XLS") || ext == QLatin1String("XLSX")) {
            QString message;
            if (ProjectExport::ProjectToSpreadsheet(dm_->Table1, target, &message, nullptr,
                                                    [](const QString& m, int p) { KMisc::SetGaugeDlg(m, p, false); }))
                offerOpen = true;
            else
                KMisc::ErrorMessage(message);
            KMisc::SetGaugeDlg(QString(), 0, false);
        } else if (ext == QLatin1String("DTA")) {
            // The Stata entry chosen decides the release; a typed ".dta" under another entry
            // gets the newest.
            const QString filter = entry >= 1 ? ProjectExport::ExportFilters().at(entry - 1) : QString();
            // Entry 0 leaves the filter empty, which matches neither prefix and so gives 14.
            const int version = filter.startsWith(QLatin1String("Stata 8")) ? 8
                                : filter.startsWith(QLatin1String("Stata 13")) ? 13
                                                                               : 14;
            QString message;
            QStringList notes;
            if (NewImport::ExportToStata(dm_->Table1, target, version, &message, &notes)) {
                // Notes do not mean failure: the file was written, and they are shown before the
                // offer to open it.
                if (!notes.isEmpty()) KMisc::hvShowMessage(notes.join(u'\n'));
                offerOpen = true;
            } else {
                KMisc::ErrorMessage(message);
            }
        } else if (ext == QLatin1String("HPRJ") || ext == QLatin1String("HPJ") || ext == QLatin1String("KLT")) {
            // The copy is converted only where its kind differs from the target's.
            const bool oldKind = KMisc::LegacyAnsiProject;
            const bool toCurrent = ext == QLatin1String("HPRJ");
            // The second argument is skipConversion. A current project going to HPRJ skips it, an
            // old one going to HPRJ is converted; for HPJ and KLT it is the other way round. The
            // package is made only if this step succeeds.
            if (ExportToLPJ(target, toCurrent ? !oldKind : oldKind))
                project_->exportPackage(KMisc::TempPath2, target, ext == QLatin1String("KLT"));
        } else if (ext == QLatin1String("LPZ")) {
            ExportToLPZ(target);
        } else if (ext == QLatin1String("DBF") || ext == QLatin1String("DB")) {
            QString message;
            // A failure that brings no message passes in silence.
            if (!ProjectExport::ExportToXBase(target, &message) && !message.isEmpty()) KMisc::ErrorMessage(message);
        } else if (ext == QLatin1String("SSS")) {
            TripleS::ExportTripleS(target);
        } else if (ext == QLatin1String("XML")) {
            TripleS::ExportToXML(target, coding().codebook().Tree());
        } else if (ext == QLatin1String("QDPX")) {
            // The document on screen goes out with the codings the user sees in it.
            cases_->SaveModifications();
            hvImportXML::ExportProjectToQDPX(target, false, [this] { return cases_->GetDesc(); });
        } else {
            KMisc::ErrorMessage(QStringLiteral("File extension unknown!"));
        }
    } catch (const std::exception& e) {
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
    // Placed after the catch so that a failed export also ends fast browsing and the wait cursor.
    dm_->StopFastBrowsing();
    QApplication::restoreOverrideCursor();
    try {
        // Record 0 means there was no case to return to. If the move throws, the exception is
        // swallowed so that the controls below are still enabled and the record is read.
        if (current > 0) dm_->Table1.AdsGotoRecord(current);
    } catch (...) {
    }
    dm_->Table1EnableControls();
    readRecord();
    // Asked last, when the window already shows its case again.
    if (offerOpen && KMisc::Confirmer(QStringLiteral("Do you want to open the file?"))) {
        if (openFile) openFile(target);
        else QDesktopServices::openUrl(QUrl::fromLocalFile(target));
    }
}

// Runs the segment export with the record key handler attached to Table2 for just that time.
// Pending changes are saved first, so the export reads the stored document.
void TMain::CodedSegmentsClick() {
    if (!project_->isOpen() || !dm_ || !dm_->Table1.Active()) return;
    cases_->SaveModifications();
    // Every case the export appends gets its record key from the same handler as the case table's.
    dm_->AttachBeforePost(dm_->Table2, true);
    {
        TExportSegmentDlg dlg(*this);
        runDialog(&dlg);
    }
    // Detached once the dialog has been destroyed at the end of its block, so Table2 is back to
    // its usual state for other users of it.
    dm_->AttachBeforePost(dm_->Table2, false);
    gridView_->UpdateCurrentCase();
}

namespace {

// The open project's cases as the document export reads them: the retrieval's walk over the case
// table (grid view kept off, the current case put back), documents read from the current record.
class MainDocumentExportSource : public DocumentExport::Source {
public:
    // Keeps references only, so the window and the table must outlive the source.
    MainDocumentExportSource(TMain& main, TAdsTable& table) : main_(main), table_(table) {}
    void walk(const std::function<bool(int, int)>& visit) override {
        main_.windowServices().cases.Walk(table_, [&](quint32 record, int index, int count) {
            // The walk's callback gives no record number to the visitor, so it is kept here for
            // recordNumber to report during the visit.
            record_ = record;
            return visit(index, count);
        });
    }
    QByteArray document(const QString& variable) override {
        // A variable that is missing or is not a blob field gives an empty document, because the
        // cast of a null or other field yields null.
        auto* blob = dynamic_cast<TBlobField*>(table_.FindField(variable));
        return blob ? blob->AsBytes() : QByteArray();
    }
    QString caseDescriptor() override { return main_.casesPane().GetDesc(); }
    QString recordNumber() override { return QString::number(record_); }

private:
    TMain& main_;
    TAdsTable& table_;
    // Stays 0 until the first case is visited, so recordNumber is meaningful only inside a walk.
    quint32 record_ = 0;
};

}  // namespace

// Gathers what the export dialog needs into a request, so the dialog does not have to know the
// main window. With fromLog set, the dialog loads its logged options and is not run from here.
void TMain::ExportDocumentsClick(bool fromLog) {
    if (!project_->isOpen() || !dm_ || !dm_->Table1.Active()) return;
    cases_->SaveModifications();
    TAdsTable& table = dm_->Table1;
    ExportDocRequest request;
    for (int i = 0; i < table.FieldCount(); ++i) {
        const QString name = table.Fields()[i]->FieldName();
        // Only variables of kind Document are offered; images and other fields are left out.
        if (MainUnit::KindOfDocVar(table, name) == MainUnit::DocVarKind::Document) request.documentVariables << name;
    }
    request.currentVariable = cases_->shownVariable();
    request.projectFolder = QFileInfo(project_->projectFile()).absolutePath();
    // A factory and not a finished source: each call builds a new one, with its own record number.
    // It refers to the table and this window, so it must not be called after they are gone.
    request.makeSource = [this, &table]() -> std::unique_ptr<DocumentExport::Source> {
        return std::make_unique<MainDocumentExportSource>(*this, table);
    };
    request.keepLog = [this](const QString& options) { dm_->KeepLog(QStringLiteral("PED"), options, QString(), 2); };
    // The request is moved into the dialog and must not be used after this.
    TExportDocDlg dlg(std::move(request), this);
    dlg.chooseFolder = chooseExportFolder;
    // Dialogs opened by the export go through runDialog as well, the same way as the export dialog
    // itself.
    dlg.execDialog = [this](QDialog* d) { return runDialog(d); };
    if (fromLog)
        dlg.LoadLogOptions();
    else
        runDialog(&dlg);
    // Reads the current record again, because the export's walk has moved through the case table.
    readRecord();
}
