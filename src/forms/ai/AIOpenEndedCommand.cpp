// The AI coding of open-ended answers as the main window runs it: the dialog of choices, the
// answers gathered from the cases, the review of the model's categories, the classification with
// its resumption, the preview and the apply with its command-log entry.

#include <QApplication>

#include <exception>

#include "ai/AITransform.h"
#include "ai/AIOpenEnded.h"
#include "ai/CodingPreview.h"
#include "codebook/CodeTreeModel.h"
#include "codebook/Codebook.h"
#include "core/KMiscMessages.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AIOpenEndFrm.h"
#include "forms/ai/CodePreviewFrm.h"
#include "forms/ai/PreviewOperations.h"
#include "forms/ai/SuggestedCodesFrm.h"
#include "forms/services/WindowServices.h"
#include "platform/dbf/AdsTable.h"

namespace {

// Problems of the classification, as many as a message can show.
}  // namespace

// Reads the answers under the gauge and returns false when the run should end. The caller must
// clear StopRequested first, since this method tests the flag but does not reset it. After a Stop,
// `goOnWhenStopped` decides whether the answers read so far are used, and even then at least one
// is needed.
bool TAIAssistant::collectAnswers(const TOpenEndedPort& port, const QString& variable, bool uncodedOnly,
                                  bool goOnWhenStopped, QVector<AIOpenEnded::Response>& responses) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        responses = AIOpenEnded::CollectResponses(*port.table, variable, uncodedOnly, [](double p) {
            KMisc::SetGaugeDlg(QStringLiteral("AI Processing"), p, true);
            return !KMisc::StopRequested;
        });
    } catch (const std::exception& e) {
        // The exception ends here, so the gauge and the wait cursor are still put back below.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    if (KMisc::StopRequested && !goOnWhenStopped) return false;
    if (responses.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("There is no answer to code in ") + variable + u'.');
        return false;
    }
    return true;
}

// Connects the preview window to the chart, the result table and the operations that ask the model
// again. The callbacks capture this object and the dialog works on the caller's preview, so both
// must outlive the dialog.
void TAIAssistant::wirePreview(TCodingPreviewDlg& dialog, AIOpenEnded::TCodingPreview& preview) {
    dialog.chart = [this](const QStringList& labels, const QVector<int>& tenths, int total, bool percent,
                          const QString& title) { shared_.chart.ShowBarChart(labels, tenths, total, percent, title); };
    dialog.table = table_;
    WirePreviewOperations(dialog, preview, *engine_, [this](QDialog* d) { return runModal(d); }, table_, window_);
}

