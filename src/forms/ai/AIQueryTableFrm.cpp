/*
 * Asks for a question about table rows or for a filter condition, and offers earlier entries from
 * a history and from the project's saved queries. Prepare must run before each use: it sets the
 * action, which then decides the labels, the history that is loaded and the type under which
 * queries are saved. Each change of the text runs refresh, which sets the buttons, and the click
 * methods rely on those states as their own guards. On OK the trimmed question joins the history,
 * and the caller reads question and eachRow.
 */
#include "forms/ai/AIQueryTableFrm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/AiRetrieval.h"
#include "mainwindow/CaseFilter.h"

namespace {

// Line breaks of a saved query are kept as U+2020, as in the histories.
const QChar kSavedReturn = QChar(0x2020);

}  // namespace

// The store is not owned and may be null; the dialog then still works, but saving and loading stay
// off.
TAIQueryTable::TAIQueryTable(FilterEx::SavedQueryStore* store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName(QStringLiteral("AIQueryTable"));
    setWindowTitle(QStringLiteral("AI Table Query"));
    QueryLabel = new QLabel(this);
    ExpressionStr = new QPlainTextEdit(this);
    ExpressionStr->setObjectName(QStringLiteral("ExpressionStr"));
    DropBtn = new QToolButton(this);
    DropBtn->setText(QString(QChar(0x25BC)));
    DropBtn->setToolTip(QStringLiteral("Select previous AI query"));
    HistoryList = new QListWidget(this);
    HistoryList->setObjectName(QStringLiteral("HistoryList"));
    HistoryList->hide();
    LoadBtn = new QToolButton(this);
    LoadBtn->setText(QStringLiteral("Load"));
    LoadBtn->setToolTip(QStringLiteral("Load a previously saved query"));
    SaveBtn = new QToolButton(this);
    SaveBtn->setText(QStringLiteral("Save"));
    SaveBtn->setToolTip(QStringLiteral("Save query"));
    // The two radio buttons exclude each other because they share this parent, and hiding the
    // panel takes them and their caption away together.
    AnswerPanel = new QWidget(this);
    WholeData = new QRadioButton(QStringLiteral("the data a a whole"), AnswerPanel);
    EachRow = new QRadioButton(QStringLiteral("each row"), AnswerPanel);
    WholeData->setChecked(true);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral(" Cancel"), this);

    auto* answers = new QHBoxLayout(AnswerPanel);
    answers->setContentsMargins(0, 0, 0, 0);
    answers->addWidget(new QLabel(QStringLiteral("Expected answer about:"), AnswerPanel));
    answers->addWidget(WholeData);
    answers->addWidget(EachRow);
    answers->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(QueryLabel);
    top->addStretch();
    top->addWidget(LoadBtn);
    top->addWidget(SaveBtn);
    top->addWidget(DropBtn);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ExpressionStr, 1);
    layout->addWidget(HistoryList, 1);
    layout->addWidget(AnswerPanel);
    layout->addLayout(buttons);
    resize(520, 260);

    connect(ExpressionStr, &QPlainTextEdit::textChanged, this, &TAIQueryTable::refresh);
    // The history lies where the question is and comes to the front only while it is open.
    connect(DropBtn, &QToolButton::clicked, this, [this] {
        // Question and history swap places, so just one of them is visible and takes the stretch
        // of the layout.
        const bool open = !HistoryList->isVisible();
        HistoryList->setVisible(open);
        ExpressionStr->setVisible(!open);
    });
    connect(HistoryList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { chooseHistory(HistoryList->row(item)); });
    connect(LoadBtn, &QToolButton::clicked, this, &TAIQueryTable::LoadQueryClick);
    connect(SaveBtn, &QToolButton::clicked, this, &TAIQueryTable::SaveQueryClick);
    connect(OKBtn, &QPushButton::clicked, this, &TAIQueryTable::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TAIQueryTable::Prepare(AITableQuery::Action action) {
    action_ = action;
    const bool filter = action == AITableQuery::Filter;
    QueryLabel->setText(filter ? QStringLiteral("Filter segments...") : QStringLiteral("Query:"));
    AnswerPanel->setVisible(!filter);
    history_ = AiRetrieval::LoadHistory(filter ? AITableQuery::kFilterHistory : AITableQuery::kQuestionHistory);
    HistoryList->clear();
    // One list row is added for each entry, in the same order, so a row number can be used as an
    // index into history_ even though the caption may differ from the full text.
    for (const QString& q : history_) HistoryList->addItem(AiRetrieval::HistoryLine(q));
    HistoryList->hide();
    // The dialog may have been closed with the history open, so the question is brought back.
    ExpressionStr->show();
    ExpressionStr->setPlainText(history_.isEmpty() ? QString() : history_.first());
    // Loading depends on the action as well as on the text, so the buttons are set again for the
    // new query type. The choice between whole data and each row is kept from the last use.
    refresh();
}

QString TAIQueryTable::question() const { return ExpressionStr->toPlainText().trimmed(); }

// A filter needs an answer for each row, whatever the hidden radio buttons say.
bool TAIQueryTable::eachRow() const { return action_ == AITableQuery::Filter || EachRow->isChecked(); }

void TAIQueryTable::setQuestion(const QString& text) { ExpressionStr->setPlainText(text); }

bool TAIQueryTable::okEnabled() const { return OKBtn->isEnabled(); }

bool TAIQueryTable::saveEnabled() const { return SaveBtn->isEnabled(); }

bool TAIQueryTable::loadEnabled() const { return LoadBtn->isEnabled(); }

// Checking one button clears the other, so there is no need to uncheck anything.
void TAIQueryTable::setEachRow(bool eachRow) { (eachRow ? EachRow : WholeData)->setChecked(true); }

QStringList TAIQueryTable::historyCaptions() const {
    QStringList captions;
    for (int i = 0; i < HistoryList->count(); ++i) captions << HistoryList->item(i)->text();
    return captions;
}

void TAIQueryTable::chooseHistory(int row) {
    // Rows outside the history are ignored, such as -1 for no item.
    if (row < 0 || row >= history_.size()) return;
    ExpressionStr->setPlainText(history_[row]);
    HistoryList->hide();
    ExpressionStr->show();
}

// Keeps filters and questions apart in the store, so one is not offered when the other is loaded.
QChar TAIQueryTable::queryType() const {
    return action_ == AITableQuery::Filter ? AITableQuery::kFilterQueryType : AITableQuery::kQuestionQueryType;
}

void TAIQueryTable::SaveQueryClick() {
    // Tested here as well as on the button, because the method can be called directly.
    if (!store_ || !saveEnabled()) return;
    QString content = question();
    // The query is stored as one line: two lines "a" and "b" become "a", U+2020, "b", and
    // LoadQueryClick turns the sign back into a line break.
    content.replace(u'\n', kSavedReturn);
    store_->SaveQuery(queryType(), QString(), content);
    // The store may now hold its first query of this type, which makes the Load button usable.
    refresh();
}

void TAIQueryTable::LoadQueryClick() {
    if (!store_) return;
    QString content = store_->LoadQuery(queryType());
    // An empty result leaves the question as it stands instead of clearing it.
    if (content.isEmpty()) return;
    content.replace(kSavedReturn, u'\n');
    ExpressionStr->setPlainText(content);
}

void TAIQueryTable::refresh() {
    // The length is taken after trimming and must be greater than the limit, so a question of
    // exactly kShortestQuestion characters is still too short.
    const bool longEnough = question().size() > AITableQuery::kShortestQuestion;
    OKBtn->setEnabled(longEnough);
    SaveBtn->setEnabled(longEnough && store_);
    // Load does not depend on the text, only on a store that already has a query of the present
    // type.
    LoadBtn->setEnabled(store_ && store_->ExistingQueryTypes().contains(queryType()));
}

void TAIQueryTable::accept() {
    // Keeps a question that is too short from being accepted by a direct call, when the disabled
    // button is not involved.
    if (!okEnabled()) return;
    const QString q = question();
    const qsizetype before = history_.size();
    AiRetrieval::AddToHistory(history_, q);
    if (history_.size() != before)
        AiRetrieval::SaveHistory(action_ == AITableQuery::Filter ? AITableQuery::kFilterHistory
                                                                  : AITableQuery::kQuestionHistory,
                                 history_);
    QDialog::accept();
}
