/*
 * Edits a case filter as rows of variable, operator and criterion, and converts between the
 * widgets and FilterRows. Choosing a variable runs SetVar, which rebuilds the rest of that row;
 * choosing an operator runs SetOperator; both end in DisplayControls, which decides what is
 * enabled and which criterion control shows. rows and setRows carry the whole state out and in,
 * also for saved queries and for RebuildLists. While filling_ is set, changes made by code do not
 * trigger DisplayControls. RebuildLists has to run before the variable boxes offer anything.
 */
#include "forms/mainwindow/FilterEx.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>
#include <optional>

#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "mainwindow/MainRights.h"

using namespace FilterEx;

TSimpleQuery::TSimpleQuery(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SimpleQuery"));
    setWindowTitle(QStringLiteral("Filtering cases"));
    setMinimumWidth(596);
    setMaximumWidth(1500);
    auto* box = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Variable:"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Operator:"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Criteria:"), this), 0, 3);
    for (int k = 1; k <= kRows; ++k) {
        Row& r = row_[k - 1];
        // The first row has nothing to be joined to, so its join pointer stays null and later code
        // tests for that.
        if (k > 1) {
            r.join = new QComboBox(this);
            r.join->setObjectName(QStringLiteral("Bool%1").arg(k));
            r.join->addItems({QStringLiteral("AND"), QStringLiteral("OR")});
            grid->addWidget(r.join, k, 0);
            connect(r.join, &QComboBox::currentIndexChanged, this, [this] { DisplayControls(); });
        }
        r.var = new QComboBox(this);
        r.var->setObjectName(QStringLiteral("Var%1").arg(k));
        r.var->setMaxVisibleItems(30);
        r.op = new QComboBox(this);
        r.op->setObjectName(QStringLiteral("Operator%1").arg(k));
        r.op->setEnabled(false);
        r.criteria = new QComboBox(this);
        r.criteria->setObjectName(QStringLiteral("Criteria%1").arg(k));
        r.criteria->setEditable(true);
        r.values = new QListWidget(this);
        r.values->setObjectName(QStringLiteral("ValueList%1").arg(k));
        r.values->setMaximumHeight(80);
        r.values->hide();
        r.date = new QDateEdit(this);
        r.date->setObjectName(QStringLiteral("Date%1").arg(k));
        r.date->setCalendarPopup(true);
        r.date->setDate(QDate::currentDate());
        r.date->hide();
        auto* criterion = new QHBoxLayout;
        criterion->addWidget(r.criteria);
        criterion->addWidget(r.values);
        criterion->addWidget(r.date);
        grid->addWidget(r.var, k, 1);
        grid->addWidget(r.op, k, 2);
        grid->addLayout(criterion, k, 3);
        // textActivated is emitted for a user's choice and not for setCurrentIndex, so SetVar and
        // setRows can set these boxes without calling themselves again.
        connect(r.var, &QComboBox::textActivated, this, [this, k](const QString& v) { SetVar(v, k); });
        connect(r.op, &QComboBox::textActivated, this, [this, k](const QString& o) { SetOperator(o, k); });
        connect(r.criteria, &QComboBox::editTextChanged, this, [this] {
            if (!filling_) DisplayControls();
        });
        connect(r.values, &QListWidget::itemChanged, this, [this] {
            if (!filling_) DisplayControls();
        });
        connect(r.date, &QDateEdit::dateChanged, this, [this, k](const QDate& d) {
            if (filling_) return;
            // The picker's date is also kept as criterion text, since rows returns both and they
            // must agree.
            row_[k - 1].criteria->setEditText(DateTerm(d));
            DisplayControls();
        });
    }
    box->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    auto* load = new QPushButton(this);
    load->setObjectName(QStringLiteral("LoadQueryBtn"));
    load->setToolTip(QStringLiteral("Load a previously saved filter"));
    load->setEnabled(false);
    load->hide();
    auto* save = new QPushButton(this);
    save->setObjectName(QStringLiteral("SaveQueryBtn"));
    save->setToolTip(QStringLiteral("Save filter"));
    save->hide();
    auto* apply = new QPushButton(QStringLiteral("&Apply"), this);
    apply->setObjectName(QStringLiteral("OKBtn"));
    auto* ignore = new QPushButton(QStringLiteral("&Ignore"), this);
    ignore->setObjectName(QStringLiteral("BitBtn2"));
    loadQuery_ = load;
    saveQuery_ = save;
    connect(load, &QPushButton::clicked, this, &TSimpleQuery::LoadQueryBtnClick);
    connect(save, &QPushButton::clicked, this, &TSimpleQuery::SaveQueryBtnClick);
    buttons->addWidget(load);
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(apply);
    buttons->addWidget(ignore);
    box->addLayout(buttons);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    // Ends with 2, which differs from Accepted (1) and Rejected (0), so a caller can tell Ignore
    // from closing the window.
    connect(ignore, &QPushButton::clicked, this, [this] { done(Ignore); });
}

void TSimpleQuery::RebuildLists() {
    QStringList names{QStringLiteral("<none>")};
    for (const auto& v : KMisc::NVar)
        if (v->Name.compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) != 0) names << v->Name;
    const FilterRows kept = rows();
    for (Row& r : row_) {
        const QSignalBlocker block(r.var);
        r.var->clear();
        r.var->addItems(names);
    }
    setRows(kept);
}

void TSimpleQuery::setQueryStore(FilterEx::SavedQueryStore* store) {
    queryStore_ = store;
    UpdateQueryButtons();
}

