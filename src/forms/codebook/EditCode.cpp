/*
 * Gathers a code's name, category, description, keywords, shortcut and colour, and applies them to
 * the codebook when OK or Add is pressed. Initialize sets the mode and the code being edited, then
 * fills the fields. Changes to the name or category go through fieldsChanged, which decides what
 * is enabled and what the hint says. OKBtnClick passes the fields to ApplyCodeDefinition, then
 * stays open with a message on refusal, or saves and either closes or clears the fields for the
 * next code. The preset name, remembered colour and hue are static, so every instance of the
 * dialog shares them.
 */
#include "forms/codebook/EditCode.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QTime>
#include <QVBoxLayout>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/KMiscColors.h"
#include "core/KMiscMessages.h"
#include "forms/codebook/SubCatFrm.h"

using namespace codebook;

// Used once: Initialize copies it into the name field and clears it, so the next dialog starts
// without it.
QString TEditCodeDlg::PresetName;
qint32 TEditCodeDlg::RememberedColor = kDefaultColor;
int TEditCodeDlg::AutoHue = 0;
bool TEditCodeDlg::AssignNextColor = false;

// Puts back the starting values given in the definitions above; the two places have to agree. A
// dialog that is already open keeps its colour, because RememberedColor is read in the
// constructor.
void TEditCodeDlg::ResetEditCode() {
    PresetName.clear();
    RememberedColor = kDefaultColor;
    AutoHue = 0;
    AssignNextColor = false;
}

namespace {

QColor qcolor(qint32 value) {
    return QColor(KMisc::RedOf(value), KMisc::GreenOf(value), KMisc::BlueOf(value));
}

// Names shown without the no-break space that protects a leading quote.
QString shownName(const QString& name) {
    return name.startsWith(QChar(0xA0)) ? name.mid(1) : name;
}

}  // namespace

TColorButton::TColorButton(QWidget* parent) : QToolButton(parent) {
    setMinimumWidth(60);
    SetValue(kDefaultColor);
    // The value goes in as the present colour and comes back changed only when true is returned. A
    // cancelled colour dialog yields an invalid QColor, which becomes false here.
    chooseColor = [this](qint32& value) {
        const QColor c = QColorDialog::getColor(qcolor(value), window());
        if (!c.isValid()) return false;
        value = KMisc::RGBColor(c.red(), c.green(), c.blue());
        return true;
    };
    // Works on a copy, so a cancelled choice leaves value_ alone. SetValue runs before the signal,
    // so a receiver that asks for Value() already gets the new colour.
    connect(this, &QToolButton::clicked, this, [this] {
        qint32 v = value_;
        if (chooseColor && chooseColor(v)) {
            SetValue(v);
            emit colorChosen(v);
        }
    });
}

// A negative value means no colour: the button takes the palette's button colour, but value_ keeps
// the negative number. No signal is sent, so colours set by code are not remembered as the user's
// choice.
void TColorButton::SetValue(qint32 value) {
    value_ = value;
    const QColor c = value < 0 ? palette().color(QPalette::Button) : qcolor(value);
    // Only the button itself: a rule without a selector would paint every window opened over
    // it (the colour dialog) in the code's colour.
    setStyleSheet(QStringLiteral("TColorButton { background-color: %1; }").arg(c.name()));
}

// The case with both missing has to be tested first, or the single tests below would name only one
// of the two. A name without a category, for example, falls through to the last message.
QString TEditCodeDlg::RequiredText(bool named, bool filed) {
    if (!named && !filed) return QStringLiteral("Type the code's name and the category it is filed under.");
    if (!named) return QStringLiteral("Type the code's name.");
    if (!filed)
        return QStringLiteral("Every code is filed under a category: type one under \"Under category:\" (a new one is "
                              "created) or choose one from the list beside it.");
    return {};
}

