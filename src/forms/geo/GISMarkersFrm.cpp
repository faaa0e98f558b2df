/*
 * Runs two dialogs for map markers: one edits the settings for generating markers in bulk, the
 * other gives each topic its own marker. A marker travels as a tab-separated text spec, held in
 * the second column of the topic tree and drawn there as an icon. The tree is the working copy:
 * control changes and generated markers go into it, and OK writes it to the stored options. Bulk
 * generation takes its settings from the program options, so they must be saved before markers are
 * generated.
 */
#include "forms/geo/GISMarkersFrm.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "geo/GISMapping.h"
#include "platform/chart/ChartPalettes.h"
#include "platform/mapviewer/MapViewer.h"

namespace {

const QString kGenerateSection = QStringLiteral("GENERATE MARKERS");
const QString kMarkersSection = QStringLiteral("MARKERS");
// Palette numbers run from 1 to this value; the name lookup and the combo box both use it, so they
// cover the same palettes.
constexpr int kMarkerPalettes = 15;

// Red sits in the lowest byte and blue in the third, the reverse of the usual RRGGBB notation:
// 0x0000FF is pure red, and 0xFF8000 gives red 0, green 128, blue 255.
QColor colorOfWindows(quint32 v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }
// Inverse of colorOfWindows; alpha is dropped, so the result always fits in 24 bits.
quint32 windowsOfColor(const QColor& c) { return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16); }

void paintButton(QPushButton* b, quint32 windowsColor) {
    b->setStyleSheet(QStringLiteral("background-color: %1").arg(colorOfWindows(windowsColor).name()));
}

// Reads the stored settings and forces them into usable ranges, so callers need no checks of their
// own: a stored ORDER of 7 becomes 3, a SIZE of 2 becomes 4.
GISMapping::MarkerSettings settingsFromProgram() {
    GISMapping::MarkerSettings m;
    m.order = std::clamp(KMisc::GetProgramOption(kGenerateSection, QStringLiteral("ORDER"), 1), 1, 3);
    const QString palette = KMisc::GetProgramOption(kGenerateSection, QStringLiteral("PALETTE"), QStringLiteral("Victorian"));
    m.size = std::clamp(KMisc::GetProgramOption(kGenerateSection, QStringLiteral("SIZE"), 8), 4, 32);
    m.outline = KMisc::GetProgramOption(kGenerateSection, QStringLiteral("OUTLINE"), false);
    // The option is a signed int; the mask keeps the three colour bytes, so a stored -1 becomes
    // 0xFFFFFF.
    m.outlineColor = quint32(KMisc::GetProgramOption(kGenerateSection, QStringLiteral("OUTLINE COLOR"), 0)) & 0xFFFFFF;
    int index = 2;  // "Victorian"
    // Options hold the palette by name while the chart code wants its number. A name that matches
    // none leaves the index at 2.
    for (int i = 1; i <= kMarkerPalettes; ++i)
        if (kv::chart::PaletteName(i) == palette) index = i;
    for (kv::chart::TColor c : kv::chart::PaletteColors(index)) m.palette.push_back(quint32(c) & 0xFFFFFF);
    return m;
}

}  // namespace

namespace GISMarkersFrm {

// Reads the settings afresh on each call, so choices still open in a dialog count only once
// SaveSettings has run.
QStringList GeneratedMarkers(int n) { return GISMapping::GenerateMarkers(n, settingsFromProgram()); }

// The list is zero-based while palettes count from 1, so row 0 is palette 1.
QStringList PaletteNames() {
    QStringList out;
    for (int i = 1; i <= kMarkerPalettes; ++i) out << kv::chart::PaletteName(i);
    return out;
}

}  // namespace GISMarkersFrm

// ---------------------------------------------------------------------------------------------

