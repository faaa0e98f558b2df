// The text transformation as the main window runs it: the dialog of choices, the case texts
// numbered and sent in blocks, the answers kept or dropped after a stopped run as the user says,
// and the answers stored into a variable through the data module, logged and undoable.

#include <QApplication>

#include <exception>

#include "ai/AITransform.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "document/DocumentEditing.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AIDocTransformFrm.h"
#include "forms/ai/AIPromptFrm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

namespace {

// The texts of the chosen variables of the current case, each trimmed and ended by a line break.
QString TransformCaseText(TAdsTable& table, const QStringList& variables, richtext::RichText& editor) {
    QString text;
    for (const QString& v : variables) {
        TField* field = table.FindField(v);
        if (!field) continue;
        QString part;
        if (MainUnit::KindOfDocVar(table, v) == MainUnit::DocVarKind::None) {
            part = field->AsString();
        } else {
            MainUnit::LoadDocument(table, v, editor);
            part = editor.Text();
        }
        qsizetype a = 0, b = part.size();
        while (a < b && part[a].unicode() <= 32) ++a;
        while (b > a && part[b - 1].unicode() <= 32) --b;
        text += part.mid(a, b - a) + u'\n';
    }
    return text;
}

}  // namespace

void TAIAssistant::Transform(const TTransformPort& port) {
    if (!port.dm || !port.dm->Table1.Active()) return;
    if (!CheckIfAnyAIService()) return;
    if (port.saveModifications) port.saveModifications();
    if (!transform_) transform_ = new TAIDocTransformDlg(window_);
    transform_->SetVariables(port.textVariables);
    transform_->SetScripts(KMisc::AIScriptsPath);
    transform_->run = [&](const TAIDocTransformDlg::Choices& c) {
        AIScriptFiles::ScriptType task = c.task;
        QString what = task.Name;  // what the command log says was asked
        // The target is checked before the question is asked: a refusal wastes nothing typed.
        const bool store = c.allCases && c.output != TAIDocTransformDlg::ShowText;
        if (store && c.variables.contains(c.newName, Qt::CaseInsensitive)) {
            KMisc::hvShowMessage(QStringLiteral("Cannot overwrite a selected text variable!"));
            return false;
        }
        if (store && port.dm->Table1.FindField(c.newName) &&
            !KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + c.newName))
            return false;
        if (c.ownQuestion) {
            // The prompts are of no use without the question: a cancelled question sends nothing.
            const QString question = askQuestion(QStringLiteral("AI Custom Queries"));
            if (question.isEmpty()) return false;
            task = AITransform::WithQuestion(task, question);
            what = question;
        }
        if (!c.allCases) return transformCurrentCase(port, task, c.variables);
        return transformAllCases(port, task, c.variables, c.output, c.newName, what);
    };
    runModal(transform_);
    transform_->run = nullptr;
}

bool TAIAssistant::transformCurrentCase(const TTransformPort& port, const AIScriptFiles::ScriptType& task,
                                        const QStringList& variables) {
    // The current case: the answer is shown, nothing is stored.
    richtext::RichText editor;
    engine_->DeleteAIData();
    engine_->AIHideQueryButtons = true;
    engine_->Prepare();
    if (!task.Role.trimmed().isEmpty()) engine_->SystemTxt = AITransform::InsertPlaceholders(task.Role);
    engine_->DataTxt = TransformCaseText(port.dm->Table1, variables, editor);
    engine_->UserTxt = AITransform::InsertPlaceholders(task.SingleTask);
    engine_->Execute(10, task.Name);
    engine_->Wait();
    engine_->SetInfo(false);
    engine_->AIHideQueryButtons = false;
    return true;
}

bool TAIAssistant::transformAllCases(const TTransformPort& port, const AIScriptFiles::ScriptType& task,
                                     const QStringList& variables, int output, const QString& newName,
                                     const QString& what) {
    TAdsTable& table = port.dm->Table1;
    const bool store = output != TAIDocTransformDlg::ShowText;
    const bool exists = table.FindField(newName) != nullptr;

    AITransform::RunRequest request;
    {
        richtext::RichText editor;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        KMisc::StopRequested = false;
        const double total = std::max(1.0, double(table.AdsGetRecordCount(true)));
        int done = 0;
        port.dm->WalkCases([&] {
            KMisc::SetGaugeDlg(QStringLiteral("AI Processing"), ++done * 100.0 / total, true);
            request.cases.push_back({qint64(table.AdsGetRecordNum()), TransformCaseText(table, variables, editor)});
            return !KMisc::StopRequested;
        });
        KMisc::SetGaugeDlg(QString(), 0, false);
        QApplication::restoreOverrideCursor();
    }
    request.blocks = AITransform::TransformBlocks(request.cases, task.Blocksize);
    request.systemPrompt = AITransform::InsertPlaceholders(task.Role);
    request.userPrompt = AITransform::InsertPlaceholders(task.MultipleTask);
    request.ruleType = task.TypeNo;
    request.ruleName = task.Name;
    AITransform::RunOutcome outcome;
    try {
        outcome = AITransform::Run(*engine_, request, [] {
            return KMisc::Confirmer(QStringLiteral("Do you want to process results so far?"));
        });
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return true;
    }
    if (!outcome.kept) return true;
    if (output != TAIDocTransformDlg::StoreVariable)
        prompt_->ShowText(outcome.answerLines.join(u'\n'), engine_->QueryInfo(true));
    if (!store) return true;
    QString name = newName;  // the data module may correct it
    // An existing variable was confirmed above; it is written as it stands, so nothing it
    // held is lost to a change of type and the undo can give every value back.
    if (!exists) {
        const QString definition =
            AITransform::TypeDefinition(task.Variable, AITransform::MaxAnswerWidth(outcome.answerLines));
        if (port.dm->AddOrReplaceVariable(QString(), name, definition) != 0 || !table.FindField(name)) return true;
    }
    AITransform::StoreRequest storeRequest;
    storeRequest.variable = name;
    storeRequest.variableType = task.Variable;
    storeRequest.labels = AITransform::LabelsOf(task.ValueLabels);
    storeRequest.logText = name + QStringLiteral(" = ") + what;
    lastTransform_ = AITransform::StoreAnswers(*port.dm, storeRequest, outcome.answers);
    hasLastTransform_ = true;
    if (port.afterStore) port.afterStore();
    if (!outcome.answers.problems.isEmpty())
        KMisc::hvShowMessage(QStringLiteral("Some answers were not stored:\n") + AITransform::ProblemSummary(outcome.answers.problems));
    return true;
}

bool TAIAssistant::UndoTransform(const TTransformPort& port) {
    if (!hasLastTransform_ || !port.dm) return false;
    hasLastTransform_ = false;
    AITransform::UndoStore(*port.dm, lastTransform_);
    lastTransform_ = {};
    if (port.afterStore) port.afterStore();
    return true;
}
