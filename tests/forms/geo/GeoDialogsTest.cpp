/*
 * Drives the geography dialogs and the timeline window through their public widgets and checks
 * what they show, publish and store. Nested dialogs and pickers run through replaceable callbacks
 * such as execDialog, choosePicture and chooseColor, so a test scripts the user's part and no
 * modal loop blocks it. The fixture points the process-wide settings file and placemark folder at
 * a temporary directory and clears the static choices, since the dialogs hand results on through
 * those globals and through files. The timeline tests extend that fixture with a window of three
 * events and record its calls to the main program in string lists.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QScrollBar>
#include <QToolButton>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "document/Hyperlinks.h"
#include "forms/document/HyperlinkFrm.h"
#include "forms/geo/ChoosePlaceMarks.h"
#include "forms/geo/ExportToGoogleFrm.h"
#include "forms/geo/TimelineFrm.h"
#include "geo/Timeline.h"
#include "platform/runtime/DateTime.h"
#include "forms/geo/LongitudeEdFrm.h"
#include "forms/geo/SearchGISFrm.h"
#include "geo/PlaceMarks.h"
#include "support/TempDir.h"

namespace geo_dialogs_test {

namespace {

// Both paths are globals shared by the whole test binary, so they are saved before a test and put
// back after it. The static choices are reset on both sides, which keeps a test independent of the
// ones that ran before.
class GeoDialogs : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        savedIni_ = KMisc::Inifilename;
        savedMarks_ = KMisc::PlacemarkPath;
        KMisc::Inifilename = path("korvadel.ini");
        KMisc::PlacemarkPath = path("PlaceMarks/");
        // The tests write location lists and icons straight into this folder, so it has to exist
        // before the first of them runs.
        QDir().mkpath(KMisc::PlacemarkPath);
        ChoosePlaceMarks::Reset();
        HyperlinkFrm::ResetHyperlinkFrm();
    }
    void TearDown() override {
        KMisc::Inifilename = savedIni_;
        KMisc::PlacemarkPath = savedMarks_;
        ChoosePlaceMarks::Reset();
        HyperlinkFrm::ResetHyperlinkFrm();
    }
    QString savedIni_, savedMarks_;
};

TEST_F(GeoDialogs, IconChooserTakesAClickedIconOnlyOnOk) {
    TPlaceMarkDlg dlg;
    // BuiltInCell gives the rectangle of an icon within the grid, so the click hits icon 90
    // without the test knowing the grid's layout.
    const QRect star = ChoosePlaceMarks::BuiltInCell(90);
    QTest::mouseClick(dlg.GoogleMarks, Qt::LeftButton, {}, star.center());
    EXPECT_EQ(dlg.mark(), 90);
    // QImage comparison takes the pixel format into account, so the label's picture is converted
    // first.
    EXPECT_EQ(dlg.SelectedMark->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              ChoosePlaceMarks::DrawBuiltInMark(90, 32));
    // Until OK the choice lives only in the dialog; the static SelectedMark is still the 0 left by
    // the reset.
    dlg.reject();
    EXPECT_EQ(ChoosePlaceMarks::SelectedMark, 0) << "Cancel keeps the old choice";

    // A user icon: imported, chosen, deletable; the default one is not.
    QImage boat(40, 20, QImage::Format_RGB32);
    boat.fill(Qt::blue);
    ASSERT_TRUE(boat.save(path("boat.jpg"), "JPG"));
    // The default icon is stored first so that the folder holds it before the import. It takes the
    // first place among the custom icons and the imported boat the second.
    ASSERT_FALSE(ChoosePlaceMarks::SavePlaceMark(boat, QString::fromLatin1(ChoosePlaceMarks::kDefaultCustom),
                                                 KMisc::PlacemarkPath)
                     .isEmpty());
    dlg.choosePicture = [this] { return path("boat.jpg"); };
    QTest::mouseClick(dlg.ImportBtn, Qt::LeftButton);
    // Custom icons are numbered from 500 by their place: the default icon is 500, the boat 501.
    // The JPG is stored as boat.png, and the import also selects it.
    EXPECT_EQ(dlg.mark(), 501);
    EXPECT_EQ(dlg.customName(), QStringLiteral("boat.png"));
    EXPECT_TRUE(QFile::exists(KMisc::PlacemarkPath + "boat.png"));
    EXPECT_TRUE(dlg.DeleteBtn->isEnabled());
    // The two clicks land at (19, 20) and (54, 20), 35 pixels apart, which picks the first and
    // then the second icon of the row.
    QTest::mouseClick(dlg.CustomMarks, Qt::LeftButton, {}, QPoint(3 + 16, 4 + 16));
    EXPECT_EQ(dlg.mark(), 500);
    EXPECT_FALSE(dlg.DeleteBtn->isEnabled()) << "the default icon stays";
    QTest::mouseClick(dlg.CustomMarks, Qt::LeftButton, {}, QPoint(38 + 16, 4 + 16));
    // OK copies number and file name into the static members, and the next dialog starts from
    // them.
    QTest::mouseClick(dlg.OkBtn, Qt::LeftButton);
    EXPECT_EQ(ChoosePlaceMarks::SelectedMark, 501);
    EXPECT_EQ(ChoosePlaceMarks::SelectedCustomName, QStringLiteral("boat.png"));

    // A file that is no picture is refused and the choice stays.
    TPlaceMarkDlg again;
    QFile bad(path("bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("no picture");
    // Closing flushes the bytes to disk, so the import really reads text under a picture's name.
    bad.close();
    again.choosePicture = [this] { return path("bad.png"); };
    QTest::mouseClick(again.ImportBtn, Qt::LeftButton);
    EXPECT_EQ(again.mark(), 501);
    // The default icon and boat.png are the two files; the refused one left nothing behind.
    EXPECT_EQ(ChoosePlaceMarks::CustomMarkFiles(KMisc::PlacemarkPath).size(), 2);
}

// The first dialog is destroyed at the end of its block, so the second one can know the two
// cleared ticks only from what was stored outside the dialog.
TEST_F(GeoDialogs, BalloonSettingsAreKeptForTheNextRun) {
    {
        TExportToGoogleDlg dlg;
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Placemark bubble Settings"));
        EXPECT_TRUE(dlg.sections().caseDesc) << "every section is on at first";
        dlg.PCase->setChecked(false);
        dlg.PCategory->setChecked(false);
        QTest::mouseClick(dlg.CloseBtn, Qt::LeftButton);
    }
    TExportToGoogleDlg next;
    const HyperlinkFrm::BalloonSections s = next.sections();
    EXPECT_FALSE(s.caseDesc);
    EXPECT_FALSE(s.category);
    // The sections nobody touched must come back as on, not merely be absent.
    EXPECT_TRUE(s.description && s.time && s.document && s.code);
}

// The editor is bound to a line edit by Execute and writes each change back as decimal degrees.
// The flag selects longitude (true) or latitude (false), and the same two radio buttons serve as
// east/west or north/south.
TEST_F(GeoDialogs, TheCoordinateEditorWritesIntoItsEdit) {
    QLineEdit edit;
    edit.setText(QStringLiteral("-0.5"));
    TLongitudeEditor editor;
    editor.Execute(&edit, true);
    // The sign cannot be read from the degree field here: -0.5 gives 0 degrees and 30 minutes, so
    // the west button alone carries the minus.
    EXPECT_TRUE(editor.isWest->isChecked());
    EXPECT_EQ(editor.Degree->value(), 0);
    EXPECT_EQ(editor.Minutes->value(), 30);
    EXPECT_EQ(editor.Seconds->text(), QStringLiteral("0.0000"));
    EXPECT_EQ(edit.text(), QStringLiteral("-0.5")) << "filling the editor changes nothing";
    editor.Degree->setValue(12);
    editor.Minutes->setValue(6);
    editor.Seconds->setText(QStringLiteral("36"));
    // 12 + 6/60 + 36/3600 = 12.11, negative because west is still chosen. With 3.6 seconds the
    // last part shrinks to 0.001, which gives 12.101.
    EXPECT_EQ(edit.text(), QStringLiteral("-12.11"));
    editor.Seconds->setText(QStringLiteral("3.6"));
    EXPECT_EQ(edit.text(), QStringLiteral("-12.101")) << "the edit follows every keystroke";
    editor.isEast->setChecked(true);
    EXPECT_EQ(edit.text(), QStringLiteral("12.101"));
    // At the limit of 180 degrees the 6 minutes are dropped and the 3.6 seconds no longer count,
    // so the text is a plain 180.
    editor.Degree->setValue(180);
    EXPECT_EQ(editor.Minutes->value(), 0);
    EXPECT_EQ(edit.text(), QStringLiteral("180"));

    // A latitude: north and south, up to 90 degrees, and 90° 30' is taken as it stands.
    QLineEdit lat;
    lat.setText(QStringLiteral("0"));
    // Executing again binds the editor to the other edit; from here on its changes go to the
    // latitude. Zero counts as north.
    editor.Execute(&lat, false);
    EXPECT_EQ(editor.isEast->text(), QStringLiteral("North"));
    EXPECT_TRUE(editor.isEast->isChecked());
    EXPECT_EQ(editor.Degree->maximum(), 90);
    editor.Degree->setValue(90);
    editor.Minutes->setValue(30);
    // 90 + 30/60 = 90.5: the limit holds for the degree field alone, not for the sum.
    EXPECT_EQ(lat.text(), QStringLiteral("90.5"));
}

TEST_F(GeoDialogs, SearchChoosesAPlaceOfOneListOrOfAll) {
    // A location file has one place per line, split by tabs: name, latitude, longitude and an
    // optional further text. The file name without its extension becomes the entry in the list of
    // types.
    KMisc::SaveStringsToFile({"Brest\t48.39\t-4.49", "Nantes\t47.22\t-1.55\tLoire"}, KMisc::PlacemarkPath + "Ports.loc",
                             false);
    KMisc::SaveStringsToFile({"Rennes\t48.11\t-1.68"}, KMisc::PlacemarkPath + "Towns.loc", false);
    TSearchGISDlg dlg;
    dlg.FormActivate();
    EXPECT_TRUE(QFile::exists(KMisc::PlacemarkPath + "User defined.loc")) << "made when missing";
    QStringList types;
    for (int i = 0; i < dlg.LocationType->count(); ++i) types << dlg.LocationType->itemText(i);
    // The merged view comes first and the multiple choice last, with the files between them; the
    // indexes used below rely on this order.
    EXPECT_EQ(types, QStringList({"All items", "Ports", "Towns", "User defined", "Multiple items..."}));

    dlg.LocationType->setCurrentIndex(0);
    // setCurrentIndex does not emit the activated signal of a user's pick, so the handler is
    // called directly after each change of index.
    dlg.LocationTypeChange();
    // Two places come from Ports and one from Towns; the newly made user list adds none.
    EXPECT_EQ(dlg.ListBox1->count(), 3);
    // The word occurs only in the fourth column of Nantes, and there with a capital: the filter
    // looks beyond the name and ignores case.
    QTest::keyClicks(dlg.Edit1, QStringLiteral("loire"));
    ASSERT_EQ(dlg.ListBox1->count(), 1);
    dlg.ListBox1->setCurrentRow(0);
    EXPECT_TRUE(dlg.OKbtn->isEnabled());
    EXPECT_FALSE(dlg.DeleteBtn->isEnabled()) << "never deleted from a merged list";
    QString name, latitude, longitude;
    // The callback writes into locals of this test by reference, so they have to outlive the click
    // on OK.
    dlg.onChoose = [&](const QString& n, const QString& la, const QString& lo) {
        name = n;
        latitude = la;
        longitude = lo;
    };
    QTest::mouseClick(dlg.OKbtn, Qt::LeftButton);
    EXPECT_EQ(name, QStringLiteral("Nantes"));
    EXPECT_EQ(latitude, QStringLiteral("47.22"));
    EXPECT_EQ(longitude, QStringLiteral("-1.55"));
    // Choosing a place also clears the search text.
    EXPECT_TRUE(dlg.Edit1->text().isEmpty());

    // Several lists, and Cancel of that choice leaves what was loaded.
    dlg.execDialog = [](QDialog* d) {
        auto* lists = qobject_cast<TMultipleLocationsDlg*>(d);
        if (!lists) return int(QDialog::Rejected);
        EXPECT_FALSE(lists->OkBtn->isEnabled());
        // Row 1 is Towns, as the single place loaded afterwards shows. OK stays disabled until
        // some list is ticked.
        lists->LocationList->item(1)->setCheckState(Qt::Checked);
        EXPECT_TRUE(lists->OkBtn->isEnabled());
        return int(QDialog::Accepted);
    };
    dlg.LocationType->setCurrentIndex(dlg.LocationType->count() - 1);
    dlg.LocationTypeChange();
    EXPECT_EQ(dlg.loaded(), QStringList({"Rennes\t48.11\t-1.68"}));
    dlg.execDialog = [](QDialog*) { return int(QDialog::Rejected); };
    dlg.LocationTypeChange();
    // After Cancel no entry is selected, because the box would otherwise name something that was
    // not loaded; the places of the earlier choice remain.
    EXPECT_EQ(dlg.LocationType->currentIndex(), -1);
    EXPECT_EQ(dlg.loaded(), QStringList({"Rennes\t48.11\t-1.68"}));

    // One list: a place is deleted from its file.
    dlg.LocationType->setCurrentIndex(1);
    dlg.LocationTypeChange();
    dlg.ListBox1->setCurrentRow(0);
    ASSERT_TRUE(dlg.DeleteBtn->isEnabled());
    QTest::mouseClick(dlg.DeleteBtn, Qt::LeftButton);
    QStringList left;
    KMisc::RobustLoadFromFile(left, KMisc::PlacemarkPath + "Ports.loc");
    // Row 0 was Brest. The file is read back from disk to prove that the deletion reached it and
    // left the other line whole, fourth column included.
    EXPECT_EQ(left, QStringList({"Nantes\t47.22\t-1.55\tLoire"}));
}

TEST_F(GeoDialogs, TheLinkDialogOpensItsGeographyDialogs) {
    KMisc::SaveStringsToFile({"Brest\t48.39\t-4.49"}, KMisc::PlacemarkPath + "Ports.loc", false);
    THyperLinkDlg dlg;
    // Type 2 is the geographic link. The dialog is never shown, so isVisibleTo asks whether the
    // buttons would appear with it; isVisible would be false regardless.
    dlg.Linktype->setCurrentIndex(2);
    EXPECT_TRUE(dlg.PlaceMark->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.SpeedButton3->isVisibleTo(&dlg));
    QStringList opened;
    // One callback plays the user for each nested dialog: it notes the title, then acts according
    // to the dialog's real type. The bubble settings match neither branch and are merely noted.
    dlg.execDialog = [&opened](QDialog* d) {
        opened << d->windowTitle();
        if (auto* icons = qobject_cast<TPlaceMarkDlg*>(d)) {
            QTest::mouseClick(icons->GoogleMarks, Qt::LeftButton, {}, ChoosePlaceMarks::BuiltInCell(8).center());
            QTest::mouseClick(icons->OkBtn, Qt::LeftButton);
        } else if (auto* search = qobject_cast<TSearchGISDlg*>(d)) {
            search->FormActivate();
            search->LocationType->setCurrentIndex(search->LocationType->findText(QStringLiteral("Ports")));
            search->LocationTypeChange();
            search->ListBox1->setCurrentRow(0);
            QTest::mouseClick(search->OKbtn, Qt::LeftButton);
        }
        // The click on OK has already set the result, and the link dialog takes over the icon or
        // place according to it.
        return d->result();
    };
    QTest::mouseClick(dlg.PlaceMark, Qt::LeftButton);
    EXPECT_FALSE(dlg.PlaceMark->icon().isNull());
    QTest::mouseClick(dlg.SpeedButton3, Qt::LeftButton);
    QTest::mouseClick(dlg.SettingBtn, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList({"Choose Icons", "Search geographic location", "Placemark bubble Settings"}));
    EXPECT_EQ(dlg.LinkText->text(), QStringLiteral("Brest"));
    EXPECT_EQ(dlg.GLatitude->text(), QStringLiteral("48.39"));
    EXPECT_EQ(dlg.GLongitude->text(), QStringLiteral("-4.49"));
    // The built link is parsed back, which shows that icon 8 travelled from the chooser into the
    // link text itself.
    EXPECT_TRUE(HyperlinkFrm::SetLink(dlg.Input().builtLink).iconNo == 8) << "paddle A";

    // The coordinate buttons drop the editor down below their edits.
    QTest::mouseClick(dlg.LatitudeBtn, Qt::LeftButton);
    // The link dialog is still hidden, so the editor can be visible only as a window of its own.
    EXPECT_TRUE(dlg.LongitudeEditor->isVisible());
    EXPECT_EQ(dlg.LongitudeEditor->editLongitude(), dlg.GLatitude);
    EXPECT_EQ(dlg.LongitudeEditor->isWest->text(), QStringLiteral("South"));
    dlg.LongitudeEditor->hide();

    // OK puts the place, renamed, into the user's own list.
    dlg.LinkText->setText(QStringLiteral("Brest harbour"));
    QTest::mouseClick(dlg.OkBtn, Qt::LeftButton);
    QStringList user;
    KMisc::RobustLoadFromFile(user, KMisc::PlacemarkPath + "User defined.loc");
    EXPECT_EQ(user, QStringList({"Brest harbour\t48.39\t-4.49"}));
}

// One dialog serves several purposes, and SetMode switches title, boxes and buttons on the same
// instance. The checks use isHidden because the dialog is never shown.
TEST_F(GeoDialogs, ExportOptionsShowWhatEachModeAsks) {
    TExportToGoogleDlg dlg;
    dlg.SetMode(1);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Exportation to Google Earth"));
    EXPECT_FALSE(dlg.SaveBtn->isHidden());
    EXPECT_FALSE(dlg.RunBtn->isHidden());
    EXPECT_FALSE(dlg.OptionsBox->isHidden());
    EXPECT_TRUE(dlg.AnnotationBox->isHidden());
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    // Run closes with its own result code, so the caller can tell it from the other ways out.
    EXPECT_EQ(dlg.result(), int(TExportToGoogleDlg::RunResult));
    dlg.SetMode(2);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Timeline Annotations Settings"));
    EXPECT_EQ(dlg.DescriptionBox->title(), QStringLiteral("Annotation Memo"));
    EXPECT_TRUE(dlg.OptionsBox->isHidden());
    EXPECT_EQ(dlg.dateFormat(), 4) << "Weekday & date at first";
    EXPECT_EQ(dlg.iconSize(), 24);
    dlg.AnoSize->setCurrentIndex(6);
    // Entry 6 of the size box stands for 64 pixels; iconSize returns the pixels, not the index.
    EXPECT_EQ(dlg.iconSize(), 64);
    dlg.AnoIcon->setChecked(false);
    EXPECT_FALSE(dlg.AnoSize->isEnabled());
    dlg.SetMode(3);
    EXPECT_TRUE(dlg.PCodedSegment->isHidden()) << "the balloon of one link has no such choice";
    EXPECT_FALSE(dlg.CloseBtn->isHidden());
}

// A timeline of three events: two share an icon, one has the default icon.
class TimelineWindow : public GeoDialogs {
protected:
    // Builds the window with recording services and three events added out of date order. The
    // fixture owns the window; the returned pointer is valid until dlg is reset or make is called
    // again.
    TTimeLineDlg* make(TimelineAnnotations a = {}) {
        TimelineServices s;
        s.goTo = [this](const QString& source) { followed << source; };
        // Title and text are joined with a bar so that one string holds a whole report; the reader
        // splits at the first bar.
        s.appendTimeline = [this](const QString& title, const QString& text) { pages << title + u'|' + text; };
        s.iconFolder = KMisc::PlacemarkPath;
        // Fixed format settings keep the dates in the report independent of the machine's locale.
        s.formatSettings = kv::rt::TFormatSettings::Invariant();
        // Without the date in front, annotations equal the given titles and can be compared
        // literally.
        a.includeDate = false;
        dlg = std::make_unique<TTimeLineDlg>(std::move(s), a);
        dlg->AddEvent(QStringLiteral("late"), QStringLiteral("hint c"), kv::rt::EncodeDate(2021, 1, 2), QStringLiteral("c"),
                      QStringLiteral("G8"));
        dlg->AddEvent(QStringLiteral("early"), QStringLiteral("hint a"), kv::rt::EncodeDate(1925, 3, 7), QStringLiteral("a"),
                      QStringLiteral("G8"));
        // The empty title is deliberate: the window has to supply a text of its own.
        dlg->AddEvent(QString(), QStringLiteral("hint b"), kv::rt::EncodeDate(1990, 1, 1), QStringLiteral("b"),
                      QStringLiteral("G0"));
        dlg->SetRange(TimelineFrm::InitialRange(kv::rt::EncodeDate(1925, 3, 7), kv::rt::EncodeDate(2021, 1, 2)));
        return dlg.get();
    }
    std::unique_ptr<TTimeLineDlg> dlg;
    QStringList followed, pages;
};

TEST_F(TimelineWindow, EventsIconsAndLayout) {
    TimelineAnnotations a;
    a.exceptDefault = true;
    TTimeLineDlg* t = make(a);
    // This is a reference to the live list, so an index means another event once the list is
    // sorted. Here 0 is "late"; after PositionClick(1) it is "early".
    const auto& ev = t->TimeLine->timeline.events;
    ASSERT_EQ(ev.size(), 3);
    EXPECT_EQ(ev[2].annotation, QStringLiteral("Empty event"));
    EXPECT_EQ(t->TimeLine->images.size(), 1) << "one picture for the shared icon";
    EXPECT_EQ(ev[0].imageIndex, 0);
    EXPECT_EQ(ev[1].imageIndex, 0);
    EXPECT_EQ(ev[2].imageIndex, -1) << "the default icon is left out";
    EXPECT_EQ(t->TimeLine->images[0].size(), QSize(24, 24));
    t->PositionClick(1);
    EXPECT_EQ(ev[0].annotation, QStringLiteral("early")) << "sorted by date";
    // The centre layout puts neighbours on opposite sides, the first above and the second below.
    // Position 0 then brings the second one back above.
    EXPECT_FALSE(ev[0].below);
    EXPECT_TRUE(ev[1].below);
    t->PositionClick(0);
    EXPECT_FALSE(ev[1].below);
    EXPECT_FALSE(t->ZoomOutBtn->isEnabled()) << "the whole range is shown";
    t->ZoomInClick();
    EXPECT_TRUE(t->ZoomOutBtn->isEnabled());
}

TEST_F(TimelineWindow, SelectRecolourDeleteAndReport) {
    TTimeLineDlg* t = make();
    // Choosing a position also sorts the events, so index 1 is now the event of 1990 with source
    // "b".
    t->PositionClick(1);
    t->Synchronize->setChecked(true);
    t->SelectEvent(1);
    EXPECT_EQ(followed, QStringList{QStringLiteral("b")}) << "the main window follows the event";
    auto& ev = t->TimeLine->timeline.events;
    EXPECT_EQ(ev[1].color, 0x984E00);
    t->ChangeEventColor(0x0000FF);
    t->SelectEvent(-1);
    EXPECT_EQ(ev[1].color, 0x0000FF) << "the chosen colour stays after deselection";
    t->SelectEvent(0);
    // Removes the oldest event, the one with source "a"; "b" moves to index 0, where the report is
    // expected to list it.
    t->DeleteEvent();
    ASSERT_EQ(ev.size(), 2);
    QTest::mouseClick(t->ReportBtn, Qt::LeftButton);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].startsWith(QStringLiteral("Timeline|BackGround\t")));
    // section from 1 returns everything after the first bar, even if the text contains more of
    // them. Loading needs the same format settings the window wrote with.
    const TimelineFrm::Timeline back = TimelineFrm::LoadTimeLineFromString(pages[0].section(u'|', 1), kv::rt::TFormatSettings::Invariant());
    ASSERT_EQ(back.events.size(), 2);
    EXPECT_EQ(back.events[0].source, QStringLiteral("b"));
    EXPECT_EQ(back.events[0].color, 0x0000FF);
}

TEST_F(TimelineWindow, ShowLocationFollowsOnlyAGeographicEvent) {
    // Builds its own window instead of calling make, because it needs the showLink service and
    // events whose sources contain real links.
    TimelineServices s;
    QStringList shown;
    s.showLink = [&shown](const QString& link) { shown << link; };
    TTimeLineDlg t(std::move(s), {});
    const QString place = QStringLiteral("2\u001EOslo\u001F10.75\u001F59.91\u001F44198\u001F\u001FG0\u001E");
    // The source holds the link between other tab-separated fields, and showLink must receive the
    // link alone. The days 44198 and 44199 keep Oslo first after sorting.
    t.AddEvent(QStringLiteral("Oslo"), {}, 44198, QStringLiteral("2\tTEXT\t5\u001E3\t") + place + QStringLiteral("\tA"), {});
    t.AddEvent(QStringLiteral("Meeting"), {}, 44199, QStringLiteral("2\tTEXT\t9\u001E3\t3\u001EMeeting\u001F44199\u001F\u001FG0\u001E\tA"), {});
    t.PositionClick(1);
    t.SelectEvent(0);
    // The menu's states follow the selection only when they are updated, so each SelectEvent is
    // followed by this call.
    t.UpdateEventMenu();
    EXPECT_TRUE(t.ShowLocationItem->isEnabled());
    EXPECT_TRUE(t.AboveItem->isChecked());
    // A disabled action ignores trigger, so the check before it is needed for the result to mean
    // anything.
    t.ShowLocationItem->trigger();
    EXPECT_EQ(shown, QStringList{place});
    t.SelectEvent(1);
    t.UpdateEventMenu();
    EXPECT_FALSE(t.ShowLocationItem->isEnabled()) << "a time link has no place";
    EXPECT_TRUE(t.BelowItem->isChecked());
    t.PositionClick(2);
    t.SelectEvent(0);
    t.UpdateEventMenu();
    EXPECT_FALSE(t.AboveItem->isEnabled()) << "only the centre layout lets an event choose its side";
}

TEST_F(TimelineWindow, OptionsRecolourTheDefaultEventsAndAreKept) {
    TTimeLineDlg* t = make();
    {
        TTimeLineOptionsDlg options(*t->TimeLine);
        // Gives one event a colour of its own before the indicator colour changes, so that it no
        // longer carries the default.
        t->TimeLine->timeline.events[2].color = 0x123456;
        // Stands in for the colour picker: it fills in the colour and returns true for a confirmed
        // choice. Both buttons use it, hence the same value for indicator and background.
        options.chooseColor = [](TimelineFrm::TColor& c) {
            c = 0x00FF00;
            return true;
        };
        QTest::mouseClick(options.IndicatorColor, Qt::LeftButton);
        QTest::mouseClick(options.BkColor, Qt::LeftButton);
        options.RoundCorners->setChecked(true);
    }
    const auto& ev = t->TimeLine->timeline.events;
    EXPECT_EQ(ev[0].color, 0x00FF00);
    EXPECT_EQ(ev[2].color, 0x123456) << "an event coloured by the user keeps its colour";
    // The first window has to be gone before the next is built. Assigning in make would construct
    // the new one while the old still exists.
    dlg.reset();
    TTimeLineDlg* again = make();
    EXPECT_EQ(again->TimeLine->timeline.settings.background, 0x00FF00) << "kept in the settings";
    EXPECT_TRUE(again->TimeLine->timeline.settings.rounded);
    // New events start with the stored indicator colour, not with the built-in one.
    EXPECT_EQ(again->TimeLine->timeline.events[0].color, 0x00FF00);
}

}  // namespace

}  // namespace geo_dialogs_test
