// Geocoding without windows: the list text sent to the service, the keys of cases, the batches a
// scripted service receives, the counts and the failure list, the offline gazetteer files, a
// place-search web service played by a local server that also answers nonsense, errors, nothing
// and too much, and a run over a real case table that keeps what it should keep.

#include "core/DataModuleFixture.h"
#include "geo/GISGeocoding.h"
#include "geo/GeoService.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace geocoding_test {

namespace {

using namespace GIS_Geocoding2;
using GeoService::kFieldSep;
using GeoService::kPartSep;
using GeoService::kRowSep;

// A service that answers from a function and records every call made to it.
class ScriptedGeoService : public GeoService::TGeoService {
public:
    // What Connect() returns. With false, Geocode is expected to stop before any batch is sent.
    bool reachable = true;
    bool remote = false;
    QStringList calls;
    // One entry for each Execute that reaches perform(), including one that is then made to fail,
    // so the size counts batches sent rather than batches answered.
    QList<QStringList> batches;
    // operation, parameters -> rows; an empty optional text fails with failText.
    std::function<QStringList(const QString&, const QStringList&)> answer = [](const QString&, const QStringList& keys) {
        // Row i is the key's position in its batch followed by 45.5, so the numbering starts again
        // at 0 with each batch. What matters is one row per key, because Geocode rejects a batch
        // whose row count differs.
        QStringList rows;
        for (int i = 0; i < keys.size(); ++i) rows << QStringLiteral("%1").arg(i) + kFieldSep + QStringLiteral("45.5");
        return rows;
    };
    // Zero-based index of the batch that fails. The default -1 never matches, since the index of a
    // recorded batch is at least 0.
    int failAtBatch = -1;
    bool Connect() override {
        calls << QStringLiteral("Connect");
        return reachable;
    }
    QString Where() const override { return QStringLiteral("scripted.example"); }
    bool Remote() const override { return remote; }

protected:
    bool perform(const QString& operation, const QMap<QString, QString>& params, QString& result, QString& error) override {
        calls << QStringLiteral("Execute ") + operation;
        QStringList keys;
        // The keys travel in a parameter whose name depends on the operation, such as
        // PostalCodeList or CityList, so they are found by the ending. FieldList has the same
        // ending but holds the wanted output fields of an IP lookup, and is skipped so that it
        // cannot replace the keys.
        for (auto it = params.begin(); it != params.end(); ++it)
            if (it.key().endsWith(QLatin1String("List")) && it.key() != QLatin1String("FieldList"))
                keys = GeoService::SplitList(it.value());
        batches << keys;
        // The batch has just been appended, so size minus one is its own index. Recording comes
        // before the failure check, which lets a test see that the failing batch was sent and that
        // no later one was.
        if (int(batches.size()) - 1 == failAtBatch) {
            error = QStringLiteral("service down");
            return false;
        }
        result = answer(operation, keys).join(kRowSep);
        return true;
    }
};

// JoinList and SplitList must be exact inverses, since rows are matched to keys by position. Items
// with a blank, a part separator or a quote are quoted, and inner quotes are doubled. A lone empty
// item is sent as a pair of quotes, while an empty item after another is only the trailing row
// separator.
TEST(GeoListText, ItemsAreQuotedOnlyWhereNeededAndComeBack) {
    struct Case {
        QStringList items;
        QString sent;
    } cases[] = {
        {{"Paris", "Lyon"}, QStringLiteral("Paris") + kRowSep + QStringLiteral("Lyon")},
        {{"New York"}, QStringLiteral("\"New York\"")},
        {{QStringLiteral("75001") + kPartSep + QStringLiteral("FR")}, u'"' + QStringLiteral("75001") + kPartSep + QStringLiteral("FR\"")},
        {{"say \"hi\""}, QStringLiteral("\"say \"\"hi\"\"\"")},
        {{""}, QStringLiteral("\"\"")},
        {{"a", ""}, QStringLiteral("a") + kRowSep},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GeoService::JoinList(c.items), c.sent) << c.items.join(u'|').toStdString();
        EXPECT_EQ(GeoService::SplitList(c.sent), c.items) << c.items.join(u'|').toStdString();
    }
    // Three rows of two fields. GeoReformat turns field separators into tabs and row separators
    // into line breaks, the form that the other checks split into lines.
    const QString three = QStringLiteral("1") + kFieldSep + QStringLiteral("2") + kRowSep + QStringLiteral("3") + kFieldSep +
                          QStringLiteral("4") + kRowSep + QStringLiteral("5") + kFieldSep + QStringLiteral("6");
    EXPECT_EQ(GeoReformat(three).split(u'\n'), (QStringList{"1\t2", "3\t4", "5\t6"}));
}

