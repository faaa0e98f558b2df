// A researcher looks at the words of the study's documents in the running main window:
// Analyze, "Word/Phrase Frequencies..."; finds "THE" on top of the table and makes it a stop
// word, saves the cloud as a picture, then asks for the word cloud of the shown document and no
// longer finds "THE"; the project is saved, reopened and counted again.

#include <QDir>
#include <QImage>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "core/KMiscFolders.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/textmining/WordCloudView.h"
#include "forms/textmining/WordFreqFrm.h"
#include "textmining/StopWordsFrm.h"
#include "textmining/WordFreqFrm.h"

namespace word_freq_journey_test {

namespace {

using codingtest::CodingWindow;

QStringList Words(TWordFreqDlg* d) {
    QStringList out;
    for (int r = 0; r < d->WGrid->rowCount(); ++r) out << d->WGrid->item(r, 0)->text();
    return out;
}

TEST_F(CodingWindow, JourneyWordFrequenciesStopWordAndDocumentCloud) {
    WordFreqFrm::ResetWordFreq();
    StopWordsFrm::ResetStopWords();
    // The dictionary folder holds a list of its own, an empty one: no stop word until one is made.
    const QString savedDict = KMisc::DictPath;
    writeFile(QStringLiteral("dict/None.stop"), QByteArray());
    KMisc::DictPath = path("dict") + u'/';
    const auto savedStart = WordFreqFrm::StartExtractor;
    WordFreqFrm::StartExtractor = [](const QString& folder) { WordFreqFrm::ExtractPhraseFiles(folder); };
    openWithCodes();

    QStringList before;
    const QString picture = path("cloud.png");
    TWordFreqDlg& window = main->wordFreqDlg();
    window.execDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<TWordFreqDlg*>(dialog);
        d->show();
        before = Words(d);
        d->askPictureFile = [&] { return picture; };
        QTest::mouseClick(d->SaveChart, Qt::LeftButton);
        d->Pages->setCurrentIndex(1);
        const int row = int(before.indexOf(QStringLiteral("THE")));
        EXPECT_GE(row, 0);
        d->WGrid->selectRow(row);
        QTest::mouseClick(d->ToStopWordsBtn2, Qt::LeftButton);
        d->Pages->setCurrentIndex(0);
        d->hide();
        return int(QDialog::Accepted);
    };
    item("Wordfrequencies1")->trigger();
    EXPECT_EQ(before.first(), QStringLiteral("THE"));
    EXPECT_TRUE(before.contains(QStringLiteral("HARBOUR")));
    EXPECT_FALSE(QImage(picture).isNull());
    EXPECT_TRUE(StopWordsFrm::StopListContains(StopWordsFrm::CustomStopList, QStringLiteral("THE")));

    QStringList document;
    window.execDialog = [&](QDialog* dialog) {
        document = Words(qobject_cast<TWordFreqDlg*>(dialog));
        return int(QDialog::Accepted);
    };
    item("Wordclould2")->trigger();
    EXPECT_TRUE(document.contains(QStringLiteral("HARBOUR")));
    EXPECT_FALSE(document.contains(QStringLiteral("THE")));

    // The stop words are kept with the project: forgotten here, they come back with it.
    save();
    StopWordsFrm::CustomStopList.clear();
    StopWordsFrm::FixStopWords(StopWordsFrm::CustomStopList);
    reopen();
    EXPECT_TRUE(StopWordsFrm::StopListContains(StopWordsFrm::CustomStopList, QStringLiteral("THE")));
    QStringList again;
    window.execDialog = [&](QDialog* dialog) {
        again = Words(qobject_cast<TWordFreqDlg*>(dialog));
        return int(QDialog::Accepted);
    };
    item("Wordfrequencies1")->trigger();
    EXPECT_TRUE(again.contains(QStringLiteral("STORM")));
    EXPECT_FALSE(again.contains(QStringLiteral("THE")));
    KMisc::DictPath = savedDict;
    WordFreqFrm::StartExtractor = savedStart;
    WordFreqFrm::ResetWordFreq();
    StopWordsFrm::ResetStopWords();
}

// A fresh install whose dictionary folder holds no stop list: the lists shipped with the program
// keep "THE" out of the word cloud of an English text.
class LongEnglishText : public CodingWindow {
protected:
    void makeProject() override {
        study = path("projects/Long.hprj");
        QString text;
        for (int i = 0; i < 8; ++i)
            text += QStringLiteral("The children played in the park and the parents talked about the weather. ");
        ASSERT_TRUE(kvtest::MakeStudyProject(parts->session(), parts->dataModule(), study,
                                             {{QStringLiteral("Park"), text}}));
    }
};

TEST_F(LongEnglishText, JourneyTheShippedStopListsKeepFunctionWordsOutOfTheCloud) {
    WordFreqFrm::ResetWordFreq();
    StopWordsFrm::ResetStopWords();
    const QString savedDict = KMisc::DictPath;
    QDir().mkpath(path("emptydict"));
    KMisc::DictPath = path("emptydict/");
    const auto savedStart = WordFreqFrm::StartExtractor;
    WordFreqFrm::StartExtractor = [](const QString& folder) { WordFreqFrm::ExtractPhraseFiles(folder); };
    openWithCodes();

    QStringList words;
    TWordFreqDlg& window = main->wordFreqDlg();
    window.execDialog = [&](QDialog* dialog) {
        words = Words(qobject_cast<TWordFreqDlg*>(dialog));
        return int(QDialog::Accepted);
    };
    item("Wordclould2")->trigger();
    EXPECT_TRUE(words.contains(QStringLiteral("CHILDREN"))) << words.join(u',').toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("PARK")));
    for (const char* stop : {"THE", "AND", "IN", "ABOUT"})
        EXPECT_FALSE(words.contains(QString::fromLatin1(stop))) << stop;
    EXPECT_TRUE(StopWordsFrm::StopListContains(StopWordsFrm::CustomStopList, QStringLiteral("THE")));

    WordFreqFrm::StartExtractor = savedStart;
    KMisc::DictPath = savedDict;
    WordFreqFrm::ResetWordFreq();
    StopWordsFrm::ResetStopWords();
}

}  // namespace

}  // namespace word_freq_journey_test
