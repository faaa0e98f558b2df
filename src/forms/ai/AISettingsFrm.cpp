/*
 * Provides two dialogs. In the first, choosing a tree row runs refreshButtons(), typing a key runs
 * keyChanged(), and saving one leads to a new check of the services, whose result goes into the
 * tree's second column. That column is also state: refreshButtons() reads from it whether a key is
 * stored. The second loads the project's "GenAI" options in SetOptions() and writes them back in
 * accept(), so it is meant to be opened through Execute(). Both hold references to the service
 * list and the model table, which must outlive them.
 */
#include "forms/ai/AISettingsFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "ai/AIKeys.h"
#include "ai/AIModels.h"
#include "ai/AIServiceList.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/UiServices.h"
#include "mainwindow/MainState.h"

namespace {

// Names the tree row and looks up its link. EngineListChange() compares the engine with the same
// word, so the two must agree.
const QString kLocalRow = QStringLiteral("Ollama");

const char* const kInstruction =
    "To use the AI features, set up at least one engine.\n\n"
    "Online services: create an account with the service, obtain an API key from its web site, select the "
    "service in the list above, paste the key into \"Type API Key:\" and press Save. The key is kept in "
    "the desktop keyring (or, where no keyring runs, in a file that only you can read); it is never "
    "written into a project or a log. Every request to an online service is paid to that service.\n\n"
    "Local model server: run a server that speaks the Ollama protocol on this computer (for example "
    "Ollama itself, which listens on 127.0.0.1:11434) and pull at least one model. The program finds it at "
    "the address given under \"Local server\" (host:port, 127.0.0.1:11434 when empty) or in the "
    "environment variable OLLAMA_HOST. Nothing leaves the computer when the server runs on the loopback, "
    "and it stays usable when Internet features are switched off.";

}  // namespace

// Leaves the status column empty; until CheckInstalledServices() has run, no service counts as
// having a stored key.
TAPIKeySettings::TAPIKeySettings(TAIServiceList& services, TAIKeyStore& keys, const AIModels::TModelTable& models,
                                 QWidget* parent)
    : QDialog(parent), services_(services), keys_(keys), models_(models) {
    setObjectName(QStringLiteral("APIKeySettings"));
    setWindowTitle(QStringLiteral("AI Engine Settings"));
    resize(560, 460);
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Configure available web services:"), this));
    ServiceTree = new QTreeWidget(this);
    ServiceTree->setColumnCount(2);
    ServiceTree->setHeaderLabels({QStringLiteral("Service"), QStringLiteral("API Key")});
    // Must stay the first top-level item, because refreshButtons() knows an online service by its
    // parent being topLevelItem(0).
    auto* online = new QTreeWidgetItem(ServiceTree, {QStringLiteral("Online Generative AI Services")});
    for (const QString& name : services_.OnlineRows()) new QTreeWidgetItem(online, {name});
    auto* local = new QTreeWidgetItem(ServiceTree, {QStringLiteral("Local Generative AI Services")});
    new QTreeWidgetItem(local, {kLocalRow});
    ServiceTree->expandAll();
    ServiceTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    l->addWidget(ServiceTree, 1);

    auto* keyRow = new QHBoxLayout;
    KeyLabel = new QLabel(QStringLiteral("Type API Key:"), this);
    strAPIKey = new QLineEdit(this);
    strAPIKey->setEchoMode(QLineEdit::Password);
    SaveBtn = new QPushButton(QStringLiteral("Save"), this);
    keyRow->addWidget(KeyLabel);
    keyRow->addWidget(strAPIKey, 1);
    keyRow->addWidget(SaveBtn);
    l->addLayout(keyRow);
    auto* linkRow = new QHBoxLayout;
    LinkCaption = new QLabel(this);
    LinkLabel = new QLabel(this);
    LinkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    linkRow->addWidget(LinkCaption);
    linkRow->addWidget(LinkLabel, 1);
    LinkCaption->hide();
    LinkLabel->hide();
    l->addLayout(linkRow);
    auto* localRow = new QHBoxLayout;
    localRow->addWidget(new QLabel(QStringLiteral("Local server (host:port):"), this));
    LocalServer = new QLineEdit(this);
    LocalServer->setPlaceholderText(QStringLiteral("127.0.0.1:11434"));
    // Filled directly and not through setLocalServer(), so that opening the dialog writes no
    // option.
    LocalServer->setText(KMisc::GetProgramOption(QStringLiteral("AI"), QStringLiteral("Local server"), QString(), true));
    localRow->addWidget(LocalServer, 1);
    l->addLayout(localRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    auto* instruction = buttons->addButton(QStringLiteral("Instruction "), QDialogButtonBox::HelpRole);
    l->addWidget(buttons);

    connect(ServiceTree, &QTreeWidget::currentItemChanged, this, [this] { refreshButtons(); });
    connect(strAPIKey, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString clean = KeyWithoutBlanks(text);
        if (clean != text) strAPIKey->setText(clean);
        keyChanged();
    });
    connect(SaveBtn, &QPushButton::clicked, this, &TAPIKeySettings::SaveBtnClick);
    connect(LocalServer, &QLineEdit::editingFinished, this, [this] { setLocalServer(LocalServer->text()); });
    // The address is applied first, so that the check after it works with the new one. There is no
    // Cancel button: a saved key is already in the store and is not taken back, however the dialog
    // closes.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        setLocalServer(LocalServer->text());
        CheckInstalledServices();
        accept();
    });
    connect(instruction, &QPushButton::clicked, this, [this] {
        QDialog window(this);
        window.setWindowTitle(QStringLiteral("Instruction"));
        auto* wl = new QVBoxLayout(&window);
        auto* text = new QTextBrowser(&window);
        text->setPlainText(QString::fromUtf8(kInstruction));
        wl->addWidget(text);
        window.resize(520, 360);
        window.exec();
    });
    connect(LinkLabel, &QLabel::linkActivated, this, [](const QString& link) {
        if (MainUnit::InternetForbidden) {
            KMisc::hvShowMessage(QStringLiteral("Internet connection forbidden!"));
            return;
        }
        QDesktopServices::openUrl(QUrl(link));
    });
}