TEST(GeoKeys, KeysOfCasesFollowTheKind) {
    // The blanks around Lyon are there to be trimmed: the expected key starts with "Lyon". STATE
    // and DIGITS hold digits only, which lets the table below check names made of digits.
    QHash<QString, QString> caseValues{{"CITY", " Lyon "}, {"DIGITS", "69001"}, {"STATE", "12"}, {"COUNTRY", "France"},
                                       {"IP", "10.0.0.1"}};
    // A variable that is not in the hash reads as empty text, which is how the MISSING case ends
    // up without a key.
    auto text = [&](const QString& v) { return caseValues.value(v); };
    struct Case {
        TKeySpec spec;
        QString key;
    } cases[] = {
        {{skCity, "CITY", "STATE", "Rhone", "COUNTRY", ""},
         QStringLiteral("Lyon") + kPartSep + QStringLiteral("France") + kPartSep + QStringLiteral("Rhone")},
        {{skCity, "DIGITS", "", "", "", "FR"}, QString()},  // a city of digits gives no key
        {{skPostal, "DIGITS", "", " FR ", "", ""}, QStringLiteral("69001") + kPartSep + QStringLiteral("FR")},
        {{skRegion, "CITY", "DIGITS", "Spain", "", ""}, QStringLiteral("Lyon") + kPartSep + QStringLiteral("Spain")},
        {{skCountry, "COUNTRY", "", "", "", ""}, QStringLiteral("France")},
        {{skIP, "IP", "", "", "", ""}, QStringLiteral("10.0.0.1")},
        {{skLocation, "MISSING", "", "", "", ""}, QString()},
    };
    // A city key is ordered city, country, region, whatever the order of the fields in the spec.
    // In the first case the region part is the fixed text "Rhone" and not the "12" read from
    // STATE; likewise "Spain" is used and not "69001".
    for (const Case& c : cases) EXPECT_EQ(GetGeoInfo(c.spec, text), c.key) << c.spec.var1.toStdString();
}

