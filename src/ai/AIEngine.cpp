/*
 * Sends an assembled prompt to the chosen language model and sees the request through to answer,
 * failure, retry, cost and log. Control runs from Execute or ExecuteMultiple through PassGate,
 * OkClicked and AdjustEngine to RunQuery; the answer comes back later through GetResult. AIBusy
 * marks a request under way, AIMultipleMode a run over several data blocks, and
 * KMisc::StopRequested ends the waiting loops. Prepare empties the prompt texts, so it must come
 * before topic, language and data are added. Pauses let events through, so state has to be checked
 * again after them.
 */
#include "ai/AIEngine.h"

#include "ai/AIServiceList.h"
#include "ai/AIUsage.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscWorkFiles.h"
#include "core/UiServices.h"
#include "mainwindow/MainState.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <cmath>

TAIClock::~TAIClock() = default;
TAIPromptView::~TAIPromptView() = default;

TRealClock::TRealClock() { timer_.start(); }
qint64 TRealClock::msecs() { return timer_.elapsed(); }
double TRealClock::now() { return kv::rt::Now(); }
// Waits without freezing the program: a local event loop runs until the single shot or wake() ends
// it. Events handled meanwhile may call back into the engine and even sleep again, so sleeps can
// nest.
void TRealClock::sleep(int ms) {
    Ui().processEvents();
    QEventLoop loop;
    // The loop is the receiver of the shot, so when wake() ends the loop early the pending shot is
    // dropped together with it.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    QEventLoop* outer = current_;
    // current_ points at the innermost loop; the outer one is put back afterwards, so that wake()
    // never reaches a loop that has already left the stack.
    current_ = &loop;
    loop.exec();
    current_ = outer;
}

// Ends only the innermost sleep. Outside a sleep current_ is null and the call does nothing.
void TRealClock::wake() {
    if (current_) current_->quit();
}

namespace {

// Marks where the running seconds begin in the gauge label. An ordinary hyphen would not do,
// because the label itself has one between service and model.
const QString kSoftHyphen = QString(QChar(0x00AD));
const QString kTimeLeft = QStringLiteral("    Estimated time left: ");

// A file that cannot be opened gives an empty text, the same as an empty file; callers cannot tell
// the two apart.
QString ReadUtf8(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

bool SameModel() { return TSameModelKeeper::SameModel(); }

}  // namespace

bool TSameModelKeeper::SameModel() {
    return KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Same model"), false);
}

QString TSameModelKeeper::Model() { return KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Model"), QString()); }

// Remembers the project's model choice for the life of the object; the destructor puts it back,
// whatever was written to the two options in between.
TSameModelKeeper::TSameModelKeeper() : same_(SameModel()), model_(Model()) {}

TSameModelKeeper::~TSameModelKeeper() {
    // Written only when changed: an unchanged project is not to be marked as modified.
    if (KMisc::LpjFile.isEmpty() || (SameModel() == same_ && Model() == model_)) return;
    // A destructor is noexcept by default, so an exception leaving it would end the program.
    try {
        KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Same model"), same_);
        KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Model"), model_);
    } catch (...) {
        // A project that can no longer be written keeps the change; a destructor cannot report it.
    }
}

// The client and the timer are children of the engine and are deleted with it. Connecting
// `executed` to GetResult is what brings every answer back, as RunQuery itself does not wait.
TAIEngine::TAIEngine(TAIServiceList& services, TAIClock& clock, QObject* parent)
    : QObject(parent), services_(services), clock_(clock), client_(new TAIClient(this)), timer1_(new QTimer(this)) {
    timer1_->setInterval(1000);
    connect(timer1_, &QTimer::timeout, this, &TAIEngine::TimerTick);
    connect(client_, &TAIClient::executed, this, &TAIEngine::GetResult);
    const QString language =
        KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), QString()).trimmed();
    AILanguage = language.isEmpty() ? QStringLiteral("English") : language;
    AILastModel = KMisc::GetProgramOption(QStringLiteral("GenAI"), QStringLiteral("Last Model"), QString(), true);
    const double t = KMisc::RobustStrToFloat(
        KMisc::GetProgramOption(QStringLiteral("GenAI"), QStringLiteral("Default temp"), QStringLiteral("0.1"), true));
    // A temperature outside 0 to 2 falls back to 0.1; a NaN fails both comparisons and ends there
    // too.
    Temperature = (t >= 0 && t <= 2) ? t : 0.1;
    // The saved wait time holds from the start, not only once its dialog was opened.
    TAIClient::TimeoutMs = SavedTimeoutSeconds() * 1000;
}

// Drops a pending request first, so that no `executed` reaches an engine that is being taken
// apart.
TAIEngine::~TAIEngine() {
    if (client_->Busy()) client_->CancelRequests();
}

// Clamped on reading as well, since the stored option may hold anything: 10 gives 30, 5000 gives
// 3600.
int TAIEngine::SavedTimeoutSeconds() {
    const int s = KMisc::GetProgramOption(QStringLiteral("AI"), QStringLiteral("Timeout"), 90, true);
    return std::clamp(s, 30, 3600);
}

// Sets the time-out shared by all clients of the process at once, besides storing it.
void TAIEngine::SaveTimeoutSeconds(int seconds) {
    seconds = std::clamp(seconds, 30, 3600);
    TAIClient::TimeoutMs = seconds * 1000;
    KMisc::SetProgramOption(QStringLiteral("AI"), QStringLiteral("TimeOut"), seconds, true);
}

