#pragma once

#include <QDialog>

#include <functional>

#include "ai/AIEngine.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class TTextEditorDlg;

namespace services {
class ReportPages;
class StatusLine;
}

// "AI Query": the three parts of the prompt, the engine, model and temperature, the estimate of
// size and cost, and the answer window. All it does is hand the choices to the engine.
class TAIPromptDlg : public QDialog, public TAIPromptView {
    Q_OBJECT
public:
    // The engine's state goes to the status line; the answer window adds answers to the report.
    TAIPromptDlg(TAIEngine& engine, services::StatusLine& status, services::ReportPages& report,
                 QWidget* parent = nullptr);

    // Runs a modal window (this dialog, the answer window, the wait-time dialog); tests put their
    // own in place. Returns the modal result.
    std::function<int(QDialog*)> execDialog;

    void ShowModal() override;
    void ShowModeless() override;
    void CloseDialog() override;
    bool StayOpen() const override;
    void ShowText(const QString& text, const QString& info) override;
    void SetStatusInfo(const QString& info) override;

    void OKBtnClick();
    void CancelBtnClick();
    void SetTimeoutBtnClick();
    // The choices as a user makes them (tests and the load of saved queries).
    void chooseEngine(const QString& engine);
    void setUserPrompt(const QString& text);
    QString contextLabel() const;
    // The text the answer window showed last.
    QString lastShownText() const { return lastShown_; }
    // The result editor the answers are shown in.
    TTextEditorDlg& textEditor() { return *editor_; }

    // The load and save buttons of saved queries; the file dialogs can be replaced (tests).
    void Savequery1Click();
    void LoadQueriesClick();
    std::function<QString(const QString& folder)> chooseQueryToLoad;
    std::function<QString(const QString& folder)> chooseQueryToSave;
    bool queryButtonsVisible() const;
    QString systemPrompt() const;
    QString userPrompt() const;
    QString engineShown() const;
    QString modelShown() const;
    double temperatureShown() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void loadFromEngine();
    void storeToEngine();
    void fillModels();
    void refreshEstimate();
    void applyLayout();
    int runModal(QDialog* dialog);

    TAIEngine& engine_;
    services::StatusLine& status_;
    QGroupBox* EngineBox = nullptr;
    QGroupBox* PromptBox = nullptr;
    QComboBox* EngineList = nullptr;
    QComboBox* ModelList = nullptr;
    QDoubleSpinBox* Temperature = nullptr;
    QLabel* ContextSizeLbl = nullptr;
    QPushButton* SetTimeoutBtn = nullptr;
    QPlainTextEdit* SystemTxt = nullptr;
    QPlainTextEdit* UserTxt = nullptr;
    QPlainTextEdit* DataTxt = nullptr;
    QCheckBox* cbStayOpen = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* LoadQueryBtn = nullptr;
    QPushButton* SaveQueryBtn = nullptr;
    TTextEditorDlg* editor_ = nullptr;
    QString queryFolder_;
    bool loading_ = false;
    bool firstShow_ = true;
    QString lastShown_;
};

// "Timeout value": the wait time of the AI client, 30 to 3 600 seconds.
class TAITimeOut : public QDialog {
    Q_OBJECT
public:
    explicit TAITimeOut(QWidget* parent = nullptr);
    int seconds() const;
    void setSeconds(int s);
    void accept() override;

private:
    class QSpinBox* Spin = nullptr;
};
