// A researcher works through interview transcripts. She opens Retrieve > Section Retrieval...,
// asks for every answer block from one "Q:" to the next (or to the end of the document), saves
// the query, codes the first section by itself and then every section, saves, reopens, and finds
// the query and the codings back. Another opens Retrieve > Speaker Segments..., lists the
// speakers of all transcripts, leaves the interviewer out, codes every turn of the others, and
// after reopening finds the speakers' codes in the codebook and their turns coded.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/DataM.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/SegmentationFrm.h"
#include "forms/retrieval/SpeakerCodingFrm.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/HitList.h"
#include "retrieval/text/SpeakerSegments.h"
#include "support/ModalSteps.h"

namespace section_speaker_journey_test {

namespace {

// Alice holds two "Q:" blocks and Bruno one, so a search over both cases finds three sections. The
// derived fixture below swaps in other texts and keeps the rest, including the reading of codings.
class TranscriptJourney : public codingtest::CodingWindow {
protected:
    void makeProject() override {
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), parts->dataModule(), study,
            {{QStringLiteral("Alice"),
              QStringLiteral("Q: Where were you?\r\nA: At the harbour.\r\nQ: And then?\r\nA: The storm came."), {1}},
             {QStringLiteral("Bruno"), QStringLiteral("Q: Anything else?\r\nA: No."), {2}}},
            extraVariables));
    }
    // The coded passages of the shown document, by code.
    QMap<QString, QStringList> codedTexts() {
        // The key is the part of the bookmark name before its first colon, so several codings with
        // one code gather in one list, in the order the bookmarks are returned. A code without
        // codings in the shown document has no key, which lets a test count the codes in use.
        QMap<QString, QStringList> out;
        // TextRange takes a start and a length. The length is counted from textStart() up to
        // endMarker, so the text compared leaves the end marker out.
        for (const richtext::BookmarkSpan& b : doc().Bookmarks())
            out[b.name.section(u':', 0, 0)] << richtext::PlainTextOfFlat(doc().TextRange(b.textStart(), b.endMarker - b.textStart()));
        return out;
    }
};

