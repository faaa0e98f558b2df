// A researcher puts the cases' cities on a map in the running program: Variables > Geocoding...
// with a place-search web service (a small server on this computer that speaks the usual JSON
// list of places) set up under "Service...", is shown what will be sent, reads the results and
// the failure list, prints it and appends it to the report pages, and hands the coded crosstab to the mapping dialog, whose "Setup" offers the
// new coordinates and whose table carries them. Saved and reopened, the coordinates are there.

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscVariables.h"
#include "forms/core/CheckLists.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/geo/GISGeocodingFrm.h"
#include "forms/geo/GISMappingFrm.h"
#include "forms/geo/GISSelectVarFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "mainwindow/GridIOUnit.h"
#include "support/ModalSteps.h"

namespace geocoding_journey_test {

namespace {

// Paris is found, any other city is not (with a suggestion).
class PlaceServer {
public:
    // Holds the first line of each complete request, in order of arrival, so the test can check
    // which places were asked for and with which parameters.
    QList<QByteArray> requests;
    // Listens on the loopback address at a free port picked by the system. The sockets live in the
    // test's own thread, so a request is answered while an event loop runs there, as one does
    // inside an open dialog.
    PlaceServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // Takes every connection waiting at this moment, so several that queued up behind one
            // signal are all served.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // The socket is also the context object, which ends this connection with it and
                // keeps the captured pointer from being used after deletion.
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may arrive in several pieces, so the bytes are gathered per socket
                    // until the blank line that ends the headers is there.
                    pending_[s] += s->readAll();
                    if (!pending_[s].contains("\r\n\r\n")) return;
                    // The query string stands in the request line, so the remaining headers can be
                    // dropped.
                    const QByteArray line = pending_[s].left(pending_[s].indexOf("\r\n"));
                    // Forgets the socket before answering, since the pointer used as key is
                    // deleted after the disconnect.
                    pending_.remove(s);
                    requests << line;
                    // Without "lat" and "lon" the second answer gives no position, just a name:
                    // this is what turns into "City not found" with "Atlanta, Georgia" as closest
                    // match.
                    const QByteArray body = line.contains("city=Paris")
                                                ? QByteArray(R"([{"lat":"48.85","lon":"2.35","display_name":"Paris, France"}])")
                                                : QByteArray(R"([{"display_name":"Atlanta, Georgia"}])");
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes after the bytes still waiting have been written, so the answer is not
                    // cut off.
                    s->disconnectFromHost();
                });
                // Deletion is put off to the event loop because the socket is still emitting this
                // signal.
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // The port differs from run to run, so the address has to be asked for after the constructor
    // has started listening.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }

private:
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

class GeocodingJourney : public codingtest::CodingWindow {
protected:
    // The two variables are listed in the constructor, which GoogleTest runs before SetUp and the
    // test body.
    GeocodingJourney() {
        for (const char* name : {"CITY", "COUNTRY"}) {
            NewFile::NewVariable v;
            v.name = QString::fromLatin1(name);
            v.dataType = QStringLiteral("Short String");
            v.stringLength = 20;
            extraVariables.push_back(v);
        }
    }
    // Gives the cases their cities by position, the first city to the first case, and the country
    // France to all of them. Cases beyond the end of the list get an empty city.
    void setPlaces(const QStringList& cities) {
        TAdsTable& t = parts->dataModule().Table1;
        // The walk moves the cursor of the program's own table, so the record number is kept and
        // gone back to afterwards.
        const quint32 at = t.AdsGetRecordNum();
        int i = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            t.FieldByName(QStringLiteral("CITY"))->SetAsString(cities.value(i++));
            t.FieldByName(QStringLiteral("COUNTRY"))->SetAsString(QStringLiteral("France"));
            t.Post();
        }
        t.AdsGotoRecord(at);
    }
    // The titles of the report pages.
    QStringList reportPages() {
        QStringList titles;
        TDataSet* out = parts->dataModule().OutTable;
        // PageInfo is divided by tabs and the title is everything from the third part on:
        // "a\tb\tGeocoding Failure" gives "Geocoding Failure". The table is left at its end.
        for (out->First(); !out->Eof(); out->Next())
            titles << out->FieldByName(QStringLiteral("PageInfo"))->AsString().section(u'\t', 2);
        return titles;
    }
    // Returns the trimmed text of one field for every case, in table order, and puts the cursor
    // back. A field that does not exist gives "?" for each case, which tells a missing variable
    // from an empty value.
    QStringList column(const char* name) {
        QStringList out;
        TAdsTable& t = parts->dataModule().Table1;
        const quint32 at = t.AdsGetRecordNum();
        TField* f = t.FindField(QString::fromLatin1(name));
        for (t.First(); !t.Eof(); t.Next()) out << (f ? f->AsString().trimmed() : QStringLiteral("?"));
        t.AdsGotoRecord(at);
        return out;
    }
};

