/*
 * Presents unknown words one at a time and turns the user's click into a decision for the checking
 * loop. SpellCheckDocument passes ask as a callback to the free function of the same name; ask
 * fills the widgets, runs the dialog and returns decision_, which choose sets before it closes the
 * window. RefreshButtons switches between picking a suggestion and editing the word, and choose
 * relies on the button states and the WordEdited flag it leaves behind.
 */
#include "forms/textmining/hvSpellCheckerFrm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/richtext/RichText.h"

using namespace hvSpellCheckerFrm;

TSpellCheckDlg::TSpellCheckDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SpellCheckDlg"));
    setWindowTitle(QStringLiteral("Spellchecker"));
    // CustomizeWindowHint turns off the default title bar buttons, so the window has a title but
    // no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    Label1 = new QLabel(QStringLiteral("Not found:"), this);
    NotFound = new QLineEdit(this);
    named(NotFound, "NotFound");
    Label2 = new QLabel(QStringLiteral("Suggestions:"), this);
    Suggestions = new QListWidget(this);
    named(Suggestions, "Suggestions");
    btnChange = new QPushButton(QStringLiteral("Change"), this);
    named(btnChange, "btnChange");
    BtnChangeAll = new QPushButton(QStringLiteral("Change All"), this);
    named(BtnChangeAll, "BtnChangeAll");
    BtnIgnoreOnce = new QPushButton(QStringLiteral("Ignore Once"), this);
    named(BtnIgnoreOnce, "BtnIgnoreOnce");
    btnIgnoreAll = new QPushButton(QStringLiteral("Ignore All"), this);
    named(btnIgnoreAll, "btnIgnoreAll");
    btnAddToDictionary = new QPushButton(QStringLiteral("Add to Dictionary"), this);
    named(btnAddToDictionary, "btnAddToDictionary");
    btnUndoEdit = new QPushButton(QStringLiteral("Undo Edit"), this);
    named(btnUndoEdit, "btnUndoEdit");
    // Takes turns with BtnIgnoreOnce: RefreshButtons shows one of the two and hides the other.
    btnUndoEdit->hide();
    Button7 = new QPushButton(QStringLiteral("Cancel"), this);
    named(Button7, "Button7");
    IsIgnoreUpCase = new QCheckBox(QStringLiteral("Ignore words in UPPERCASE"), this);
    named(IsIgnoreUpCase, "IsIgnoreUpCase");
    isIgnoreNumber = new QCheckBox(QStringLiteral("Ignore words with numbers"), this);
    named(isIgnoreNumber, "isIgnoreNumber");

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(NotFound, 1, 0);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(Suggestions, 3, 0, 6, 1);
    auto* buttons = new QVBoxLayout;
    // BtnIgnoreOnce and btnUndoEdit are neighbours, so one appears where the other vanishes and
    // the column keeps its order.
    for (QPushButton* b : {BtnIgnoreOnce, btnUndoEdit, btnIgnoreAll, btnAddToDictionary, btnChange, BtnChangeAll,
                           Button7})
        buttons->addWidget(b);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 1, 8, 1);
    grid->addWidget(IsIgnoreUpCase, 9, 0, 1, 2);
    grid->addWidget(isIgnoreNumber, 10, 0, 1, 2);

    connect(NotFound, &QLineEdit::textChanged, this, &TSpellCheckDlg::RefreshButtons);
    connect(Suggestions, &QListWidget::itemClicked, this, &TSpellCheckDlg::RefreshButtons);
    connect(Suggestions, &QListWidget::itemDoubleClicked, this, [this] { choose(TSpellAnswer::Change); });
    connect(btnChange, &QPushButton::clicked, this, [this] { choose(TSpellAnswer::Change); });
    connect(BtnChangeAll, &QPushButton::clicked, this, [this] { choose(TSpellAnswer::ChangeAll); });
    connect(BtnIgnoreOnce, &QPushButton::clicked, this, [this] { choose(TSpellAnswer::IgnoreOnce); });
    connect(btnIgnoreAll, &QPushButton::clicked, this, [this] { choose(TSpellAnswer::IgnoreAll); });
    connect(btnAddToDictionary, &QPushButton::clicked, this, [this] { choose(TSpellAnswer::AddToDictionary); });
    connect(Button7, &QPushButton::clicked, this, [this] { choose(TSpellAnswer::Cancel); });
    connect(btnUndoEdit, &QPushButton::clicked, this, [this] {
        NotFound->setText(NotFoundWord);
        RefreshButtons();
    });
    // clicked, unlike toggled, is not emitted by setChecked, so presetting the boxes in
    // SpellCheckDocument does not write to state_; a click by the user does.
    connect(IsIgnoreUpCase, &QCheckBox::clicked, this, [this](bool on) { state_.SkipUpperCaseWords = on; });
    connect(isIgnoreNumber, &QCheckBox::clicked, this, [this](bool on) { state_.SkipWordsWithNumbers = on; });
}

