/*
 * Narrows the case list by what is coded in one document variable. FormActivate fills the controls
 * once from the remembered choices, and ConditionListChange then shows those that the condition
 * needs. Apply writes a number for each case into the kNoCodes variable and puts a test on that
 * number into the case filter. FilterEx::CodeFilterString holds the part of the filter that came
 * from here; Apply and Ignore both take that part out of the whole expression before going on, so
 * repeated use replaces the condition instead of piling it up.
 */
#include "forms/retrieval/CodeFilteringFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "document/CodingMargin.h"
#include "document/DocumentEditing.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/core/CheckLists.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/RetrievalChoices.h"
#include "mainwindow/CaseFilter.h"
#include "mainwindow/SessionOptions.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"
#include "retrieval/coding/CodeFilter.h"
#include "retrieval/coding/CodingRetrieval.h"

using namespace CodeFilteringFrm;

namespace {

constexpr int kMinWidth = 490;

}  // namespace

TCodeFilteringDlg::TCodeFilteringDlg(TMain& main) : QDialog(&main), main_(main), choices_(main.retrievalChoices()) {
    setObjectName(QStringLiteral("CodeFilteringDlg"));
    setWindowTitle(QStringLiteral("Code filtering"));
    setMinimumSize(kMinWidth, 141);
    setMaximumHeight(151);
    resize(kMinWidth, 141);
    Var1 = new QComboBox(this);
    Var1->setObjectName(QStringLiteral("Var1"));
    ConditionList = CheckLists::combo(QStringLiteral("ConditionList"), ConditionTexts(), this);
    ConditionList->setCurrentIndex(-1);
    NbCodes = new QSpinBox(this);
    NbCodes->setObjectName(QStringLiteral("NbCodes"));
    NbCodes->setRange(0, 5000);
    NbCodes->setValue(10);
    CodesLabel = new QLabel(QStringLiteral("code(s)"), this);
    CodesList = CheckLists::checkList(QStringLiteral("CodesList"), this);
    SpeedButton2 = CheckLists::tool(QStringLiteral("SpeedButton2"), QStringLiteral("..."), QStringLiteral("Select codes"), this);
    OKBtn = new QPushButton(QStringLiteral("&Apply"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    BitBtn2 = new QPushButton(QStringLiteral("&Ignore"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Document variable:"), this), 0, 0);
    g->addWidget(Var1, 0, 1);
    g->addWidget(ConditionList, 0, 2);
    g->addWidget(NbCodes, 0, 3);
    g->addWidget(CodesLabel, 0, 4);
    g->addWidget(CodesList, 1, 1, 1, 3);
    g->addWidget(SpeedButton2, 1, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(BitBtn2);
    g->addLayout(buttons, 2, 0, 1, 5);

    // Connected after the initial values are set: the change of index to -1 above would otherwise
    // call ConditionListChange while NbCodes and the widgets after it are still null.
    connect(ConditionList, &QComboBox::currentIndexChanged, this, &TCodeFilteringDlg::ConditionListChange);
    connect(CodesList, &QListWidget::itemChanged, this, &TCodeFilteringDlg::UpdateButtons);
    connect(SpeedButton2, &QToolButton::clicked, this, &TCodeFilteringDlg::SpeedButton2Click);
    connect(OKBtn, &QPushButton::clicked, this, &TCodeFilteringDlg::OKBtnClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TCodeFilteringDlg::BitBtn2Click);
}

// The first call fills the lists and restores the last choices. Later calls refresh the visibility
// alone, so what the user has checked meanwhile is kept.
void TCodeFilteringDlg::FormActivate() {
    if (firstActivation) {
        firstActivation = false;
        QStringList binary;
        if (TAdsTable* t = ActiveCaseTable())
            for (int i = 0; i < t->FieldCount(); ++i) {
                const QString name = t->Fields()[i]->FieldName();
                const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(*t, name);
                if (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Image) binary << name;
            }
        Var1->clear();
        Var1->addItems(binary);
        const QString current = main_.casesPane().shownVariable();
        // Order of preference: the variable filtered on last, the one shown in the cases pane,
        // then the first in the list. Without a document variable value(0) is empty, indexOf gives
        // -1 and nothing is selected.
        const QString chosen = binary.contains(choices_.codeFilterVariable) ? choices_.codeFilterVariable
                               : binary.contains(current)     ? current
                                                              : binary.value(0);
        Var1->setCurrentIndex(int(binary.indexOf(chosen)));
        // Normal and hidden codes and virtual groups: grouped codes count as their group.
        QStringList items;
        for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items())
            if (item->State() == codebook::kCodeNormal || item->State() == codebook::kCodeHidden ||
                item->State() == codebook::kCategoryVirtual)
                items << item->Name();
        CodesList->clear();
        CheckLists::fillCheckList(CodesList, items);
        CheckLists::checkItems(CodesList, CodeRetrievalFrm::CheckListItems(choices_.codeFilterCodes));
        {
            // The signal is held back because ConditionListChange is called below for first and
            // later activations alike.
            const QSignalBlocker block(ConditionList);
            ConditionList->setCurrentIndex(choices_.codeFilterCondition);
        }
        resize(std::max(kMinWidth, choices_.codeFilterWidth), height());
    }
    ConditionListChange();
}

void TCodeFilteringDlg::ConditionListChange() {
    const int c = ConditionList->currentIndex();
    NbCodes->setVisible(UsesNumber(c));
    CodesLabel->setVisible(UsesNumber(c));
    NbCodes->setMinimum(MinimumNumber(c));  // "has less than" 0 becomes 1
    CodesList->setVisible(UsesCodes(c));
    SpeedButton2->setVisible(UsesCodes(c));
    UpdateButtons();
}

void TCodeFilteringDlg::UpdateButtons() {
    const int c = ConditionList->currentIndex();
    // A condition that uses no codes can be applied with nothing checked. The test for the others
    // looks at the length of the list's text form, not at the number of checked items.
    OKBtn->setEnabled(!UsesCodes(c) ||
                      CodeRetrievalFrm::CheckListText(CheckLists::checkedItems(CodesList)).size() > 3);
}

void TCodeFilteringDlg::SpeedButton2Click() {
    TSelectTreeForm form(main_.coding().codebook().Tree(), this);
    // The tree works from the checks in CodesList and they are written back on acceptance alone,
    // so a cancelled selection changes nothing.
    form.LoadItems(CodesList);
    if ((execDialog ? execDialog(&form) : form.exec()) != QDialog::Accepted) return;
    form.SaveItems(CodesList);
    UpdateButtons();
}

void TCodeFilteringDlg::rememberWidth() {
    choices_.codeFilterWidth = width();
    choices_.codeFilterVariable = Var1->currentText();
}

// Answers true at once when the variable exists. Otherwise the table is restructured and then
// asked for anew, not reached through t, to see whether the variable is really there.
bool TCodeFilteringDlg::addNoCodesVariable() {
    TAdsTable* t = ActiveCaseTable();
    TDM* dm = main_.dataModule();
    if (!t || !dm) return false;
    if (t->FindField(kNoCodes)) return true;
    t->SetFiltered(false);
    // The table is rewritten into a copy that replaces it only when complete: an interruption
    // leaves the old table with every value.
    QString name = kNoCodes;
    const int result = dm->AddOrReplaceVariable(QString(), name, kNoCodesDefinition);
    main_.casesPane().StructureChanged(0);
    return result == 0 && ActiveCaseTable() && ActiveCaseTable()->FindField(kNoCodes);
}

void TCodeFilteringDlg::OKBtnClick() {
    // Remembered before anything can fail, unlike the codes, width and variable, which are stored
    // at the end.
    choices_.codeFilterCondition = ConditionList->currentIndex();
    // Pending edits must reach the table first, because the counts below are read from the stored
    // documents.
    main_.casesPane().SaveModifications();
    if (!addNoCodesVariable()) return;
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    const int condition = choices_.codeFilterCondition;
    const QStringList chosen = UsesCodes(condition) ? CheckLists::checkedItems(CodesList) : QStringList();
    const QString variable = Var1->currentText();
    const bool image = MainUnit::KindOfDocVar(*t, variable) == MainUnit::DocVarKind::Image;
    QHash<QString, QString> groups;
    // Each line is a code, a tab and its group. With "Joy", tab, "Emotions" the key is JOY, so
    // groupOf gives "Emotions" for "joy" as well; a code without an entry counts as itself.
    for (const QString& line : main_.coding().codebook().VirtualMergeList)
        groups.insert(line.section(u'\t', 0, 0).toUpper(), line.section(u'\t', 1));
    CodeCounting counting;
    const QString user = main_.currentUser();
    // The access check strips a list of names the user may not see, so a list of one name that
    // comes back empty means no. Both callbacks refer to locals of this method, and counting must
    // not outlive it.
    counting.mayView = [&](const QString& name) {
        QStringList one{name};
        MainUnit::CheckCodeListAccess(one, KMisc::UserRights, user);
        return !one.isEmpty();
    };
    counting.groupOf = [&](const QString& code) { return groups.value(code.toUpper(), code); };

    const quint32 record = t->IsEmpty() ? 0 : t->AdsGetRecordNum();
    const bool filtered = t->Filtered();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    main_.casesPane().batchMode = true;
    CaseHost().Table1DisableControls();
    // The pass has to reach the cases outside the present filter too. They would otherwise keep
    // numbers from an earlier condition, and the new filter would judge them by those.
    t->SetFiltered(false);
    try {
        TField* doc = t->FindField(variable);
        TField* count = t->FindField(kNoCodes);
        for (t->First(); !t->Eof(); t->Next()) {
            QStringList codes;
            // A missing field or one that is no blob gives null here, and the case goes on with an
            // empty list of codes.
            auto* blob = dynamic_cast<TBlobField*>(doc);
            // Area codings of an image are no bookmarks of a stored text: such a case is uncoded.
            if (blob && !image) codes = DistinctCodes(richtext::FastBookmarkList(blob->AsBytes()), counting);
            t->Edit();
            // The number depends on the condition and the chosen codes as well as on the document,
            // so the column fits the condition applied last and is written again on each Apply.
            count->SetAsInteger(NoCodesValue(condition, codes, chosen));
            t->Post();
        }
        KMisc::ProjectModified = true;
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Reached after a caught error too, so the filter, the controls, the batch mode and the cursor
    // are put back either way.
    t->SetFiltered(filtered);
    CaseHost().Table1EnableControls();
    main_.casesPane().batchMode = false;
    QApplication::restoreOverrideCursor();

    // The old part must be removed before CodeFilterString is overwritten, since that string is
    // what tells CleanFilter which part to take out.
    const QString rest = CleanFilter(FilterEx::CaseFilterExpression, FilterEx::CodeFilterString);
    FilterEx::CodeFilterString = FilterPart(condition, NbCodes->value(), int(chosen.size()));
    FilterEx::CaseFilterExpression = JoinFilter(rest, FilterEx::CodeFilterString);
    if (main_.casesPane().options) main_.casesPane().options->filterExpression = FilterEx::CaseFilterExpression;
    main_.casesPane().LoadRecordList(record);
    main_.casesPane().ReadRecord();
    // Under a condition without codes chosen is empty; the checks in the hidden list are stored
    // instead, so they are still there next time.
    choices_.codeFilterCodes = CodeRetrievalFrm::CheckListText(chosen.isEmpty() ? CheckLists::checkedItems(CodesList) : chosen);
    rememberWidth();
    accept();
}

// Escape and the window's close button count as Ignore and therefore take the code condition out
// of the filter. BitBtn2Click ends with done, not reject, so the two do not call each other in a
// circle.
void TCodeFilteringDlg::reject() {
    BitBtn2Click();
}

// The condition and the codes remembered by the last Apply stay as they are; rememberWidth updates
// just the width and the variable.
void TCodeFilteringDlg::BitBtn2Click() {
    FilterEx::CaseFilterExpression = CleanFilter(FilterEx::CaseFilterExpression, FilterEx::CodeFilterString);
    FilterEx::CodeFilterString.clear();
    if (main_.casesPane().options) main_.casesPane().options->filterExpression = FilterEx::CaseFilterExpression;
    TAdsTable* t = ActiveCaseTable();
    main_.casesPane().LoadRecordList(t && !t->IsEmpty() ? t->AdsGetRecordNum() : 0);
    main_.casesPane().ReadRecord();
    rememberWidth();
    done(Ignore);
}
