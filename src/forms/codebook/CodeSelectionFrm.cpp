/*
 * Finds the codes whose use over the cases of the case table reaches a threshold, and delivers
 * them as ticks in a list or as text. SelectCodes and GetCodeList both run the dialog first and go
 * on to ComputeFreq only when it is accepted. ComputeFreq walks the table, gathers one list of
 * code names per case and has CodesReachingFrequency judge them by the values of the two widgets.
 * The walk works on the main window's own case table, so the cases pane is saved before it and
 * read again after it.
 */
#include "forms/codebook/CodeSelectionFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QSpinBox>
#include <QVBoxLayout>

#include "codebook/CodeTreeCommands.h"
#include "core/CaseTableHost.h"
#include "core/KMiscMessages.h"
#include "document/DocumentEditing.h"
#include "document/ImageAreas.h"
#include "forms/core/CheckLists.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/statistics/CaseTableSource.h"
#include "forms/services/WindowServices.h"
#include "platform/dbf/AdsTable.h"

TCodeSelectionDlg::TCodeSelectionDlg(TMain& main, QWidget* parent) : QDialog(parent), main_(main) {
    setObjectName(QStringLiteral("CodeSelectionDlg"));
    setWindowTitle(QStringLiteral("Code Selection"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    FreqType = new QComboBox(this);
    FreqType->setObjectName(QStringLiteral("FreqType"));
    FreqType->addItems({QStringLiteral("Case occurrence"), QStringLiteral("Frequency")});
    FreqType->setCurrentIndex(1);
    MinFreq = new QSpinBox(this);
    MinFreq->setObjectName(QStringLiteral("MinFreq"));
    // A minimum of 0 brings in no unused codes, because ComputeFreq passes on only names found in
    // codings.
    MinFreq->setRange(0, 999999);
    MinFreq->setValue(1);
    grid->addWidget(new QLabel(QStringLiteral("Select code with:"), this), 0, 0);
    grid->addWidget(FreqType, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("higher or equal to:"), this), 1, 0);
    grid->addWidget(MinFreq, 1, 1);
    top->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
}

// Without an active table or any variable the result is empty, and SelectCodes then unticks every
// code.
QStringList TCodeSelectionDlg::ComputeFreq(const QStringList& variables) {
    TAdsTable* table = CaseHost().Table1();
    if (!table || !table->Active() || variables.isEmpty()) return {};
    // The walk reads from the table, so edits still pending in the pane have to be written first
    // to be counted.
    main_.casesPane().SaveModifications();
    QVector<QStringList> perCase;
    // A case whose documents cannot be read adds nothing; the user hears of them once, at the end.
    int unreadable = 0;
    QString firstError;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        TableCrosstabSource source(*table, main_, {});
        try {
            main_.windowServices().cases.Walk(*table, [&](quint32, int index, int count) {
                QStringList codes;
                // Caught inside the callback, an unreadable document costs only its own case; the
                // outer catch is for a failure of the walk itself.
                try {
                    for (const QString& variable : variables) {
                        QStringList names;
                        if (MainUnit::KindOfDocVar(*table, variable) == MainUnit::DocVarKind::Image) {
                            // Image areas come as text lines, which GBookmarkGetList reduces in
                            // place to names before the filter is applied; other documents deliver
                            // their codings directly.
                            names = MMEdit::AreaLines(source.areaText(variable));
                            MMEdit::GBookmarkGetList(names);
                            source.filter(names);
                        } else {
                            names = source.document(variable, false).codings;
                        }
                        // The code is the part before the first colon: "Joy:2" gives "Joy", and a
                        // name without a colon stays whole. Repeats are kept, since frequency
                        // needs them: with Joy twice in one case and once in another, the
                        // frequency is 3 and the case occurrence 2.
                        for (const QString& name : names) codes << name.section(u':', 0, 0);
                    }
                } catch (const std::exception& e) {
                    ++unreadable;
                    if (firstError.isEmpty()) firstError = QString::fromUtf8(e.what());
                }
                perCase.append(codes);
                // Progress moves at every 25th case; index 25 of 200 cases shows 100 * 26 / 200 =
                // 13 percent. Leaving out user input lets the windows repaint while no click or
                // key can start another command in the middle of the walk.
                if (index % 25 == 0) {
                    KMisc::SetGaugeDlg(QString(), count > 0 ? 100.0 * (index + 1) / count : 0, false);
                    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                }
                return true;
            });
        } catch (const std::exception& e) {
            // The cases gathered before the failure are still evaluated below.
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    if (unreadable > 0)
        KMisc::hvShowMessage(QStringLiteral("The documents of %1 case(s) could not be read and were left out: %2")
                                 .arg(unreadable)
                                 .arg(firstError));
    main_.casesPane().ReadRecord();
    return codebook::CodesReachingFrequency(perCase, FreqType->currentIndex() == 0, MinFreq->value());
}

bool TCodeSelectionDlg::SelectCodes(const QListWidget* docVars, QListWidget* codes) {
    const QStringList variables = CheckLists::checkedItems(docVars);
    if ((execDialog ? execDialog(this) : exec()) != QDialog::Accepted) return false;
    QSet<QString> reached;
    // Both sides are case folded, so "JOY" in a coding ticks "Joy" in the list.
    for (const QString& code : ComputeFreq(variables)) reached.insert(code.toCaseFolded());
    for (int i = 0; i < codes->count(); ++i)
        codes->item(i)->setCheckState(reached.contains(codes->item(i)->text().toCaseFolded()) ? Qt::Checked
                                                                                              : Qt::Unchecked);
    return true;
}

QString TCodeSelectionDlg::GetCodeList(const QStringList& variables) {
    if ((execDialog ? execDialog(this) : exec()) != QDialog::Accepted) return {};
    // The text is also empty when no code reaches the threshold, so a caller cannot tell that from
    // Cancel.
    return ComputeFreq(variables).join(u'\n');
}
