// A researcher brings the project of another qualitative tool into the program: File > New,
// Import > Qualitative Software, the tool's file and the new project's name. The documents are
// the cases, the tool's codes the codebook and its codings the codings of the documents; the
// project is found again after a restart with all of it.

#include <memory>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/ScriptedUi.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "document/ImageStore.h"
#include "forms/document/DocumentCoding.h"
#include "forms/import/NewFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/mainwindow/ProgramProject.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "support/ModalSteps.h"
#include "app/ForeignImportJourney.h"

namespace foreign_import_journey_test {

namespace {

using foreign_import_journey::ForeignImportJourney;

// Writes a small N6 project folder by hand, imports it and compares cases, codebook and codings
// with lists worked out from those files, once right after the import and once more after a
// restart. The second round proves that the result was stored in the project and did not just live
// in memory.
TEST_F(ForeignImportJourney, AnN6ProjectBecomesCasesCodesAndCodings) {
    writeFile(QStringLiteral("in/n6/study.stp"), "N6");
    writeFile(QStringLiteral("in/n6/DATABASE/DOCSYS"), "(h)\n(\"Anna\" \"anna.txt\" 2)\n(\"Ben\" \"ben.txt\" 1)\n");
    writeFile(QStringLiteral("in/n6/DATABASE/DOCFILES/anna.txt"), "We fished.\r\nThe sea was rough.\r\nWe came home.\r\n");
    writeFile(QStringLiteral("in/n6/DATABASE/DOCFILES/ben.txt"), "I stayed.\r\n");
    writeFile(QStringLiteral("in/n6/DATABASE/DOCFACTS/anna.txt"), "((10 . 1) (18 . 1) (13 . 0))");
    writeFile(QStringLiteral("in/n6/DATABASE/DOCFACTS/ben.txt"), "((9 . 0))");
    // The number closing a node line is its count of children: Work has 2, so Fishing and Home
    // become codes under the category Work. A coding gives the first and last line counted from 0,
    // so (0 . 1) in Anna's text is "We fished." and "The sea was rough.", and (2 . 2) is the third
    // line alone. Node Clipboard must not show up in the codebook.
    writeFile(QStringLiteral("in/n6/DATABASE/IndexSys"),
              "(h)\n"
              "(\"Work\" \"At sea\" \"\") 2)\n"
              "(\"Fishing\" \"\" \"\") ((\"Anna\" (0 . 1))) 0)\n"
              "(\"Home\" \"\" \"\") ((\"Anna\" (2 . 2)) (\"Ben\" (0 . 0))) 0)\n"
              "(\"Node Clipboard\" \"\" \"\") 0)\n");
    importFrom(8, path("in/n6/study.stp"), path("projects/Fishing.hprj"));
    // A clean import shows no message. Any that did appear is reported with its text, and the test
    // goes on, so the later checks can still tell what came of the import.
    for (const auto& m : ui.messages) ADD_FAILURE() << m.message.toStdString();
    ASSERT_EQ(caseCount(), 2);
    EXPECT_EQ(label("FILE"), QStringLiteral("Anna"));
    const QStringList tree{"cat Work", " code Fishing", " code Home"};
    EXPECT_EQ(codebook(), tree);
    // One string stands for one case: codings are written as code=text and joined with a bar. The
    // line break inside Anna's first passage belongs to the coded text, while the break after its
    // last line does not.
    const QStringList coded{"Fishing=We fished.\r\nThe sea was rough.|Home=We came home.", "Home=I stayed."};
    EXPECT_EQ(codings("DOCUMENT"), coded);

    restartAndReopen();
    ASSERT_EQ(caseCount(), 2);
    EXPECT_EQ(codebook(), tree);
    EXPECT_EQ(codings("DOCUMENT"), coded);
}

// Imports an XML export in which an episode becomes a case, keyword groups and the heading
// Collections become categories, and keywords and collections become codes. Then it tries a file
// of the wrong kind, which has to leave nothing behind but a message.
TEST_F(ForeignImportJourney, ATransanaExportBecomesEpisodesWithTheirClips) {
    // The records refer to one another by number. Clip 5 belongs to episode 1 and collection 1,
    // has the keyword Calm and finds its words in the transcript whose ClipNum is 5. Clip 6 is in
    // the same collection but has no keyword, so it can give a coding for Key moments alone.
    writeFile(QStringLiteral("in/study.tra"),
              "<TransanaData>\n"
              "<EpisodeFile><Episode><Num>1</Num><ID>Harbour</ID><SeriesNum>1</SeriesNum><MediaFile>h.mpg</MediaFile></Episode></EpisodeFile>\n"
              "<CollectionFile><Collection><Num>1</Num><ID>Key moments</ID></Collection></CollectionFile>\n"
              "<KeywordFile><KeywordRec><KeywordGroup>Mood</KeywordGroup><Keyword>Calm</Keyword><Definition>Quiet</Definition></KeywordRec></KeywordFile>\n"
              "<ClipKeywordFile><ClipKeyword><EpisodeNum>0</EpisodeNum><ClipNum>5</ClipNum><KeywordGroup>Mood</KeywordGroup><Keyword>Calm</Keyword><Example>0</Example></ClipKeyword></ClipKeywordFile>\n"
              "<ClipFile><Clip><Num>5</Num><ID>c5</ID><CollectNum>1</CollectNum><EpisodeNum>1</EpisodeNum><TranscriptNum>2</TranscriptNum><ClipStart>100</ClipStart><ClipStop>200</ClipStop></Clip>"
              "<Clip><Num>6</Num><ID>c6</ID><CollectNum>1</CollectNum><EpisodeNum>1</EpisodeNum><TranscriptNum>3</TranscriptNum><ClipStart>300</ClipStart><ClipStop>400</ClipStop></Clip></ClipFile>\n"
              "<TranscriptFile>"
              "<Transcript><Num>1</Num><ID>t</ID><EpisodeNum>1</EpisodeNum><ClipNum>0</ClipNum><RTFText>{\\rtf1\\ansi The boats came in. The nets were full.\\par}</RTFText></Transcript>"
              "<Transcript><Num>2</Num><ID>t5</ID><EpisodeNum>0</EpisodeNum><ClipNum>5</ClipNum><RTFText>{\\rtf1\\ansi the NETS were full.\\par}</RTFText></Transcript>"
              "<Transcript><Num>3</Num><ID>t6</ID><EpisodeNum>0</EpisodeNum><ClipNum>6</ClipNum><RTFText>{\\rtf1\\ansi A storm, later.\\par}</RTFText></Transcript>"
              "</TranscriptFile>\n");
    importFrom(12, path("in/study.tra"), path("projects/Harbour.hprj"));
    for (const auto& m : ui.messages) ADD_FAILURE() << m.message.toStdString();
    ASSERT_EQ(caseCount(), 1);
    EXPECT_EQ(label("EPISODE"), QStringLiteral("Harbour"));
    const QStringList tree{"cat Mood", " code Calm", "cat Collections", " code Key moments"};
    EXPECT_EQ(codebook(), tree);
    // Clip 5 reads "the NETS were full." while the episode has "The nets were full."; the match
    // ignores case and the coded text is the episode's own. The passage gets two codings, one for
    // the keyword and one for the collection.
    const QStringList transcript{"Calm=The nets were full.|Key moments=The nets were full."};
    // The words of clip 6 occur nowhere in the episode's transcript. The clip is kept with its
    // coding in a separate document variable instead of being dropped.
    const QStringList unmatched{"Key moments=A storm, later."};
    EXPECT_EQ(codings("TRANSCRIPT"), transcript);
    EXPECT_EQ(codings("UNMATCHED"), unmatched);

    restartAndReopen();
    EXPECT_EQ(codebook(), tree);
    EXPECT_EQ(codings("TRANSCRIPT"), transcript);
    EXPECT_EQ(codings("UNMATCHED"), unmatched);

    // A file that is no export is refused with its message, and no project is made.
    writeFile(QStringLiteral("in/other.tra"), "<Something/>");
    // The steps are queued before the menu item is triggered, because the dialogs run inside that
    // call: by the time it returns, all of them must have been used up. Their order is that of the
    // dialogs, first the source file and then the project name.
    kvtest::ModalSteps steps(60000);
    steps.then<TNewDlg>([](TNewDlg* d) { d->SourceItem(12)->trigger(); });
    pick(steps, path("in/other.tra"));
    pick(steps, path("projects/Other.hprj"));
    // After the refusal the New dialog is still open, so the last step has to close it for the
    // menu call to return.
    steps.then<TNewDlg>([](TNewDlg* d) { QTest::mouseClick(d->CloseBtn, Qt::LeftButton); });
    main->menuItem(QStringLiteral("Newproject1"))->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    // Stops here if there is no message, since back() on an empty list is undefined.
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("This XML file is not a Transana file!"));
    EXPECT_FALSE(QFileInfo::exists(path("projects/Other.hprj")));
}

// Builds one text line as a record of 43 zero-filled bytes: the length in byte 2 and the text from
// byte 3. That leaves room for 40 bytes, which the text must not exceed. "Second line" gives a
// length byte of 11.
QByteArray numRecord(const QByteArray& line) {
    QByteArray r(43, '\0');
    r[2] = char(line.size());
    for (int i = 0; i < line.size(); ++i) r[3 + i] = line[i];
    return r;
}

// Builds one coding as a record of 170 zero-filled bytes: first line in byte 0, length of the code
// name in byte 2, the name from byte 3 and the last line in byte 134. The name must end before
// byte 134, or the last line would overwrite part of it. Line numbers have to fit in one byte.
QByteArray codRecord(int first, const QByteArray& code, int last) {
    QByteArray r(170, '\0');
    r[0] = char(first);
    r[2] = char(code.size());
    for (int i = 0; i < code.size(); ++i) r[3 + i] = code[i];
    r[134] = char(last);
    return r;
}

// Runs two imports in a row in one program, the second while the first project is open after a
// restart, so nothing of the first may leak into the codebook or cases of the second.
TEST_F(ForeignImportJourney, AnEthnographProjectAndAHyperResearchStudy) {
    // The project file is empty, so the two documents can come only from the pairs of .NUM and
    // .COD files lying beside it.
    writeFile(QStringLiteral("in/eth/pilot.ffd"), "");
    writeFile(QStringLiteral("in/eth/one.NUM"), numRecord("First line") + numRecord("Second line") + numRecord("Third"));
    writeFile(QStringLiteral("in/eth/one.COD"), codRecord(2, "Weather", 3));
    writeFile(QStringLiteral("in/eth/two.NUM"), numRecord("Only line"));
    writeFile(QStringLiteral("in/eth/two.COD"), codRecord(1, "Weather", 1));
    importFrom(21, path("in/eth/pilot.ffd"), path("projects/Pilot.hprj"));
    for (const auto& m : ui.messages) ADD_FAILURE() << m.message.toStdString();
    ASSERT_EQ(caseCount(), 2);
    // Neither source names a category, so the import puts the codes under one called Codebook.
    const QStringList ethTree{"cat Codebook", " code Weather"};
    // Lines count from 1 here: the record (2, Weather, 3) covers the second and third lines of the
    // first document.
    const QStringList ethCodings{"Weather=Second line\r\nThird", "Weather=Only line"};
    EXPECT_EQ(codebook(), ethTree);
    EXPECT_EQ(codings("DOCUMENT"), ethCodings);
    restartAndReopen();
    EXPECT_EQ(codebook(), ethTree);
    EXPECT_EQ(codings("DOCUMENT"), ethCodings);

    writeFile(QStringLiteral("in/hs/talk.txt"), "Good morning to you all.\r\n");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(path("in/hs/wave.png"), "PNG"));
    // Each section starts with a line holding the byte 1, followed by its own lines, and ends with
    // a line break.
    auto section = [](const QStringList& lines) {
        return "\x01\r\n" + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    };
    // The sections describing codings run in parallel: the first entries of code, type, position
    // and source make up one coding, the second entries the other. Characters count from 1 and the
    // end is included, so 1,12 is "Good morning", 12 characters long. The folder given for
    // talk.txt is not the one it lies in here; the import has to find it beside the study file.
    writeFile(QStringLiteral("in/hs/study.hs2"), "Sources\r\ntalk.txt,C:\\Old\\Place,TEXT\r\nwave.png,,IMAGE\r\n" +
                                                     section({"Carla"}) + section({"Greeting"}) + section({"1", ""}) +
                                                     section({"Greeting", "Greeting"}) + section({"TEXT", "IMAGE"}) +
                                                     section({"1,12", "2,2,4,4"}) + section({"talk.txt", "wave.png"}) +
                                                     section({"1"}) + section({"\ttalk.txt\t\t1,12\tGreeting"}) +
                                                     section({"Said warmly"}));
    importFrom(11, path("in/hs/study.hs2"), path("projects/Talk.hprj"));
    for (const auto& m : ui.messages) ADD_FAILURE() << m.message.toStdString();
    ASSERT_EQ(caseCount(), 2);
    EXPECT_EQ(label("CASEID"), QStringLiteral("Carla"));
    const QStringList hsTree{"cat Codebook", " code Greeting"};
    // The second case holds the picture, so its document has no codings and gives an empty string.
    const QStringList hsCodings{"Greeting=Good morning", ""};
    EXPECT_EQ(codebook(), hsTree);
    EXPECT_EQ(codings("DOCUMENT"), hsCodings);
    restartAndReopen();
    EXPECT_EQ(codebook(), hsTree);
    EXPECT_EQ(codings("DOCUMENT"), hsCodings);
    // The memo came along with the coding.
    TAdsTable* table = CaseHost().Table1();
    // The text is in the first case and the picture in the second, so the order of First and Next
    // below matters.
    table->First();
    richtext::RichText rt;
    MainUnit::LoadDocument(*table, QStringLiteral("DOCUMENT"), rt);
    ASSERT_EQ(rt.Bookmarks().size(), 1);
    QString code, date, coder, memo, key;
    // The bookmark's name leads to the details of the coding; of the five values filled in, the
    // memo is the one of interest.
    MainUnit::GetCodeInfo(rt.Bookmarks().first().name, code, date, coder, memo, key);
    EXPECT_EQ(memo, QStringLiteral("Said warmly"));
    // The picture is in the project's picture table with its area coding.
    table->Next();
    ASSERT_FALSE(table->Eof());
    // The case stores a reference rather than the picture itself. The same reference finds the
    // coded areas in the picture table.
    const QString reference = table->FieldByName(QStringLiteral("IMAGE"))->AsString();
    ASSERT_FALSE(reference.isEmpty());
    TDataSet* images = CaseHost().ImageTable();
    ASSERT_NE(images, nullptr);
    EXPECT_TRUE(MMEditFrm::ReadAreas(*images, reference).contains(QStringLiteral("[2,2,4,4] Greeting:")))
        << MMEditFrm::ReadAreas(*images, reference).toStdString();
}

}  // namespace

}  // namespace foreign_import_journey_test