TEST_F(TranscriptJourney, JourneyRetrieveAnswerSectionsSaveTheQueryAndCodeThem) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    ASSERT_TRUE(item("StructureSegmentation1")->isEnabled());

    // Filled while the dialog is open and checked after it has closed, so it has to outlive the
    // block with the steps.
    QString secondSelected;
    {
        // The steps are queued before the menu item is triggered, because the trigger returns only
        // when the dialog has closed. They run in the order the dialogs appear: the query dialog
        // opens from a click made inside the first step, so its step comes second.
        kvtest::ModalSteps steps;
        steps.then<TSegmentationDlg>([&](TSegmentationDlg* d) {
            ASSERT_EQ(d->windowTitle(), QStringLiteral("Section Retrieval"));
            ASSERT_EQ(d->IncludeStart->text(), QStringLiteral("after:"));
            d->StartText->setText(QStringLiteral("Q:"));
            // Sent as key presses instead of being set, because the next check is about what
            // typing does to the choice of end.
            QTest::keyClicks(d->EndText, QStringLiteral("Q:"));
            ASSERT_TRUE(d->E_Str->isChecked()) << "typing an end delimiter chooses it";
            // The two buttons append to the typed text: "Q:" becomes "Q:|" and then "Q:|{EOD}".
            // The second alternative matters for the last answer of a document, which no further
            // "Q:" follows.
            QTest::mouseClick(d->OrBtn, Qt::LeftButton);
            QTest::mouseClick(d->EodBtn, Qt::LeftButton);
            ASSERT_EQ(d->EndText->text(), QStringLiteral("Q:|{EOD}"));
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            // Two hits come from Alice and one from Bruno. Alice's second and Bruno's only section
            // end at the end of their documents.
            ASSERT_EQ(d->windowTitle(), QStringLiteral("Section Retrieval - 3 Hits"));
            ASSERT_EQ(d->Notebook->currentIndex(), 1);
            const QString text = d->HitGrid->item(0, 5)->text();
            EXPECT_TRUE(text.startsWith(QStringLiteral("Where were you?")) && text.endsWith(QStringLiteral("At the harbour.")))
                << text.toStdString();
            EXPECT_EQ(d->HitGrid->item(2, 1)->text(), QStringLiteral("2")) << "Bruno's case";
            EXPECT_EQ(d->HitGrid->item(2, 3)->text(), QStringLiteral("TEXT"));

            // The first section is shown selected and coded by itself.
            d->HitGrid->setCurrentCell(0, 2);
            // With "after:" the section starts right behind "Q:", so the space before "Where"
            // belongs to it. The line break ahead of the next "Q:" does not.
            EXPECT_EQ(doc().SelText(), QStringLiteral(" Where were you?\r\nA: At the harbour."));
            d->CodeList2->setCurrentText(QStringLiteral("Fear"));
            QTest::mouseClick(d->CodeBtn, Qt::LeftButton);
            // The next section of the same document still selects exactly its text.
            d->HitGrid->setCurrentCell(1, 2);
            // Read only after the first section has been coded, so it also covers positions that
            // the coding may have moved.
            secondSelected = doc().SelText();

            // Every section is coded Joy after the confirmation.
            d->CodeList2->setCurrentText(QStringLiteral("Joy"));
            // The answer must be in place before the click, since the click itself raises the
            // question.
            ui.answers = {UiServices::mrYes};
            QTest::mouseClick(d->codeallbtn, Qt::LeftButton);
            // The query is saved under a name of the user's choice.
            d->Notebook->setCurrentIndex(0);
            // This click returns once the second step has saved the name and the query dialog is
            // gone. Only then is the search dialog closed.
            QTest::mouseClick(d->SaveQueryBtn, Qt::LeftButton);
            d->reject();
        });
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameEdit->setText(QStringLiteral("Answers"));
            QTest::mouseClick(q->SaveBtn, Qt::LeftButton);
        });
        item("StructureSegmentation1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(secondSelected, QStringLiteral(" And then?\r\nA: The storm came."));
    // Being the last message, the confirmation also shows that saving the query afterwards raised
    // no message of its own.
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to code all 3 hits?"));
    // Counting instead of searching makes a repeated entry fail too: coding three hits in one go
    // must not log three times.
    EXPECT_EQ(logged().count(QStringLiteral("ASR")), 1);
    EXPECT_EQ(logged().count(QStringLiteral("KHM")), 1);
    EXPECT_EQ(logged().count(QStringLiteral("KHA")), 1);

    // From here on the codings are read from the reopened project, not from what the window held
    // in memory.
    save();
    reopen();
    main->casesPane().MoveToRecord(1);  // Alice
    main->casesPane().ReadRecord(false, true, true);
    const QMap<QString, QStringList> alice = codedTexts();
    // The first section carries both codes: Fear from the single coding and Joy from coding all
    // hits. The list has one entry, so Fear reached no other section of Alice.
    EXPECT_EQ(alice.value("Fear"), QStringList{" Where were you?\r\nA: At the harbour."}) << alice.keys().join(',').toStdString();
    EXPECT_EQ(alice.value("Joy"), (QStringList{" Where were you?\r\nA: At the harbour.", " And then?\r\nA: The storm came."}))
        << "a hit coded twice is coded on the same text";
    EXPECT_TRUE(alice.value("Joy").contains(QStringLiteral(" And then?\r\nA: The storm came.")));
    main->casesPane().NextCaseBtnClick();
    EXPECT_EQ(codedTexts().value("Joy"), QStringList{" Anything else?\r\nA: No."});

    // After reopening the saved query comes back.
    {
        kvtest::ModalSteps steps;
        steps.then<TSegmentationDlg>([](TSegmentationDlg* d) {
            // Emptied first, so that the "Q:" found after loading can only come from the saved
            // query.
            d->StartText->clear();
            EXPECT_TRUE(d->LoadQueryBtn->isEnabled());
            QTest::mouseClick(d->LoadQueryBtn, Qt::LeftButton);
            EXPECT_EQ(d->StartText->text(), QStringLiteral("Q:"));
            EXPECT_EQ(d->EndText->text(), QStringLiteral("Q:|{EOD}"));
            EXPECT_TRUE(d->E_Str->isChecked());
            d->reject();
        });
        steps.then<TQueryDlg>([](TQueryDlg* q) {
            q->NameCombo->setEditText(QStringLiteral("Answers"));
            QTest::mouseClick(q->OpenBtn, Qt::LeftButton);
        });
        item("StructureSegmentation1")->trigger();
        ASSERT_TRUE(steps.done());
    }
}

class SpeakerJourney : public TranscriptJourney {
protected:
    // INTERVIEWER speaks twice, MARY three times across both cases, JOHN SMITH and BOB once each.
    // One of MARY's turns spans two lines, and JOHN SMITH tests a name with a space in it.
    void makeProject() override {
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), parts->dataModule(), study,
            {{QStringLiteral("Alice"),
              QStringLiteral("INTERVIEWER: How was the day?\r\nMARY: It was calm.\r\nThen the storm came.\r\nBOB: Hm.\r\n"
                             "MARY: We left."),
              {1}},
             {QStringLiteral("Bruno"), QStringLiteral("INTERVIEWER: And you?\r\nJOHN SMITH: I stayed.\r\nMARY: Me too."),
              {2}}},
            extraVariables));
    }
};

