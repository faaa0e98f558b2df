// Extraction, summary and the text extractor as the main window runs them: the choices of their
// dialogs, one document variable of every case sent in numbered blocks, and the answers shown or
// stored into a document variable of the case table.

#include <QApplication>

#include <exception>

#include "ai/AITransform.h"
#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "document/DocumentEditing.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AIExtractFrm.h"
#include "forms/ai/AIPromptFrm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

namespace {

// The plain text of a document variable of the current case.
QString DocumentText(TAdsTable& table, const QString& variable, richtext::RichText& editor) {
    // One editor object is handed in by the caller and loaded again for each case, so the returned
    // text is that of the latest LoadDocument call.
    MainUnit::LoadDocument(table, variable, editor);
    return editor.Text();
}

// Every case's document under the progress window, in case-table order; empty when Stop was
// pressed before the last case.
QVector<AITransform::Case> CollectCases(TDM& dm, const QString& variable, bool* stopped) {
    // Stop ends the walk after the case being read, and the cases gathered up to then are still in
    // the returned list. The caller has to test `stopped` before it uses the result.
    QVector<AITransform::Case> cases;
    TAdsTable& table = dm.Table1;
    richtext::RichText editor;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The flag is shared by all runs, so a Stop left over from an earlier one would end this walk
    // after its first case.
    KMisc::StopRequested = false;
    // The floor of 1 keeps the division below valid for a table that reports no records. With 4
    // cases the gauge shows 25, 50, 75 and 100, because `done` is raised before the percentage is
    // taken.
    const double total = std::max(1.0, double(table.AdsGetRecordCount(true)));
    int done = 0;
    dm.WalkCases([&] {
        KMisc::SetGaugeDlg(QStringLiteral("AI Processing"), ++done * 100.0 / total, true);
        // The record number travels with the text, since it is the key by which an answer finds
        // its way back to the case.
        cases.push_back({qint64(table.AdsGetRecordNum()), DocumentText(table, variable, editor)});
        return !KMisc::StopRequested;
    });
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    *stopped = KMisc::StopRequested;
    return cases;
}

}  // namespace

// Turns each document into one line, its record number in angle brackets, a tab and the text, and
// packs the lines into blocks in the order given. Size is tested after a line is added, so a long
// document stays whole in its block and is not split over two. The count closes a block as well:
// 250 empty documents give blocks of 100, 100 and 50 lines.
QStringList TAIAssistant::ExtractorBlocks(const QVector<QPair<qint64, QString>>& documents) {
    QStringList blocks;
    QStringList lines;
    qsizetype length = 0;
    for (const auto& [record, text] : documents) {
        // A line feed separates documents inside a block, so the line breaks within a text are
        // replaced by the U+2020 mark.
        lines << u'<' + QString::number(record) + QStringLiteral(">\t") + KMisc::NoReturn(text, QChar(0x2020));
        length += lines.last().size() + 1;
        if (length + text.size() > 1000 || lines.size() >= 100) {
            blocks << lines.join(u'\n');
            lines.clear();
            length = 0;
        }
    }
    // The last block seldom reaches a limit and is added here. With no documents at all the result
    // is an empty list.
    if (!lines.isEmpty()) blocks << lines.join(u'\n');
    return blocks;
}

// Joins the fixed wording and the user's elements with line feeds. The empty strings become blank
// lines that set the elements apart, so "FOOD\nSEAT" appears as two lines between blank ones. The
// empty string at the end makes the instruction finish with a line feed, which lets the documents
// start on a line of their own.
QString TAIAssistant::ExtractorInstruction(const QString& elements) {
    return QStringList{
        QStringLiteral("You will find below a list of documents idenntified with a \"<n>\" line where n is the document "
                       "number. Please review each document adn extract the following elements of information:"),
        QString(), elements, QString(),
        QStringLiteral("Ignore elements that are not mentionned. Return only the relevant excerpts or inferred content "
                       "(do not invent or fill gaps)."),
        QStringLiteral("Return the extracted information for each document with the document number followed by the "
                       "extracted elements using a format like this:"),
        QStringLiteral("<1>"), QStringLiteral("ELEMENT 1: Excerpt element 1"), QStringLiteral("Excerpt element 1, etc."),
        QStringLiteral("SENTIMENT 3: Excerpt element 3"), QStringLiteral("Excerpt element 3"), QString(),
        QStringLiteral("<2>"), QStringLiteral("ELEMENT 2: Excerpt element 2"), QStringLiteral("Excerpt element 2, etc."),
        QStringLiteral("SENTIMENT 4: Excerpt element 4"), QStringLiteral("Excerpt element 4"), QString(),
        QStringLiteral("Here are the documents"), QString()}
        .join(u'\n');
}

