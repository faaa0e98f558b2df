/*
 * Lets the user edit an AI query and keeps the engine object it was given in step with the
 * controls. loadFromEngine copies the engine's state into the controls, the change handlers push
 * edits back and renew the estimate of size and cost, and storeToEngine makes a last copy before
 * OK hands over to the engine. The list and memo handlers stand still while loading_ is set, so
 * that filling the controls does not write half-loaded values back. Modal windows go through
 * runModal, and a small second dialog edits the wait time.
 */
#include "forms/ai/AIPromptFrm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <QFileDialog>
#include <QFileInfo>

#include "ai/AIClient.h"
#include "ai/AIScriptFiles.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "forms/ai/TextEditorFrm.h"
#include "forms/services/WindowServices.h"

namespace {

// Adding the editor to the box's layout also makes it a child of the box, so the splitter sizes
// caption and editor as one pane.
QWidget* Labelled(const QString& caption, QWidget* editor, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(caption, box));
    l->addWidget(editor);
    return box;
}

}  // namespace

// The engine and the status line are kept as references and must outlive the dialog; the report is
// only passed on to the answer window. The widgets are freed through their Qt parents.
TAIPromptDlg::TAIPromptDlg(TAIEngine& engine, services::StatusLine& status, services::ReportPages& report,
                           QWidget* parent)
    : QDialog(parent), engine_(engine), status_(status) {
    setObjectName(QStringLiteral("AIPromptDlg"));
    setWindowTitle(QStringLiteral("AI Query"));
    setMinimumSize(730, 500);
    resize(760, 560);
    auto* main = new QVBoxLayout(this);

    EngineBox = new QGroupBox(QStringLiteral("Engine setting"), this);
    auto* row = new QHBoxLayout(EngineBox);
    EngineList = new QComboBox(EngineBox);
    EngineList->setObjectName(QStringLiteral("EngineList"));
    ModelList = new QComboBox(EngineBox);
    ModelList->setObjectName(QStringLiteral("ModelList"));
    ModelList->setMaxVisibleItems(20);
    ModelList->setMinimumWidth(220);
    Temperature = new QDoubleSpinBox(EngineBox);
    Temperature->setRange(0, 2);
    Temperature->setSingleStep(0.1);
    Temperature->setDecimals(2);
    ContextSizeLbl = new QLabel(EngineBox);
    SetTimeoutBtn = new QPushButton(QStringLiteral("Wait..."), EngineBox);
    row->addWidget(new QLabel(QStringLiteral("Engine:"), EngineBox));
    row->addWidget(EngineList);
    row->addWidget(new QLabel(QStringLiteral("Model:"), EngineBox));
    row->addWidget(ModelList);
    row->addWidget(new QLabel(QStringLiteral("Temperature:"), EngineBox));
    row->addWidget(Temperature);
    row->addWidget(ContextSizeLbl, 1);
    row->addWidget(SetTimeoutBtn);
    main->addWidget(EngineBox);

    PromptBox = new QGroupBox(QStringLiteral("Query Instruction"), this);
    auto* pl = new QVBoxLayout(PromptBox);
    auto* splitter = new QSplitter(Qt::Vertical, PromptBox);
    SystemTxt = new QPlainTextEdit(splitter);
    UserTxt = new QPlainTextEdit(splitter);
    DataTxt = new QPlainTextEdit(splitter);
    splitter->addWidget(Labelled(QStringLiteral("System Guidelines:"), SystemTxt, splitter));
    splitter->addWidget(Labelled(QStringLiteral("Prompt:"), UserTxt, splitter));
    splitter->addWidget(Labelled(QStringLiteral("Data:"), DataTxt, splitter));
    pl->addWidget(splitter);
    main->addWidget(PromptBox, 1);

    auto* bottom = new QHBoxLayout;
    LoadQueryBtn = new QPushButton(QStringLiteral("Load..."), this);
    LoadQueryBtn->setToolTip(QStringLiteral("Load an AI Query"));
    SaveQueryBtn = new QPushButton(QStringLiteral("Save..."), this);
    SaveQueryBtn->setToolTip(QStringLiteral("Save the AI query"));
    bottom->addWidget(LoadQueryBtn);
    bottom->addWidget(SaveQueryBtn);
    cbStayOpen = new QCheckBox(QStringLiteral("Leave dialog box open"), this);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel "), this);
    bottom->addWidget(cbStayOpen);
    bottom->addStretch(1);
    bottom->addWidget(OKBtn);
    bottom->addWidget(CancelBtn);
    main->addLayout(bottom);

    connect(OKBtn, &QPushButton::clicked, this, &TAIPromptDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TAIPromptDlg::CancelBtnClick);
    connect(SetTimeoutBtn, &QPushButton::clicked, this, &TAIPromptDlg::SetTimeoutBtnClick);
    connect(LoadQueryBtn, &QPushButton::clicked, this, &TAIPromptDlg::LoadQueriesClick);
    connect(SaveQueryBtn, &QPushButton::clicked, this, &TAIPromptDlg::Savequery1Click);
    editor_ = new TTextEditorDlg(report, this);
    // runModal looks at execDialog when it is called, so a replacement set after construction
    // covers the answer window too.
    editor_->execDialog = [this](QDialog* d) { return runModal(d); };
    chooseQueryToLoad = [this](const QString& folder) {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Load an AI Query"), folder,
                                            QStringLiteral("AI Scripts (*.aiscr)"));
    };
    chooseQueryToSave = [this](const QString& folder) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save the AI query"), folder,
                                            QStringLiteral("AI Scripts (*.aiscr)"));
    };
    // The new name must be in the engine before EngineListChange runs, and fillModels comes last
    // because it reads the engine's ModelItems and ModelName.
    connect(EngineList, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        if (loading_) return;
        engine_.EngineName = name;
        engine_.EngineListChange();
        fillModels();
    });
    connect(ModelList, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        if (loading_) return;
        engine_.ModelName = name;
        refreshEstimate();
    });
    // Typing in one of the three memos copies the texts to the engine and renews the estimate at
    // once, without waiting for OK.
    for (QPlainTextEdit* memo : {SystemTxt, UserTxt, DataTxt})
        connect(memo, &QPlainTextEdit::textChanged, this, [this] {
            if (!loading_) refreshEstimate();
        });
    // The engine's progress shows in the caption as well, for a dialog left open.
    connect(&engine_, &TAIEngine::progress, this, [this](const QString& text, int) {
        // The OK button follows the engine on each progress signal, but an empty text leaves the
        // caption as it is.
        OKBtn->setEnabled(engine_.OkEnabled);
        if (!text.isEmpty()) setWindowTitle(text);
    });
}

