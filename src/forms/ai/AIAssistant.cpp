/*
 * Sets up what the AI commands share and runs the simpler of them. The constructor prepares the
 * service list, builds the engine on it, makes the prompt dialog the engine's view and installs a
 * gate that calls back here for a usable service and the project's options. The other lasting
 * dialogs are created on first use and kept, and their modal runs pass through runModal, so one
 * hook can replace them. Commands that need a service refresh the list first, so that a changed
 * internet restriction is noticed.
 */
#include "forms/ai/AIAssistant.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QFile>
#include <QTableView>

#include "ai/AIKeys.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "forms/ai/AIPromptFrm.h"
#include "forms/ai/AIQuestionsFrm.h"
#include "forms/ai/AIScriptEditorFrm.h"
#include "forms/ai/AISettingsFrm.h"
#include "forms/ai/TextEditorFrm.h"
#include "forms/services/WindowServices.h"
#include "mainwindow/MainState.h"
#include "platform/runtime/NumberFormat.h"

TAIAssistant::TAIAssistant(QWidget* window, const Services& services)
    : QObject(window), window_(window), shared_(services) {
    table_.save = [this](const QString& title, QTableView* grid) { shared_.grid.SaveGrid(title, grid); };
    table_.print = [this](const QString& title, QTableView* grid) { shared_.grid.PrintGrid(title, grid); };
    table_.report = [this](const QString& title, QTableView* grid) {
        shared_.grid.AppendGridToReport(title, QString(), grid);
    };
    keys_ = MakeKeyStore(KMisc::IniPath.isEmpty() ? QString() : KMisc::IniPath + QStringLiteral("AI keys"));
    services_.ShowPerplexity = KMisc::DeveloperMode;
    services_.ReadHostSetting(KMisc::GetProgramOption(QStringLiteral("AI"), QStringLiteral("Local server"), QString(), true));
    // services_ and clock_ are declared ahead of engine_, so they are destroyed after it; keep
    // that order in the class.
    engine_ = std::make_unique<TAIEngine>(services_, clock_);
    if (!KMisc::CommonIniPath.isEmpty()) engine_->ListofModels.LoadOrWrite(KMisc::CommonIniPath + QStringLiteral("AI_Models.tsv"));
    prompt_ = new TAIPromptDlg(*engine_, shared_.status, shared_.report, window);
    prompt_->execDialog = [this](QDialog* d) { return runModal(d); };
    engine_->setView(prompt_);
    // Every request of every AI window passes here before anything is sent.
    TAIRequestGate gate;
    gate.anyService = [this] { return CheckIfAnyAIService(); };
    gate.projectOptions = [this] { projectSettings().SetIfEmpty(); };
    engine_->setGate(std::move(gate));
    // Cancel gives an empty string, which callers take as "do nothing".
    askQuestion = [this](const QString& purpose) {
        TAIQuestionsDlg& d = questionsDlg();
        return d.Execute(purpose) == QDialog::Accepted ? d.AICustomQuestion : QString();
    };
}

TAIAssistant::~TAIAssistant() {
    // The view is detached first because the engine is still called below, and prompt_ is not
    // deleted here.
    engine_->setView(nullptr);
    KMisc::SetProgramOption(QStringLiteral("GenAI"), QStringLiteral("Last Model"), engine_->AILastModel, true);
    KMisc::SetProgramOption(QStringLiteral("GenAI"), QStringLiteral("Default temp"),
                            kv::rt::FloatToStr(engine_->Temperature, kv::rt::TFormatSettings::Invariant()), true);
    // With an empty TempPath the bare names would be looked up in the working directory and files
    // there removed.
    if (!KMisc::TempPath.isEmpty()) {
        engine_->DeleteAIData();
        for (const char* name : {"Sentiment.tab", "ai_response.out", "all.txt"})
            QFile::remove(KMisc::TempPath + QString::fromLatin1(name));
    }
}

TAIQuestionsDlg& TAIAssistant::questionsDlg() {
    if (!questions_) {
        questions_ = new TAIQuestionsDlg(window_);
        // The hook goes through runModal rather than copying execDialog, so an execDialog set
        // later still takes effect.
        questions_->execDialog = [this](QDialog* d) { return runModal(d); };
    }
    return *questions_;
}

void TAIAssistant::SelectScripts() {
    if (!scripts_) {
        scripts_ = new TAIScriptSelectionDlg(window_);
        scripts_->execDialog = [this](QDialog* d) { return runModal(d); };
    }
    scripts_->Execute();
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
    // This window gets no hook of its own; EngineSettings passes it to runModal instead.
    if (!keySettings_) keySettings_ = new TAPIKeySettings(services_, *keys_, engine_->ListofModels, window_);
    return *keySettings_;
}

void TAIAssistant::refreshServices() {
    // The restriction is set before the check, so the check runs under the current one. The check
    // belongs to the settings window, which is therefore created here even if it is never shown.
    services_.LoopbackOnly = MainUnit::InternetForbidden;
    keySettings().CheckInstalledServices();
}

bool TAIAssistant::CheckIfAnyAIService() {
    refreshServices();
    if (!services_.AvailableServices.isEmpty()) return true;
    if (!KMisc::Confirmer(services_.NoEngineText())) return false;
    EngineSettings();
    // Saying yes to the settings does not mean a service was set up, so the list is tested again;
    // EngineSettings has just refreshed it.
    return !services_.AvailableServices.isEmpty();
}

bool TAIAssistant::HasAIService() {
    refreshServices();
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
    // A settings window not yet created is left alone rather than built just to load its options.
    if (projectSettings_) projectSettings_->SetOptions();
    const QString language =
        KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), QString()).trimmed();
    engine_->AILanguage = language.isEmpty() ? QStringLiteral("English") : language;
}

void TAIAssistant::Usage() {
    TAIUsageDlg dialog(KMisc::AILogFile, shared_.project.ProjectName(), table_, window_);
    dialog.Execute();
    runModal(&dialog);
}

void TAIAssistant::Assistant() {
    // Checked before the question is asked, so the user does not type one that cannot be sent.
    if (!CheckIfAnyAIService()) return;
    const QString question = askQuestion(QStringLiteral("AI Assistant"));
    if (question.isEmpty()) return;
    engine_->Prepare();
    // The engine is shared by the AI windows, so system text left by an earlier request is dropped
    // before the role is added.
    engine_->SystemTxt.clear();
    engine_->AddRole();
    engine_->UserTxt = question;
    engine_->Execute(10, QStringLiteral("Generic"));
    engine_->Wait();
    engine_->SetInfo(false);
}

// Returns an empty string without a model, and the title line alone when no row is shown. Hidden
// columns are skipped in titles and cells alike, which keeps them aligned: with columns A, B, C
// and B hidden, the row 1, 2, 3 becomes "1", TAB, "3" under "A", TAB, "C".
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
        // simplified() turns tabs and line breaks inside a cell into single spaces, so a cell
        // cannot split its column or row.
        for (int c = 0; c < m->columnCount(); ++c)
            if (!grid->isColumnHidden(c)) cells << m->index(r, c).data().toString().simplified();
        lines << cells.join(u'\t');
    }
    return lines.join(QStringLiteral("\r\n"));
}