// The comparison ignores outer spaces: for the word "teh", " teh " is still unedited, while "the"
// or an emptied field counts as an edit.
void TSpellCheckDlg::RefreshButtons() {
    WordEdited = NotFound->text().trimmed() != NotFoundWord;
    if (WordEdited) {
        // While the word is edited the typed text is the replacement, so the list must not keep a
        // selection that seems to compete with it.
        Suggestions->setEnabled(false);
        Suggestions->clearSelection();
        Suggestions->setCurrentRow(-1);
        btnUndoEdit->show();
        BtnIgnoreOnce->hide();
        btnIgnoreAll->setEnabled(false);
        btnAddToDictionary->setEnabled(false);
        btnChange->setEnabled(true);
        BtnChangeAll->setEnabled(true);
        return;
    }
    Suggestions->setEnabled(true);
    btnUndoEdit->hide();
    BtnIgnoreOnce->show();
    btnIgnoreAll->setEnabled(true);
    btnAddToDictionary->setEnabled(true);
    // Going back from an edit finds the selection cleared, so the first suggestion is chosen
    // again; a row the user picked is left alone.
    if (Suggestions->count() > 0 && Suggestions->selectedItems().isEmpty()) Suggestions->setCurrentRow(0);
    if (NotFound->hasFocus()) Suggestions->setFocus();
    // Without suggestions nothing can be selected, and both change buttons stay disabled until the
    // user edits the word.
    const bool chosen = !Suggestions->selectedItems().isEmpty();
    btnChange->setEnabled(chosen);
    BtnChangeAll->setEnabled(chosen);
}

void TSpellCheckDlg::choose(TSpellAnswer answer) {
    // A double click on the list gets here without passing through a button. Checking btnChange
    // covers ChangeAll too, because RefreshButtons gives both buttons the same state.
    if ((answer == TSpellAnswer::Change || answer == TSpellAnswer::ChangeAll) && !btnChange->isEnabled()) return;
    decision_.answer = answer;
    decision_.notFoundText = NotFound->text();
    if (answer == TSpellAnswer::Change || answer == TSpellAnswer::ChangeAll) {
        const QList<QListWidgetItem*> selected = Suggestions->selectedItems();
        decision_.replacement = WordEdited ? NotFound->text() : (selected.isEmpty() ? QString() : selected[0]->text());
        accept();
    } else if (answer == TSpellAnswer::Cancel) {
        reject();
    } else {
        // Differs from Accepted (1) and Rejected (0); ask does not read the code, since the exact
        // answer is in decision_.
        done(2);  // Ignore
    }
}

TSpellDecision TSpellCheckDlg::ask(const TSpellQuestion& question) {
    NotFoundWord = question.word;
    WordEdited = false;
    // Preset to Cancel because Escape closes the dialog without calling choose; the answer of the
    // previous word must not be returned again.
    decision_ = {TSpellAnswer::Cancel, {}, question.word};
    {
        // Without the block, textChanged would run RefreshButtons while the list still holds the
        // previous word's suggestions. The call below does it once everything is filled.
        const QSignalBlocker block(NotFound);
        NotFound->setText(question.word);
    }
    Suggestions->clear();
    Suggestions->addItems(question.suggestions);
    if (Suggestions->count() > 0) Suggestions->setCurrentRow(0);
    Suggestions->setFocus();
    RefreshButtons();
    if (execDialog)
        execDialog(this);
    else
        exec();
    return decision_;
}

int TSpellCheckDlg::SpellCheckDocument(THvSpeller& speller, richtext::RichText& editor, bool resetAfter,
                                       bool ignoreUpper, bool ignoreDigits) {
    IsIgnoreUpCase->setChecked(ignoreUpper);
    isIgnoreNumber->setChecked(ignoreDigits);
    // The qualified name is needed: inside the class the plain name finds this member and hides
    // the free function.
    return hvSpellCheckerFrm::SpellCheckDocument(speller, editor, state_, resetAfter, ignoreUpper, ignoreDigits,
                                                 [this](const TSpellQuestion& q) { return ask(q); });
}
