// A researcher's coding session in the running main window: open a project, select a passage,
// apply a code from the coding bar, see it in the margin, write a memo on it from the margin's
// popup, save, reopen, and find the coding and its memo as they were.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"

#include "document/Hyperlinks.h"
#include "document/LinkCommands.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/document/DocumentLinks.h"
#include "forms/document/HyperlinkFrm.h"
#include "forms/document/commentfrm.h"
#include "forms/geo/ChoosePlaceMarks.h"
#include "forms/geo/LongitudeEdFrm.h"
#include "forms/geo/SearchGISFrm.h"
#include "geo/PlaceMarks.h"
#include "forms/mainwindow/CasesPane.h"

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

// Linking a passage of one interview to a passage of another, both ways, from the Document
// menu's Hyperlink submenu; saved, reopened, and followed from either end with Ctrl+click.
TEST_F(CodingWindow, JourneyLinkTwoPassagesBothWaysSaveReopenAndFollow) {
    openWithCodes();
    TDocumentLinks& links = coding().links();
    links.execLinkDialog = [](THyperLinkDlg* d) {
        d->Linktype->setCurrentIndex(5);
        d->Description->setPlainText(QStringLiteral("the same storm"));
        d->OkBtnClick();
        return d->result();
    };
    selectByText(QStringLiteral("the storm came"));
    item("CreateLink1")->trigger();
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.messages.back().message.startsWith(QStringLiteral("Move to the location")));
    const QString source = HyperlinkFrm::XRefKey;
    ASSERT_EQ(source.size(), 10);

    main->casesPane().NextCaseBtnClick();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    selectByText(QStringLiteral("the storm"));
    ui.answers = {UiServices::mrYes};  // "Do you want to create a link back to the source?"
    item("SetAsDestination3")->trigger();
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Do you want to create a link back to the source?"));
    ASSERT_EQ(doc().Hyperlinks().size(), 1);
    const QString k = HyperlinkFrm::KeyOfStamp(doc().Hyperlinks().first().target);
    EXPECT_EQ(HyperlinkFrm::SplitLink(parts->dataModule().GetLink(k)).target.left(11), source + u'A');
    EXPECT_EQ(HyperlinkFrm::SplitLink(parts->dataModule().GetLink(source)).target.left(11), k + u'B');

    save();
    reopen();
    main->casesPane().NextCaseBtnClick();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    ASSERT_EQ(doc().Hyperlinks().size(), 1);
    auto ctrlClick = [this](const richtext::HyperlinkSpan& span) {
        const QRect caret = memo()->View().CaretRect(span.pos + 1);
        QTest::mouseClick(memo()->viewport(), Qt::LeftButton, Qt::ControlModifier, caret.center());
    };
    ctrlClick(doc().Hyperlinks().first());
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Alice"))) << doc().Text().toStdString();
    EXPECT_EQ(doc().SelText(), QStringLiteral("the storm came"));
    ASSERT_EQ(doc().Hyperlinks().size(), 1);
    EXPECT_EQ(doc().Hyperlinks().first().target, HyperlinkFrm::LinkStamp(source));
    EXPECT_FALSE(doc().BookmarkExists(source));
    ctrlClick(doc().Hyperlinks().first());
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    EXPECT_EQ(doc().SelText(), QStringLiteral("the storm"));

    // Removing this end takes the other end's hyperlink and both rows with it.
    doc().SetSelection(doc().Hyperlinks().first().pos + 1, 0);
    item("RemoveLink1")->trigger();
    EXPECT_TRUE(doc().Hyperlinks().isEmpty());
    EXPECT_TRUE(parts->dataModule().GetLink(k).isEmpty());
    EXPECT_TRUE(parts->dataModule().GetLink(source).isEmpty());
    save();
    reopen();
    EXPECT_TRUE(doc().Hyperlinks().isEmpty());
    EXPECT_EQ(doc().Text(), QStringLiteral("Alice talked about the harbour. It was calm.\r\nThen the storm came."));
}

