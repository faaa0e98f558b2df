// The location search dialog's imports driven as a user does: "From a file..." reads a KML file
// into the import grid, rows are deleted, a label made and the list saved and offered; "From
// server..." builds a gazetteer from gazetteer files; the marker dialogs set and generate the
// markers of the map's topics.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "forms/geo/GISMarkersFrm.h"
#include "forms/geo/GISDescFrm.h"
#include "forms/geo/ImportGeoFrm.h"
#include "forms/geo/SearchGISFrm.h"
#include "geo/GeoService.h"
#include "geo/LocationLists.h"
#include "core/ScriptedUi.h"
#include "support/TempDir.h"

namespace geo_import_dialogs_test {

namespace {

// Keeps settings and location lists in a temporary directory and restores the global paths
// afterwards. The scripted interface collects the messages that the dialogs would otherwise show
// to the user.
class GeoImportDialogs : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        savedIni_ = KMisc::Inifilename;
        savedMarks_ = KMisc::PlacemarkPath;
        KMisc::Inifilename = path("korvadel.ini");
        KMisc::PlacemarkPath = path("PlaceMarks/");
        QDir().mkpath(KMisc::PlacemarkPath);
    }
    void TearDown() override {
        KMisc::Inifilename = savedIni_;
        KMisc::PlacemarkPath = savedMarks_;
    }
    QString savedIni_, savedMarks_;
    ScriptedUi ui;
};

TEST_F(GeoImportDialogs, AKmlFileBecomesALocationList) {
    // KML writes longitude before latitude, with an optional height. The four entries cover a
    // point with height, two without, and one with no point at all, which has to be skipped.
    const QString kml = writeFile(QStringLiteral("Trip.kml"),
                                  "<kml><Document>"
                                  "<Placemark><name>Lyon</name><Point><coordinates>4.85,45.75,0</coordinates></Point></Placemark>"
                                  "<Placemark><name>Nice</name><Point><coordinates>7.27,43.70</coordinates></Point></Placemark>"
                                  "<Placemark><name>Oops</name></Placemark>"
                                  "<Placemark><name>Sète</name><Point><coordinates>3.70,43.40</coordinates></Point></Placemark>"
                                  "</Document></kml>");
    TSearchGISDlg search;
    search.chooseImportFile = [&] { return kml; };
    QString title, status;
    // Starts as true so that the later check fails if the callback never ran.
    bool okWithoutName = true;
    // Runs in place of the modal import dialog and performs the whole session: delete a row, name
    // the list, edit the label, accept. The values it captures are checked after the action
    // returns.
    search.execDialog = [&](QDialog* d) {
        auto* import = qobject_cast<TImportShpDlg*>(d);
        EXPECT_NE(import, nullptr);
        if (!import) return int(QDialog::Rejected);
        title = import->windowTitle();
        EXPECT_EQ(import->SectionName->text(), QStringLiteral("Trip"));
        EXPECT_EQ(import->DescStr->text(), QStringLiteral("{NAME}"));
        import->AGrid->selectRow(1);
        // Row 1 is Nice, so that place must be missing from the saved list.
        QTest::keyClick(import, Qt::Key_Delete);
        status = import->StatusBar->text();
        import->SectionName->clear();
        okWithoutName = import->OkBtn->isEnabled();
        // The slash is typed on purpose; it is dropped because the name becomes a file name in the
        // placemark folder.
        QTest::keyClicks(import->SectionName, QStringLiteral("My/Trip"));
        EXPECT_EQ(import->SectionName->text(), QStringLiteral("MyTrip")) << "no folder in a list name";
        // A click on the label opens "Location Label": clicked column names go in at the caret.
        QStringList offered;
        import->execDialog = [&](QDialog* inner) {
            auto* label = qobject_cast<TGISDescDlg*>(inner);
            if (!label) return int(QDialog::Rejected);
            EXPECT_EQ(label->windowTitle(), QStringLiteral("Location Label"));
            for (int i = 0; i < label->VarList->count(); ++i) offered << label->VarList->item(i)->text();
            label->DescString->clear();
            QListWidgetItem* name = label->VarList->item(0);
            label->VarList->setCurrentItem(name);
            // The signal is emitted by hand, which spares the test from working out where the item
            // lies on the screen.
            emit label->VarList->itemClicked(name);
            EXPECT_EQ(label->DescString->text(), QStringLiteral("{NAME}"));
            EXPECT_EQ(label->DescString->selectedText(), QStringLiteral("{NAME}"));
            EXPECT_TRUE(label->VarList->selectedItems().isEmpty());
            // The inserted field name is left selected, so typing now would replace it. Moving the
            // caret to the end without marking appends the text after it.
            label->DescString->end(false);
            QTest::keyClicks(label->DescString, QStringLiteral(" (FR)"));
            QTest::mouseClick(label->OkBtn, Qt::LeftButton);
            return label->result();
        };
        import->show();
        // The click reaches the label's handler, which opens the inner dialog through the import
        // dialog's own callback and takes over its text.
        QTest::mouseClick(import->DescStr, Qt::LeftButton);
        import->hide();
        import->execDialog = nullptr;
        EXPECT_EQ(offered, QStringList{QStringLiteral("NAME")}) << "the coordinate columns are not offered";
        EXPECT_EQ(import->DescStr->text(), QStringLiteral("{NAME} (FR)"));
        EXPECT_TRUE(import->OkBtn->isEnabled());
        QTest::mouseClick(import->OkBtn, Qt::LeftButton);
        return import->result();
    };
    QAction* fromFile = search.findChild<QAction*>(QStringLiteral("ImportFromFile"));
    ASSERT_NE(fromFile, nullptr);
    // The action runs the scripted dialog before it returns, so all captured values are ready on
    // the next line.
    fromFile->trigger();
    // Three of the four entries have coordinates; the fourth is reported in the message below.
    EXPECT_EQ(title, QStringLiteral("Trip.kml - 3 coordinates"));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("1 places without readable coordinates were left out"));
    EXPECT_EQ(status, QStringLiteral(" LABEL: Lyon"));
    EXPECT_FALSE(okWithoutName);
    EXPECT_EQ(search.LocationType->currentText(), QStringLiteral("MyTrip"));
    QStringList list;
    SearchGISFrm::LoadLocationFile(KMisc::PlacemarkPath + QStringLiteral("MyTrip.loc"), list);
    // The file stores latitude before longitude, the reverse of KML, and drops trailing zeros:
    // 3.70,43.40 becomes 43.4 and 3.7. The label pattern has been applied to each name.
    EXPECT_EQ(list, (QStringList{"Lyon (FR)\t45.75\t4.85", "Sète (FR)\t43.4\t3.7"}));
}

