#include "forms/exchange/ExportSegmentFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscVariables.h"
#include "document/CommentMemo.h"
#include "document/DocumentEditing.h"
#include "exchange/SegmentExport.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscForms.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "import/data/NewProjectServices.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "retrieval/coding/RetrievalExport.h"

namespace ExportSegmentFrm {
QString Options;
void ResetExportSegmentFrm() {
    Options.clear();
}
}  // namespace ExportSegmentFrm

namespace {

using CheckLists::checkedItems;
using CheckLists::checkItems;

QString listText(const QListWidget* list) {
    return CodeRetrievalFrm::CheckListText(checkedItems(list));
}

void fill(QListWidget* list, const QStringList& items) {
    list->clear();
    for (const QString& text : items) {
        auto* item = new QListWidgetItem(text, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

// The open project's cases as the export reads them: the retrieval's walk over the case table
// (current case put back, the grid view kept out of the way), the variables' values read from
// the current record.
class TableSegmentSource : public SegmentExport::Source {
public:
    TableSegmentSource(TMain& main, TAdsTable& table)
        : inner_(NewTableRetrievalSource(main)), table_(table) {}

    void walk(const std::function<bool(quint32, int, int)>& visit) override { inner_->walk(visit); }
    QByteArray storedDocument(const QString& variable) override { return inner_->storedDocument(variable); }
    QString caseDesc() override { return inner_->caseDesc(); }
    QVariant value(const QString& variable) override {
        TField* f = table_.FindField(variable);
        return f ? f->AsVariant() : QVariant();
    }
    bool mayView(const QString& name) override { return inner_->mayView(name); }

private:
    std::unique_ptr<CodeRetrievalFrm::RetrievalSource> inner_;
    TAdsTable& table_;
};

SegmentExport::AddedVar addedVarOf(TAdsTable& table, const QString& name) {
    SegmentExport::AddedVar v;
    v.name = name;
    if (TField* f = table.FindField(name)) {
        switch (f->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc: v.kind = SegmentExport::AddedVar::Integer; break;
        case ftBoolean: v.kind = SegmentExport::AddedVar::Boolean; break;
        case ftFloat:
        case ftCurrency:
        case ftBCD: v.kind = SegmentExport::AddedVar::Float; break;
        case ftDate: v.kind = SegmentExport::AddedVar::Date; break;
        case ftDateTime:
        case ftTimeStamp: v.kind = SegmentExport::AddedVar::DateTime; break;
        default: v.kind = SegmentExport::AddedVar::String; v.size = std::max(1, f->Size()); break;
        }
    }
    if (const KMisc::VariableInfo* info = KMisc::GetVar(name)) {
        v.labelLines = info->ValueLabel;
        // A variable that borrows its labels takes its lender's along as its own.
        if (v.labelLines.isEmpty() && info->LinkToVar >= 0 && info->LinkToVar < int(KMisc::NVar.size()))
            v.labelLines = KMisc::NVar[size_t(info->LinkToVar)]->ValueLabel;
    }
    return v;
}

bool isAddable(TField* f) {
    switch (f->DataType()) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftFixedWideChar:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftDateTime:
    case ftTimeStamp: return true;
    default: return false;
    }
}

QStringList readLines(const QString& file) {
    QStringList lines;
    if (file.isEmpty() || !QFileInfo::exists(file)) return lines;
    try {
        KMisc::RobustLoadFromFile(lines, file);
    } catch (const std::exception& e) {
        lines.clear();
        KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
    return lines;
}

}  // namespace

TExportSegmentDlg::TExportSegmentDlg(TMain& main) : QDialog(&main), main_(main) {
    setObjectName(QStringLiteral("ExportSegmentDlg"));
    setWindowTitle(QStringLiteral("Export Segments to a New Project"));
    setSizeGripEnabled(true);
    resize(760, 520);
    MemoList = CheckLists::checkList(QStringLiteral("MemoList"), this);
    CodeList1 = CheckLists::checkList(QStringLiteral("CodeList1"), this);
    SpeedButton3 = CheckLists::tool(QStringLiteral("SpeedButton3"), QStringLiteral("Tree..."),
                                    QStringLiteral("Select the codes in the code tree"), this);
    SplitCase = CheckLists::combo(QStringLiteral("SplitCase"), SegmentExport::SplitCaseItems(), this);
    SplitVar = CheckLists::combo(QStringLiteral("SplitVar"), SegmentExport::SplitVarItems(0), this);
    OtherCodesL = new QLabel(QStringLiteral("Codes:"), this);
    OtherCodesL->setObjectName(QStringLiteral("OtherCodesL"));
    CodeList2 = CheckLists::checkList(QStringLiteral("CodeList2"), this);
    SpeedButton2 = CheckLists::tool(QStringLiteral("SpeedButton2"), QStringLiteral("Tree..."),
                                    QStringLiteral("Select the codes in the code tree"), this);
    VarList = CheckLists::checkList(QStringLiteral("VarList"), this);
    KeepCoding = new QCheckBox(QStringLiteral("Keep coding within current coded segments"), this);
    KeepCoding->setObjectName(QStringLiteral("KeepCoding"));
    CreateBtn = new QPushButton(QStringLiteral("Create"), this);
    CreateBtn->setObjectName(QStringLiteral("CreateBtn"));
    CreateBtn->setToolTip(QStringLiteral("Search coded segments"));
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    Gauge1 = new QProgressBar(StatusBar);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setRange(0, 100);
    StatusBar->addWidget(Gauge1, 1);
    StatusBar->hide();

    auto* g = new QGridLayout;
    g->addWidget(new QLabel(QStringLiteral("Search in:"), this), 0, 0);
    g->addWidget(MemoList, 1, 0);
    auto* codesHead = new QHBoxLayout;
    codesHead->addWidget(new QLabel(QStringLiteral("Codes:"), this));
    codesHead->addStretch(1);
    codesHead->addWidget(SpeedButton3);
    g->addLayout(codesHead, 0, 1);
    g->addWidget(CodeList1, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Add variables:"), this), 0, 2);
    g->addWidget(VarList, 1, 2);
    auto* split = new QGridLayout;
    split->addWidget(new QLabel(QStringLiteral("Case splitting:"), this), 0, 0);
    split->addWidget(SplitCase, 0, 1);
    split->addWidget(new QLabel(QStringLiteral("Variable splitting:"), this), 1, 0);
    split->addWidget(SplitVar, 1, 1);
    auto* others = new QHBoxLayout;
    others->addWidget(OtherCodesL);
    others->addStretch(1);
    others->addWidget(SpeedButton2);
    split->addLayout(others, 2, 0);
    split->addWidget(CodeList2, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(KeepCoding);
    buttons->addStretch(1);
    buttons->addWidget(CreateBtn);
    auto* v = new QVBoxLayout(this);
    v->addLayout(g, 1);
    v->addLayout(split);
    v->addLayout(buttons);
    v->addWidget(StatusBar);

    connect(SplitCase, &QComboBox::currentIndexChanged, this, &TExportSegmentDlg::SplitCaseChange);
    connect(SplitVar, &QComboBox::currentIndexChanged, this, &TExportSegmentDlg::SplitVarChange);
    for (QListWidget* list : {MemoList, CodeList1, CodeList2, VarList})
        connect(list, &QListWidget::itemChanged, this, [this, list] {
            if (filling_) return;
            if (list == CodeList1) ResetCode2();
            CheckButtons();
        });
    connect(KeepCoding, &QCheckBox::toggled, this, &TExportSegmentDlg::CheckButtons);
    connect(SpeedButton3, &QToolButton::clicked, this, &TExportSegmentDlg::SpeedButton3Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TExportSegmentDlg::SpeedButton2Click);
    connect(CreateBtn, &QPushButton::clicked, this, &TExportSegmentDlg::CreateBtnClick);
    FormCreate();
}

void TExportSegmentDlg::FormCreate() {
    filling_ = true;
    QStringList blobs, vars;
    if (TAdsTable* t = ActiveCaseTable()) {
        for (int i = 0; i < t->FieldCount(); ++i) {
            TField* f = t->Fields()[i];
            const QString name = f->FieldName();
            const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(*t, name);
            if (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Image)
                blobs.append(name);
            else if (kind == MainUnit::DocVarKind::None && isAddable(f) &&
                     name.compare(QStringLiteral("R3C_N0"), Qt::CaseInsensitive) != 0)
                vars.append(name);
        }
    }
    fill(MemoList, blobs);
    fill(CodeList1, main_.coding().codebook().Tree().CodeNames());
    fill(VarList, vars);
    const QString shown = main_.casesPane().shownVariable();
    checkItems(MemoList, {shown});
    filling_ = false;
    RestoreOptions();
    SplitCaseChange();
}

void TExportSegmentDlg::RestoreOptions() {
    if (ExportSegmentFrm::Options.isEmpty()) return;
    filling_ = true;
    const QStringList parts = ExportSegmentFrm::Options.split(u'\t');
    checkItems(MemoList, CodeRetrievalFrm::CheckListItems(parts.value(0)));
    checkItems(CodeList1, CodeRetrievalFrm::CheckListItems(parts.value(1)));
    ResetCode2();
    checkItems(CodeList2, CodeRetrievalFrm::CheckListItems(parts.value(2)));
    checkItems(VarList, CodeRetrievalFrm::CheckListItems(parts.value(3)));
    filling_ = false;
}

void TExportSegmentDlg::StoreOptions() {
    ExportSegmentFrm::Options = QStringList({listText(MemoList), listText(CodeList1), listText(CodeList2),
                                             listText(VarList), QString::number(SplitCase->currentIndex()),
                                             QString::number(SplitVar->currentIndex()),
                                             KeepCoding->isChecked() ? QStringLiteral("1") : QStringLiteral("0")})
                                    .join(u'\t');
}

void TExportSegmentDlg::SplitCaseChange() {
    const QString previous = SplitVar->currentText();
    const QSignalBlocker block(SplitVar);
    SplitVar->clear();
    SplitVar->addItems(SegmentExport::SplitVarItems(std::max(0, SplitCase->currentIndex())));
    SplitVar->setCurrentIndex(std::max(0, SplitVar->findText(previous)));
    SplitVarChange();
}

void TExportSegmentDlg::SplitVarChange() {
    ResetCode2();
    CheckButtons();
}

void TExportSegmentDlg::ResetCode2() {
    const QStringList ticked = checkedItems(CodeList2);
    QStringList others;
    for (int i = 0; i < CodeList1->count(); ++i)
        if (CodeList1->item(i)->checkState() != Qt::Checked) others.append(CodeList1->item(i)->text());
    const bool was = filling_;
    filling_ = true;
    fill(CodeList2, others);
    checkItems(CodeList2, ticked);
    filling_ = was;
}

int TExportSegmentDlg::Mode() const {
    return SegmentExport::ModeOf(std::max(0, SplitCase->currentIndex()), std::max(0, SplitVar->currentIndex()));
}

void TExportSegmentDlg::CheckButtons() {
    StoreOptions();
    const bool others = SplitCase->currentIndex() > 0 && SplitVar->currentText() == QStringLiteral("Other codes");
    OtherCodesL->setVisible(others);
    CodeList2->setVisible(others);
    SpeedButton2->setVisible(others);
    bool enable = !checkedItems(MemoList).isEmpty() && !checkedItems(CodeList1).isEmpty();
    if (others) enable = enable && !checkedItems(CodeList2).isEmpty();
    CreateBtn->setEnabled(enable);
}

void TExportSegmentDlg::EditInTree(QListWidget* list) {
    TSelectTreeForm form(main_.coding().codebook().Tree(), this);
    form.setWindowTitle(QStringLiteral("Code selection"));
    form.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    form.LoadItems(list);
    if ((execDialog ? execDialog(&form) : form.exec()) != QDialog::Accepted) return;
    filling_ = true;
    form.SaveItems(list);
    filling_ = false;
    if (list == CodeList1) ResetCode2();
    CheckButtons();
}

void TExportSegmentDlg::SpeedButton3Click() {
    EditInTree(CodeList1);
}

void TExportSegmentDlg::SpeedButton2Click() {
    EditInTree(CodeList2);
}

void TExportSegmentDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt) KMisc::RefreshForm(this);
    QDialog::keyPressEvent(event);
}

bool TExportSegmentDlg::CreateBtnClick() {
    using namespace SegmentExport;
    TAdsTable* t = ActiveCaseTable();
    TDM* dm = main_.dataModule();
    if (!t || !dm || !CreateBtn->isEnabled()) return false;
    Options o;
    o.mode = Mode();
    for (int i = 0; i < MemoList->count(); ++i) o.memoList.append(MemoList->item(i)->text());
    o.docVars = checkedItems(MemoList);
    const codebook::CodeTreeModel& tree = main_.coding().codebook().Tree();
    for (int i = 0; i < CodeList1->count(); ++i) {
        ExportCode c;
        c.name = CodeList1->item(i)->text();
        const codebook::CodeItem* item = tree.FindItem(c.name);
        c.category = item && item->Parent() && item->Parent()->Parent() ? item->Parent()->Name() : c.name;
        c.description = item ? item->Column(0) : QString();
        o.codeList.append(c);
    }
    o.codes = checkedItems(CodeList1);
    if (UsesOtherCodes(o.mode)) o.codes2 = checkedItems(CodeList2);
    for (const QString& name : checkedItems(VarList)) o.added.append(addedVarOf(*t, name));
    o.keepCoding = KeepCoding->isChecked();
    o.stringType = KMisc::StringFieldType;
    o.memoTypeLabels = MemoTypeFrm::MemoTypeStrings;

    static QString lastFolder;
    const QString folder = lastFolder.isEmpty() ? KMisc::Datapath : lastFolder;
    QString chosen;
    if (chooseProjectFile) {
        chosen = chooseProjectFile(folder);
    } else {
        QFileDialog dialog(this, QStringLiteral("Export Segments to a New Project"), folder);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({QStringLiteral("Project file (*.hprj)"), QStringLiteral("Project file (legacy format) (*.hpj)")});
        dialog.setDefaultSuffix(QStringLiteral("hpj"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
    }
    if (chosen.isEmpty()) return false;
    lastFolder = QFileInfo(chosen).absolutePath();
    const QString package = RetrievalExport::ProjectFileName(chosen);
    QDir().mkpath(KMisc::TempPath2);
    const QString tableFile = KMisc::TempPath2 + QStringLiteral("KVDProj.DBF");
    // Writing over the open project's package would leave its next save only the members that
    // changed, so that name is refused as well as the open project's own table.
    if (QFileInfo(tableFile).absoluteFilePath().compare(QFileInfo(KMisc::DbfFile).absoluteFilePath(),
                                                         Qt::CaseInsensitive) == 0 ||
        RetrievalExport::IsCurrentProject(QFileInfo(package).absoluteFilePath(),
                                          KMisc::ProjectFile.isEmpty() ? QString()
                                                                       : QFileInfo(KMisc::ProjectFile).absoluteFilePath())) {
        KMisc::hvShowMessage(RetrievalExport::kSameProjectMessage);
        return false;
    }
    NewProjectServices* services = ProjectServices();
    if (!services) {
        KMisc::ErrorMessage(QStringLiteral("New projects cannot be created: the project services are not available"));
        return false;
    }
    const Layout layout = TableLayout(o);
    if (!layout.error.isEmpty()) {
        KMisc::hvShowMessage(layout.error);
        return false;
    }

    main_.casesPane().SaveModifications();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Cursor {
        ~Cursor() { QApplication::restoreOverrideCursor(); }
    } cursor;
    // A support database another operation left in the scratch folder would be packed into
    // the new project.
    const QString staleSup = KMisc::CompanionFile(tableFile, QStringLiteral(".SUP"));
    if (QFileInfo::exists(staleSup)) QFile::remove(staleSup);
    TAdsTable& out = dm->Table2;
    if (out.Active()) out.Close();
    QString error;
    if (!CreateCaseTable(layout, tableFile, out, error)) {
        if (!error.isEmpty()) KMisc::hvShowMessage(error);
        return false;
    }

    StatusBar->show();
    Gauge1->show();
    Gauge1->setValue(0);
    Result result;
    dm->Table1DisableControls();
    try {
        TableSegmentSource source(main_, *t);
        result = ExportSegments(o, layout, source, out, [this](int percent) {
            Gauge1->setValue(percent);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    dm->Table1EnableControls();
    out.First();
    main_.casesPane().ReadRecord();
    Gauge1->hide();

    bool written = false;
    try {
        const QString labels = KMisc::CompanionFile(tableFile, QStringLiteral(".VLB"));
        const QStringList labelLines = ValueLabelLines(o, layout, result.lists);
        if (KMisc::DeveloperMode) KMisc::hvShowMessage(labelLines.join(QStringLiteral("\r\n")));
        KMisc::SaveStringsToFile(labelLines, labels, false);
        const QStringList structure =
            StructureLines(o, layout, readLines(KMisc::CompanionFile(KMisc::DbfFile, QStringLiteral(".STR"))));
        KMisc::SaveStringsToFile(structure, KMisc::CompanionFile(tableFile, QStringLiteral(".STR")), false);
        KMisc::SaveStringsToFile(structure, KMisc::CompanionFile(tableFile, QStringLiteral("._TR")), false);
        out.Close();
        services->CreateLPJIfNotExists(tableFile, false);
        if (o.keepCoding) {
            const QString lpj = KMisc::CompanionFile(tableFile, QStringLiteral(".LPJ"));
            KMisc::SaveStringsToFile(WithCodebook(readLines(lpj), readLines(KMisc::LpjFile)), lpj, false);
        }
        // Written as an export, so that the open project keeps its own package kind.
        written = main_.project().exportPackage(KMisc::TempPath2, package, false);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    if (out.Active()) out.Close();
    StatusBar->hide();
    return written;
}