QString TAIEngine::BlockFile(int n) { return KMisc::TempPath + QStringLiteral("AI_DATA.") + QString::number(n); }
QString TAIEngine::ResponseFile() { return KMisc::TempPath + QStringLiteral("AI_Response.out"); }

// --- Prompt assembly ------------------------------------------------------------------------

void TAIEngine::Prepare() {
    // Asked before the prompt is put together, so that a role set now goes into it.
    CheckProjectOptions();
    // Tells PassGate that the options were already asked for this request. PassGate clears the
    // flag, so a later request sent without Prepare is asked again.
    optionsChecked_ = true;
    SystemTxt.clear();
    UserTxt.clear();
    DataTxt.clear();
    AddRole();
    AIResponse.clear();
}

namespace {
// Starts a new line only where the text does not already end in one, so no blank lines creep in
// and an empty text gets no leading break.
void AddLine(QString& memo, const QString& line) {
    if (!memo.isEmpty() && !memo.endsWith(u'\n')) memo += u'\n';
    memo += line;
}
}  // namespace

void TAIEngine::AddRole() {
    const QString role = KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Role"), QString()).trimmed();
    // Roles of five characters or fewer after trimming are taken as not filled in: "poet" adds
    // nothing, "a biologist" gives "You are a biologist".
    if (role.size() > 5) AddLine(SystemTxt, QStringLiteral("You are ") + role);
}

// Belongs after Prepare, which clears UserTxt. The same length rule as for the role applies.
void TAIEngine::AddTopic() {
    const QString topic = KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("About"), QString()).trimmed();
    if (topic.size() > 5) AddLine(UserTxt, QStringLiteral("The data consist of ") + topic);
}

// Adds nothing for an empty language or for exactly "English", the language AILanguage falls back
// to.
void TAIEngine::AddLanguage() {
    const QString language =
        KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), QString()).trimmed();
    if (!language.isEmpty() && language != QLatin1String("English"))
        AddLine(UserTxt, QStringLiteral("Please answer in ") + language);
}

// Estimates tokens from character ranges, without a tokenizer. It counts UTF-16 units, so a
// character outside the basic plane counts twice, at 50 hundredths each, which makes one token.
int TAIEngine::TokenEstimate(const QString& text) {
    // Weights in hundredths, so that halves are exact and round to even.
    qint64 sum = 0;
    for (QChar ch : text) {
        const ushort c = ch.unicode();
        // Control characters, line breaks and tabs among them, add nothing to the estimate.
        if (c < 32) continue;
        sum += c <= 127 ? 25 : c <= 1535 ? 30 : c <= 8191 ? 35 : 50;
    }
    qint64 q = sum / 100;
    const qint64 r = sum % 100;
    // Rounds half to even: 10 ASCII letters sum to 250, so q is 2 with 50 left and stays 2; 14
    // letters sum to 350 and the odd 3 becomes 4.
    if (r > 50 || (r == 50 && (q % 2) == 1)) ++q;
    return int(std::min<qint64>(q, INT_MAX));
}

int TAIEngine::EstimateTokenCount(const QString& text) {
    AIEstimatedTokens = TokenEstimate(text);
    return AIEstimatedTokens;
}

// --- Engines and models ---------------------------------------------------------------------

void TAIEngine::FillEngines() {
    EngineItems = services_.Names();
    EngineName = EngineItems.value(0);
    EngineListChange();
}

// Rebuilds the model list for EngineName and selects its first entry, so a model chosen earlier
// has to be set again after this call.
void TAIEngine::EngineListChange() {
    if (EngineName == QLatin1String("Ollama")) {
        ModelItems = services_.OllamaModels;
        if (!services_.OllamaChecked) {
            // Set before the check, so the warning comes at most once for this service list, even
            // if the message lets events through and the method is entered again.
            services_.OllamaChecked = true;
            const QString warning = AIModels::CheckIfGoodForOllama();
            if (!warning.isEmpty()) Ui().plainMessage(warning);
        }
    } else {
        ModelItems = ListofModels.ModelsFor(EngineName);
    }
    ModelName = ModelItems.value(0);
}

// Takes "engine<tab>model", the form AILastModel is kept in. A name no longer in its list falls
// back to the first entry, and an empty list leaves an empty name.
void TAIEngine::SetEngineModel(const QString& engineTabModel) {
    const QString engine = engineTabModel.section(u'\t', 0, 0);
    const QString model = engineTabModel.section(u'\t', 1, 1);
    EngineName = EngineItems.contains(engine) ? engine : EngineItems.value(0);
    // Has to run between the two choices: it fills ModelItems for the new engine, and the model is
    // looked up in that list.
    EngineListChange();
    ModelName = ModelItems.contains(model) ? model : ModelItems.value(0);
}

// Looks up the prices and also keeps them in AIInputPrice and AIOutputPrice, which the cost
// methods read; the amounts are per million tokens. The size is passed on because the price may
// depend on it.
AIModels::TPricing TAIEngine::Pricing(int maxSize) {
    const AIModels::TPricing p = AIModels::GetModelPricing(ListofModels, EngineName, ModelName, maxSize);
    AIInputPrice = p.inputPrice;
    AIOutputPrice = p.outputPrice;
    return p;
}

