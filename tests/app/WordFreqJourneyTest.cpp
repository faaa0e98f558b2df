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
    WordFreqFrm::StartExtractor = savedStart;
    WordFreqFrm::ResetWordFreq();
    StopWordsFrm::ResetStopWords();
}

}  // namespace

}  // namespace word_freq_journey_test
