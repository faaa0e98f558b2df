#include "forms/ai/AIAssistant.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QFile>
#include <QInputDialog>
#include <QTableView>

#include "ai/AIKeys.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "forms/ai/AIPromptFrm.h"
#include "forms/ai/AISettingsFrm.h"
#include "mainwindow/MainState.h"
#include "platform/runtime/NumberFormat.h"

TAIAssistant::TAIAssistant(QWidget* window, Hooks hooks) : QObject(window), window_(window), hooks_(std::move(hooks)) {
    keys_ = MakeKeyStore(KMisc::IniPath.isEmpty() ? QString() : KMisc::IniPath + QStringLiteral("AI keys"));
    services_.ShowPerplexity = KMisc::DeveloperMode;
    services_.ReadHostSetting(KMisc::GetProgramOption(QStringLiteral("AI"), QStringLiteral("Local server"), QString(), true));
    engine_ = std::make_unique<TAIEngine>(services_, clock_);
    if (!KMisc::CommonIniPath.isEmpty()) engine_->ListofModels.LoadOrWrite(KMisc::CommonIniPath + QStringLiteral("AI_Models.tsv"));
    prompt_ = new TAIPromptDlg(*engine_, hooks_.statusInfo, window);
    prompt_->execDialog = [this](QDialog* d) { return runModal(d); };
    engine_->setView(prompt_);
    askQuestion = [this](const QString& caption) {
        bool ok = false;
        const QString q = QInputDialog::getMultiLineText(window_, caption, QStringLiteral("Question:"), QString(), &ok);
        return ok ? q.trimmed() : QString();
    };
}

TAIAssistant::~TAIAssistant() {
    engine_->setView(nullptr);
    KMisc::SetProgramOption(QStringLiteral("GenAI"), QStringLiteral("Last Model"), engine_->AILastModel, true);
    KMisc::SetProgramOption(QStringLiteral("GenAI"), QStringLiteral("Default temp"),
                            kv::rt::FloatToStr(engine_->Temperature, kv::rt::TFormatSettings::Invariant()), true);
    if (!KMisc::TempPath.isEmpty()) {
        engine_->DeleteAIData();
        for (const char* name : {"Sentiment.tab", "ai_response.out", "all.txt"})
            QFile::remove(KMisc::TempPath + QString::fromLatin1(name));
    }
}

int TAIAssistant::runModal(QDialog* dialog) { return execDialog ? execDialog(dialog) : dialog->exec(); }

TAIProjectSettingsDlg& TAIAssistant::projectSettings() {
    if (!projectSettings_) {
        projectSettings_ = new TAIProjectSettingsDlg(services_, engine_->ListofModels, window_);
        projectSettings_->execDialog = [this](QDialog* d) { return runModal(d); };
    }
    return *projectSettings_;
}

TAPIKeySettings& TAIAssistant::keySettings() {
    if (!keySettings_) keySettings_ = new TAPIKeySettings(services_, *keys_, engine_->ListofModels, window_);
    return *keySettings_;
}

void TAIAssistant::refreshServices() {
    services_.LoopbackOnly = MainUnit::InternetForbidden;
    keySettings().CheckInstalledServices();
}

bool TAIAssistant::CheckIfAnyAIService() {
    refreshServices();
    if (!services_.AvailableServices.isEmpty()) return true;
    if (!KMisc::Confirmer(services_.NoEngineText())) return false;
    EngineSettings();
    return !services_.AvailableServices.isEmpty();
}

void TAIAssistant::EngineSettings() {
    refreshServices();
    runModal(&keySettings());
    refreshServices();
}

void TAIAssistant::ProjectSettings() {
    refreshServices();
    projectSettings().Execute();
}

void TAIAssistant::ProjectOpened() {
    if (projectSettings_) projectSettings_->SetOptions();
    const QString language =
        KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), QString()).trimmed();
    engine_->AILanguage = language.isEmpty() ? QStringLiteral("English") : language;
}

void TAIAssistant::Usage() {
    TAIUsageDlg dialog(KMisc::AILogFile, hooks_.projectName ? hooks_.projectName() : QString(), hooks_.table, window_);
    dialog.Execute();
    runModal(&dialog);
}

void TAIAssistant::Assistant() {
    if (!CheckIfAnyAIService()) return;
    const QString question = askQuestion(QStringLiteral("AI Assistant"));
    if (question.isEmpty()) return;
    projectSettings().SetIfEmpty();
    engine_->Prepare();
    engine_->SystemTxt.clear();
    engine_->AddRole();
    engine_->UserTxt = question;
    engine_->Execute(10, QStringLiteral("Generic"));
    engine_->Wait();
    engine_->SetInfo(false);
}

QString GridAsText(QTableView* grid) {
    QAbstractItemModel* m = grid->model();
    if (!m) return {};
    QStringList lines;
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c)
        if (!grid->isColumnHidden(c)) titles << m->headerData(c, Qt::Horizontal).toString();
    lines << titles.join(u'\t');
    for (int r = 0; r < m->rowCount(); ++r) {
        if (grid->isRowHidden(r)) continue;
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            if (!grid->isColumnHidden(c)) cells << m->index(r, c).data().toString().simplified();
        lines << cells.join(u'\t');
    }
    return lines.join(QStringLiteral("\r\n"));
}

void TAIAssistant::TableQuery(QTableView* grid, const QString& caption) {
    if (!grid || !CheckIfAnyAIService()) return;
    const QString question = askQuestion(caption);
    if (question.isEmpty()) return;
    projectSettings().SetIfEmpty();
    engine_->Prepare();
    engine_->AddTopic();
    engine_->AddLanguage();
    engine_->UserTxt += (engine_->UserTxt.isEmpty() ? QString() : QStringLiteral("\n")) + question;
    engine_->DataTxt = GridAsText(grid);
    engine_->Execute(10, QStringLiteral("Table"));
    engine_->Wait();
    engine_->SetInfo(false);
}
