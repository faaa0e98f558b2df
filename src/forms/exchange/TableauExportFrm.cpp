/*
 * Runs one export from dialog to written file. Execute takes the codes and documents from the
 * calling window, lays the stored options and then the caller's choices over the widgets, and runs
 * the dialog modally. Either action button ends in RunBtnClick, which turns the widgets into
 * Options, has BuildTable fill a grid from the case table through ExportSource, and hands that
 * grid to writeFile. The Tableau flag picks the title, the file filter, the extension and the
 * writer, so it must be set before Execute. The result travels in written_, which stays empty when
 * nothing was written.
 */
#include "forms/exchange/TableauExportFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscValueLabels.h"
#include "exchange/TableauExport.h"
#include "exchange/hvTableau.h"
#include "forms/core/CheckLists.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/statistics/CaseTableSource.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "forms/statistics/CodeList2Frm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

using namespace TableauExport;

namespace {

// A table that is missing and one that is closed both come back as null, so callers need a single
// test before they touch fields.
TAdsTable* exportTable() {
    TAdsTable* t = CaseHost().Table1();
    return t && t->Active() ? t : nullptr;
}

// Takes the texts whatever their check state, for the case where the calling window works on all
// its codes.
QStringList allItems(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// The case table with its pictures' areas: the export counts coded areas and picture sizes where
// the crosstab's pass leaves images out.
class ExportSource : public TableCrosstabSource {
public:
    using TableCrosstabSource::TableCrosstabSource;
    // Text documents pass through as the base class made them. For an image the stored area text
    // of the same variable is added, and the lambda lends this source's own filter to the helper,
    // so that area codes are narrowed by the same rule as the others.
    CodeFreq::CaseDocument document(const QString& variable, bool wordMeasure) override {
        CodeFreq::CaseDocument d = TableCrosstabSource::document(variable, wordMeasure);
        if (!d.isImage) return d;
        return WithImageAreas(std::move(d), areaText(variable), [this](QStringList& names) { filter(names); });
    }
};

// Gives the ticked names in the form the options are stored in: AGE and SEX ticked become
// "[AGE;SEX]". Execute turns the stored text back into names with NamesOfListText, so the two
// forms must stay in step.
QString listText(const QListWidget* list) {
    return QStringLiteral("[") + CheckLists::checkedItems(list).join(u';') + QStringLiteral("]");
}

}  // namespace

TTableauExportDlg::TTableauExportDlg(TMain& main, QWidget* caller) : QDialog(caller), main_(main), caller_(caller) {
    setObjectName(QStringLiteral("TableauExportDlg"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    TypeList = CheckLists::combo(QStringLiteral("TypeList"), TypeTexts(), this);
    grid->addWidget(new QLabel(QStringLiteral("Data to export:"), this), 0, 0);
    grid->addWidget(TypeList, 0, 1);
    isMultinomial = new QCheckBox(QStringLiteral("Multinomial variables"), this);
    isMultinomial->setObjectName(QStringLiteral("isMultinomial"));
    grid->addWidget(isMultinomial, 1, 0, 1, 2);
    NbVariablesLabel = new QLabel(QStringLiteral("Number of variables:"), this);
    NbVariables = new QSpinBox(this);
    NbVariables->setObjectName(QStringLiteral("NbVariables"));
    // A stored number outside this range is clamped by the spin box when Execute sets it: 0
    // becomes 1 and 2000 becomes 999.
    NbVariables->setRange(1, 999);
    grid->addWidget(NbVariablesLabel, 2, 0);
    grid->addWidget(NbVariables, 2, 1);
    PrefixLabel = new QLabel(QStringLiteral("Prefix:"), this);
    Prefix = new QLineEdit(this);
    Prefix->setObjectName(QStringLiteral("Prefix"));
    grid->addWidget(PrefixLabel, 3, 0);
    grid->addWidget(Prefix, 3, 1);
    SortByLabel = new QLabel(QStringLiteral("Sort by:"), this);
    SortBy = CheckLists::combo(QStringLiteral("SortBy"), SortTexts(), this);
    grid->addWidget(SortByLabel, 4, 0);
    grid->addWidget(SortBy, 4, 1);
    VarList = CheckLists::checkList(QStringLiteral("VarList"), this);
    grid->addWidget(new QLabel(QStringLiteral("Add variables:"), this), 5, 0, Qt::AlignTop);
    grid->addWidget(VarList, 5, 1);

    auto* buttons = new QHBoxLayout;
    RunBtn = new QPushButton(QStringLiteral("Run"), this);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    SaveBtn = new QPushButton(QStringLiteral("Save"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addStretch();
    buttons->addWidget(RunBtn);
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);

    // Connected after the last widget exists, because RefreshButtons dereferences the labels, the
    // sort list and both action buttons.
    connect(TypeList, &QComboBox::currentIndexChanged, this, &TTableauExportDlg::RefreshButtons);
    connect(isMultinomial, &QCheckBox::toggled, this, &TTableauExportDlg::RefreshButtons);
    connect(Prefix, &QLineEdit::textChanged, this, &TTableauExportDlg::RefreshButtons);
    // The lambdas keep the signal's own bool away from RunBtnClick. A plain button emits
    // clicked(false), so a direct connection would make Save act like Run.
    connect(RunBtn, &QPushButton::clicked, this, [this] { RunBtnClick(false); });
    connect(SaveBtn, &QPushButton::clicked, this, [this] { RunBtnClick(true); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

QString TTableauExportDlg::filter() const {
    return Tableau ? QStringLiteral("Tableau connection file (*.tdsx)") : QStringLiteral("Power BI connection file (*.pbids)");
}

void TTableauExportDlg::fillVariables() {
    // Every case-table field but the record id and the documents. The list is built once, before
    // the stored and the caller's ticks are put on it, so that those ticks are kept.
    VarList->clear();
    // The list is already cleared here, so without an open table it stays empty instead of showing
    // names from an earlier run.
    TAdsTable* t = exportTable();
    if (!t) return;
    QStringList names;
    for (int i = 0; i < t->FieldCount(); ++i) {
        TField* f = t->Fields()[i];
        if (f->FieldName().compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
        // Recognised by field class rather than by name, so a document field is left out whatever
        // it is called.
        if (dynamic_cast<TBlobField*>(f)) continue;
        names << f->FieldName();
    }
    CheckLists::fillCheckList(VarList, names);
}

QString TTableauExportDlg::Execute(bool fromCodingByVariable) {
    // The dialog can be run again; without this a cancelled second run would return the file of
    // the first.
    written_.clear();
    // The codes and documents of the calling window.
    QListWidget* codesList = nullptr;
    QListWidget* memoList = nullptr;
    bool all = true;
    QString groupVar;
    int countType = -1;
    // qobject_cast gives null for a null caller or a window of another class. With neither window
    // found both list pointers stay null, and codes_ and docVars_ keep what they held.
    if (auto* freq = qobject_cast<TCodeFreqDlg*>(caller_); freq && fromCodingByVariable) {
        codesList = freq->CodesList;
        memoList = freq->MemoList;
        all = freq->CodeAll->isChecked();
        groupVar = freq->VarList->currentText();
        countType = freq->CountList->currentIndex();
    } else if (auto* list = qobject_cast<TCodeListDlg*>(caller_)) {
        codesList = list->CodesList;
        memoList = list->MemoList;
        all = list->CodeAll->isChecked();
    }
    // When the window is set to all codes its ticks are ignored; otherwise the ticked codes count
    // alone. Documents go by their ticks in both cases.
    if (codesList) codes_ = all ? allItems(codesList) : CheckLists::checkedItems(codesList);
    if (memoList) docVars_ = CheckLists::checkedItems(memoList);

    fillVariables();
    const StoredOptions stored = LoadOptions();
    TypeList->setCurrentIndex(stored.Type);
    isMultinomial->setChecked(stored.Multinomial);
    NbVariables->setValue(stored.NbVariables);
    Prefix->setText(stored.Prefix);
    SortBy->setCurrentIndex(stored.SortBy);
    QStringList ticked = NamesOfListText(stored.AdditionalVariables);
    if (fromCodingByVariable) {
        if (!groupVar.isEmpty()) ticked << groupVar;
        // Comes after the stored type so that the calling window's choice wins. The range test
        // skips the -1 that stands for no choice, and an index this list does not have.
        if (countType >= 0 && countType < TypeList->count()) TypeList->setCurrentIndex(countType);
    }
    CheckLists::checkItems(VarList, ticked);

    setWindowTitle(Tableau ? QStringLiteral("Export to Tableau") : QStringLiteral("Export to Power BI"));
    // The setters above signal only when a value really changes, so the buttons and the hidden
    // rows are brought up to date explicitly.
    RefreshButtons();
    if (execDialog) execDialog(this);
    else exec();
    return written_;
}

void TTableauExportDlg::RefreshButtons() {
    // The multinomial tick matters for the occurrence type alone. For other types the box is
    // disabled but keeps its tick, so going back to occurrence brings the earlier choice and its
    // extra rows back.
    const bool occurrence = TypeList->currentIndex() == etOccurrence;
    isMultinomial->setEnabled(occurrence);
    const bool multinomial = occurrence && isMultinomial->isChecked();
    // The element type is spelled out because the pointers are of different widget classes and a
    // bare brace list would not compile.
    for (QWidget* w : std::initializer_list<QWidget*>{NbVariablesLabel, NbVariables, PrefixLabel, Prefix, SortByLabel, SortBy})
        w->setVisible(multinomial);
    const bool can = CanRun(TypeList->currentIndex(), isMultinomial->isChecked(), Prefix->text());
    RunBtn->setEnabled(can);
    SaveBtn->setEnabled(can);
}

// Returns the path really written, or an empty string after showing the reason for a failure. The
// last suffix of the target is replaced by the one that fits the format: "report.v2.csv" has the
// complete base name "report.v2" and becomes "report.v2.tdsx".
QString TTableauExportDlg::writeFile(const QString& target, const QVector<QStringList>& grid) {
    QString file = target;
    const QString extension = Tableau ? QStringLiteral(".tdsx") : QStringLiteral(".pbids");
    const QFileInfo info(file);
    file = info.dir().filePath(info.completeBaseName() + extension);
    if (Tableau) {
        ThvTableau tableau;
        if (!tableau.CreateDataConnectionFromGrid(grid, file, QStringLiteral("10.1"))) {
            KMisc::hvShowMessage(tableau.GetLastErrorMessage());
            return {};
        }
        return file;
    }
    // The data lies next to the description under the same base name: report.pbids comes with
    // report.csv.
    const QString csv = QFileInfo(file).dir().filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".csv"));
    // The CSV goes first, so a failure there leaves no new description pointing at data that was
    // not written. The description holds the absolute path of the CSV, so moving the CSV
    // afterwards breaks the link.
    for (const auto& [name, bytes] : {std::pair{csv, CsvText(grid)}, std::pair{file, CreatePBIDS(QFileInfo(csv).absoluteFilePath())}}) {
        // QSaveFile writes to a temporary file and replaces the target at commit, so a failed or
        // short write leaves an existing file as it was.
        QSaveFile out(name);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            KMisc::hvShowMessage(QStringLiteral("Cannot write ") + name + QStringLiteral(": ") + out.errorString());
            return {};
        }
    }
    return file;
}

void TTableauExportDlg::RunBtnClick(bool save) {
    Options o;
    o.Type = TypeList->currentIndex();
    // A tick left on the disabled box must not reach the export, so it counts only while the box
    // is enabled. SaveOptions below gets the raw tick, which keeps it for the next time.
    o.Multinomial = isMultinomial->isEnabled() && isMultinomial->isChecked();
    o.NbVariables = NbVariables->value();
    o.Prefix = Prefix->text();
    o.SortBy = SortBy->currentIndex();
    o.additionalVars = CheckLists::checkedItems(VarList);
    o.codes = codes_;
    o.docVars = docVars_;
    // Stored before anything can fail or be cancelled, so the choices survive an export that
    // yields no file.
    SaveOptions({o.Type, isMultinomial->isChecked(), o.NbVariables, o.Prefix, o.SortBy, listText(VarList)});

    TAdsTable* t = exportTable();
    if (!t) {
        reject();
        return;
    }
    // Edits still pending in the cases pane are saved first, so that the export reads them from
    // the table.
    main_.casesPane().SaveModifications();
    QVector<QStringList> grid;
    {
        // The braces end the life of the source before the pane reads its record again.
        ExportSource source(*t, main_, o.codes);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            // An exception leaves the grid empty and is shown as a message. Because it is caught
            // here, the gauge is still reset and the override cursor, which Qt keeps on a stack,
            // is still popped.
            grid = BuildTable(
                o, source,
                [t](const QString& variable) {
                    // Reads from the record the table stands on at the moment of the call; an
                    // unknown field gives an empty text.
                    TField* f = t->FindField(variable);
                    return f ? KMisc::SortValueOrLabel(variable, f->AsString()) : QString();
                },
                [](int percent) {
                    KMisc::SetGaugeDlg(QStringLiteral("Exporting file"), percent, false);
                    return true;
                });
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        KMisc::SetGaugeDlg(QString(), 0, false);
        QApplication::restoreOverrideCursor();
    }
    main_.casesPane().ReadRecord();
    // Covers a caught exception as well as a table that came back with no rows. Rejecting leaves
    // written_ empty.
    if (grid.isEmpty()) {
        reject();
        return;
    }

    QString target;
    if (save) {
        target = chooseSaveFile ? chooseSaveFile(filter())
                                : QFileDialog::getSaveFileName(this, windowTitle(), QString(), filter());
        // Cancelling the file dialog closes this dialog too, and the grid built so far is dropped.
        if (target.isEmpty()) {
            reject();
            return;
        }
    } else {
        // The name is fixed, so each Run replaces the file of the one before.
        target = QDir(KMisc::TempPath).filePath(Tableau ? QStringLiteral("temp.tdsx") : QStringLiteral("temp.pbids"));
    }
    written_ = writeFile(target, grid);
    // Run opens the file without asking, and Save asks first. After a failed write neither
    // happens, as writeFile has already shown the error.
    if (!written_.isEmpty() && (!save || KMisc::Confirmer(QStringLiteral("Do you want to open the file?")))) {
        bool opened = true;
        if (openFile) opened = openFile(written_);
        else if (main_.openUrl) main_.openUrl(QUrl::fromLocalFile(written_));
        else opened = QDesktopServices::openUrl(QUrl::fromLocalFile(written_));
        // No program on this desktop takes the file: say where it is rather than nothing.
        if (!opened)
            KMisc::hvShowMessage(QStringLiteral("No program is registered to open this file. It was saved to ") +
                                 QDir::toNativeSeparators(written_));
    }
    // Also reached when writing failed. Execute ignores the dialog's result code, so its caller
    // has to test the returned path.
    accept();
}
