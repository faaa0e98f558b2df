// Places and dates attached to passages, found again from the main window: a coding and a
// passage of the text carry geographic links; "List Hyperlinks..." lists them, follows a row to
// its passage, writes the places as a KML file that a GIS reader and an XML parser read back,
// and draws the dated links on a timeline appended to the report pages.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include "core/DataM.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/UiServices.h"
#include "document/Hyperlinks.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/document/DocumentLinks.h"
#include "forms/document/HyperlinkFrm.h"
#include "forms/core/CheckLists.h"
#include "forms/geo/ExportToGoogleFrm.h"
#include "forms/geo/GISMappingFrm.h"
#include "forms/geo/LinkRetrievalFrm.h"
#include "forms/geo/SearchGISFrm.h"
#include "forms/geo/TimelineFrm.h"
#include "forms/mainwindow/CasesPane.h"

namespace geo_links_journey_test {

namespace {

using codingtest::CodingWindow;

// Adds to the coding window what this journey needs: a ready-made answer to the link dialog, a
// listing of the report pages and a way to run outside programs on the exported file.
class GeoLinksJourney : public CodingWindow {
protected:
    // A geographic link from the link dialog: a place, its coordinates and a date range.
    std::function<int(THyperLinkDlg*)> place(const QString& name, const QString& lon, const QString& lat,
                                             const QDate& from, const QDate& to) {
        // Everything is captured by value, because the handler runs later, when the link dialog
        // opens, and the arguments of this call are gone by then.
        return [=](THyperLinkDlg* d) {
            // Entry 2 is the geographic link; the stored link text starts with the same 2, which
            // the test checks after creating the first one.
            d->Linktype->setCurrentIndex(2);
            d->LinkText->setText(name);
            d->GLongitude->setText(lon);
            d->GLatitude->setText(lat);
            // An invalid date leaves its box unticked. Passing {} as the second date therefore
            // makes a link for a single day, as for Oslo, instead of a range.
            d->isDate1->setChecked(from.isValid());
            if (from.isValid()) d->GDate1->setDate(from);
            d->isDate2->setChecked(to.isValid());
            if (to.isValid()) d->GDate2->setDate(to);
            d->Description->setPlainText(QStringLiteral("calm & quiet"));
            d->OkBtnClick();
            return d->result();
        };
    }
    // Gives one "title|type" string for each report page, with the title cut to 20 characters. The
    // type comes last so that a caller can look for it with endsWith. Walking the table leaves it
    // at its end.
    QStringList pageTypes() {
        QStringList types;
        TDataSet* out = parts->dataModule().OutTable;
        for (out->First(); !out->Eof(); out->Next())
            types << out->FieldByName(QStringLiteral("PageInfo"))->AsString().left(20) + u'|' +
                         out->FieldByName(QStringLiteral("PageType"))->AsString();
        return types;
    }
    // Returns what the program printed, normal output first and errors after it. If it does not
    // start or finish within 60 seconds, the result is empty and rc keeps the caller's value, so
    // the caller should set rc to a failing value beforehand.
    static QString run(const QString& program, const QStringList& args, int& rc) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000)) return {};
        rc = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    }
};

