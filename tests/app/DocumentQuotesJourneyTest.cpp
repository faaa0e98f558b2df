// A researcher sends passages to the report pages and zooms the text in the running main
// window: the Document menu's "Save Quote" for a selection, the coding popup's "Save Quote" for
// a coding, the zoom items and "Other...", and the Document menu's items following the
// selection; saved, reopened, and the quotations are still there. A picture pasted into a
// document is placed beside its paragraph from the graphic popup, and stays so.

#include <QBuffer>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QToolButton>

#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/GridViewFrm.h"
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

TEST_F(DocumentQuotesJourney, PlaceAPictureBesideItsParagraphSaveAndReopen) {
    openWithCodes();
    coding().FillCodeTrees();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));

    // A picture pasted at the start of the document through the Document menu.
    QImage image(12, 9, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto* clip = new QMimeData;
    clip->setData(QStringLiteral("text/rtf"),
                  "{\\rtf1{\\pict\\pngblip\\picwgoal900\\pichgoal675 " + png.toHex() + "}}");
    QApplication::clipboard()->setMimeData(clip);
    doc().SetSelStart(0);
    openDocumentMenu();
    ASSERT_TRUE(item("PasteCmd")->isEnabled());
    item("PasteCmd")->trigger();
    ASSERT_EQ(doc().PictureCount(), 1);
    const int at = int(doc().TextRange(0, doc().CharCount()).indexOf(QChar(1)));
    ASSERT_EQ(at, 0);
    const QVector<richtext::BookmarkSpan> spans = doc().Bookmarks();
    const QString text = doc().Text();

    // A right click on the picture selects it and shows the graphic popup, not the document's.
    const QRect from = memo()->View().CaretRect(at), to = memo()->View().CaretRect(at + 1);
    const QPoint onPicture((from.left() + to.left()) / 2, from.center().y());
    int shown = 0;
    main->memoPopupMenu = [&](QMenu*, const QPoint&) { ADD_FAILURE() << "the document popup on a picture"; };
    main->graphicPopupMenu = [&](QMenu* menu, const QPoint&) {
        ++shown;
        EXPECT_EQ(menu, main->GraphicPopup());
        QStringList captions;
        for (QAction* a : menu->actions()) {
            captions << a->text();
            EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
        }
        EXPECT_EQ(captions, QStringList({QStringLiteral("As character"),
                                         QStringLiteral("Relative to paragraph - Wrap left OR right"),
                                         QStringLiteral("Relative to paragraph - Wrap left AND right"),
                                         QStringLiteral("Relative to page - Wrap left and right")}));
        menu->findChild<QAction*>(QStringLiteral("Relpar2"))->trigger();
    };
    doc().SetSelStart(5);
    emit memo()->customContextMenuRequested(onPicture);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(memo()->View().SelectedObject(), at);
    richtext::PicturePosition position;
    richtext::PictureWrap wrap;
    ASSERT_TRUE(doc().PicturePlacementAt(at, position, wrap));
    EXPECT_EQ(position, richtext::PicturePosition::Paragraph);
    EXPECT_EQ(wrap, richtext::PictureWrap::Both);
    EXPECT_TRUE(doc().Modified());
    // Undone as any edit, and done again.
    QTest::keyClick(memo(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(doc().PicturePlacementAt(at, position, wrap));
    EXPECT_EQ(position, richtext::PicturePosition::Inline);
    doc().SetSelection(at, 1);
    emit memo()->customContextMenuRequested(onPicture);
    EXPECT_EQ(shown, 2);

    // A right click on the text is the document popup's.
    int documentPopups = 0;
    main->memoPopupMenu = [&](QMenu* menu, const QPoint&) {
        ++documentPopups;
        EXPECT_EQ(menu, main->MemoPopup());
    };
    main->graphicPopupMenu = [&](QMenu*, const QPoint&) { ADD_FAILURE() << "the graphic popup on text"; };
    const QRect word = memo()->View().CaretRect(10);
    emit memo()->customContextMenuRequested(QPoint(word.left() + 1, word.center().y()));
    EXPECT_EQ(documentPopups, 1);
    main->memoPopupMenu = nullptr;
    main->graphicPopupMenu = nullptr;

    save();
    reopen();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    ASSERT_EQ(doc().PictureCount(), 1);
    ASSERT_TRUE(doc().PicturePlacementAt(at, position, wrap));
    EXPECT_EQ(position, richtext::PicturePosition::Paragraph);
    EXPECT_EQ(wrap, richtext::PictureWrap::Both);
    // The picture kept its one position: the text and the coding did not move.
    EXPECT_EQ(doc().Text(), text);
    ASSERT_EQ(doc().Bookmarks().size(), spans.size());
    EXPECT_EQ(doc().Bookmarks()[0].startMarker, spans[0].startMarker);
    EXPECT_EQ(doc().Bookmarks()[0].endMarker, spans[0].endMarker);
}

TEST_F(DocumentQuotesJourney, QuoteButtonDocumentPopupAndGridRowsSaveAndReopen) {
    openWithCodes();
    coding().FillCodeTrees();
    const size_t before = pages().size();
    QToolButton* quote = coding().quoteBtn();
    ASSERT_NE(quote, nullptr);

    // The coding bar's quote button waits for a selection; without a current coding it quotes
    // the text.
    doc().SetSelection(0, 0);
    coding().SetCodingButtons();
    EXPECT_FALSE(quote->isEnabled());
    selectByText(QStringLiteral("talked about the harbour"));
    ASSERT_TRUE(quote->isEnabled());
    MainUnit::CurrentGCodeS.clear();
    QTest::mouseClick(quote, Qt::LeftButton);
    ASSERT_EQ(pages().size(), before + 1);
    EXPECT_EQ(pages().back().type, 5);
    // With a coding made current by a click on its bracket, the coding is quoted.
    chooseCode(QStringLiteral("Joy"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    QTest::mouseClick(marginImage(), Qt::LeftButton, Qt::NoModifier, bracketOf(0));
    ASSERT_FALSE(MainUnit::CurrentGCodeS.isEmpty());
    ASSERT_TRUE(quote->isEnabled());
    QTest::mouseClick(quote, Qt::LeftButton);
    ASSERT_EQ(pages().size(), before + 2);
    EXPECT_EQ(pages().back().type, 6);
    EXPECT_TRUE(pages().back().info.contains(QStringLiteral("\tJoy - "))) << pages().back().info.toStdString();

    // A right click in the text: "Code as" the code of the coding bar, and "Save Quote".
    chooseCode(QStringLiteral("Fear"));
    selectByText(QStringLiteral("the storm"));
    QStringList picked{QStringLiteral("Savequote1"), QStringLiteral("CodeAs1")};
    int shown = 0;
    main->memoPopupMenu = [&](QMenu* menu, const QPoint&) {
        ++shown;
        EXPECT_EQ(menu, main->MemoPopup());
        QAction* codeAs = menu->findChild<QAction*>(QStringLiteral("CodeAs1"));
        ASSERT_NE(codeAs, nullptr);
        EXPECT_EQ(codeAs->text(), QStringLiteral("Code as \"Fear\""));
        EXPECT_TRUE(codeAs->isVisible());
        const bool selected = doc().SelLength() > 0;
        EXPECT_EQ(codeAs->isEnabled(), selected);
        EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("Savequote1"))->isEnabled(), selected);
        EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("Copy2"))->isEnabled(), selected);
        EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("Cut2"))->isEnabled(), selected && !memo()->ReadOnly());
        QMenu* coded = menu->findChild<QMenu*>(QStringLiteral("CodedText1"));
        ASSERT_NE(coded, nullptr);
        EXPECT_TRUE(coded->actions().contains(item("CodeView1"))) << "the main menu's own items";
        if (selected && !picked.isEmpty()) menu->findChild<QAction*>(picked.takeFirst())->trigger();
    };
    emit memo()->customContextMenuRequested(QPoint(10, 10));
    ASSERT_EQ(pages().size(), before + 3);
    EXPECT_TRUE(pages().back().info.endsWith(QStringLiteral("\tthe storm..."))) << pages().back().info.toStdString();
    emit memo()->customContextMenuRequested(QPoint(10, 10));
    EXPECT_EQ(codings().filter(QStringLiteral("Fear:")).size(), 1) << codings().join(u' ').toStdString();
    doc().SetSelection(0, 0);
    emit memo()->customContextMenuRequested(QPoint(10, 10));
    EXPECT_EQ(shown, 3);
    main->memoPopupMenu = nullptr;

    // The grid view's quote button quotes each selected row, with one "Saved!" for all.
    auto* gridButton = main->findChild<QToolButton*>(QStringLiteral("GridViewBtn"));
    ASSERT_NE(gridButton, nullptr);
    QTest::mouseClick(gridButton, Qt::LeftButton);
    TGridView& grid = main->gridView();
    ASSERT_TRUE(grid.GridViewMode());
    ASSERT_EQ(grid.model().rowCount(), 2);
    grid.DVGrid()->selectAll();
    ui.flashes.clear();
    QTest::mouseClick(grid.QuoteBtn, Qt::LeftButton);
    std::vector<Page> now = pages();
    ASSERT_EQ(now.size(), before + 5);
    EXPECT_EQ(ui.flashes.size(), 1u);
    for (size_t i = before + 3; i < now.size(); ++i) {
        EXPECT_EQ(now[i].type, 5);
        EXPECT_TRUE(now[i].comment.startsWith(QStringLiteral("CASE="))) << now[i].comment.toStdString();
        EXPECT_TRUE(now[i].comment.endsWith(QStringLiteral("VARIABLE=TEXT"))) << now[i].comment.toStdString();
    }
    // Bruno's text is short enough to be its own title; Alice's is cut at 50 characters.
    QStringList titles;
    for (size_t i = before + 3; i < now.size(); ++i) titles << now[i].info.section(u'\t', -1);
    EXPECT_TRUE(titles.contains(QStringLiteral("Bruno remembered the storm."))) << titles.join(u'|').toStdString();
    EXPECT_TRUE(titles.filter(QStringLiteral("Alice talked")).value(0).endsWith(QStringLiteral("...")));
    EXPECT_TRUE(now.back().content.contains("remembered") || now[before + 3].content.contains("remembered"));
    // Its popup offers the same for the current row.
    grid.DVGrid()->clearSelection();
    grid.DVGrid()->selectRow(1);
    grid.popupMenu = [](QMenu* menu, const QPoint&) {
        QAction* a = menu->findChild<QAction*>(QStringLiteral("Savequote3"));
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isEnabled());
        a->trigger();
    };
    emit grid.DVGrid()->customContextMenuRequested(QPoint(5, 5));
    grid.popupMenu = nullptr;
    ASSERT_EQ(pages().size(), before + 6);

    save();
    reopen();
    now = pages();
    ASSERT_EQ(now.size(), before + 6);
    EXPECT_EQ(now[before + 1].type, 6);
}

}  // namespace

}  // namespace document_quotes_journey_test