// Each half queues its dialog steps before triggering the menu item, because the command returns
// after its dialogs are closed. The second half needs the coordinates the first one wrote.
TEST_F(GeocodingJourney, CitiesGeocodedThroughAWebServiceAndHandedToTheMap) {
    QueryFrm::ResetQueryFrm();
    CodeFreqFrm::ResetCodeFreqFrm();
    GISMappingFrm::ResetGISMappingFrm();
    qputenv("KORVADEL_NO_KEYRING", "1");
    // The service's key is kept beside the settings, in a file only the user may read.
    const QString savedIniPath = KMisc::IniPath;
    KMisc::IniPath = path("settings/");
    // Declared outside the blocks below so that it outlives the dialogs and its requests can be
    // checked afterwards.
    PlaceServer server;
    codeFearInBothCasesAndJoyInAlices();
    setPlaces({QStringLiteral("Paris"), QStringLiteral("Atlantis")});

    // Geocoding: the service set up first, then the cities and their country.
    ui.answers = {UiServices::mrYes /* add the variables */, UiServices::mrYes /* send */};
    QStringList resultCells, failureRow, failureHeader, printedRow;
    QString printTitleAsked, printedTitle;
    // Both flags start at the value the test rejects, so a step that does not run cannot pass
    // unnoticed.
    bool viewEnabled = false, okBeforeKind = true;
    QString shownKey;
    {
        kvtest::ModalSteps steps;
        // The steps nest: the click on ServiceBtn brings up the service dialog, OK the results,
        // and the View button there the failure list. The lines after each click run once the
        // inner dialog is gone.
        steps.then<TGISGeocodingDlg>([&](TGISGeocodingDlg* d) {
            // Read before a kind is chosen. It is false if OK is disabled or if no kind is
            // selected, and either satisfies the later check.
            okBeforeKind = d->OkBtn->isEnabled() && d->GeocodingType->currentIndex() >= 0;
            QTest::mouseClick(d->ServiceBtn, Qt::LeftButton);
            d->GeocodingType->setCurrentIndex(1);  // cities
            d->Var1->setCurrentIndex(d->Var1->findText(QStringLiteral("CITY")));
            EXPECT_EQ(d->Var3->currentText(), QStringLiteral("COUNTRY")) << "the country variable is found by name";
            // A failed ASSERT leaves just this lambda, not the test; the check of steps.done()
            // after the trigger reports the steps that were not reached.
            ASSERT_TRUE(d->OkBtn->isEnabled());
            QTest::mouseClick(d->OkBtn, Qt::LeftButton);
            // Rejecting after the run closes the dialog without undoing it: the coordinates are
            // still expected in the table below.
            d->reject();
        });
        steps.then<TGeoServiceDlg>([&](TGeoServiceDlg* s) {
            s->isWeb->setChecked(true);
            s->Url->setText(server.base());
            s->ApiKey->setText(QStringLiteral("journey-key"));
            s->Interval->setValue(0);
            QTest::mouseClick(s->OkBtn, Qt::LeftButton);
        });
        steps.then<TGeocodingResultsDlg>([&](TGeocodingResultsDlg* r) {
            // Flattens three rows of two cells, row by row, into six strings.
            for (int row = 0; row < 3; ++row)
                for (int c = 0; c < 2; ++c) resultCells << r->Grid->item(row, c)->text();
            viewEnabled = r->ViewBtn->isEnabled();
            QTest::mouseClick(r->ViewBtn, Qt::LeftButton);
            QTest::mouseClick(r->OkBtn, Qt::LeftButton);
        });
        steps.then<TGeocodingErrorDlg>([&](TGeocodingErrorDlg* e) {
            for (int c = 0; c < e->Grid->columnCount(); ++c) {
                failureHeader << e->Grid->horizontalHeaderItem(c)->text();
                failureRow << e->Grid->item(0, c)->text();
            }
            // Printed and appended to the report pages, each titled with the list's caption.
            ASSERT_TRUE(e->PrintBtn->isVisible() && e->ReportBtn->isVisible());
            QTest::mouseClick(e->PrintBtn, Qt::LeftButton);
            QTest::mouseClick(e->ReportBtn, Qt::LeftButton);
            e->accept();
        });
        // Takes the place of the title box: records the proposed title, leaves it unchanged and
        // lets the printing go on.
        main->askPrintTitle = [&](QString& title) {
            printTitleAsked = title;
            return true;
        };
        // Captures the grid instead of printing it. Row 0 holds the headings, so row 1 is the
        // first failure.
        main->printGrid = [&](const GridIOUnit::TExportGrid& grid, const QString& title) {
            printedTitle = title;
            if (grid.rowCount() > 1)
                for (int c = 0; c < grid.colCount(); ++c) printedRow << grid.cell(c, 1);
        };
        item("Geocoding1")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(printTitleAsked, QStringLiteral("Geocoding Failure"));
    EXPECT_EQ(printedTitle, QStringLiteral("Geocoding Failure"));
    // The printed grid leads with its row numbers.
    EXPECT_EQ(printedRow.mid(printedRow.size() - 4), (QStringList{"Atlantis", "France", "City not found", "Atlanta, Georgia"}));
    // Exactly one page: appending adds it, and printing the same list adds none.
    EXPECT_EQ(reportPages().count(QStringLiteral("Geocoding Failure")), 1);
    EXPECT_FALSE(okBeforeKind);
    QStringList shown;
    for (const auto& m : ui.messages) shown << m.message;
    // Stops here when a question is missing, since the next lines index the list.
    ASSERT_GE(shown.size(), 2) << shown.join(u'|').toStdString();
    EXPECT_EQ(shown[0], QStringLiteral("Add 2 and replace 0 variables?"));
    // Compared up to the colon because the port after it changes with each run.
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("2 distinct values will be sent to 127.0.0.1:"))) << shown[1].toStdString();
    EXPECT_FALSE(shown.join(u'|').contains(QStringLiteral("journey-key"))) << "the key is never shown";
    ASSERT_EQ(server.requests.size(), 2);
    // Paris is the second request although it belongs to the first case; the expected order is the
    // alphabetical one, Atlantis before Paris.
    EXPECT_TRUE(server.requests[1].contains("city=Paris&country=France")) << server.requests[1].toStdString();
    EXPECT_TRUE(server.requests[1].contains("key=journey-key")) << "the stored key goes to the service";
    EXPECT_FALSE(QString::fromUtf8(kvtest::TempDirTest::readFile(KMisc::Inifilename)).contains(QStringLiteral("journey-key")))
        << "the key is not kept in the settings file";
    // As rows these are (1, 1), (1, 1) and (0, 0).
    EXPECT_EQ(resultCells, (QStringList{"1", "1", "1", "1", "0", "0"}));
    EXPECT_TRUE(viewEnabled);
    EXPECT_EQ(failureHeader, (QStringList{"City", "Country", "Error : ", "Closest Match"}));
    EXPECT_EQ(failureRow, (QStringList{"Atlantis", "France", "City not found", "Atlanta, Georgia"}));
    // The city that was not found stays empty rather than 0, which would be a real position on the
    // map.
    EXPECT_EQ(column("LATITUDE"), (QStringList{"48.85", ""}));
    EXPECT_EQ(column("LONGITUDE"), (QStringList{"2.35", ""}));

    // The crosstab's rows on a map at the new coordinates; the geographic-information dialog
    // offers geocoding too.
    QStringList coordinateKinds;
    bool geocodeOffered = false;
    QString latitudeChosen;
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeFreqDlg>([&](TCodeFreqDlg* dlg) {
            dlg->VarList->setCurrentIndex(dlg->VarList->findText(QStringLiteral("NAME")));
            dlg->CountList->setCurrentIndex(1);
            QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
            dlg->OfficePager->setCurrentIndex(1);
            dlg->CrossGrid->selectAll();
            QTest::mouseClick(dlg->MappingBtn, Qt::LeftButton);
            dlg->accept();
        });
        // The list is read after the setup dialog has closed, so it includes the kind that the
        // chosen variables make possible.
        steps.then<TGISMappingDlg>([&](TGISMappingDlg* m) {
            QTest::mouseClick(m->SetupBtn, Qt::LeftButton);
            for (int i = 0; i < m->CoordinateList->count(); ++i) coordinateKinds << m->CoordinateList->itemText(i);
            m->CoordinateList->setCurrentIndex(m->CoordinateList->findText(QStringLiteral("Latitude & longitude")));
            ASSERT_TRUE(m->OkBtn->isEnabled());
            QTest::mouseClick(m->OkBtn, Qt::LeftButton);
        });
        steps.then<TGISSelectVarDlg>([&](TGISSelectVarDlg* v) {
            geocodeOffered = v->GeocodeBtn->isVisible();
            QTest::mouseClick(v->GeocodeBtn, Qt::LeftButton);
            // The test selects no latitude variable itself; this is the one the dialog proposes,
            // read after the geocoding dialog has been cancelled.
            latitudeChosen = v->LatitudeVar->currentText();
            QTest::mouseClick(v->OkBtn, Qt::LeftButton);
        });
        steps.then<TGISGeocodingDlg>([&](TGISGeocodingDlg* d) { QTest::mouseClick(d->CancelBtn, Qt::LeftButton); });
        // Swallows the address, so the test opens nothing outside the program.
        main->openUrl = [](const QUrl&) {};
        item("Codestatistics1")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_TRUE(geocodeOffered);
    EXPECT_EQ(latitudeChosen, QStringLiteral("LATITUDE"));
    EXPECT_EQ(coordinateKinds, (QStringList{"None", "Latitude & longitude"}));
    const QString ini = QString::fromLatin1(kvtest::TempDirTest::readFile(KMisc::TempPath + QStringLiteral("GISTemp.ini")));
    // The two field names are separated by the character 0x1F. The escape ends at "L" because that
    // is no hexadecimal digit; a name starting with A to F would be read as part of it.
    EXPECT_TRUE(ini.contains(QStringLiteral("COORDINATES=1\r\nCOORDINATE FIELDS=LATITUDE\x1fLONGITUDE\r\n"))) << ini.toStdString();
    const QString tab = QString::fromLatin1(kvtest::TempDirTest::readFile(KMisc::TempPath + QStringLiteral("GISTemp.tab")));
    // Latitude comes before longitude, in neighbouring tab-separated columns.
    EXPECT_TRUE(tab.contains(QStringLiteral("\t48.85\t2.35"))) << tab.toStdString();

    // Saved and read back.
    save();
    // The helpers used below fetch their tables anew on each call, so they read the reopened
    // project.
    reopen();
    EXPECT_EQ(reportPages().count(QStringLiteral("Geocoding Failure")), 1) << "the failure list stays in the report";
    EXPECT_EQ(column("LATITUDE"), (QStringList{"48.85", ""}));
    ASSERT_NE(KMisc::GetVar(QStringLiteral("LATITUDE")), nullptr);
    // Five decimals are kept for the variable, although the value still reads "48.85".
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("LATITUDE"))->Decimal, 5);
    // IniPath is global to the process, so later tests get their former settings folder back.
    KMisc::IniPath = savedIniPath;
}

}  // namespace

}  // namespace geocoding_journey_test