// Sets up the dialog and does the work inside its `run` callback, whose result decides whether the
// dialog closes. A single case is sent and its answer left on view; all cases are sent in blocks
// and the answers stored in a variable. The callback captures local objects by reference, which
// holds because the dialog lives and ends within this call.
void TAIAssistant::Extract(const TExtractPort& port) {
    if (!port.dm || !port.dm->Table1.Active()) return;
    if (!CheckIfAnyAIService()) return;
    // The documents are read from the table, so edits still held by the window have to be written
    // there first.
    if (port.saveModifications) port.saveModifications();
    TAdsTable& table = port.dm->Table1;
    TAIExtractDlg dialog(port.documentVariables, port.currentVariable, window_);
    dialog.run = [&](const TAIExtractDlg::Choices& c) {
        engine_->DeleteAIData();
        const QString instruction = AITransform::ExtractionInstruction(c.summary, c.subject);
        if (!c.allCases) {
            richtext::RichText editor;
            engine_->SystemTxt.clear();
            engine_->AddRole();
            engine_->UserTxt.clear();
            engine_->AddTopic();
            // The line feed is added only when AddTopic left some text, so the instruction does
            // not begin with a blank line when there is no topic.
            engine_->UserTxt += (engine_->UserTxt.isEmpty() ? QString() : QStringLiteral("\n")) + instruction;
            engine_->DataTxt = DocumentText(table, c.variable, editor);
            engine_->Execute(10, QStringLiteral("Extraction"));
            engine_->Wait();
            engine_->SetInfo(false);
            return true;
        }
        QString name = c.newName;
        // The typed name arrives in upper case while the listed variable keeps its own spelling,
        // hence the comparison without case. Equal names would put the answers over the very texts
        // they were drawn from.
        if (name.compare(c.variable, Qt::CaseInsensitive) == 0) {
            KMisc::hvShowMessage(QStringLiteral("Cannot overwrite a selected text variable!"));
            dialog.focusName();
            return false;
        }
        TField* existing = table.FindField(name);
        // The question comes before any case is read or sent, so a refusal costs nothing and
        // leaves the dialog open for another name.
        if (existing && !KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + name)) return false;
        bool stopped = false;
        AITransform::RunRequest request;
        request.cases = CollectCases(*port.dm, c.variable, &stopped);
        // A stopped reading closes the dialog with nothing sent and nothing stored.
        if (stopped) return true;
        request.blocks = AITransform::ExtractionBlocks(request.cases);
        // The project's role line stays the system prompt; the instruction follows the topic line.
        engine_->UserTxt.clear();
        engine_->AddTopic();
        request.userPrompt = (engine_->UserTxt.isEmpty() ? QString() : engine_->UserTxt + u'\n') + instruction;
        request.ruleType = 100;
        request.ruleName = QStringLiteral("Extraction");
        AITransform::RunOutcome outcome;
        try {
            // The callback lets the user decide whether partial results are worth processing. The
            // decision comes back as `kept`, and without it nothing is stored.
            outcome = AITransform::Run(*engine_, request, [] {
                return KMisc::Confirmer(QStringLiteral("Do you want to process results so far?"));
            });
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
            return true;
        }
        if (!outcome.kept) return true;
        // Tested before the variable is created, so a reply without usable numbers leaves the case
        // table's structure as it was.
        if (outcome.answers.byRecord.isEmpty()) {
            KMisc::hvShowMessage(QStringLiteral("The answer holds no numbered document: nothing was stored."));
            return true;
        }
        // A document variable that exists already is written as it stands; any other is made one.
        if (!existing || existing->DataType() != ftBlob) {
            // A result of 1 returns the user to the name field with the dialog open. The answers
            // belong to this call, so the next OK reads and sends the cases again. Any other
            // nonzero result closes the dialog, and 0 is still checked by looking the field up.
            const int added = port.dm->AddOrReplaceVariable(QString(), name, AITransform::kDocumentDefinition);
            if (added == 1) {
                dialog.focusName();
                return false;
            }
            if (added != 0 || !table.FindField(name)) return true;
        }
        AITransform::StoreRequest store;
        store.variable = name;
        store.variableType = QStringLiteral("DOCUMENT");
        store.logCommand.clear();
        AITransform::StoreAnswers(*port.dm, store, outcome.answers);
        if (port.afterStore) port.afterStore();
        // Reported after the store, because a problem with some answers does not hold back the
        // others.
        if (!outcome.answers.problems.isEmpty())
            KMisc::hvShowMessage(QStringLiteral("Some answers were not stored:\n") + AITransform::ProblemSummary(outcome.answers.problems));
        return true;
    };
    runModal(&dialog);
}

// Sends the chosen documents together with a list of elements and shows the collected answers
// without writing to the case table. Its callback returns nothing, so each early return below
// leaves the dialog open for another try.
void TAIAssistant::TextExtractor(const TExtractPort& port) {
    if (!port.dm || !port.dm->Table1.Active()) return;
    if (port.saveModifications) port.saveModifications();
    TAIExtractorDlg dialog(port.documentVariables, port.currentVariable, window_);
    dialog.run = [&](const QString& variable, const QString& elements) {
        engine_->DeleteAIData();
        bool stopped = false;
        const QVector<AITransform::Case> cases = CollectCases(*port.dm, variable, &stopped);
        if (stopped) return;
        QVector<QPair<qint64, QString>> documents;
        for (const AITransform::Case& c : cases) documents.push_back({c.number, c.text});
        engine_->Prepare();
        // Added after Prepare and before AddRole, so the request for brief answers stands ahead of
        // whatever AddRole appends.
        engine_->SystemTxt += (engine_->SystemTxt.isEmpty() ? QString() : QStringLiteral("\n")) +
                              QStringLiteral("Provide concise and direct answers. Do not add comment, reasoning, or explanation.");
        engine_->AddRole();
        engine_->UserTxt.clear();
        engine_->AddTopic();
        engine_->UserTxt += (engine_->UserTxt.isEmpty() ? QString() : QStringLiteral("\n")) + ExtractorInstruction(elements);
        engine_->AddLanguage();
        int files = 0;
        try {
            // WriteBlocks reports how many files it wrote, and ExecuteMultiple needs that number
            // to know how many to send. Zero means there is nothing to run.
            files = AITransform::WriteBlocks(*engine_, ExtractorBlocks(documents));
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
            return;
        }
        if (files == 0) return;
        engine_->ExecuteMultiple(files, 101, QStringLiteral("Sentiment script"));
        engine_->Wait();
        // The collected answers are shown, so that what the service returned can be read and kept.
        if (!AITransform::ReadAnswerFile(TAIEngine::ResponseFile()).isEmpty()) engine_->ShowLastResults();
    };
    runModal(&dialog);
}