QString TAIEngine::EstimateCaption() {
    qint64 tokens;
    if (!AIMultipleMode) {
        tokens = EstimateTokenCount(SystemTxt + UserTxt + DataTxt + QStringLiteral("   "));
        Pricing(int(tokens));
    } else {
        const int t = TokenEstimate(SystemTxt + UserTxt + QStringLiteral("  "));
        // System and user text go out again with each block, so their estimate is multiplied: 200
        // tokens over 5 blocks with 10000 data tokens make 11000.
        tokens = qint64(t) * AIBlockCount + MultipleDataTokens;
        // The price is asked for one request of the largest block size, not for the sum, since
        // each block is a request of its own.
        Pricing(t + MaxBlockSize);
    }
    return AIModels::EstimateCaption(tokens, AIInputPrice, AIOutputPrice);
}

// --- Sending --------------------------------------------------------------------------------

void TAIEngine::CheckProjectOptions() {
    if (gate_.projectOptions) gate_.projectOptions();
}

// Decides whether a request or run may start, and on the way fills the engine list and selects the
// model: the project's when it is fixed there, otherwise the last one used.
bool TAIEngine::PassGate() {
    // The offer may set an engine up; what counts is the list afterwards.
    if (services_.AvailableServices.isEmpty() && gate_.anyService) gate_.anyService();
    if (services_.AvailableServices.isEmpty()) return false;
    // Skipped when Prepare has just asked; the flag is then used up.
    if (!optionsChecked_) CheckProjectOptions();
    optionsChecked_ = false;
    FillEngines();
    SetEngineModel(SameModel() ? TSameModelKeeper::Model() : AILastModel);
    return InternetGate(EngineName);
}

bool TAIEngine::InternetGate(const QString& engine) {
    // Ollama on another machine is not local: while the Internet is forbidden its host must be the
    // loopback too.
    const bool local = engine == QLatin1String("Ollama") && services_.OllamaAvailable && IsLoopbackHost(services_.OllamaHost);
    if (MainUnit::InternetForbidden && !local) {
        Ui().plainMessage(QStringLiteral("Internet connection forbidden!"));
        return false;
    }
    return true;
}

// Starts one request, or the first block of a run, and returns without the answer being there.
// AICanceled tells the caller that the gate refused it.
void TAIEngine::Execute(int ruleType, const QString& ruleName) {
    if (AIBusy) return;  // one request at a time: a nested call while waiting is refused
    // The gate looks at the engine this request will use: the one shown before the lists are
    // filled is empty at the first request, which would shut the local server out for good.
    // The first block of a run passed it already.
    if (!AIMultipleMode && !PassGate()) {
        AICanceled = true;
        return;
    }
    AILastRunMultiple = AIMultipleMode;
    if (!AIMultipleMode) AIRequestDelay = 100;  // the pause belongs to one request or run
    KMisc::StopRequested = false;
    AICanceled = false;
    AIRuleType = ruleType;
    AIRuleName = ruleName;
    DataEditable = ruleType == 10 || ruleType == 100 || ruleType == 101 || ruleType == 102;
    const bool same = SameModel();
    const bool edit = KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Edit prompt"), false);
    // Bit 1: the project fixes the model, so there is no engine to choose. Bit 2: the prompt is
    // not to be shown. With the model fixed, editing off and rule type 0 the sum is 3; rule type
    // 10 leaves it at 1 unless AIHidePrompt is set.
    layoutMode_ = (same ? 1 : 0) + (((!edit && ruleType != 10 && ruleType != 100) || AIHidePrompt) ? 2 : 0);
    // With 3 there is nothing left for the user to decide, so the request goes out without the
    // dialog, as it does in an automatic run or without a view.
    if (layoutMode_ == 3 || AIAutoRun || !view_) {
        OkClicked();
        return;
    }
    view_->ShowModal();
}

// Stores the choice, checks the connection and sends. False means that nothing was sent.
bool TAIEngine::OkClicked() {
    AIModelName = ModelName;
    AILastModel = EngineName + u'\t' + ModelName;
    // A model fixed by the project must not replace the program-wide last model and temperature.
    if (!SameModel()) {
        KMisc::SetProgramOption(QStringLiteral("GenAI"), QStringLiteral("Last model"), AILastModel, true);
        KMisc::SetProgramOption(QStringLiteral("GenAI"), QStringLiteral("Default temp"),
                                kv::rt::FloatToStr(Temperature, kv::rt::TFormatSettings::Invariant()), true);
    }
    if (EngineName.isEmpty()) return false;
    const int number = services_.NumberOf(EngineName);
    // An unlisted engine has a negative number; it is raised to 0 only to keep the cast valid
    // here, and AdjustEngine still refuses that engine.
    client_->service = TAIClient::Service(std::max(0, number));
    // A request to a server on this machine needs no connection to the outside.
    if (!IsLoopbackHost(client_->requestUrl().host()) && !services_.OllamaAvailable && !KMisc::IsInternetConnected()) {
        KMisc::hvShowMessage(QStringLiteral("No connected to the internet!"));
        return false;
    }
    if (!AdjustEngine()) return false;
    RunQuery();
    // ExecuteMultiple goes on to the next block only after Execute has returned, so a run does not
    // keep the dialog open once its first block is on the way.
    if (AIMultipleMode && view_) view_->CloseDialog();
    return true;
}

