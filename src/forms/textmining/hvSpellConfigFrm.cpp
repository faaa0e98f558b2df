/*
 * Lets the user tick dictionaries, set the two ignore options and install further dictionary
 * files. The widgets hold the working copy: LoadSpellerOptions fills them from the stored choice,
 * Choice reads them back and SaveSpellerOptions stores the result. Each showing reloads them, so
 * ticks that were not saved do not survive to the next one. filling_ separates changes made by
 * loading from those made by the user.
 */
#include "forms/textmining/hvSpellConfigFrm.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"

TSpellConfigDlg::TSpellConfigDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SpellConfigDlg"));
    setWindowTitle(QStringLiteral("Speller configuration"));
    Languages = new QLabel(QStringLiteral("Spelling dictionaries:"), this);
    Languages->setObjectName(QStringLiteral("Languages"));
    DictionaryList = new QListWidget(this);
    DictionaryList->setObjectName(QStringLiteral("DictionaryList"));
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Add or remove "), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    IgnoreUppercase = new QCheckBox(QStringLiteral("Ignore words in UPPERCASE"), this);
    IgnoreUppercase->setObjectName(QStringLiteral("IgnoreUppercase"));
    IgnoreNumbers = new QCheckBox(QStringLiteral("Ignore words with numbers"), this);
    IgnoreNumbers->setObjectName(QStringLiteral("IgnoreNumbers"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn2);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Languages);
    layout->addWidget(DictionaryList);
    layout->addWidget(IgnoreUppercase);
    layout->addWidget(IgnoreNumbers);
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TSpellConfigDlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TSpellConfigDlg::BitBtn2Click);
    // itemChanged also fires when code sets a check state, so without filling_ merely opening the
    // dialog would mark the dictionaries as changed.
    connect(DictionaryList, &QListWidget::itemChanged, this, [this] {
        if (!filling_) KMisc::DictionariesChanged = true;
    });
}

void TSpellConfigDlg::showEvent(QShowEvent* event) {
    if (parentWidget()) setPalette(parentWidget()->palette());
    LoadSpellerOptions();
    QDialog::showEvent(event);
}

void TSpellConfigDlg::LoadSpellerOptions() {
    const KMisc::TSpellerChoice choice = KMisc::LoadSpellerChoice();
    filling_ = true;
    DictionaryList->clear();
    // names and ticked run in parallel: entry i of one belongs to entry i of the other, and Choice
    // rebuilds them in the same way.
    for (qsizetype i = 0; i < choice.names.size(); ++i) {
        auto* item = new QListWidgetItem(choice.names[i], DictionaryList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(choice.ticked[i] ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
    IgnoreNumbers->setChecked(choice.ignoreNumbers);
    IgnoreUppercase->setChecked(choice.ignoreUppercase);
}

KMisc::TSpellerChoice TSpellConfigDlg::Choice() const {
    KMisc::TSpellerChoice choice;
    for (int i = 0; i < DictionaryList->count(); ++i) {
        choice.names.append(DictionaryList->item(i)->text());
        choice.ticked.append(DictionaryList->item(i)->checkState() == Qt::Checked);
    }
    choice.ignoreNumbers = IgnoreNumbers->isChecked();
    choice.ignoreUppercase = IgnoreUppercase->isChecked();
    return choice;
}

void TSpellConfigDlg::SaveSpellerOptions() {
    KMisc::SaveSpellerChoice(Choice());
}

void TSpellConfigDlg::BitBtn1Click() {
    SaveSpellerOptions();
    accept();
}

// Saves before installing because the reload at the end refills the list from the stored choice
// and would otherwise drop ticks the user has just made. A cancelled file dialog gives an empty
// list, so only the save and the reload take place.
void TSpellConfigDlg::BitBtn2Click() {
    // The maker's installer is not part of this program: dictionaries are installed by copying
    // chosen ".hdct" files into the shared proofing folder.
    SaveSpellerOptions();
    const QStringList files =
        chooseDictionaryFiles ? chooseDictionaryFiles()
                              : QFileDialog::getOpenFileNames(this, QStringLiteral("Add spelling dictionaries"), QString(),
                                                              QStringLiteral("Spelling dictionaries (*.hdct)"));
    QStringList failed;
    for (const QString& file : files) {
        const QFileInfo info(file);
        // The suffix may be in any case, but the installed name gets a lower-case one:
        // "en.us.HDCT" becomes "en.us.hdct", as completeBaseName cuts off only the last suffix.
        if (info.suffix().compare(QLatin1String("hdct"), Qt::CaseInsensitive) != 0) {
            failed.append(info.fileName());
            continue;
        }
        // Joined without a separator, so CommonProofPath has to end with one.
        const QString target = KMisc::CommonProofPath + info.completeBaseName() + QStringLiteral(".hdct");
        // A file picked from the proofing folder itself is already in place; it is skipped and not
        // reported as failed.
        if (QFileInfo(target) == info) continue;
        const QString part = target + QStringLiteral(".part");
        // QFile::copy does not overwrite, so a partial file left by an earlier attempt would make
        // this copy fail. QFile::rename does not overwrite either, which is why the old target is
        // removed just before it.
        QFile::remove(part);
        // Copied beside the target first, so that a failed copy leaves the installed one whole.
        if (!QFile::copy(file, part) || (QFile::exists(target) && !QFile::remove(target)) || !QFile::rename(part, target)) {
            QFile::remove(part);
            failed.append(info.fileName());
        }
    }
    // One bad file does not stop the others; the failures are gathered and shown in a single
    // message.
    if (!failed.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("These dictionaries could not be installed:\n") + failed.join(u'\n'));
    }
    LoadSpellerOptions();
}