TEST(GeoKeys, DistinctKeysKeepCaseVariantsAndFindTheFirst) {
    // Only exact repeats are dropped. Of the seven items "lyon" occurs twice, so six remain, and
    // "LYON" and "Lyon" stay as keys of their own.
    const QStringList keys = DistinctKeys({"lyon", "Paris", "LYON", "paris", "Lyon", "lyon", "Nice"});
    EXPECT_EQ(keys.size(), 6);
    EXPECT_EQ(keys.count(QStringLiteral("lyon")), 1);
    // FindKey ignores case, so "LyOn" may match any of the three spellings. It must give the first
    // index of the group, and the check on the entry before it relies on equal spellings standing
    // next to each other.
    const int at = FindKey(keys, QStringLiteral("LyOn"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(keys[at].compare(QStringLiteral("lyon"), Qt::CaseInsensitive), 0);
    EXPECT_TRUE(at == 0 || keys[at - 1].compare(QStringLiteral("lyon"), Qt::CaseInsensitive) != 0) << "the first of equals";
    EXPECT_EQ(FindKey(keys, QStringLiteral("Rome")), -1);
}

TEST(GeoBatches, KeysGoInBatchesOfTheBatchValuePlusOne) {
    QStringList keys;
    // Padding to five digits makes text order the same as number order, so the keys are already
    // sorted and keys.last() is the last key sent.
    for (int i = 0; i < 1200; ++i) keys << QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
    ScriptedGeoService s;
    QList<int> shown;
    // A batch value of 500 sends up to 501 keys, so 1200 keys go as 501, 501 and 198. Progress is
    // reported after each batch with the fraction cut off: 501 of 1200 is 41.75 and shows 41, 1002
    // of 1200 is 83.5 and shows 83, then 100.
    const TGeocodeOutcome out = Geocode(s, keys, skPostal, 500, {}, [&](int pc) { shown << pc; });
    ASSERT_TRUE(out.connected);
    EXPECT_TRUE(out.error.isEmpty());
    ASSERT_EQ(s.batches.size(), 3);
    EXPECT_EQ(s.batches[0].size(), 501);
    EXPECT_EQ(s.batches[1].size(), 501);
    EXPECT_EQ(s.batches[2].size(), 198);
    EXPECT_EQ(s.batches[2].last(), keys.last());
    EXPECT_EQ(out.rows.size(), 1200);
    EXPECT_EQ(shown, (QList<int>{41, 83, 100}));
    EXPECT_EQ(s.calls.first(), QStringLiteral("Connect"));
    EXPECT_EQ(s.calls.mid(1), (QStringList(3, QStringLiteral("Execute getPostalCodeCoordinates"))));
    // The parameters of the last call stay readable after Execute, so they are compared with the
    // third batch and not with the whole key list.
    EXPECT_EQ(s.parameters().value(QStringLiteral("PostalCodeList")), GeoService::JoinList(s.batches[2]));
}

TEST(GeoBatches, FailuresStopSendingAndUnreachableSendsNothing) {
    const QStringList keys{"a", "b", "c", "d", "e"};
    ScriptedGeoService down;
    // A batch value of 1 means two keys a batch: a and b, then c and d, then e. Index 1 fails on c
    // and d, so two rows are left and e is never sent.
    down.failAtBatch = 1;
    TGeocodeOutcome out = Geocode(down, keys, skCity, 1);
    EXPECT_EQ(out.error, QStringLiteral("service down"));
    EXPECT_EQ(out.rows.size(), 2) << "the rows of the batch before";
    EXPECT_EQ(down.batches.size(), 2) << "later batches are not sent";

    ScriptedGeoService away;
    away.reachable = false;
    // An unreachable service leaves the error empty, so a caller has to look at connected and
    // cannot take an empty error for success.
    out = Geocode(away, keys, skCity, 1);
    EXPECT_FALSE(out.connected);
    EXPECT_TRUE(out.error.isEmpty()) << "no connection: nothing to tell";
    EXPECT_TRUE(away.batches.isEmpty());

    // A batch answered with a row short would move every later case onto another key's row.
    ScriptedGeoService shortAnswer;
    // Four rows come back for five keys. The batch value 10 puts all five in one batch, and none
    // of its rows are kept, since nothing tells which key lacks a row.
    shortAnswer.answer = [](const QString&, const QStringList& k) { return QStringList(k.size() - 1, QStringLiteral("1\t2")); };
    out = Geocode(shortAnswer, keys, skCity, 10);
    EXPECT_TRUE(out.rows.isEmpty());
    EXPECT_EQ(out.error, QStringLiteral("The geocoding service answered 4 places for 5 values"));

    // IP addresses ask for the fields wanted.
    ScriptedGeoService ip;
    // For IP lookups the fifth argument becomes the FieldList parameter, joined with the row
    // separator just like a list of keys.
    Geocode(ip, {"1.2.3.4"}, skIP, 2000, {"city", "country"});
    EXPECT_EQ(ip.operation(), QStringLiteral("getIPAddressCoordinates"));
    EXPECT_EQ(ip.parameters().value(QStringLiteral("FieldList")), QStringLiteral("city") + kRowSep + QStringLiteral("country"));
}

TEST(GeoResults, CountsReasonsFailureColumnsAndClosestMatches) {
    // A row is longitude, latitude and then any suggestions. A lookup that failed repeats a
    // negative code in both coordinate fields. CountKeys finds one real place here and splits the
    // four codes into two invalid and two not found.
    const QStringList rows{"2.35\t48.85", "-9996\t-9996", "-9997\t-9997", "-9999\t-9999", "-9992\t-9992\tLYON\tlyons"};
    const TCounts c = CountKeys(rows);
    EXPECT_EQ(c.found, 1);
    EXPECT_EQ(c.invalid, 2);
    EXPECT_EQ(c.notFound, 2);
    // Each known code has its own text, and a code without one, such as -1234, gives "Unknown
    // error" rather than an empty reason.
    EXPECT_EQ(ReasonOf(-9996), QStringLiteral("No postal code for this country"));
    EXPECT_EQ(ReasonOf(-1234), QStringLiteral("Unknown error"));
    // The input is a row already split into fields, so the two codes are passed over and
    // suggestions start at the third. "12" is left out as it is no name, and the final "c" does
    // not appear. In "SAINT-ÉTIENNE" the S and the É keep their case while the letters between and
    // after them are lowered.
    EXPECT_EQ(GetClosestMatch({"-9992", "-9992", "SAINT-ÉTIENNE", "12", "new YORK city", "a", "b", "c"}),
              QStringLiteral("Saint-Étienne\nnew York city\na\nb")) << "letters after a line break, blank, comma or hyphen keep their case";

    // The key holds city, country, region, but the failure table shows city, region, country, so
    // FailureTable has to reorder the parts and not just split them.
    const QString key = QStringLiteral("Lyn") + kPartSep + QStringLiteral("France") + kPartSep + QStringLiteral("Rhone");
    const QStringList line{key + QStringLiteral("\t-9992\t-9992\tLYON")};
    TFailureTable t = FailureTable(skCity, true, line);
    EXPECT_EQ(t.header, (QStringList{"City", "Region", "Country", "Error : ", "Closest Match"}));
    EXPECT_EQ(t.rows.value(0), (QStringList{"Lyn", "Rhone", "France", "City not found", "Lyon"}));
    // The same line without the region column: "Rhone" is still in the key but is left out of the
    // row.
    t = FailureTable(skCity, false, line);
    EXPECT_EQ(t.rows.value(0), (QStringList{"Lyn", "France", "City not found", "Lyon"}));
    t = FailureTable(skIP, false, {QStringLiteral("300.1.1.1\t-9987\t-9987")});
    EXPECT_EQ(t.header, (QStringList{"IP Address", "Error : "}));
    EXPECT_EQ(t.rows.value(0), (QStringList{"300.1.1.1", "Invalid IP address"}));
    EXPECT_EQ(FailureTable(skRegion, false, {}).header.last(), QStringLiteral("Closes Match"));
    // The header is built even when there are no failure lines. A location table has no suggestion
    // column.
    EXPECT_EQ(FailureTable(skLocation, false, {}).header, (QStringList{"", "Error : "}));
}

// ---------------------------------------------------------------------------------------------

class OfflineGazetteer : public kvtest::TempDirTest {
protected:
    // Writes a small gazetteer whose rows each serve a check: three places called Paris with
    // different populations, a city whose latitude is the word "north", Lyons as the near match
    // for Lyonz, and a Germany without any city or postal code. The base SetUp runs first because
    // the files go into its temporary folder.
    void SetUp() override {
        TempDirTest::SetUp();
        write("countryInfo.txt",
              "#ISO\tISO3\tnum\tfips\tCountry\tCapital\n"
              "FR\tFRA\t250\tFR\tFrance\tParis\n"
              "US\tUSA\t840\tUS\tUnited States\tWashington\n"
              "DE\tDEU\t276\tGM\tGermany\tBerlin\n");
        // The first column joins country and region code, which is how a city row with FR and 84
        // finds its region. The last column is the id that getCitiesInRegion takes.
        write("admin1CodesASCII.txt",
              "FR.84\tAuvergne-Rhone-Alpes\tAuvergne-Rhone-Alpes\t11071625\n"
              "FR.11\tIle-de-France\tIle-de-France\t3012874\n"
              "US.TX\tTexas\tTexas\t4736286\n"
              "US.ME\tMaine\tMaine\t4971068\n");
        // id name ascii alternates lat lon class code cc cc2 admin1 a2 a3 a4 population
        write("cities1000.txt",
              "1\tParis\tParis\t\t48.85341\t2.3488\tP\tPPLC\tFR\t\t11\t\t\t\t2138551\n"
              "2\tLyon\tLyon\t\t45.74846\t4.84671\tP\tPPLA\tFR\t\t84\t\t\t\t522969\n"
              "3\tParis\tParis\t\t33.66094\t-95.55551\tP\tPPLA2\tUS\t\tTX\t\t\t\t24171\n"
              "4\tParis\tParis\t\t44.25979\t-70.50062\tP\tPPL\tUS\t\tME\t\t\t\t5183\n"
              "5\tWashington\tWashington\t\t38.89511\t-77.03637\tP\tPPLC\tUS\t\t\t\t\t\t689545\n"
              "6\tBroken\tBroken\t\tnorth\t2\tP\tPPL\tFR\t\t11\t\t\t\t1\n"
              "7\tLyons\tLyons\t\t40.22\t-105.27\tP\tPPL\tUS\t\tCO\t\t\t\t2000\n");
        // Only France has postal codes here, so a German code can be told apart from an unknown
        // French one.
        write("postalCodes.txt", "FR\t75001\tParis 01\tIle-de-France\t11\t\t\t\t\t48.8592\t2.3417\t5\n");
    }
    // The file is flushed and closed when f goes out of scope, so its text is complete before a
    // service opens it.
    void write(const char* name, const char* text) {
        QFile f(path(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Runs one operation on a list of keys and returns one line per row, in key order. Parameters
    // are cleared first so that the list of an earlier operation does not go along. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    QStringList ask(GeoService::TGeoService& s, const char* operation, const char* list, const QStringList& keys) {
        s.ClearParameters();
        s.Operation(QString::fromLatin1(operation));
        s.SetParameter(QString::fromLatin1(list), GeoService::JoinList(keys));
        EXPECT_TRUE(s.Execute()) << s.ErrorMessage().toStdString();
        return GeoReformat(s.ResultAsString()).split(u'\n');
    }
};

TEST_F(OfflineGazetteer, AnswersEveryKindFromTheFiles) {
    GeoService::TOfflineGeoService s(path());
    ASSERT_TRUE(s.Connect());
    EXPECT_FALSE(s.Remote());
    // Builds a key from its parts. An empty part still adds its separator, so {"Paris", "", ""}
    // keeps three parts with no country or region.
    auto k = [](std::initializer_list<const char*> parts) {
        QStringList p;
        for (const char* x : parts) p << QString::fromUtf8(x);
        return p.join(kPartSep);
    };
    EXPECT_EQ(ask(s, "getCityCoordinatesEx", "CityList",
                  {k({"Paris", "", ""}), k({"paris", "US", ""}), k({"Paris", "United States", "Maine"}), k({"Lyon", "France", ""}),
                   k({"Lyonz", "US", ""}), k({"Paris", "Atlantis", ""})}),
              (QStringList{"2.348800\t48.853410", "-95.555510\t33.660940", "-70.500620\t44.259790", "4.846710\t45.748460",
                           "-9992\t-9992\tLyons", "-9995\t-9995"}))
        << "the most populous of a name; a state narrows it; a near name is suggested";
    // Germany is a known country, but its capital Berlin is not among the cities, so it gives
    // -9998, while the unknown Narnia gives -9995. Codes such as "us" work in either case.
    EXPECT_EQ(ask(s, "getCountryCoordinates", "CountryList", {"France", "us", "Germany", "Narnia"}),
              (QStringList{"2.348800\t48.853410", "-77.036370\t38.895110", "-9998\t-9998", "-9995\t-9995"}))
        << "a country lies at its capital";
    // Texas gets the coordinates of its Paris, the only Texan city in the file. Kent is no region
    // of the US and gives -9991.
    EXPECT_EQ(ask(s, "getRegionCoordinatesEx", "RegionList", {k({"Texas", "US"}), k({"Kent", "US"})}),
              (QStringList{"-95.555510\t33.660940", "-9991\t-9991"}));
    // 99999 gives -9994 because France has postal codes but not this one; 10115 gives -9996
    // because Germany has none at all.
    EXPECT_EQ(ask(s, "getPostalCodeCoordinates", "PostalCodeList", {k({"75001", "FR"}), k({"99999", "FR"}), k({"10115", "DE"})}),
              (QStringList{"2.341700\t48.859200", "-9994\t-9994", "-9996\t-9996"}));
    // Free text may name place, region and country separated by commas, here leading to the Paris
    // in Texas, or a bare city.
    EXPECT_EQ(ask(s, "getLocationCoordinates", "LocationList", {"Paris, Texas, United States", "Lyon", "Nowhere at all"}),
              (QStringList{"-95.555510\t33.660940", "4.846710\t45.748460", "-9998\t-9998"}));
    EXPECT_EQ(ask(s, "getIPAddressCoordinates", "IPAddressList", {"192.168.1.4", "300.1.2.3", "8.8.8.8"}),
              (QStringList{"-9985\t-9985", "-9987\t-9987", "-9986\t-9986"}))
        << "without an IP-address database nothing is found, and private addresses are reserved";

    // What a gazetteer is made of.
    EXPECT_EQ(ask(s, "getCountryList", "LanguageList", {"ENG"}), (QStringList{"DE\tGERMANY", "FR\tFRANCE", "US\tUNITED STATES"}));
    // These two operations take a single plain value instead of a list of keys, so the parameters
    // are set by hand.
    s.ClearParameters();
    s.Operation(QStringLiteral("getRegionsInCountry"));
    s.SetParameter(QStringLiteral("CountryCode"), QStringLiteral("US"));
    ASSERT_TRUE(s.Execute());
    EXPECT_EQ(GeoReformat(s.ResultAsString()).split(u'\n'), (QStringList{"TEXAS\t\t\t\t\t4736286\tTX", "MAINE\t\t\t\t\t4971068\tME"}));
    s.ClearParameters();
    s.Operation(QStringLiteral("getCitiesInRegion"));
    // 4736286 is the id of US.TX in the region file. The resulting row gives latitude before
    // longitude, the reverse of the coordinate rows above.
    s.SetParameter(QStringLiteral("RegionGeoId"), QStringLiteral("4736286"));
    ASSERT_TRUE(s.Select());
    EXPECT_EQ(s.ResultAsString(), QStringLiteral("Paris") + kFieldSep + QStringLiteral("33.660940") + kFieldSep +
                                      QStringLiteral("-95.555510") + kFieldSep + QStringLiteral("TX"));
}

TEST(OfflineGazetteerFolder, MissingOrEmptyFoldersDoNotConnect) {
    GeoService::TOfflineGeoService none(QStringLiteral("/nonexistent/gazetteer"));
    EXPECT_FALSE(none.Connect());
    EXPECT_TRUE(none.loadError().contains(QStringLiteral("does not exist")));
    // This folder exists but holds nothing, so it must be told apart from a missing one by its
    // message.
    QTemporaryDir empty;
    GeoService::TOfflineGeoService nothing(empty.path());
    EXPECT_FALSE(nothing.Connect());
    EXPECT_TRUE(nothing.loadError().contains(QStringLiteral("no gazetteer files")));
    // After a failed Connect an operation must return false with a message, not an empty result
    // that looks like a valid answer.
    nothing.Operation(QStringLiteral("getCountryList"));
    EXPECT_FALSE(nothing.Execute());
    EXPECT_FALSE(nothing.ErrorMessage().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// A place-search web service on this computer.

class FakePlaceServer {
public:
    // What the next requests get: status, body; an empty status makes the server stay silent.
    struct Reply {
        int status = 200;
        QByteArray body;
    };
    // Must be set before the first request arrives, since calling an empty std::function throws.
    std::function<Reply(const QByteArray& requestLine)> reply;
    // The first line of each request only, in order of arrival; headers are not kept.
    QList<QByteArray> requests;

    // Listens on a free loopback port chosen by the system. The server runs on the test's own
    // thread, so it can answer only while the service under test lets the event loop run during
    // its wait.
    FakePlaceServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // TCP may deliver a request in pieces. They are collected per socket until the
                    // blank line that ends the headers; a GET has no body to wait for.
                    buffer_[s] += s->readAll();
                    if (!buffer_[s].contains("\r\n\r\n")) return;
                    const QByteArray line = buffer_[s].left(buffer_[s].indexOf("\r\n"));
                    buffer_.remove(s);
                    requests << line;
                    const Reply r = reply(line);
                    // The socket stays open without an answer, so the client has to run into its
                    // own timeout instead of seeing a closed connection.
                    if (r.status == 0) return;  // never answers
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: application/json\r\n" +
                                     "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
                    s->write(out);
                    // Closes only after the pending bytes have been written, so even the large
                    // reply is not cut off here.
                    s->disconnectFromHost();
                });
                // The socket is in the middle of emitting its own signal, so deletion has to wait
                // until control is back in the event loop.
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

private:
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffer_;
};

// Settings for the local server: no pause between requests, which keeps the tests quick, and three
// seconds before giving up. Tests change single values as they need.
GeoService::THttpSettings httpSettings(const QString& base) {
    GeoService::THttpSettings s;
    s.baseUrl = base;
    s.minIntervalMs = 0;
    s.timeoutMs = 3000;
    return s;
}

TEST(HttpGeoService, PlacesAnsweredByTheServiceBecomeRows) {
    FakePlaceServer server;
    server.reply = [](const QByteArray& line) -> FakePlaceServer::Reply {
        if (line.contains("city=Paris"))
            return {200, R"([{"lat":"48.8534","lon":"2.3488","display_name":"Paris, France"},{"lat":"33.66","lon":"-95.55","display_name":"Paris, Texas"}])"};
        return {200, R"([])"};
    };
    GeoService::THttpSettings settings = httpSettings(server.base());
    settings.apiKey = QStringLiteral("s3cret-key");
    GeoService::THttpGeoService s(settings);
    ASSERT_TRUE(s.Connect());
    EXPECT_TRUE(s.Remote());
    // City keys always carry three parts, so an absent region leaves a trailing separator, and an
    // absent country as well leaves two.
    const QString paris = QStringLiteral("Paris") + kPartSep + QStringLiteral("FR") + kPartSep;
    const QString nowhere = QStringLiteral("Nowhere") + kPartSep + kPartSep;
    const TGeocodeOutcome out = Geocode(s, {paris, nowhere}, skCity, 500);
    ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    // The first place of the list wins, hence the French Paris and not the Texan one. The
    // service's latitude and longitude texts are swapped into longitude first with six decimals.
    // An empty list becomes -9992.
    EXPECT_EQ(out.rows, (QStringList{"2.348800\t48.853400", "-9992\t-9992"}));
    // One request goes out per key, although both keys fit in a single batch.
    ASSERT_EQ(server.requests.size(), 2);
    // The empty region adds no parameter, and the country code follows the city directly.
    EXPECT_TRUE(server.requests[0].startsWith("GET /search?city=Paris&country=FR&format=jsonv2&limit=5&key=s3cret-key"))
        << server.requests[0].toStdString();
    EXPECT_FALSE(s.ShownRequest(skCity, paris).contains(QStringLiteral("s3cret"))) << "what the user is shown has no key";
    EXPECT_TRUE(s.ShownRequest(skCity, paris).contains(QStringLiteral("city=Paris")));
}

TEST(HttpGeoService, BadAnswersGiveClearErrorsWithoutTheKey) {
    FakePlaceServer server;
    // Twice the limit of 100000 bytes set below, so the reply must be refused for its size before
    // its content matters.
    const QByteArray huge(200000, 'x');
    struct Case {
        FakePlaceServer::Reply reply;
        const char* message;
    } cases[] = {
        {{200, "<html>busy</html>"}, "answered something that is not a list of places"},
        {{200, R"({"lat":"1"})"}, "answered something that is not a list of places"},
        {{503, "[]"}, "answered HTTP 503"},
        {{200, "[" + huge + "]"}, "is larger than 100000 bytes"},
        {{0, ""}, "did not answer within 0.5 seconds"},
    };
    // Each case gets a new service, so nothing carries over from the failure before. A JSON object
    // is refused because a list is expected, and status 503 is refused even though its body is a
    // valid empty list.
    for (const Case& c : cases) {
        server.reply = [&](const QByteArray&) { return c.reply; };
        GeoService::THttpSettings settings = httpSettings(server.base());
        settings.apiKey = QStringLiteral("s3cret-key");
        // Short, so that the silent case ends soon; the 500 ms appear in the message as 0.5
        // seconds.
        settings.timeoutMs = 500;
        settings.maxReplyBytes = 100000;
        GeoService::THttpGeoService s(settings);
        const TGeocodeOutcome out = Geocode(s, {"Paris", "Lyon"}, skLocation, 100);
        EXPECT_TRUE(out.rows.isEmpty()) << c.message;
        EXPECT_TRUE(out.error.contains(QString::fromLatin1(c.message))) << out.error.toStdString();
        EXPECT_TRUE(out.error.contains(server.base().mid(7))) << "the service is named";
        EXPECT_FALSE(out.error.contains(QStringLiteral("s3cret"))) << out.error.toStdString();
    }
}

TEST(HttpGeoService, RefusesWhatItCannotOrMayNotAsk) {
    GeoService::THttpSettings s = httpSettings(QStringLiteral("https://places.example.org"));
    s.loopbackOnly = true;
    EXPECT_FALSE(GeoService::THttpGeoService(s).Connect()) << "Internet forbidden: only this computer";
    // Nothing but this flag changes between the two Connect calls, so it alone decides whether the
    // outside address is accepted.
    s.loopbackOnly = false;
    EXPECT_TRUE(GeoService::THttpGeoService(s).Connect());
    // Only web addresses will do: a file address and an empty one are both refused at Connect.
    EXPECT_FALSE(GeoService::THttpGeoService(httpSettings(QStringLiteral("file:///etc/passwd"))).Connect());
    EXPECT_FALSE(GeoService::THttpGeoService(httpSettings(QString())).Connect());
    GeoService::THttpGeoService web(s);
    // The refusal comes back as the error of the outcome, in the same way as a failed request.
    // Listing countries, below, is refused too.
    const TGeocodeOutcome out = Geocode(web, {"8.8.8.8"}, skIP, 2000);
    EXPECT_TRUE(out.error.contains(QStringLiteral("does not look up IP addresses")));
    web.Operation(QStringLiteral("getCountryList"));
    EXPECT_FALSE(web.Execute());
}

TEST(HttpGeoService, RequestsAreSpacedByTheRateLimit) {
    FakePlaceServer server;
    server.reply = [](const QByteArray&) { return FakePlaceServer::Reply{200, "[]"}; };
    GeoService::THttpSettings settings = httpSettings(server.base());
    settings.minIntervalMs = 150;
    GeoService::THttpGeoService s(settings);
    QElapsedTimer t;
    t.start();
    Geocode(s, {"a", "b", "c"}, skLocation, 100);
    EXPECT_EQ(server.requests.size(), 3);
    // Three requests have two gaps of 150 ms, about 300 ms in all. The bound of 290 leaves a
    // little room for coarse timers.
    EXPECT_GE(t.elapsed(), 290);
}

// ---------------------------------------------------------------------------------------------
// A run over a case table.

class GeocodingRun : public kvtest::DataModuleTest {
protected:
    // Four cases, each for one path: a city that is found, one that is not but already has
    // coordinates, the first city in capitals without coordinates, and a city of digits that gives
    // no key and so is never looked up.
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        makeCases(QStringLiteral("R3C_N0,CHAR,10;CITY,CHAR,20;COUNTRY,CHAR,20;LATITUDE,DOUBLE,10,5,NULL;LONGITUDE,DOUBLE,10,5,NULL;"),
                  {{QVariant(), QStringLiteral("Paris"), QStringLiteral("France"), 1.5, 2.5},
                   {QVariant(), QStringLiteral("Atlantis"), QStringLiteral("France"), 7.0, 8.0},
                   {QVariant(), QStringLiteral("PARIS"), QStringLiteral("France"), QVariant(), QVariant()},
                   {QVariant(), QStringLiteral("123"), QStringLiteral("France"), 3.0, 4.0}});
        service.answer = [](const QString&, const QStringList& keys) {
            QStringList rows;
            for (const QString& k : keys)
                rows << (k.startsWith(QLatin1String("Atl")) ? QStringLiteral("-9992") + kFieldSep + QStringLiteral("-9992") + kFieldSep + QStringLiteral("ATLANTA")
                                                            : QStringLiteral("2.35") + kFieldSep + QStringLiteral("48.85"));
            return rows;
        };
        // The index has to agree with the kind in the key spec: 1 goes with cities here, and 5
        // with location strings further down.
        request.kindIndex = 1;
        request.keys = {skCity, QStringLiteral("CITY"), QString(), QString(), QStringLiteral("COUNTRY"), QString()};
    }
    // Reads a whole column as trimmed text, with a null as empty text. It moves the table's cursor
    // to the end, and a missing field shows as "?" for each case instead of failing.
    QStringList column(const char* field) {
        QStringList out;
        TField* f = dm->Table1.FindField(QString::fromLatin1(field));
        for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next()) out << (f ? f->AsString().trimmed() : QStringLiteral("?"));
        return out;
    }
    ScriptedUi ui;
    ScriptedGeoService service;
    TRunRequest request;
};

TEST_F(GeocodingRun, ReplaceModeWritesFoundAndClearsFailed) {
    ui.answers = {UiServices::mrYes};
    const TRunResult r = GIS_Geocoding2::Run(*dm, service, request);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Add 0 and replace 2 variables?"));
    ASSERT_TRUE(r.stored) << r.error.toStdString();
    EXPECT_EQ(r.keys.size(), 3) << "two spellings of Paris are two keys; a city of digits none";
    // Found cases get the new value, and Atlantis loses its 7 because the lookup failed. The last
    // case keeps its 3, since without a key it was not looked up at all.
    EXPECT_EQ(column("LATITUDE"), (QStringList{"48.85", "", "48.85", "3"}));
    EXPECT_EQ(column("LONGITUDE"), (QStringList{"2.35", "", "2.35", "4"}));
    // These count cases, not keys. The two spellings of Paris make two found cases, and Atlantis
    // is the one not found.
    EXPECT_EQ(r.cases.found, 2);
    EXPECT_EQ(r.cases.notFound, 1);
    EXPECT_EQ(r.failures.size(), 1);
    EXPECT_TRUE(r.failures.value(0).startsWith(QStringLiteral("Atlantis") + kPartSep + QStringLiteral("France")));
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("LATITUDE"))->Decimal, 5);
}

