// A researcher looks at her codes as a network: opens Analyze > Coding Co-occurrences..., turns
// to the Link Analysis page, finds the first code with its neighbour, chooses two targets in the
// Selection dialog, deletes a link and takes it back with "Previous diagram", zooms in, appends
// the diagram to the report, and finds it in the report after saving and reopening the project.

#include <QPageLayout>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QTabWidget>
#include <QToolButton>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/DataM.h"
#include "forms/charts/DiagramFrm2.h"
#include "forms/charts/DualList.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/multivariate/Dendrodfm.h"
#include "multivariate/cooccurrence/Cooccurrence.h"
#include "multivariate/linkdiagram/LinkCanvas.h"
#include "platform/dataset/Fields.h"
#include "support/ModalSteps.h"

namespace link_diagram_journey_test {

namespace {

class LinkDiagramJourney : public codingtest::CodingWindow {
protected:
    // Joy and Calm always go together in Alice's document; Fear is in both documents.
    void codeThreeCodes() {
        openWithCodes();
        codebook::Codebook& cb = coding().codebook();
        cb.Tree().AddItem(cb.Tree().FindItem(QStringLiteral("Emotions")),
                          {QStringLiteral("Calm"), false, 0x0000FF, 2, false, {"", "", "", "", "", ""}});
        cb.SaveCodebook();
        codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
        codeText(QStringLiteral("calm"), QStringLiteral("Calm"));
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        main->casesPane().NextCaseBtnClick();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        main->casesPane().FirstCaseBtnClick();
    }
    // The diagrams in the report: each page's stream, read back into a canvas.
    std::vector<LinkCanvas::TCanvas> reportDiagrams() {
        std::vector<LinkCanvas::TCanvas> found;
        TDataSet* out = parts->dataModule().OutTable;
        for (out->First(); !out->Eof(); out->Next()) {
            if (out->FieldByName(QStringLiteral("PageType"))->AsInteger() != 12) continue;
            LinkCanvas::TCanvas c;
            c.load(static_cast<TBlobField*>(out->FieldByName(QStringLiteral("PageContent")))->AsBytes());
            found.push_back(c);
        }
        return found;
    }
    static QStringList labels(const LinkCanvas::TCanvas& c) {
        QStringList l;
        for (const LinkCanvas::Block& b : c.blocks()) l << b.text.text;
        return l;
    }
    static QToolButton* button(TDiagramDlg* page, const char* name) {
        return page->findChild<QToolButton*>(QString::fromLatin1(name));
    }
};

TEST_F(LinkDiagramJourney, NetworkOfCodesEditedLaidOutAndKeptInTheReport) {
    codeThreeCodes();
    LinkDiagram::ResetRun();
    const std::size_t before = reportDiagrams().size();
    {
        kvtest::ModalSteps steps;
        steps.then<TDendrogram>([&](TDendrogram* w) {
            w->OccIndicator->setCurrentIndex(Cooccurrence::WithinDocument);
            w->Coefficient->setCurrentIndex(0);
            ASSERT_TRUE(w->OvcNotebook1->isTabEnabled(TDendrogram::LinkPage));
            w->OvcNotebook1->setCurrentIndex(TDendrogram::LinkPage);
            ASSERT_TRUE(w->similarityReady());
            TDiagramDlg* page = w->diagramPage();
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->isVisibleTo(w));
            LinkDiagram::TLinkDiagram& d = page->diagram();
            // The first item is the target; Joy, wholly like Calm, never joins through it.
            EXPECT_EQ(d.sel.TargetList.labels(), QStringList({"Calm"}));
            EXPECT_EQ(labels(d.canvas), QStringList({"Calm", "Fear"}));
            ASSERT_EQ(d.canvas.lineCount(), 1);
            EXPECT_EQ(d.canvas.line(0).text.text, QStringLiteral("0.500"));
            EXPECT_EQ(page->scene()->items().size(), 3);

            // "Print Diagram": the page set-up starts from Letter, portrait, one-inch margins; the
            // preview then holds the diagram on one page. A cancelled set-up shows no preview.
            int setups = 0, previews = 0, pages = -1;
            page->host().choosePrinter = [&](QPrinter& printer) {
                ++setups;
                const QPageLayout layout = printer.pageLayout();
                EXPECT_EQ(layout.pageSize().id(), QPageSize::Letter);
                EXPECT_EQ(layout.orientation(), QPageLayout::Portrait);
                EXPECT_NEAR(layout.margins(QPageLayout::Millimeter).left(), 25.4, 0.01);
                EXPECT_NEAR(layout.margins(QPageLayout::Millimeter).bottom(), 25.4, 0.01);
                return setups == 1;
            };
            page->host().runPreview = [&](QDialog* preview) {
                ++previews;
                auto* view = preview->findChild<QPrintPreviewWidget*>();
                EXPECT_NE(view, nullptr);
                if (view) {
                    view->updatePreview();
                    pages = view->pageCount();
                }
                return int(QDialog::Rejected);
            };
            QTest::mouseClick(button(page, "PrintBtn"), Qt::LeftButton);
            EXPECT_EQ(pages, 1);
            QTest::mouseClick(button(page, "PrintBtn"), Qt::LeftButton);
            EXPECT_EQ(setups, 2);
            EXPECT_EQ(previews, 1) << "a cancelled page set-up prints nothing";
            page->host().choosePrinter = nullptr;
            page->host().runPreview = nullptr;

            // The Selection dialog: Joy joins the targets, targets only.
            QTest::mouseClick(button(page, "ElGraphicButton2"), Qt::LeftButton);
            ASSERT_EQ(labels(d.canvas), QStringList({"Calm", "Joy"}));
            ASSERT_EQ(d.canvas.lineCount(), 1);
            EXPECT_EQ(d.canvas.line(0).text.text, QStringLiteral("1.000"));

            // Delete the link (selected on the scene), then take it back.
            for (QGraphicsItem* item : page->scene()->items())
                if (!(item->flags() & QGraphicsItem::ItemIsMovable)) item->setSelected(true);
            QToolButton* cut = button(page, "CutBtn");
            QTest::mouseClick(cut, Qt::LeftButton);
            EXPECT_EQ(d.canvas.lineCount(), 0);
            EXPECT_EQ(d.canvas.blockCount(), 2) << "deleting a link keeps its nodes";
            QToolButton* undo = button(page, "UndoBtn");
            ASSERT_TRUE(undo->isEnabled());
            QTest::mouseClick(undo, Qt::LeftButton);
            EXPECT_EQ(d.canvas.lineCount(), 1);
            EXPECT_TRUE(button(page, "RedoBtn")->isEnabled());

            // Zoom in by a tenth, then lay the diagram out on a circle (3 nodes are needed).
            const double zoom = d.canvas.zoom();
            QTest::mouseClick(button(page, "ZoomBtn"), Qt::LeftButton);
            EXPECT_EQ(d.canvas.zoom(), std::round(zoom * 1.1));
            EXPECT_FALSE(button(page, "isCircle")->isEnabled());

            QTest::mouseClick(button(page, "ToReportBtn"), Qt::LeftButton);
            w->reject();
        });
        steps.then<TDualListDlg>([&](TDualListDlg* dlg) {
            EXPECT_EQ(dlg->destinationItems(), QStringList({"Calm"}));
            EXPECT_TRUE(dlg->sourceItems().contains(QStringLiteral("Joy")));
            dlg->setLevel(0);
            EXPECT_FALSE(dlg->applyEnabled()) << "targets only needs two";
            dlg->selectSource({QStringLiteral("Joy")});
            dlg->IncludeBtnClick();
            EXPECT_TRUE(dlg->applyEnabled());
            dlg->OKBtnClick();
            dlg->reject();
        });
        item("Bycode1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    ASSERT_EQ(reportDiagrams().size(), before + 1);
    save();
    reopen();
    const std::vector<LinkCanvas::TCanvas> back = reportDiagrams();
    ASSERT_EQ(back.size(), before + 1);
    EXPECT_EQ(labels(back.back()), QStringList({"Calm", "Joy"}));
    EXPECT_EQ(back.back().lineCount(), 1);
    EXPECT_EQ(back.back().line(0).text.text, QStringLiteral("1.000"));
    LinkDiagram::ResetRun();
}

}  // namespace
}  // namespace link_diagram_journey_test