TEditCodeDlg::TEditCodeDlg(Codebook& codebook, QWidget* parent) : QDialog(parent), codebook_(codebook) {
    setObjectName(QStringLiteral("EditCodeDlg"));
    setWindowTitle(QStringLiteral("Code definition"));
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    box->addLayout(form);

    CodeName = new QLineEdit(this);
    CodeName->setObjectName(QStringLiteral("CodeName"));
    // The pattern covers the whole text, so a typed character from the excluded set is refused at
    // once.
    CodeName->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^%&:;{|\u00A6]*")), CodeName));
    form->addRow(QStringLiteral("Code name:"), CodeName);

    auto* catRow = new QHBoxLayout;
    CategoryName = new QLineEdit(this);
    CategoryName->setObjectName(QStringLiteral("CategoryName"));
    // Unlike the name's pattern, this one lets "{" through. The backslash is allowed too, as it
    // separates the levels of a category path.
    CategoryName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^%&:;|\u00A6]*")), CategoryName));
    CatList = new QComboBox(this);
    CatList->setObjectName(QStringLiteral("CatList"));
    TreeButton = new QToolButton(this);
    TreeButton->setObjectName(QStringLiteral("TreeButton"));
    TreeButton->setText(QStringLiteral("..."));
    TreeButton->setToolTip(QStringLiteral("Select under which category the new category will be stored"));
    catRow->addWidget(CategoryName, 1);
    catRow->addWidget(CatList);
    catRow->addWidget(TreeButton);
    form->addRow(QStringLiteral("Under category:"), catRow);

    CodeDescription = new QPlainTextEdit(this);
    CodeDescription->setObjectName(QStringLiteral("CodeDescription"));
    form->addRow(QStringLiteral("Description:"), CodeDescription);
    CodeKeywords = new QPlainTextEdit(this);
    CodeKeywords->setObjectName(QStringLiteral("CodeKeywords"));
    // Key presses reach eventFilter before the editor, which is how typed keywords are changed on
    // the way in.
    CodeKeywords->installEventFilter(this);
    form->addRow(QStringLiteral("Keywords:"), CodeKeywords);

    auto* lastRow = new QHBoxLayout;
    CodeShortCut = new QLineEdit(this);
    CodeShortCut->setObjectName(QStringLiteral("CodeShortCut"));
    CodeShortCut->setMaxLength(1);
    CodeShortCut->setFixedWidth(40);
    CodeShortCut->installEventFilter(this);
    CodeColor = new TColorButton(this);
    CodeColor->setObjectName(QStringLiteral("CodeColor"));
    CodeColor->SetValue(RememberedColor);
    lastRow->addWidget(new QLabel(QStringLiteral("Shortcut: Ctrl+Shift+"), this));
    lastRow->addWidget(CodeShortCut);
    lastRow->addStretch(1);
    lastRow->addWidget(new QLabel(QStringLiteral("Color:"), this));
    lastRow->addWidget(CodeColor);
    box->addLayout(lastRow);

    // Why OK or Add waits: every code is filed under a category.
    RequiredHint = new QLabel(this);
    RequiredHint->setObjectName(QStringLiteral("RequiredHint"));
    RequiredHint->setWordWrap(true);
    box->addWidget(RequiredHint);

    auto* buttons = new QHBoxLayout;
    // "Add" and "Close" fit the starting mode, ManyCodes; Initialize sets the texts again for the
    // mode it is given.
    OKBtn = new QPushButton(QStringLiteral("Add"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Close"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    box->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, &TEditCodeDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(CodeName, &QLineEdit::textChanged, this, &TEditCodeDlg::fieldsChanged);
    connect(CategoryName, &QLineEdit::textChanged, this, &TEditCodeDlg::fieldsChanged);
    // The activated signal comes only from a choice by the user, so refilling or resetting the
    // list in LoadCats does not overwrite the category field.
    connect(CatList, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) CategoryName->setText(CatList->itemText(index));
    });
    connect(TreeButton, &QToolButton::clicked, this, &TEditCodeDlg::TreeButtonClick);
    // Only a colour picked through the button arrives here. Colours taken from a category or an
    // edited code go through SetValue and leave RememberedColor as it was.
    connect(CodeColor, &TColorButton::colorChosen, this, [](qint32 v) { RememberedColor = v; });
    // The list is built from the tree at each press, so it includes codes added while the dialog
    // is open.
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(f2, &QShortcut::activated, this,
            [this] { KMisc::hvShowMessage(ShortcutListText(codebook_.Tree())); });
    // Enter in the name or category field adds, as the Add button does.
    for (QLineEdit* edit : {CodeName, CategoryName})
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            if (OKBtn->isVisible() && OKBtn->isEnabled()) OKBtnClick();
        });
    // Sets the buttons and the hint for the empty fields, since no textChanged signal has come
    // yet.
    fieldsChanged();
}

