// The AI sentiment analysis as the main window runs it: the dialog of choices, the answers of
// the cases, the sentiment request, the score and the pros and cons stored, the features found
// and classified, the sentiment preview with its stability test and crosstab, and the apply.

#include <QFile>
#include <QInputDialog>
#include <QRegularExpression>
#include <QSaveFile>

#include <exception>

#include "ai/AIOpenEnded.h"
#include "ai/AIScripts.h"
#include "ai/AISentiment.h"
#include "ai/CodingPreview.h"
#include "codebook/CodeTreeModel.h"
#include "codebook/Codebook.h"
#include "core/KMiscMessages.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AISentimentFrm.h"
#include "forms/ai/AISentimentPort.h"
#include "forms/ai/CodePreviewFrm.h"
#include "forms/ai/CrosstabFrm.h"
#include "forms/ai/GridResponseDfm.h"
#include "forms/ai/SuggestedCodesFrm.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/Exceptions.h"

namespace {

// Writes the lines as UTF-8, each ended by CR LF, and throws if opening, writing or committing
// fails. QSaveFile replaces the target only on commit, so a failed write leaves an earlier file
// intact.
void SentimentWriteFile(const QString& fileName, const QStringList& lines)
{
    QSaveFile f(fileName);
    QByteArray bytes;
    for (const QString& l : lines) bytes += l.toUtf8() + "\r\n";
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw kv::rt::EInOutError(QStringLiteral("Cannot write ") + fileName);
}

}  // namespace