void TSimpleQuery::UpdateQueryButtons() {
    const bool shown = queryStore_ && MainUnit::MenuModeOfRights(KMisc::UserRights) != 2;
    loadQuery_->setVisible(shown);
    saveQuery_->setVisible(shown);
    // A store that fails to answer disables Load and leaves the rest of the dialog usable.
    try {
        loadQuery_->setEnabled(queryStore_ && HasSavedFilters(*queryStore_));
    } catch (const std::exception&) {
        loadQuery_->setEnabled(false);
    }
}

void TSimpleQuery::SaveQueryBtnClick() {
    if (!queryStore_) return;
    SaveFilterQuery(*queryStore_, rows());
    // The store may have just received its first filter, so Load's state is worked out again.
    UpdateQueryButtons();
}

void TSimpleQuery::LoadQueryBtnClick() {
    if (!queryStore_) return;
    // Without a loaded filter the rows stay as they are.
    if (const std::optional<FilterRows> loaded = LoadFilterQuery(*queryStore_)) setRows(*loaded);
}

// Resets row k for a variable: the old operator, ticked values and criterion are dropped, because
// they belonged to the previous variable.
void TSimpleQuery::SetVar(const QString& variable, int k) {
    Row& r = row_[k - 1];
    // setRows calls this with filling_ already on. Restoring the old value, rather than setting
    // false, keeps the DisplayControls call below idle until all rows are filled.
    const bool wasFilling = filling_;
    filling_ = true;
    {
        const QSignalBlocker block(r.var);
        r.var->setCurrentIndex(qMax(0, r.var->findText(variable)));
    }
    r.values->clear();
    r.criteria->setEditText(QString());
    r.op->clear();
    const QString v = r.var->currentText();
    r.op->addItems(OperatorsFor(v));
    // addItems on an empty box selects the first entry; -1 undoes that, so the operator has to be
    // chosen.
    r.op->setCurrentIndex(-1);
    r.op->setEnabled(KindOf(v) != VarKind::None);
    for (const QString& label : ValueListItems(v)) {
        auto* item = new QListWidgetItem(label, r.values);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // The picker already shows a date, and accepting it as it stands emits no dateChanged, so its
    // text is entered here.
    if (KindOf(v) == VarKind::Date) r.criteria->setEditText(DateTerm(r.date->date()));
    filling_ = wasFilling;
    DisplayControls();
}

void TSimpleQuery::SetOperator(const QString& op, int k) {
    Row& r = row_[k - 1];
    r.op->setCurrentIndex(r.op->findText(op));
    // These two operators have no separate criterion to enter, so the operator's own text fills
    // that place.
    if (op == QLatin1String("is true") || op == QLatin1String("is false")) r.criteria->setEditText(op);
    DisplayControls();
}

FilterRows TSimpleQuery::rows() const {
    FilterRows out;
    for (int k = 1; k <= kRows; ++k) {
        const Row& r = row_[k - 1];
        FilterRow& f = out[k - 1];
        // The box is empty until RebuildLists has filled it; such a row counts as having no
        // variable.
        f.variable = r.var->currentText().isEmpty() ? QStringLiteral("<none>") : r.var->currentText();
        f.op = r.op->currentText();
        f.criterion = r.criteria->currentText();
        f.date = r.date->date();
        for (int i = 0; i < r.values->count(); ++i)
            if (r.values->item(i)->checkState() == Qt::Checked) f.checked << r.values->item(i)->text();
        // For row 1, join keeps the default of FilterRow.
        if (r.join) f.join = r.join->currentText();
    }
    return out;
}

void TSimpleQuery::setRows(const FilterRows& rows) {
    filling_ = true;
    for (int k = 1; k <= kRows; ++k) {
        const FilterRow& f = rows[k - 1];
        Row& r = row_[k - 1];
        if (r.join) r.join->setCurrentIndex(f.join == QLatin1String("OR") ? 1 : 0);
        // Must come before the operator, date, criterion and ticks are set, because SetVar clears
        // or resets them.
        SetVar(f.variable, k);
        r.op->setCurrentIndex(r.op->findText(f.op));
        if (f.date.isValid()) r.date->setDate(f.date);
        // For a date variable the text is made anew from the date, so a differing stored criterion
        // text is not used.
        r.criteria->setEditText(KindOf(f.variable) == VarKind::Date && f.date.isValid() ? DateTerm(f.date) : f.criterion);
        for (int i = 0; i < r.values->count(); ++i)
            r.values->item(i)->setCheckState(f.checked.contains(r.values->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
    DisplayControls();
}

void TSimpleQuery::DisplayControls() {
    if (filling_) return;
    const FilterRows current = rows();
    // One row past the complete ones is open for input: with 1 complete row, rows 1 and 2 are
    // enabled and 3 and 4 are not.
    const int complete = CompleteRows(current);
    for (int k = 1; k <= kRows; ++k) {
        Row& r = row_[k - 1];
        const bool enabled = k == 1 || k <= complete + 1;
        for (QWidget* w : std::initializer_list<QWidget*>{r.var, r.criteria, r.values, r.date, r.join})
            if (w) w->setEnabled(enabled);
        r.op->setEnabled(enabled && KindOf(current[k - 1].variable) != VarKind::None);
        const CriterionControl shown = ShownCriterion(current[k - 1]);
        const bool none = KindOf(current[k - 1].variable) == VarKind::None;
        // A row without a variable still shows the text box, so its criterion cell is not left
        // blank.
        r.criteria->setVisible(none || shown == CriterionControl::Text);
        r.values->setVisible(shown == CriterionControl::ValueList);
        r.date->setVisible(shown == CriterionControl::Date);
    }
}