// Keeps the same paths in categoryPaths_, which fieldsChanged searches, and in the combo box. Call
// it after each change that may add a category.
void TEditCodeDlg::LoadCats() {
    categoryPaths_.clear();
    CatList->clear();
    for (const CodeItem* it : codebook_.Tree().Items())
        if (it->IsCategory()) categoryPaths_ << CategoryPath(it);
    CatList->addItems(categoryPaths_);
    // Filling an empty combo box selects its first entry; this takes the selection away so that no
    // category seems chosen.
    CatList->setCurrentIndex(-1);
}

// The order matters: setting a text below triggers fieldsChanged, which reads mode_ and
// categoryPaths_, so both must be up to date by then. Without a selected item the category stays
// empty and the other fields are blank, whatever the mode.
void TEditCodeDlg::Initialize(CodeDialogMode mode, CodeItem* selected) {
    mode_ = mode;
    edited_ = mode == CodeDialogMode::Edit ? selected : nullptr;
    result_ = nullptr;
    renamed_ = false;
    CategoryName->clear();
    LoadCats();
    // A selected category is used itself; for a selected code it is the category holding it.
    if (selected) CategoryName->setText(CategoryPath(selected->IsCategory() ? selected : selected->Parent()));
    if (edited_) {
        CodeName->setText(shownName(edited_->Name()));
        CodeColor->SetValue(edited_->Color());
        CodeDescription->setPlainText(edited_->Column(0));
        // Column 5 takes precedence for the keywords; column 2 is read only when it is empty.
        CodeKeywords->setPlainText(edited_->Column(5).isEmpty() ? edited_->Column(2) : edited_->Column(5));
        CodeShortCut->setText(edited_->Column(3));
    } else {
        // The colour is not reset here: the button keeps its last value unless fieldsChanged takes
        // one from the category.
        CodeName->clear();
        CodeDescription->clear();
        CodeKeywords->clear();
        CodeShortCut->clear();
    }
    const bool single = mode != CodeDialogMode::ManyCodes;
    OKBtn->setText(single ? QStringLiteral("OK") : QStringLiteral("Add"));
    CancelBtn->setText(single ? QStringLiteral("Cancel") : QStringLiteral("Close"));
    // Selecting the whole preset name lets the first typed character replace it. With no category
    // from the selection, the first item under the root is offered, or "Category" when the tree is
    // empty.
    if (!PresetName.isEmpty()) {
        CodeName->setText(shownName(PresetName));
        CodeName->selectAll();
        PresetName.clear();
        if (CategoryName->text().isEmpty()) {
            const CodeTreeModel& tree = codebook_.Tree();
            CategoryName->setText(tree.Root()->ChildCount() > 0 ? tree.Root()->Child(0)->Name()
                                                                 : QStringLiteral("Category"));
        }
    }
    // Needed although the setters above send signals: textChanged is not sent when a text stays
    // the same, while the mode and the category list may have changed.
    fieldsChanged();
}

void TEditCodeDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CodeName->setFocus();
}

// Names of spaces alone count as empty. The tree button serves only a new category, and only when
// there is another to put it under: with "Fruit" in the list, typing "fruit" disables it, because
// case is ignored, and "Bread" enables it.
void TEditCodeDlg::fieldsChanged() {
    const QString category = CategoryName->text().trimmed();
    const bool named = !CodeName->text().trimmed().isEmpty();
    OKBtn->setEnabled(named && !category.isEmpty());
    RequiredHint->setText(RequiredText(named, !category.isEmpty()));
    RequiredHint->setVisible(!OKBtn->isEnabled());
    const bool existing = categoryPaths_.contains(category, Qt::CaseInsensitive);
    TreeButton->setEnabled(!category.isEmpty() && !existing && !categoryPaths_.isEmpty());
    if (existing) {
        const CodeItem* cat = FindCategoryByPath(codebook_.Tree(), category);
        // A new code takes over its category's colour, where 0 counts as none. An edited code
        // keeps its own.
        if (cat && cat->Color() != 0 && mode_ != CodeDialogMode::Edit) CodeColor->SetValue(cat->Color());
    }
}

