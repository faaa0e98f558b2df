/*
 * Edits named palettes: the user picks a name, changes colours and their count, and saves, deletes
 * or applies the result. Twenty working colours are kept in colors_, and Number tells how many of
 * them, from the first, belong to the palette. LoadPaletteNames fills the name list and passes to
 * CustomNameChange, which reads the chosen palette into the boxes. Saving writes to the settings
 * file, while Apply copies the colours into the shared CustomPalette and closes with Accepted. The
 * flag modified_ marks unsaved colours, and loading_ silences the name list while code changes it.
 */
#include "forms/charts/CustomPaletteFrm.h"

#include "charts/ChartPaletteStore.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/UiServices.h"
#include "platform/chart/ChartPalettes.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ChartPaletteStore;

TCustomPaletteDlg::TCustomPaletteDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CustomPaletteDlg"));
    setWindowTitle(QStringLiteral("Custom Palette"));
    chooseColor = [this](QColor& color) {
        // A cancelled dialog returns an invalid colour; the caller's colour is then left as it
        // was.
        const QColor chosen = QColorDialog::getColor(color, this);
        if (!chosen.isValid()) return false;
        color = chosen;
        return true;
    };
    askName = [this](QString& name) {
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("Palette name"), QStringLiteral("Name:"),
                                                   QLineEdit::Normal, name, &ok);
        if (ok) name = text;
        return ok;
    };

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Name:")));
    CustomName = new QComboBox;
    CustomName->setObjectName(QStringLiteral("CustomName"));
    top->addWidget(CustomName, 1);
    top->addWidget(new QLabel(QStringLiteral("Number:")));
    Number = new QSpinBox;
    Number->setObjectName(QStringLiteral("Number"));
    Number->setRange(1, 20);
    Number->setValue(20);
    Number->setToolTip(QStringLiteral("Number of colors"));
    top->addWidget(Number);

    auto* grid = new QGridLayout;
    const std::vector<TColor> design = DesignColors();
    for (int i = 0; i < 20; ++i) {
        colors_[static_cast<size_t>(i)] = design[static_cast<size_t>(i)];
        auto* label = new QLabel(QString::number(i + 1));
        auto* box = new QToolButton;
        box->setObjectName(QStringLiteral("Color%1").arg(i + 1));
        box->setFixedSize(28, 22);
        labels[static_cast<size_t>(i)] = label;
        boxes[static_cast<size_t>(i)] = box;
        // Labels and boxes share a grid in two blocks of ten: i = 13 puts its label in row 2 and
        // its box in row 3, both in column 3.
        grid->addWidget(label, (i / 10) * 2, i % 10, Qt::AlignCenter);
        grid->addWidget(box, (i / 10) * 2 + 1, i % 10);
        connect(box, &QToolButton::clicked, this, [this, i] { Color1Click(i); });
        paintBox(i);
    }
    auto* buttons = new QHBoxLayout;
    NewBtn = new QPushButton(QStringLiteral("New"));
    SaveBtn = new QPushButton(QStringLiteral("Save"));
    DeleteBtn = new QPushButton(QStringLiteral("Delete"));
    ApplyBtn = new QPushButton(QStringLiteral("Apply"));
    for (QPushButton* b : {NewBtn, SaveBtn, DeleteBtn, ApplyBtn}) {
        b->setObjectName(b->text() + QStringLiteral("Btn"));
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(CustomName, &QComboBox::currentIndexChanged, this, [this] {
        if (!loading_) CustomNameChange();
    });
    connect(Number, &QSpinBox::valueChanged, this, [this] { NumberChange(); });
    connect(NewBtn, &QPushButton::clicked, this, &TCustomPaletteDlg::NewBtnClick);
    connect(SaveBtn, &QPushButton::clicked, this, &TCustomPaletteDlg::SaveBtnClick);
    connect(DeleteBtn, &QPushButton::clicked, this, &TCustomPaletteDlg::DeleteBtnClick);
    connect(ApplyBtn, &QPushButton::clicked, this, &TCustomPaletteDlg::ApplyBtnClick);

    // The name last applied, the names and their colours; the boxes become the custom palette.
    CustomPaletteName = KMisc::GetProgramOption(QStringLiteral("LEXMETRA"), QStringLiteral("Custom Palette"), currentName_);
    LoadPaletteNames();
    // The load has just set Number to the stored count, and its range ends at 20, so the copied
    // part stays within the array.
    CustomPalette.assign(colors_.begin(), colors_.begin() + Number->value());
    kv::chart::SetDefaultPalette(CustomPalette);
}

void TCustomPaletteDlg::paintBox(int box) {
    const QColor c = kv::chart::ToQColor(colors_[static_cast<size_t>(box)]);
    boxes[static_cast<size_t>(box)]->setStyleSheet(QStringLiteral("background-color: %1;").arg(c.name()));
}

void TCustomPaletteDlg::LoadPaletteNames() {
    const QStringList names = EnsureCustomPalette(KMisc::Inifilename, std::vector<TColor>(colors_.begin(), colors_.end()));
    // clear() and addItems() move the current row, and each move would otherwise load a palette;
    // one explicit call at the end does it.
    loading_ = true;
    CustomName->clear();
    CustomName->addItems(names);
    const int at = CustomName->findText(CustomPaletteName);
    CustomName->setCurrentIndex(at >= 0 ? at : 0);
    loading_ = false;
    CustomNameChange();
}

