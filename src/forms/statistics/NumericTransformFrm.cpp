/*
 * Lets the user put together a formula, or an If, Then and Else set, and computes it into a
 * numeric variable. The state that ties the dialog together is insertion_, the field used last:
 * the event filter sets it on focus or click, each button and list inserts into that field, and
 * resetQButtons enables only the tools that suit it. The text editing and the computation are done
 * by the NumericTransform functions; the dialog passes them field text, caret and options and puts
 * the result back. On OK the outcome either closes the dialog and stores the recent expressions or
 * leads the user back to the field at fault.
 */
#include "forms/statistics/NumericTransformFrm.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

using namespace NumericTransform;

namespace {

const QString kCaption = QStringLiteral("Numeric transformation");
const QString kNumericTransformSection = QStringLiteral("OPTIONS");

// The description has three forms: a text for the caption, "*" for showing the item itself, and
// null for no hint at all. functionHover tells them apart.
struct FunctionItem {
    const char* item;
    const char* description;
};

// The order is that of the rows in FunctionList, and functionHover uses the row as index here.
// Sorting the list widget or adding rows elsewhere would show the wrong descriptions.
const FunctionItem kFunctions[] = {
    {"ABS (numeric)", "Absolute value"},
    {"ACOS (numeric)", "Arc cosine is the inverse of the cosine value"},
    {"ASIN (numeric)", "Arc sine is the inverse of the sine value"},
    {"COS (numeric)", "Cosine"},
    {"COUNT (varlist)", "The number of non-missing values for a case"},
    {"CSC (numeric)", "Consecant"},
    {"DAY (date)", "Returns the day of a julian date"},
    {"EXP (numeric)", "Exponential"},
    {"FACT (numeric)", "Factorial"},
    {"LAG (variable)", "Lag - value in the prior case"},
    {"LN (numeric)", "Natural logarithm"},
    {"LOG (numeric)", "Base-10 logarithm"},
    {"MAX (varlist)", "Maximum value of a list of variables for a case"},
    {"MEAN (varlist)", "Mean value of a list of variables for the case"},
    {"MIN (varlist)", "Minimum value of a list of variables for the case"},
    {"MISSING", "Value is missing"},
    {"MOD10 (numeric)", "Modulus"},
    {"MONTH (date)", "Returns the month of a julian date"},
    {"NORMAL (numeric)", "Return a pseudo-random number with a mean of 0 and standard deviation of x"},
    {"RND (numeric)", nullptr}, {"SEC (numeric)", nullptr}, {"SIN (numeric)", nullptr},
    {"SQRT (numeric)", nullptr}, {"STDEV (numeric)", nullptr}, {"SUM (varlist)", nullptr},
    {"SYSMIS", nullptr}, {"TAN (numeric)", nullptr}, {"TODAY", nullptr}, {"TRUNC (numeric)", nullptr},
    {"UNIFORM (number)", nullptr}, {"VAR (varlist)", nullptr}, {"VCOUNT (variable)", nullptr},
    {"VMAX (variable)", nullptr}, {"VMEAN (variable)", nullptr}, {"VMIN (variable)", nullptr},
    {"VSTDEV (variable)", nullptr}, {"VSUM (variable)", nullptr}, {"VVAR (variable)", nullptr},
    {"WEEKDAY (date)", nullptr}, {"YEAR (date)", nullptr}, {"YRMODA (yy,mm,dd)", "*"},
    {"ZSCORE (variable)", "*"},
};

const char* const kXbaseFunctions[] = {
    "ALLTRIM(string)", "AT(searchstring,targetstring)", "CTOD(string)", "DATE()", "DAY(date)", "DELETED()",
    "DESCEND(string)", "DTOC(date)", "DTOS(date)", "EMPTY(field)", "IIF(logical,trueresult,falseresult)",
    "LEFT(string,length)", "LEN(expression)", "MISSING(field)", "MONTH(datefield)", "RECNO()",
    "RIGHT(string,length)", "SPACE(length)", "STR(number,length,decimals)", "SUBSTR(string,start,length)",
    "TIME()", "YEAR(date)",
};

// Together with ftFloat these types make up the "Numeric" choice in resetVarList.
bool IsIntegerType(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint || t == ftAutoInc;
}

}  // namespace