// Copies key, model, temperature and system text into the client. RunQuery relies on this, and
// retries and later blocks reuse these settings. It refuses while a request is pending, so that
// they do not change under it.
bool TAIEngine::AdjustEngine() {
    AILastModel = EngineName + u'\t' + ModelName;
    if (AIBusy) return false;
    AIService = EngineName;
    const int number = services_.NumberOf(EngineName);
    if (number < 0) return false;
    const auto service = TAIClient::Service(number);
    client_->service = service;
    client_->apiKeys[number] = services_.AIServices.value(EngineName);
    if (service == TAIClient::aiOllama) {
        client_->models[number] = ModelName;
        client_->ollamaHost = services_.OllamaHost;
        client_->ollamaPort = services_.OllamaPort;
    } else if (ModelName != ModelItems.value(0)) {
        client_->models[number] = ModelName;
    } else {
        client_->models.remove(number);
    }
    client_->temperature = Temperature;
    client_->systemRole = SystemTxt;
    const QString language =
        KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), QString()).trimmed();
    AILanguage = language.isEmpty() ? QStringLiteral("English") : language;
    Pricing(AIEstimatedTokens);
    return true;
}

// Sends the current prompt with the settings AdjustEngine left in the client. The first sending,
// each retry and each later block of a run come through here.
void TAIEngine::RunQuery() {
    // Asked again here because retries and later blocks do not pass PassGate, and the setting may
    // have changed since.
    if (!InternetGate(AIService)) {
        Stop();
        return;
    }
    AIBusy = true;
    AICanceled = false;
    OkEnabled = false;
    // The placeholder is replaced in a copy, so UserTxt keeps $LANG$ for the next block or retry.
    // With AILanguage "French", "in $lang$" goes out as "in French".
    QString user = UserTxt;
    user.replace(QRegularExpression(QStringLiteral("\\$LANG\\$"), QRegularExpression::CaseInsensitiveOption),
                 AILanguage);
    client_->context = user + QStringLiteral("\r\n\r\n") + DataTxt;
    client_->loopbackOnly = MainUnit::InternetForbidden;
    AIResponse.clear();
    // The counts are the answer's own: a failed or cancelled request counts nothing.
    AIPromptTokens = AICompletionTOkens = AITotalTokens = 0;
    if (!AIMultipleMode) gauge(QStringLiteral("Running ") + AIService + QStringLiteral(" - ") + AIModelName + AIStepCaption, 0);
    // In a run the clock starts with block 1 only, so the elapsed time covers all blocks. A single
    // request that is retried starts its time anew.
    if (!AIMultipleMode || AICurrentBlock == 1) {
        AIStartTime = clock_.now();
        timerOn_ = true;
        lastTick_ = clock_.msecs();
        timer1_->start();
    }
    client_->Execute();
}

// --- Answers --------------------------------------------------------------------------------

int TAIEngine::GetIntegerValue(const QString& raw, const QString& key) {
    const qsizetype at = raw.indexOf(key);
    if (at < 0) return 0;
    const QString s = raw.mid(at + key.size(), 15).trimmed();
    if (s.isEmpty()) return 0;
    qsizetype end = 1;
    while (end < s.size() && s[end].isDigit()) ++end;
    if (end >= s.size()) return 0;
    bool ok = false;
    const int v = s.left(end).toInt(&ok);
    return ok ? v : -1;
}

// Reads a waiting time after key and returns milliseconds. " 350ms. " gives 350; " 1.2s. " is
// taken as seconds and gives 1200. A missing key gives 0.
int TAIEngine::GetResponseValue(const QString& raw, const QString& key) {
    const qsizetype at = raw.indexOf(key);
    if (at < 0) return 0;
    const QString window = raw.mid(at + key.size(), 15);
    const QString s = window.trimmed();
    if (s.isEmpty()) return 0;
    qsizetype end = 1;
    while (end < s.size() && (s[end].isDigit() || s[end] == u'.')) ++end;
    if (end >= s.size()) return 0;
    const QString kept = s.left(end);
    if (window.contains(QStringLiteral("ms.")) && !kept.contains(u'.')) {
        bool ok = false;
        const int v = kept.toInt(&ok);
        return ok ? v : -1;
    }
    double seconds = KMisc::RobustStrToFloat(kept);
    // An unreadable number counts as one second, so the result is 1000 rather than a wait of
    // nothing.
    if (seconds == KMisc::SysMiss || !std::isfinite(seconds)) seconds = 1;
    return int(std::llround(seconds * 1000));
}

// Looked up by AIService, the service the request went to; EngineName may have been changed in the
// dialog since then.
QString TAIEngine::secret() const { return services_.AIServices.value(AIService); }

