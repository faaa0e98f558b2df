/*
 * Lets the user say how many items a proximity plot draws, and per target or overall, or leaves
 * the choice to the user. Two independent radio pairs hold the whole state: automatic or manual,
 * and the scope of the automatic choice. The caller reads the answer back through pick() and, for
 * the automatic modes, the number in NbItems.
 */
#include "forms/multivariate/SelectCloseFrm.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

TSelectCloseDlg::TSelectCloseDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SelectCloseDlg"));
    setWindowTitle(QStringLiteral("Item Selection"));
    AutoSelect = new QRadioButton(QStringLiteral("Automatically select the"), this);
    AutoSelect->setObjectName(QStringLiteral("AutoSelect"));
    NbItems = new QSpinBox(this);
    NbItems->setObjectName(QStringLiteral("NbItems"));
    NbItems->setRange(1, 999);
    NbItems->setValue(30);
    ForEach = new QRadioButton(QStringLiteral("for each target"), this);
    ForEach->setObjectName(QStringLiteral("ForEach"));
    AcrossAll = new QRadioButton(QStringLiteral("across all targets"), this);
    AcrossAll->setObjectName(QStringLiteral("AcrossAll"));
    ManualSelect = new QRadioButton(QStringLiteral("Manually select items"), this);
    ManualSelect->setObjectName(QStringLiteral("ManualSelect"));
    // Radio buttons with one parent exclude each other by default. Without the two groups all four
    // would form one set, and choosing a scope would uncheck AutoSelect.
    auto* mode = new QButtonGroup(this);
    mode->addButton(AutoSelect);
    mode->addButton(ManualSelect);
    auto* scope = new QButtonGroup(this);
    scope->addButton(ForEach);
    scope->addButton(AcrossAll);
    AutoSelect->setChecked(true);
    AcrossAll->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after AutoSelect is checked, so the first toggle is not seen; the three controls
    // are enabled from the start, which agrees with it.
    connect(AutoSelect, &QRadioButton::toggled, this, [this](bool on) {
        NbItems->setEnabled(on);
        ForEach->setEnabled(on);
        AcrossAll->setEnabled(on);
    });
    auto* g = new QGridLayout(this);
    g->addWidget(AutoSelect, 0, 0);
    g->addWidget(NbItems, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("highest items"), this), 0, 2);
    g->addWidget(ForEach, 1, 1, 1, 2);
    g->addWidget(AcrossAll, 2, 1, 1, 2);
    g->addWidget(ManualSelect, 3, 0, 1, 3);
    g->addWidget(buttons, 4, 0, 1, 3);
}

bool TSelectCloseDlg::manual() const {
    return ManualSelect->isChecked();
}

Proximity::Pick TSelectCloseDlg::pick() const {
    // Manual wins over the scope buttons, which keep their check while disabled.
    if (manual()) return Proximity::Pick::All;
    return ForEach->isChecked() ? Proximity::Pick::ForEach : Proximity::Pick::AcrossAll;
}
