// Dates and places found in the documents from the main window: "Date && Location..." searches
// two interviews against a zipped gazetteer, the user teaches it which Paris a passage means and
// adds a third Paris, reviews a hit naming several towns, removes and brings back a hit, and codes every hit with a tag;
// the codings and their geographic links are saved and found again after reopening.

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/UiServices.h"
#include "document/LinkCommands.h"
#include "forms/core/CheckLists.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/geo/DisambiguateLocationFrm.h"
#include "forms/geo/LocationFinderFrm.h"
#include "forms/geo/SearchGISFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/retrieval/HitListFrm.h"
#include "geo/LocationLists.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"

namespace extractor_journey_test {

namespace {

// Runs the date and location search inside a hook that takes the place of showing a modal dialog.
// Triggering the menu item calls main->execDialog with the finder, and each test plays the user
// there: it sets the search, clicks buttons and checks the hit rows. Those clicks open further
// dialogs, which enter the same hook again, so the hook first sorts dialogs by type and treats the
// finder last. Local flags record which branches ran. Once the finder returns, the project is
// saved and reopened, and the links are read back case by case from the shown document.
const QChar kNbsp(0x00A0);

// The helpers build expected values in the exact form the grid and the link store use, so that
// whole strings can be compared instead of fragments.
class ExtractorJourney : public codingtest::CodingWindow {
protected:
    // The texts are chosen for their hits. Alice's first paragraph has a full date and a town with
    // one match, her second a town with two matches, and Bruno's first the same ambiguous town
    // without a helpful word nearby. "that year" and Bruno's second paragraph must give no hit.
    void makeProject() override {
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), parts->dataModule(), study,
            {{QStringLiteral("Alice"),
              QStringLiteral("On March 5 1998 Alice sailed from Brest.\r\nShe later lived in Paris near the river."), {1}},
             {QStringLiteral("Bruno"), QStringLiteral("Bruno moved to Paris that year.\r\nNothing happened then."), {2}}},
            extraVariables));
    }
    // The name is joined without a separator, so PlacemarkPath has to end with one.
    QString gazetteer() const { return KMisc::PlacemarkPath + QStringLiteral("Towns.locx"); }
    // Place names in the grid and in the location boxes carry no-break spaces, so "Paris, France"
    // is compared with U+00A0 after the comma. An exact search with an ordinary space would not
    // find the item. Menu captions, messages and stored links use ordinary spaces and are compared
    // without this helper.
    static QString place(const char* name) { return QString::fromUtf8(name).replace(u' ', kNbsp); }
    // Every place in a Location cell ends with its own line break, the last one too. A hit with
    // two towns is therefore the plain concatenation of two cell() values.
    static QString cell(const char* name) { return place(name) + QStringLiteral("\r\n"); }
    // The cell of a hit row under a title.
    static QString at(const HitList::Rows& rows, int row, const char* title) {
        // Row 0 holds the titles, so hits start at row 1. The column is looked up by title because
        // the set of columns changes with the search. A row out of range or an absent title gives
        // an empty string, not a crash.
        return rows.value(row).value(int(rows.value(0).indexOf(QString::fromLatin1(title))));
    }
    // The links of the codings of the current document, by code and place.
    QStringList codingLinks() {
        // Reads only the document on screen, so the wanted case has to be shown before the call. A
        // coding without a link still appears, as its code followed by a bare bar.
        QStringList out;
        for (const QString& name : doc().BookmarkList()) {
            const QString link = parts->dataModule().GetLink(HyperlinkFrm::CodingKey(name));
            out << name.section(u':', 0, 0) + u'|' + link;
        }
        // Sorted so that the expected lists don't depend on the order of the bookmarks.
        out.sort();
        return out;
    }
};

