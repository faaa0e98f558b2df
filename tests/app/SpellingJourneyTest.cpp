// A researcher chooses the spelling dictionaries in the running main window: Document, Spell
// Checking, Settings; ticks French beside the defaults, saves the project, reopens it and finds
// the choice kept with the project, and the program's speller built from it.

#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>

#include "core/KMiscOptions.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/textmining/hvSpellConfigFrm.h"
#include "textmining/HvSpellcheck.h"
#include "textmining/SpellerSettings.h"

namespace spelling_journey_test {

namespace {

using codingtest::CodingWindow;

QStringList TickedIn(TSpellConfigDlg* d) {
    auto* list = d->findChild<QListWidget*>(QStringLiteral("DictionaryList"));
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
    return out;
}

TEST_F(CodingWindow, JourneyChooseSpellingDictionariesSaveAndReopen) {
    QDir().mkpath(path("program/proof"));
    QDir().mkpath(path("shared/proof"));
    KMisc::ProofPath = path("program/proof/");
    KMisc::CommonProofPath = path("shared/proof/");
    for (const auto& [name, words] : {std::pair{"American", "harbour\nstorm\n"}, {"British", "harbour\n"},
                                      {"French", "port\n"}}) {
        THvSpeller s(true);
        s.AddWords(QString::fromLatin1(words), true);
        ASSERT_TRUE(s.SaveToFile(KMisc::ProofPath + QString::fromLatin1(name) + ".hdct"));
    }
    openWithCodes();

    QStringList shown;
    main->execDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<TSpellConfigDlg*>(dialog);
        if (!d) return int(QDialog::Rejected);
        d->show();
        shown = TickedIn(d);
        auto* list = d->findChild<QListWidget*>(QStringLiteral("DictionaryList"));
        list->item(2)->setCheckState(Qt::Checked);  // French
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
        d->hide();
        return d->result();
    };
    item("Settings1")->trigger();
    EXPECT_EQ(shown, (QStringList{"American", "British"}));
    EXPECT_TRUE(parts->session().isModified());

    save();
    reopen();
    main->execDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<TSpellConfigDlg*>(dialog);
        if (!d) return int(QDialog::Rejected);
        d->show();
        shown = TickedIn(d);
        EXPECT_TRUE(KMisc::SetHvDictionaryOptions(KMisc::ASpeller, KMisc::SpellerLoaded, d->Choice()));
        d->reject();
        d->hide();
        return d->result();
    };
    item("Settings1")->trigger();
    EXPECT_EQ(shown, (QStringList{"American", "British", "French"}));
    ASSERT_TRUE(KMisc::ASpeller);
    EXPECT_TRUE(KMisc::ASpeller->WordExists(QStringLiteral("port")));
    EXPECT_TRUE(KMisc::ASpeller->WordExists(QStringLiteral("storm")));
}

}  // namespace

}  // namespace spelling_journey_test
