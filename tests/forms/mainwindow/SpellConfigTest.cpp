// The speller configuration, opened from the main window's Document menu over a real project:
// ticking dictionaries, saving them to the project, installing one and building the speller.

#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/StudyProject.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/textmining/hvSpellConfigFrm.h"
#include "textmining/HvSpellcheck.h"
#include "textmining/SpellerSettings.h"

namespace spell_config_test {

namespace {

class SpellConfigTest : public programtest::ProgramProcessTest {
protected:
    // startProcess resets the units, so the dictionary paths are set after it. The folders are
    // made before the first install, which saves into them.
    void SetUp() override {
        TempDirTest::SetUp();
        startProcess();
        for (const char* folder : {"program/proof", "shared/proof", "download"}) QDir().mkpath(path(folder));
        KMisc::ProofPath = path("program/proof/");
        KMisc::CommonProofPath = path("shared/proof/");
        install(KMisc::ProofPath + "American.hdct", "color\nbehavior\n");
        install(KMisc::ProofPath + "British.hdct", "colour\nbehaviour\n");
        install(KMisc::ProofPath + "French.hdct", "couleur\n");
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(parts->session(), parts->dataModule(), study,
                                             {{QStringLiteral("P1"), QStringLiteral("A colour.")}}));
        main = std::make_unique<TMain>(parts->session());
        // The parts are connected to the window before it is shown and activated, so they are in
        // place when the project is opened.
        parts->attach(*main);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
        main->OpenTheFile(study);
        ASSERT_TRUE(parts->session().isOpen());
    }
    void TearDown() override {
        main.reset();
        endProcess();
    }
    // Makes a dictionary with the speller itself, from words separated by line breaks, so the file
    // has the format the program reads.
    static void install(const QString& file, const QString& words) {
        THvSpeller s(true);
        s.AddWords(words, true);
        ASSERT_TRUE(s.SaveToFile(file));
    }
    // Opens the dialog from the menu and lets act work on it while it is shown.
    void openSettings(const std::function<void(TSpellConfigDlg*)>& act) {
        // Replaces the modal run of the dialog, which would otherwise block the test. It refers to
        // act, so it is good only during this call; the next openSettings puts in its own.
        main->execDialog = [&](QDialog* dialog) {
            auto* dlg = qobject_cast<TSpellConfigDlg*>(dialog);
            EXPECT_NE(dlg, nullptr);
            // The lambda returns a number, so ASSERT cannot be used here. 0 equals
            // QDialog::Rejected and counts as cancelled.
            if (!dlg) return 0;
            dlg->show();
            act(dlg);
            dlg->hide();
            return dlg->result();
        };
        QAction* item = main->menuItem(QStringLiteral("Settings1"));
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
    }
    static QListWidget* list(TSpellConfigDlg* d) { return d->findChild<QListWidget*>("DictionaryList"); }
    static QStringList ticked(TSpellConfigDlg* d) {
        QStringList out;
        for (int i = 0; i < list(d)->count(); ++i)
            if (list(d)->item(i)->checkState() == Qt::Checked) out << list(d)->item(i)->text();
        return out;
    }

    ScriptedUi ui;
    std::unique_ptr<TMain> main;
    QString study;
};

}  // namespace

TEST_F(SpellConfigTest, TickedDictionariesAreSavedToTheProjectAndBuildTheSpeller) {
    openSettings([&](TSpellConfigDlg* d) {
        // Nothing has been chosen in this project yet: American and British are ticked by default,
        // French is installed but left off.
        EXPECT_EQ(ticked(d), (QStringList{"American", "British"}));
        EXPECT_FALSE(KMisc::DictionariesChanged);
        list(d)->item(0)->setCheckState(Qt::Unchecked);  // American off
        // The flag is raised by the tick itself, before the dialog is confirmed.
        EXPECT_TRUE(KMisc::DictionariesChanged);
        QTest::mouseClick(d->findChild<QCheckBox*>("IgnoreUppercase"), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
        EXPECT_EQ(d->result(), QDialog::Accepted);
    });
    // Dictionaries are stored by name, without folder or extension.
    EXPECT_EQ(KMisc::GetLpjOption("Spelling", "Dictionaries", ""), QStringLiteral("British"));
    EXPECT_EQ(KMisc::GetLpjOption("Spelling", "Ignore Words in Uppercase", ""), QStringLiteral("yes"));

    // Read back by the next opening, and the speller follows the choice.
    openSettings([&](TSpellConfigDlg* d) {
        EXPECT_EQ(ticked(d), QStringList{"British"});
        EXPECT_TRUE(d->findChild<QCheckBox*>("IgnoreUppercase")->isChecked());
        // Built from the choice the dialog has read back, not from a new confirmation: the dialog
        // is cancelled right after. The two spellings of one word then show that British is loaded
        // and American is not.
        ASSERT_TRUE(KMisc::SetHvDictionaryOptions(KMisc::ASpeller, KMisc::SpellerLoaded, d->Choice()));
        d->reject();
    });
    ASSERT_TRUE(KMisc::ASpeller);
    EXPECT_TRUE(KMisc::ASpeller->WordExists(QStringLiteral("colour")));
    EXPECT_FALSE(KMisc::ASpeller->WordExists(QStringLiteral("color")));
}

TEST_F(SpellConfigTest, AddingADictionaryInstallsItInTheSharedFolder) {
    install(path("download/Dutch.hdct"), "huis\n");
    writeFile("download/notes.txt", "x");
    // Drops anything reported during SetUp, so the last message checked below comes from this
    // dialog.
    ui.messages.clear();
    openSettings([&](TSpellConfigDlg* d) {
        // Stands in for the file chooser and returns one dictionary and one file that is none.
        d->chooseDictionaryFiles = [&] { return QStringList{path("download/Dutch.hdct"), path("download/notes.txt")}; };
        QTest::mouseClick(d->findChild<QPushButton*>("BitBtn2"), Qt::LeftButton);
        // Three installed dictionaries and the new one; notes.txt is not added. Dutch is sorted in
        // between British and French, not put at the end.
        EXPECT_EQ(list(d)->count(), 4);
        EXPECT_EQ(list(d)->item(0)->text(), QStringLiteral("American"));
        EXPECT_EQ(list(d)->item(2)->text(), QStringLiteral("Dutch"));
        d->reject();
    });
    // Installing takes effect at once, so cancelling the dialog does not remove the file.
    EXPECT_TRUE(QFileInfo::exists(KMisc::CommonProofPath + "Dutch.hdct"));
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.messages.back().message.contains(QStringLiteral("notes.txt")));
}

}  // namespace spell_config_test