int TAIPromptDlg::runModal(QDialog* dialog) { return execDialog ? execDialog(dialog) : dialog->exec(); }

void TAIPromptDlg::loadFromEngine() {
    // Filling the controls fires their change signals. Without the flag, addItems on a list of A
    // and B would select A and overwrite an engine name of B before setCurrentText could read it.
    // Likewise, setting the system text would run refreshEstimate, which would copy the old prompt
    // box over engine_.UserTxt before that is loaded.
    loading_ = true;
    EngineList->clear();
    EngineList->addItems(engine_.EngineItems);
    EngineList->setCurrentText(engine_.EngineName);
    ModelList->clear();
    ModelList->addItems(engine_.ModelItems);
    ModelList->setCurrentText(engine_.ModelName);
    Temperature->setValue(engine_.Temperature);
    SystemTxt->setPlainText(engine_.SystemTxt);
    UserTxt->setPlainText(engine_.UserTxt);
    DataTxt->setPlainText(engine_.DataTxt);
    DataTxt->setReadOnly(!engine_.DataEditable);
    OKBtn->setEnabled(engine_.OkEnabled);
    LoadQueryBtn->setVisible(!engine_.AIHideQueryButtons);
    SaveQueryBtn->setVisible(!engine_.AIHideQueryButtons);
    // TimeoutMs is in milliseconds; dividing by 1000.0 and rounding shows 89999 as 90, where a
    // whole-number division would give 89.
    SetTimeoutBtn->setToolTip(QStringLiteral("Set how long to wait for a response (currently %1 seconds)")
                                  .arg(qRound(TAIClient::TimeoutMs / 1000.0)));
    // The flag must be down before the estimate is renewed, so that later edits are heard again;
    // one refresh then stands for all the signals held back above.
    loading_ = false;
    refreshEstimate();
}

