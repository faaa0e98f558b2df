// The chart window as the crosstab windows show it, driven from the main window over a real
// project: views, exchange, clicks on bars, palettes, options, order and output.

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "charts/ChartPaletteStore.h"
#include "core/KMiscColors.h"
#include "forms/charts/Chartopt.h"
#include "forms/charts/ColorPaletteFrm.h"
#include "forms/charts/CustomPaletteFrm.h"
#include "forms/charts/Opgraph.h"
#include "forms/charts/OrderSeriesFrm.h"
#include "forms/charts/SortChartFrm.h"
#include "charts/BarChartModel.h"
#include "forms/document/CodingWindowFixture.h"
#include "platform/chart/ChartExport.h"
#include "platform/chart/ChartPalettes.h"
#include "platform/runtime/IniFiles.h"

namespace chart_window_test {
namespace {

using Opgraph::TGraphFill;

// A table of three rows and four columns in which each cell is row number times column number, so
// Fear at 40 is 2 x 3 = 6. Rows become series and columns become points, and the largest value,
// 12, belongs to series 2 at point 3. Cells are given as text.
TGraphFill crosstab() {
    TGraphFill f;
    f.titleLines = {QStringLiteral("Count of codes by AGE")};
    f.leftTitle = QStringLiteral("Count");
    f.bottomTitle = QStringLiteral("AGE");
    f.rowLabels = {QStringLiteral("Joy"), QStringLiteral("Fear"), QStringLiteral("Hope")};
    f.columnHeaders = {QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("40"), QStringLiteral("50")};
    f.cells = {{"1", "2", "3", "4"}, {"2", "4", "6", "8"}, {"3", "6", "9", "12"}};
    return f;
}

// The chart window belongs to the main window, which the base fixture sets up. Tests put their
// steps into showWith and answer the dialogs opened meanwhile through subDialog.
class ChartWindow : public codingtest::CodingWindow {
protected:
    void SetUp() override {
        CodingWindow::SetUp();
        // Palette state is shared by the whole process, so a palette chosen in one test would
        // colour the charts of the next without this reset.
        ChartPaletteStore::ResetPaletteState();
        kv::chart::SetDefaultPalette({});
    }
    TGraphDlg& graph() { return main->graphDlg(); }
    // The dialogs the chart window opens while it is up answer through this.
    std::function<int(QDialog*)> subDialog;
    // Shows the chart modally and runs the steps while it is up.
    void showWith(const std::function<void()>& steps) {
        // The chart window sends its own showing and that of its sub-dialogs through the same
        // handler, so the dialog passed in is compared with the window itself. A sub-dialog
        // without a subDialog handler counts as cancelled.
        graph().execDialog = [this, steps](QDialog* d) -> int {
            if (d != &graph()) return subDialog ? subDialog(d) : int(QDialog::Rejected);
            d->show();
            // Mouse clicks and grabbed images need a window that is really on screen. The steps
            // then run directly, without a modal event loop.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
            steps();
            d->hide();
            return QDialog::Accepted;
        };
        EXPECT_EQ(graph().ShowChart(crosstab()), QDialog::Accepted);
    }
    // Grabbing paints the view at once. The tests do this before they read bar positions, so that
    // the layout belongs to the current state of the model.
    QImage shot() { return graph().chartView->grab().toImage(); }
    QToolButton* button(const char* name) { return graph().findChild<QToolButton*>(QString::fromLatin1(name)); }
    // Gives the rectangle of one bar in the view's coordinates, ready to be clicked. A series or
    // point without a bar gives an empty rectangle.
    QRectF barRect(int series, int point) {
        for (const auto& b : graph().chartView->layout().bars)
            if (b.series == series && b.point == point) return b.rect;
        return {};
    }
};

TEST_F(ChartWindow, ViewsExchangeAndRemovalFromTheToolbarAndTheBars) {
    // A fatal failure inside a helper ends only the helper. This wrapper ends the test too, so it
    // does not go on without an open project.
    ASSERT_NO_FATAL_FAILURE(openWithCodes());
    showWith([&] {
        auto& m = graph().model;
        EXPECT_EQ(m.chart.SeriesCount(), 3);
        EXPECT_TRUE(button("AsBarChart")->isChecked());
        QImage image = shot();
        const auto& layout = graph().chartView->layout();
        ASSERT_EQ(layout.legendItems.size(), 3u);
        EXPECT_EQ(layout.legendItems[1].text, QStringLiteral("Fear"));
        // The tallest bar shows its series colour.
        const QPointF c = barRect(2, 3).center();
        // The mask drops the alpha byte, so only red, green and blue are compared. Series 2 at
        // point 3 is the value 12, the tallest bar.
        EXPECT_EQ(image.pixelColor(c.toPoint()).rgb() & 0xFFFFFF, kv::chart::ToQColor(m.chart.Series(2).color).rgb() & 0xFFFFFF);

        // AsBarChart comes last so that the window is back to upright bars, which the axis check
        // and the click on a bar below expect. Each view is also painted once.
        for (const char* name : {"AsHorizontal", "AsLineChart", "isStacked", "Stacked100", "RadarBtn", "AreaBtn", "Area100", "AsBarChart"}) {
            QTest::mouseClick(button(name), Qt::LeftButton);
            EXPECT_TRUE(button(name)->isChecked()) << name;
            (void)shot();
        }
        // The axis ends a tenth above the largest value: 12 x 1.1 = 13.2.
        EXPECT_DOUBLE_EQ(m.chart.leftAxis.maximum, 13.2);
        EXPECT_EQ(m.chart.leftAxis.title, QStringLiteral("Count"));

        // Exchanging makes the four columns the series, and a second click brings back the three
        // rows.
        QTest::mouseClick(button("Switch"), Qt::LeftButton);
        EXPECT_EQ(m.chart.SeriesCount(), 4);
        EXPECT_TRUE(m.AxisSwitched);
        QTest::mouseClick(button("Switch"), Qt::LeftButton);
        EXPECT_EQ(m.chart.SeriesCount(), 3);

        // A click on the bar of Fear at 40 offers to remove the category or the series.
        (void)shot();
        QString removeCaption;
        // Takes the place of the popup and returns the entry chosen. The caption is copied here
        // because it is set for the bar that was clicked.
        graph().popupMenu = [&](QMenu* menu, QPoint) -> QAction* {
            EXPECT_FALSE(graph().Search1->isVisible());
            removeCaption = graph().Remove1->text();
            return menu == graph().PopupMenu2 ? graph().Remove1 : nullptr;
        };
        // Series 1 is Fear and point 2 is the column 40, so the caption must name 40.
        QTest::mouseClick(graph().chartView, Qt::LeftButton, {}, barRect(1, 2).center().toPoint());
        EXPECT_EQ(removeCaption, QStringLiteral("Remove 40"));
        // The menu's choice runs as the menu closes.
        graph().Remove1->trigger();
        // Removing the category takes one point from each series and leaves the number of series
        // alone. The point for 50 moves from index 3 to index 2.
        ASSERT_EQ(m.chart.SeriesCount(), 3);
        EXPECT_EQ(m.chart.Series(0).Count(), 3);
        EXPECT_EQ(m.chart.Series(0).points[2].label, QStringLiteral("50"));

        // Copy as text table.
        graph().popupMenu = [&](QMenu* menu, QPoint) -> QAction* {
            EXPECT_FALSE(graph().Hidemenus1->isVisible());
            return menu->actions().at(2);
        };
        QTest::mouseClick(button("CopyChart"), Qt::LeftButton);
        // Returning the entry from the popup handler does not run it, so its handler is called
        // here.
        graph().Copyastexttable1Click();
        // The text follows the chart as it stands and not the table first passed in: the column 40
        // is gone, and Joy reads 1, 2, 4.
        EXPECT_EQ(QApplication::clipboard()->text(),
                  QStringLiteral("Count of codes by AGE\n\t20\t30\t50\nJoy\t1\t2\t4\nFear\t2\t4\t8\nHope\t3\t6\t12\n"));

        // F11 hides the toolbar and shows it again.
        QTest::keyClick(&graph(), Qt::Key_F11);
        EXPECT_FALSE(graph().toolBar->isVisible());
        QTest::keyClick(&graph(), Qt::Key_F11);
        EXPECT_TRUE(graph().toolBar->isVisible());
    });
    // After the window closes the chart is empty for the next caller.
    EXPECT_EQ(graph().model.chart.SeriesCount(), 0);
    // No message has appeared so far, so the one read below must come from the empty table.
    EXPECT_TRUE(ui.messages.empty());
    // Replaces the handler left by showWith, which would run all the steps again if the chart
    // window were shown.
    graph().execDialog = [](QDialog*) { return QDialog::Rejected; };
    EXPECT_EQ(graph().ShowChart(TGraphFill{}), QDialog::Rejected);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Please select rows to chart"));
}

TEST_F(ChartWindow, PalettesChosenAndEditedAreKeptInTheSettingsAndTheProject) {
    ASSERT_NO_FATAL_FAILURE(openWithCodes());
    TColorPaletteDlg& chooser = main->colorPaletteDlg();
    TCustomPaletteDlg& editor = chooser.customPaletteDlg();
    showWith([&] {
        auto& chart = graph().model.chart;
        // Palette numbers run one ahead of the list positions: Victorian is palette 2, and list
        // position 2 below selects palette 3. Palette 0 is the custom one.
        EXPECT_EQ(chart.PaletteIndex(), 2);
        // Pastel from the list, then a custom palette whose first colour is edited and saved.
        chooser.execDialog = [&](QDialog* d) -> int {
            if (d == &chooser) {
                EXPECT_EQ(chooser.PaletteList->currentText(), QStringLiteral("Victorian"));
                EXPECT_FALSE(chooser.SelectCustomBtn->isEnabled());
                EXPECT_FALSE(chooser.isColorEach->isVisible());
                chooser.PaletteList->setCurrentIndex(15);
                EXPECT_EQ(chooser.previewCount(), 4);
                chooser.PaletteList->setCurrentIndex(2);
                EXPECT_EQ(chart.PaletteIndex(), 3);
                // The chart is recoloured as soon as the list changes, before the chooser is
                // accepted, and series 1 takes the second colour of the palette.
                EXPECT_EQ(chart.Series(1).color, kv::chart::PaletteColors(3)[1]);
                chooser.PaletteList->setCurrentIndex(ChartPaletteStore::kCustomListIndex);
                EXPECT_TRUE(chooser.SelectCustomBtn->isEnabled());
                // This click opens the editor and returns only when the second half of this
                // handler has finished, so the custom palette is already applied when the chooser
                // is accepted.
                QTest::mouseClick(chooser.SelectCustomBtn, Qt::LeftButton);
                return QDialog::Accepted;
            }
            EXPECT_EQ(d, &editor);
            EXPECT_EQ(editor.CustomName->currentText(), QStringLiteral("Custom"));
            // A new palette "Blues" of five colours, the first one edited.
            editor.askName = [](QString& name) {
                name = QStringLiteral("Blues");
                return true;
            };
            QTest::mouseClick(editor.NewBtn, Qt::LeftButton);
            // Stands in for the colour dialog: it writes the choice into the reference, and true
            // means that a colour was confirmed.
            editor.chooseColor = [](QColor& c) {
                c = QColor(10, 20, 30);
                return true;
            };
            QTest::mouseClick(editor.boxes[0], Qt::LeftButton);
            EXPECT_TRUE(editor.modified());
            editor.Number->setValue(5);
            // Five colours use boxes 0 to 4, so box 5 is the first one hidden. The handler never
            // shows the editor, so isVisible would be false for every box; isVisibleTo asks
            // whether the box would show along with its window.
            EXPECT_FALSE(editor.boxes[5]->isVisibleTo(&editor));
            QTest::mouseClick(editor.SaveBtn, Qt::LeftButton);
            EXPECT_FALSE(editor.modified());
            // Going to another palette and back loads it from the settings.
            editor.CustomName->setCurrentIndex(editor.CustomName->findText(QStringLiteral("Custom")));
            editor.CustomName->setCurrentIndex(editor.CustomName->findText(QStringLiteral("Blues")));
            EXPECT_EQ(editor.Number->value(), 5);
            EXPECT_EQ(editor.boxColor(0), kv::chart::RGBColor(10, 20, 30));
            QTest::mouseClick(editor.ApplyBtn, Qt::LeftButton);
            // Apply closes the editor with a result, and that result is passed on as if the dialog
            // had been run modally.
            return editor.result();
        };
        QTest::mouseClick(button("ElGraphicButton1"), Qt::LeftButton);
        EXPECT_EQ(chart.PaletteIndex(), 0);
        EXPECT_EQ(chart.Series(0).color, kv::chart::RGBColor(10, 20, 30));
        // The choice is also kept outside the chart, in the global index.
        EXPECT_EQ(KMisc::BarChartPaletteIndex, 0);
    });
    kv::rt::TIniFile settings(KMisc::Inifilename);
    // Keys count from 1 while the boxes count from 0, so "Blues-1" holds the colour edited in box
    // 0.
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("PALETTE"), QStringLiteral("Blues-1"), -1), kv::chart::RGBColor(10, 20, 30));
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("PALETTE"), QStringLiteral("Blues-5"), -1), kv::chart::RGBColor(237, 180, 13));
    // Only five colours were saved, so a sixth key does not exist and the default of -1 comes
    // back.
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("PALETTE"), QStringLiteral("Blues-6"), -1), -1);
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("PALETTE"), QStringLiteral("Custom-20"), -1), kv::chart::RGBColor(218, 193, 177));
    EXPECT_EQ(settings.ReadString(QStringLiteral("LEXMETRA"), QStringLiteral("Custom Palette"), {}), QStringLiteral("Blues"));
    EXPECT_EQ(ChartPaletteStore::CustomPaletteName, QStringLiteral("Blues"));
    EXPECT_EQ(ChartPaletteStore::CustomPalette.size(), 5u);
    // The project remembers the palette too, across saving and reopening.
    main->Save1Click();
    // The project is opened again so that the option comes from the saved file and not from what
    // was still in memory.
    main->OpenTheFile(study);
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("LEXMETRA"), QStringLiteral("Custom Palette"), QString()),
              QStringLiteral("Blues"));
}