TNumericTransformDlg::TNumericTransformDlg(TDM& dm, const QString& filterExpression, QWidget* parent)
    : QDialog(parent), dm_(dm), filter_(filterExpression) {
    setObjectName(QStringLiteral("NumericTransformDlg"));
    setWindowTitle(kCaption);
    resize(624, 464);
    setMinimumSize(570, 407);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* storeLabel = new QLabel(QStringLiteral("&Store in:"), this);
    NewVar = new QLineEdit(this);
    NewVar->setObjectName(QStringLiteral("NewVar"));
    NewVar->setMaxLength(10);
    storeLabel->setBuddy(NewVar);
    isInteger = new QRadioButton(QStringLiteral("Integer"), this);
    isInteger->setObjectName(QStringLiteral("isInteger"));
    IsFloatingPoint = new QRadioButton(QStringLiteral("Floating point"), this);
    IsFloatingPoint->setObjectName(QStringLiteral("IsFloatingPoint"));
    IsFloatingPoint->setChecked(true);
    Conditional = new QCheckBox(QStringLiteral("&Conditional transformation"), this);
    Conditional->setObjectName(QStringLiteral("Conditional"));
    top->addWidget(storeLabel);
    top->addWidget(NewVar);
    top->addWidget(isInteger);
    top->addWidget(IsFloatingPoint);
    top->addStretch();
    top->addWidget(Conditional);
    layout->addLayout(top);

    auto* rows = new QGridLayout;
    // Creates the label, edit and list of recent entries for one row. The pointers come in by
    // reference, so the call sets the members themselves. The row is not yet in the layout; the
    // Conditional handler places it.
    auto makeRow = [&](const QString& caption, const QString& name, QLabel*& label, QLineEdit*& edit,
                       QComboBox*& recent) {
        label = new QLabel(caption, this);
        edit = new QLineEdit(this);
        edit->setObjectName(name);
        label->setBuddy(edit);
        recent = new QComboBox(this);
        // The suffix gives the list the name of its field plus 2, as in "IfStr2".
        recent->setObjectName(name + u'2');
        recent->setMaxVisibleItems(20);
        recent->setFixedWidth(24);
        edit->installEventFilter(this);
        // activated is sent also when the user picks the entry that is already current, so the
        // same expression can be fetched again. Focusing the edit makes it the insertion target
        // through the event filter.
        connect(recent, &QComboBox::activated, this, [this, recent, edit](int index) {
            edit->setText(recent->itemText(index));
            edit->setFocus();
        });
    };
    makeRow(QStringLiteral("&If:"), QStringLiteral("IfStr"), IfLabel, IfStr, IfStr2);
    makeRow(QStringLiteral("&Then:"), QStringLiteral("ThenStr"), ThenLabel, ThenStr, ThenStr2);
    makeRow(QStringLiteral("&Else:"), QStringLiteral("ElseStr"), ElseLabel, ElseStr, ElseStr2);
    NewVar->installEventFilter(this);
    // ThenStr2 is watched for the mouse press, which arrives before its list opens.
    ThenStr2->installEventFilter(this);
    layout->addLayout(rows);
    // The rows are placed by resetButtons (the Then row moves up when there is no condition).
    rows->setColumnStretch(1, 1);
    connect(Conditional, &QCheckBox::toggled, this, [this, rows] {
        // A taken item is the caller's to delete; its widget stays with the dialog.
        while (rows->count()) delete rows->takeAt(0);
        const bool c = Conditional->isChecked();
        int r = 0;
        // The counter closes gaps: with a condition the rows are 0, 1 and 2, without one the Then
        // row takes row 0.
        auto place = [&](QLabel* l, QLineEdit* e, QComboBox* b) {
            rows->addWidget(l, r, 0);
            rows->addWidget(e, r, 1);
            rows->addWidget(b, r, 2);
            ++r;
        };
        if (c) place(IfLabel, IfStr, IfStr2);
        place(ThenLabel, ThenStr, ThenStr2);
        if (c) place(ElseLabel, ElseStr, ElseStr2);
        resetButtons();
    });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    // Makes a button that inserts its text into the current target. It takes no focus, so the edit
    // keeps its caret and selection while the user clicks. Only "SB1", the parentheses, asks for
    // the bracket mode of addQuery.
    auto makeButton = [&](const QString& name, const QString& caption, const QString& hint, const QString& text) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(caption);
        if (!hint.isEmpty()) b->setToolTip(hint);
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, text, name] { addQuery(text, name == u"SB1"); });
        return b;
    };
    // The leading space is part of the inserted text and separates the operator from what stands
    // before it; the caption is trimmed.
    const QStringList relTexts{" =", " <>", " >", " <", " <=", " >="};
    const QStringList relHints{"equal to", "not equal to", "greater than", "less than", "less or equal to",
                               "greater or equal to"};
    for (int i = 0; i < 6; ++i)
        relButtons_ << makeButton(QStringLiteral("Rel%1").arg(i + 1), relTexts[i].trimmed(), relHints[i], relTexts[i]);
    const QStringList boolTexts{" AND", " OR", " NOT"};
    const QStringList boolHints{"both expressions are true", "either expression is true", "expression is not true"};
    for (int i = 0; i < 3; ++i)
        relButtons_ << makeButton(QStringLiteral("Bool%1").arg(i + 1), boolTexts[i].trimmed(), boolHints[i], boolTexts[i]);
    exprButtons_ << makeButton(QStringLiteral("SB1"), QStringLiteral("(...)"), {}, QStringLiteral(" ( )"));
    exprButtons_ << makeButton(QStringLiteral("SB2"), QStringLiteral("\"\""), {}, QStringLiteral(" \"\""));
    const QStringList opNames{"Num8", "Num4", "Num3", "Num2"};
    const QStringList opTexts{" +", " -", " *", " /"};
    for (int i = 0; i < 4; ++i) exprButtons_ << makeButton(opNames[i], opTexts[i].trimmed(), {}, opTexts[i]);
    const QStringList digitNames{"Num5", "Num6", "Num7", "Nom9", "Num10", "Num11", "Num12", "Num13", "Num14", "Num16"};
    for (int i = 0; i < 10; ++i) {
        // Counts 1 to 9 and ends with 0: i = 0 gives 1, and i = 9 gives 10 % 10 = 0.
        const QString digit = QString::number((i + 1) % 10);
        auto* b = new QToolButton(this);
        b->setObjectName(digitNames[i]);
        b->setText(digit);
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b);
        // The digits are in neither button list, so they stay enabled for the name field too,
        // where a digit is allowed.
        connect(b, &QToolButton::clicked, this, [this, digit] { addNumber(digit); });
    }
    auto* point = new QToolButton(this);
    point->setObjectName(QStringLiteral("Num17"));
    point->setFocusPolicy(Qt::NoFocus);
    // The caption shows the locale's separator; the evaluator takes "." and "," alike.
    point->setText(QLocale().decimalPoint());
    buttons->addWidget(point);
    // A point is inserted whatever separator the caption shows, so the stored expressions do not
    // depend on the locale.
    connect(point, &QToolButton::clicked, this, [this] { addNumber(QStringLiteral(".")); });
    exprButtons_ << point;
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* lists = new QGridLayout;
    VarType = new QComboBox(this);
    VarType->setObjectName(QStringLiteral("VarType"));
    // resetVarList compares the position of these entries, 0 to 3, and not their texts.
    VarType->addItems({QStringLiteral("All"), QStringLiteral("Numeric"), QStringLiteral("Date"), QStringLiteral("String")});
    FieldList = new QListWidget(this);
    FieldList->setObjectName(QStringLiteral("FieldList"));
    FieldList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FunctionList = new QListWidget(this);
    FunctionList->setObjectName(QStringLiteral("FunctionList"));
    // Without tracking, itemEntered would come only while a mouse button is held down, and the
    // descriptions would not follow the pointer.
    FunctionList->setMouseTracking(true);
    for (const FunctionItem& f : kFunctions) FunctionList->addItem(QString::fromLatin1(f.item));
    xBaseList = new QListWidget(this);
    xBaseList->setObjectName(QStringLiteral("xBaseList"));
    xBaseList->setToolTip(QStringLiteral("Functions"));
    for (const char* f : kXbaseFunctions) xBaseList->addItem(QString::fromLatin1(f));
    auto* insertVars = new QPushButton(QStringLiteral("Insert"), this);
    insertVars->setObjectName(QStringLiteral("InsertVarBtn"));
    insertVars->setToolTip(QStringLiteral("Inserts the selected variables"));
    lists->addWidget(VarType, 0, 0);
    lists->addWidget(insertVars, 0, 1);
    lists->addWidget(FieldList, 1, 0, 1, 2);
    lists->addWidget(FunctionList, 0, 2, 2, 1);
    lists->addWidget(xBaseList, 0, 3, 2, 1);
    layout->addLayout(lists, 1);
    connect(VarType, &QComboBox::currentIndexChanged, this, [this] { resetVarList(); });
    connect(FieldList, &QListWidget::itemClicked, this, [this] {
        // A click with a modifier extends the selection; a plain click inserts at once.
        if (FieldList->selectedItems().size() <= 1) fieldListClick();
    });
    connect(insertVars, &QPushButton::clicked, this, [this] { fieldListClick(); });
    connect(FunctionList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        addQuery(u' ' + item->text());
        FunctionList->clearSelection();
    });
    connect(FunctionList, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) { functionHover(item); });
    connect(xBaseList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        addQuery(u' ' + item->text());
        xBaseList->clearSelection();
    });
    connect(NewVar, &QLineEdit::textEdited, this, [this](const QString& text) {
        QString clean = text;
        static const QRegularExpression other(QStringLiteral("[^0-9A-Z]"));
        clean.replace(other, QStringLiteral("_"));
        if (clean != text) {
            const int caret = NewVar->cursorPosition();
            NewVar->setText(clean);
            NewVar->setCursorPosition(caret);
        }
    });
    // The name is upper case as it is typed.
    connect(NewVar, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text != text.toUpper()) {
            const int caret = NewVar->cursorPosition();
            NewVar->setText(text.toUpper());
            NewVar->setCursorPosition(caret);
        }
    });

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    bottom->addWidget(OKBtn);
    bottom->addWidget(CancelBtn);
    layout->addLayout(bottom);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, [this] { okClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // The box starts unchecked, so no change would ever signal the first layout. Emitting the
    // signal by hand places the Then row and sets the buttons.
    emit Conditional->toggled(false);
}