// Keeps the field, the program option and the service list in step, all with the trimmed text: "
// myhost:9000 " becomes "myhost:9000". The "Running" status is not renewed here but in
// CheckInstalledServices().
void TAPIKeySettings::setLocalServer(const QString& hostPort) {
    LocalServer->setText(hostPort.trimmed());
    KMisc::SetProgramOption(QStringLiteral("AI"), QStringLiteral("Local server"), hostPort.trimmed(), true);
    services_.ReadHostSetting(hostPort.trimmed());
}

void TAPIKeySettings::showEvent(QShowEvent* event) {
    // The services are checked by whoever opens the dialog, before it shows: the check waits for the
    // local server in an event loop of its own, and an event handled there (a close, a second show)
    // must not reach a dialog that is half shown.
    refreshButtons();
    QDialog::showEvent(event);
}

// Searches the services below the headings, so a heading's own text does not match. An unknown
// name gives null, which has to be tested before the row is used.
QTreeWidgetItem* TAPIKeySettings::row(const QString& name) const {
    for (int t = 0; t < ServiceTree->topLevelItemCount(); ++t) {
        QTreeWidgetItem* top = ServiceTree->topLevelItem(t);
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->text(0) == name) return top->child(c);
    }
    return nullptr;
}

// Shows the errors one by one, then rewrites the second column. It empties cells as well as
// filling them, so a service that is no longer in AIServices loses its "Installed". Run it before
// refreshButtons(), which takes the stored-key state from that column.
void TAPIKeySettings::CheckInstalledServices() {
    QStringList errors;
    services_.CheckInstalledServices(keys_, &errors);
    for (const QString& e : errors) Ui().plainMessage(e);
    for (const QString& name : services_.OnlineRows())
        if (QTreeWidgetItem* r = row(name))
            r->setText(1, services_.AIServices.contains(name) ? QStringLiteral("Installed") : QString());
    if (QTreeWidgetItem* r = row(kLocalRow)) r->setText(1, services_.OllamaAvailable ? QStringLiteral("Running") : QString());
}

