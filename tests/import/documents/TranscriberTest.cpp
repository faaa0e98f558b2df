// Transcripts of the transcription tool: the speaker and topic tables, the rendering of turns,
// events, shared turns and topics, the document route and the one-case project made of a file.

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/ScriptedUi.h"
#include "import/documents/DocumentConversion.h"
#include "import/documents/TranscriberTools.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/richtext/RichText.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

namespace transcriber_test {

using namespace TranscriberTools;

// Self-closing speakers one a line (the usual layout), ten of them so that spk1 and spk10 meet.
const char kTranscript[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Trans scribe=\"x\" audio_filename=\"talk\" version=\"1\">\n"
    "<Topics>\n"
    "<Topic id=\"to1\" desc=\"Work &amp; family\"/>\n"
    "</Topics>\n"
    "<Speakers>\n"
    "<Speaker id=\"spk1\" name=\"Ann\" check=\"no\" dialect=\"native\" accent=\"\" scope=\"local\"/>\n"
    "<Speaker id=\"spk2\" name=\"Bob\" check=\"no\" dialect=\"native\" accent=\"\" scope=\"local\"/>\n"
    "<Speaker id=\"spk3\" name=\"Cy\" check=\"no\"/>\n"
    "<Speaker id=\"spk10\" name=\"Zoë\" check=\"no\"/>\n"
    "</Speakers>\n"
    "<Episode program=\"Morning show\">\n"
    "<Section type=\"report\" topic=\"to1\" startTime=\"0\" endTime=\"9\">\n"
    "<Turn speaker=\"spk1\" startTime=\"0\" endTime=\"3\">\n"
    "<Sync time=\"0\"/>\n"
    "Hello &amp; welcome.\n"
    "<Event desc=\"laugh\" type=\"noise\" extent=\"instantaneous\"/>\n"
    "  <Comment desc=\"kept\"/>\n"
    "</Turn>\n"
    "<Turn speaker=\"spk10\" startTime=\"3\" endTime=\"5\">\n"
    "<Event desc=\"b\" type=\"noise\"/>\n"
    "<Event desc=\"\" type=\"noise\"/>\n"
    "Last word.\n"
    "</Turn>\n"
    "<Turn speaker=\"spk1 spk2\" startTime=\"5\" endTime=\"7\">\n"
    "<Who nb=\"1\"/>\n"
    "Yes\n"
    "<Who nb=\"2\"/>\n"
    "No\n"
    "</Turn>\n"
    "<Turn speaker=\"xx9\" startTime=\"7\" endTime=\"9\">\n"
    "Nobody\n"
    "</Turn>\n"
    "</Section>\n"
    "</Episode>\n"
    "</Trans>\n";

class TranscriberTest : public kvtest::TempDirTest {
protected:
    ScriptedUi ui;
};

TEST_F(TranscriberTest, EverySpeakerAndTopicIsFoundByItsOwnIdentifier) {
    const TTranscriberFile t(writeFile(QStringLiteral("talk.trs"), kTranscript));
    // The element after each self-closing speaker is not stepped over.
    EXPECT_EQ(t.SpeakerList, QStringList({QStringLiteral("spk1=Ann"), QStringLiteral("spk2=Bob"), QStringLiteral("spk3=Cy"),
                                          QStringLiteral("spk10=Zoë")}));
    EXPECT_EQ(t.TopicList, QStringList({QStringLiteral("to1=Work &amp; family")}));
}

TEST_F(TranscriberTest, TurnsEventsSharedTurnsAndTopicsAreRendered) {
    const TTranscriberFile t(writeFile(QStringLiteral("talk.trs"), kTranscript));
    const QString b = QStringLiteral("\r\n");
    const QString expected =
        QStringLiteral("Morning show") + b + b +
        QStringLiteral("<H2><FONT COLOR=\"#000099\">[Work &amp; family]</FONT></H2>") + b + b +
        QStringLiteral("<B>ANN - </B>Hello &amp; welcome.") + b + QStringLiteral("{laugh}") + b +
        QStringLiteral("  <Comment desc=\"kept\"/>") + b + b +
        QStringLiteral("<B>ZOË - </B>{b}") + b + QStringLiteral("{}") + b + QStringLiteral("Last word.") + b + b +
        QStringLiteral("ANN - Yes") + b + b + QStringLiteral("BOB - No") + b + b +
        QStringLiteral("<B> - </B>Nobody") + b + b;
    EXPECT_EQ(t.FullTranscription(), expected);
    const QString html = t.FullHTMLTranscription();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<P>Morning show</P>\r\n<P></P>\r\n<P><H2>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<P>ANN - Yes</P>")));
}

TEST(TranscriberReaders, ElementsAttributesAndLineBreaks) {
    // An element ends at its closing tag, or at the first "/>" when it has none; a bare "<A>"
    // anywhere is taken before an "<A " with attributes.
    const QString text = QStringLiteral("x<A k=\"1\">in</A><A k=\"2\">two</A>");
    Section s = getXMLSection(QStringLiteral("A"), text, 0);
    EXPECT_EQ(s.text, QStringLiteral("<A k=\"1\">in"));
    s = getXMLSection(QStringLiteral("A"), text, s.next);
    EXPECT_EQ(s.text, QStringLiteral("<A k=\"2\">two"));
    EXPECT_TRUE(getXMLSection(QStringLiteral("A"), text, s.next).text.isEmpty());
    EXPECT_EQ(getXMLSection(QStringLiteral("A"), QStringLiteral("<A k=\"1\">a</A><A>b</A>"), 0).text, QString());
    EXPECT_TRUE(getXMLSection(QStringLiteral("B"), QStringLiteral("<A/>"), 0).text.isEmpty());
    EXPECT_EQ(getXMLSection(QStringLiteral("A"), QStringLiteral("<A k=\"1\"/><A k=\"2\"/>"), 0).next, 10);
    struct {
        const char *element, *value;
    } values[] = {
        {"<T id=\"a\" name=\"Ann\"/>", "Ann"}, {"<T name=\"<b>\"/>", ""}, {"<T other=\"x\"/>", ""}, {"<T name=\"a&amp;b\"/>", "a&amp;b"},
    };
    for (const auto& v : values)
        EXPECT_EQ(getXMLValue(QStringLiteral("name"), QString::fromUtf8(v.element)), QString::fromUtf8(v.value)) << v.element;
}

TEST_F(TranscriberTest, TwoEpisodesMakeOneDocumentAndBreaksShrinkFromTheLeft) {
    const QString file = writeFile(QStringLiteral("two.trs"),
                                   "<Episode>\n<Section type=\"report\">\n<Turn speaker=\"\">\nOne\n\n\n</Turn>\n</Section>\n</Episode>\n"
                                   "<Episode>\n<Section topic=\"to9\">\n</Section>\n</Episode>\n");
    const TTranscriberFile t(file);
    const QString b = QStringLiteral("\r\n");
    // No program line, an empty speaker name, the blank lines of the turn squeezed, and the
    // second episode's section without turns still gives its (empty) heading.
    EXPECT_EQ(t.FullTranscription(), QStringLiteral("<B> - </B>One") + b + b + QStringLiteral("<H2><FONT COLOR=\"#000099\">[]</FONT></H2>") + b);
}

// Elements whose closing tags never come: each one ends at its "/>", and the walk over them
// does not search the rest of the file again for every element.
TEST_F(TranscriberTest, ADamagedFileOfUnclosedEpisodesIsReadInOnePass) {
    // The characters searched, for a file and one twice as long: about the length of the file per
    // kind of tag, however many elements it holds.
    auto searched = [&](int episodes, QString& rendered) {
        QByteArray text;
        for (int i = 0; i < episodes; ++i) text += "<Episode program=\"P\"/>\n";
        const QString file = writeFile(QStringLiteral("damaged.trs"), text);
        const TTranscriberFile t(file);
        rendered = t.FullTranscription();
        return std::pair{t.SearchWork(), qint64(text.size())};
    };
    QString small, large;
    const auto [smallWork, smallBytes] = searched(30000, small);
    const auto [largeWork, largeBytes] = searched(60000, large);
    EXPECT_EQ(large.count(u'P'), 60000);
    EXPECT_LE(largeWork, smallWork * 5 / 2) << smallWork << " then " << largeWork;
    EXPECT_LE(largeWork, 32 * largeBytes);
}

TEST_F(TranscriberTest, TheDocumentRouteAndTheOneCaseProject) {
    const QString file = writeFile(QStringLiteral("in/Interview 3.trs"), kTranscript);
    richtext::RichText editor;
    ASSERT_TRUE(ImportDocFrm::ConvertDocFile(editor, file, false, false));
    const QString text = editor.Text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Morning show"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ANN - Hello & welcome.")));  // entities decoded by the editor
    EXPECT_TRUE(text.contains(QStringLiteral("ZOË - {b}")));
    EXPECT_FALSE(text.contains(QStringLiteral("<B>")));

    QDir().mkpath(path(QStringLiteral("work")));
    const QString remaining = path(QStringLiteral("work/KVDProj"));
    ASSERT_TRUE(ImportTranscriber(file, remaining));
    auto table = kv::dbf::DbfFile::open(remaining + QStringLiteral(".DBF"), true);
    ASSERT_EQ(table->recordCount(), 1u);
    const auto& fields = table->fields();
    const char* rec = table->record(1);
    EXPECT_EQ(table->integer(rec, fields[size_t(table->fieldIndex(QStringLiteral("FILE")))]), 1);
    EXPECT_EQ(table->text(rec, fields[size_t(table->fieldIndex(QStringLiteral("R3C_N0")))]).trimmed().size(), 10);
    richtext::RichText stored;
    stored.LoadFromBytes(table->bytes(rec, fields[size_t(table->fieldIndex(QStringLiteral("DOCUMENT")))]));
    EXPECT_EQ(stored.Text(), text);
    QStringList labels;
    KMisc::RobustLoadFromFile(labels, remaining + QStringLiteral(".VLB"));
    EXPECT_TRUE(labels.contains(QStringLiteral("1 = 'Interview 3'"))) << labels.join(u'|').toStdString();

    // A transcript that cannot be read is told, and no table is left.
    ASSERT_FALSE(ImportTranscriber(path(QStringLiteral("in/gone.trs")), path(QStringLiteral("work/Other"))));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("work/Other.DBF"))));
}

}  // namespace transcriber_test