void TCustomPaletteDlg::askToSave(const QString& message) {
    if (modified_ && Ui().messageDlg(message, windowTitle(), true) == UiServices::mrYes) savePalette();
}

void TCustomPaletteDlg::CustomNameChange() {
    // Must come first: currentName_ and colors_ still belong to the palette being left, and that
    // is what gets saved.
    askToSave(QStringLiteral("Do you want to save modification to palette %1?").arg(currentName_));
    currentName_ = CustomName->currentText();
    const std::vector<TColor> stored = LoadPalette(KMisc::Inifilename, currentName_);
    // A palette of 8 colours fills the first 8 boxes; the others keep their earlier colours and
    // are hidden by NumberChange.
    for (size_t i = 0; i < stored.size() && i < colors_.size(); ++i) {
        colors_[i] = stored[i];
        paintBox(static_cast<int>(i));
    }
    Number->blockSignals(true);
    // An empty palette has to be shown as 0, below the starting minimum of 1; signals are held
    // back because NumberChange runs once at the end.
    Number->setMinimum(0);
    Number->setValue(static_cast<int>(stored.size()));
    Number->blockSignals(false);
    modified_ = false;
    KMisc::SetProgramOption(QStringLiteral("LEXMETRA"), QStringLiteral("Custom Palette"), currentName_);
    if (!KMisc::LpjFile.isEmpty())
        KMisc::SetLpjOption(QStringLiteral("LEXMETRA"), QStringLiteral("Custom Palette"), currentName_);
    NumberChange();
}

void TCustomPaletteDlg::Color1Click(int box) {
    QColor c = kv::chart::ToQColor(colors_[static_cast<size_t>(box)]);
    if (!chooseColor || !chooseColor(c)) return;
    colors_[static_cast<size_t>(box)] = kv::chart::FromQColor(c);
    paintBox(box);
    modified_ = true;
}

void TCustomPaletteDlg::NumberChange() {
    for (int i = 0; i < 20; ++i) {
        // Hidden boxes keep their colours, so lowering the number and raising it again brings them
        // back.
        const bool shown = i < Number->value();
        boxes[static_cast<size_t>(i)]->setVisible(shown);
        labels[static_cast<size_t>(i)]->setVisible(shown);
    }
}

void TCustomPaletteDlg::savePalette() {
    if (currentName_.isEmpty()) return;
    // Uses currentName_ rather than the list's text, which already shows the next name when the
    // save is offered on a change of palette.
    SavePalette(KMisc::Inifilename, currentName_,
                std::vector<TColor>(colors_.begin(), colors_.begin() + Number->value()));
    modified_ = false;
}

void TCustomPaletteDlg::SaveBtnClick() {
    savePalette();
}

void TCustomPaletteDlg::NewBtnClick() {
    QString name = currentName_;
    if (!askName || !askName(name)) return;
    name = name.trimmed();
    if (name.isEmpty()) return;
    // The new name takes over the colours now in the boxes; without the flag, selecting it would
    // load a palette over them. Nothing is written to the file here.
    loading_ = true;
    if (CustomName->findText(name) < 0) CustomName->addItem(name);
    CustomName->setCurrentIndex(CustomName->findText(name));
    loading_ = false;
    currentName_ = name;
    if (Number->value() == 0) Number->setValue(20);
}

void TCustomPaletteDlg::DeleteBtnClick() {
    if (currentName_.isEmpty()) return;
    if (Ui().messageDlg(QStringLiteral("Are you sure you want to delete palette %1?").arg(currentName_), windowTitle(),
                        true) != UiServices::mrYes)
        return;
    DeletePalette(KMisc::Inifilename, currentName_);
    // Cleared before CustomNameChange, which would otherwise offer to save the deleted palette and
    // so bring it back.
    modified_ = false;
    loading_ = true;
    CustomName->removeItem(CustomName->findText(currentName_));
    if (CustomName->currentIndex() < 0 && CustomName->count() > 0) CustomName->setCurrentIndex(0);
    loading_ = false;
    CustomNameChange();
}

void TCustomPaletteDlg::ApplyBtnClick() {
    // The colours apply as shown, whether or not they were saved under the name.
    CustomPalette.assign(colors_.begin(), colors_.begin() + Number->value());
    CustomPaletteName = CustomName->currentText();
    done(QDialog::Accepted);
}

void TCustomPaletteDlg::FormActivate() {
    // Opens beside the chooser with an overlap of 10 pixels: one at x = 100 that is 300 wide puts
    // this at 390.
    if (QWidget* chooser = parentWidget()) move(chooser->x() + chooser->width() - 10, chooser->y());
    if (CustomName->count() == 0) LoadPaletteNames();
}

void TCustomPaletteDlg::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

void TCustomPaletteDlg::closeEvent(QCloseEvent* event) {
    askToSave(QStringLiteral("Do you want to save modificiation to the current palette?"));
    QDialog::closeEvent(event);
}
