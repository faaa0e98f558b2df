/*
 * Lets the user apply a stored classifier to document variables and name the variables that
 * receive the predicted class and, if wanted, its scores. Showing the dialog leads to
 * FormActivate, which fills the variable menu and the model list and creates the model object
 * while prepare_ is set. RefreshButtons then keeps OK disabled until a model is loaded and the
 * names are long enough. OK packs the widgets into a Request for DocumentClassification::Classify,
 * and closing goes through done(), which releases the engine and the model. prepare_ and released_
 * together record whether the engine is still held.
 */
#include "forms/textmining/ClassifyDocFrm.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "core/CaseTableHost.h"
#include "core/KMiscMessages.h"
#include "core/KMiscVariables.h"
#include "core/UiServices.h"
#include "platform/dbf/AdsTable.h"
#include "textmining/HV_Common_Interface.h"
#include "textmining/NewLXClass.h"

namespace {

// Names of the ".lclas" files of a folder, without extension, sorted.
QStringList classifyDocModelNames(const QString& folder) {
    QStringList names;
    // An empty path would make QDir list the current directory, so it returns no names instead.
    if (folder.isEmpty()) return names;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (f.suffix().compare(QStringLiteral("lclas"), Qt::CaseInsensitive) == 0) names << f.completeBaseName();
    return names;
}

// Variable names: a letter first, then letters, digits and "_", shown in upper case.
void classifyDocNameEdit(QLineEdit* edit, int maxLength) {
    // The validator must accept lower case, since letters are raised only after the edit.
    // textEdited fires for typing but not for setText, so the handler does not call itself.
    // setText moves the cursor to the end, hence the saved position.
    edit->setMaxLength(maxLength);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z][A-Za-z0-9_]*")), edit));
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        if (text == text.toUpper()) return;
        const int at = edit->cursorPosition();
        edit->setText(text.toUpper());
        edit->setCursorPosition(at);
    });
}

}  // namespace

