// A researcher's coding session in the running main window: open a project, select a passage,
// apply a code from the coding bar, see it in the margin, write a memo on it from the margin's
// popup, save, reopen, and find the coding and its memo as they were.

#include <QPlainTextEdit>
#include <QToolButton>

#include "forms/document/CodingWindowFixture.h"
#include "forms/document/commentfrm.h"

namespace coding_journey_test {

namespace {

using codingtest::CodingWindow;

TEST_F(CodingWindow, JourneyCodeAPassageWriteAMemoSaveAndReopen) {
    openWithCodes();
    ASSERT_EQ(doc().Text().left(5), QStringLiteral("Alice"));

    // Select "the harbour" and apply Joy with the coding bar.
    selectByKeys(19, 11);
    ASSERT_EQ(doc().SelText(), QStringLiteral("the harbour"));
    chooseCode(QStringLiteral("Joy"));
    ASSERT_TRUE(coding().codeBtn()->isEnabled());
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    ASSERT_EQ(codings().size(), 1);
    const QString name = codings().first();
    EXPECT_TRUE(name.startsWith(QStringLiteral("Joy:"))) << name.toStdString();
    EXPECT_TRUE(name.contains(QStringLiteral("&Admin%")));
    EXPECT_TRUE(name.endsWith(QStringLiteral("-000\u00a6")));
    EXPECT_TRUE(logged().contains(QStringLiteral("KMC")));

    // The margin shows it in Joy's colour.
    ASSERT_EQ(coding().margin().LocationList.size(), 1);
    const QPoint stem = bracketOf(0);
    EXPECT_EQ(coding().image()->picture().pixelColor(stem), QColor(0, 255, 0));

    // A memo from the margin's popup menu.
    coding().execDialog = [](QDialog* d) {
        auto* dialog = qobject_cast<TCommentDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        dialog->memoBox()->setPlainText(QStringLiteral("Calm water, good memories."));
        dialog->accept();
        return int(QDialog::Accepted);
    };
    popup(0, "EdMemo");
    ASSERT_EQ(codings().size(), 1);
    const QString withMemo = codings().first();
    EXPECT_TRUE(withMemo.contains(QStringLiteral("-000\u00a6Calm water, good memories.\u001f"))) << withMemo.toStdString();
    EXPECT_TRUE(coding().margin().LocationList.at(0).AComment);
    EXPECT_TRUE(logged().contains(QStringLiteral("KAC")));

    // Saved and reopened, the coding and its memo are there, drawn in the margin.
    save();
    EXPECT_FALSE(parts->session().isModified());
    reopen();
    ASSERT_EQ(codings(), QStringList{withMemo});
    doc().BookmarkSelect(withMemo, true);
    EXPECT_EQ(doc().SelText(), QStringLiteral("the harbour"));
    ASSERT_EQ(coding().margin().LocationList.size(), 1);
    EXPECT_EQ(coding().margin().LocationList.at(0).Name, QStringLiteral("Joy"));
    EXPECT_EQ(MainUnit::MemoOfName(withMemo).section(QChar(0x1F), 0, 0), QStringLiteral("Calm water, good memories."));
    EXPECT_NE(treeItem(QStringLiteral("Joy")), nullptr);
}

}  // namespace

}  // namespace coding_journey_test
