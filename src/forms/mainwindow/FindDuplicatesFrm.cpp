/*
 * Searches the open table for cases that agree on the ticked variables, then either marks them
 * with an indicator variable or deletes the duplicates. OkBtnClick drives it all: it runs the
 * search, passes the result to indicatorAction or deleteAction, and afterwards restores the table
 * position and closes the dialog. Deletion can first go through the review list, which edits the
 * same search object. What was changed is left in casesChanged, structureChanged and
 * filterChanged. CheckButtons keeps OK disabled until the input suffices.
 */
#include "forms/mainwindow/FindDuplicatesFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

#include "core/KMisc.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/hvRTFUtils2.h"
#include "forms/core/KMiscForms.h"
#include "forms/mainwindow/DuplicateListFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/CaseFilter.h"
#include "mainwindow/VariableCommands.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dataset/Fields.h"

using namespace MainUnit;

namespace {

// indicatorAction passes the chosen position on to DuplicateFilter, so the order of these texts
// carries meaning.
const QStringList kFilterChoices = {QStringLiteral("Primary && Duplicate Cases"), QStringLiteral("Duplicate Cases Only"),
                                    QStringLiteral("Unique and Primary Cases")};

// Variable names: a letter first, then letters, digits and "_", shown in capitals.
QLineEdit* nameEdit(const QString& objectName, const QString& text, QWidget* parent) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(objectName);
    e->setProperty("Tag", 1);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$")), e));
    // The validator lets small letters through, and this turns them into capitals. textEdited is
    // not emitted by setText, so the handler does not call itself.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        if (t != t.toUpper()) {
            // setText moves the cursor to the end; without putting it back, typing in the middle
            // of a name would jump away after each small letter.
            const int at = e->cursorPosition();
            e->setText(t.toUpper());
            e->setCursorPosition(at);
        }
    });
    return e;
}

}  // namespace

TFindDuplicatesDlg::TFindDuplicatesDlg(TMain& main, TAdsTable& table, TDuplicateListDlg& list, QWidget* parent)
    : QDialog(parent), main_(main), table_(table), list_(list) {
    setObjectName(QStringLiteral("FindDuplicatesDlg"));
    setWindowTitle(QStringLiteral("Find Duplicate Cases"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Match cases on: "), this));
    VarList = new QListWidget(this);
    VarList->setObjectName(QStringLiteral("VarList"));
    VarList->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(VarList, 1);
    auto* popup = new QMenu(this);
    connect(popup->addAction(QStringLiteral("Select All")), &QAction::triggered, this, [this] {
        for (int i = 0; i < VarList->count(); ++i) VarList->item(i)->setCheckState(Qt::Checked);
    });
    connect(popup->addAction(QStringLiteral("Unselect All")), &QAction::triggered, this, [this] {
        for (int i = 0; i < VarList->count(); ++i) VarList->item(i)->setCheckState(Qt::Unchecked);
    });
    // The signal gives a point inside the list, while the menu needs screen coordinates.
    connect(VarList, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(VarList->viewport()->mapToGlobal(at)); });

    auto* action = new QGroupBox(this);
    auto* g = new QGridLayout(action);
    IndicatorAction = new QRadioButton(QStringLiteral("Create an indicator variable"), action);
    IndicatorAction->setObjectName(QStringLiteral("IndicatorAction"));
    IndicatorAction->setChecked(true);
    DeleteAction = new QRadioButton(QStringLiteral("Delete duplicates"), action);
    DeleteAction->setObjectName(QStringLiteral("DeleteAction"));
    Review = new QCheckBox(QStringLiteral("Review cases before deletion"), action);
    Review->setObjectName(QStringLiteral("Review"));
    Review->setChecked(true);
    IndicatorName = nameEdit(QStringLiteral("IndicatorName"), QStringLiteral("DUPLICATE"), action);
    FilterData = new QCheckBox(QStringLiteral("Filter data:"), action);
    FilterData->setObjectName(QStringLiteral("FilterData"));
    FilterChoice = new QComboBox(action);
    FilterChoice->setObjectName(QStringLiteral("FilterChoice"));
    FilterChoice->addItems(kFilterChoices);
    CreateIndex = new QCheckBox(QStringLiteral("Create an index variable"), action);
    CreateIndex->setObjectName(QStringLiteral("CreateIndex"));
    IndexName = nameEdit(QStringLiteral("IndexName"), QStringLiteral("SEQUENCE"), action);
    for (QWidget* w : std::initializer_list<QWidget*>{IndicatorAction, DeleteAction, Review, FilterData, FilterChoice,
                                                      CreateIndex})
        w->setProperty("Tag", 1);
    g->addWidget(IndicatorAction, 0, 0);
    g->addWidget(IndicatorName, 0, 1);
    g->addWidget(FilterData, 1, 0);
    g->addWidget(FilterChoice, 1, 1);
    g->addWidget(CreateIndex, 2, 0);
    g->addWidget(IndexName, 2, 1);
    g->addWidget(DeleteAction, 3, 0);
    g->addWidget(Review, 4, 0, 1, 2);
    layout->addWidget(action);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    layout->addWidget(buttons);
    // OK is not tied to accept, because OkBtnClick does the work while the dialog is open and may
    // decide to keep it open.
    connect(OkBtn, &QPushButton::clicked, this, &TFindDuplicatesDlg::OkBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(VarList, &QListWidget::itemChanged, this, &TFindDuplicatesDlg::CheckButtons);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{IndicatorAction, DeleteAction, CreateIndex, FilterData})
        connect(b, &QAbstractButton::toggled, this, &TFindDuplicatesDlg::CheckButtons);
    for (QLineEdit* e : {IndicatorName, IndexName}) connect(e, &QLineEdit::textChanged, this, &TFindDuplicatesDlg::CheckButtons);
    execDialog = [](QDialog* d) { return d->exec(); };
}

TFindDuplicatesDlg::~TFindDuplicatesDlg() {
    // An exception must not leave a destructor, so a failure to save the options is dropped.
    try {
        KMisc::SaveFormOptions(this);
    } catch (...) {
    }
}

void TFindDuplicatesDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs each time the dialog is shown, but first_ lets it fill the list once, so ticks survive
    // hiding and showing again.
    FormActivate();
}