TGISGenerateMarkersDlg::TGISGenerateMarkersDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GISGenerateMarkersDlg"));
    setWindowTitle(QStringLiteral("Automatic Generation"));
    auto* top = new QVBoxLayout(this);
    // The three radio buttons share this box as parent, which is what makes them mutually
    // exclusive.
    auto* order = new QGroupBox(this);
    auto* ol = new QVBoxLayout(order);
    Order1 = new QRadioButton(QStringLiteral("Symbols && Colors"), order);
    Order1->setObjectName(QStringLiteral("Order1"));
    Order2 = new QRadioButton(QStringLiteral("Symbols first"), order);
    Order2->setObjectName(QStringLiteral("Order2"));
    Order3 = new QRadioButton(QStringLiteral("Colors first"), order);
    Order3->setObjectName(QStringLiteral("Order3"));
    for (QRadioButton* r : {Order1, Order2, Order3}) ol->addWidget(r);
    top->addWidget(order);
    auto* grid = new QGridLayout;
    ColorPalette = new QComboBox(this);
    ColorPalette->setObjectName(QStringLiteral("ColorPalette"));
    ColorPalette->addItems(GISMarkersFrm::PaletteNames());
    MarkerSize = new QSpinBox(this);
    MarkerSize->setObjectName(QStringLiteral("MarkerSize"));
    MarkerSize->setRange(4, 32);
    isOutline = new QCheckBox(QStringLiteral("Outline:"), this);
    isOutline->setObjectName(QStringLiteral("isOutline"));
    OutlineColor = new QPushButton(this);
    OutlineColor->setObjectName(QStringLiteral("OutlineColor"));
    OutlineColor->setFixedWidth(40);
    isOverwrite = new QCheckBox(QStringLiteral("Overwrite existing symbols"), this);
    isOverwrite->setObjectName(QStringLiteral("isOverwrite"));
    grid->addWidget(new QLabel(QStringLiteral("Color palette:"), this), 0, 0);
    grid->addWidget(ColorPalette, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Marker size:"), this), 1, 0);
    grid->addWidget(MarkerSize, 1, 1);
    grid->addWidget(isOutline, 2, 0);
    grid->addWidget(OutlineColor, 2, 1, Qt::AlignLeft);
    grid->addWidget(isOverwrite, 3, 0, 1, 2);
    top->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    // An invalid colour means the choice was cancelled, and the old outline colour stays.
    connect(OutlineColor, &QPushButton::clicked, this, [this] {
        const QColor c = chooseColor ? chooseColor(colorOfWindows(outline_)) : QColorDialog::getColor(colorOfWindows(outline_), this);
        if (c.isValid()) {
            outline_ = windowsOfColor(c);
            showColor();
        }
    });
    // Saving must come before accept: Generate builds its markers from the stored settings as soon
    // as the dialog returns.
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        SaveSettings();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it writes into the widgets created above.
    LoadSettings();
}

void TGISGenerateMarkersDlg::showColor() { paintButton(OutlineColor, outline_); }

// Takes the range-checked values from settingsFromProgram, but reads the palette name and the
// overwrite flag itself, since the settings structure is filled with palette colours, not the
// name, and has no overwrite flag set.
void TGISGenerateMarkersDlg::LoadSettings() {
    const GISMapping::MarkerSettings m = settingsFromProgram();
    (m.order == 2 ? Order2 : m.order == 3 ? Order3 : Order1)->setChecked(true);
    const int at = ColorPalette->findText(KMisc::GetProgramOption(kGenerateSection, QStringLiteral("PALETTE"), QStringLiteral("Victorian")));
    // An unknown name selects row 1, which is palette 2, the same fallback settingsFromProgram
    // uses.
    ColorPalette->setCurrentIndex(at >= 0 ? at : 1);
    MarkerSize->setValue(m.size);
    isOutline->setChecked(m.outline);
    isOverwrite->setChecked(KMisc::GetProgramOption(kGenerateSection, QStringLiteral("OVERWRITE"), false));
    outline_ = m.outlineColor;
    showColor();
}

