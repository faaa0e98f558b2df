#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "ai/AIClient.h"
#include "ai/AIModels.h"

class QTimer;
class TAIServiceList;

// Time as the engine sees it: a clock and a sleep that keeps window messages flowing. Tests put
// a virtual clock in place, so that countdowns and rate-limit pauses take no real time.
class TAIClock {
public:
    virtual ~TAIClock();
    virtual qint64 msecs() = 0;  // monotonic milliseconds
    virtual double now() = 0;    // date-time as a day number
    // Sleeps, processing pending events (network answers, the Stop button) meanwhile.
    virtual void sleep(int ms) = 0;
    // Ends the sleep in progress early: an answer came, the waiting is over.
    virtual void wake() {}
};

class TRealClock : public TAIClock {
public:
    TRealClock();
    qint64 msecs() override;
    double now() override;
    void sleep(int ms) override;
    void wake() override;

private:
    QElapsedTimer timer_;
    class QEventLoop* current_ = nullptr;
};

// The windows of a request: the AI Query dialog, the answer window and the status bar. The
// engine runs without them (headless: OK at once, answers kept in AIResponse).
class TAIPromptView {
public:
    virtual ~TAIPromptView();
    // Shows the AI Query dialog modally; returns when it closed. Its OK calls OkClicked.
    virtual void ShowModal() = 0;
    virtual void ShowModeless() = 0;
    virtual void CloseDialog() = 0;
    // "Leave dialog box open".
    virtual bool StayOpen() const = 0;
    // The text editor window with an answer and its information line, shown modally.
    virtual void ShowText(const QString& text, const QString& info) = 0;
    // Panel 1 of the main window's status bar.
    virtual void SetStatusInfo(const QString& info) = 0;
};

// The project's "Always use the same model" across a run of several requests: the setting and
// its model as the run found them are put back when the run ends, however it ends, so that a
// change made on the way holds for that run only. While it is on, every request uses the
// project's model; while it is off, the model of the last request.
class TSameModelKeeper {
public:
    TSameModelKeeper();
    ~TSameModelKeeper();
    TSameModelKeeper(const TSameModelKeeper&) = delete;
    TSameModelKeeper& operator=(const TSameModelKeeper&) = delete;

    // The setting as the requests read it now.
    static bool SameModel();
    static QString Model();

private:
    bool same_ = false;
    QString model_;
};

// What every request passes before anything is sent, whichever window asked for it. The engine
// runs the steps itself, so no caller can go around them:
//   the service check   no engine can be used: anyService offers the engine settings; false ends it;
//   the project check   the project has no AI option: projectOptions says so and offers them
//                       (at Prepare, or at the request itself when no Prepare came before it);
//   the engine choice   the project's fixed model or the last one used;
//   Internet forbidden  only the local model server on the loopback may be reached.
struct TAIRequestGate {
    std::function<bool()> anyService;
    std::function<void()> projectOptions;
};

// The request engine: the three parts of a prompt, the choice of engine and model, one request
// or a run of numbered blocks, the handling of every answer status, the token and cost counts
// and the usage log. Everything runs on the user-interface thread; waits sleep in short slices
// and keep events flowing, so the progress window's Stop stays usable.
class TAIEngine : public QObject {
    Q_OBJECT
public:
    TAIEngine(TAIServiceList& services, TAIClock& clock, QObject* parent = nullptr);
    ~TAIEngine() override;

    void setView(TAIPromptView* view) { view_ = view; }
    void setGate(TAIRequestGate gate) { gate_ = std::move(gate); }
    TAIClient& client() { return *client_; }
    TAIServiceList& services() { return services_; }
    AIModels::TModelTable ListofModels;

    // --- The prompt and the choices of the dialog -------------------------------------------
    QString SystemTxt, UserTxt, DataTxt;
    bool DataEditable = false;
    QStringList EngineItems, ModelItems;
    QString EngineName, ModelName;
    double Temperature = 0.1;

