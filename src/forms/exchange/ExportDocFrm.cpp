#include "forms/exchange/ExportDocFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "forms/core/CheckLists.h"
#include "forms/retrieval/CodeRetrievalFrm.h"

namespace ExportDocFrm {
Settings RunSettings;
void ResetExportDocFrm() {
    RunSettings = Settings();
}
}  // namespace ExportDocFrm

TExportDocDlg::TExportDocDlg(ExportDocRequest request, QWidget* parent) : QDialog(parent), request_(std::move(request)) {
    setWindowTitle(QStringLiteral("Export Documents"));
    setObjectName(QStringLiteral("ExportDocDlg"));

    MemoList = CheckLists::checkList(QStringLiteral("MemoList"), this);
    FileFormat = CheckLists::combo(QStringLiteral("FileFormat"), DocumentExport::FormatItems(), this);
    isDescOnly = new QRadioButton(QStringLiteral("Case descriptor"), this);
    isCaseDesc = new QRadioButton(QStringLiteral("Variable name && case descriptor"), this);
    isRecNo = new QRadioButton(QStringLiteral("Variable name && case number"), this);
    isDescOnly->setObjectName(QStringLiteral("isDescOnly"));
    isCaseDesc->setObjectName(QStringLiteral("isCaseDesc"));
    isRecNo->setObjectName(QStringLiteral("isRecNo"));
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    OkBtn->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Documents in:"), this));
    layout->addWidget(MemoList);
    layout->addWidget(new QLabel(QStringLiteral("File format:"), this));
    layout->addWidget(FileFormat);
    auto* names = new QGroupBox(QStringLiteral("Document names:"), this);
    auto* namesLayout = new QVBoxLayout(names);
    namesLayout->addWidget(isDescOnly);
    namesLayout->addWidget(isCaseDesc);
    namesLayout->addWidget(isRecNo);
    layout->addWidget(names);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    resize(420, 420);

    // FormCreate: the settings of this run, the variables with the one on screen ticked.
    const ExportDocFrm::Settings& s = ExportDocFrm::RunSettings;
    folder_ = s.folder.isEmpty() ? request_.projectFolder : s.folder;
    CheckLists::fillCheckList(MemoList, request_.documentVariables);
    if (!request_.currentVariable.isEmpty()) CheckLists::checkItems(MemoList, {request_.currentVariable});
    FileFormat->setCurrentIndex(qBound(0, s.format, int(DocumentExport::FormatItems().size()) - 1));
    SetNaming(s.naming);
    MemoListChange();

    connect(MemoList, &QListWidget::itemChanged, this, [this] { MemoListChange(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        if (OkBtnClick()) accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TExportDocDlg::~TExportDocDlg() {
    // FormDestroy: the settings outlive the dialog for the program run.
    ExportDocFrm::RunSettings = {folder_, Format(), Naming()};
}

void TExportDocDlg::SetTicked(const QStringList& variables) {
    CheckLists::checkItems(MemoList, variables);
    MemoListChange();
}

QStringList TExportDocDlg::Ticked() const {
    return CheckLists::checkedItems(MemoList);
}

void TExportDocDlg::SetFormat(int index) {
    FileFormat->setCurrentIndex(index);
}

int TExportDocDlg::Format() const {
    return FileFormat->currentIndex();
}

void TExportDocDlg::SetNaming(int mode) {
    (mode == 1 ? isCaseDesc : mode == 2 ? isRecNo : isDescOnly)->setChecked(true);
    MemoListChange();
}

int TExportDocDlg::Naming() const {
    // The captions double the "&" so that it shows; the log and the settings use NamingCaptions.
    return isCaseDesc->isChecked() ? 1 : isRecNo->isChecked() ? 2 : 0;
}

bool TExportDocDlg::OkEnabled() const {
    return OkBtn->isEnabled();
}

bool TExportDocDlg::DescriptorOffered() const {
    return isDescOnly->isEnabled();
}

QString TExportDocDlg::VariableListText() const {
    return CodeRetrievalFrm::CheckListText(Ticked());
}

void TExportDocDlg::MemoListChange() {
    const int ticked = int(Ticked().size());
    OkBtn->setEnabled(ticked > 0);
    // Two documents of one case would get the same name from the descriptor alone.
    isDescOnly->setEnabled(ticked <= 1);
    if (ticked > 1 && isDescOnly->isChecked()) isCaseDesc->setChecked(true);
}

bool TExportDocDlg::OkBtnClick() {
    const QString title = QStringLiteral("Select the folder where exported documents should be stored.") +
                          QStringLiteral("\nTo create a subfolder, click on the MAKE NEW FOLDER button.");
    const QString folder = chooseFolder ? chooseFolder(title, folder_)
                                        : QFileDialog::getExistingDirectory(this, title, folder_);
    if (folder.isEmpty()) return false;
    folder_ = folder;
    if (!request_.makeSource) return false;

    DocumentExport::Options o;
    o.variables = Ticked();
    o.format = Format();
    o.naming = Naming();
    o.folder = folder;
    hide();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    KMisc::StopRequested = false;
    {
        std::unique_ptr<DocumentExport::Source> source = request_.makeSource();
        last_ = DocumentExport::ExportDocuments(
            o, *source, [this](double percent) { KMisc::SetGaugeDlg(windowTitle(), percent, true); },
            [] { return KMisc::StopRequested; });
    }
    KMisc::StopRequested = false;
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    if (request_.keepLog) request_.keepLog(DocumentExport::LogOptions(o, VariableListText()));
    if (!last_.failed.isEmpty()) KMisc::hvShowMessage(DocumentExport::FailureMessage(last_.failed));
    return !last_.stopped;
}

int TExportDocDlg::LoadLogOptions() {
    const QString list = LogFrm::GetOptionStr(QStringLiteral("Documents in:"), QStringLiteral("[]"));
    CheckLists::checkItems(MemoList, CodeRetrievalFrm::CheckListItems(list));
    const int format = int(DocumentExport::FormatItems().indexOf(
        LogFrm::GetOptionStr(QStringLiteral("File format:"), FileFormat->currentText())));
    if (format >= 0) FileFormat->setCurrentIndex(format);
    const int naming = int(DocumentExport::NamingCaptions().indexOf(LogFrm::GetOptionStr(QStringLiteral("Document names:"), QString())));
    if (naming >= 0) SetNaming(naming);
    MemoListChange();
    return execDialog ? execDialog(this) : exec();
}