// Leaves the category and the colour, so that several codes can be added to one category in a row.
void TEditCodeDlg::clearFields() {
    CodeName->clear();
    CodeDescription->clear();
    CodeKeywords->clear();
    CodeShortCut->clear();
}

void TEditCodeDlg::TreeButtonClick() {
    TSubCatDlg picker(codebook_.Tree(), MaxLevels(), this);
    picker.move(TreeButton->mapToGlobal(QPoint(0, TreeButton->height())));
    const int result = execDialog ? execDialog(&picker) : picker.exec();
    if (result != QDialog::Accepted) return;
    QString typed = NormalizeCategoryPath(CategoryName->text());
    // Only the last level of the typed path is kept, and the picked path goes in front. For
    // "Old\Fruit" the cut is 3 and "Fruit" remains; nothing is inserted between the parts, so
    // SubCatPath has to bring its own separator.
    const qsizetype cut = typed.lastIndexOf(u'\\');
    CategoryName->setText(TSubCatDlg::SubCatPath + (cut < 0 ? typed : typed.mid(cut + 1)));
}

void TEditCodeDlg::OKBtnClick() {
    CodeFields f;
    f.name = CodeName->text();
    f.category = CategoryName->text();
    f.description = CodeDescription->toPlainText();
    f.keywords = CodeKeywords->toPlainText();
    f.shortcut = CodeShortCut->text();
    f.color = CodeColor->Value();
    const CodeDialogOutcome out = ApplyCodeDefinition(codebook_, mode_, f, edited_, MaxLevels(), keepLog,
                                                      CreationStamp(QTime::currentTime()));
    // On refusal nothing is saved and the dialog stays open. The message comes first, then any
    // clearing, and the focus goes last to the field to correct.
    if (!out.done) {
        if (out.errorBox)
            KMisc::ErrorMessage(out.message);
        else
            KMisc::hvShowMessage(out.message);
        if (out.clearFields) clearFields();
        switch (out.focus) {
            case CodeDialogOutcome::NameField: CodeName->setFocus(); break;
            case CodeDialogOutcome::CategoryField: CategoryName->setFocus(); break;
            case CodeDialogOutcome::ShortcutField: CodeShortCut->setFocus(); break;
            default: break;
        }
        return;
    }
    // Stored before accept, so the caller can read the result once the dialog has closed.
    result_ = out.code;
    renamed_ = out.renamed;
    oldName_ = out.oldName;
    codebook_.SaveCodebook();
    // The hue is static, so the sequence of colours is not tied to one dialog. When adding many
    // codes, the fieldsChanged call below may still replace this with the category's colour.
    if (mode_ != CodeDialogMode::Edit && AssignNextColor) CodeColor->SetValue(NextAutoColor(AutoHue));
    if (mode_ != CodeDialogMode::ManyCodes) {
        accept();
        return;
    }
    // The code just added may have created its category. Reloading first lets fieldsChanged
    // recognise it as existing.
    LoadCats();
    clearFields();
    fieldsChanged();
    CodeName->setFocus();
}

// Returning true swallows the key; everything else goes on to the field as usual.
bool TEditCodeDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys that give no text, such as the arrows, leave a null character, which fails the
        // tests below and so passes through.
        const QChar c = text.size() == 1 ? text.at(0) : QChar();
        if (watched == CodeShortCut) {
            if (c.isLetterOrNumber()) {
                // Replaces the whole text, so a new key takes the place of the old one despite the
                // maximum length of 1.
                CodeShortCut->setText(QString(c.toUpper()));
                return true;
            }
            // Backspace and Delete clear the shortcut; nothing else printable is taken.
            if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) {
                CodeShortCut->clear();
                return true;
            }
            if (c.isPrint()) return true;
        } else if (watched == CodeKeywords && !c.isNull() && (c == u' ' || c.isLower())) {
            // Typing "red apple" gives "RED_APPLE". The insertion goes through the text cursor, so
            // it replaces a selection as normal typing does.
            CodeKeywords->insertPlainText(c == u' ' ? QStringLiteral("_") : QString(c.toUpper()));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