void TGISGenerateMarkersDlg::SaveSettings() {
    KMisc::SetProgramOption(kGenerateSection, QStringLiteral("ORDER"), Order2->isChecked() ? 2 : Order3->isChecked() ? 3 : 1);
    KMisc::SetProgramOption(kGenerateSection, QStringLiteral("PALETTE"), ColorPalette->currentText());
    KMisc::SetProgramOption(kGenerateSection, QStringLiteral("SIZE"), MarkerSize->value());
    KMisc::SetProgramOption(kGenerateSection, QStringLiteral("OUTLINE"), isOutline->isChecked());
    KMisc::SetProgramOption(kGenerateSection, QStringLiteral("OVERWRITE"), isOverwrite->isChecked());
    KMisc::SetProgramOption(kGenerateSection, QStringLiteral("OUTLINE COLOR"), int(outline_));
}

// Without showDialog the stored settings are used as they are. New markers are appended, so
// earlier entries in the list stay; on cancel the list is untouched and the result is false.
bool TGISGenerateMarkersDlg::Generate(int n, QStringList& list, bool showDialog) {
    if (showDialog && (execDialog ? execDialog(this) : exec()) != QDialog::Accepted) return false;
    list << GISMarkersFrm::GeneratedMarkers(n);
    return true;
}

// ---------------------------------------------------------------------------------------------

TGISPlaceMarkDlg::TGISPlaceMarkDlg(const QStringList& topics, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GISPlaceMarkDlg"));
    setWindowTitle(QStringLiteral("Placemark"));
    resize(560, 420);
    auto* top = new QHBoxLayout(this);
    CatList = new QTreeWidget(this);
    CatList->setObjectName(QStringLiteral("CatList"));
    CatList->setHeaderLabels({QStringLiteral("Categories"), QStringLiteral("Symbol")});
    CatList->setRootIsDecorated(false);
    for (const QString& t : topics) new QTreeWidgetItem(CatList, {t, QString()});
    top->addWidget(CatList, 1);
    auto* side = new QGridLayout;
    SymbolList = new QComboBox(this);
    SymbolList->setObjectName(QStringLiteral("SymbolList"));
    // The row number is itself the symbol code written into a spec, so reordering these entries
    // would change the meaning of stored markers. Row 8 is the picture case and also carries a
    // file name.
    SymbolList->addItems({"Square", "Circle", "Cross", "Diagonal Cross", "Triangle Up", "Triangle Down", "Triangle Left",
                          "Triangle Right", "Bitmap..."});
    FillBtn = new QPushButton(this);
    FillBtn->setObjectName(QStringLiteral("FillBtn"));
    Size = new QSpinBox(this);
    Size->setObjectName(QStringLiteral("Size"));
    Size->setRange(4, 64);
    Size->setValue(8);
    OutlineColorBtn = new QPushButton(this);
    OutlineColorBtn->setObjectName(QStringLiteral("OutlineColorBtn"));
    Outline = new QCheckBox(QStringLiteral("Outline:"), this);
    Outline->setObjectName(QStringLiteral("Outline"));
    GenerateBtn = new QPushButton(QStringLiteral("Generate"), this);
    GenerateBtn->setObjectName(QStringLiteral("GenerateBtn"));
    side->addWidget(new QLabel(QStringLiteral("Symbol:"), this), 0, 0);
    side->addWidget(SymbolList, 0, 1);
    side->addWidget(new QLabel(QStringLiteral("Fill:"), this), 1, 0);
    side->addWidget(FillBtn, 1, 1);
    side->addWidget(new QLabel(QStringLiteral("Size:"), this), 2, 0);
    side->addWidget(Size, 2, 1);
    side->addWidget(Outline, 3, 0);
    side->addWidget(OutlineColorBtn, 3, 1);
    side->addWidget(GenerateBtn, 4, 0, 1, 2);
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    side->setRowStretch(5, 1);
    side->addWidget(OkBtn, 6, 0);
    side->addWidget(cancel, 6, 1);
    top->addLayout(side);
    paintButton(FillBtn, fill_);
    paintButton(OutlineColorBtn, outline_);

    // Shared by both colour buttons. The target is a member taken by reference, so the new colour
    // is already in place when controlsChanged builds the spec. The click handlers copy this
    // lambda because it is local to the constructor.
    auto pick = [this](quint32& target, QPushButton* button) {
        const QColor c = chooseColor ? chooseColor(colorOfWindows(target)) : QColorDialog::getColor(colorOfWindows(target), this);
        if (!c.isValid()) return;
        target = windowsOfColor(c);
        paintButton(button, target);
        controlsChanged();
    };
    connect(FillBtn, &QPushButton::clicked, this, [this, pick] { pick(fill_, FillBtn); });
    connect(OutlineColorBtn, &QPushButton::clicked, this, [this, pick] { pick(outline_, OutlineColorBtn); });
    // The activated signal fires only on a user's choice, even of the row already shown. Selecting
    // another topic therefore opens no file dialog, and choosing the bitmap entry again allows a
    // different picture.
    connect(SymbolList, &QComboBox::activated, this, [this](int index) {
        if (index == 8) {
            const QString file = choosePicture ? choosePicture()
                                               : QFileDialog::getOpenFileName(this, QStringLiteral("Bitmap"), KMisc::PlacemarkPath,
                                                                              QStringLiteral("All graphics (*.bmp *.emf *.wmf *.jpg *.jpeg *.png)"));
            if (file.isEmpty()) return;
            picture_ = QFileInfo(file).fileName();
        }
        controlsChanged();
    });
    // Unlike activated, these two signals also fire when code changes the value, which is why
    // controlsChanged checks loading_.
    connect(Size, &QSpinBox::valueChanged, this, &TGISPlaceMarkDlg::controlsChanged);
    connect(Outline, &QCheckBox::toggled, this, &TGISPlaceMarkDlg::controlsChanged);
    connect(CatList, &QTreeWidget::currentItemChanged, this, &TGISPlaceMarkDlg::CatListItemSelectedChange);
    connect(GenerateBtn, &QPushButton::clicked, this, &TGISPlaceMarkDlg::GenerateBtnClick);
    // Edits reach the stored options only here; cancel leaves them as they were.
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        SaveSymbols();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    LoadSymbols();
}