// Returns silently without an open table, a codebook or the data module. The work happens in
// dialog.run, which holds references to this method's locals; they stay valid because the runModal
// call at the end blocks until the dialog closes.
void TAIAssistant::Sentiment(const TSentimentPort& port)
{
    const TOpenEndedPort& coding = port.coding;
    if (!coding.table || !coding.table->Active() || !coding.codebook || !port.dm) return;
    if (!CheckIfAnyAIService()) return;
    if (coding.saveModifications) coding.saveModifications();
    TAISentimentDlg dialog(coding.variables, coding.currentVariable, coding.codebook->Tree(), window_);
    dialog.run = [&](const TAISentimentDlg::Options& o) {
        // Clears what an earlier run may have left. A stale StopRequested would end this run right
        // after the scores are stored, before any coding.
        KMisc::StopRequested = false;
        engine_->AIHidePrompt = false;
        engine_->AICanceled = false;
        engine_->DeleteAIData();
        QVector<AIOpenEnded::Response> responses;
        if (!collectAnswers(coding, o.variable, o.uncodedOnly, false, responses)) return;
        QStringList all;
        for (const AIOpenEnded::Response& r : responses) all << AIScripts::ResponseLine(r.number, r.text);
        QStringList normalised;
        // Resets the engine on every way out of the run, early returns and exceptions included. As
        // it lives in the outer lambda, that happens only after the preview has closed.
        struct AutoRunOff {
            TAIEngine& e;
            ~AutoRunOff()
            {
                e.AIAutoRun = false;
                e.AIHidePrompt = false;
                e.AIStepCaption.clear();
            }
        } autoRunOff{*engine_};
        // Held until the preview closes: its stability test asks the model too.
        const TSameModelKeeper keepSameModel;
        try {
            SentimentWriteFile(AISentiment::AllResponsesFile(), all);
            AISentiment::RunRequest request;
            request.scale = o.scale;
            // Coding needs the pros and cons even if the user did not ask to store them, as
            // FindFeatures works from the same normalised lines. With prosCons off and coding on
            // they are requested here, but store.prefix below stays empty.
            request.prosCons = o.prosCons || o.coding;
            request.fileCount = AIOpenEnded::WriteBlocks(*engine_, AISentiment::SentimentBlocks(responses));
            if (!AISentiment::DoSentiment(*engine_, request, normalised)) {
                KMisc::SetGaugeDlg(QString(), 0, false);
                return;
            }
            const QMap<qint64, AISentiment::Entry> entries = AISentiment::ParseNormalisedLines(normalised);
            // An answer holding no usable sentiment stores nothing, and says so.
            const AISentiment::ReplyCoverage covered =
                AISentiment::CoverageOf(entries, AISentiment::ScaleLabels(o.scale), responses);
            const QString coverage = AISentiment::CoverageText(covered);
            if (covered.scored == 0) {
                KMisc::SetGaugeDlg(QString(), 0, false);
                KMisc::hvShowMessage(coverage);
                return;
            }
            // An option counts only with its name filled in: a ticked score with an empty
            // scoreName and no pros and cons skips storing and goes straight on to the coding.
            if ((o.score && !o.scoreName.isEmpty()) || (o.prosCons && !o.prefix.isEmpty())) {
                AISentiment::StoreRequest store;
                store.scoreVariable = o.score ? o.scoreName : QString();
                store.prefix = o.prosCons ? o.prefix : QString();
                store.scale = AISentiment::ScaleLabels(o.scale);
                store.confirm = [](const QString& q) { return KMisc::Confirmer(q); };
                const AISentiment::StoreOutcome stored = AISentiment::StoreData(*port.dm, store, entries);
                // A store that did not go through also cancels the coding, by way of the
                // StopRequested test below. afterStore is called in both cases.
                if (!stored.stored) KMisc::StopRequested = true;
                if (port.afterStore) port.afterStore();
                if (stored.stored && !coverage.isEmpty()) KMisc::hvShowMessage(coverage);
            }
        } catch (const std::exception& e) {
            KMisc::SetGaugeDlg(QString(), 0, false);
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
            return;
        }
        KMisc::SetGaugeDlg(QString(), 0, false);
        if (!o.coding || KMisc::StopRequested) return;

        // The features, their classification and the preview.
        TSuggestedCodesDlg suggested(window_);
        suggested.execDialog = [this](QDialog* d) { return runModal(d); };
        AISentiment::FeatureRequest features;
        features.variable = o.variable;
        features.topic = o.topic;
        features.inductive = o.inductive;
        features.categories = AIOpenEnded::PickedCategories(o.pickedCodes, coding.codebook->Tree(), o.description);
        // FindFeatures calls this to have the categories and themes reviewed. The dialog object is
        // created outside, so the same one serves again after a Retry. A result other than Apply
        // or Retry counts as Cancel.
        features.review = [&](QStringList& categories, QStringList& themes) {
            switch (suggested.Execute(categories, themes, o.variable)) {
            case AIOpenEnded::Review::Apply:
                return AISentiment::FeatureReview::Apply;
            case AIOpenEnded::Review::Retry:
                return AISentiment::FeatureReview::Retry;
            default:
                return AISentiment::FeatureReview::Cancel;
            }
        };
        AISentiment::FeatureOutcome found;
        bool ready = false;
        try {
            engine_->AIAutoRun = true;
            ready = AISentiment::FindFeatures(*engine_, features, normalised, found);
        } catch (const std::exception& e) {
            // ready is still false after an exception, so the run ends at the test below.
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        KMisc::SetGaugeDlg(QString(), 0, false);
        if (!ready || KMisc::StopRequested) return;

        // Declared before the dialog that refers to it, and so destroyed after it; the same holds
        // for sentiment.
        AIOpenEnded::TCodingPreview preview;
        preview.EditableCodes = o.inductive;
        // Counts the normalised lines that came back, not the answers that were sent.
        preview.NResponses = int(normalised.size());
        if (o.inductive)
            AIScripts::FillCodeList(o.variable, preview.Tree(), found.categories, found.themes);
        else
            AIOpenEnded::PickedCodeTree(coding.codebook->Tree(), o.pickedCodes, preview.Tree());
        preview.SetContent({}, found.classification);
        AISentiment::TSentimentPreview sentiment;
        sentiment.scale = AISentiment::ScaleLabels(o.scale);
        sentiment.normalised = normalised;
        sentiment.answers = all;
        sentiment.userView = true;
        // Build comes after the fields above are set and after the preview has its tree and
        // classification.
        sentiment.Build(preview);

        TCodingPreviewDlg previewDlg(preview, window_);
        previewDlg.SetSentiment(&sentiment);
        wirePreview(previewDlg, preview);
        previewDlg.crosstab = [this, &port](const codebook::CodeItem* root, const QStringList& classes, bool userView,
                                            const CrosstabStats::TFreqMatrix& counts, const QStringList& codes,
                                            qint64 valid, const QString& tabFile) {
            TCrossDlg::Hooks h;
            h.chart = port.chart;
            h.bubble = port.bubble;
            h.table = table_;
            h.execDialog = [this](QDialog* d) { return runModal(d); };
            TCrossDlg cross(h, window_);
            cross.Execute(root, classes, userView, counts, codes, valid, tabFile);
        };
        // choice is 0 for the original document, 1 for the pros and cons variables and 2 for both.
        // Without stored pros and cons there is nothing to ask and it stays 0.
        previewDlg.apply = [&]() {
            int choice = 0;
            if (o.prosCons && !o.prefix.isEmpty()) {
                const QString question = QStringLiteral("Which document variable do you want to code?");
                const QStringList choices{QStringLiteral("The original document"),
                                          QStringLiteral("The pros and cons document variables"), QStringLiteral("Both")};
                if (previewDlg.askChoice) {
                    choice = previewDlg.askChoice(question, choices);
                } else {
                    bool ok = false;
                    const QString picked = QInputDialog::getItem(&previewDlg, previewDlg.windowTitle(), question, choices, 0, false, &ok);
                    choice = ok ? int(choices.indexOf(picked)) : -1;
                }
                if (choice < 0) return true;  // closes the preview without applying anything
            }
            QMap<qint64, QStringList> unionStore, pros, cons;
            const QMap<qint64, QStringList> original = preview.Store();
            for (auto it = original.cbegin(); it != original.cend(); ++it) {
                // The sign of the key tells the two kinds apart: 12 holds the pros of case 12 and
                // -12 its cons. Both are merged into unionStore[12], the codes for the original
                // document. QMap runs in ascending key order, so the cons of a case are merged
                // before its pros.
                const qint64 n = it.key() < 0 ? -it.key() : it.key();
                (it.key() < 0 ? cons : pros).insert(n, it.value());
                unionStore[n] = AIOpenEnded::WithoutDuplicate(unionStore.value(n), it.value());
            }
            const QVector<AIOpenEnded::TCodingPreview::Row> rows = preview.Rows();
            // The lambda refers to the maps and rows of this call, so applyCodings has to run it
            // before returning.
            return applyCodings(coding, o.variable, QStringLiteral("AI Sentiment coding"),
                                [&](const AIOpenEnded::ApplyRequest& request) {
                                    // The preview's own content comes back whatever the apply did.
                                    struct Restore {
                                        AIOpenEnded::TCodingPreview& p;
                                        const QVector<AIOpenEnded::TCodingPreview::Row>& rows;
                                        const QMap<qint64, QStringList>& store;
                                        ~Restore() { p.SetContent(rows, store); }
                                    } restore{preview, rows, original};
                                    // With choice 1 the preview is applied with an empty store, so
                                    // no case codings go to the original document. The call is
                                    // still needed, since it works on the codebook and yields the
                                    // record that the calls below add to.
                                    preview.SetContent(rows, choice == 1 ? QMap<qint64, QStringList>() : unionStore);
                                    AIOpenEnded::ApplyRecord record =
                                        AIOpenEnded::ApplyPreview(preview, *coding.table, *coding.codebook, request);
                                    if (choice >= 1) {
                                        // Works on a copy, so the caller's request keeps its own
                                        // variable. Pros go to the document variable named by
                                        // ProName and cons to the one named by ConName, both under
                                        // the same record.
                                        AIOpenEnded::ApplyRequest documents = request;
                                        documents.variable = AISentiment::ProName(o.prefix);
                                        AIOpenEnded::ApplyStoreCodings(pros, *coding.table, documents, record);
                                        documents.variable = AISentiment::ConName(o.prefix);
                                        AIOpenEnded::ApplyStoreCodings(cons, *coding.table, documents, record);
                                    }
                                    return record;
                                });
        };
        runModal(&previewDlg);
    };
    runModal(&dialog);
}