// A coding points at a place: found in the user's location lists, its longitude set in degrees,
// minutes and seconds, a paddle as its icon; followed from the margin, the map file shows the
// coded text in its balloon. Saved and reopened, the link and the user's new place remain.
TEST_F(CodingWindow, JourneyAPlaceFromTheLocationListsForACodingOnTheMap) {
    openWithCodes();
    QDir().mkpath(KMisc::PlacemarkPath);
    KMisc::SaveStringsToFile({QStringLiteral("Harbour, Brest\t48.38\t-4.49"), QStringLiteral("Quay, Nantes\t47.2\t-1.5")},
                             KMisc::PlacemarkPath + QStringLiteral("Ports.loc"), false);
    selectByKeys(19, 11);
    chooseCode(QStringLiteral("Joy"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    ASSERT_EQ(coding().margin().LocationList.size(), 1);

    TDocumentLinks& links = coding().links();
    QStringList opened;
    links.execLinkDialog = [&opened](THyperLinkDlg* d) {
        d->Linktype->setCurrentIndex(2);
        d->execDialog = [&opened](QDialog* sub) {
            opened << sub->windowTitle();
            if (auto* search = qobject_cast<TSearchGISDlg*>(sub)) {
                search->FormActivate();
                search->LocationType->setCurrentIndex(search->LocationType->findText(QStringLiteral("Ports")));
                search->LocationTypeChange();
                QTest::keyClicks(search->Edit1, QStringLiteral("brest"));
                search->ListBox1->setCurrentRow(0);
                QTest::mouseClick(search->OKbtn, Qt::LeftButton);
            } else if (auto* icons = qobject_cast<TPlaceMarkDlg*>(sub)) {
                QTest::mouseClick(icons->GoogleMarks, Qt::LeftButton, {}, ChoosePlaceMarks::BuiltInCell(8).center());
                QTest::mouseClick(icons->OkBtn, Qt::LeftButton);
            }
            return sub->result();
        };
        QTest::mouseClick(d->SpeedButton3, Qt::LeftButton);
        QTest::mouseClick(d->LongitudeBtn, Qt::LeftButton);
        d->LongitudeEditor->Minutes->setValue(30);
        d->LongitudeEditor->Seconds->setText(QStringLiteral("0"));
        d->LongitudeEditor->hide();
        QTest::mouseClick(d->PlaceMark, Qt::LeftButton);
        QTest::mouseClick(d->OkBtn, Qt::LeftButton);
        return d->result();
    };
    popup(0, "CreateLink");
    EXPECT_EQ(opened, QStringList({"Search geographic location", "Choose Icons"}));
    const QString link = coding().margin().LocationList.at(0).Hyperlink;
    EXPECT_TRUE(link.startsWith(QStringLiteral("2\u001EHarbour, Brest\u001F-4.5\u001F48.38\u001F"))) << link.toStdString();

    QUrl shown;
    links.openExternal = [&shown](const QUrl& u) { shown = u; };
    popup(0, "FollowLink");
    QFile kml(shown.toLocalFile());
    ASSERT_TRUE(kml.open(QIODevice::ReadOnly)) << shown.toString().toStdString();
    const QString text = QString::fromUtf8(kml.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("<name>Harbour, Brest</name>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<coordinates>-4.5,48.38</coordinates>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<styleUrl>#msn_A</styleUrl>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<B>Code: </B>Joy")));
    EXPECT_TRUE(text.contains(QStringLiteral("<B>Category: </B>Emotions")));
    EXPECT_TRUE(text.contains(QStringLiteral("<B>Text: </B>the harbour")));

    save();
    reopen();
    ASSERT_EQ(coding().margin().LocationList.size(), 1);
    EXPECT_EQ(coding().margin().LocationList.at(0).Hyperlink, link);
    QStringList userPlaces;
    KMisc::RobustLoadFromFile(userPlaces, KMisc::PlacemarkPath + QStringLiteral("User defined.loc"));
    EXPECT_EQ(userPlaces, QStringList{QStringLiteral("Harbour, Brest\t48.38\t-4.5")});
}

}  // namespace

}  // namespace coding_journey_test
