// The grid view's filter and options dialogs.

#include "forms/mainwindow/GridViewFrm.h"

#include "forms/core/Numedit.h"
#include "forms/mainwindow/MainUnit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

using namespace GridViewFrm;

// --- Filter dialog -----------------------------------------------------------------------------

TGridFilterDlg::TGridFilterDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GridFilterDlg"));
    setWindowTitle(QStringLiteral("Filter grid"));
    auto* v = new QVBoxLayout(this);
    auto* textRow = new QHBoxLayout;
    isTextFilter = new QCheckBox(QStringLiteral("Text filter:"), this);
    isTextFilter->setObjectName(QStringLiteral("isTextFilter"));
    SearchExpression = new QComboBox(this);
    SearchExpression->setObjectName(QStringLiteral("SearchExpression"));
    SearchExpression->setEditable(true);
    SearchExpression->setMaxVisibleItems(30);
    SearchExpression->setInsertPolicy(QComboBox::NoInsert);
    SearchExpression->setMinimumWidth(250);
    textRow->addWidget(isTextFilter);
    textRow->addWidget(SearchExpression, 1);
    v->addLayout(textRow);
    auto* optionRow = new QHBoxLayout;
    isWholeword = new QCheckBox(QStringLiteral("Whole words"), this);
    isWholeword->setObjectName(QStringLiteral("isWholeword"));
    isWholeword->setChecked(true);
    isCaseSensitive = new QCheckBox(QStringLiteral("Case sensitive"), this);
    isCaseSensitive->setObjectName(QStringLiteral("isCaseSensitive"));
    optionRow->addWidget(isWholeword);
    optionRow->addWidget(isCaseSensitive);
    optionRow->addStretch();
    v->addLayout(optionRow);
    auto* codeRow = new QHBoxLayout;
    isCodeFilter = new QCheckBox(QStringLiteral("Code filter"), this);
    isCodeFilter->setObjectName(QStringLiteral("isCodeFilter"));
    CodeFilter = new QComboBox(this);
    CodeFilter->setObjectName(QStringLiteral("CodeFilter"));
    CodeFilter->addItems(kCodeFilterCaptions);
    CodeFilter->setCurrentIndex(ContainsEither);
    NbCodes = new QSpinBox(this);
    NbCodes->setObjectName(QStringLiteral("NbCodes"));
    NbCodes->setRange(0, 10);
    NbCodes->setValue(1);
    codesLabel = new QLabel(QStringLiteral("codes"), this);
    codeRow->addWidget(isCodeFilter);
    codeRow->addWidget(CodeFilter);
    codeRow->addWidget(NbCodes);
    codeRow->addWidget(codesLabel);
    codeRow->addStretch();
    v->addLayout(codeRow);
    CodesList = new QListWidget(this);
    CodesList->setObjectName(QStringLiteral("CodesList"));
    v->addWidget(CodesList, 1);
    auto* buttons = new QHBoxLayout;
    OkBtn = new QToolButton(this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setText(QStringLiteral("OK"));
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("X"));
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(SpeedButton1);
    v->addLayout(buttons);

    connect(OkBtn, &QToolButton::clicked, this, [this] {
        OkBtnClick();
        accept();
    });
    connect(SpeedButton1, &QToolButton::clicked, this, &QDialog::reject);
    connect(isTextFilter, &QCheckBox::toggled, this, &TGridFilterDlg::RefreshButtons);
    connect(isCodeFilter, &QCheckBox::toggled, this, &TGridFilterDlg::RefreshButtons);
    connect(CodeFilter, &QComboBox::currentIndexChanged, this, &TGridFilterDlg::RefreshButtons);
    RefreshButtons();
}

void TGridFilterDlg::Prepare(const QStringList& codes) {
    QStringList checked;
    for (int i = 0; i < CodesList->count(); ++i)
        if (CodesList->item(i)->checkState() == Qt::Checked) checked << CodesList->item(i)->text();
    CodesList->clear();
    for (const QString& code : codes) {
        auto* item = new QListWidgetItem(code, CodesList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(code) ? Qt::Checked : Qt::Unchecked);
    }
    RefreshButtons();
}

