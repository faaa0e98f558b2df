/*
 * Drives the highlight, image resize, nudge and hyperlink dialogs directly as widgets, with no
 * main window, and checks the values they hand back. Steps that would need a user go through
 * callbacks such as chooseKmlFile and execDialog, and the nudge timer's slot is called by hand. A
 * link dialog turns its fields into a link string and can be filled from one again, so several
 * tests compare both directions. The link tests share global state in HyperlinkFrm and
 * ChoosePlaceMarks, which their fixture resets around each test; tests that read the clipboard
 * fill it first.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "document/GeoLinks.h"
#include "document/LinkCommands.h"
#include "forms/document/GRHighlightFrm.h"
#include "forms/document/HyperlinkFrm.h"
#include "forms/document/ResizeGFrm.h"
#include "forms/document/hvFrmResizeImage.h"
#include "forms/geo/SearchGISFrm.h"
#include "geo/PlaceMarks.h"
#include "platform/runtime/DateTime.h"

namespace image_extras_window_test {

namespace {

TEST(HighlightDialog, NoFrameDisablesTheFrameControlsAndEveryChangeIsShown) {
    TGrHighLight dlg;
    int changes = 0;
    dlg.onChange = [&changes] { ++changes; };
    QTest::mouseClick(dlg.isNoFrame, Qt::LeftButton);
    EXPECT_FALSE(dlg.PenSize->isEnabled());
    EXPECT_FALSE(dlg.isCodeColor->isEnabled());
    EXPECT_FALSE(dlg.PenColor->isEnabled());
    EXPECT_EQ(dlg.Settings().framing, GRHighlightFrm::Framing::None);
    QTest::mouseClick(dlg.isFrame, Qt::LeftButton);
    EXPECT_TRUE(dlg.PenSize->isEnabled());
    dlg.Trackbar1->setValue(80);
    QTest::mouseClick(dlg.isDarker, Qt::LeftButton);
    // Four actions were made. The lower bound leaves open how many notifications one action sends.
    EXPECT_GE(changes, 3);
    // With the darker side chosen, 80 on the trackbar gives 1 + 80/100 = 1.8.
    EXPECT_DOUBLE_EQ(GRHighlightFrm::Factor(dlg.Settings()), 1.8);
}

TEST(ResizeDialog, PercentAndAspectRatio) {
    TFrmResizeImage dlg;
    // The odd width shows the rounding: 50% of 641 is 320.5 and must come out as 320, not 321.
    dlg.SetStart(641, 480);
    dlg.sePercent->setValue(50);
    EXPECT_EQ(dlg.NewSize(), QSize(320, 240));
    EXPECT_FALSE(dlg.seWidth->isEnabled());

    // Starting again from 640 x 480 gives an exact 4:3 ratio for the sides below: 100 * 3/4 = 75,
    // and 100 * 4/3 = 133.3, shown as 133.
    dlg.SetStart(640, 480);
    QTest::mouseClick(dlg.rbAbsolute, Qt::LeftButton);
    EXPECT_TRUE(dlg.seWidth->isEnabled());
    EXPECT_FALSE(dlg.sePercent->isEnabled());
    dlg.seWidth->setValue(100);
    EXPECT_EQ(dlg.seHeight->value(), 75);
    // The width written in answer must not feed back into the height: 133 * 3/4 is 99.75, which
    // cut down would turn the 100 just entered into 99.
    dlg.seHeight->setValue(100);
    EXPECT_EQ(dlg.seWidth->value(), 133);
    EXPECT_EQ(dlg.NewSize(), QSize(133, 100));
    dlg.chkMaintain->setChecked(false);
    dlg.seWidth->setValue(50);
    EXPECT_EQ(dlg.seHeight->value(), 100) << "free sides without the ratio";
}

TEST(NudgeDialog, ButtonsMoveEdgesAndHoldingRepeats) {
    TResizeGDlg dlg;
    // The left edge starts at 3 so that one step still fits, while a ten-step move would pass 0.
    // The right edge has room to grow, as the picture is 100 wide.
    dlg.selection = {3, 5, 20, 30};
    dlg.pictureWidth = 100;
    dlg.pictureHeight = 50;
    bool ctrl = false;
    // The Ctrl state comes from this callback and not from the simulated click, so the test
    // switches it through the variable.
    dlg.ctrlDown = [&ctrl] { return ctrl; };
    int redraws = 0;
    dlg.onMoved = [&redraws](const MMEdit::AreaRect&) { ++redraws; };
    QTest::mouseClick(dlg.button(1), Qt::LeftButton);
    EXPECT_EQ(dlg.selection.left, 2);
    ctrl = true;
    QTest::mouseClick(dlg.button(1), Qt::LeftButton);
    EXPECT_EQ(dlg.selection.left, 0) << "ten steps, stopped at 0";
    ctrl = false;
    // Held: the timer runs while the button is down; ticks 1 to 10 wait.
    QTest::mousePress(dlg.button(4), Qt::LeftButton);
    EXPECT_TRUE(dlg.Timer1->isActive());
    // These ten ticks only use up the delay before repeating, so a short click cannot move an edge
    // twice.
    for (int i = 0; i < 10; ++i) dlg.Timer1Timer();
    EXPECT_EQ(dlg.selection.right, 20);
    // From here each tick is one step: 20 + 23 = 43, and the click that completes on release makes
    // it 44.
    for (int i = 0; i < 23; ++i) dlg.Timer1Timer();
    QTest::mouseRelease(dlg.button(4), Qt::LeftButton);
    EXPECT_FALSE(dlg.Timer1->isActive());
    EXPECT_EQ(dlg.selection.right, 44) << "23 repeats and the click on release";
    // Two clicks, 23 repeats and the click on release are 26 moves; the bound is kept loose on
    // purpose of not fixing the number of redraws.
    EXPECT_GT(redraws, 20);
}

// The chosen icon and the link state outlive a dialog, so they are reset on both sides of a test:
// before, against what other tests left, and after, so that an icon loaded here does not reach
// later ones.
class LinkDialog : public ::testing::Test {
protected:
    void SetUp() override {
        HyperlinkFrm::ResetHyperlinkFrm();
        ChoosePlaceMarks::Reset();
    }
    void TearDown() override {
        HyperlinkFrm::ResetHyperlinkFrm();
        ChoosePlaceMarks::Reset();
    }
};

TEST_F(LinkDialog, GeographicLinkWithDatesAndItsOkRule) {
    THyperLinkDlg dlg;
    dlg.Linktype->setCurrentIndex(2);
    // The dialog is never shown, so isVisible() would be false for any link type; isVisibleTo()
    // asks whether the field would appear along with its dialog.
    EXPECT_TRUE(dlg.GLongitude->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.OkBtn->isEnabled());
    QTest::keyClicks(dlg.LinkText, QStringLiteral("Pier"));
    // The label alone enables OK: no coordinates have been entered yet.
    EXPECT_TRUE(dlg.OkBtn->isEnabled());
    EXPECT_EQ(dlg.Label3->text(), QStringLiteral("Label:"));
    dlg.GLongitude->setText(QStringLiteral("-1.5"));
    dlg.GLatitude->setText(QStringLiteral("47.25"));
    EXPECT_FALSE(dlg.GDate1->isEnabled());
    dlg.isDate1->setChecked(true);
    EXPECT_TRUE(dlg.GDate1->isEnabled());
    EXPECT_FALSE(dlg.GDate2->isEnabled());
    // The end date is corrected even while GDate2 is still disabled, since isDate2 is ticked only
    // afterwards.
    dlg.GDate1->setDate(QDate(2012, 5, 1));
    dlg.GDate2->setDate(QDate(2012, 4, 1));
    EXPECT_EQ(dlg.GDate2->date(), QDate(2012, 5, 1)) << "the end follows a later start";
    dlg.isDate2->setChecked(true);
    EXPECT_TRUE(dlg.GDate2->isEnabled());
    const HyperlinkFrm::LinkInput in = dlg.Input();
    // Parsing the built link again checks writer and reader together, without tying the test to
    // the link's text format.
    const HyperlinkFrm::GeoTimeLink back = HyperlinkFrm::SetLink(in.builtLink);
    EXPECT_EQ(back.label, QStringLiteral("Pier"));
    EXPECT_EQ(back.latitude, QStringLiteral("47.25"));
    EXPECT_EQ(kv::rt::DateTimeToQDate(back.date1), QDate(2012, 5, 1));
    EXPECT_TRUE(back.isDate2);

    // Web pages: "http" in front only where no scheme is.
    dlg.Linktype->setCurrentIndex(0);
    // This host name begins with the letters "http" but has no scheme, so a test for the bare
    // prefix would wrongly leave it unchanged.
    dlg.LinkText->setText(QStringLiteral("httpbin.org"));
    dlg.OkBtnClick();
    EXPECT_EQ(dlg.LinkText->text(), QStringLiteral("http://httpbin.org"));
}

TEST_F(LinkDialog, EditingATimeLinkRestoresItsFieldsAndIcon) {
    HyperlinkFrm::GeoTimeLink g;
    g.label = QStringLiteral("Storm");
    g.isDate1 = g.isDate2 = true;
    g.date1 = kv::rt::EncodeDate(2020, 3, 1);
    g.date2 = kv::rt::EncodeDate(2020, 3, 9);
    g.iconNo = 503;
    g.userIconName = QStringLiteral("boat.png");
    g.description = QStringLiteral("the night");
    THyperLinkDlg dlg;
    dlg.SetForEdit(HyperlinkFrm::GetTimeLink(g));
    EXPECT_FALSE(dlg.Linktype->isEnabled());
    EXPECT_EQ(dlg.Linktype->currentIndex(), 3);
    EXPECT_EQ(dlg.LinkText->text(), QStringLiteral("Storm"));
    EXPECT_EQ(dlg.GDate2->date(), QDate(2020, 3, 9));
    EXPECT_EQ(ChoosePlaceMarks::SelectedMark, 503) << "the icon chooser takes the link's icon";
    EXPECT_EQ(ChoosePlaceMarks::SelectedCustomName, QStringLiteral("boat.png"));
    // Comparing the whole string also covers what is not checked singly above, such as the
    // description and the first date.
    EXPECT_EQ(dlg.Input().builtLink, HyperlinkFrm::GetTimeLink(g)) << "unchanged fields give the same link";
}

TEST_F(LinkDialog, PlacesFromAKmlFileOrTheClipboard) {
    QTemporaryDir dir;
    QFile f(dir.filePath("places.kml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The names are out of order so that the list can show its sorting. KML writes longitude
    // before latitude, so Alpha's "1,2" means longitude 1 and latitude 2.
    f.write("<kml><Placemark><name>Zeta</name><Point><coordinates>3,4</coordinates></Point></Placemark>"
            "<Placemark><name>Alpha</name><description>first</description><Point><coordinates>1,2</coordinates></Point></Placemark>"
            "<Placemark><name>Mid</name><Point><coordinates>5,6</coordinates></Point></Placemark></kml>");
    // Closing writes the buffered text out before the dialog, which is given only the file name,
    // reads it.
    f.close();
    THyperLinkDlg dlg;
    dlg.Linktype->setCurrentIndex(2);
    QStringList offered;
    dlg.chooseKmlFile = [&] { return f.fileName(); };
    dlg.execDialog = [&](QDialog* d) {
        auto* choice = qobject_cast<TChooseLocationDlg*>(d);
        if (!choice) return int(QDialog::Rejected);
        EXPECT_EQ(choice->windowTitle(), QStringLiteral("Choose location"));
        EXPECT_EQ(choice->LocationList->currentIndex(), 0);
        for (int i = 0; i < choice->LocationList->count(); ++i) offered << choice->LocationList->itemText(i);
        return int(QDialog::Rejected);
    };
    QTest::mouseClick(dlg.OpenKML, Qt::LeftButton);
    EXPECT_EQ(offered, (QStringList{"Alpha", "Mid", "Zeta"}));
    EXPECT_TRUE(dlg.LinkText->text().isEmpty()) << "cancelling the choice leaves the fields";
    // Accepting without touching the list takes the entry preselected at index 0, which is Alpha
    // after sorting.
    dlg.execDialog = [](QDialog* d) { return qobject_cast<TChooseLocationDlg*>(d) ? int(QDialog::Accepted) : int(QDialog::Rejected); };
    QTest::mouseClick(dlg.OpenKML, Qt::LeftButton);
    EXPECT_EQ(dlg.LinkText->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(dlg.Description->toPlainText(), QStringLiteral("first"));
    EXPECT_EQ(dlg.GLongitude->text(), QStringLiteral("1"));
    EXPECT_EQ(dlg.GLatitude->text(), QStringLiteral("2"));

    QApplication::clipboard()->setText(QStringLiteral(
        "<kml><Placemark><name>Only</name><Point><coordinates>7.5,8.25</coordinates></Point></Placemark></kml>"));
    dlg.MyPopup->findChild<QAction*>(QStringLiteral("Paste1"))->trigger();
    EXPECT_EQ(dlg.LinkText->text(), QStringLiteral("Only"));
    EXPECT_EQ(dlg.GLatitude->text(), QStringLiteral("8.25"));
}

TEST_F(LinkDialog, CtrlImportsKmlFromTheClipboardOnlyForAGeographicLink) {
    THyperLinkDlg dlg;
    dlg.show();
    const QString kml = QStringLiteral(
        "<kml><Placemark><name>Dock</name><Point><coordinates>2.5,3.25</coordinates></Point></Placemark></kml>");
    QApplication::clipboard()->setText(kml);
    // A web page: Ctrl+V pastes into the edit as usual.
    dlg.LinkText->setFocus();
    QTest::keyClick(dlg.LinkText, Qt::Key_Control);
    QTest::keyClick(dlg.LinkText, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dlg.LinkText->text(), kml);
    // A geographic link: the place is imported and the raw text is not pasted.
    dlg.Linktype->setCurrentIndex(2);
    dlg.LinkText->setFocus();
    // Ctrl stays down while V arrives, as on a real keyboard. If the V still pasted, the raw KML
    // would end up in the field along with or instead of "Dock".
    QTest::keyPress(dlg.LinkText, Qt::Key_Control);
    QTest::keyClick(dlg.LinkText, Qt::Key_V, Qt::ControlModifier);
    QTest::keyRelease(dlg.LinkText, Qt::Key_Control);
    EXPECT_EQ(dlg.LinkText->text(), QStringLiteral("Dock"));
    EXPECT_EQ(dlg.GLatitude->text(), QStringLiteral("3.25"));
    // Once imported, keys type again.
    QTest::keyClicks(dlg.LinkText, QStringLiteral("s"));
    EXPECT_EQ(dlg.LinkText->text(), QStringLiteral("Docks"));
}

TEST_F(LinkDialog, ADateOfTheSelectedTextIsProposed) {
    THyperLinkDlg dlg;
    dlg.dateSource = QStringLiteral("It happened on March 3, 2015.");
    // Proposing a date uses up dateSource, so the same text is not proposed a second time.
    dlg.ProposeDate();
    EXPECT_EQ(dlg.GDate1->date(), QDate(2015, 3, 3));
    EXPECT_TRUE(dlg.dateSource.isEmpty());
}

}  // namespace

}  // namespace image_extras_window_test