// The first show loads the recent expressions and starts with empty fields. Later shows of the
// same dialog keep the user's entries and only refresh the buttons and the variables, as the table
// may have other fields by then.
void TNumericTransformDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!first_) {
        resetButtons();
        resetVarList();
        return;
    }
    first_ = false;
    IfStr2->addItems(SplitRecent(KMisc::GetLpjOption(kNumericTransformSection, QStringLiteral("IfStr"), "")));
    ThenStr2->addItems(SplitRecent(KMisc::GetLpjOption(kNumericTransformSection, QStringLiteral("ThenStr"), "")));
    ElseStr2->addItems(SplitRecent(KMisc::GetLpjOption(kNumericTransformSection, QStringLiteral("ElseStr"), "")));
    for (QLineEdit* e : {NewVar, IfStr, ThenStr, ElseStr}) e->clear();
    insertion_ = ttName;
    NewVar->setFocus();
    resetButtons();
    resetVarList();
}

// Notes which field the user entered, so that a later click on a button or list knows where to
// insert. The event is always passed on, so the widgets behave as usual.
bool TNumericTransformDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
        if (watched == IfStr) setTarget(ttIf);
        else if (watched == ThenStr) setTarget(ttThen);
        else if (watched == ElseStr) setTarget(ttElse);
        else if (watched == NewVar) setTarget(ttName);
        else if (watched == ThenStr2 && event->type() == QEvent::MouseButtonPress) thenDropDown();
    }
    return QDialog::eventFilter(watched, event);
}