TEST_F(ExtractorJourney, FindsDatesAndPlacesReviewsThemAndTagsEveryHit) {
    openWithCodes();
    QDir().mkpath(KMisc::PlacemarkPath);
    // Each line is name, latitude and longitude separated by tabs. The fourth field, the terms
    // that speak for a place, is absent at first, which leaves the two towns called Paris equally
    // likely.
    ASSERT_TRUE(SearchGISFrm::SaveLocationFile(
        gazetteer(), {"Brest, France\t48.39\t-4.49", "Paris, France\t48.86\t2.35", "Paris, Texas\t33.66\t-95.55"}));
    ASSERT_TRUE(item("TimeLocation")->isEnabled());

    const kv::rt::TFormatSettings fs = parts->dataModule().FormatSettings;
    // The expected date is formatted with the project's own settings, since the grid shows dates
    // that way and a literal would tie the test to one locale.
    const QString march5 = kv::rt::DateToStr(kv::rt::EncodeDate(1998, 3, 5), fs);
    // Set inside the hook and checked later. Without them, a dialog that never opened would skip
    // its expectations silently and the test would still pass.
    bool shown = false, reviewed = false, rulesEdited = false, newPlace = false;
    // The returned value stands for the dialog's result. The hook is entered again while the
    // finder branch is still running, so a nested dialog has finished by the time the click or
    // trigger that opened it returns.
    main->execDialog = [&](QDialog* d) {
        // The dialog must really be on screen: isVisible() is false for every child of a hidden
        // window, which would make the visibility checks below meaningless.
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        if (auto* rules = qobject_cast<TLocationRulesDlg*>(d)) {
            // One dialog class serves two purposes: mode 1 enters a new place, otherwise the terms
            // of an existing place are edited.
            if (rules->LocationMode == 1) {
                // A new place, its coordinates pasted from a placemark copied as KML.
                newPlace = true;
                EXPECT_EQ(rules->LocationName->text(), QStringLiteral("Paris"));
                EXPECT_TRUE(rules->GLatitude->isVisible());
                EXPECT_FALSE(rules->LocationName->isReadOnly());
                rules->LocationName->setText(QStringLiteral("Paris, Kentucky"));
                EXPECT_FALSE(rules->OkBtn->isEnabled()) << "a latitude of 0";
                // KML writes longitude before latitude, so "-84.25,38.21,0" has to arrive as
                // latitude 38.21 and longitude -84.25. The placemark has a name of its own, yet
                // the name typed before must survive, as the list of places shows afterwards.
                QGuiApplication::clipboard()->setText(QStringLiteral(
                    "<kml><Placemark><name>Paris &amp; Bourbon</name><Point><coordinates>-84.25,38.21,0</coordinates>"
                    "</Point></Placemark></kml>"));
                // No V is sent: Ctrl going down and up is enough for the fields to be filled.
                QTest::keyPress(rules->LocationName, Qt::Key_Control, Qt::ControlModifier);
                QTest::keyRelease(rules->LocationName, Qt::Key_Control, Qt::NoModifier);
                EXPECT_EQ(rules->GLatitude->text(), QStringLiteral("38.21"));
                EXPECT_EQ(rules->GLongitude->text(), QStringLiteral("-84.25"));
                EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()) << "the placemark was taken";
                QTest::mouseClick(rules->OkBtn, Qt::LeftButton);
                return rules->result();
            }
            rulesEdited = true;
            EXPECT_EQ(rules->LocationName->text(), QStringLiteral("Paris, France"));
            EXPECT_TRUE(rules->LocationName->isReadOnly());
            EXPECT_FALSE(rules->GLatitude->isVisible()) << "coordinates are for a new place only";
            // Terms are entered one per line and stored joined by semicolons, here as
            // "river;Seine".
            rules->LocationTerms->setPlainText(QStringLiteral("river\nSeine"));
            QTest::mouseClick(rules->OkBtn, Qt::LeftButton);
            return rules->result();
        }
        if (auto* dis = qobject_cast<TDisambiguateLocationDlg*>(d)) {
            EXPECT_EQ(dis->windowTitle(), QStringLiteral("Disambiguate Location"));
            EXPECT_EQ(dis->LocationList->count(), 2);
            dis->LocationList->setCurrentRow(0);
            // Edit and New each open the rules dialog through this same hook, first for the French
            // town in row 0 and then for a new place. The memo and the list can be checked right
            // after each click.
            QTest::mouseClick(dis->EditBtn, Qt::LeftButton);
            EXPECT_EQ(dis->AssociatedMemo->toPlainText(), QStringLiteral("river\nSeine"));
            QTest::mouseClick(dis->NewBtn, Qt::LeftButton);
            EXPECT_EQ(dis->LocationList->count(), 3);
            EXPECT_EQ(dis->LocationList->currentItem()->text(), QStringLiteral("Paris, Kentucky"));
            QTest::mouseClick(dis->OkBtn, Qt::LeftButton);
            return dis->result();
        }
        if (auto* ask = qobject_cast<TCodeAndLinkDlg*>(d)) {
            // Only Bruno's hit is still ambiguous here, because the rule about the river has
            // already settled Alice's.
            EXPECT_EQ(ask->Label->text(),
                      QStringLiteral("Some hits (1) contain multiple locations! How do you want to process them?"));
            // The third choice asks for a place hit by hit, which brings up the dialog handled
            // next.
            ask->Choice[2]->setChecked(true);
            QTest::mouseClick(ask->OkBtn, Qt::LeftButton);
            return ask->result();
        }
        if (auto* choose = qobject_cast<TChooseLocationDlg*>(d)) {
            reviewed = true;
            // Three candidates, as the town added earlier counts too.
            EXPECT_EQ(choose->LocationList->count(), 3);
            EXPECT_EQ(choose->LocationList->currentIndex(), -1) << "none chosen for the user";
            choose->LocationList->setCurrentIndex(choose->LocationList->findText(place("Paris, Texas")));
            QTest::mouseClick(choose->OkBtn, Qt::LeftButton);
            return choose->result();
        }
        auto* dlg = qobject_cast<TLocationFinderDlg*>(d);
        // A dialog the test does not expect is rejected, so it cannot block the run.
        if (!dlg) return int(QDialog::Rejected);
        shown = true;
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Date and Location Extractor"));
        // The second page holds the hits and stays closed until a search has run.
        EXPECT_FALSE(dlg->Notebook->isTabEnabled(1));
        EXPECT_EQ(CheckLists::checkedItems(dlg->MemoList).size(), 1) << "the document shown is ticked";
        EXPECT_FALSE(dlg->LocationType->isEnabled());
        dlg->isLocation->setChecked(true);
        EXPECT_TRUE(dlg->LocationType->isEnabled());
        dlg->LocationType->setCurrentIndex(dlg->LocationType->findText(QStringLiteral("Towns")));
        dlg->LocationTypeChange();
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
        EXPECT_EQ(dlg->Notebook->currentIndex(), 1);
        // This is a copy of the rows at this moment. It has to be fetched again after each search
        // or edit, or the checks would read old hits.
        HitList::Rows rows = dlg->hits().rows();
        EXPECT_EQ(rows.value(0), QStringList({"", "Case #", "Case", "Variable", "Type", "Date", "Location", "Text"}));
        EXPECT_EQ(rows.size(), 4) << "Alice's two paragraphs and Bruno's first";
        // Leaves early because the rows below are addressed by number. ASSERT macros can't be used
        // here, since they return without a value and this lambda returns an int.
        if (rows.size() != 4) return int(QDialog::Rejected);
        EXPECT_EQ(at(rows, 1, "Type"), QStringLiteral("Full date"));
        EXPECT_EQ(at(rows, 1, "Date"), march5);
        EXPECT_EQ(at(rows, 1, "Location"), cell("Brest, France"));
        // Each matched word is put in capitals and in its own bold tags, so the three parts of the
        // date are marked separately.
        EXPECT_EQ(at(rows, 1, "Text"), QStringLiteral("On <B>MARCH</B> <B>5</B> <B>1998</B> Alice sailed from <B>BREST</B>."));
        EXPECT_EQ(at(rows, 2, "Location"), cell("Paris, France") + cell("Paris, Texas"));
        EXPECT_EQ(at(rows, 3, "Location"), cell("Paris, France") + cell("Paris, Texas"));
        EXPECT_EQ(at(rows, 3, "Case #"), QStringLiteral("2"));

        // Selecting Alice's second hit selects its paragraph in the main window; its places
        // wait in the location editor.
        dlg->HitGrid->setCurrentCell(1, 1);
        // Grid rows leave out the titles: grid row 1 is row 2 of rows(), Alice's Paris paragraph.
        EXPECT_TRUE(doc().SelText().startsWith(QStringLiteral("She later lived in Paris")));
        EXPECT_TRUE(dlg->LocationEditorPanel->isVisible());
        EXPECT_FALSE(dlg->DateEditorPanel->isVisible());
        EXPECT_EQ(dlg->LocationEditor->itemText(0), QStringLiteral("Select a location"));
        dlg->CodeList2->setCurrentIndex(dlg->CodeList2->findText(QStringLiteral("Joy")));
        EXPECT_TRUE(dlg->TagBtn->isChecked());
        EXPECT_FALSE(dlg->CodeBtn2->isEnabled()) << "two towns of one name: not tagged at once";
        // Coding all stays possible with ambiguous hits, because that command first asks what to
        // do with them.
        EXPECT_TRUE(dlg->CodeAllBtn2->isEnabled());

        // The river speaks for the French town: the rule is stored in the zipped list, and a
        // new search keeps that town alone for Alice but both for Bruno.
        dlg->PopupMenu2->findChild<QAction*>(QStringLiteral("Disambiguate1"))->trigger();
        EXPECT_TRUE(rulesEdited);
        QStringList lines;
        QString from;
        // The list is requested under its plain extension, and the last argument receives the name
        // of the file that was really read.
        SearchGISFrm::LoadLocationFile(KMisc::PlacemarkPath + QStringLiteral("Towns.loc"), lines, &from);
        EXPECT_EQ(from, gazetteer()) << "a zipped list stays zipped";
        EXPECT_TRUE(lines.contains(QStringLiteral("Paris, France\t48.86\t2.35\triver;Seine"))) << lines.join(u'|').toStdString();
        // The new place ends with a tab because its list of terms is empty.
        EXPECT_TRUE(lines.contains(QStringLiteral("Paris, Kentucky\t38.21\t-84.25\t"))) << "the new place is stored";
        dlg->Notebook->setCurrentIndex(0);
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
        rows = dlg->hits().rows();
        // "near the river" contains a term of the French town, so its rivals drop out. Bruno's
        // paragraph has no such term and keeps all three, with the added town sorted in between
        // and not put last.
        EXPECT_EQ(at(rows, 2, "Location"), cell("Paris, France"));
        EXPECT_EQ(at(rows, 3, "Location"), cell("Paris, France") + cell("Paris, Kentucky") + cell("Paris, Texas"));

        // A hit dropped from the list comes back with Ctrl+Z.
        dlg->HitGrid->setCurrentCell(0, 1);
        EXPECT_TRUE(dlg->DateEditorPanel->isVisible());
        QTest::mouseClick(dlg->DelBtn, Qt::LeftButton);
        // NbHits leaves out the title row, so three hits become two.
        EXPECT_EQ(dlg->hits().NbHits(), 2);
        QTest::keyClick(dlg->HitGrid, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(dlg->hits().NbHits(), 3);
        // Undo puts the hit back in its old position, not at the end.
        EXPECT_EQ(at(dlg->hits().rows(), 1, "Location"), cell("Brest, France"));

        // Code all with tags: Bruno's two towns are reviewed first, and nothing is coded yet.
        dlg->CodeList2->setCurrentIndex(dlg->CodeList2->findText(QStringLiteral("Joy")));
        // This click only settles the ambiguous hits, through the two nested dialogs. Coding needs
        // a second click, so the user can look at the result first.
        QTest::mouseClick(dlg->CodeAllBtn2, Qt::LeftButton);
        EXPECT_TRUE(reviewed);
        EXPECT_EQ(at(dlg->hits().rows(), 3, "Location"), cell("Paris, Texas"));
        EXPECT_TRUE(codings().isEmpty());
        // Again: every hit has one place now; after yes each is coded and tagged.
        ui.answers = {UiServices::mrYes};
        QTest::mouseClick(dlg->CodeAllBtn2, Qt::LeftButton);
        EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to code all 3 hits?"));
        return int(QDialog::Accepted);
    };
    item("TimeLocation")->trigger();
    // The hook refers to local variables of this test and must not be left in place for dialogs
    // that open later.
    main->execDialog = nullptr;
    ASSERT_TRUE(shown);
    EXPECT_TRUE(newPlace);
    save();
    reopen();

    // Separators inside a stored link: character 30 encloses the content and character 31 divides
    // its fields.
    const QChar f(30), p(31);
    // Links hold the date as a number, not as the text shown in the grid.
    const QString day = kv::rt::FloatToStr(kv::rt::EncodeDate(1998, 3, 5), parts->dataModule().FormatSettings);
    main->casesPane().MoveToRecord(1);
    main->casesPane().ReadRecord();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("On March")));
    // A place link starts with 2 and gives longitude before latitude, the reverse of the
    // gazetteer. The date follows; a hit without one leaves the field empty but keeps its
    // separators, hence three in a row for Paris.
    EXPECT_EQ(codingLinks(),
              QStringList({"Joy|2" + QString(f) + "Brest, France" + p + "-4.49" + p + "48.39" + p + day + p + p + "G0" + f,
                           "Joy|2" + QString(f) + "Paris, France" + p + "2.35" + p + "48.86" + p + p + p + "G0" + f}));
    main->casesPane().NextCaseBtnClick();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    EXPECT_EQ(codingLinks(),
              QStringList({"Joy|2" + QString(f) + "Paris, Texas" + p + "-95.55" + p + "33.66" + p + p + p + "G0" + f}));
}