TClassifyDocDlg::TClassifyDocDlg(Services services, QWidget* parent) : QDialog(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("ClassifyDocDlg"));
    setWindowTitle(QStringLiteral("Automatic document "));
    setSizeGripEnabled(true);
    setMinimumSize(371, 200);
    setMaximumSize(600, 300);
    resize(480, 260);

    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Text variables:"), this), row, 0);
    Varlist = new QToolButton(this);
    Varlist->setObjectName(QStringLiteral("Varlist"));
    Varlist->setPopupMode(QToolButton::InstantPopup);
    Varlist->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    varMenu_ = new QMenu(Varlist);
    Varlist->setMenu(varMenu_);
    Varlist->setText(QStringLiteral("[]"));
    grid->addWidget(Varlist, row++, 1, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("Classifier:"), this), row, 0);
    ModelList = new QComboBox(this);
    ModelList->setObjectName(QStringLiteral("ModelList"));
    ModelList->setMaxVisibleItems(30);
    ModelList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(ModelList, row, 1);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("..."));
    grid->addWidget(SpeedButton1, row, 2);
    InfoBtn = new QToolButton(this);
    InfoBtn->setObjectName(QStringLiteral("InfoBtn"));
    InfoBtn->setText(QStringLiteral("i"));
    InfoBtn->setToolTip(QStringLiteral("Get detailed information about processing"));
    InfoBtn->setEnabled(false);
    grid->addWidget(InfoBtn, row++, 3);

    grid->addWidget(new QLabel(QStringLiteral("Predicted variable:"), this), row, 0);
    VarName = new QLineEdit(this);
    VarName->setObjectName(QStringLiteral("VarName"));
    classifyDocNameEdit(VarName, 10);
    grid->addWidget(VarName, row++, 1);

    isSaveScore = new QCheckBox(QStringLiteral("Save confidence score"), this);
    isSaveScore->setObjectName(QStringLiteral("isSaveScore"));
    grid->addWidget(isSaveScore, row, 0);
    auto* storeRow = new QHBoxLayout;
    isStorePredicted = new QRadioButton(QStringLiteral("Predicted class"), this);
    isStorePredicted->setObjectName(QStringLiteral("isStorePredicted"));
    isStorePredicted->setChecked(true);
    isStoreAll = new QRadioButton(QStringLiteral("All classes"), this);
    isStoreAll->setObjectName(QStringLiteral("isStoreAll"));
    // An explicit group keeps these two exclusive; isClassName and isPrefix are exclusive through
    // their own parent, Panel2.
    auto* storeGroup = new QButtonGroup(this);
    storeGroup->addButton(isStorePredicted);
    storeGroup->addButton(isStoreAll);
    storeRow->addWidget(isStorePredicted);
    storeRow->addWidget(isStoreAll);
    storeRow->addStretch();
    grid->addLayout(storeRow, row++, 1, 1, 3);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* p1 = new QHBoxLayout(Panel1);
    p1->setContentsMargins(0, 0, 0, 0);
    p1->addWidget(new QLabel(QStringLiteral("Store in variable:"), Panel1));
    ScoreVarName = new QLineEdit(Panel1);
    ScoreVarName->setObjectName(QStringLiteral("ScoreVarName"));
    classifyDocNameEdit(ScoreVarName, 10);
    p1->addWidget(ScoreVarName);
    p1->addStretch();
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* p2 = new QHBoxLayout(Panel2);
    p2->setContentsMargins(0, 0, 0, 0);
    isClassName = new QRadioButton(QStringLiteral("Use class name"), Panel2);
    isClassName->setObjectName(QStringLiteral("isClassName"));
    isClassName->setChecked(true);
    isPrefix = new QRadioButton(QStringLiteral("Prefix:"), Panel2);
    isPrefix->setObjectName(QStringLiteral("isPrefix"));
    Prefix = new QLineEdit(Panel2);
    Prefix->setObjectName(QStringLiteral("Prefix"));
    classifyDocNameEdit(Prefix, 7);
    p2->addWidget(isClassName);
    p2->addWidget(isPrefix);
    p2->addWidget(Prefix);
    p2->addStretch();
    // Both panels take the same grid cells; RefreshButtons shows at most one of them.
    grid->addWidget(Panel1, row, 1, 1, 3);
    grid->addWidget(Panel2, row++, 1, 1, 3);

    PythonBtn = new QPushButton(QStringLiteral("Python script..."), this);
    PythonBtn->setObjectName(QStringLiteral("PythonBtn"));
    PythonBtn->setToolTip(QStringLiteral("The script the model passes every text through"));
    PythonBtn->hide();
    ClassifyDocumentsBtn = new QPushButton(QStringLiteral("OK"), this);
    ClassifyDocumentsBtn->setObjectName(QStringLiteral("ClassifyDocumentsBtn"));
    ClassifyDocumentsBtn->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PythonBtn);
    buttons->addStretch();
    buttons->addWidget(ClassifyDocumentsBtn);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addStretch();
    top->addLayout(buttons);

    // activated fires only when the user picks an entry, not when code fills the box or sets its
    // index. FormActivate and SpeedButton1Click therefore call loadSelectedModel themselves.
    connect(ModelList, &QComboBox::activated, this, [this] { ModelListChange(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(InfoBtn, &QToolButton::clicked, this, [this] { InfoBtnClick(); });
    connect(PythonBtn, &QPushButton::clicked, this, [this] {
        if (services_.editPythonScript) services_.editPythonScript();
    });
    connect(ClassifyDocumentsBtn, &QPushButton::clicked, this, [this] { ClassifyDocumentsBtnClick(); });
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{isSaveScore, isStorePredicted, isStoreAll, isClassName, isPrefix})
        connect(b, &QAbstractButton::toggled, this, [this] { RefreshButtons(); });
    // textChanged also fires when setText raises the letters, so the OK state follows both; the
    // name check waits until editing is finished.
    for (QLineEdit* e : {VarName, ScoreVarName, Prefix}) {
        connect(e, &QLineEdit::textChanged, this, [this] { RefreshButtons(); });
        connect(e, &QLineEdit::editingFinished, this, [this, e] { checkName(e); });
    }
    RefreshButtons();
}

TClassifyDocDlg::~TClassifyDocDlg() = default;

// Gives "[A,B]" for two ticked variables and "[]" for none; FormActivate and RefreshButtons both
// rely on this form.
QString TClassifyDocDlg::VarlistText() const {
    QStringList checked;
    for (QAction* a : varMenu_->actions())
        if (a->isChecked()) checked << a->text();
    return u'[' + checked.join(u',') + u']';
}

// A show event can also come when a minimized window is restored; the prepare_ test in
// FormActivate then keeps the user's choices.
void TClassifyDocDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TClassifyDocDlg::FormActivate() {
    if (!prepare_) return;
    // Read before clear(), which removes the actions it is built from. "[A,B]" becomes ",A,B,", so
    // the search for ",A," below finds whole names only and A is not found inside AB.
    const QString last = VarlistText().replace(u'[', u',').replace(u']', u',');
    varMenu_->clear();
    bool anyChecked = false;
    if (TAdsTable* table = CaseHost().Table1())
        for (const QString& name : DocumentClassification::TextVariables(*table)) {
            // The restored tick is set before toggled is connected, so rebuilding the menu does
            // not refresh the buttons for each name.
            QAction* a = varMenu_->addAction(name);
            a->setCheckable(true);
            a->setChecked(last.contains(u',' + name + u','));
            anyChecked = anyChecked || a->isChecked();
            connect(a, &QAction::toggled, this, [this] { RefreshButtons(); });
        }
    const QList<QAction*> items = varMenu_->actions();
    // A single variable is ticked at once. With several, earlier ticks win, and the current
    // document variable is used only if none survived.
    if (items.size() == 1) {
        items.first()->setChecked(true);
    } else if (!anyChecked && services_.currentDocVar) {
        const QString current = services_.currentDocVar();
        for (QAction* a : items)
            if (a->text().compare(current, Qt::CaseInsensitive) == 0) a->setChecked(true);
    }
    fillModels(ModelList->currentText());
    startFolder_ = services_.modelsFolder ? services_.modelsFolder() : QString();
    // A fresh model replaces the one from an earlier preparation. Clearing released_ obliges
    // release() to let go of the engine, and loadSelectedModel needs the object to exist.
    model_ = std::make_unique<NewLXClass::TLXModel>();
    released_ = false;
    InfoBtn->setEnabled(false);
    if (ModelList->currentIndex() >= 0) loadSelectedModel();
    prepare_ = false;
    RefreshButtons();
}

// Adding entries to an empty combo box selects the first one, so the index is set explicitly: -1
// without a name to select, or when findText does not find it. Nothing is loaded here.
void TClassifyDocDlg::fillModels(const QString& select) {
    ModelList->clear();
    ModelList->addItems(classifyDocModelNames(services_.modelsFolder ? services_.modelsFolder() : QString()));
    ModelList->setCurrentIndex(select.isEmpty() ? -1 : ModelList->findText(select));
}

void TClassifyDocDlg::loadSelectedModel() {
    if (!model_ || ModelList->currentIndex() < 0 || !services_.modelsFolder) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString file = QDir(services_.modelsFolder()).filePath(ModelList->currentText() + QStringLiteral(".lclas"));
    const bool loaded = model_->LoadModel(file);
    QApplication::restoreOverrideCursor();
    if (!loaded) KMisc::hvShowMessage(model_->LastError);
    InfoBtn->setEnabled(loaded);
    // The global settings are read only after a successful load, so a failed one hides the button
    // whatever they hold.
    PythonBtn->setVisible(loaded && NewLXClass::gAnalysisSettings.isPreprocessing &&
                          NewLXClass::gPreprocessInfo.FileType == 2);
    RefreshButtons();
}

void TClassifyDocDlg::ModelListChange() {
    loadSelectedModel();
}

void TClassifyDocDlg::InfoBtnClick() {
    if (model_) KMisc::hvShowMessage(model_->InfoStr);
}

void TClassifyDocDlg::SpeedButton1Click() {
    const QString chosen = services_.browse ? services_.browse(startFolder_) : QString();
    if (!chosen.isEmpty() && QFileInfo::exists(chosen)) {
        const QFileInfo f(chosen);
        // The list holds only names from the models folder, and loadSelectedModel builds its path
        // there. Choosing News.lclas elsewhere therefore selects the folder's own News.lclas if
        // there is one, and otherwise leaves nothing selected.
        fillModels(f.completeBaseName());
        const bool inFolder = services_.modelsFolder &&
                              QFileInfo(f.absolutePath()) == QFileInfo(QDir(services_.modelsFolder()).absolutePath());
        if (!inFolder && ModelList->currentIndex() >= 0 &&
            !QFileInfo::exists(QDir(services_.modelsFolder()).filePath(f.fileName())))
            ModelList->setCurrentIndex(-1);
        if (ModelList->currentIndex() >= 0) loadSelectedModel();
        // The next browse starts where this file was found, until FormActivate sets the folder
        // back.
        startFolder_ = f.absolutePath();
    }
    RefreshButtons();
    raise();
    activateWindow();
}

void TClassifyDocDlg::RefreshButtons() {
    const bool save = isSaveScore->isChecked();
    isStorePredicted->setVisible(save);
    isStoreAll->setVisible(save);
    Panel1->setVisible(save && isStorePredicted->isChecked());
    Panel2->setVisible(save && isStoreAll->isChecked());
    Prefix->setEnabled(isPrefix->isChecked());
    // Scores not saved need no name. With all classes and isPrefix checked, the prefix "A" keeps
    // OK off and "AB" allows it; isClassName needs no text.
    const bool scoresOk = !save || (isStorePredicted->isChecked() && ScoreVarName->text().size() >= 2) ||
                          (isStoreAll->isChecked() && (isClassName->isChecked() || Prefix->text().size() >= 2));
    // An empty choice is "[]", two characters long, so a length above 2 means that a variable is
    // ticked.
    ClassifyDocumentsBtn->setEnabled(ModelList->currentIndex() >= 0 && model_ && model_->IsLoaded() &&
                                     VarlistText().size() > 2 && VarName->text().size() >= 2 && scoresOk);
}

// Only reports a bad name: the text stays and OK is not blocked. A field in a hidden panel is
// skipped, as its name is not in use.
void TClassifyDocDlg::checkName(QLineEdit* edit) {
    QString name = edit->text();
    if (name.isEmpty() || !edit->isVisibleTo(this)) return;
    if (!KMisc::ValidVarName(name)) Ui().plainMessage(QStringLiteral("Invalid var name"));
}

void TClassifyDocDlg::ClassifyDocumentsBtnClick() {
    if (!ClassifyDocumentsBtn->isEnabled() || !model_) return;
    DocumentClassification::Request r;
    for (QAction* a : varMenu_->actions())
        if (a->isChecked()) r.textVars << a->text();
    r.modelName = ModelList->currentText();
    r.varName = VarName->text();
    r.saveScore = isSaveScore->isChecked();
    r.storeAll = isStoreAll->isChecked();
    r.scoreVarName = ScoreVarName->text();
    r.useClassName = isClassName->isChecked();
    r.prefix = Prefix->text();
    last_ = DocumentClassification::Classify(r, *model_, services_.hooks);
    // SameName leaves the dialog open with its entries, so the user can change the name. Declined
    // closes it as cancelled, and done() releases the engine. Failed shows its error, if there is
    // one, and then closes through accept() like a finished run.
    switch (last_.outcome) {
    case DocumentClassification::Outcome::SameName: return;
    case DocumentClassification::Outcome::Declined: reject(); return;
    case DocumentClassification::Outcome::Failed:
        if (!last_.error.isEmpty()) KMisc::hvShowMessage(last_.error);
        break;
    default: break;
    }
    // The run has let go of the engine; the next "Classify..." prepares the dialog again.
    released_ = true;
    prepare_ = true;
    // accept() runs done() and so release(). Both flags must be set by now, or release() would end
    // and destroy the engine's analysis a second time.
    accept();
}

// The engine is let go only if FormActivate has prepared the dialog and nothing has released it
// since, so a repeated call does not destroy it twice. A standard exception from the engine is
// swallowed so that the flag is still set, the model dropped and the dialog closed. If EndUpdate
// throws, Destroy is skipped.
void TClassifyDocDlg::release() {
    if (!prepare_ && !released_) {
        try {
            HV_Common_Interface::hvCommon_ContentAnalysis_EndUpdate(0);
            HV_Common_Interface::hvCommon_ContentAnalysis_Destroy(0);
        } catch (const std::exception&) {
        }
    }
    released_ = true;
    model_.reset();
}

// accept(), reject() and closing the window all end here, which makes it the one place where the
// dialog has to release the engine.
void TClassifyDocDlg::done(int result) {
    release();
    QDialog::done(result);
}