TEST_F(SpeakerJourney, JourneyListSpeakersAndCodeTheirTurns) {
    openWithCodes();
    ASSERT_TRUE(item("Speakers1")->isEnabled());
    {
        kvtest::ModalSteps steps;
        steps.then<TSpeakerCodingDlg>([&](TSpeakerCodingDlg* d) {
            ASSERT_EQ(d->windowTitle(), QStringLiteral("Search and code speech turns"));
            EXPECT_EQ(d->ebSuffix->text(), QStringLiteral(":"));
            // With both limits off, a speaker with a single turn such as JOHN SMITH is still
            // listed.
            d->CBMaxLength->setChecked(false);
            d->MinimumFreq->setChecked(false);
            d->RbAllCases->setChecked(true);
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            ASSERT_EQ(d->Notebook->currentIndex(), 1);
            ASSERT_EQ(d->AGrid->rowCount(), 3) << "BOB is too short to be listed";
            // The name cells start with a space while the code cell of the same row does not, so
            // the two columns cannot be compared directly. The rows are in alphabetical order.
            EXPECT_EQ(d->AGrid->item(0, TSpeakerCodingDlg::NameCol)->text(), QStringLiteral(" INTERVIEWER"));
            EXPECT_EQ(d->AGrid->item(1, TSpeakerCodingDlg::NameCol)->text(), QStringLiteral(" JOHN SMITH"));
            EXPECT_EQ(d->AGrid->item(2, TSpeakerCodingDlg::NameCol)->text(), QStringLiteral(" MARY"));
            // Two turns in Alice and one in Bruno, so the count runs over all cases.
            EXPECT_EQ(d->AGrid->item(2, TSpeakerCodingDlg::FreqCol)->text(), QStringLiteral("3"));
            EXPECT_EQ(d->AGrid->item(2, TSpeakerCodingDlg::CodeCol)->text(), QStringLiteral("MARY"));
            // Only the interviewer's tick is touched. The other rows come ticked, and coding all
            // relies on that.
            d->AGrid->item(0, TSpeakerCodingDlg::TickCol)->setCheckState(Qt::Unchecked);
            QTest::mouseClick(d->CodeAllBtn, Qt::LeftButton);
            d->reject();
        });
        item("Speakers1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    codebook::CodeTreeModel& tree = coding().codebook().Tree();
    const codebook::CodeItem* speakers = tree.FindItem(QStringLiteral("Speakers"));
    ASSERT_NE(speakers, nullptr);
    EXPECT_TRUE(speakers->IsCategory());
    const codebook::CodeItem* mary = tree.FindItem(QStringLiteral("MARY"));
    ASSERT_NE(mary, nullptr);
    EXPECT_EQ(mary->Parent(), speakers);
    // The colour follows the row in the speaker list, not the order among coded speakers: MARY is
    // row 2 and keeps palette entry 2 although row 0 was left out.
    EXPECT_EQ(mary->Color(), SpeakerCodingFrm::ToCodebookColor(SpeakerCodingFrm::Palette()[2]));
    EXPECT_EQ(tree.FindItem(QStringLiteral("INTERVIEWER")), nullptr) << "an unticked speaker gets no code";

    save();
    reopen();
    // Looked up afresh through coding(), since the tree and items fetched above belong to the
    // project before it was reopened.
    ASSERT_NE(coding().codebook().Tree().FindItem(QStringLiteral("JOHN SMITH")), nullptr);
    main->casesPane().MoveToRecord(1);  // Alice
    main->casesPane().ReadRecord(false, true, true);
    const QMap<QString, QStringList> alice = codedTexts();
    // A turn starts after the colon and its space and runs over line breaks until the next
    // speaker. BOB has no row in the list, yet his line still ends the turn before it.
    EXPECT_EQ(alice.value("MARY"), (QStringList{"It was calm.\r\nThen the storm came.", "We left."}))
        << "BOB ends MARY's turn";
    // MARY is the only code in this document, so neither the unticked interviewer nor the unlisted
    // BOB was coded.
    EXPECT_EQ(alice.size(), 1);
    main->casesPane().NextCaseBtnClick();
    const QMap<QString, QStringList> bruno = codedTexts();
    EXPECT_EQ(bruno.value("JOHN SMITH"), QStringList{"I stayed."});
    // No speaker follows this turn, so it runs to the end of the document.
    EXPECT_EQ(bruno.value("MARY"), QStringList{"Me too."});
}

}  // namespace

}  // namespace section_speaker_journey_test