TEST_F(GeocodingRun, KeepModeNeverClearsCoordinatesACaseHad) {
    request.keep = true;
    const TRunResult r = GIS_Geocoding2::Run(*dm, service, request);
    EXPECT_TRUE(ui.messages.empty()) << "two existing outputs kept: no question";
    ASSERT_TRUE(r.stored);
    // Only the PARIS case lacks coordinates, so it alone is sent. Atlantis, which would fail,
    // already has values and never reaches the service.
    EXPECT_EQ(r.keys, (QStringList{QStringLiteral("PARIS") + kPartSep + QStringLiteral("France") + kPartSep}))
        << "only cases missing a value are looked up";
    EXPECT_EQ(column("LATITUDE"), (QStringList{"1.5", "7", "48.85", "3"}));
}

TEST_F(GeocodingRun, NewVariablesAreAddedAndANoLeavesEverything) {
    // Names the table does not have yet, so the run must add both variables instead of replacing
    // the default LATITUDE and LONGITUDE.
    request.latName = QStringLiteral("LAT2");
    request.lonName = QStringLiteral("LON2");
    // No answer has been scripted for the question, and the run takes that as a No: no field is
    // created and no batch is sent.
    GIS_Geocoding2::Run(*dm, service, request);  // "No"
    EXPECT_EQ(ui.messages.at(0).message, QStringLiteral("Add 2 and replace 0 variables?"));
    EXPECT_EQ(dm->Table1.FindField(QStringLiteral("LAT2")), nullptr);
    EXPECT_TRUE(service.batches.isEmpty());

    ui.answers = {UiServices::mrYes};
    ASSERT_TRUE(GIS_Geocoding2::Run(*dm, service, request).stored);
    ASSERT_NE(dm->Table1.FindField(QStringLiteral("LAT2")), nullptr);
    EXPECT_TRUE(dm->Table1.FindField(QStringLiteral("LAT2"))->DataType() == ftFloat);
    // In a new variable the failed Atlantis and the city of digits are both empty, as there was no
    // earlier value to keep.
    EXPECT_EQ(column("LAT2"), (QStringList{"48.85", "", "48.85", ""}));
    EXPECT_EQ(column("LATITUDE"), (QStringList{"1.5", "7", "", "3"})) << "the other variables are untouched";
}

