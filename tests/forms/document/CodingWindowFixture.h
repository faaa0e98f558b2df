#pragma once

// The main window over the program's real project machinery with a small study project whose
// codebook holds a few codes, for tests that code documents as a user does.

#include <memory>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QToolButton>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/StudyProject.h"
#include "codebook/Codebook.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "core/ZORSupportDatabase.h"
#include "codebook/ConsolidateFrm.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/CommentMemo.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProject.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/FormatSettings.h"
#include "support/TempDir.h"

namespace codingtest {

class CodingWindow : public programtest::ProgramProcessTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        startProcess();
        resetCodingUnits();
        ASSERT_NO_FATAL_FAILURE(makeProject());
        ui.messages.clear();
        main = std::make_unique<TMain>(parts->session());
        parts->attach(*main);
        main->resize(1100, 750);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->activateWindow();
        (void)QTest::qWaitForWindowActive(main.get());
        main->FormActivate();
    }
    void TearDown() override {
        main.reset();
        endProcess();
        resetCodingUnits();
    }
    // The project the window opens: two cases with a document each.
    virtual void makeProject() {
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), parts->dataModule(), study,
            {{QStringLiteral("Alice"), QStringLiteral("Alice talked about the harbour. It was calm.\r\nThen the storm came."),
              {1}},
             {QStringLiteral("Bruno"), QStringLiteral("Bruno remembered the storm."), {2}}},
            extraVariables));
    }
    // The coding units keep their state between tests of one process too.
    static void resetCodingUnits() {
        MainUnit::ResetCodingCommands();
        commentfrm::ResetCommentFrm();
        MemoTypeFrm::ResetMemoTypeFrm();
        ConsolidateFrm::ResetConsolidateFrm();
    }

    // Opens the study project and gives it a codebook: Emotions with Joy (green, shortcut J)
    // and Fear (blue), as the code commands would store them.
    void openWithCodes() {
        main->OpenTheFile(study);
        ASSERT_TRUE(parts->session().isOpen());
        codebook::Codebook& cb = coding().codebook();
        if (cb.Tree().FindItem(QStringLiteral("Joy"))) return;
        codebook::CodeTreeModel& tree = cb.Tree();
        codebook::CodeItem* emotions = tree.AddItem(tree.Root(), {QStringLiteral("Emotions"), true, 0, 0, false, {}});
        tree.AddItem(emotions, {QStringLiteral("Joy"), false, 0x00FF00, 2, false, {"", "", "", "J", "", ""}});
        tree.AddItem(emotions, {QStringLiteral("Fear"), false, 0xFF0000, 2, false, {"", "", "", "", "", ""}});
        cb.SaveCodebook();
    }

    TDocumentCoding& coding() { return main->coding(); }
    TWPRichText* memo() { return main->casesPane().memo(); }
    richtext::RichText& doc() { return memo()->Memo(); }
    QStringList codings() { return doc().BookmarkList(); }
    QAction* item(const char* name) const { return main->menuItem(QString::fromLatin1(name)); }
    QStringList logged() {
        QStringList codes;
        TDataSet* log = parts->dataModule().LogTable;
        if (!log) return codes;
        for (log->First(); !log->Eof(); log->Next())
            codes << log->FieldByName(QStringLiteral("Command"))->AsString().trimmed();
        return codes;
    }

    // Selects count characters from a position with the keyboard, as a user does (the caret
    // steps over the markers of codings).
    void selectByKeys(int from, int count) {
        memo()->setFocus();
        doc().SetSelStart(from);
        for (int i = 0; i < 3 * count && doc().SelText().size() < count; ++i)
            QTest::keyClick(memo(), Qt::Key_Right, Qt::ShiftModifier);
    }
    // Selects the first occurrence of a text as the user sees it (without the markers).
    void selectByText(const QString& text) {
        const QString flat = doc().TextRange(0, doc().CharCount());
        QString plain;
        QVector<int> position;
        for (int i = 0; i < flat.size(); ++i)
            if (flat[i] != QChar(2) && flat[i] != QChar(3)) {
                plain += flat[i];
                position.append(i);
            }
        const qsizetype at = plain.indexOf(text);
        ASSERT_GE(at, 0) << text.toStdString();
        selectByKeys(position[at], int(text.size()));
        ASSERT_EQ(doc().SelText(), text);
    }
    void chooseCode(const QString& code) {
        QComboBox* box = coding().codeList2();
        box->setCurrentIndex(box->findText(code));
    }
    // Codes the first occurrence of a text with a code from the coding bar.
    void codeText(const QString& text, const QString& code) {
        selectByText(text);
        chooseCode(code);
        QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    }
    // The crosstab windows' small study: Fear on "the storm" in both cases, Joy on "calm" in
    // Alice's; Bruno's case is left current and unsaved.
    void codeFearInBothCasesAndJoyInAlices() {
        openWithCodes();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        codeText(QStringLiteral("calm"), QStringLiteral("Joy"));
        main->casesPane().NextCaseBtnClick();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    }
    QTreeWidgetItem* treeItem(const QString& name) {
        const auto found = coding().codeList()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // The middle of the bracket of a margin entry.
    QPoint bracketOf(int entry) {
        const MainUnit::ThvBookmarkData& e = coding().margin().LocationList.at(entry);
        return QPoint(e.MarkLevel + 4, e.StartL + 3);
    }
    // The margin's picture as a user finds it: in the main window's code panel beside the text.
    TMarginImage* marginImage() const {
        auto* panel = main->findChild<QWidget*>(QStringLiteral("CodePanel"));
        TMarginImage* image = panel ? panel->findChild<TMarginImage*>() : nullptr;
        EXPECT_NE(image, nullptr);
        return image;
    }
    // Right click on a margin entry, picking a popup item by name.
    void popup(int entry, const char* action) {
        coding().popupMenu = [action](QMenu* menu, const QPoint&) {
            QAction* a = menu->findChild<QAction*>(QString::fromLatin1(action));
            ASSERT_NE(a, nullptr);
            a->trigger();
        };
        QTest::mouseClick(marginImage(), Qt::RightButton, Qt::NoModifier, bracketOf(entry));
        coding().popupMenu = nullptr;
    }
    void save() {
        item("Save1")->trigger();
    }
    void reopen() {
        main->OpenTheFile(study);
        ASSERT_TRUE(parts->session().isOpen());
    }

    ScriptedUi ui;
    std::unique_ptr<TMain> main;
    QString study;
    // Variables the study project gets between NAME and TEXT, each case's numbers filling them
    // (Alice 1, Bruno 2); set before SetUp.
    std::vector<NewFile::NewVariable> extraVariables;
};

}  // namespace codingtest
