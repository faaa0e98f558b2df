/*
 * Gives a coding preview dialog the three callbacks through which it shows a table, classifies its
 * responses again and refines a code. The dialog calls them later, from its own button handlers,
 * and learns the outcome from a bool and an output argument. Both AI callbacks clear the shared
 * stop flag before they start and turn a std::exception into a false result.
 */
#include "forms/ai/PreviewOperations.h"

#include <QFile>
#include <QRegularExpression>

#include <exception>

#include "ai/AIEngine.h"
#include "ai/AIRefine.h"
#include "ai/AIScripts.h"
#include "ai/CodingPreview.h"
#include "core/KMiscMessages.h"
#include "forms/ai/CodePreviewFrm.h"
#include "forms/ai/GridResponseDfm.h"

// The engine and the preview are captured by reference and must outlive the dialog's use of these
// callbacks; execDialog and the table commands are copied.
void WirePreviewOperations(TCodingPreviewDlg& dialog, AIOpenEnded::TCodingPreview& preview, TAIEngine& engine,
                           const std::function<int(QDialog*)>& execDialog, const TAIUsageDlg::TableCommands& table,
                           QWidget* parent)
{
    dialog.showTable = [execDialog, table, parent](const QString& caption, const QString& title, const QString& text,
                                                   const QString& align) {
        ShowGridResponse(caption, title, text, align, table, execDialog, parent);
    };
    dialog.classifyAgain = [&engine](const QStringList& data, const QStringList& codes, QStringList& reply) {
        // Kept so that both the normal path and the catch block can put the user's setting back.
        const bool autoRun = engine.AIAutoRun;
        try {
            KMisc::StopRequested = false;
            const int files = AIScripts::AISaveDataToDisk(data, 5000, 60, false);
            // The request window shows, so that another model can be chosen.
            engine.AIAutoRun = false;
            const bool done = AIScripts::AIClassify(engine, QStringLiteral("Those are response to an open ended questions"),
                                                    codes, files, true);
            // Restored before the result is tested, so a cancelled request does not leave the
            // setting off.
            engine.AIAutoRun = autoRun;
            KMisc::SetGaugeDlg(QString(), 0, false);
            if (!done) return false;
            QFile f(TAIEngine::ResponseFile());
            if (!f.open(QIODevice::ReadOnly)) return false;
            // Blank lines are dropped, and each remaining line is one entry for the caller to
            // match to a row.
            reply = QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
            return true;
        } catch (const std::exception& e) {
            // The error is shown here because this callback has no message argument; the refine
            // callback hands its text to the caller instead.
            engine.AIAutoRun = autoRun;
            KMisc::SetGaugeDlg(QString(), 0, false);
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
            return false;
        }
    };
    dialog.refine = [&engine, &preview](const QString& code, QString& message) {
        try {
            KMisc::StopRequested = false;
            const bool done = AIRefine::Refine(engine, preview, code, message);
            KMisc::SetGaugeDlg(QString(), 0, false);
            return done;
        } catch (const std::exception& e) {
            KMisc::SetGaugeDlg(QString(), 0, false);
            message = QString::fromUtf8(e.what());
            return false;
        }
    };
}