// Covers the way from raw gazetteer files to a finished list: choose a country and region, filter
// and merge the places, write the list and offer it in the search dialog.
TEST_F(GeoImportDialogs, AGazetteerIsBuiltFromGazetteerFiles) {
    const QString files = path("gaz/");
    QDir().mkpath(files);
    writeFile(QStringLiteral("gaz/countryInfo.txt"), "US\tUSA\t840\tUS\tUnited States\tWashington\n");
    writeFile(QStringLiteral("gaz/admin1CodesASCII.txt"), "US.OH\tOhio\tOhio\t5165418\nUS.CO\tColorado\tColorado\t5417618\n");
    // The rows are chosen for their effects: two places with the same name in one region, a name
    // with a bracketed suffix, and one place in another region.
    writeFile(QStringLiteral("gaz/cities500.txt"),
              "1\tSpringfield\tSpringfield\t\t39.80\t-83.81\tP\tPPL\tUS\t\tOH\t\t\t\t58000\n"
              "2\tSpringfield\tSpringfield\t\t39.75\t-83.80\tP\tPPL\tUS\t\tOH\t\t\t\t100\n"
              "3\tColumbus (OH)\tColumbus\t\t39.96\t-83.00\tP\tPPLA\tUS\t\tOH\t\t\t\t900000\n"
              "4\tDenver\tDenver\t\t39.74\t-104.98\tP\tPPLA\tUS\t\tCO\t\t\t\t700000\n");
    // The source and its folder are program options, so they have to be set before the import is
    // started.
    KMisc::SetProgramOption(QStringLiteral("GEOCODING"), QStringLiteral("SERVICE"), QStringLiteral("FILES"));
    KMisc::SetProgramOption(QStringLiteral("GEOCODING"), QStringLiteral("FOLDER"), files);
    TSearchGISDlg search;
    QStringList countries, regions, shown;
    QString written;
    search.execDialog = [&](QDialog* d) {
        auto* g = qobject_cast<TGazetterDlg*>(d);
        EXPECT_NE(g, nullptr);
        if (!g) return int(QDialog::Rejected);
        // Fills the country and region boxes; without it there would be nothing to read or select
        // below.
        g->FormActivate();
        for (int i = 0; i < g->cbCountry->count(); ++i) countries << g->cbCountry->itemText(i);
        for (int i = 0; i < g->cbRegion->count(); ++i) regions << g->cbRegion->itemText(i);
        g->cbRegion->setCurrentIndex(g->cbRegion->findText(QStringLiteral("Ohio")));
        // Changing the index in code is not a user's pick, so the region handler is called
        // directly.
        g->cbRegionChange();
        EXPECT_TRUE(g->OkBtn->isEnabled());
        QTest::mouseClick(g->OkBtn, Qt::LeftButton);
        written = g->written();
        return int(QDialog::Accepted);
    };
    search.findChild<QAction*>(QStringLiteral("ImportFromServer"))->trigger();
    EXPECT_EQ(countries, QStringList{QStringLiteral("United States")});
    // The regions are sorted by name, although the file lists Ohio first, and "All" is put in
    // front.
    EXPECT_EQ(regions, (QStringList{"All", "Colorado", "Ohio"}));
    // The file name is made of country, region and language, and the same text reappears as the
    // entry in the search dialog.
    EXPECT_EQ(written, KMisc::PlacemarkPath + QStringLiteral("United States - Ohio - ENG.locx"));
    QStringList list;
    SearchGISFrm::LoadLocationFile(written, list);
    // Denver is filtered out by region. Of the two Springfields one remains, the row with 58000 at
    // 39.80, -83.81. Columbus comes first although its row is third, and each line ends in a tab,
    // which leaves the last field empty.
    EXPECT_EQ(list, (QStringList{"Columbus, OHIO\t39.960000\t-83.000000\t", "Springfield, OHIO\t39.800000\t-83.810000\t"}))
        << list.join(u'|').toStdString();
    EXPECT_TRUE(QFile::exists(KMisc::PlacemarkPath + QStringLiteral("United States.region")));
    ASSERT_FALSE(ui.messages.empty());
    // The count is that of the lines written, 2, not of the four rows read.
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("United States - Ohio - ENG.locx successfully items imported - 2 entries!"));
    EXPECT_GE(search.LocationType->findText(QStringLiteral("United States - Ohio - ENG")), 0) << "offered at once";
}