// Returns the working copy, including edits not yet saved. The result is empty both for a topic
// without a marker and for one not in the list; with duplicate names the first row counts.
QString TGISPlaceMarkDlg::specOf(const QString& topic) const {
    for (int i = 0; i < CatList->topLevelItemCount(); ++i)
        if (CatList->topLevelItem(i)->text(0) == topic) return CatList->topLevelItem(i)->data(1, Qt::UserRole).toString();
    return {};
}

// Every change of a marker goes through here, which keeps the stored text and the icon in step. An
// empty spec removes the icon.
void TGISPlaceMarkDlg::setSpec(int row, const QString& spec) {
    QTreeWidgetItem* item = CatList->topLevelItem(row);
    item->setData(1, Qt::UserRole, spec);
    if (spec.isEmpty()) {
        item->setIcon(1, QIcon());
        return;
    }
    const QImage picture = kv::mapviewer::DrawMarker(spec, KMisc::PlacemarkPath);
    item->setIcon(1, QIcon(QPixmap::fromImage(picture)));
    // Field 2 of the spec is the size: 24 asks for a cell of 26 by 26, while sizes up to 18 set no
    // hint.
    const int size = spec.section(u'\t', 2, 2).toInt();
    if (size > 18) item->setSizeHint(1, QSize(size + 2, size + 2));
}

// Markers are stored under the topic's name; a topic with no entry gets an empty spec and so no
// icon.
void TGISPlaceMarkDlg::LoadSymbols() {
    for (int i = 0; i < CatList->topLevelItemCount(); ++i)
        setSpec(i, KMisc::GetLpjOption(kMarkersSection, CatList->topLevelItem(i)->text(0), QString()));
    CatList->setIconSize(QSize(32, 32));
}

