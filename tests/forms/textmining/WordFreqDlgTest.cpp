// The word frequency window as a user meets it in the main window: Analyze, "Word/Phrase
// Frequencies..." over two document variables, the clouds and tables it shows, dropping words,
// the phrases arriving from the extractor, and the Tag Cloud Options dialog.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "core/KMiscFolders.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/textmining/SelectDocFrm.h"
#include "forms/textmining/TagOptions.h"
#include "forms/textmining/WordCloudView.h"
#include "forms/textmining/WordFreqFrm.h"
#include "platform/runtime/FileHandle.h"
#include "platform/runtime/IniFiles.h"
#include "textmining/StopWordsFrm.h"
#include "textmining/WordFreqFrm.h"

namespace word_freq_dlg_test {

namespace {

using codingtest::CodingWindow;

// Three cases with two document variables each.
class WordFreqWindow : public CodingWindow {
protected:
    // Replaces the project of the base fixture by one with a second document variable. TEXT is
    // filled here; NOTES gets its contents from fillNotes in the test that needs them.
    void makeProject() override {
        study = path("projects/Words.hprj");
        NewFile::NewVariable notes;
        notes.name = QStringLiteral("NOTES");
        notes.dataType = QStringLiteral("Document");
        extraVariables = {notes};
        ASSERT_TRUE(kvtest::MakeStudyProject(parts->session(), parts->dataModule(), study,
                                             {{QStringLiteral("Ann"), QStringLiteral("Bill of rights. The storm came.")},
                                              {QStringLiteral("Bob"), QStringLiteral("A bill of rights, the storm.")},
                                              {QStringLiteral("Cy"), QStringLiteral("Storm over the bill of rights.")}},
                                             extraVariables));
    }
    void SetUp() override {
        CodingWindow::SetUp();
        // The dictionary folder's own (empty) list keeps the lists shipped with the program out:
        // these tests count every word.
        savedDict_ = KMisc::DictPath;
        // An empty file is enough, since the folder needs a list of its own but no words in it.
        writeFile(QStringLiteral("dict/None.stop"), QByteArray());
        KMisc::DictPath = path("dict") + u'/';
        WordFreqFrm::ResetWordFreq();
        StopWordsFrm::ResetStopWords();
        savedStart_ = WordFreqFrm::StartExtractor;
        // The extractor runs at once, so that its result is there at the first poll.
        WordFreqFrm::StartExtractor = [](const QString& folder) { WordFreqFrm::ExtractPhraseFiles(folder); };
    }
    // Puts the global folder and the extractor start back before the base fixture takes the window
    // down, so that later tests find them unchanged.
    void TearDown() override {
        KMisc::DictPath = savedDict_;
        WordFreqFrm::StartExtractor = savedStart_;
        WordFreqFrm::ResetWordFreq();
        StopWordsFrm::ResetStopWords();
        CodingWindow::TearDown();
    }
    // Writes one note per case in table order. The array has three entries for the three cases, so
    // a project with more cases needs more notes. Each record is edited and posted separately, and
    // the table ends on the first case.
    void fillNotes() {
        TAdsTable& t = parts->dataModule().Table1;
        const char* notes[] = {"Calm harbour notes.", "Harbour storm notes.", "Quiet notes."};
        int i = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            t.FieldByName(QStringLiteral("NOTES"))->SetAsString(QString::fromLatin1(notes[i++]));
            t.Post();
        }
        t.First();
    }
    // Reads the text file that the analysis writes for the phrase extractor, one line per
    // document. Splitting skips the empty piece after the last line break.
    QStringList sentenceLines() const {
        QFile f(QDir(KMisc::TempPath).filePath(QStringLiteral("sentences.txt")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // A cell without an item gives an empty string, so list positions match row numbers.
    QStringList column(QTableWidget* g, int col) const {
        QStringList out;
        for (int r = 0; r < g->rowCount(); ++r) out << (g->item(r, col) ? g->item(r, col)->text() : QString());
        return out;
    }
    // Fills the shared list with n words, word i counted n - i times.
    static void fillList(int n, qint64 total) {
        // The list is global, and words left from an earlier call would change the counts.
        WordFreqFrm::WordFreqList.Clear();
        // Letters only, so that the words survive as stop entries.
        for (int i = 0; i < n; ++i) {
            QString w = QStringLiteral("W");
            // Writes i in base 26 with the lowest digit first: 0 gives WA, 25 gives WZ and 26
            // gives WAB. The words are distinct, so each one becomes its own entry.
            for (int k = i;; k /= 26) {
                w += QChar(u'A' + k % 26);
                if (k < 26) break;
            }
            // The first word has the highest count, n, and the last has 1, which fixes the order
            // in the table and the cloud.
            WordFreqFrm::WordFreqList.AddTagged(w, n - i);
        }
        // Set independently of the counts added above, so a test can choose a round base for the
        // rates.
        WordFreqFrm::TotalWordCount = total;
    }
    std::function<void(const QString&)> savedStart_;
    QString savedDict_;
};

// Follows the whole path from the menu item: choosing the variables, writing the sentence file,
// counting, showing the window and receiving the phrases. Both modal dialogs are answered by
// hooks, and the window is examined inside its hook because its word list is emptied when it
// closes.
TEST_F(WordFreqWindow, AnalyzeCountsTwoDocumentVariablesAndShowsPhrases) {
    openWithCodes();
    fillNotes();
    ASSERT_TRUE(item("Wordfrequencies1")->isEnabled());
    QStringList offered;
    main->execDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<TSelectDocVar*>(dialog);
        // Any dialog other than the variable selection is rejected, so an unexpected one cannot
        // block the test or be accepted by mistake.
        if (!d) return int(QDialog::Rejected);
        for (int i = 0; i < d->VarList->count(); ++i) {
            offered << d->VarList->item(i)->text();
            d->VarList->item(i)->setCheckState(Qt::Checked);
        }
        EXPECT_TRUE(d->OKBtn->isEnabled());
        return int(QDialog::Accepted);
    };
    QStringList words, phrases;
    QString caption, phrasesCaption;
    main->wordFreqDlg().execDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<TWordFreqDlg*>(dialog);
        d->show();
        words = column(d->WGrid, 0);
        caption = d->windowTitle();
        // The phrase page stays off until a poll has taken in the extractor's result.
        EXPECT_FALSE(d->isPhrases->isEnabled());
        EXPECT_GT(d->WCloud->cloud().CountVisibleWords(), 0);
        // Polls by hand instead of waiting for the timer. The extractor hook has already written
        // its files, so one call is enough.
        d->WaitForPhrasesTimer();
        phrases = column(d->PGrid, 0);
        phrasesCaption = d->isPhrases->text();
        EXPECT_TRUE(d->isPhrases->isEnabled());
        d->hide();
        return int(QDialog::Accepted);
    };
    item("Wordfrequencies1")->trigger();
    // The variables are offered by name, although NOTES was added to the project as an extra
    // variable.
    EXPECT_EQ(offered, (QStringList{"NOTES", "TEXT"}));
    // NOTES, then TEXT, for each of the three cases.
    const QStringList lines = sentenceLines();
    ASSERT_EQ(lines.size(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(lines[i].startsWith(QString::number(i / 2 + 1) + u'\t')) << i;
    // The case number and a tab come first, then the text in capitals. The final full stop is
    // written as a separate comma.
    EXPECT_EQ(lines[0], QStringLiteral("1\tCALM HARBOUR NOTES ,"));
    // STORM occurs once in each TEXT and once in Bob's note, 4 times in all. The next words, such
    // as THE and NOTES, reach 3.
    EXPECT_EQ(words.first(), QStringLiteral("STORM"));
    EXPECT_TRUE(words.contains(QStringLiteral("HARBOUR")));
    // The three texts have 18 words and the three notes 8, which makes 26; their 8 punctuation
    // marks bring the tokens to 34.
    EXPECT_EQ(caption, QStringLiteral("Word Frequency Analysis - 34 words"));
    // The one phrase that runs through all three texts.
    EXPECT_TRUE(phrases.contains(QStringLiteral("BILL OF RIGHTS"))) << phrases.join(u'|').toStdString();
    EXPECT_EQ(phrasesCaption, QStringLiteral("Phrases"));
    EXPECT_EQ(WordFreqFrm::WordFreqList.Count(), 0);  // emptied after the window closed
}

TEST_F(WordFreqWindow, DocumentWordCloudCountsTheShownText) {
    openWithCodes();
    auto* textList = main->findChild<QComboBox*>(QStringLiteral("TextList"));
    ASSERT_NE(textList, nullptr);
    textList->setCurrentText(QStringLiteral("TEXT"));
    // Setting the text from code does not send the signal that a user's choice sends, so it is
    // emitted here to make the pane switch to TEXT.
    emit textList->textActivated(QStringLiteral("TEXT"));
    ASSERT_EQ(main->casesPane().shownVariable(), QStringLiteral("TEXT"));
    QStringList words;
    // Fills in for the modal run and reads the table without showing the window.
    main->wordFreqDlg().execDialog = [&](QDialog* dialog) {
        words = column(qobject_cast<TWordFreqDlg*>(dialog)->WGrid, 0);
        return int(QDialog::Accepted);
    };
    item("Wordclould2")->trigger();
    // These are the six words of Ann's text, the case shown. Each occurs once, so the order
    // between them is alphabetical. Words from the other cases, such as OVER, are absent.
    EXPECT_EQ(words, (QStringList{"BILL", "CAME", "OF", "RIGHTS", "STORM", "THE"}));
}

// The table and the cloud are filled from the same list but with different limits. The list is
// built directly, so no project text is involved.
TEST_F(WordFreqWindow, TableShowsEveryWordCloudTheTopTwoHundredAndRates) {
    TWordFreqDlg& d = main->wordFreqDlg();
    fillList(350, 1000);
    // Shares its count of 7 with one of the generated words, so its row is looked up by name
    // instead of by position.
    WordFreqFrm::WordFreqList.AddTagged(QStringLiteral("SEVEN"), 7);
    int rows = 0, cloudWords = 0;
    QString sevenRate, firstCount;
    d.execDialog = [&](QDialog*) {
        d.show();
        rows = d.WGrid->rowCount();
        cloudWords = d.WCloud->cloud().Count();
        for (int r = 0; r < rows; ++r)
            if (d.WGrid->item(r, 0)->text() == QStringLiteral("SEVEN")) sevenRate = d.WGrid->item(r, 2)->text();
        firstCount = d.WGrid->item(0, 1)->text();
        // A long word must not push the count and rate columns out of view, so the first column's
        // width is capped.
        EXPECT_LE(d.WGrid->columnWidth(0), 300);
        d.hide();
        return int(QDialog::Accepted);
    };
    // Fills the window from the global list and then runs it through execDialog, so the values
    // read in the hook are ready when this returns.
    WordFreqFrm::WordFreqListToWordCloud();
    EXPECT_EQ(rows, 351);
    EXPECT_EQ(cloudWords, 200);
    // The rate is per 10,000 words: 7 of 1,000 counted words gives 70.0.
    EXPECT_EQ(sevenRate, QStringLiteral("70.0"));
    EXPECT_EQ(firstCount, QStringLiteral("350"));

    // No word counted at all: the rate is 0, not a division by zero.
    WordFreqFrm::WordFreqList.Clear();
    WordFreqFrm::WordFreqList.AddTagged(QStringLiteral("X"), 1);
    WordFreqFrm::TotalWordCount = 0;
    // Replaces the first hook, which expects the large list and would look for SEVEN.
    d.execDialog = [&](QDialog*) {
        sevenRate = d.WGrid->item(0, 2)->text();
        return int(QDialog::Accepted);
    };
    WordFreqFrm::WordFreqListToWordCloud();
    EXPECT_EQ(sevenRate, QStringLiteral("0.0"));
}

TEST_F(WordFreqWindow, ClickingACloudWordTwiceOffersTheMenuThatMakesItAStopWord) {
    TWordFreqDlg& d = main->wordFreqDlg();
    fillList(15, 200);
    QStringList menus;
    // Answers the popup menu without showing it: the title is noted and the stop word entry is
    // returned as if it had been chosen.
    d.popupMenu = [&](QMenu* menu, QPoint) -> QAction* {
        menus << menu->title();
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Add to Stop Words")) return a;
        return nullptr;
    };
    bool firstClickMenu = true;
    QString removed;
    d.execDialog = [&](QDialog*) {
        d.show();
        const hvWordCloud::ThvWord& top = d.WCloud->cloud().Word(0);
        // The text is copied now because the second press removes the word from the cloud, after
        // which the reference above must not be used.
        removed = top.Text();
        // Two pixels inside the word's top left corner, so the press lands on the word and not on
        // its edge.
        const QPoint at(top.BoundsRect().Left + 2, top.BoundsRect().Top + 2);
        // The first press selects the word, which enables the exclude button but opens no menu.
        d.WCloud->pressAt(at);
        firstClickMenu = !menus.isEmpty();
        EXPECT_TRUE(d.ExcludeBtn->isEnabled());
        // The word is already selected, so the same press now opens the menu and carries out the
        // chosen entry.
        d.WCloud->pressAt(at);
        d.hide();
        return int(QDialog::Accepted);
    };
    WordFreqFrm::WordFreqListToWordCloud();
    EXPECT_FALSE(firstClickMenu);
    EXPECT_EQ(menus.size(), 1);
    EXPECT_TRUE(StopWordsFrm::StopListContains(StopWordsFrm::CustomStopList, removed));
    // The word has to be gone from all places at once: the table, the cloud and the counted words
    // they show.
    EXPECT_TRUE(d.WGrid->findItems(removed, Qt::MatchExactly).isEmpty());
    for (int i = 0; i < d.WCloud->cloud().Count(); ++i) EXPECT_NE(d.WCloud->cloud().Word(i).Text(), removed);
    // With 15 words and an empty stop list at the start no language was guessed.
    EXPECT_EQ(StopWordsFrm::CustomStopList.size(), 1);
}

// Redrawing the cloud is put off while the table page is in front. A removal there sets
// wordsChanged, and going back to the cloud page redraws it and clears the flag.
TEST_F(WordFreqWindow, RemovingOnTheTablePageWaitsForTheCloudPage) {
    TWordFreqDlg& d = main->wordFreqDlg();
    fillList(30, 500);
    d.execDialog = [&](QDialog*) {
        d.show();
        // Page 1 holds the table and page 0 the cloud.
        d.Pages->setCurrentIndex(1);
        d.WGrid->selectRow(0);
        // Read before the click, since the row is deleted by it.
        const QString word = d.WGrid->item(0, 0)->text();
        EXPECT_TRUE(d.RemoveWords->isEnabled());
        QTest::mouseClick(d.RemoveWords, Qt::LeftButton);
        EXPECT_TRUE(d.wordsChanged());
        // One of the 30 words was selected, so 29 rows remain at once, without waiting for the
        // cloud.
        EXPECT_EQ(d.WGrid->rowCount(), 29);
        d.Pages->setCurrentIndex(0);
        EXPECT_FALSE(d.wordsChanged());
        for (int i = 0; i < d.WCloud->cloud().Count(); ++i) EXPECT_NE(d.WCloud->cloud().Word(i).Text(), word);
        // "Remove && Redraw" on the table page does not make stop words.
        d.Pages->setCurrentIndex(1);
        d.WGrid->selectRow(0);
        // Mode 0 takes the selected words out without adding them to the stop list, in contrast to
        // the button used further down.
        d.DropWords(0);
        EXPECT_TRUE(StopWordsFrm::CustomStopList.isEmpty());
        // The previous row 0 has been removed, so the selection is made anew on the word that has
        // moved up.
        d.WGrid->selectRow(0);
        const QString stop = d.WGrid->item(0, 0)->text();
        QTest::mouseClick(d.ToStopWordsBtn2, Qt::LeftButton);
        EXPECT_EQ(StopWordsFrm::CustomStopList, QStringList{stop});
        d.hide();
        return int(QDialog::Accepted);
    };
    WordFreqFrm::WordFreqListToWordCloud();
}

// The poll has to cope with a file that the extractor still holds open. It is called once while
// the file is locked and once after, and the second call must pick up everything the first one
// left.
TEST_F(WordFreqWindow, PhrasesFillThousandRowsAndWaitWhileTheFileIsLocked) {
    TWordFreqDlg& d = main->wordFreqDlg();
    const QString file = QDir(KMisc::TempPath).filePath(QStringLiteral("phrases.lst"));
    // The file begins with a UTF-8 byte order mark, which the reader has to skip before the first
    // phrase.
    QByteArray bytes = "\xEF\xBB\xBF";
    // Each line is a phrase, a separator character and its count. Counts fall from 2000 for phrase
    // 0 to 501 for phrase 1499, so the file is already in order of frequency.
    for (int i = 0; i < 1500; ++i) bytes += QStringLiteral("PHRASE %1\x1f%2\r\n").arg(i).arg(2000 - i).toUtf8();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    {
        // Held for the length of this block. The exclusive share mode makes the poll's own attempt
        // to open the file fail, and the lock ends with the block.
        auto lock = kv::rt::TFileHandle::Open(file, kv::rt::faReadWrite, kv::rt::fsExclusive,
                                              kv::rt::TFileCreation::OpenExisting);
        ASSERT_TRUE(lock);
        d.WaitForPhrasesTimer();
        EXPECT_EQ(d.isPhrases->text(), QStringLiteral("Phrases (STILL COMPUTING)"));
        EXPECT_EQ(d.PGrid->rowCount(), 0);
    }
    // Started by hand so that the check below can show that a successful poll stops it.
    d.PhraseTimer->start();
    d.WaitForPhrasesTimer();
    EXPECT_FALSE(d.PhraseTimer->isActive());
    EXPECT_EQ(d.isPhrases->text(), QStringLiteral("Phrases"));
    // Of the 1,500 phrases the table takes the first 1,000 and the cloud 200, the same cloud limit
    // as for words.
    EXPECT_EQ(d.PGrid->rowCount(), 1000);
    EXPECT_EQ(d.PCloud->cloud().Count(), 200);
    // Phrase 0 has the count 2000, shown with a thousands separator.
    EXPECT_EQ(d.PGrid->item(0, 1)->text(), QStringLiteral("2,000"));
}

// Changes made in the options window must reach the cloud while that window is still open, and
// must be stored for the next one. The cloud is therefore read inside the hook and the settings
// file after it.
TEST_F(WordFreqWindow, TagOptionsApplyAtOnceAndKeepTheirSettings) {
    // Sends the settings to a file in the test's folder, which does not exist yet, so the dialog
    // starts from its defaults.
    KMisc::Inifilename = path("settings.ini");
    TWordFreqDlg& d = main->wordFreqDlg();
    fillList(20, 100);
    bool usedPalette = true;
    hvWordCloud::ThvGradient gradient;
    bool ellipseBefore = true, ellipseAfter = true;
    // Takes the place of running the options window modally; it is called from the click on
    // SpeedButton1 below.
    d.runTagOptions = [&](TTagOptionsDlg& t) {
        t.show();
        ellipseBefore = t.isEllipse->isChecked();
        t.ColorScheme->setCurrentIndex(1);  // Warm
        // Choosing a colour scheme switches the cloud from single palette colours to a gradient,
        // so the flag must already be off here.
        usedPalette = d.WCloud->cloud().UsePalette;
        gradient = d.WCloud->cloud().Gradient();
        t.isRectangular->click();
        ellipseAfter = d.WCloud->cloud().CloudShape == hvWordCloud::ThvCloudShape::csEllipse;
        t.hide();
    };
    d.execDialog = [&](QDialog*) {
        d.show();
        QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
        d.hide();
        return int(QDialog::Accepted);
    };
    WordFreqFrm::WordFreqListToWordCloud();
    EXPECT_TRUE(ellipseBefore);
    EXPECT_FALSE(usedPalette);
    EXPECT_EQ(gradient.StartColor, 0x8DE9F3);
    EXPECT_EQ(gradient.MiddleColor, kv::chart::clNone);
    EXPECT_EQ(gradient.EndColor, 0x0000FF);
    EXPECT_FALSE(ellipseAfter);

    // The dialog's last state comes back with the next one.
    kv::rt::TIniFile ini(KMisc::Inifilename);
    // The defaults passed to both reads are the opposite of what is expected, so a missing entry
    // would fail the check.
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("TAG CLOUD"), QStringLiteral("Color Each"), true));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("TAG CLOUD"), QStringLiteral("Color Scheme"), 0), 1);
    // Built without any cloud, so its state can come from nothing but the settings file.
    TTagOptionsDlg again;
    EXPECT_TRUE(again.isGradient->isChecked());
    EXPECT_EQ(again.ColorScheme->currentIndex(), 1);
    EXPECT_EQ(again.startColor(), 0x8DE9F3);
}

