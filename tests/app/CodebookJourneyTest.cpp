// A researcher builds a codebook in the running main window: a new code from the Codes menu, its
// definition edited from the code tree's popup, the codebook exported, changed, re-imported over
// the changes, saved and found again after reopening. The dialogs run modally as in the program.

#include <QAbstractItemView>
#include <QColorDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "forms/codebook/CodebookCommands.h"
#include "forms/codebook/EditCode.h"
#include "forms/core/CheckLists.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/document/CodingWindowFixture.h"
#include "support/ModalSteps.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "platform/dbf/AdsTable.h"

namespace codebook_journey_test {
namespace {

using codingtest::CodingWindow;

// Runs fill on the modal dialog of type T once it is shown.
template <typename T>
void whenShown(std::function<void(T*)> fill) {
    QTimer::singleShot(0, [fill] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        fill(dialog);
    });
}

// Codes > Add... says what Add waits for: a name, and the category every code is filed under;
// the colour dialog opened from the colour button keeps its own colours.
TEST_F(CodingWindow, JourneyTheCodeDialogSaysWhatANewCodeNeeds) {
    openWithCodes();
    codebook::CodeTreeModel& tree = coding().codebook().Tree();
    QStringList hints;
    bool addWaited = false, addEnabled = false, hintWhileWaiting = false, hintWhenReady = true;
    QColor dialogWindow, dialogButton;
    whenShown<TEditCodeDlg>([&](TEditCodeDlg* dlg) {
        dlg->CategoryName->clear();
        QTest::keyClicks(dlg->CodeName, QStringLiteral("Rain"));
        addWaited = !dlg->OKBtn->isEnabled();
        hints << dlg->RequiredHint->text();
        hintWhileWaiting = !dlg->RequiredHint->isHidden();
        QTest::keyClicks(dlg->CategoryName, QStringLiteral("Weather"));
        addEnabled = dlg->OKBtn->isEnabled();
        hintWhenReady = !dlg->RequiredHint->isHidden();
        dlg->CodeColor->SetValue(0x0000FF);  // red
        kvtest::ModalSteps steps;
        steps.then<QColorDialog>([&](QColorDialog* colours) {
            colours->ensurePolished();
            dialogWindow = colours->palette().color(QPalette::Window);
            if (auto* button = colours->findChild<QPushButton*>()) {
                button->ensurePolished();
                dialogButton = button->palette().color(QPalette::Button);
            }
            colours->reject();
        });
        QTest::mouseClick(dlg->CodeColor, Qt::LeftButton);
        EXPECT_TRUE(steps.done());
        QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
        QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
    });
    item("Add3")->trigger();
    EXPECT_TRUE(addWaited);
    ASSERT_EQ(hints.size(), 1);
    EXPECT_TRUE(hints.first().contains(QStringLiteral("category"))) << hints.first().toStdString();
    EXPECT_TRUE(hintWhileWaiting) << "the hint shows while Add waits";
    EXPECT_TRUE(addEnabled);
    EXPECT_FALSE(hintWhenReady);
    EXPECT_NE(dialogWindow, QColor(Qt::red));
    EXPECT_NE(dialogButton, QColor(Qt::red));
    EXPECT_TRUE(TEditCodeDlg::RequiredText(true, true).isEmpty());
    EXPECT_NE(TEditCodeDlg::RequiredText(false, true), TEditCodeDlg::RequiredText(true, false));

    ASSERT_NE(tree.FindItem(QStringLiteral("Rain")), nullptr);
    save();
    reopen();
    const codebook::CodeItem* rain = coding().codebook().Tree().FindItem(QStringLiteral("Rain"));
    ASSERT_NE(rain, nullptr);
    EXPECT_EQ(rain->Parent()->Name(), QStringLiteral("Weather"));
    EXPECT_EQ(rain->Color(), 0x0000FF);
}

TEST_F(CodingWindow, JourneyDefineEditExportAndReimportACodebook) {
    openWithCodes();
    TCodebookCommands& commands = main->codebookCommands();
    codebook::CodeTreeModel& tree = coding().codebook().Tree();

    // Codes > Add...: a code under a new category, then Close.
    whenShown<TEditCodeDlg>([](TEditCodeDlg* dlg) {
        dlg->CodeName->setText(QStringLiteral("Storm"));
        dlg->CategoryName->setText(QStringLiteral("Weather"));
        QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
        QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
    });
    item("Add3")->trigger();
    ASSERT_NE(tree.FindItem(QStringLiteral("Storm")), nullptr);
    ASSERT_NE(treeItem(QStringLiteral("Storm")), nullptr);

    // Its definition edited from the tree's popup.
    commands.SelectItem(QStringLiteral("Storm"));
    whenShown<TEditCodeDlg>([](TEditCodeDlg* dlg) {
        EXPECT_EQ(dlg->CodeName->text(), QStringLiteral("Storm"));
        dlg->CodeDescription->setPlainText(QStringLiteral("Wind and rain"));
        QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
    });
    main->findChild<QAction*>(QStringLiteral("EditCode1"))->trigger();
    EXPECT_EQ(tree.FindItem(QStringLiteral("Storm"))->Column(0), QStringLiteral("Wind and rain"));

    // Exported, then lost, then imported again over the present codebook.
    const QString file = path("weather.kcb");
    commands.chooseSaveFile = [&](const QString&) { return file; };
    item("Export3")->trigger();
    ASSERT_TRUE(QFile::exists(file));
    tree.RemoveItem(tree.FindItem(QStringLiteral("Weather")));
    coding().codebook().SaveCodebook();
    ASSERT_EQ(treeItem(QStringLiteral("Storm")), nullptr);
    commands.chooseOpenFile = [&](const QString&) { return file; };
    ui.answers = {UiServices::mrNo, UiServices::mrYes};  // not merged: the file replaces the codebook
    item("Codesystem1")->trigger();
    ASSERT_NE(treeItem(QStringLiteral("Storm")), nullptr);
    EXPECT_EQ(tree.FindItem(QStringLiteral("Storm"))->Column(0), QStringLiteral("Wind and rain"));

    // As a REFI-QDA codebook: read back in place of the codebook, it sits under the top category
    // "Codebook".
    const QString exchange = path("weather.qdc");
    commands.chooseSaveFile = [&](const QString& filter) {
        EXPECT_TRUE(filter.contains(QStringLiteral("*.qdc")));
        return exchange;
    };
    item("Export3")->trigger();
    ASSERT_TRUE(QFile::exists(exchange));
    commands.chooseOpenFile = [&](const QString&) { return exchange; };
    ui.answers = {UiServices::mrNo, UiServices::mrYes};
    item("Codesystem1")->trigger();
    ASSERT_NE(tree.FindItem(QStringLiteral("Weather")), nullptr);
    EXPECT_EQ(tree.FindItem(QStringLiteral("Weather"))->Parent()->Name(), QStringLiteral("Codebook"));

    // A text-mining dictionary merges into the codebook under a category named after its file:
    // its innermost categories become codes, the words listed under them their keywords.
    const QString dictionary = path("skies.cat");
    {
        QFile f(dictionary);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Skies\n\tThunder\n\t\tlightning (1)\n\t\tstorm@sea (2)\n\t\trumble (1)\nClimate\n");
    }
    commands.chooseOpenFile = [&](const QString& filter) {
        EXPECT_TRUE(filter.contains(QStringLiteral("Lexmetra dictionary (*.cat *.lmodel)")));
        return dictionary;
    };
    ui.answers = {UiServices::mrYes};  // merged
    item("Codesystem1")->trigger();
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Merge resulted in 2 new categorie(s) and 2 new code(s)."));
    ASSERT_NE(treeItem(QStringLiteral("Thunder")), nullptr);
    ASSERT_NE(treeItem(QStringLiteral("Climate")), nullptr);
    EXPECT_EQ(tree.FindItem(QStringLiteral("Thunder"))->Parent()->Name(), QStringLiteral("Skies"));
    EXPECT_EQ(tree.FindItem(QStringLiteral("Skies"))->Parent()->Name(), QStringLiteral("skies.cat"));
    EXPECT_EQ(tree.FindItem(QStringLiteral("Thunder"))->Column(2), QStringLiteral("lightning\r\nrumble"));
    EXPECT_NE(tree.FindItem(QStringLiteral("Storm")), nullptr) << "a dictionary never replaces the codebook";

    // Saved and reopened, the codebook is as imported.
    save();
    reopen();
    ASSERT_NE(tree.FindItem(QStringLiteral("Storm")), nullptr);
    EXPECT_EQ(tree.FindItem(QStringLiteral("Storm"))->Parent()->Name(), QStringLiteral("Weather"));
    EXPECT_EQ(tree.FindItem(QStringLiteral("Storm"))->Column(0), QStringLiteral("Wind and rain"));
    EXPECT_NE(tree.FindItem(QStringLiteral("Joy")), nullptr);
    ASSERT_NE(tree.FindItem(QStringLiteral("Thunder")), nullptr);
    EXPECT_EQ(tree.FindItem(QStringLiteral("Thunder"))->Column(2), QStringLiteral("lightning\r\nrumble"));
    EXPECT_EQ(tree.FindItem(QStringLiteral("Climate"))->Parent()->Name(), QStringLiteral("skies.cat"));
}

// The code lists of an open retrieval window follow the codebook: a code defined meanwhile shows
// up when the user comes back to the window, and what was ticked stays ticked.
TEST_F(CodingWindow, JourneyRetrievalCodeListsFollowTheCodebook) {
    openWithCodes();
    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    TCodeRetrieveDlg& dlg = main->codeRetrieveDlg();
    auto names = [](const QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    };
    ASSERT_EQ(names(dlg.CodeList1), QStringList({"Joy", "Fear"}));
    dlg.CodeList1->item(1)->setCheckState(Qt::Checked);

    whenShown<TEditCodeDlg>([](TEditCodeDlg* d) {
        d->CodeName->setText(QStringLiteral("Storm"));
        d->CategoryName->setText(QStringLiteral("Emotions"));
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    });
    main->activateWindow();
    item("Add3")->trigger();
    ASSERT_NE(coding().codebook().Tree().FindItem(QStringLiteral("Storm")), nullptr);
    ASSERT_TRUE(coding().codebook().CodebookChanged);

    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    for (QListWidget* list : {dlg.CodeList1, dlg.CodeList2, dlg.CodeList22})
        EXPECT_EQ(names(list), QStringList({"Joy", "Fear", "Storm"})) << list->objectName().toStdString();
    EXPECT_EQ(CheckLists::checkedItems(dlg.CodeList1), QStringList({"Fear"}));
    EXPECT_GE(dlg.CodeBox->findText(QStringLiteral("Storm")), 0);
    EXPECT_FALSE(coding().codebook().CodebookChanged) << "the lists are up to date";
}

// Drags something of the given format over a code of the code tree and drops it there; true
// when the tree took the drop.
bool dropOnCode(QTreeWidget* tree, QTreeWidgetItem* item, const QString& format, Qt::KeyboardModifiers keys = {}) {
    QMimeData data;
    data.setData(format, "0");
    const QPoint at = tree->visualItemRect(item).center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(tree->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(tree->viewport(), &move);
    if (!move.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, keys);
    QApplication::sendEvent(tree->viewport(), &drop);
    return drop.isAccepted();
}

int codingsOf(const QByteArray& document, const QString& code) {
    return int(document.count(QByteArray("bkmkstart ") + code.toUtf8() + ':'));
}

// The codes pane's colour button, the coder's name, and text and grid rows dropped onto the code
// tree to code them; what they did is saved and found again.
TEST_F(CodingWindow, JourneyCodeColoursCoderNameAndDropsOntoTheCodeTree) {
    openWithCodes();
    TCodebookCommands& commands = main->codebookCommands();
    QTreeWidget* tree = coding().codeList();
    auto* colors = main->findChild<QToolButton*>(QStringLiteral("CodeColorBtn"));
    ASSERT_NE(colors, nullptr);
    auto* caption = main->findChild<QLabel*>(QStringLiteral("CaptionCode"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(colors->parentWidget(), caption->parentWidget()) << "on the codes caption";

    // Codes in their colours while the button is down, in the tree's colours otherwise.
    EXPECT_EQ(treeItem(QStringLiteral("Joy"))->foreground(0).style(), Qt::NoBrush);
    QTest::mouseClick(colors, Qt::LeftButton);
    EXPECT_EQ(treeItem(QStringLiteral("Joy"))->foreground(0).color(), QColor(0, 255, 0));
    EXPECT_EQ(treeItem(QStringLiteral("Fear"))->foreground(0).color(), QColor(0, 0, 255));
    EXPECT_EQ(treeItem(QStringLiteral("Emotions"))->foreground(0).style(), Qt::NoBrush) << "a category never";

    // Codes > "Coder Name...": new codings carry the name; a name that would break them is refused.
    QAction* coderName = item("SetCodeName1");
    ASSERT_NE(coderName, nullptr);
    QString asked;
    commands.askText = [&](const QString& caption, const QString& prompt, QString& text) {
        asked = caption + u'|' + prompt;
        text = QStringLiteral(" Zoe ");
        return true;
    };
    coderName->trigger();
    EXPECT_EQ(asked, QStringLiteral("Enter coder's name|Name:"));
    commands.askText = [](const QString&, const QString&, QString& text) {
        text = QStringLiteral("Zoe:2");
        return true;
    };
    const size_t shownBefore = ui.messages.size();
    coderName->trigger();
    EXPECT_EQ(ui.messages.size(), shownBefore + 1) << "the refusal is told";
    EXPECT_EQ(MainUnit::CurrentUser, QStringLiteral("Zoe"));
    commands.askText = nullptr;

    // Text of the document view dropped on Joy: coded with Joy by Zoe, the selection let go.
    selectByText(QStringLiteral("calm"));
    ASSERT_TRUE(dropOnCode(tree, treeItem(QStringLiteral("Joy")), TWPRichText::SelectionMimeType()));
    EXPECT_EQ(tree->currentItem(), treeItem(QStringLiteral("Joy"))) << "the code under the drop is chosen";
    QString joyCoding;
    for (const QString& name : codings())
        if (name.startsWith(QStringLiteral("Joy:"))) joyCoding = name;
    EXPECT_TRUE(joyCoding.contains(QStringLiteral("&Zoe%"))) << joyCoding.toStdString();
    EXPECT_EQ(doc().SelLength(), 0);
    EXPECT_TRUE(logged().contains(QStringLiteral("KMC")));
    // A category takes no drop.
    selectByText(QStringLiteral("harbour"));
    EXPECT_FALSE(dropOnCode(tree, treeItem(QStringLiteral("Emotions")), TWPRichText::SelectionMimeType()));
    // With Ctrl the coded text stays selected.
    ASSERT_TRUE(dropOnCode(tree, treeItem(QStringLiteral("Fear")), TWPRichText::SelectionMimeType(),
                           Qt::ControlModifier));
    EXPECT_EQ(doc().SelText(), QStringLiteral("harbour"));

    // The grid view's rows dropped on Fear: both documents coded.
    auto* gridButton = main->findChild<QToolButton*>(QStringLiteral("GridViewBtn"));
    ASSERT_NE(gridButton, nullptr);
    QTest::mouseClick(gridButton, Qt::LeftButton);
    TGridView& grid = main->gridView();
    ASSERT_TRUE(grid.GridViewMode());
    // Its code box, reloaded from the codebook, opens wide enough for every name.
    EXPECT_GE(grid.CodeList2->view()->minimumWidth(), grid.CodeList2->width());
    EXPECT_EQ(grid.CodeList2->findText(QStringLiteral("Fear")) >= 0, true);
    grid.DVGrid()->selectAll();
    ASSERT_TRUE(dropOnCode(tree, treeItem(QStringLiteral("Fear")), TGridModel::RowsMimeType()));
    // A code added later reaches the box while the grid view is shown.
    codebook::CodeTreeModel& book = coding().codebook().Tree();
    book.AddItem(book.FindItem(QStringLiteral("Emotions")),
                 {QStringLiteral("Hope"), false, 0x0000FF, 2, false, {"", "", "", "", "", ""}});
    coding().codebook().SaveCodebook();
    EXPECT_GE(grid.CodeList2->findText(QStringLiteral("Hope")), 0);

    save();
    reopen();
    EXPECT_TRUE(colors->isChecked()) << "the button's state is kept with the project";
    EXPECT_EQ(treeItem(QStringLiteral("Joy"))->foreground(0).color(), QColor(0, 255, 0));
    TAdsTable& table = parts->dataModule().Table1;
    QVector<QByteArray> documents;
    for (table.First(); !table.Eof(); table.Next())
        documents << static_cast<TBlobField*>(table.FieldByName(QStringLiteral("TEXT")))->AsBytes();
    ASSERT_EQ(documents.size(), 2);
    EXPECT_EQ(codingsOf(documents[0], QStringLiteral("Joy")), 1);
    EXPECT_EQ(codingsOf(documents[0], QStringLiteral("Fear")), 2) << "the dropped text and the dropped row";
    EXPECT_EQ(codingsOf(documents[1], QStringLiteral("Fear")), 1) << "the dropped row";
    EXPECT_TRUE(documents[0].contains("&Zoe%"));
    // Up again, the tree takes the tree's colours.
    QTest::mouseClick(colors, Qt::LeftButton);
    EXPECT_EQ(treeItem(QStringLiteral("Joy"))->foreground(0).style(), Qt::NoBrush);
    EXPECT_FALSE(KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Code color"), true));
}

}  // namespace
}  // namespace codebook_journey_test