// Tells three cases apart: an online service opens the key field, the local server can only show
// its link, and a heading or no row at all gets neither. hasStoredKey_ must be set before
// keyChanged(), which depends on it. That call is explicit because clear() sends no textEdited.
void TAPIKeySettings::refreshButtons() {
    QTreeWidgetItem* current = ServiceTree->currentItem();
    const bool online = current && current->parent() && current->parent() == ServiceTree->topLevelItem(0);
    KeyLabel->setEnabled(online);
    strAPIKey->setEnabled(online);
    strAPIKey->clear();
    hasStoredKey_ = online && !current->text(1).isEmpty();
    LinkCaption->hide();
    LinkLabel->hide();
    if (current && current->parent()) {
        const QString link = models_.KeyLink(current->text(0));
        if (!link.isEmpty()) {
            LinkCaption->setText(current->text(0) == kLocalRow ? QStringLiteral("To install Ollama:")
                                                                : QStringLiteral("To obtain an API key:"));
            // Escaped because the address stands in an attribute as well as in the text, where a
            // bare quote or "&" could break the markup. The one arg() fills both places.
            LinkLabel->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(link.toHtmlEscaped()));
            LinkCaption->show();
            LinkLabel->show();
        }
    }
    keyChanged();
    if (!online) SaveBtn->setEnabled(false);
}

// An empty field has two meanings: with a stored key the button becomes "Clear" and is on, without
// one it stays "Save" and is off. A typed key needs at least six characters, blanks at the ends
// not counted: "abcde" leaves the button off, "abcdef" turns it on.
void TAPIKeySettings::keyChanged() {
    const QString text = strAPIKey->text().trimmed();
    const bool clear = hasStoredKey_ && text.isEmpty();
    SaveBtn->setText(clear ? QStringLiteral("Clear") : QStringLiteral("Save"));
    SaveBtn->setEnabled(clear || text.size() > 5);
}

// Clearing takes the same path as saving, with an empty text handed to set(). The button is tested
// because this can also be called directly. The field is emptied even when set() fails, so the key
// must then be typed again. The check has to come before refreshButtons(), which reads the column
// it fills.
void TAPIKeySettings::SaveBtnClick() {
    QTreeWidgetItem* current = ServiceTree->currentItem();
    if (!current || !current->parent() || !SaveBtn->isEnabled()) return;
    QString error;
    if (!keys_.set(current->text(0), strAPIKey->text().trimmed(), error))
        Ui().plainMessage(QStringLiteral("Error saving API key: ") + error);
    strAPIKey->clear();
    CheckInstalledServices();
    refreshButtons();
}

void TAPIKeySettings::selectService(const QString& name) { ServiceTree->setCurrentItem(row(name)); }
// setText() sends no textEdited, so the handler's cleaning and button update are repeated here.
void TAPIKeySettings::typeKey(const QString& text) {
    strAPIKey->setText(KeyWithoutBlanks(text));
    keyChanged();
}
QString TAPIKeySettings::saveButtonText() const { return SaveBtn->text(); }
bool TAPIKeySettings::saveButtonEnabled() const { return SaveBtn->isEnabled(); }
// An unknown name and a service without a status both give an empty string.
QString TAPIKeySettings::statusOf(const QString& name) const {
    QTreeWidgetItem* r = row(name);
    return r ? r->text(1) : QString();
}
// isVisible() is false as long as the dialog itself is not shown, so the link reads as empty until
// then.
QString TAPIKeySettings::linkText() const { return LinkLabel->isVisible() ? LinkLabel->text() : QString(); }

// --- Project AI settings ------------------------------------------------------------------------