// Receives the end of each request that was not cancelled. It clears AIBusy first, because a retry
// started from HandleFailure sets it again, and the end of this method looks at it to see whether
// the waiting is over.
void TAIEngine::GetResult(const TAIClient::Response& response, const QString& rawText, int status) {
    // Messages further down show the raw text to the user, so the key is blanked before anything
    // uses it.
    const QString raw = ScrubSecret(rawText, secret());
    AIComplete = false;
    const QString savedText = gaugeText_;
    const double savedPercent = gaugePercent_;
    OkEnabled = true;
    AIBusy = false;
    if (!AIMultipleMode) {
        hideGauge();
        timerOn_ = false;
        timer1_->stop();
        AIEndTime = clock_.now();
    }
    if (status == 200) {
        AIComplete = true;
        AITotalTokens = response.TotalTokens;
        AIPromptTokens = response.PromptTokens;
        AICompletionTOkens = response.CompletionTokens;
        // With no completion count, the total of this service is taken as the answer's tokens:
        // prompt 100, total 40 and completion 0 become completion 40 and total 140.
        if (AIService == QLatin1String("Claude") && AICompletionTOkens == 0) {
            AICompletionTOkens = AITotalTokens;
            AITotalTokens = AICompletionTOkens + AIPromptTokens;
        }
        if (AIService == QLatin1String("Ollama")) {
            AIPromptTokens = GetIntegerValue(raw, QStringLiteral("\"prompt_eval_count\":"));
            // The opening quote in the key matters: without it the search would stop at
            // "prompt_eval_count" and return the prompt's tokens.
            AICompletionTOkens = GetIntegerValue(raw, QStringLiteral("\"eval_count\":"));
            AITotalTokens = AIPromptTokens + AICompletionTOkens;
        }
        AIModel = response.ServiceModel;
        AIResponse = response.Content;
        if (!AIMultipleMode && view_ && !view_->StayOpen()) view_->CloseDialog();
        // Added before Dispatch, whose status line already shows the session's sum.
        AISessionCost += CurrentQueryCost();
        Dispatch();
    } else {
        gaugeText_ = savedText;
        gaugePercent_ = savedPercent;
        HandleFailure(status, raw);
    }
    if (status >= 400 && status <= 413) Stop();
    // Every answered request has its line, also from a server that reports no token counts.
    if (status == 200 && !AIMultipleMode) {
        AddToLog();
    } else if (status == 200) {
        // A run only adds up here; its single log line is written from these sums when
        // ExecuteMultiple finishes.
        MultiplePromptTokens += AIPromptTokens;
        MultipleCompletionTokens += AICompletionTOkens;
        MultipleEstimatedTokens += AIEstimatedTokens;
    }
    if (!AIMultipleMode && view_ && view_->StayOpen() && status == 200) view_->ShowModeless();
    if (KMisc::StopRequested && view_) view_->CloseDialog();
    // Cuts the current pause short so that a waiting loop sees the answer at once. If a retry is
    // already under way, AIBusy is set again and the loop goes on waiting.
    if (!AIBusy) clock_.wake();
}

void TAIEngine::Dispatch() {
    switch (AIRuleType) {
    case 0:
    case 10: ShowLastResults(); break;
    // Nothing is shown for this type; the answer stays in AIResponse for the caller.
    case 2: break;
    case 100:
    case 101:
        // Appending lets the blocks of a run build up one text, in the order in which they are
        // answered.
        if (!AppendResponseToFile(ResponseFile()))
            KMisc::ErrorMessage(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(ResponseFile()));
        break;
    default:
        KMisc::hvShowMessage(QString::number(AIRuleType) + QStringLiteral("\r\r") + AIResponse.join(u'\n'));
    }
}

// Only raises the flag and halts the timer. A pending request is dropped later, when a waiting
// loop sees the flag and calls Cancel.
void TAIEngine::Stop() {
    KMisc::StopRequested = true;
    timerOn_ = false;
    timer1_->stop();
}

// Splits failures in two: those that sending again may cure offer a retry or wait, while the
// others show a message and stop the whole run.
void TAIEngine::HandleFailure(int status, const QString& raw) {
    switch (status) {
    case 0:
        AskForRetryWithDelay(QStringLiteral(
            "The system took too long to respond. You can try again\nor make some of the following adjustments:\n"
            "  - Increase the maximum waiting time.\n  - Simplify or shorten your request.\n"
            "  - Select a smaller or faster model."));
        break;
    case 400: KMisc::hvShowMessage(QStringLiteral("Bad request!\n\n") + raw); Stop(); break;
    case 401: KMisc::hvShowMessage(QStringLiteral("Authorization failure! Check API Key.")); Stop(); break;
    case 403: KMisc::hvShowMessage(QStringLiteral("Forbidden! Verify your API key or account permission.")); Stop(); break;
    case 404: KMisc::hvShowMessage(QStringLiteral("Not found!")); Stop(); break;
    case 409: KMisc::hvShowMessage(QStringLiteral("A Conflict occurs")); Stop(); break;
    case 413: KMisc::hvShowMessage(QStringLiteral("The request exceeds the maximum size")); Stop(); break;
    case TAIClient::StatusTooLarge:
    {
        const qint64 bound = TAIClient::MaxReplyBytes;
        // Whole units, rounded down: a bound of 8388608 bytes reads "8 MB", one of 524288 reads
        // "512 KB".
        const QString size = bound >= 1024 * 1024 ? QStringLiteral("%1 MB").arg(bound / (1024 * 1024))
                                                  : QStringLiteral("%1 KB").arg(bound / 1024);
        KMisc::hvShowMessage(QStringLiteral("The answer of the AI engine is larger than %1 and was not read. Lower the "
                                            "token limit of the answer or choose another model.")
                                 .arg(size));
    }
        Stop();
        break;
    case 429: RateLimitWait(raw); break;
    case 500: AskForRetryWithDelay(QStringLiteral("Internal Server Error!")); break;
    case 502: AskForRetryWithDelay(QStringLiteral("Temporary server issue! Do you want to retry?")); break;
    case 503: AskForRetryWithDelay(QStringLiteral("Server Unavailable! Do you want to retry?")); break;
    case 504: AskForRetryWithDelay(QStringLiteral("Gateway timeout! Do you want to retry?")); break;
    case 529: AskForRetryWithDelay(QStringLiteral("Rate of requests exceeded! Wait!")); break;
    default:
        Ui().plainMessage(QStringLiteral("Unhandled server response #") + QString::number(status));
        Stop();
        if (view_) view_->CloseDialog();
    }
}