// The name field is the return after the switch, so the result is never null.
QLineEdit* TNumericTransformDlg::targetEdit() const {
    switch (insertion_) {
    case ttIf: return IfStr;
    case ttThen: return ThenStr;
    case ttElse: return ElseStr;
    case ttName: break;
    }
    return NewVar;
}

// The target must be changed together with the buttons, since their enabled state depends on it.
void TNumericTransformDlg::setTarget(TTarget target) {
    insertion_ = target;
    resetQButtons();
}

// Inserts text at the caret or in place of the selection. The library function works on a plain
// copy of the edit's state and gives back the new text with the new caret or selection.
void TNumericTransformDlg::addQuery(const QString& text, bool bracket) {
    QLineEdit* edit = targetEdit();
    // With a selection the caret may stand at either end of it, so the start is asked for
    // separately. In "A + B" with the B selected the state is start 4, length 1.
    TEditState state{edit->text(), edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition(),
                     edit->hasSelectedText() ? int(edit->selectedText().size()) : 0};
    const TEditState out = AddQuery(state, text, insertion_ == ttName, bracket);
    edit->setText(out.text);
    edit->setFocus();
    // This comes after setText, which moves the caret to the end. A returned selection marks a
    // part that the next typing or insertion replaces.
    if (out.selLength > 0)
        edit->setSelection(out.selStart, out.selLength);
    else
        edit->setCursorPosition(out.selStart);
}