TAIProjectSettingsDlg::TAIProjectSettingsDlg(TAIServiceList& services, const AIModels::TModelTable& models, QWidget* parent)
    : QDialog(parent), services_(services), models_(models) {
    setObjectName(QStringLiteral("AIProjectSettingsDlg"));
    setWindowTitle(QStringLiteral("Project AI Settings"));
    resize(620, 420);
    auto* l = new QVBoxLayout(this);
    auto* context = new QGroupBox(QStringLiteral("GenAI System Context"), this);
    auto* cl = new QVBoxLayout(context);
    auto* intro = new QLabel(QStringLiteral(
        "Generative AI engines perform better when identifying the domain of expertise needed to answer the question "
        "and the nature of the data being analyzed. To improve performance, we recommend filling the following "
        "information. Leave these fields blank if you prefer more generic response based on more general knowledge."),
                             context);
    intro->setWordWrap(true);
    cl->addWidget(intro);
    cl->addWidget(new QLabel(QStringLiteral("Enter the role AI system should take by completing the following sentences (in English):"), context));
    auto* form = new QFormLayout;
    ExpertIn = new QLineEdit(context);
    IsAbout = new QLineEdit(context);
    form->addRow(QStringLiteral("You are..."), ExpertIn);
    form->addRow(QStringLiteral("The data consist of..."), IsAbout);
    cl->addLayout(form);
    l->addWidget(context);

    auto* prefs = new QGroupBox(QStringLiteral("Preferences:"), this);
    auto* pl = new QVBoxLayout(prefs);
    auto* lang = new QHBoxLayout;
    AILanguage = new QLineEdit(prefs);
    lang->addWidget(new QLabel(QStringLiteral("Language of the responses:"), prefs));
    lang->addWidget(AILanguage);
    lang->addWidget(new QLabel(QStringLiteral("(set to English if empty)"), prefs));
    pl->addLayout(lang);
    auto* same = new QHBoxLayout;
    AlwaysSameModel = new QCheckBox(QStringLiteral("Always use the same model"), prefs);
    EngineList = new QComboBox(prefs);
    ModelList = new QComboBox(prefs);
    same->addWidget(AlwaysSameModel);
    same->addWidget(new QLabel(QStringLiteral("Engine:"), prefs));
    same->addWidget(EngineList);
    same->addWidget(ModelList, 1);
    pl->addLayout(same);
    EditPrompt = new QCheckBox(QStringLiteral("View or edit the system and user prompts"), prefs);
    pl->addWidget(EditPrompt);
    l->addWidget(prefs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addWidget(buttons);
    connect(EngineList, &QComboBox::currentTextChanged, this, [this] { EngineListChange(); });
    connect(AlwaysSameModel, &QCheckBox::toggled, this, [this] { enableModelChoice(); });
    EngineList->addItems(services_.Names());
    // Called here as well because an empty engine list sends no currentTextChanged.
    EngineListChange();
    enableModelChoice();
}

// Takes the local models from the service list and the others from the model table. The refill
// drops the model chosen before, so set the engine first and the model after it.
void TAIProjectSettingsDlg::EngineListChange() {
    ModelList->clear();
    const QString engine = EngineList->currentText();
    ModelList->addItems(engine == QLatin1String("Ollama") ? services_.OllamaModels : models_.ModelsFor(engine));
}

void TAIProjectSettingsDlg::enableModelChoice() {
    EngineList->setEnabled(AlwaysSameModel->isChecked());
    ModelList->setEnabled(AlwaysSameModel->isChecked());
}

// Lists the engines afresh, as the services may have changed since the dialog was built. The
// stored model is one string with a tab between engine and name: "Ollama", tab, "abc" gives
// section 0 "Ollama" and section 1 "abc". An engine or model that is not listed is passed over,
// and its box keeps the current entry.
void TAIProjectSettingsDlg::SetOptions() {
    const QString s = QStringLiteral("GenAI");
    // Clearing and refilling would each rebuild the model list through the signal; held back, one
    // call below does it.
    EngineList->blockSignals(true);
    EngineList->clear();
    EngineList->addItems(services_.Names());
    EngineList->blockSignals(false);
    EngineListChange();
    ExpertIn->setText(KMisc::GetLpjOption(s, QStringLiteral("Role"), QString()));
    IsAbout->setText(KMisc::GetLpjOption(s, QStringLiteral("About"), QString()));
    AILanguage->setText(KMisc::GetLpjOption(s, QStringLiteral("Language"), QString()));
    AlwaysSameModel->setChecked(KMisc::GetLpjOption(s, QStringLiteral("Same model"), false));
    EditPrompt->setChecked(KMisc::GetLpjOption(s, QStringLiteral("Edit prompt"), false));
    const QString model = KMisc::GetLpjOption(s, QStringLiteral("Model"), QString());
    if (!model.isEmpty()) {
        const QString engine = model.section(u'\t', 0, 0);
        if (EngineList->findText(engine) >= 0) EngineList->setCurrentText(engine);
        EngineListChange();
        const QString name = model.section(u'\t', 1, 1);
        if (ModelList->findText(name) >= 0) ModelList->setCurrentText(name);
    }
    enableModelChoice();
}

// Loading first throws away edits left from an earlier Cancel. When `execDialog` is set, it takes
// the place of the modal loop and supplies the result.
int TAIProjectSettingsDlg::Execute() {
    SetOptions();
    return execDialog ? execDialog(this) : exec();
}

// "Model" is not tested because accept() fills it only together with "Same model". After a Cancel,
// or an OK with nothing filled in, the values are still empty and the next call shows the message
// again.
void TAIProjectSettingsDlg::SetIfEmpty() {
    const QString s = QStringLiteral("GenAI");
    if (KMisc::GetLpjOption(s, QStringLiteral("About"), QString()).isEmpty() &&
        KMisc::GetLpjOption(s, QStringLiteral("Role"), QString()).isEmpty() &&
        KMisc::GetLpjOption(s, QStringLiteral("Language"), QString()).isEmpty() &&
        !KMisc::GetLpjOption(s, QStringLiteral("Same model"), false) &&
        !KMisc::GetLpjOption(s, QStringLiteral("Edit prompt"), false)) {
        KMisc::hvShowMessage(QStringLiteral(
            "No AI options have been set for this project. Please specify options for optimal performances."));
        Execute();
    }
}

void TAIProjectSettingsDlg::accept() {
    const QString s = QStringLiteral("GenAI");
    KMisc::SetLpjOption(s, QStringLiteral("Role"), ExpertIn->text());
    KMisc::SetLpjOption(s, QStringLiteral("About"), IsAbout->text());
    KMisc::SetLpjOption(s, QStringLiteral("Same model"), AlwaysSameModel->isChecked());
    // With the fixed model off, an empty string replaces the pair, so an earlier choice is
    // forgotten. The tab must match the section() calls in SetOptions().
    KMisc::SetLpjOption(s, QStringLiteral("Model"),
                        AlwaysSameModel->isChecked() ? EngineList->currentText() + u'\t' + ModelList->currentText() : QString());
    KMisc::SetLpjOption(s, QStringLiteral("Edit prompt"), EditPrompt->isChecked());
    KMisc::SetLpjOption(s, QStringLiteral("Language"), AILanguage->text());
    QDialog::accept();
}

void TAIProjectSettingsDlg::setRole(const QString& s) { ExpertIn->setText(s); }
void TAIProjectSettingsDlg::setAbout(const QString& s) { IsAbout->setText(s); }
void TAIProjectSettingsDlg::setLanguage(const QString& s) { AILanguage->setText(s); }
// The engine goes first, since changing it refills the model list and would lose a model set
// earlier. An empty name leaves its box alone, and so does one that is not listed, because the
// boxes are not editable.
void TAIProjectSettingsDlg::setSameModel(bool on, const QString& engine, const QString& model) {
    AlwaysSameModel->setChecked(on);
    if (!engine.isEmpty()) EngineList->setCurrentText(engine);
    if (!model.isEmpty()) ModelList->setCurrentText(model);
}
void TAIProjectSettingsDlg::setEditPrompt(bool on) { EditPrompt->setChecked(on); }