void TAIEngine::AskForRetryWithDelay(const QString& message) {
    const QString savedText = gaugeText_;
    const double savedPercent = gaugePercent_;
    if (KMisc::Confirmer(message + QStringLiteral(" Do you want to retry in 5 seconds?"))) {
        for (int n = 5; n >= 1; --n) {
            // The gauge fills from 20 at five seconds left to 100 at one.
            gauge(QStringLiteral("Waiting ") + QString::number(n) + u's', 120 - 20 * n);
            pause(1000);
            // The pause lets events through, so the user may have stopped the run during the
            // countdown.
            if (KMisc::StopRequested) break;
        }
        gaugeText_ = savedText;
        if (!KMisc::StopRequested) {
            gauge(savedText, savedPercent);
            RunQuery();
        }
    } else {
        Stop();
    }
    // AIBusy is set here when the retry went out; the dialog then stays for its answer.
    if (view_ && !AIBusy) view_->CloseDialog();
}

// Waits as long as the service asks, or a fixed time, then sends again. Each call also lengthens
// AIRequestDelay, so the remaining blocks of a run go out more slowly.
void TAIEngine::RateLimitWait(const QString& raw) {
    const QString savedText = gaugeText_;
    const double savedPercent = gaugePercent_;
    int wait = 0;
    if (AIService == QLatin1String("OpenAI")) {
        wait = GetResponseValue(raw, QStringLiteral("Please try again in"));
        // A text that speaks of waiting without a usable time gets a fixed 3 seconds, in place of
        // whatever number was read.
        if (raw.contains(QStringLiteral("later")) || raw.toLower().contains(QStringLiteral("wait"))) wait = 3000;
        if (wait < 1) {
            KMisc::hvShowMessage(QStringLiteral("429a\t") + raw);
            Stop();
        } else {
            // Two seconds are added to the time asked for: 1200 becomes 3200.
            wait += 2000;
        }
    } else {
        KMisc::hvShowMessage(QStringLiteral("429b\t") + raw);
        wait = 10000;
    }
    if (KMisc::StopRequested) return;
    const qint64 start = clock_.msecs();
    qint64 elapsed = 0;
    do {
        // Elapsed time is capped at wait, so the gauge never passes 100; wait is above zero here,
        // as a value below 1 has ended in Stop.
        gauge(QStringLiteral("Too many requests - Waiting for %1 seconds").arg(std::llround(wait / 1000.0)),
              double(std::min<qint64>(elapsed, wait)) / wait * 100);
        pause(500);
        elapsed = clock_.msecs() - start;
    } while (elapsed <= wait && !KMisc::StopRequested);
    gauge(savedText, savedPercent);
    // Execute and ExecuteMultiple reset the delay to 100, so 100 means no limit was met yet. It
    // then grows 5000, 7000, 9000 up to 29000; the next step, 31000, is over the bound and is held
    // at 30000.
    AIRequestDelay = AIRequestDelay == 100 ? 5000 : AIRequestDelay + 2000;
    if (AIRequestDelay <= 30000) {
        if (!KMisc::StopRequested) RunQuery();
    } else {
        AIRequestDelay = 30000;
        if (!AIDelayAsked) {
            if (KMisc::Confirmer(QStringLiteral("Delay between requests is at 30 seconds. DO you want to stop?")))
                Stop();
            else
                AIDelayAsked = true;
        }
    }
}

// --- Waiting, runs and cancelling -----------------------------------------------------------

void TAIEngine::pause(int ms) {
    clock_.sleep(ms);
    // A clock whose sleep lets no timer events through would never tick, so the tick is made by
    // hand once a second has passed. lastTick_ keeps it from doubling a tick of the real timer.
    if (timerOn_ && clock_.msecs() - lastTick_ >= 1000) TimerTick();
}

// Blocks the caller until the request has ended. AIBusy is false on return in either case:
// answered, or cancelled after a stop.
void TAIEngine::Wait() {
    while (AIBusy && !KMisc::StopRequested) pause(300);
    if (AIBusy && KMisc::StopRequested) Cancel(false);
}

// Times from now() are in days, so a difference of 0.0005 is 43.2 seconds and gives 43.
int TAIEngine::secondsSince(double start) { return int((clock_.now() - start) * 86400.0); }

void TAIEngine::TimerTick() {
    // Noted before the test for AIBusy, so that pause() does not tick at every call while nothing
    // is pending.
    lastTick_ = clock_.msecs();
    if (!AIBusy) return;
    QString label = gaugeText_;
    if (AIMultipleMode) {
        const qsizetype at = label.indexOf(kTimeLeft);
        if (at >= 0) {
            // Counts down from the estimate made when the block began. Only the part after the
            // marker text is replaced, so the label does not grow.
            label = label.left(at + kTimeLeft.size()) + KMisc::DisplayHMS(AISecondsLeft - secondsSince(AIBlockStartTime));
        } else {
            const qsizetype close = label.indexOf(u')');
            // Block 1 has no estimate yet, so everything after "(1 of 5)" is cut off and the
            // seconds elapsed are written there again.
            if (close >= 0) label = label.left(close + 1);
            label = label.trimmed() + u' ' + kSoftHyphen + u' ' + QString::number(secondsSince(AIStartTime)) + u's';
        }
    } else {
        label = label.trimmed();
        const qsizetype soft = label.indexOf(kSoftHyphen);
        // Removes the seconds of the previous tick, with the hyphen and the space before it,
        // before the new ones are added.
        if (soft >= 0) label = label.left(std::max<qsizetype>(0, soft - 1)).trimmed();
        label += u' ' + kSoftHyphen + u' ' + QString::number(secondsSince(AIStartTime)) + u's';
    }
    gauge(label, gaugePercent_);
    if (KMisc::StopRequested) {
        Cancel(false);
        timerOn_ = false;
        timer1_->stop();
    }
}