    // --- Engine state -------------------------------------------------------------------------
    QStringList AIResponse;
    QHash<int, QString> AIResponseDict;
    bool AIComplete = false, AICanceled = false;
    int AIPromptTokens = 0, AICompletionTOkens = 0, AITotalTokens = 0;
    int MultiplePromptTokens = 0, MultipleCompletionTokens = 0, MultipleEstimatedTokens = 0;
    int AIEstimatedTokens = 0, MultipleDataTokens = 0, MaxBlockSize = 0;
    QString AIService, AIModel, AIModelName, AILastModel, AILanguage = QStringLiteral("English");
    int AIRuleType = 0;
    QString AIRuleName;
    bool AIBusy = false, AIMultipleMode = false, AILastRunMultiple = false;
    int AICurrentBlock = 1, AIBlockCount = 1, AIRequestDelay = 100;
    bool AIDelayAsked = false;
    double AIStartTime = 0, AIBlockStartTime = 0, AIEndTime = 0;
    int AISecondsLeft = 0;
    double AIInputPrice = 0, AIOutputPrice = 0, AISessionCost = 0;
    bool AIAutoRun = false, AIHidePrompt = false, AIHideQueryButtons = false;
    QString AIStepCaption;
    bool OkEnabled = true;

    // --- Operations -----------------------------------------------------------------------------
    void Prepare();
    void AddRole();
    void AddTopic();
    void AddLanguage();
    int EstimateTokenCount(const QString& text);
    static int TokenEstimate(const QString& text);
    void Execute(int ruleType, const QString& ruleName);
    bool ExecuteMultiple(int nbFiles, int ruleType, const QString& ruleName);
    void Wait();
    void SetInfo(bool isMultiple);
    QString QueryInfo(bool isMultiple) const;
    double AIQueryCost() const;
    double CurrentQueryCost() const;
    void ShowLastResults();
    bool AppendResponseToFile(const QString& fileName);
    void DeleteAIData();
    void AddToLog();
    // The dialog's OK: false when nothing was sent (the dialog then stays open).
    bool OkClicked();
    // Cancel, the close box and the progress window's Stop.
    void Cancel(bool fromButton);
    // Layout of the dialog for the current request: 0 to 3 (1 engine box hidden, 2 prompt hidden).
    int LayoutMode() const { return layoutMode_; }

    // The model list for the engine chosen; the first model selected.
    void EngineListChange();
    // Engine, TAB, model: selects both (the first of each when not found).
    void SetEngineModel(const QString& engineTabModel);
    // Refills the engine list from the service list.
    void FillEngines();
    // The estimate caption and the context label of the chosen model.
    QString EstimateCaption();
    AIModels::TPricing Pricing(int maxSize);

    // Files of a run in the temporary folder.
    static QString BlockFile(int n);
    static QString ResponseFile();

    // Values read from a raw answer.
    static int GetIntegerValue(const QString& raw, const QString& key);
    static int GetResponseValue(const QString& raw, const QString& key);

    // The three messages of the wait-time button, the time-out dialog and the settings.
    static int SavedTimeoutSeconds();
    static void SaveTimeoutSeconds(int seconds);

signals:
    // The progress label or bar changed (the dialog shows the same in its caption).
    void progress(const QString& text, int percent);

private:
    void RunQuery();
    bool AdjustEngine();
    bool InternetGate(const QString& engine);
    // The gate of every request: false when nothing is to be sent.
    bool PassGate();
    void CheckProjectOptions();
    void GetResult(const TAIClient::Response& response, const QString& raw, int status);
    void HandleFailure(int status, const QString& raw);
    void AskForRetryWithDelay(const QString& message);
    void RateLimitWait(const QString& raw);
    void Stop();
    void Dispatch();
    void TimerTick();
    void pause(int ms);
    void gauge(const QString& text, double percent);
    void hideGauge();
    QString secret() const;
    int secondsSince(double start);

    TAIServiceList& services_;
    TAIClock& clock_;
    TAIPromptView* view_ = nullptr;
    TAIRequestGate gate_;
    bool optionsChecked_ = false;  // a Prepare asked for the project's options since the last request
    TAIClient* client_ = nullptr;
    QTimer* timer1_ = nullptr;
    bool timerOn_ = false;
    qint64 lastTick_ = 0;
    int layoutMode_ = 0;
    QString gaugeText_;
    double gaugePercent_ = 0;
};