void TGridFilterDlg::RefreshButtons() {
    const bool text = isTextFilter->isChecked();
    SearchExpression->setEnabled(text);
    isWholeword->setEnabled(text);
    isCaseSensitive->setEnabled(text);
    const bool code = isCodeFilter->isChecked();
    CodeFilter->setEnabled(code);
    NbCodes->setEnabled(code);
    codesLabel->setEnabled(code);
    const int kind = CodeFilter->currentIndex();
    CodesList->setVisible(code && kind >= ContainsEither);
    NbCodes->setVisible(kind == LessThan || kind == MoreThan);
    codesLabel->setVisible(NbCodes->isVisibleTo(this));
}

void TGridFilterDlg::OkBtnClick() {
    CodeFilterType = CodeFilter->currentIndex();
    const QString expression = SearchExpression->currentText();
    if (isTextFilter->isChecked() && SearchExpression->findText(expression, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
        SearchExpression->insertItem(0, expression);
        SearchExpression->setCurrentIndex(0);
    }
}

GridFilter TGridFilterDlg::Filter() const {
    GridFilter f;
    f.textFilter = isTextFilter->isChecked();
    f.expression = SearchExpression->currentText();
    f.wholeWords = isWholeword->isChecked();
    f.caseSensitive = isCaseSensitive->isChecked();
    f.codeFilter = isCodeFilter->isChecked();
    f.codeFilterType = CodeFilterType;
    f.nbCodes = NbCodes->value();
    for (int i = 0; i < CodesList->count(); ++i)
        if (CodesList->item(i)->checkState() == Qt::Checked) f.codes << CodesList->item(i)->text();
    f.codes.sort();
    return f;
}

// --- Options dialog ----------------------------------------------------------------------------

TGridOptionsDlg::TGridOptionsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GridOptionsDlg"));
    setWindowTitle(QStringLiteral("Grid view options"));
    auto* v = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Maximum text length (in characters):"), this));
    // The box takes any whole number; OK brings it into the allowed range.
    MaxTextLength = new TNumEdit(this);
    MaxTextLength->setObjectName(QStringLiteral("MaxTextLength"));
    MaxTextLength->IntegerOnly = true;
    MaxTextLength->PositiveOnly = true;
    MaxTextLength->setMaxLength(9);
    row->addWidget(MaxTextLength);
    row->addStretch();
    v->addLayout(row);
    isGridFilter = new QCheckBox(QStringLiteral("Apply grid filter for all retrieval and analysis"), this);
    isGridFilter->setObjectName(QStringLiteral("isGridFilter"));
    isIgnoreNonAlpha = new QCheckBox(QStringLiteral("Ignore non-alphanumeric characters when sorting alphabetically"), this);
    isIgnoreNonAlpha->setObjectName(QStringLiteral("isIgnoreNonAlpha"));
    v->addWidget(isGridFilter);
    v->addWidget(isIgnoreNonAlpha);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QToolButton(this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setText(QStringLiteral("OK"));
    auto* cancel = new QToolButton(this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setText(QStringLiteral("Cancel"));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    connect(ok, &QToolButton::clicked, this, [this] {
        btnOkClick();
        accept();
    });
    connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
    GridOptions o;
    o.Read();
    MaxTextLength->SetValue(o.maxLength);
    isGridFilter->setChecked(o.gridFilter);
    isIgnoreNonAlpha->setChecked(o.alphaOnly);
}

TGridOptionsDlg::~TGridOptionsDlg() {
    Options().Write();
}

int TGridOptionsDlg::MaxLength() const {
    const double v = MaxTextLength->Value();
    return GridOptions::ClampLength(v > 1e6 ? 1000000 : int(v));
}

void TGridOptionsDlg::btnOkClick() {
    MaxTextLength->SetValue(MaxLength());
}

GridOptions TGridOptionsDlg::Options() const {
    GridOptions o;
    o.maxLength = MaxLength();
    o.gridFilter = isGridFilter->isChecked();
    o.alphaOnly = isIgnoreNonAlpha->isChecked();
    return o;
}