void TAIPromptDlg::storeToEngine() {
    engine_.EngineName = EngineList->currentText();
    engine_.ModelName = ModelList->currentText();
    // The temperature box has no change handler, so its value reaches the engine only here.
    engine_.Temperature = Temperature->value();
    engine_.SystemTxt = SystemTxt->toPlainText();
    engine_.UserTxt = UserTxt->toPlainText();
    // Data shown read-only is left alone in the engine, which holds the original.
    if (engine_.DataEditable) engine_.DataTxt = DataTxt->toPlainText();
}

// Refills the models after a change of engine. loading_ keeps the clear and the automatic choice
// of the first item from replacing engine_.ModelName before it is selected; a name not in the list
// leaves the first model selected.
void TAIPromptDlg::fillModels() {
    loading_ = true;
    ModelList->clear();
    ModelList->addItems(engine_.ModelItems);
    ModelList->setCurrentText(engine_.ModelName);
    loading_ = false;
    refreshEstimate();
}

// Writes the memo texts into the engine first, because the caption and the token count are asked
// of the engine and not of the controls.
void TAIPromptDlg::refreshEstimate() {
    engine_.SystemTxt = SystemTxt->toPlainText();
    engine_.UserTxt = UserTxt->toPlainText();
    // In multiple mode with read-only data the box is not copied back, so the engine keeps its own
    // data text.
    if (engine_.DataEditable || !engine_.AIMultipleMode) engine_.DataTxt = DataTxt->toPlainText();
    setWindowTitle(engine_.EstimateCaption());
    // In multiple mode the size is that of the fixed texts plus the largest block: 300 tokens of
    // guidelines and prompt with a MaxBlockSize of 4000 give 4300. Otherwise the engine's own
    // estimate is used.
    const int size = engine_.AIMultipleMode ? TAIEngine::TokenEstimate(engine_.SystemTxt + engine_.UserTxt) + engine_.MaxBlockSize
                                            : engine_.AIEstimatedTokens;
    const AIModels::TPricing p = engine_.Pricing(size);
    ContextSizeLbl->setText(p.label);
    ContextSizeLbl->setToolTip(p.hint);
    // An empty style sheet takes the red away again once the level is back to Fine.
    ContextSizeLbl->setStyleSheet(p.level == AIModels::TPricing::Fine ? QString() : QStringLiteral("color: red"));
}

void TAIPromptDlg::applyLayout() {
    // The mode is a pair of bits: 1 hides the engine box and 2 hides the prompt box, so 3 hides
    // both and 0 shows both.
    const int mode = engine_.LayoutMode();
    EngineBox->setVisible(!(mode & 1));
    PromptBox->setVisible(!(mode & 2));
    if (mode & 2) {
        // The minimum height has to go first, or adjustSize could not shrink the dialog below it
        // once the memos are hidden.
        setMinimumHeight(0);
        adjustSize();
    } else {
        setMinimumHeight(420);
        if (height() < 420) resize(width(), 500);
    }
}