TEST_F(GeocodingRun, AFailingServiceLosesNothingAndARemoteOneAsksFirst) {
    // The service fails: every case keeps what it had.
    request.kindIndex = 5;  // location strings, 101 keys a batch
    request.keys = {skLocation, QStringLiteral("CITY")};
    // The very first batch fails, so there is not a single row to store. Although this is replace
    // mode, which clears failed cases, a failed service must leave all coordinates as they were.
    service.failAtBatch = 0;
    ui.answers = {UiServices::mrYes};
    TRunResult r = GIS_Geocoding2::Run(*dm, service, request);
    EXPECT_FALSE(r.stored);
    EXPECT_EQ(r.error, QStringLiteral("service down"));
    EXPECT_EQ(column("LATITUDE"), (QStringList{"1.5", "7", "", "3"}));

    // A remote service is shown what goes; a No sends nothing.
    ScriptedGeoService web;
    web.remote = true;
    ui.messages.clear();
    // The answers are used in order: Yes to replacing the variables, then No to sending the values
    // to the remote service.
    ui.answers = {UiServices::mrYes, UiServices::mrNo};
    r = GIS_Geocoding2::Run(*dm, web, request);
    ASSERT_EQ(ui.messages.size(), 2u);
    // The question lists the distinct keys, with both spellings of Paris, so the user sees the
    // actual values. The city of digits is not among them.
    EXPECT_TRUE(ui.messages[1].message.startsWith(QStringLiteral("3 distinct values will be sent to scripted.example:\nAtlantis\nParis\nPARIS")))
        << ui.messages[1].message.toStdString();
    EXPECT_TRUE(web.batches.isEmpty());
    EXPECT_FALSE(r.stored);
}

}  // namespace

}  // namespace geocoding_test
