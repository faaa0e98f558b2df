// The link-analysis page and its dialogs on a small matrix: the sizing sliders act on the
// drawing, the look editor changes only what was selected, the Selection dialog keeps the link
// similarity at or below the node similarity, finds items without regard to case, and enables
// "Apply" only for a usable choice; the exports draw what the scene holds.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QTimer>

#include "forms/charts/DiagramFrm2.h"
#include "forms/charts/DualList.h"
#include "forms/charts/EditBlock.h"
#include "forms/charts/SizingFrm.h"

namespace link_diagram_page_test {

namespace {

// Builds the page on four items with a symmetric matrix: Trust-anger 0.5, Trust-Calm 0.3,
// anger-Fear 0.4 and anger-Calm 0.6. Trust-Fear and Calm-Fear are never set, so Fear is tied to
// the rest through anger alone; the neighbour count in the selection test rests on that.
struct Page {
    TDiagramDlg page{TDiagramDlg::Host{}};
    Page() {
        // Run state belongs to the class, not to a page, so it is reset here and again in the
        // destructor to keep one test's choices out of the next.
        LinkDiagram::ResetRun();
        const QStringList labels{QStringLiteral("Trust"), QStringLiteral("anger"), QStringLiteral("Calm"),
                                 QStringLiteral("Fear")};
        auto m = std::make_shared<Ordixdyn::T2dMatrix>(4, 4);
        // Matrix indexes start at 1 while the label list starts at 0: row 1 is "Trust", row 4 is
        // "Fear".
        for (int i = 1; i <= 4; ++i) m->SetVal(i, i, 1);
        auto set = [&](int a, int b, double v) {
            m->SetVal(a, b, v);
            m->SetVal(b, a, v);
        };
        set(1, 2, 0.5);
        set(1, 3, 0.3);
        set(2, 4, 0.4);
        set(2, 3, 0.6);
        page.resize(900, 600);
        page.show();
        // Set before CreateDiagram, so that the drawing is made with a fixed seed in every run.
        page.diagram().Seed = 3;
        page.CreateDiagram(m, labels, 2, {QStringLiteral("Trust")});
    }
    ~Page() { LinkDiagram::ResetRun(); }
    LinkDiagram::TLinkDiagram& d() { return page.diagram(); }
};

// Runs f on the next modal dialog of type T, then closes it.
template <typename T>
void onModal(std::function<void(T*)> f) {
    // The timer must be queued before the call that opens the dialog: that call blocks, and the
    // shot fires inside the dialog's own event loop. The function is captured by value because
    // onModal has returned by then.
    QTimer::singleShot(0, [f] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<T*>(w); dlg && dlg->isVisible()) {
                f(dlg);
                // Ends the dialog's event loop; if it stayed open, the call that opened it would
                // not return to the test.
                dlg->reject();
                return;
            }
    });
}

}  // namespace

TEST(LinkDiagramPage, SizingSlidersActOnTheDrawing) {
    Page p;
    ASSERT_GT(p.d().canvas.lineCount(), 0);
    std::vector<int> widths;
    for (const LinkCanvas::Line& l : p.d().canvas.lines()) widths.push_back(l.penWidth);
    onModal<TSizingDlg>([&](TSizingDlg* s) {
        // The slider counts in tenths: 20 stands for a width factor of 2.0.
        s->setSlider(TSizingDlg::LinkSlider, 20);
        s->setSlider(TSizingDlg::NodeSizeSlider, 44);
    });
    p.page.SetupBtnClick();
    EXPECT_DOUBLE_EQ(p.d().sizing.linkWidthFactor, 2.0);
    for (int k = 0; k < p.d().canvas.lineCount(); ++k) {
        const LinkCanvas::Line& l = p.d().canvas.line(k);
        // The expected width is worked out afresh from the value each line shows, with one pixel
        // as the lower limit.
        EXPECT_EQ(l.penWidth, std::max(1, p.d().GetEdgeSize(LinkDiagram::TLinkDiagram::shownValue(l))));
    }
    for (const LinkCanvas::Block& b : p.d().canvas.blocks()) EXPECT_EQ(b.width, 44);
}

TEST(LinkDiagramPage, LookEditorWithOnlyNodesSelectedChangesNoLink) {
    Page p;
    for (QGraphicsItem* item : p.page.scene()->items())
        if (item->flags() & QGraphicsItem::ItemIsMovable) {
            item->setSelected(true);
            break;
        }
    const std::vector<LinkCanvas::Line> before = p.d().canvas.lines();
    onModal<TEditBlockDlg>([&](TEditBlockDlg* e) {
        EXPECT_TRUE(e->nodesPageEnabled());
        EXPECT_FALSE(e->linksPageEnabled());
        EXPECT_EQ(e->currentPage(), 0);
        e->setShape(2);
        e->setNodeColour(qRgb(1, 2, 3));
        // Set although the links page is disabled; the comparison with the lines copied beforehand
        // shows that it is not applied.
        e->setLinkWidth(9);
    });
    p.page.Edit1Click();
    int changed = 0;
    for (const LinkCanvas::Block& b : p.d().canvas.blocks())
        changed += b.shape == LinkCanvas::Shape::Diamond && b.gradientEnd == qRgb(1, 2, 3);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(p.d().canvas.lines(), before);
}

TEST(LinkDiagramPage, SelectionDialogTrackBarsSearchAndApply) {
    Page p;
    onModal<TDualListDlg>([&](TDualListDlg* s) {
        EXPECT_EQ(s->destinationItems(), QStringList({"Trust"}));
        // The bars count in thousandths. Node 0.3, then link 0.5, lifts the node to 0.5; node 0.2
        // then pulls the link down to 0.2.
        s->moveNodeTrackBar(300);
        s->moveLinkTrackBar(500);
        EXPECT_DOUBLE_EQ(s->nodeSimilarity(), 0.5) << "the link bar drags the node bar up";
        s->moveNodeTrackBar(200);
        EXPECT_DOUBLE_EQ(s->linkSimilarity(), 0.2) << "and the node bar drags the link bar down";
        // At level 0 Trust alone is not enough for "Apply"; adding Calm makes the choice usable.
        s->setLevel(0);
        EXPECT_FALSE(s->applyEnabled());
        s->search(QStringLiteral("  CALM "));
        s->IncludeBtnClick();
        EXPECT_EQ(s->destinationItems(), QStringList({"Trust", "Calm"}));
        EXPECT_TRUE(s->applyEnabled());
        s->setLevel(1);
        // Fear stays out at level 1, being two steps away from both chosen items.
        EXPECT_EQ(s->nodeCount(), 3) << "Trust, Calm and their neighbour anger";
        s->OKBtnClick();
    });
    p.page.BtnSelectClick();
    // The applied targets come back in alphabetical order, not in the order in which they were
    // included.
    EXPECT_EQ(p.d().sel.TargetList.labels(), QStringList({"Calm", "Trust"}));
    EXPECT_EQ(p.d().canvas.blockCount(), 3);
}

TEST(LinkDiagramPage, ExportsDrawTheScene) {
    Page p;
    const QImage image = p.page.renderImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 40);
    const QByteArray svg = p.page.renderSvg();
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_GE(svg.count("<path"), 1);
}

}  // namespace link_diagram_page_test