// The controls are loaded before the layout is applied, and the call returns only when the modal
// run ends. Its result is dropped, as the outcome is passed through the engine.
void TAIPromptDlg::ShowModal() {
    loadFromEngine();
    applyLayout();
    if (firstShow_) {
        firstShow_ = false;
        UserTxt->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        DataTxt->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    }
    runModal(this);
}

// Returns at once. applyLayout is not run here, so the boxes keep the visibility they last had.
void TAIPromptDlg::ShowModeless() {
    loadFromEngine();
    show();
}

void TAIPromptDlg::CloseDialog() {
    // A hidden dialog is left alone, so done does not report a second finish; for a modal run it
    // ends the event loop.
    if (isVisible()) done(QDialog::Accepted);
}

bool TAIPromptDlg::StayOpen() const { return cbStayOpen->isChecked(); }

// The controls are stored first so that OkClicked works on what is shown. The dialog hides only if
// the engine accepts the click, is not in multiple mode and the stay-open box is clear; hiding
// also ends a modal run.
void TAIPromptDlg::OKBtnClick() {
    storeToEngine();
    if (engine_.OkClicked() && !engine_.AIMultipleMode && !StayOpen()) hide();
}

// Only tells the engine; closing is not done here but through CloseDialog.
void TAIPromptDlg::CancelBtnClick() { engine_.Cancel(true); }

void TAIPromptDlg::closeEvent(QCloseEvent* event) {
    // Closing the window during a request cancels it, with false as the argument where the Cancel
    // button passes true.
    if (engine_.AIBusy) engine_.Cancel(false);
    QDialog::closeEvent(event);
}

void TAIPromptDlg::SetTimeoutBtnClick() {
    TAITimeOut dialog(this);
    runModal(&dialog);
    // Read again after the dialog has closed, so the tooltip shows the timeout now in force,
    // whether it was changed or not.
    SetTimeoutBtn->setToolTip(QStringLiteral("Set how long to wait for a response (currently %1 seconds)")
                                  .arg(qRound(TAIClient::TimeoutMs / 1000.0)));
}

// Goes through the list's change handler just as a user's pick does, so the models are refilled
// too. A name not in the list changes nothing.
void TAIPromptDlg::chooseEngine(const QString& engine) { EngineList->setCurrentText(engine); }
void TAIPromptDlg::setUserPrompt(const QString& text) { UserTxt->setPlainText(text); }
QString TAIPromptDlg::contextLabel() const { return ContextSizeLbl->text(); }

void TAIPromptDlg::ShowText(const QString& text, const QString& info) {
    // Kept before the window opens, so lastShownText is already right while the answer is on
    // screen.
    lastShown_ = text;
    editor_->setText(text);
    editor_->setStatus(0, QString());
    editor_->setStatus(1, info);
    editor_->Execute();
}

namespace {
// A missing option and one of blanks only both come back as an empty string.
QString ProjectOption(const char* key) {
    return KMisc::GetLpjOption(QStringLiteral("GenAI"), QString::fromLatin1(key), QString()).trimmed();
}
}  // namespace

// Saves what the controls show, not the engine's copy. Nothing is written if the file choice comes
// back empty, which is also how an unset chooser counts.
void TAIPromptDlg::Savequery1Click() {
    if (queryFolder_.isEmpty()) queryFolder_ = KMisc::AIScriptsPath;
    const QString chosen = chooseQueryToSave ? chooseQueryToSave(queryFolder_) : QString();
    if (chosen.isEmpty()) return;
    const QString name = AIScriptFiles::QueryFileName(chosen);
    AIScriptFiles::SavedQuery q;
    q.system = SystemTxt->toPlainText();
    q.user = UserTxt->toPlainText();
    q.engine = EngineList->currentText();
    q.model = ModelList->currentText();
    q.temperature = QString::number(Temperature->value());
    QString error;
    if (!AIScriptFiles::WriteQuery(name, q, ProjectOption("Role"), ProjectOption("About"), &error)) {
        KMisc::ErrorMessage(QStringLiteral("Cannot write ") + name + QStringLiteral(": ") + error);
        return;
    }
    // Remembered only after a successful write and shared with loading: saving /p/q/a.aiscr makes
    // both file dialogs start in /p/q/ next time.
    queryFolder_ = QFileInfo(name).path() + u'/';
}