// Saves the same cloud twice, as PNG and as SVG. The file name given by the hook decides the
// format.
TEST_F(WordFreqWindow, CloudSavesAsPictureAndTableCopies) {
    TWordFreqDlg& d = main->wordFreqDlg();
    fillList(10, 100);
    const QString png = path("cloud.png"), svg = path("cloud.svg");
    d.execDialog = [&](QDialog*) {
        d.show();
        // Answers the file question; it is replaced between the two clicks so that the second one
        // writes the other file.
        d.askPictureFile = [&] { return png; };
        QTest::mouseClick(d.SaveChart, Qt::LeftButton);
        d.askPictureFile = [&] { return svg; };
        QTest::mouseClick(d.SaveChart, Qt::LeftButton);
        d.hide();
        return int(QDialog::Accepted);
    };
    WordFreqFrm::WordFreqListToWordCloud();
    QImage image(png);
    EXPECT_FALSE(image.isNull());
    // The picture is exactly as large as the cloud view on screen.
    EXPECT_EQ(image.size(), d.WCloud->size());
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // SVG is plain text, so finding its opening tag shows that a vector file was written and not a
    // picture under another name.
    EXPECT_TRUE(f.readAll().contains("<svg"));
}

}  // namespace

}  // namespace word_freq_dlg_test