// Creates one link on a coding and one on plain text, then does all the work in the dialogs from a
// single handler and checks the results in three places: in the open dialogs, in the files
// written, and in the project after reopening it.
TEST_F(GeoLinksJourney, ListHyperlinksFollowsARowExportsKmlAndDrawsATimeline) {
    openWithCodes();
    // A coding in Alice's interview points at Brest, from March to April 1925.
    selectByKeys(19, 11);
    chooseCode(QStringLiteral("Joy"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    ASSERT_EQ(coding().margin().LocationList.size(), 1);
    TDocumentLinks& links = coding().links();
    // The hook answers in place of the user and is set before the menu command that opens the
    // dialog. It has to be replaced for the second link and is cleared afterwards, so that no
    // later dialog is filled with Oslo's data.
    links.execLinkDialog = place(QStringLiteral("Brest & harbour"), QStringLiteral("-4.49"), QStringLiteral("48.38"),
                                 QDate(1925, 3, 7), QDate(1925, 4, 1));
    popup(0, "CreateLink");
    // A link on a coding is kept with the coding's entry in the margin: the link type, the
    // separator U+001E and then the rest. The link made below on plain text goes into the
    // document's own hyperlinks instead.
    ASSERT_TRUE(coding().margin().LocationList.at(0).Hyperlink.startsWith(QStringLiteral("2\u001E")));
    // A passage of Bruno's text points at Oslo on one day of 2021.
    main->casesPane().NextCaseBtnClick();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    selectByText(QStringLiteral("the storm"));
    links.execLinkDialog = place(QStringLiteral("Oslo"), QStringLiteral("10.75"), QStringLiteral("59.91"), QDate(2021, 1, 2), {});
    item("CreateLink1")->trigger();
    ASSERT_EQ(doc().Hyperlinks().size(), 1);
    links.execLinkDialog = nullptr;
    save();

    QDir().mkpath(KMisc::PlacemarkPath);
    // The line holds name, latitude and longitude, parted by tabs; note that latitude comes first
    // here. The file's name without its extension is the location type picked in the search
    // dialog, so the file must exist before that dialog is opened.
    KMisc::SaveStringsToFile({QStringLiteral("Harbour, Brest\t48.38\t-4.49")}, KMisc::PlacemarkPath + QStringLiteral("Ports.loc"),
                             false);

    // The retrieval's file choosers and the desktop opener answer for the user.
    const QString kml = path(QStringLiteral("exports/places.kml"));
    QDir().mkpath(path(QStringLiteral("exports")));
    QStringList opened;
    ASSERT_TRUE(item("Listcoding1")->isEnabled());
    // These record what happened inside the dialogs. Checks in a handler that is never called
    // cannot fail, so the flags are tested after the menu command has returned.
    bool listed = false, timelineShown = false, linkControls = false;
    QStringList mapTopics, mapTopicsChecked, mapOpened;
    main->openUrl = [&](const QUrl& url) { mapOpened << url.toLocalFile(); };
    // One handler serves all the dialogs and is entered again while it is still running: the
    // clicks in the Link Retrieval branch at the end open the export, search, code, timeline and
    // map dialogs, which the branches before it answer. A dialog of an unknown type is rejected,
    // so it cannot hold up the test.
    main->execDialog = [&](QDialog* d) {
        // The dialogs are shown, so that their buttons take clicks as they do for the user.
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        if (auto* exportDlg = qobject_cast<TExportToGoogleDlg*>(d)) {
            // The same dialog class serves two purposes. Mode 1 asks for the settings of the KML
            // file, the other case for those of the timeline.
            if (exportDlg->Mode == 1) {
                EXPECT_EQ(exportDlg->windowTitle(), QStringLiteral("Exportation to Google Earth"));
                exportDlg->WithTime->setChecked(true);
                exportDlg->OpenAfterSave->setChecked(true);
                QTest::mouseClick(exportDlg->SaveBtn, Qt::LeftButton);
            } else {
                EXPECT_EQ(exportDlg->windowTitle(), QStringLiteral("Timeline Annotations Settings"));
                // With end dates on, a link with a range gives two events, which is why three
                // events are expected from two links. The expected annotations carry no date, in
                // keeping with the box cleared next.
                exportDlg->isEndDate->setChecked(true);
                exportDlg->AnoDate->setChecked(false);
                QTest::mouseClick(exportDlg->OkBtn, Qt::LeftButton);
            }
            return exportDlg->result();
        }
        if (auto* search = qobject_cast<TSearchGISDlg*>(d)) {
            search->LocationType->setCurrentIndex(search->LocationType->findText(QStringLiteral("Ports")));
            search->LocationTypeChange();
            QTest::keyClicks(search->Edit1, QStringLiteral("brest"));
            // The list of ports has a single entry, so the first row is "Harbour, Brest".
            search->ListBox1->setCurrentRow(0);
            QTest::mouseClick(search->OKbtn, Qt::LeftButton);
            return search->result();
        }
        if (auto* codes = qobject_cast<TSelectTreeForm*>(d)) {
            const QList<QTreeWidgetItem*> joy = codes->tree()->findItems(QStringLiteral("Joy"), Qt::MatchRecursive);
            EXPECT_EQ(joy.size(), 1);
            if (!joy.isEmpty()) joy.first()->setCheckState(0, Qt::Checked);
            QTest::mouseClick(codes->OkBtn(), Qt::LeftButton);
            return codes->result();
        }
        if (auto* timeline = qobject_cast<TTimeLineDlg*>(d)) {
            timelineShown = true;
            const auto& events = timeline->TimeLine->timeline.events;
            EXPECT_EQ(events.size(), 3) << "START and END of Brest, and Oslo";
            // The events are expected in order of date: March 1925, April 1925, January 2021. The
            // size is tested first because a failed EXPECT does not stop the code, and the indexes
            // below would then run past the end.
            if (events.size() == 3) {
                EXPECT_EQ(events[0].annotation, QStringLiteral("START - Brest & harbour"));
                EXPECT_EQ(events[1].annotation, QStringLiteral("END - Brest & harbour"));
                EXPECT_EQ(events[2].annotation, QStringLiteral("Oslo"));
            }
            const auto& v = timeline->TimeLine->timeline.view;
            // The visible range must take in whole years around the events, from the start of 1925
            // to the start of 2022.
            EXPECT_LE(v.min, kv::rt::EncodeDate(1925, 1, 1));
            EXPECT_GE(v.max, kv::rt::EncodeDate(2022, 1, 1));
            QTest::mouseClick(timeline->ZoomInBtn, Qt::LeftButton);
            EXPECT_TRUE(timeline->ZoomOutBtn->isEnabled());
            // Appends the timeline to the report pages; the effect is checked at the very end,
            // after the project has been reopened.
            QTest::mouseClick(timeline->ReportBtn, Qt::LeftButton);
            return int(QDialog::Accepted);
        }
        if (auto* map = qobject_cast<TGISMappingDlg*>(d)) {
            // Topics and states are copied out while the dialog exists and compared after the
            // journey is over.
            for (int i = 0; i < map->KeywordList->count(); ++i) mapTopics << map->KeywordList->item(i)->text();
            mapTopicsChecked = CheckLists::checkedItems(map->KeywordList);
            linkControls = map->AnoSize->isVisible() && !map->CoordinateList->isEnabled() && !map->VarList->isEnabled() &&
                           !map->isAggregateCase->isVisible();
            // The chosen size comes back as the last field of both point marker lines in the
            // settings file.
            map->AnoSize->setCurrentIndex(map->AnoSize->findText(QStringLiteral("32")));
            EXPECT_TRUE(map->OkBtn->isEnabled()) << "a link map needs no coordinate variables";
            QTest::mouseClick(map->OkBtn, Qt::LeftButton);
            return map->result();
        }
        auto* dlg = qobject_cast<TLinkRetrievalDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        listed = true;
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Link Retrieval"));
        // The chooser picks the first filter, KML, but returns a name ending in .xyz. The file
        // must still be written as places.kml, which the test sees from the name handed to
        // openFile.
        dlg->chooseSaveFile = [&](const QString& filter, int& index) {
            EXPECT_TRUE(filter.startsWith(QStringLiteral("Google Earth (*.kml)|*.kml|")));
            index = 1;
            return path(QStringLiteral("exports/places.xyz"));
        };
        dlg->openFile = [&](const QString& f) { opened << f; };
        // Only "Geographic location" is ticked: the area condition is offered; with the
        // time type it is not.
        EXPECT_TRUE(dlg->LType[2]->isChecked());
        EXPECT_TRUE(dlg->inArea->isEnabled());
        dlg->LType[3]->setChecked(true);
        EXPECT_FALSE(dlg->inArea->isEnabled());
        dlg->LType[3]->setChecked(false);
        // The page with the results is locked until a search has been run.
        EXPECT_FALSE(dlg->Notebook->isTabEnabled(1));
        EXPECT_TRUE(dlg->RunBtn->isEnabled());
        // Links on codings of Joy: Alice's only.
        EXPECT_FALSE(dlg->SelectCode->isEnabled());
        dlg->inCodeMarks->setChecked(true);
        EXPECT_TRUE(dlg->SelectCode->isEnabled());
        // Opens the code tree, where the handler ticks Joy. Once codes are chosen, the code
        // condition is switched on without a click of its own.
        QTest::mouseClick(dlg->SelectCode, Qt::LeftButton);
        EXPECT_TRUE(dlg->WithCode->isChecked());
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
        EXPECT_EQ(dlg->HitGrid->rowCount(), 1);
        // A search moves on to the results page, so the test goes back to the conditions before
        // changing them.
        dlg->Notebook->setCurrentIndex(0);
        // Looks at links on codings and on plain text alike. The last search below finds Bruno's
        // link, which has no code, so the choice of Joy no longer narrows the list.
        dlg->inBoth->setChecked(true);
        // Within 10 km of a port of the user's location lists: Brest only.
        dlg->inArea->setChecked(true);
        dlg->Radius->setText(QStringLiteral("10"));
        // The port picked in the search dialog fills in the centre of the area. Oslo lies far more
        // than 10 km from it and drops out.
        QTest::mouseClick(dlg->SearchGIS, Qt::LeftButton);
        EXPECT_EQ(dlg->GLatitude->text(), QStringLiteral("48.38"));
        EXPECT_EQ(dlg->GLongitude->text(), QStringLiteral("-4.49"));
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
        EXPECT_EQ(dlg->HitGrid->rowCount(), 1);
        dlg->Notebook->setCurrentIndex(0);
        dlg->inArea->setChecked(false);
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
        EXPECT_TRUE(dlg->Notebook->isTabEnabled(1));
        EXPECT_EQ(dlg->Notebook->currentIndex(), 1);
        QTableWidget* grid = dlg->HitGrid;
        EXPECT_EQ(grid->rowCount(), 2);
        // Leaves early when a row is missing, because item() would return null for it in the
        // checks below.
        if (grid->rowCount() != 2) return int(QDialog::Rejected);
        EXPECT_EQ(grid->item(0, 1)->text().trimmed(), QStringLiteral("Case #1")) << "the case descriptor";
        EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("Joy"));
        EXPECT_EQ(grid->item(0, 5)->text(), QStringLiteral("Brest & harbour"));
        // The stored 48.38 is shown in degrees, minutes and seconds: 0.38 of a degree is 22.8
        // minutes, and 0.8 of a minute is 48 seconds.
        EXPECT_EQ(grid->item(0, 7)->text(), QString::fromUtf16(u"48° 22' 48.00\" N"));
        EXPECT_EQ(grid->item(0, 11)->text(), QStringLiteral("the harbour"));
        EXPECT_EQ(grid->item(1, 1)->text().trimmed(), QStringLiteral("Case #2"));
        // Bruno's link sits on a passage without a coding, so its code column is empty.
        EXPECT_EQ(grid->item(1, 3)->text(), QString());
        EXPECT_TRUE(grid->isColumnHidden(0));
        // Selecting Alice's row brings her passage back into the main window.
        grid->setCurrentCell(0, 1);
        EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Alice"))) << doc().Text().toStdString();
        EXPECT_EQ(doc().SelText(), QStringLiteral("the harbour"));
        grid->setCurrentCell(1, 1);
        EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
        EXPECT_EQ(doc().SelText(), QStringLiteral("the storm"));

        EXPECT_TRUE(dlg->GoogleBtn->isEnabled());
        // The click runs the whole export before it returns: settings dialog, file chooser,
        // writing and opening of the file.
        QTest::mouseClick(dlg->GoogleBtn, Qt::LeftButton);
        EXPECT_TRUE(dlg->TimeLineBtn->isEnabled());
        QTest::mouseClick(dlg->TimeLineBtn, Qt::LeftButton);
        // "Map items": both places handed to the mapping dialog, whose map the desktop opens.
        EXPECT_TRUE(dlg->GeovantBtn->isEnabled());
        QTest::mouseClick(dlg->GeovantBtn, Qt::LeftButton);

        // A row dropped from the list comes back with Ctrl+Z.
        grid->setCurrentCell(0, 1);
        // This button takes the row off the list and leaves the link in the document, so the undo
        // can bring it back to its old position. LinkDelete further down removes the link itself.
        QTest::mouseClick(dlg->DelBtn, Qt::LeftButton);
        EXPECT_EQ(grid->rowCount(), 1);
        QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(grid->rowCount(), 2);
        EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("Joy"));

        // Bruno's place is renamed with the main window's link editor; the row follows.
        grid->setCurrentCell(1, 1);
        // The new answer changes the name alone and leaves coordinates and date as the editor
        // loaded them. The current row decides which link is edited, so row 1 is selected first.
        links.execLinkDialog = [](THyperLinkDlg* l) {
            l->LinkText->setText(QStringLiteral("Oslo harbour"));
            l->OkBtnClick();
            return l->result();
        };
        EXPECT_TRUE(dlg->LinkEdit->isEnabled());
        QTest::mouseClick(dlg->LinkEdit, Qt::LeftButton);
        links.execLinkDialog = nullptr;
        EXPECT_EQ(grid->item(1, 5)->text(), QStringLiteral("Oslo harbour"));
        // Alice's link goes, after the question.
        grid->setCurrentCell(0, 1);
        // The answer must be waiting before the click, since the question is asked while the click
        // is being handled.
        ui.answers = {UiServices::mrYes};
        QTest::mouseClick(dlg->LinkDelete, Qt::LeftButton);
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to delete this link?"));
        EXPECT_EQ(grid->rowCount(), 1);
        return int(QDialog::Accepted);
    };
    item("Listcoding1")->trigger();
    main->execDialog = nullptr;
    ASSERT_TRUE(listed);
    EXPECT_TRUE(timelineShown);
    EXPECT_EQ(opened, QStringList{kml}) << "the extension follows the chosen filter; opened after saving";

    // The map viewer's settings and table: the links on no coding under an empty topic, each
    // row's icon drawn beside them, coordinates in degrees and dates as day numbers.
    EXPECT_EQ(mapTopics, (QStringList{QString(), QStringLiteral("Joy")}));
    EXPECT_EQ(mapTopicsChecked, mapTopics);
    EXPECT_TRUE(linkControls);
    // U+001F parts the items within a line of the settings file. "TOPICS=" followed directly by it
    // means that the first topic is the empty one.
    const QString u(QChar(0x1F));
    const QString ini = QString::fromLatin1(kvtest::TempDirTest::readFile(KMisc::TempPath + QStringLiteral("GISTemp.ini")));
    EXPECT_TRUE(ini.contains("TOPICS=" + u + "Joy\r\nCOORDINATES=1\r\nCOORDINATE FIELDS=LATITUDE" + u +
                             "LONGITUDE\r\nTOPIC FIELD=CODE\r\nCASE FIELD=CASE\r\nDATES=DATE" + u + "TO DATE\r\n"))
        << ini.toStdString();
    const QStringList points = ini.section(QStringLiteral("[POINT MARKERS]\r\n"), 1).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(points.size(), 2) << ini.toStdString();
    EXPECT_TRUE(points[0].startsWith("Line#1=Joy" + u + "1" + u)) << points[0].toStdString();
    EXPECT_TRUE(points[1].startsWith("Line#2=" + u + "1" + u)) << points[1].toStdString();
    EXPECT_TRUE(points[0].endsWith(u + "32"));
    // Split at the separator, a marker line gives "Line#1=Joy", then "1", then the name of the
    // icon file, so the icon is item 2. The name is relative to the temporary folder.
    const QString icon = points[0].split(u).value(2);
    EXPECT_TRUE(icon.endsWith(QStringLiteral(".png")));
    EXPECT_FALSE(QImage(KMisc::TempPath + icon).isNull()) << icon.toStdString();
    const QStringList table = QString::fromLatin1(kvtest::TempDirTest::readFile(KMisc::TempPath + QStringLiteral("GISTemp.tab")))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One header line and one line for each of the two links.
    ASSERT_EQ(table.size(), 3);
    const QStringList header = table[0].split(u'\t');
    EXPECT_EQ(header.mid(0, 4), (QStringList{"CASE", "DOCUMENT", "CODE", "LINK_TYPE"}));
    const QStringList brest = table[1].split(u'\t');
    // Columns are looked up by name, so their order may change. A missing column gives index -1,
    // for which value() returns an empty string, and the check fails without a crash. The lookup
    // of DATE needs the whole name and does not stop at TO DATE.
    EXPECT_EQ(brest.value(int(header.indexOf(QStringLiteral("LATITUDE")))), QStringLiteral("48.38"));
    EXPECT_EQ(brest.value(int(header.indexOf(QStringLiteral("LONGITUDE")))), QStringLiteral("-4.49"));
    EXPECT_EQ(brest.value(int(header.indexOf(QStringLiteral("DATE")))), QString::number(double(kv::rt::EncodeDate(1925, 3, 7))));
    ASSERT_EQ(mapOpened.size(), 1);
    const QString map = QString::fromUtf8(kvtest::TempDirTest::readFile(mapOpened[0]));
    // KML puts longitude before latitude, the reverse of the order in the location file.
    EXPECT_TRUE(map.contains(QStringLiteral("<coordinates>-4.49,48.38</coordinates>"))) << map.toStdString();
    EXPECT_TRUE(map.contains(QStringLiteral("<coordinates>10.75,59.91</coordinates>"))) << map.toStdString();

    // The written file, read back.
    QFile f(kml);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("<name>Brest &amp; harbour</name>")));
    // A link with two dates becomes a time span, one with a single date a time stamp.
    EXPECT_TRUE(text.contains(QStringLiteral("<TimeSpan><begin>1925-03-07</begin><end>1925-04-01</end></TimeSpan>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<TimeStamp><when>2021-01-02</when></TimeStamp>")));
    // The export writes its numbers in exponent form: 4.838 times ten to the first power is 48.38.
    EXPECT_TRUE(text.contains(QStringLiteral("<coordinates>-4.49000000000000E+0000, 4.83800000000000E+0001</coordinates>")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(path())) << "no local folder in the file";
    const QString ogrinfo = QStandardPaths::findExecutable(QStringLiteral("ogrinfo"));
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    // The outside readers are optional: if either is not installed, both checks are left out and
    // the text checks above must do.
    if (!ogrinfo.isEmpty() && !xmllint.isEmpty()) {
        // Starts as a failure, so that an xmllint that never finishes is not taken for a success.
        int rc = -1;
        QString out = run(xmllint, {QStringLiteral("--noout"), kml}, rc);
        EXPECT_EQ(rc, 0) << out.toStdString();
        out = run(ogrinfo, {QStringLiteral("-ro"), QStringLiteral("-al"), kml}, rc);
        EXPECT_EQ(rc, 0) << out.toStdString();
        EXPECT_EQ(out.count(QStringLiteral("POINT (")), 2) << out.toStdString();
        // The pattern allows further digits after -4.49, because the reader may print the number
        // with more places than were entered.
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("POINT \\(-4\\.49\\d* 48\\.38")))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Brest & harbour"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("1925/03/07"))) << out.toStdString();
    }

    // The timeline page, the renamed place and the removed link are kept after saving and
    // reopening.
    save();
    reopen();
    // Reopening starts at Alice's case. Deleting the link emptied it but kept the coding, so the
    // margin still has its entry.
    EXPECT_TRUE(coding().margin().LocationList.at(0).Hyperlink.isEmpty());
    main->casesPane().NextCaseBtnClick();
    ASSERT_EQ(doc().Hyperlinks().size(), 1);
    // The document holds just a stamp as the link's target. The key taken from it finds the link's
    // record, where the new name stands between the type and the next separator.
    EXPECT_TRUE(parts->dataModule().GetLink(HyperlinkFrm::KeyOfStamp(doc().Hyperlinks().first().target))
                    .startsWith(QStringLiteral("2\u001EOslo harbour\u001F")));
    const QStringList pages = pageTypes();
    // The page appended by the timeline's report button is recognised by its type, 8, wherever it
    // stands among the pages.
    EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [](const QString& p) { return p.endsWith(QStringLiteral("|8")); }))
        << pages.join(u' ').toStdString();
}

}  // namespace

}  // namespace geo_links_journey_test