TEST_F(ChartWindow, OptionsOrderAndSavedChartFiles) {
    ASSERT_NO_FATAL_FAILURE(openWithCodes());
    const QString lxx = path(QStringLiteral("chart.lxx"));
    const QString png = path(QStringLiteral("chart.png"));
    showWith([&] {
        auto& chart = graph().model.chart;
        // The handler tells the dialogs apart by type, since qobject_cast gives null for any other
        // class.
        subDialog = [&](QDialog* d) {
            if (auto* options = qobject_cast<TChartOptions*>(d)) {
                EXPECT_EQ(options->MaxEdit->text(), QStringLiteral("13.2"));
                options->TitleRadio[2]->setChecked(true);
                // Entry 2 of the title choices is the left axis. The line break typed here is
                // stored in the chart as a carriage return, as the check after the dialog shows.
                options->TitleMemo[2]->setPlainText(QStringLiteral("Number of\ncodings"));
                // Choice 2 puts the legend on the left, where its offset is measured from the top.
                options->LegendRadio[2]->click();
                EXPECT_EQ(options->LegendOffsetLabel->text(), QStringLiteral("From Top:"));
                EXPECT_EQ(options->LegendOffset->value(), 10);
                options->MaxEdit->setText(QStringLiteral("20"));
                // Qt emits textEdited only for typing by the user and not for setText, so the
                // signal is sent by hand to make the dialog take the new maximum.
                emit options->MaxEdit->textEdited(QStringLiteral("20"));
                options->MarksCheck->setChecked(false);
                EXPECT_FALSE(options->ArrowCheck->isEnabled());
                return QDialog::Accepted;
            }
            if (auto* order = qobject_cast<TOrderSeriesDlg*>(d)) {
                EXPECT_TRUE(order->SeriesList->isVisible() || !order->isVisible());
                // Row 2 is Hope. Moving it up gives Joy, Hope, Fear, and the row then selected is
                // the last one, which cannot go further down.
                order->SeriesList->setCurrentRow(2);
                QTest::mouseClick(order->UpBtn, Qt::LeftButton);
                order->SeriesList->setCurrentRow(2);
                EXPECT_FALSE(order->DownBtn->isEnabled());
                return QDialog::Accepted;
            }
            return QDialog::Rejected;
        };
        QTest::mouseClick(button("SpeedButton1"), Qt::LeftButton);
        EXPECT_EQ(chart.leftAxis.title, QStringLiteral("Number of\rcodings"));
        EXPECT_EQ(chart.legend.alignment, kv::chart::LegendAlignment::Left);
        EXPECT_DOUBLE_EQ(chart.leftAxis.maximum, 20);
        QTest::mouseClick(button("OrderSeriesBtn"), Qt::LeftButton);
        EXPECT_EQ(chart.Series(1).title, QStringLiteral("Hope"));

        // Print chart opens the print preview, which draws the chart on its pages.
        bool previewed = false;
        subDialog = [&](QDialog* d) {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(d);
            EXPECT_NE(preview, nullptr);
            // EXPECT_NE does not stop the function, and an ASSERT cannot be used in a lambda that
            // returns a value, so null is turned away here before it is used.
            if (!preview) return QDialog::Rejected;
            QPrinter printer;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path(QStringLiteral("chart.pdf")));
            // The preview is never shown and so asks for no pages itself. Sending its signal runs
            // the chart window's drawing code on a printer that writes a PDF file.
            emit preview->paintRequested(&printer);
            previewed = true;
            return QDialog::Rejected;
        };
        // Despite its name, this button prints the chart.
        QTest::mouseClick(button("HelpBtn"), Qt::LeftButton);
        EXPECT_TRUE(previewed);
        EXPECT_GT(QFileInfo(path(QStringLiteral("chart.pdf"))).size(), 1000);

        for (const QString& file : {lxx, png}) {
            // The path is captured by value because the handler stays in the window after the loop
            // variable has gone.
            graph().askSaveFileName = [file] { return file; };
            QTest::mouseClick(button("SpeedButton2"), Qt::LeftButton);
        }
        graph().askSaveFileName = [this] { return path(QStringLiteral("chart.wmf")); };
        // Messages are counted from here, so that the check concerns only the refused extension.
        const size_t before = ui.messages.size();
        QTest::mouseClick(button("SpeedButton2"), Qt::LeftButton);
        ASSERT_EQ(ui.messages.size(), before + 1);
        EXPECT_TRUE(ui.messages.back().message.startsWith(QStringLiteral("Unknown file type")));
    });
    // The window's own chart is emptied when it closes, so everything checked from here on comes
    // from the file.
    kv::chart::TChart back;
    QString error;
    ASSERT_TRUE(kv::chart::ChartFromStream(readFile(lxx), back, &error)) << error.toStdString();
    ASSERT_EQ(back.SeriesCount(), 3);
    EXPECT_EQ(back.Series(1).title, QStringLiteral("Hope"));
    EXPECT_EQ(back.leftAxis.title, QStringLiteral("Number of\rcodings"));
    // Hope and Fear have changed places, so series 2 is now Fear, whose value at 50 is 8.
    EXPECT_DOUBLE_EQ(back.Series(2).points[3].value, 8);
    EXPECT_FALSE(QImage(png).isNull());
    // A damaged chart file is refused and leaves the chart as it was.
    EXPECT_FALSE(kv::chart::ChartFromStream(readFile(lxx).left(40), back, &error));
    // The chart still holds what was read before, so a failed read does not leave it half filled.
    EXPECT_EQ(back.SeriesCount(), 3);
}