// Puts a saved query into the controls, whose handlers then carry it to the engine. Parts that are
// empty in the file leave the present text in place, and a file that cannot be read changes
// nothing.
void TAIPromptDlg::LoadQueriesClick() {
    if (queryFolder_.isEmpty()) queryFolder_ = KMisc::AIScriptsPath;
    const QString name = chooseQueryToLoad ? chooseQueryToLoad(queryFolder_) : QString();
    if (name.isEmpty()) return;
    AIScriptFiles::SavedQuery q;
    if (!AIScriptFiles::ReadQuery(name, ProjectOption("Role"), ProjectOption("About"), q)) {
        KMisc::ErrorMessage(QStringLiteral("Cannot read ") + name);
        return;
    }
    if (!q.system.isEmpty()) SystemTxt->setPlainText(q.system);
    if (!q.user.isEmpty()) UserTxt->setPlainText(q.user);
    // An engine or model not available here is passed over; the prompts are loaded all the same.
    if (EngineList->findText(q.engine) >= 0) {
        // The engine must be set before the model is looked up, because its change handler refills
        // ModelList with that engine's models.
        EngineList->setCurrentText(q.engine);
        if (ModelList->findText(q.model) >= 0) ModelList->setCurrentText(q.model);
    }
    bool ok = false;
    const double t = q.temperature.toDouble(&ok);
    // Text that is no number, or a value outside the 0 to 2 of the spin box, is passed over rather
    // than clamped: 2.5 leaves the temperature unchanged.
    if (ok && t >= 0 && t <= 2) Temperature->setValue(t);
    queryFolder_ = QFileInfo(name).path() + u'/';
}

// isHidden tells whether the button itself was hidden, so the answer holds even before the dialog
// is shown, when isVisible would be false. Both buttons are switched together, so one stands for
// the pair.
bool TAIPromptDlg::queryButtonsVisible() const { return !LoadQueryBtn->isHidden(); }
QString TAIPromptDlg::systemPrompt() const { return SystemTxt->toPlainText(); }
QString TAIPromptDlg::userPrompt() const { return UserTxt->toPlainText(); }
QString TAIPromptDlg::engineShown() const { return EngineList->currentText(); }
QString TAIPromptDlg::modelShown() const { return ModelList->currentText(); }
double TAIPromptDlg::temperatureShown() const { return Temperature->value(); }

void TAIPromptDlg::SetStatusInfo(const QString& info) {
    status_.ShowInfo(info);
}

TAITimeOut::TAITimeOut(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AITimeOut"));
    setWindowTitle(QStringLiteral("Timeout value"));
    auto* l = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Maximum wait time (in seconds):"), this));
    Spin = new QSpinBox(this);
    // The range must be set before the value, as a spin box stops at 99 by default and would cut
    // 300 down to that. A stored timeout of 10 seconds is shown as 30.
    Spin->setRange(30, 3600);
    Spin->setToolTip(QStringLiteral("Increase this value if you have large or complex requests that need more time."));
    Spin->setValue(qRound(TAIClient::TimeoutMs / 1000.0));
    row->addWidget(Spin);
    l->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addWidget(buttons);
}

int TAITimeOut::seconds() const { return Spin->value(); }
void TAITimeOut::setSeconds(int s) { Spin->setValue(s); }

void TAITimeOut::accept() {
    // Saved before the dialog closes, so the caller can read the new timeout as soon as the modal
    // run returns; Cancel does not pass through here.
    TAIEngine::SaveTimeoutSeconds(Spin->value());
    QDialog::accept();
}