void TGISPlaceMarkDlg::SaveSymbols() {
    for (int i = 0; i < CatList->topLevelItemCount(); ++i) {
        const QString spec = CatList->topLevelItem(i)->data(1, Qt::UserRole).toString();
        // Topics without a marker write nothing.
        if (!spec.isEmpty()) KMisc::SetLpjOption(kMarkersSection, CatList->topLevelItem(i)->text(0), spec);
    }
}

// Copies the selected topic's marker into the controls. A topic without one leaves them unchanged,
// so the first change made there starts from the values last shown.
void TGISPlaceMarkDlg::CatListItemSelectedChange() {
    QTreeWidgetItem* item = CatList->currentItem();
    if (!item) return;
    const QString spec = item->data(1, Qt::UserRole).toString();
    if (spec.isEmpty()) return;
    const QStringList f = spec.split(u'\t');
    // Setting the size or outline below emits change signals. Without this flag controlsChanged
    // would run halfway through and overwrite the topic's marker with a mix of its own values and
    // the previous topic's.
    loading_ = true;
    if (f.value(0).startsWith(QLatin1String("8|"))) {
        SymbolList->setCurrentIndex(8);
        // Skips the "8|" prefix: "8|pin.png" gives "pin.png".
        picture_ = f.value(0).mid(2);
    } else {
        // Only the first character counts: "3" selects row 3, and text that is not a number gives
        // 0, the square.
        SymbolList->setCurrentIndex(std::clamp(f.value(0).left(1).toInt(), 0, 8));
    }
    bool ok = false;
    fill_ = f.value(1).toUInt(&ok);
    // A failed conversion returns 0, which is also valid black, so the flag decides; the fallback
    // is red.
    if (!ok) fill_ = 0x0000FF;
    // A missing size converts to 0, which the spin box raises to its minimum of 4.
    Size->setValue(f.value(2).toInt());
    outline_ = f.value(3).toUInt(&ok);
    if (!ok) outline_ = 0xC0C0C0;
    Outline->setChecked(f.value(4) == QLatin1String("1"));
    paintButton(FillBtn, fill_);
    paintButton(OutlineColorBtn, outline_);
    loading_ = false;
}

// Rebuilds the current topic's whole spec from the controls, in the field order
// CatListItemSelectedChange reads: symbol, fill, size, outline colour, outline flag. A red circle
// of size 8 with a 0xC0C0C0 outline switched off gives the fields 1, 255, 8, 12632256 and 0.
void TGISPlaceMarkDlg::controlsChanged() {
    if (loading_) return;
    QTreeWidgetItem* item = CatList->currentItem();
    if (!item) return;
    const QString symbol = SymbolList->currentIndex() == 8 ? QStringLiteral("8|") + picture_ : QString::number(SymbolList->currentIndex());
    setSpec(CatList->indexOfTopLevelItem(item),
            QStringList{symbol, QString::number(fill_), QString::number(Size->value()), QString::number(outline_),
                        Outline->isChecked() ? QStringLiteral("1") : QStringLiteral("0")}
                .join(u'\t'));
}

void TGISPlaceMarkDlg::GenerateBtnClick() {
    TGISGenerateMarkersDlg generate(this);
    // The nested dialog gets this dialog's hooks, so a caller that replaced the modal run or the
    // colour choice controls both.
    generate.execDialog = execDialog;
    generate.chooseColor = chooseColor;
    QStringList made;
    // Asks for one marker per topic, enough even if every row is to be filled; cancelling changes
    // nothing.
    if (!generate.Generate(CatList->topLevelItemCount(), made, true)) return;
    const bool overwrite = generate.isOverwrite->isChecked();
    int next = 0;
    for (int i = 0; i < CatList->topLevelItemCount(); ++i) {
        const bool has = !CatList->topLevelItem(i)->data(1, Qt::UserRole).toString().isEmpty();
        if (has && !overwrite) continue;
        // The counter advances only for rows that are filled, so kept rows use up no marker. With
        // four topics, a marker on the second and no overwriting, rows 0, 2 and 3 get generated
        // markers 0, 1 and 2, and marker 3 is left over.
        setSpec(i, made.value(next++));
    }
}