// Sends the files BlockFile(1) to BlockFile(nbFiles) one after the other with the same prompt;
// they must be written beforehand and are deleted at the end. True means the run was neither
// stopped nor cancelled.
bool TAIEngine::ExecuteMultiple(int nbFiles, int ruleType, const QString& ruleName) {
    if (AIBusy || AIMultipleMode) return false;  // a run never starts inside another
    if (!PassGate()) {
        AICanceled = true;
        return false;
    }
    KMisc::StopRequested = false;
    AICanceled = false;
    AIRequestDelay = 100;
    AIDelayAsked = false;
    AIMultipleMode = true;
    AILastRunMultiple = true;
    MultiplePromptTokens = MultipleCompletionTokens = MultipleEstimatedTokens = 0;
    // Answers are appended, so the text of an earlier run has to go first.
    QFile::remove(ResponseFile());
    bool ended = false;
    // Ends the run once, however it is left. It waits for the last block before logging, and logs
    // before AIMultipleMode is cleared, because AddToLog picks the run's sums by that flag.
    auto finish = [&] {
        if (ended) return;
        ended = true;
        while (AIBusy && !KMisc::StopRequested) pause(200);
        if (AIBusy) Cancel(false);
        AIEndTime = clock_.now();
        // A run that never sent anything still has start time 0; setting it to the end time logs a
        // duration of zero.
        if (AIEndTime < AIStartTime || AIStartTime == 0) AIStartTime = AIEndTime;
        AddToLog();
        for (int p = 1; p <= nbFiles; ++p) QFile::remove(BlockFile(p));
        timerOn_ = false;
        timer1_->stop();
        AIBusy = false;
        hideGauge();
        AIMultipleMode = false;
    };
    // Runs the same ending if an exception leaves the method. After a normal finish() it does
    // nothing, as `ended` is already set.
    struct Guard {
        std::function<void()> f;
        ~Guard() { f(); }
    } guard{finish};
    AIStartTime = 0;
    QString block = ReadUtf8(BlockFile(1));
    block.replace(QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n"));
    DataTxt = block;
    AICurrentBlock = 1;
    AIBlockCount = nbFiles;
    EstimateTokenCount(block + SystemTxt + UserTxt);
    Execute(ruleType, ruleName);
    // The rest of the run goes ahead only if block 1 is really on its way; the engine and settings
    // chosen for it hold for all blocks.
    if (!AICanceled && !KMisc::StopRequested && AIBusy) {
        const QString head = QStringLiteral("Running ") + AIService + QStringLiteral(" - ") + AIModelName + AIStepCaption;
        gauge(head + QStringLiteral(" (1 of ") + QString::number(nbFiles) + u')', 0);
        Ui().processEvents();
        for (int p = 2; p <= nbFiles && !KMisc::StopRequested && !AICanceled; ++p) {
            AICurrentBlock = p;
            while (AIBusy && !KMisc::StopRequested) pause(200);
            if (KMisc::StopRequested || AICanceled) break;
            const qint64 s = std::llround((clock_.now() - AIStartTime) * 86400.0);
            // Average time per finished block times the blocks left: before block 3 of 5, with 40
            // seconds gone for two blocks, 40 * 3 / 2 gives 60 seconds.
            AISecondsLeft = int(std::llround(double(s) * (nbFiles - p + 1) / (p - 1)));
            AIBlockStartTime = clock_.now();
            // Keeps a distance between requests: 100 ms normally, more once RateLimitWait has
            // raised it.
            pause(AIRequestDelay);
            // Checked again because a stop or cancel may have come in during the pause.
            if (KMisc::StopRequested || AICanceled) break;
            gauge(head + QStringLiteral(" (") + QString::number(p) + QStringLiteral(" of ") + QString::number(nbFiles) +
                      u')' + kTimeLeft + KMisc::DisplayHMS(AISecondsLeft),
                  double(p - 1) / nbFiles * 100);
            block = ReadUtf8(BlockFile(p));
            block.replace(QStringLiteral("\r\n\r\n\r\n"), QStringLiteral("\r\n\r\n"));
            DataTxt = block;
            EstimateTokenCount(block + SystemTxt + UserTxt);
            // Called directly rather than through Execute, so no dialog appears between blocks.
            RunQuery();
        }
    } else if (!AIBusy && !AIComplete && !KMisc::StopRequested) {
        // Block 1 was never sent (Cancel, or a refusal before sending).
        AICanceled = true;
    }
    // Called before the return value is worked out: it may still cancel the last block and so
    // change AICanceled, which the guard would do too late.
    finish();
    return !KMisc::StopRequested && !AICanceled;
}

// Drops the request and brings the state back to idle. It has to clear AIBusy itself, since no
// `executed` follows a dropped request.
void TAIEngine::Cancel(bool fromButton) {
    AICanceled = true;
    AIComplete = false;
    if (AIBusy && client_->Busy()) {
        client_->CancelRequests();
        // A run writes its one line at its end.
        if (!AIMultipleMode) {
            AIEndTime = clock_.now();
            // A cancelled single request gets its log line too, with the token counts RunQuery set
            // to zero.
            AddToLog();
        }
    }
    AIBusy = false;
    timerOn_ = false;
    timer1_->stop();
    hideGauge();
    OkEnabled = true;
    // The cancel button closes the dialog in any case; otherwise a view that is to stay open is
    // left alone.
    if (view_ && (fromButton || !view_->StayOpen())) view_->CloseDialog();
}

// --- Results, costs and the log -------------------------------------------------------------

double TAIEngine::CurrentQueryCost() const {
    // Prices are per million tokens: 2000 prompt tokens at 3 and 500 completion tokens at 15 cost
    // 0.006 + 0.0075 = 0.0135.
    return AIInputPrice * AIPromptTokens / 1000000.0 + AIOutputPrice * AICompletionTOkens / 1000000.0;
}

// Goes by AILastRunMultiple, not AIMultipleMode, so the cost of a run can still be asked for after
// it has ended.
double TAIEngine::AIQueryCost() const {
    if (AILastRunMultiple)
        return AIInputPrice * MultiplePromptTokens / 1000000.0 + AIOutputPrice * MultipleCompletionTokens / 1000000.0;
    return CurrentQueryCost();
}

QString TAIEngine::QueryInfo(bool isMultiple) const {
    const int p = isMultiple ? MultiplePromptTokens : AIPromptTokens;
    const int c = isMultiple ? MultipleCompletionTokens : AICompletionTOkens;
    const int t = isMultiple ? MultiplePromptTokens + MultipleCompletionTokens : AITotalTokens;
    return QStringLiteral("MODEL: %1 - %2    TOKENS prompt: %3    Response: %4    Total: %5    COST: $%6")
               .arg(AIService, AIModel)
               .arg(p)
               .arg(c)
               .arg(t)
               .arg(AIQueryCost(), 0, 'f', 3) +
           QStringLiteral("    SESSION: $") + QString::number(AISessionCost, 'f', 3);
}

void TAIEngine::SetInfo(bool isMultiple) {
    if (view_) view_->SetStatusInfo(QueryInfo(isMultiple));
}

void TAIEngine::ShowLastResults() {
    SetInfo(AILastRunMultiple);
    // After a run AIResponse holds just the last block's answer; the whole text is in the response
    // file.
    const QString text = AILastRunMultiple ? ReadUtf8(ResponseFile()) : AIResponse.join(u'\n');
    if (view_) view_->ShowText(text, QueryInfo(AILastRunMultiple));
}

// Writes UTF-8 lines, each ended by CR LF. A file that cannot be opened or a short write gives
// false.
bool TAIEngine::AppendResponseToFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    QByteArray bytes;
    for (const QString& line : std::as_const(AIResponse)) bytes += line.toUtf8() + "\r\n";
    return f.write(bytes) == bytes.size();
}