// "Sort Chart" sorts on every click, except a second click on the choice already checked: only
// the first click after the dialog shows sorts on it.
TEST(SortChart, EveryChoiceSortsAndTheCheckedOneOnlyFirst) {
    BarChart::TBarChartModel model;
    // The labels are in neither order at the start, and the two orders differ: b has 30, a has 10
    // and c has 20.
    model.SetTable({"b", "a", "c"}, {30, 10, 20}, false, QStringLiteral("Codes"));
    model.ShowChart();
    int repaints = 0;
    TSortChartDlg dialog(model, [&] { ++repaints; });
    // Joins the point labels in their present order, so that an order can be compared as one short
    // word.
    const auto labels = [&] {
        QStringList out;
        for (const auto& p : model.chart.Series(0).points) out << p.label;
        return out.join(QString());
    };
    dialog.show();
    // By rising frequency the order is a with 10, c with 20 and b with 30.
    QTest::mouseClick(dialog.Frequencies, Qt::LeftButton);
    EXPECT_EQ(labels(), QStringLiteral("acb")) << "the checked choice sorts on the first click";
    QTest::mouseClick(dialog.Labels, Qt::LeftButton);
    EXPECT_EQ(labels(), QStringLiteral("abc"));
    // The direction applies to the key chosen last, so the labels are reversed and not the
    // frequencies.
    QTest::mouseClick(dialog.Descending, Qt::LeftButton);
    EXPECT_EQ(labels(), QStringLiteral("cba"));
    // Swapping the outer points behind the dialog's back turns cba into abc. If the next click
    // sorted again, cba would return and give it away.
    model.chart.Series(0).Exchange(0, 2);
    QTest::mouseClick(dialog.Descending, Qt::LeftButton);
    EXPECT_EQ(labels(), QStringLiteral("abc")) << "a second click on the checked choice does nothing";
    // One repaint each for Frequencies, Labels and the first click on Descending; the ignored
    // click causes none.
    EXPECT_EQ(repaints, 3);
    dialog.hide();
    // Showing the dialog again clears its memory of the first click, so the choice that is still
    // checked sorts once more.
    dialog.show();
    QTest::mouseClick(dialog.Descending, Qt::LeftButton);
    EXPECT_EQ(labels(), QStringLiteral("cba")) << "shown again, the first click sorts";
}

}  // namespace
}  // namespace chart_window_test