// Works like addQuery for a single digit or the point, but the result is only a caret position, so
// digits clicked in a row build one number.
void TNumericTransformDlg::addNumber(const QString& digit) {
    QLineEdit* edit = targetEdit();
    TEditState state{edit->text(), edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition(),
                     edit->hasSelectedText() ? int(edit->selectedText().size()) : 0};
    const TEditState out = AddNumber(state, digit, insertion_ == ttName);
    edit->setText(out.text);
    edit->setFocus();
    edit->setCursorPosition(out.selStart);
}

void TNumericTransformDlg::resetButtons() {
    const bool c = Conditional->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(IfLabel), static_cast<QWidget*>(IfStr), static_cast<QWidget*>(IfStr2),
                       static_cast<QWidget*>(ElseLabel), static_cast<QWidget*>(ElseStr),
                       static_cast<QWidget*>(ElseStr2)})
        w->setVisible(c);
    ThenLabel->setText(c ? QStringLiteral("&Then:") : QStringLiteral("Formula"));
    // If and Else are hidden without a condition, and inserting into a hidden field would be lost
    // on the user. Then takes over as target, while the name field may stay the target.
    if (!c && (insertion_ == ttIf || insertion_ == ttElse)) insertion_ = ttThen;
    resetQButtons();
}

// Comparisons and logical operators belong to If, the other operators to every field but the name.
// The two function lists exclude each other: FunctionList serves Then and Else, xBaseList shows
// only for If.
void TNumericTransformDlg::resetQButtons() {
    for (QToolButton* b : relButtons_) b->setEnabled(insertion_ == ttIf);
    for (QToolButton* b : exprButtons_) b->setEnabled(insertion_ != ttName);
    FunctionList->setEnabled(insertion_ == ttThen || insertion_ == ttElse);
    xBaseList->setVisible(insertion_ == ttIf);
}

void TNumericTransformDlg::resetVarList() {
    FieldList->clear();
    TAdsTable& table = dm_.Table1;
    // Without an open table the list simply stays empty.
    if (!table.Active()) return;
    const int kind = VarType->currentIndex();
    // Starts at 1, so the table's first field is never offered.
    for (int i = 1; i < table.FieldCount(); ++i) {
        const TField* f = table.Fields()[i];
        const TFieldType t = f->DataType();
        bool show = true;
        // Choice 0, "All", matches none of these tests and keeps show at true.
        if (kind == 1) show = IsIntegerType(t) || t == ftFloat;
        else if (kind == 2) show = t == ftDate || t == ftDateTime || t == ftTimeStamp;
        else if (kind == 3) show = t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar;
        if (show) FieldList->addItem(f->FieldName());
    }
}

void TNumericTransformDlg::fieldListClick() {
    QList<int> rows;
    for (QListWidgetItem* item : FieldList->selectedItems()) rows << FieldList->row(item);
    // The Insert button can be clicked with nothing selected; then nothing is inserted.
    if (rows.isEmpty()) return;
    // The selected items come in no promised order, so the rows are sorted before the first one is
    // used.
    std::sort(rows.begin(), rows.end());
    QString text = u' ' + FieldList->item(rows.first())->text();
    if (rows.size() > 1) {
        const int last = std::min(rows.first() + int(rows.size()) - 1, FieldList->count() - 1);
        text += QStringLiteral("..") + FieldList->item(last)->text();
    }
    addQuery(text);
    // Clearing the selection lets the next plain click count as a single choice again.
    FieldList->clearSelection();
}

