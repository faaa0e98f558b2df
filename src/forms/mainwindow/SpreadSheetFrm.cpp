#include "forms/mainwindow/SpreadSheetFrm.h"

#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

#include "core/KMiscMessages.h"
#include "core/UiServices.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "mainwindow/SpreadsheetModel.h"

using MainUnit::SpreadsheetModel;

namespace {

const QString kNewValue = QStringLiteral("<new value>");

// The marks: changed cells light cyan, read-only columns a pale grey.
class MarkedModel : public QIdentityProxyModel {
public:
    explicit MarkedModel(SpreadsheetModel& m, QObject* parent) : QIdentityProxyModel(parent), m_(m) {
        setSourceModel(&m);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::BackgroundRole && index.column() > 0) {
            if (m_.modified(index.row(), index.column())) return QColor(206, 255, 255);
            if (m_.readOnly(index.column())) return QColor(250, 248, 241);
        }
        if (role == Qt::TextAlignmentRole && index.column() == 0) return int(Qt::AlignCenter);
        return QIdentityProxyModel::data(index, role);
    }

private:
    SpreadsheetModel& m_;
};

// Label and boolean columns are edited with their lists.
class ListDelegate : public QStyledItemDelegate {
public:
    ListDelegate(TSpreadsheetEditor& editor, SpreadsheetModel& m) : QStyledItemDelegate(&editor), e_(editor), m_(m) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QStringList items = m_.listItems(index.column());
        if (items.isEmpty()) return QStyledItemDelegate::createEditor(parent, option, index);
        auto* combo = new QComboBox(parent);
        combo->setMaxVisibleItems(30);
        combo->addItems(items);
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            combo->setCurrentIndex(combo->findText(index.data().toString()));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            if (combo->currentText() == kNewValue) {
                e_.NewLabel(index.row(), index.column());
                return;
            }
            model->setData(index, combo->currentText());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TSpreadsheetEditor& e_;
    SpreadsheetModel& m_;
};

}  // namespace

TSpreadsheetEditor::TSpreadsheetEditor(TAdsTable& table, QWidget* parent)
    : QDialog(parent), model_(std::make_unique<SpreadsheetModel>(table)) {
    setObjectName(QStringLiteral("SpreadsheetEditor"));
    setWindowTitle(QStringLiteral("Spreadsheet Editor"));
    setSizeGripEnabled(true);
    AGrid = new QTableView(this);
    AGrid->setObjectName(QStringLiteral("AGrid"));
    AGrid->setModel(new MarkedModel(*model_, this));
    AGrid->setItemDelegate(new ListDelegate(*this, *model_));
    AGrid->setSortingEnabled(true);
    AGrid->horizontalHeader()->setSortIndicatorShown(true);
    AGrid->verticalHeader()->hide();
    ApplyBtn = new QPushButton(QStringLiteral("Apply"), this);
    ApplyBtn->setObjectName(QStringLiteral("ApplyBtn"));
    ApplyBtn->setToolTip(QStringLiteral("Apply all changes"));
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setToolTip(QStringLiteral("Cancel all changes and exit"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ApplyBtn);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* box = new QVBoxLayout(this);
    box->addLayout(buttons);
    box->addWidget(AGrid);
    connect(ApplyBtn, &QPushButton::clicked, this, &TSpreadsheetEditor::ApplyBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TSpreadsheetEditor::CloseClick);
    resize(800, 500);
}

TSpreadsheetEditor::~TSpreadsheetEditor() = default;

void TSpreadsheetEditor::Loaddata() {
    try {
        model_->Load();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    AGrid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    for (int c = 0; c < model_->columnCount(); ++c) AGrid->setColumnWidth(c, c == 0 ? 60 : 110);
}

void TSpreadsheetEditor::ApplyBtnClick() {
    try {
        model_->Apply();
        Ui().flash(QStringLiteral("Saved!"), 500);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    AGrid->viewport()->update();
}

void TSpreadsheetEditor::CloseClick() {
    if (model_->pendingChanges() > 0 && !KMisc::Confirmer(QStringLiteral("Do you want to lose all changes?"))) return;
    accept();
}

void TSpreadsheetEditor::NewLabel(int row, int column) {
    QInputDialog prompt(this);
    prompt.setWindowTitle(QStringLiteral("Please enter value"));
    prompt.setLabelText(model_->variableOf(column) + u':');
    const int result = execDialog ? execDialog(&prompt) : prompt.exec();
    if (result != QDialog::Accepted) return;  // the cell keeps its text
    const QString label = prompt.textValue().trimmed();
    if (label.isEmpty()) return;
    const int varNo = KMisc::GetVarNo(model_->variableOf(column));
    QString shown = label;
    if (KMisc::LabelToValue(varNo, label) != label) {
        KMisc::hvShowMessage(QStringLiteral("Label already exists!"));
    } else {
        const KMisc::VariableInfo* v = KMisc::NVar[size_t(varNo)].get();
        KMisc::AddNewLabel(v->LinkToVar >= 0 ? v->LinkToVar : varNo, label);
        KMisc::SaveValueLabels();
    }
    model_->markCell(row, column, shown);
}