void TFindDuplicatesDlg::FormActivate() {
    if (!first_) return;
    first_ = false;
    // Each new item would otherwise emit itemChanged and run CheckButtons; one call after the loop
    // does instead.
    const QSignalBlocker block(VarList);
    VarList->clear();
    const QStringList fields = table_.GetFieldNames();
    // Starts at 1, so the table's first field is not offered for matching; R3C_N0 is left out by
    // name.
    for (int i = 1; i < fields.size(); ++i) {
        if (fields[i].compare(QStringLiteral("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
        auto* item = new QListWidgetItem(fields[i], VarList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    CheckButtons();
}

QStringList TFindDuplicatesDlg::checkedVariables() const {
    QStringList out;
    for (int i = 0; i < VarList->count(); ++i)
        if (VarList->item(i)->checkState() == Qt::Checked) out << VarList->item(i)->text();
    return out;
}

void TFindDuplicatesDlg::CheckButtons() {
    const bool indicator = IndicatorAction->isChecked();
    Review->setEnabled(!indicator);
    for (QWidget* w : std::initializer_list<QWidget*>{IndicatorName, FilterData, FilterChoice, CreateIndex, IndexName})
        w->setEnabled(indicator);
    // At least one variable must be ticked. When marking, the indicator needs a name, and the
    // index too if it is to be created; when deleting, the names do not matter.
    bool ok = !checkedVariables().isEmpty();
    if (indicator) {
        ok = ok && !IndicatorName->text().trimmed().isEmpty();
        if (CreateIndex->isChecked()) ok = ok && !IndexName->text().trimmed().isEmpty();
    }
    OkBtn->setEnabled(ok);
}

QString TFindDuplicatesDlg::plainText(TField& field) const {
    const QVariant v = field.AsVariant();
    // A blob that is not plain text is converted by hvRTFToText; other fields give their value as
    // a string. The same conversion serves the search, the indicator, the deletion and the review
    // cells, so all of them work on the same text.
    if (auto* blob = dynamic_cast<TBlobField*>(&field); blob && !blob->IsText()) {
        QString text;
        hvRTFToText(v.toByteArray(), text);
        return text;
    }
    return v.toString();
}

void TFindDuplicatesDlg::OkBtnClick() {
    const QStringList variables = checkedVariables();
    if (variables.isEmpty()) return;
    const auto plain = [this](TField& f) { return plainText(f); };
    // 0 means there is no current record to return to, as with a closed table or one standing at
    // its end.
    const quint32 was = table_.Active() && !table_.Eof() ? table_.AdsGetRecordNum() : 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DuplicateSearch search;
    bool stayOpen = false;
    try {
        search = FindDuplicates(table_, variables, plain);
        // Back to the normal cursor before any message or question appears.
        QApplication::restoreOverrideCursor();
        if (search.duplicates.empty())
            KMisc::hvShowMessage(QStringLiteral("No duplicates!"));
        else if (IndicatorAction->isChecked())
            stayOpen = !indicatorAction(search, variables);
        else
            deleteAction(search, variables);
    } catch (const std::exception& e) {
        // The error may come while the wait cursor is on, during the search or the deletion, or
        // after it was taken off, so this checks before restoring.
        if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    // After a deletion the remembered record may be gone, so the position is restored only if no
    // cases were deleted.
    if (table_.Active() && was > 0 && !casesChanged) table_.AdsGotoRecord(was);
    // Declining to overwrite variables is what keeps the dialog open, so that other names can be
    // entered. "No duplicates!", a cancelled deletion and a reported error all close it.
    if (!stayOpen) accept();
}

// Returns false only when the user refuses to overwrite existing variables; nothing has been
// written by then.
bool TFindDuplicatesDlg::indicatorAction(const DuplicateSearch& search, const QStringList& variables) {
    const QString indicator = IndicatorName->text().trimmed();
    // An empty name stands for no index variable, here and in the call that writes the variables.
    const QString index = CreateIndex->isChecked() ? IndexName->text().trimmed() : QString();
    QStringList existing;
    for (const QString& n : {indicator, index})
        if (!n.isEmpty() && table_.FindField(n)) existing << n;
    if (!existing.isEmpty() &&
        !KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + existing.join(QStringLiteral(" & "))))
        return false;
    // True if at least one variable has to be added. The indicator alone, already present, gives 1
    // < 1, false; indicator and index with one of them present give 1 < 2, true.
    structureChanged = existing.size() < (index.isEmpty() ? 1 : 2);
    WriteDuplicateIndicator(search, variables, indicator, index, [this](TField& f) { return plainText(f); });
    KMisc::ProjectModified = true;
    if (FilterData->isChecked()) {
        FilterEx::CaseFilterExpression = DuplicateFilter(indicator, FilterChoice->currentIndex());
        // The old condition belonged to the filter just replaced, so it must not stay beside the
        // new expression.
        FilterEx::CaseFilterCondition.clear();
        filterChanged = true;
    }
    return true;
}

// search is not const because "Keep" in the review list takes groups out of it; the count and the
// deletion below use what is left.
void TFindDuplicatesDlg::deleteAction(DuplicateSearch& search, const QStringList& variables) {
    const auto plain = [this](TField& f) { return plainText(f); };
    if (Review->isChecked()) {
        std::vector<TDuplicateListDlg::Row> rows;
        auto addRows = [&](const std::set<quint32>& records) {
            // The set is in numeric order, and the sort changes that to text order: 2, 9, 10
            // become 10, 2, 9.
            std::vector<quint32> ordered(records.begin(), records.end());
            // In the order of the record number as text.
            std::sort(ordered.begin(), ordered.end(),
                      [](quint32 a, quint32 b) { return QString::number(a) < QString::number(b); });
            for (quint32 r : ordered) {
                // The key and the fields are read from the table's current record, so the table
                // has to move first.
                table_.AdsGotoRecord(r);
                TDuplicateListDlg::Row row;
                row.record = r;
                // Built from the same variables and conversion as the search. BitBtn3Click later
                // hands this key back to the search to name the group.
                row.key = DuplicateKey(table_, variables, plain);
                for (const QString& v : variables) {
                    TField* f = table_.FieldByName(v);
                    QString cell;
                    if (dynamic_cast<TBlobField*>(f)) {
                        cell = plainText(*f);
                        // Shortens the displayed cell; the key above was already made from the
                        // full value.
                        if (cell.size() > 500) cell = cell.left(500) + QStringLiteral("...");
                    } else if (f->DataType() == ftInteger) {
                        cell = KMisc::SortValueOrLabel(v, f->AsString());
                    } else {
                        cell = f->AsString();
                    }
                    row.cells << cell;
                }
                rows.push_back(std::move(row));
            }
        };
        // Primaries go in before duplicates, because the stable sort in Fill relies on this to put
        // each primary at the top of its group.
        addRows(search.primaries);
        addRows(search.duplicates);
        list_.Fill(variables, rows, search);
        // Cancelling the review ends the whole deletion, including for groups not kept.
        if (execDialog(&list_) != QDialog::Accepted) return;
    }
    // Counted after the review: if "Keep" spared every group, n is 0 and no question is asked.
    const int n = int(search.duplicates.size());
    if (n == 0) return;
    const QString question =
        n == 1 ? QStringLiteral("One duplicate case has been found! Do you want to delete it?")
               : QStringLiteral("%1 duplicate cases have been found! Do you want to delete them?").arg(n);
    if (!KMisc::Confirmer(question)) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int deleted = DeleteDuplicates(table_, search, variables, plain,
                                         [](quint32) { KMisc::hvShowMessage(QStringLiteral("Not identical!")); });
    // If the deletion throws, this line is skipped and the handler in OkBtnClick restores the
    // cursor.
    QApplication::restoreOverrideCursor();
    // Deleting nothing leaves the flags alone, so OkBtnClick still returns to the earlier record.
    if (deleted > 0) {
        casesChanged = true;
        KMisc::ProjectModified = true;
    }
}