// Checks how generated markers are shared out among topics when one already has a marker, and that
// a change by hand reaches the project's options.
TEST_F(GeoImportDialogs, MarkersSetByHandAndGenerated) {
    // Markers are stored per project, so a project file has to be named before any of these
    // options is written or read.
    KMisc::LpjFile = path("KVDProj.LPJ");
    KMisc::SetProgramOption(QStringLiteral("GENERATE MARKERS"), QStringLiteral("PALETTE"), QStringLiteral("Excel"));
    // Only Fear has a stored marker. It is the second topic, so an error in the sharing out would
    // shift the ones after it.
    KMisc::SetLpjOption(QStringLiteral("MARKERS"), QStringLiteral("Fear"), QStringLiteral("1\t255\t10\t0\t1"));
    TGISPlaceMarkDlg marks({"Joy", "Fear", "Calm", "Hope", "Rage"});
    EXPECT_EQ(marks.specOf(QStringLiteral("Fear")), QStringLiteral("1\t255\t10\t0\t1"));
    marks.execDialog = [](QDialog* d) {
        auto* g = qobject_cast<TGISGenerateMarkersDlg*>(d);
        EXPECT_NE(g, nullptr);
        if (!g) return int(QDialog::Rejected);
        g->Order1->setChecked(true);
        g->MarkerSize->setValue(12);
        QTest::mouseClick(g->OkBtn, Qt::LeftButton);
        return g->result();
    };
    QTest::mouseClick(marks.GenerateBtn, Qt::LeftButton);
    // Four markers for five topics, since Fear keeps its own. The size of 12 is not passed here,
    // so it comes from what the dialog stored.
    const QStringList generated = GISMarkersFrm::GeneratedMarkers(4);
    EXPECT_EQ(marks.specOf(QStringLiteral("Fear")), QStringLiteral("1\t255\t10\t0\t1")) << "kept without overwrite";
    EXPECT_EQ(marks.specOf(QStringLiteral("Joy")), generated[0]);
    EXPECT_EQ(marks.specOf(QStringLiteral("Calm")), generated[1]) << "a kept topic uses none up";
    // Joy, Calm, Hope and Rage take markers 0 to 3 in topic order; Rage is the fifth topic but
    // gets the fourth marker.
    EXPECT_EQ(marks.specOf(QStringLiteral("Rage")), generated[3]);
    EXPECT_TRUE(generated[0].startsWith(QStringLiteral("0\t"))) << generated[0].toStdString();
    EXPECT_EQ(generated[0].section(u'\t', 2, 2), QStringLiteral("12"));

    // A topic changed by hand, then saved.
    marks.CatList->setCurrentItem(marks.CatList->topLevelItem(0));
    marks.SymbolList->setCurrentIndex(4);
    // setCurrentIndex alone does not count as a user's choice, so the activated signal is sent by
    // hand.
    emit marks.SymbolList->activated(4);
    marks.Size->setValue(20);
    QTest::mouseClick(marks.OkBtn, Qt::LeftButton);
    // Reads Joy back from the project options. The first field is the symbol, 4, and the third the
    // size, 20, in place of the generated 0 and 12.
    const QString joy = KMisc::GetLpjOption(QStringLiteral("MARKERS"), QStringLiteral("Joy"), QString());
    EXPECT_TRUE(joy.startsWith(QStringLiteral("4\t"))) << joy.toStdString();
    EXPECT_EQ(joy.section(u'\t', 2, 2), QStringLiteral("20"));
    // The fixture does not restore this global, so the test clears it itself.
    KMisc::LpjFile.clear();
}

}  // namespace

}  // namespace geo_import_dialogs_test