// Offers the formula that the variable named in NewVar already has, so the user can edit it
// instead of typing it anew. An unknown name or a blank formula adds nothing.
void TNumericTransformDlg::thenDropDown() {
    const KMisc::VariableInfo* v = KMisc::GetVar(NewVar->text().trimmed().toUpper());
    if (!v || v->Formula.trimmed().isEmpty()) return;
    // Comparing with the first entry keeps repeated clicks from adding the formula again. An added
    // formula becomes part of the stored list at the next successful OK, because storeRecent saves
    // all entries.
    if (ThenStr2->count() == 0 || ThenStr2->itemText(0) != v->Formula) ThenStr2->insertItem(0, v->Formula);
}

// Shows the hint in the window title. "ABS (numeric)" gives "Numeric transformation - Absolute
// value", "ZSCORE (variable)" repeats its own text, and "RND (numeric)" has no description and
// brings back the plain title.
void TNumericTransformDlg::functionHover(QListWidgetItem* item) {
    const int row = item ? FunctionList->row(item) : -1;
    if (row < 0 || !kFunctions[row].description) {
        setWindowTitle(kCaption);
        return;
    }
    const QString d = QString::fromLatin1(kFunctions[row].description);
    setWindowTitle(kCaption + QStringLiteral(" - ") + (d == u"*" ? item->text() : d));
}

// Positions count from 1 and the caret from 0, so an error at 5 puts the caret at 4. A position of
// 0 means the start of the field.
void TNumericTransformDlg::signalError(QLineEdit* edit, int errorPos, const QString& message) {
    if (!message.isEmpty()) KMisc::hvShowMessage(message);
    edit->setFocus();
    edit->setCursorPosition(std::max(0, errorPos - 1));
}

// Takes the expression into the recent ones, then writes the same list to both the combo box and
// the options, so the two do not drift apart.
void TNumericTransformDlg::storeRecent(QLineEdit* edit, QComboBox* list, const QString& key) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    KeepLast20(items, edit->text());
    list->clear();
    list->addItems(items);
    KMisc::SetLpjOption(kNumericTransformSection, key, JoinRecent(items));
}

// Both texts are trimmed in the fields themselves before the request is filled. An error position
// then counts in the same text that the user sees.
void TNumericTransformDlg::okClick() {
    ThenStr->setText(ThenStr->text().trimmed());
    ElseStr->setText(ElseStr->text().trimmed());
    TRequest r;
    r.target = NewVar->text();
    r.integer = isInteger->isChecked();
    r.conditional = Conditional->isChecked();
    r.ifText = IfStr->text();
    r.thenText = ThenStr->text();
    r.elseText = ElseStr->text();
    r.filterExpression = filter_;
    const TOutcome out = RunTransform(dm_, r, [](int percent) {
        KMisc::SetGaugeDlg(QStringLiteral("Computing"), percent, false);
    });
    // Clears the progress display before any message can appear.
    KMisc::SetGaugeDlg(QString(), 0, false);
    switch (out.step) {
    case tsDone:
        target_ = out.target;
        // Expressions are remembered only after a successful run, so a failed formula does not
        // enter the lists.
        storeRecent(ThenStr, ThenStr2, QStringLiteral("ThenStr"));
        // Without a condition If and Else are hidden and were not part of the choice, so their
        // lists stay unchanged.
        if (r.conditional) {
            storeRecent(IfStr, IfStr2, QStringLiteral("IfStr"));
            storeRecent(ElseStr, ElseStr2, QStringLiteral("ElseStr"));
        }
        accept();
        return;
    // The filter is not edited in this dialog, so there is a message but no field to go to.
    case tsFilterVariable:
        KMisc::hvShowMessage(out.message);
        return;
    case tsThenInvalid:
        signalError(ThenStr, out.errorPos, out.message);
        return;
    case tsElseInvalid:
        signalError(ElseStr, out.errorPos, out.message);
        return;
    case tsIfInvalid:
        // No position is used for a condition; the caret goes to its start.
        signalError(IfStr, 0, out.message);
        return;
    // The dialog stays open with all entries as they are, so the name can be changed and OK tried
    // again.
    case tsBadName:
    case tsNotCreated:
        return;
    }
}
