/*
 * Shows the settings of an automatic project merge as tick boxes and a checkable list of key
 * variables, and starts the merge or a push through the callbacks synchronize and push. GetOptions
 * loads the stored settings into the widgets, and from then on the widgets hold the state:
 * options() reads them back, SaveOptions stores the result and Refreshbuttons derives the state of
 * SynchBtn from it. GetOptions has to run before the dialog closes or synchronizes, because both
 * store whatever the widgets show and the constructor loads nothing.
 */
#include "forms/teamwork/AutoMergeFrm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TAutomergeDlg::TAutomergeDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AutomergeDlg"));
    setWindowTitle(QStringLiteral("Automate Teamwork Project Synchronization"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Synchronization:"), this);
    auto* g = new QVBoxLayout(group);
    g->addWidget(new QLabel(QStringLiteral("Pull project files and import:"), group));
    const auto box = [&](const QString& caption, const QString& name) {
        auto* b = new QCheckBox(caption, group);
        b->setObjectName(name);
        g->addWidget(b);
        // Refreshbuttons reads the whole set of widgets through options(), so no box may be
        // toggled here until the last of them, Backup, has been created.
        connect(b, &QCheckBox::toggled, this, &TAutomergeDlg::Refreshbuttons);
        return b;
    };
    Coding = box(QStringLiteral("New codings"), QStringLiteral("Coding"));
    Cases = box(QStringLiteral("New cases"), QStringLiteral("Cases"));
    Variables = box(QStringLiteral("New variables"), QStringLiteral("Variables"));
    LogEntries = box(QStringLiteral("Log entries"), QStringLiteral("LogEntries"));
    Reports = box(QStringLiteral("Pagehold items"), QStringLiteral("Reports"));
    g->addWidget(new QLabel(QStringLiteral("Key variable(s):"), group));
    KeyVars = new QListWidget(group);
    KeyVars->setObjectName(QStringLiteral("KeyVars"));
    KeyVars->setMaximumHeight(110);
    g->addWidget(KeyVars);
    connect(KeyVars, &QListWidget::itemChanged, this, &TAutomergeDlg::Refreshbuttons);
    auto* pushRow = new QHBoxLayout;
    PushBack = new QCheckBox(QStringLiteral("Push back updated project files"), group);
    PushBack->setObjectName(QStringLiteral("PushBack"));
    PushBtn = new QPushButton(QStringLiteral("Push now"), group);
    PushBtn->setObjectName(QStringLiteral("PushBtn"));
    pushRow->addWidget(PushBack);
    pushRow->addWidget(PushBtn);
    g->addLayout(pushRow);
    IgnoreDates = box(QStringLiteral("Ignore project file modified dates when attempting merge"), QStringLiteral("IgnoreDates"));
    CheckOnOpen = box(QStringLiteral("Check for changes when opening the project"), QStringLiteral("CheckOnOpen"));
    Backup = box(QStringLiteral("Create a date stamped backup file"), QStringLiteral("Backup"));
    layout->addWidget(group);
    SynchBtn = new QPushButton(QStringLiteral("Synchronize Now"), this);
    SynchBtn->setObjectName(QStringLiteral("SynchBtn"));
    layout->addWidget(SynchBtn);
    connect(SynchBtn, &QPushButton::clicked, this, [this] {
        // Stored first, so the saved settings already match the widgets when the callback runs.
        SaveOptions();
        if (synchronize) synchronize();
    });
    connect(PushBtn, &QPushButton::clicked, this, [this] {
        if (push) push();
    });
}

// Rows come from keyChoices alone, so a stored key variable missing from it gets no row and drops
// out at the next save.
void TAutomergeDlg::GetOptions(const QStringList& keyChoices) {
    const AutoMergeFrm::Options o = AutoMergeFrm::Options::Load();
    {
        // Filling the list would otherwise emit itemChanged for the rows and run Refreshbuttons on
        // a half-filled dialog.
        QSignalBlocker block(KeyVars);
        KeyVars->clear();
        for (const QString& name : keyChoices) {
            auto* item = new QListWidgetItem(name, KeyVars);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(o.keyVariable.contains(name) ? Qt::Checked : Qt::Unchecked);
        }
    }
    Coding->setChecked(o.coding);
    Cases->setChecked(o.cases);
    Variables->setChecked(o.variables);
    LogEntries->setChecked(o.log);
    Reports->setChecked(o.reports);
    PushBack->setChecked(o.push);
    IgnoreDates->setChecked(o.ignoreDates);
    CheckOnOpen->setChecked(o.check);
    Backup->setChecked(o.backup);
    // Needed because setChecked emits toggled only on a change, and the list was filled with its
    // signals blocked.
    Refreshbuttons();
}

AutoMergeFrm::Options TAutomergeDlg::options() const {
    AutoMergeFrm::Options o;
    QStringList names;
    for (int i = 0; i < KeyVars->count(); ++i)
        if (KeyVars->item(i)->checkState() == Qt::Checked) names << KeyVars->item(i)->text();
    // Ticked names are joined in list order: Age and ID give "[Age,ID]", while no tick gives a
    // null string rather than "[]".
    o.keyVariable = names.isEmpty() ? QString() : u'[' + names.join(u',') + u']';
    o.coding = Coding->isChecked();
    o.cases = Cases->isChecked();
    o.variables = Variables->isChecked();
    o.log = LogEntries->isChecked();
    o.reports = Reports->isChecked();
    o.push = PushBack->isChecked();
    o.ignoreDates = IgnoreDates->isChecked();
    o.check = CheckOnOpen->isChecked();
    o.backup = Backup->isChecked();
    return o;
}

void TAutomergeDlg::SaveOptions() {
    options().Save();
}

void TAutomergeDlg::Refreshbuttons() {
    const AutoMergeFrm::Options o = options();
    // Two brackets plus at least one character make 3, so "[A]" passes and an empty key does not.
    // At least one kind of item to import must be ticked as well; the push, date, check and backup
    // options don't count.
    SynchBtn->setEnabled(o.keyVariable.size() >= 3 && (o.coding || o.cases || o.variables || o.log || o.reports));
}

// Accepting, rejecting and closing a visible dialog all end here, so Escape keeps the changes too.
void TAutomergeDlg::done(int result) {
    SaveOptions();
    QDialog::done(result);
}
