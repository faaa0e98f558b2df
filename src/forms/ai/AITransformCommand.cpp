// The text transformation as the main window runs it: the dialog of choices, the case texts
// numbered and sent in blocks, the answers kept or dropped after a stopped run as the user says,
// and the answers stored into a variable through the data module, logged and undoable.

#include <QApplication>

#include <exception>

#include "ai/AITransform.h"
#include "core/DataM.h"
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
    TAdsTable& table = port.dm->Table1;
    transform_->run = [&](const TAIDocTransformDlg::Choices& c) {
        richtext::RichText editor;
        if (!c.allCases) {
            // The current case: the answer is shown, nothing is stored.
            engine_->DeleteAIData();
            engine_->AIHideQueryButtons = true;
            engine_->Prepare();
            engine_->DataTxt = TransformCaseText(table, c.variables, editor);
            engine_->UserTxt = AITransform::InsertPlaceholders(QStringLiteral("$TOPIC$\n") + c.question);
            engine_->Execute(10, QStringLiteral("Custom"));
            engine_->Wait();
            engine_->SetInfo(false);
            engine_->AIHideQueryButtons = false;
            return true;
        }
        const bool store = c.output != TAIDocTransformDlg::ShowText;
        if (store && c.variables.contains(c.newName, Qt::CaseInsensitive)) {
            KMisc::hvShowMessage(QStringLiteral("Cannot overwrite a selected text variable!"));
            return false;
        }
        const bool exists = table.FindField(c.newName) != nullptr;
        if (store && exists && !KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + c.newName)) return false;

        AITransform::RunRequest request;
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            KMisc::StopRequested = false;
            const double total = std::max(1.0, double(table.AdsGetRecordCount(true)));
            int done = 0;
            port.dm->WalkCases([&] {
                KMisc::SetGaugeDlg(QStringLiteral("AI Processing"), ++done * 100.0 / total, true);
                request.cases.push_back({qint64(table.AdsGetRecordNum()), TransformCaseText(table, c.variables, editor)});
                return !KMisc::StopRequested;
            });
            KMisc::SetGaugeDlg(QString(), 0, false);
            QApplication::restoreOverrideCursor();
        }
        request.blocks = AITransform::TransformBlocks(request.cases, AITransform::kOwnQuestionBlockSize);
        request.userPrompt = AITransform::InsertPlaceholders(AITransform::OwnQuestionMultipleTask(c.question));
        request.ruleType = 100;
        request.ruleName = QStringLiteral("Custom");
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
        if (c.output != TAIDocTransformDlg::StoreVariable)
            prompt_->ShowText(outcome.answerLines.join(u'\n'), engine_->QueryInfo(true));
        if (!store) return true;
        QString name = c.newName;
        // An existing variable was confirmed above; it is written as it stands, so nothing it
        // held is lost to a change of type and the undo can give every value back.
        if (!exists) {
            const QString definition =
                AITransform::TypeDefinition(QStringLiteral("DOCUMENT"), AITransform::MaxAnswerWidth(outcome.answerLines));
            if (port.dm->AddOrReplaceVariable(QString(), name, definition) != 0 || !table.FindField(name)) return true;
        }
        AITransform::StoreRequest storeRequest;
        storeRequest.variable = name;
        storeRequest.variableType = QStringLiteral("DOCUMENT");
        storeRequest.logText = name + QStringLiteral(" = ") + c.question;
        lastTransform_ = AITransform::StoreAnswers(*port.dm, storeRequest, outcome.answers);
        hasLastTransform_ = true;
        if (port.afterStore) port.afterStore();
        if (!outcome.answers.problems.isEmpty())
            KMisc::hvShowMessage(QStringLiteral("Some answers were not stored:\n") + AITransform::ProblemSummary(outcome.answers.problems));
        return true;
    };
    runModal(transform_);
    transform_->run = nullptr;
}

bool TAIAssistant::UndoTransform(const TTransformPort& port) {
    if (!hasLastTransform_ || !port.dm) return false;
    hasLastTransform_ = false;
    AITransform::UndoStore(*port.dm, lastTransform_);
    lastTransform_ = {};
    if (port.afterStore) port.afterStore();
    return true;
}
