#include "forms/document/MemoTypeFrm.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "document/CommentMemo.h"
#include "forms/document/commentfrm.h"

TMemoTypeDlg::TMemoTypeDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MemoTypeDlg"));
    setWindowTitle(QStringLiteral("Memo labels"));
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 6; ++i) {
        auto* swatch = new QLabel(this);
        swatch->setFixedSize(16, 16);
        swatch->setAutoFillBackground(true);
        QPalette p = swatch->palette();
        p.setColor(QPalette::Window, TCommentDlg::TypeColor(i));
        swatch->setPalette(p);
        edits_[i] = new QLineEdit(MemoTypeFrm::MemoTypeStrings.value(i), this);
        edits_[i]->setObjectName(QStringLiteral("M%1").arg(i + 1));
        grid->addWidget(swatch, i, 0);
        grid->addWidget(edits_[i], i, 1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 6, 0, 1, 2);
}

void TMemoTypeDlg::showLabels() {
    for (int i = 0; i < 6; ++i) edits_[i]->setText(MemoTypeFrm::MemoTypeStrings.value(i));
}

void TMemoTypeDlg::LoadMemoTypes() {
    MemoTypeFrm::LoadMemoTypes(KMisc::Inifilename, KMisc::ProjectFile.isEmpty() ? QString() : KMisc::LpjFile);
    showLabels();
}

void TMemoTypeDlg::StoreStrings() {
    QStringList labels;
    for (QLineEdit* e : edits_) labels << e->text();
    MemoTypeFrm::MemoTypeStrings = labels;
}

void TMemoTypeDlg::KeepMemoLabels() {
    QStringList labels;
    for (QLineEdit* e : edits_) labels << e->text();
    try {
        MemoTypeFrm::KeepMemoLabels(labels, KMisc::Inifilename, KMisc::ProjectFile.isEmpty() ? QString() : KMisc::LpjFile);
    } catch (const std::exception&) {
        KMisc::hvShowMessage(QStringLiteral("The memo labels could not be saved."));
    }
    StoreStrings();
}

void TMemoTypeDlg::done(int result) {
    if (result != QDialog::Accepted) showLabels();
    QDialog::done(result);
}
