// Link strings, stamps, descriptions, hints and the plan of following a link.

#include <gtest/gtest.h>

#include <QString>

#include "document/Hyperlinks.h"
#include "platform/runtime/FormatSettings.h"
#include "support/QtPrint.h"

namespace link_model_test {

using namespace HyperlinkFrm;

// RS separates the fields of a link, and US the parts inside the target of a place or time link.
const QChar RS = kLinkFieldSep;
const QChar US = kLinkSubFieldSep;

// Starts from the system's settings but fixes the decimal point, so that "-73.25" and "45.5"
// convert on a machine that uses a decimal comma.
kv::rt::TFormatSettings dotSettings() {
    kv::rt::TFormatSettings fs = kv::rt::SystemFormatSettings();
    fs.DecimalSeparator = u'.';
    return fs;
}

TEST(LinkStampTest, KeysComeOutOfStampsWhateverTheirCase) {
    EXPECT_EQ(LinkStamp("ABCDE12345"), QStringLiteral("<LK>ABCDE12345</LK>"));
    EXPECT_EQ(KeyOfStamp("<lk>ABCDE12345</Lk>"), QStringLiteral("ABCDE12345"));
    // Text without the tags comes back unchanged, so a caller may pass a stamp or a bare key.
    EXPECT_EQ(KeyOfStamp("ABCDE12345"), QStringLiteral("ABCDE12345"));
}

TEST(LinkStampTest, WebLinksAreTheEditorsOwn) {
    EXPECT_TRUE(IsWebLink("see here", "https://example.org"));
    EXPECT_TRUE(IsWebLink("Http://example.org", ""));
    EXPECT_FALSE(IsWebLink("www.example.org", "<LK>ABCDE12345</LK>"));
}

TEST(LinkStringTest, FieldsAndDocumentTargets) {
    const QString link = MakeLink(u'5', MakeDocumentTarget("KKKKKKKKKKB", "R00000002", "TEXT"), "back");
    EXPECT_EQ(link, QString("5") + RS + "KKKKKKKKKKB:R00000002/TEXT" + RS + "back");
    const LinkParts parts = SplitLink(link);
    EXPECT_EQ(parts.type, u'5');
    const DocumentTarget t = ParseDocumentTarget(parts.target);
    EXPECT_EQ(t.key, QStringLiteral("KKKKKKKKKKB"));
    EXPECT_EQ(t.caseId, QStringLiteral("R00000002"));
    EXPECT_EQ(t.variable, QStringLiteral("TEXT"));
    // An empty link has a null type, which callers can test before they look at the target.
    EXPECT_TRUE(SplitLink(QString()).type.isNull());
}

// Two switches act independently. A trailing end mark in eleventh place changes between A and B,
// and the digit in fifth place changes between 1 and 2 when both ends are in the same case.
// ABCD1FGHIJA thus becomes ABCD2FGHIJB in the same case but ABCD1FGHIJB across cases, and other
// characters stay as they are.
TEST(LinkStringTest, FollowedKeysSwitchEndMarkAndSameCaseDigit) {
    struct Case {
        const char* key;
        bool sameCase;
        const char* expected;
    } cases[] = {
        {"ABCD1FGHIJA", false, "ABCD1FGHIJB"},
        {"ABCD1FGHIJB", false, "ABCD1FGHIJA"},
        {"ABCD1FGHIJA", true, "ABCD2FGHIJB"},
        {"ABCD2FGHIJ", true, "ABCD1FGHIJ"},
        {"ABCDXFGHIJ", true, "ABCDXFGHIJ"},
        {"ABCD1FGHIJ", false, "ABCD1FGHIJ"},
    };
    for (const Case& c : cases) EXPECT_EQ(FollowedKey(c.key, c.sameCase), QString(c.expected)) << c.key;
}

// The end mark is the eleventh character and is not part of the row's key. A bar ends the key
// earlier, so a memo after a short key is not taken into it.
TEST(LinkStringTest, RowKeyIsTheFirstTenBeforeAnyBar) {
    EXPECT_EQ(RowKeyOfTarget("KKKKKKKKKKB:R1/TEXT"), QStringLiteral("KKKKKKKKKK"));
    EXPECT_EQ(RowKeyOfTarget(QString("KKKK") + QChar(0xA6) + "memo"), QStringLiteral("KKKK"));
}

// The field is a letter, a number and perhaps a name: "G503Harbour" gives 503 and "Harbour".
// Without digits the number is 0, the same as for an empty field.
TEST(LinkStringTest, IconFields) {
    QString name;
    EXPECT_EQ(IconNumber("G12", &name), 12);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(IconNumber("G503Harbour", &name), 503);
    EXPECT_EQ(name, QStringLiteral("Harbour"));
    EXPECT_EQ(IconNumber("GX", &name), 0);
    EXPECT_EQ(IconNumber("", &name), 0);
}

TEST(LinkDescriptionTest, EachTypeDescribed) {
    const auto fs = dotSettings();
    const QString blue = QStringLiteral("<FONT color=\"ClBlue\">");
    EXPECT_EQ(GetLinkDesc(QString(), fs), QString());
    EXPECT_EQ(GetLinkDesc(MakeLink(u'0', "https://example.org", ""), fs), blue + "https://example.org</FONT>");
    // Shows the file's name without its folders, and puts the description on a line of its own.
    // Without a description, as in the web link above, no line break follows.
    EXPECT_EQ(GetLinkDesc(MakeLink(u'1', "/home/ann/notes/file.pdf", "my notes"), fs),
              blue + "file.pdf</FONT>\r\nmy notes");
    EXPECT_EQ(GetLinkDesc(MakeLink(u'5', "K:R/T", ""), fs), blue + "A coded segment</FONT>");
    EXPECT_EQ(GetLinkDesc(MakeLink(u'6', "K:R/T", ""), fs), blue + "A location in a document</FONT>");
    // Type 7 has no wording of its own, so the coloured part stays empty and the description has
    // to carry the meaning.
    EXPECT_EQ(GetLinkDesc(MakeLink(u'7', "K:R/T", "there"), fs), blue + "</FONT>\r\nthere");
}

TEST(LinkDescriptionTest, GeographicAndTimeLinks) {
    const auto fs = dotSettings();
    const QString blue = QStringLiteral("<FONT color=\"ClBlue\">");
    // 45.5 N, 73.25 W, a start date without an end.
    const QString geo = MakeLink(u'2', QString("Harbour") + US + "-73.25" + US + "45.5" + US + "45000" + US + "" + US + "G12", "");
    // The link holds longitude before latitude, but the text shows latitude first. The sign turns
    // into a compass letter and the fraction into minutes: 45.5 gives 45 degrees 30 minutes N, and
    // -73.25 gives 73 degrees 15 minutes W.
    const QString desc = GetLinkDesc(geo, fs);
    EXPECT_TRUE(desc.startsWith(blue + "Harbour</FONT>\r\n<B>Latitude: </B>" + blue + "45\u00B0 30' 0.00\" N</FONT>"))
        << desc.toStdString();
    EXPECT_TRUE(desc.contains("<B>     Longitude: </B>" + blue + "73\u00B0 15' 0.00\" W</FONT>\r\n<B>Time: </B>")) << desc.toStdString();
    EXPECT_FALSE(desc.contains(" to ")) << desc.toStdString();

    // A time link has no coordinates, so start and end follow the name directly. With both dates
    // present the word "to" joins them.
    const QString time = MakeLink(u'3', QString("Storm") + US + "45000" + US + "45001" + US + "G0", "");
    const QString t = GetLinkDesc(time, fs);
    EXPECT_TRUE(t.contains("<B>Time: </B>" + blue)) << t.toStdString();
    EXPECT_TRUE(t.contains("</FONT><B> to </B>" + blue)) << t.toStdString();

    // A latitude that does not convert ends the text where it stands.
    const QString bad = MakeLink(u'2', QString("X") + US + "1" + US + "north", "");
    // The name and the latitude label are already written when the conversion fails. The colour
    // tag is still closed, and no longitude or time follows.
    EXPECT_EQ(GetLinkDesc(bad, fs), blue + "X</FONT>\r\n<B>Latitude: </B>" + blue + "</FONT>");
}

TEST(HyperlinkHintTest, TextsByTypeAndTheLongSplit) {
    const auto fs = dotSettings();
    EXPECT_EQ(HyperlinkHint(MakeLink(u'4', "R1/Case#1 - Ann", "see Ann"), fs),
              QStringLiteral("Press <B>CTRL + click</B> to jump to another case\r\n\r\nsee Ann"));
    // An unknown type still gives a usable hint, with the raw target after the word "Unknown".
    EXPECT_EQ(HyperlinkHint(MakeLink(u'9', "x", ""), fs),
              QStringLiteral("Press <B>CTRL + click</B> to jump to Unknown x\r\n\r\n"));
    // At 140 characters the address is too long for the sentence, so it moves to a coloured line
    // below. The tag here says clBlue, while the descriptions above write ClBlue.
    const QString longAddress = "https://example.org/" + QString(120, u'a');
    const QString hint = HyperlinkHint(MakeLink(u'0', longAddress, "d"), fs);
    EXPECT_TRUE(hint.startsWith("Press <B>CTRL + click</B> to jump to web page:\r\n<FONT color=\"clBlue\">https"))
        << hint.toStdString();
    EXPECT_EQ(HyperlinkHint(QString(), fs), QString());
}

TEST(FollowPlanTest, WebLinksOpenTheAddress) {
    // Returns no link for any key: web addresses have to be planned without a row in the table.
    auto none = [](const QString&) { return QString(); };
    FollowPlan p = PlanFollow("https://example.org", "", "R1", none);
    EXPECT_EQ(p.action, FollowAction::OpenWeb);
    EXPECT_EQ(p.target, QStringLiteral("https://example.org"));
    p = PlanFollow("here", "https://example.org/a", "R1", none);
    EXPECT_EQ(p.target, QStringLiteral("https://example.org/a"));
    // The text "FromCode" marks a call whose second argument is the link string itself and not a
    // stamp, so the address is taken out of its target field.
    p = PlanFollow("FromCode", MakeLink(u'0', "http://example.org/b", "d"), "R1", none);
    EXPECT_EQ(p.action, FollowAction::OpenWeb);
    EXPECT_EQ(p.target, QStringLiteral("http://example.org/b"));
}

TEST(FollowPlanTest, ProjectLinksByType) {
    const QString links[] = {
        MakeLink(u'4', "R7/Case#7 - Eve", ""),
        MakeLink(u'6', "CODINGKEY1:R7/TEXT", ""),
        MakeLink(u'5', "ABCD1FGHIJA:R7/TEXT", ""),
        MakeLink(u'7', "ABCD1FGHIJ:R1/TEXT", ""),
        MakeLink(u'1', "/tmp/a.pdf", ""),
        MakeLink(u'3', QString("x") + US + "1", ""),
    };
    int asked = 0;
    // Counts the lookups and knows the single key K4. One call per followed stamp is expected, and
    // any other key behaves like a row that has been deleted.
    auto getLink = [&](const QString& key) {
        ++asked;
        return key == QLatin1String("K4") ? links[0] : QString();
    };
    FollowPlan p = PlanFollow("Eve", "<LK>K4</LK>", "R1", getLink);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(p.action, FollowAction::GoToCase);
    EXPECT_EQ(p.caseId, QStringLiteral("R7"));
    // A stamp without row follows to nothing.
    EXPECT_EQ(PlanFollow("x", "<LK>GONE</LK>", "R1", getLink).action, FollowAction::None);

    // PlanFollowLink takes the link string directly, so these checks need no lookup. The last
    // argument is the current case, which decides whether the digit in the key changes.
    p = PlanFollowLink("FromCode", links[1], QString(), "R1");
    EXPECT_EQ(p.action, FollowAction::GoToCoding);
    EXPECT_EQ(p.key, QStringLiteral("CODINGKEY1"));
    EXPECT_EQ(p.variable, QStringLiteral("TEXT"));
    p = PlanFollowLink("FromCode", links[2], QString(), "R1");
    EXPECT_EQ(p.action, FollowAction::GoToText);
    // The target is in R7 and the user in R1, so the end mark alone changes, from A to B.
    EXPECT_EQ(p.key, QStringLiteral("ABCD1FGHIJB"));
    p = PlanFollowLink("FromCode", links[3], QString(), "R1");
    // Here the target lies in the current case R1, so the fifth character goes from 1 to 2. The
    // key has no end mark to switch.
    EXPECT_EQ(p.key, QStringLiteral("ABCD2FGHIJ"));
    EXPECT_EQ(PlanFollowLink("FromCode", links[4], QString(), "R1").action, FollowAction::OpenFile);
    // A time link describes a moment and has no place to go to, so following it does nothing.
    EXPECT_EQ(PlanFollowLink("FromCode", links[5], QString(), "R1").action, FollowAction::None);
}

}  // namespace link_model_test