void TAIEngine::DeleteAIData() {
    const QDir dir(KMisc::TempPath);
    // Goes by the name pattern instead of a count, so blocks left over from a longer run are found
    // as well.
    for (const QString& name : dir.entryList({QStringLiteral("AI_DATA.*")}, QDir::Files)) QFile::remove(dir.filePath(name));
    QFile::remove(ResponseFile());
}

// Writes one usage line and refreshes the status text. For a run it must be called while
// AIMultipleMode is still set, otherwise the last block's counts are logged in place of the sums.
void TAIEngine::AddToLog() {
    const double now = clock_.now();
    // An end before the start is left over from an earlier request, so the present moment is used.
    if (AIEndTime < AIStartTime) AIEndTime = now;
    AIUsage::TLogEntry e;
    e.project = KMisc::ProjectFile.isEmpty() ? QString() : QFileInfo(KMisc::ProjectFile).completeBaseName();
    e.date = now;
    e.engine = AIService;
    e.model = AIModel;
    e.rule = AIRuleName;
    if (AIMultipleMode) {
        e.prompt = MultiplePromptTokens;
        e.completion = MultipleCompletionTokens;
        // Widened before adding, so the sum of two int counts cannot overflow.
        e.total = qint64(MultiplePromptTokens) + MultipleCompletionTokens;
        e.estimate = MultipleEstimatedTokens;
    } else {
        e.prompt = AIPromptTokens;
        e.completion = AICompletionTOkens;
        e.total = AITotalTokens;
        e.estimate = AIEstimatedTokens;
    }
    e.seconds = (AIEndTime - AIStartTime) * 86400.0;
    e.cost = e.prompt / 1000000.0 * AIInputPrice + e.completion / 1000000.0 * AIOutputPrice;
    QString error;
    if (!AIUsage::AppendToLog(KMisc::AILogFile, e, kv::rt::SystemFormatSettings(), error))
        KMisc::ErrorMessage(QStringLiteral("Cannot write the AI usage log: ") + error);
    SetInfo(AIMultipleMode);
}

// Keeps text and percentage besides showing them: TimerTick rewrites the stored label, and the
// retry methods put it back after their countdown.
void TAIEngine::gauge(const QString& text, double percent) {
    gaugeText_ = text;
    gaugePercent_ = percent;
    KMisc::SetGaugeDlg(text, percent, true);
    emit progress(text, KMisc::GaugePosition(percent));
}

// Leaves the stored text and percentage alone, so a retry after the gauge was hidden can show the
// old label again.
void TAIEngine::hideGauge() {
    KMisc::SetGaugeDlg(QString(), 0, false);
    emit progress(QString(), 0);
}