// Fills in the request, lets `apply` do the writing and keeps the returned record for
// UndoOpenEnded. The result tells the preview whether the codes were applied. Cursor, gauge and
// afterApply are handled after the try block, so they also run when `apply` throws.
bool TAIAssistant::applyCodings(const TOpenEndedPort& port, const QString& variable, const QString& logTitle,
                                const std::function<AIOpenEnded::ApplyRecord(const AIOpenEnded::ApplyRequest&)>& apply) {
    AIOpenEnded::ApplyRequest request;
    request.variable = variable;
    request.coder = port.coder;
    request.hue = port.hue;
    request.progress = [](double p) {
        KMisc::SetGaugeDlg(QStringLiteral("Coding"), p, true);
        return !KMisc::StopRequested;
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool done = false;
    try {
        // A Stop pressed during the classification would otherwise cancel the coding at its first
        // progress report.
        KMisc::StopRequested = false;
        lastCoding_ = apply(request);
        // Set after the assignment, so if `apply` throws, the record of the previous coding stays
        // available for undo.
        hasLastCoding_ = true;
        done = true;
        // A coding that touched no keys leaves no log entry. Otherwise the entry lists the keys
        // one per line, followed by a tab and the variable: keys A and B for COMMENT give
        // "A\nB\t[COMMENT]". `done` is already true here, so trouble with the log does not report
        // the coding as failed.
        if (port.keepLog && !lastCoding_.keys.isEmpty())
            port.keepLog(QStringLiteral("KHA"), logTitle,
                         lastCoding_.keys.join(QStringLiteral("\n")) + QStringLiteral("\t[") + variable + u']', 7);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    if (port.afterApply) port.afterApply();
    return done;
}

// Runs the whole sequence inside the dialog's callback: gather the answers, classify them, show
// the preview and apply from there. The choices window has hidden itself by then and finishes
// closing after the preview does. Edits are saved before it opens, because the answers are read
// from the table.
void TAIAssistant::OpenEnded(const TOpenEndedPort& port) {
    if (!port.table || !port.table->Active() || !port.codebook) return;
    if (!CheckIfAnyAIService()) return;
    if (port.saveModifications) port.saveModifications();
    TAIOpenEndedDlg dialog(port.variables, port.currentVariable, port.codebook->Tree(), window_);
    dialog.run = [&](const AIOpenEnded::Options& options) {
        // Cleared here on behalf of collectAnswers, which reads the flag both during and after its
        // walk.
        KMisc::StopRequested = false;
        engine_->DeleteAIData();
        // This is the record count of the table and not the number of answers gathered, which can
        // be smaller when coded documents are left out or the reading was stopped.
        const int nResponses = int(port.table->AdsGetRecordCount(true));
        // Stopped while the answers were read: AI generated codes go on with what was read, existing
        // codes end here.
        QVector<AIOpenEnded::Response> responses;
        if (!collectAnswers(port, options.variable, options.uncodedOnly, options.inductive, responses)) return;

        // Held until the preview closes: its refinement and stability test ask the model too.
        const TSameModelKeeper keepSameModel;
        TSuggestedCodesDlg suggested(window_);
        suggested.execDialog = [this](QDialog* d) { return runModal(d); };
        AIOpenEnded::TOpenEndedRun run(*engine_, options);
        // Hands the categories and themes to the review window by reference, so what the user
        // changes there is what the run goes on with.
        run.review = [&](QStringList& categories, QStringList& themes) {
            return suggested.Execute(categories, themes, options.variable);
        };
        // Yes sends the pending answers again, while No goes on with those already classified.
        // With 12 pending the question opens with "12 answer(s) got no classification.", followed
        // by a summary of the problems if there are any.
        run.askResume = [](int pending, const QStringList& problems) {
            QString question = QStringLiteral("%1 answer(s) got no classification.").arg(pending);
            if (!problems.isEmpty()) question += u'\n' + AITransform::ProblemSummary(problems);
            question += QStringLiteral("\n\nSend them again? (No keeps the classification received so far.)");
            return KMisc::Confirmer(question);
        };
        // Declared before the preview window and filled by Run. The window and its apply callback
        // refer to this object, so it has to live until the window has closed.
        AIOpenEnded::TCodingPreview preview;
        bool ready = false;
        try {
            ready = run.Run(responses, nResponses, port.codebook->Tree(), preview);
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        KMisc::SetGaugeDlg(QString(), 0, false);
        // An exception leaves `ready` false and has shown its own message. A run that ended
        // without one may give its reason in Failure, and an empty reason ends quietly.
        if (!ready) {
            if (!run.Failure().isEmpty()) KMisc::hvShowMessage(run.Failure());
            return;
        }
        // The pointer is tested because a run need not have a classification to report on.
        // Unusable replies are announced, but the preview still opens with the rest.
        if (const AIOpenEnded::ClassificationRun* c = run.Classification(); c && !c->Problems().isEmpty())
            KMisc::hvShowMessage(QStringLiteral("Some replies of the model could not be used:\n") + AITransform::ProblemSummary(c->Problems()));

        TCodingPreviewDlg previewDlg(preview, window_);
        wirePreview(previewDlg, preview);
        // Codes reach the table when the user applies them from the preview, so closing that
        // window without applying writes none of them.
        previewDlg.apply = [&]() {
            return applyCodings(port, options.variable, QStringLiteral("AI Coding of open-ended"),
                                [&](const AIOpenEnded::ApplyRequest& request) {
                                    return AIOpenEnded::ApplyPreview(preview, *port.table, *port.codebook, request);
                                });
        };
        runModal(&previewDlg);
    };
    runModal(&dialog);
}

// Takes back the latest applied coding, one level deep: after a success the record is cleared and
// a second call returns false. When the undo throws, the record is kept, so it can be tried again.
bool TAIAssistant::UndoOpenEnded(const TOpenEndedPort& port) {
    if (!hasLastCoding_ || !port.table || !port.codebook) return false;
    if (port.saveModifications) port.saveModifications();
    try {
        AIOpenEnded::UndoApply(lastCoding_, *port.table, *port.codebook);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return false;
    }
    hasLastCoding_ = false;
    lastCoding_ = {};
    if (port.afterApply) port.afterApply();
    return true;
}