// The location menu's edits, the date editor, "Do not code those hits", and a hit tagged with
// its date alone.
TEST_F(ExtractorJourney, EditsHitsAndCodesThemAsTheUserChose) {
    openWithCodes();
    QDir().mkpath(KMisc::PlacemarkPath);
    // Written without any terms, so both Paris hits stay ambiguous throughout this test.
    ASSERT_TRUE(SearchGISFrm::SaveLocationFile(
        gazetteer(), {"Brest, France\t48.39\t-4.49", "Paris, France\t48.86\t2.35", "Paris, Texas\t33.66\t-95.55"}));
    bool shown = false, selected = false;
    main->execDialog = [&](QDialog* d) {
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        if (auto* ask = qobject_cast<TCodeAndLinkDlg*>(d)) {
            EXPECT_TRUE(ask->Label->text().startsWith(QStringLiteral("Some hits (2) contain")));
            EXPECT_TRUE(ask->Choice[0]->isChecked()) << "not coding them is the default";
            // Accepted without touching a choice, so the default applies: the two ambiguous hits
            // are passed over and only the Brest hit is coded.
            QTest::mouseClick(ask->OkBtn, Qt::LeftButton);
            return ask->result();
        }
        if (auto* select = qobject_cast<TSelectLocationDlg*>(d)) {
            selected = true;
            // Every place starts out ticked; "CheckOnly1" then leaves just the current row, the
            // French town.
            EXPECT_EQ(select->unchecked(), QStringList());
            select->LocationList->setCurrentRow(0);
            select->findChild<QAction*>(QStringLiteral("CheckOnly1"))->trigger();
            QTest::mouseClick(select->OkBtn, Qt::LeftButton);
            return select->result();
        }
        auto* dlg = qobject_cast<TLocationFinderDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        shown = true;
        dlg->isLocation->setChecked(true);
        dlg->LocationType->setCurrentIndex(dlg->LocationType->findText(QStringLiteral("Towns")));
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
        EXPECT_EQ(dlg->hits().NbHits(), 3);
        if (dlg->hits().NbHits() != 3) return int(QDialog::Rejected);
        dlg->CodeList2->setCurrentIndex(dlg->CodeList2->findText(QStringLiteral("Fear")));

        // Only the hit naming one place is coded; the two with two towns are left.
        ui.answers = {UiServices::mrYes};
        QTest::mouseClick(dlg->CodeAllBtn2, Qt::LeftButton);
        EXPECT_EQ(dlg->multiMode(), LocationFinder::MultiMode::Skip);

        // Bruno's hit keeps the French town only, here and, after yes, in Alice's hit too.
        dlg->HitGrid->setCurrentCell(2, 1);
        // The answer must be queued before the action, because the question is asked while
        // trigger() is still running.
        ui.answers = {UiServices::mrYes};
        dlg->PopupMenu2->findChild<QAction*>(QStringLiteral("Select1"))->trigger();
        EXPECT_TRUE(selected);
        EXPECT_TRUE(ui.messages.back().message.startsWith(
            QStringLiteral("Do you want to delete all other references to the following location(s)?")));
        EXPECT_TRUE(ui.messages.back().message.endsWith(QStringLiteral("Paris, Texas")));
        HitList::Rows rows = dlg->hits().rows();
        // Row 2 is Alice's hit. It was not the selected one and changes only because of the yes.
        EXPECT_EQ(at(rows, 2, "Location"), cell("Paris, France"));
        EXPECT_EQ(at(rows, 3, "Location"), cell("Paris, France"));

        // Alice's Paris goes from her hit only: with neither place nor date the hit leaves.
        dlg->HitGrid->setCurrentCell(1, 1);
        EXPECT_EQ(dlg->LocationEditor->count(), 1) << "one place: no \"Select a location\"";
        // The menu is never opened on screen, so its signal is sent by hand to bring captions and
        // enabled states up to date for the current hit.
        emit dlg->PopupMenu2->aboutToShow();
        auto* remove = dlg->PopupMenu2->findChild<QAction*>(QStringLiteral("Deleteselected1"));
        EXPECT_EQ(remove->text(), QStringLiteral("Remove \"Paris, France\""));
        EXPECT_FALSE(dlg->PopupMenu2->findChild<QAction*>(QStringLiteral("RemoveOther"))->isEnabled());
        ui.answers = {UiServices::mrNo};
        remove->trigger();
        // The count covers the other hits only: Bruno's is the one reference left.
        EXPECT_EQ(ui.messages.back().message,
                  QStringLiteral("Paris, France was found 1 time(s)!\r\n\r\nDo you want to delete all other references?"));
        EXPECT_EQ(dlg->hits().NbHits(), 2);
        // With Alice's hit gone, Bruno's has moved up from row 3 to row 2.
        EXPECT_EQ(at(dlg->hits().rows(), 2, "Location"), cell("Paris, France")) << "Bruno's hit keeps it";

        // The first hit loses its date and then its place, and with them its row.
        dlg->HitGrid->setCurrentCell(0, 1);
        EXPECT_TRUE(dlg->DateEditorPanel->isVisible());
        QTest::mouseClick(dlg->DeleteDateBtn, Qt::LeftButton);
        EXPECT_EQ(dlg->hits().NbHits(), 2) << "its place keeps it";
        EXPECT_EQ(at(dlg->hits().rows(), 1, "Type"), QString());
        // A right click over "Location" opens the location menu, elsewhere the copy menu.
        auto cellAt = [dlg](int gridRow, const char* title) {
            // The column is found by its title in the data and turned into a point inside the
            // cell, since the menu is chosen by where the click lands.
            const int logical = int(dlg->hits().rows().value(0).indexOf(QString::fromLatin1(title)));
            return dlg->HitGrid->visualRect(dlg->HitGrid->model()->index(gridRow, logical)).center();
        };
        QStringList menus;
        // Stands in for showing a popup: it notes the menu's name and triggers one action. The
        // copy menu has no object name, which is why the first entry recorded is empty.
        dlg->popupMenu = [&menus](QMenu* menu, const QPoint&) {
            menus << menu->objectName();
            const char* pick = menu->objectName() == QLatin1String("PopupMenu2") ? "Deleteall1" : "Copytoclipboard1";
            menu->findChild<QAction*>(QString::fromLatin1(pick))->trigger();
        };
        emit dlg->HitGrid->customContextMenuRequested(cellAt(1, "Text"));
        EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Bruno moved to")));
        emit dlg->HitGrid->customContextMenuRequested(cellAt(0, "Location"));
        EXPECT_EQ(menus, QStringList({"", "PopupMenu2"}));
        // The first hit had already lost its date, so removing its places leaves nothing to keep
        // it. Two hits become one.
        EXPECT_EQ(dlg->hits().NbHits(), 1);

        // Dates alone: the hit is tagged with its day.
        dlg->Notebook->setCurrentIndex(0);
        dlg->isLocation->setChecked(false);
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
        EXPECT_EQ(dlg->hits().NbHits(), 1);
        // Without a search for places the column is missing altogether, not just empty.
        EXPECT_EQ(dlg->hits().rows().value(0).indexOf(QStringLiteral("Location")), -1);
        ui.answers = {UiServices::mrYes};
        // The same paragraph is coded a second time, now with a link that holds a date and no
        // place.
        QTest::mouseClick(dlg->CodeAllBtn2, Qt::LeftButton);

        // Sentences: the selected one goes to the report pages as a quote.
        dlg->Notebook->setCurrentIndex(0);
        dlg->SearchUnit->setCurrentIndex(1);
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
        EXPECT_EQ(dlg->hits().NbHits(), 1);
        dlg->HitGrid->setCurrentCell(0, 1);
        // The selection ends at the full stop, without the line break that follows in the
        // document.
        EXPECT_EQ(doc().SelText(), QStringLiteral("On March 5 1998 Alice sailed from Brest."));
        EXPECT_TRUE(dlg->QuoteBtn->isEnabled());
        QTest::mouseClick(dlg->QuoteBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    item("TimeLocation")->trigger();
    main->execDialog = nullptr;
    ASSERT_TRUE(shown);
    QStringList pages;
    TDataSet* out = parts->dataModule().OutTable;
    // The first two tab-separated fields of PageInfo are dropped and the rest is the page title.
    // It keeps the capitals of the match but not the bold tags, and is cut after 30 characters of
    // text, at "sailed f", before the dots.
    for (out->First(); !out->Eof(); out->Next())
        pages << out->FieldByName(QStringLiteral("PageType"))->AsString() + u'|' +
                     out->FieldByName(QStringLiteral("PageInfo"))->AsString().section(u'\t', 2);
    EXPECT_TRUE(pages.contains(QStringLiteral("7|Text Retrieval - On MARCH 5 1998 Alice sailed f...")))
        << pages.join(u'\n').toStdString();
    save();
    reopen();

    const QChar f(30), p(31);
    const QString day = kv::rt::FloatToStr(kv::rt::EncodeDate(1998, 3, 5), parts->dataModule().FormatSettings);
    main->casesPane().MoveToRecord(1);
    main->casesPane().ReadRecord();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("On March")));
    // The Brest link still has its day, because the hit was coded before its date was deleted from
    // the list. The date-only link starts with 3, has a fixed caption in place of a town and
    // carries no coordinates.
    EXPECT_EQ(codingLinks(),
              QStringList({"Fear|2" + QString(f) + "Brest, France" + p + "-4.49" + p + "48.39" + p + day + p + p + "G0" + f,
                           "Fear|3" + QString(f) + "Automatic time-tagging" + p + day + p + p + "G0" + f}));
    main->casesPane().NextCaseBtnClick();
    // Narrowing his hit to one town came after the coding and did not code it later.
    EXPECT_TRUE(codings().isEmpty()) << "Bruno's hit named two towns";
}

}  // namespace

}  // namespace extractor_journey_test
