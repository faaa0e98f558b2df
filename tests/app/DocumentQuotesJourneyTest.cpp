// A researcher sends passages to the report pages and zooms the text in the running main
// window: the Document menu's "Save Quote" for a selection, the coding popup's "Save Quote" for
// a coding, the zoom items and "Other...", and the Document menu's items following the
// selection; saved, reopened, and the quotations are still there.

#include <QToolButton>

#include "forms/document/CodingWindowFixture.h"
#include "platform/dataset/Fields.h"

namespace document_quotes_journey_test {

namespace {

class DocumentQuotesJourney : public codingtest::CodingWindow {
protected:
    struct Page {
        QString info, comment;
        int type = -1;
        QByteArray content;
    };
    std::vector<Page> pages() {
        std::vector<Page> out;
        TDataSet* t = parts->dataModule().OutTable;
        if (!t) return out;
        for (t->First(); !t->Eof(); t->Next())
            out.push_back({t->FieldByName(QStringLiteral("PageInfo"))->AsString(),
                           t->FieldByName(QStringLiteral("PageComment"))->AsString(),
                           t->FieldByName(QStringLiteral("PageType"))->AsInteger(),
                           static_cast<TBlobField*>(t->FieldByName(QStringLiteral("PageContent")))->AsBytes()});
        return out;
    }
    void openDocumentMenu() {
        QMenu* edit = main->menu(QStringLiteral("EditMenu"));
        emit edit->aboutToShow();
    }
};

TEST_F(DocumentQuotesJourney, QuoteTheSelectionAndACodingZoomSaveAndReopen) {
    openWithCodes();
    coding().FillCodeTrees();
    const size_t before = pages().size();

    // Without a selection the Document menu offers no quotation.
    doc().SetSelection(0, 0);
    openDocumentMenu();
    EXPECT_FALSE(item("SaveQuote2")->isEnabled());
    EXPECT_FALSE(item("CutCmd")->isEnabled());
    EXPECT_EQ(item("EditLink1")->isEnabled(), item("RemoveLink1")->isEnabled());

    selectByText(QStringLiteral("talked about the harbour"));
    openDocumentMenu();
    ASSERT_TRUE(item("SaveQuote2")->isEnabled());
    item("SaveQuote2")->trigger();
    std::vector<Page> now = pages();
    ASSERT_EQ(now.size(), before + 1);
    // The page's info carries its kind and coder before the title.
    EXPECT_TRUE(now.back().info.endsWith(QStringLiteral("\ttalked about the harbour..."))) << now.back().info.toStdString();
    EXPECT_EQ(now.back().type, 5);
    EXPECT_TRUE(now.back().comment.contains(QStringLiteral("CASE=")));
    EXPECT_TRUE(now.back().comment.endsWith(QStringLiteral("VARIABLE=TEXT"))) << now.back().comment.toStdString();
    EXPECT_TRUE(now.back().content.contains("harbour"));

    // Code the passage, then quote the coding from its popup.
    chooseCode(QStringLiteral("Joy"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    ASSERT_EQ(coding().margin().LocationList.size(), 1);
    popup(0, "SaveQuote");
    now = pages();
    ASSERT_EQ(now.size(), before + 2);
    EXPECT_EQ(now.back().type, 6);
    EXPECT_TRUE(now.back().info.contains(QStringLiteral("\tJoy - "))) << now.back().info.toStdString();
    EXPECT_FALSE(now.back().content.contains("Joy:")) << "the coding's bookmark stays out of the page";

    // Zoom from the menu and by a typed value; a bad value changes nothing.
    item("Z150")->trigger();
    EXPECT_EQ(memo()->Zoom(), 150);
    main->askTextHook = [](const QString& caption, const QString& prompt, QString& value) {
        EXPECT_EQ(caption, QStringLiteral("Zoom level"));
        EXPECT_EQ(prompt, QStringLiteral("Zoom: "));
        value = QStringLiteral("abc");
        return true;
    };
    ui.messages.clear();
    item("ZOther")->trigger();
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Invalid number"));
    EXPECT_EQ(memo()->Zoom(), 150);
    main->askTextHook = [](const QString&, const QString&, QString& value) {
        value = QStringLiteral("130");
        return true;
    };
    item("ZOther")->trigger();
    EXPECT_EQ(memo()->Zoom(), 130);
    main->askTextHook = nullptr;

    save();
    reopen();
    now = pages();
    ASSERT_EQ(now.size(), before + 2);
    EXPECT_EQ(now[before].type, 5);
    EXPECT_EQ(now[before + 1].type, 6);
}

}  // namespace

}  // namespace document_quotes_journey_test
