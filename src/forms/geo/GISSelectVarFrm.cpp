/*
 * Lets the user pick which float fields of the case table hold the coordinates, and keeps the
 * picks as options of the project. Loading fills the four variable lists and selects the stored or
 * default field in each; the loading flag keeps the change signals quiet meanwhile. The projection
 * list is filled late, from a text file, once both projected coordinates are chosen. OK saves all
 * five texts and then closes, while Cancel leaves the options as they were. The chosen projection
 * is also held in a namespace variable that outlives the dialog.
 */
#include "forms/geo/GISSelectVarFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "forms/core/CheckLists.h"
#include "geo/GISMapping.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

namespace GISSelectVarFrm {
QString CurrentProjection;
void ResetGISSelectVarFrm() { CurrentProjection.clear(); }
}  // namespace GISSelectVarFrm

namespace {
// Entry 0 of each variable list, and also the text saved for a role without a variable, so the
// comparisons below and the stored options depend on this exact spelling.
const QString kNoVar = QStringLiteral("<none>");
const QString kMappingSection = QStringLiteral("MAPPING");
}  // namespace

TGISSelectVarDlg::TGISSelectVarDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GISSelectVarDlg"));
    setWindowTitle(QStringLiteral("Geographic information"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    const std::pair<QComboBox**, const char*> lists[] = {{&LatitudeVar, "Latitudes:"},
                                                         {&LongitudeVar, "Longitudes:"},
                                                         {&XCoordVar, "Projected X Coordinates:"},
                                                         {&YCoordVar, "Y Coordinates:"},
                                                         {&ProjectionList, "Projection:"}};
    const char* names[] = {"LatitudeVar", "LongitudeVar", "XCoordVar", "YCoordVar", "ProjectionList"};
    int row = 0;
    // Captions, object names and grid rows run in step: names[row] belongs to the list at the same
    // position, so both arrays must keep the same order.
    for (const auto& [box, caption] : lists) {
        *box = CheckLists::combo(QString::fromLatin1(names[row]), {}, this);
        grid->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 0);
        grid->addWidget(*box, row, 1);
        ++row;
    }
    auto* buttons = new QDialogButtonBox(this);
    GeocodeBtn = buttons->addButton(QStringLiteral("Geocode Variables"), QDialogButtonBox::ActionRole);
    GeocodeBtn->setObjectName(QStringLiteral("GeocodeBtn"));
    GeocodeBtn->setToolTip(QStringLiteral("Compute latitude and longitude from postal codes, cities, countries, or IP addresses"));
    connect(GeocodeBtn, &QPushButton::clicked, this, &TGISSelectVarDlg::BitBtn3Click);
    OkBtn = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    top->addWidget(buttons);
    connect(LatitudeVar, &QComboBox::currentIndexChanged, this, &TGISSelectVarDlg::latitudeChanged);
    for (QComboBox* b : {LongitudeVar, XCoordVar, YCoordVar})
        connect(b, &QComboBox::currentIndexChanged, this, &TGISSelectVarDlg::RefreshButtons);
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        SaveMappingVariables();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Runs last because it needs all five lists and the button. The geocode callback is still
    // unset here, so the button stays hidden until a later load finds it set.
    LoadMappingVariables();
}

void TGISSelectVarDlg::LoadMappingVariables() {
    GeocodeBtn->setVisible(bool(geocode));
    loading_ = true;
    QStringList floats;
    TAdsTable* t = CaseHost().Table1();
    if (t && t->Active())
        for (int i = 0; i < t->FieldCount(); ++i) {
            TField* f = t->Fields()[i];
            if (f->DataType() == ftFloat && f->FieldName().compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) != 0)
                floats << f->FieldName();
        }
    const std::pair<QComboBox*, std::pair<const char*, const char*>> roles[] = {
        {LatitudeVar, {"LATITUDE", "LATITUDE"}},
        {LongitudeVar, {"LONGITUDE", "LONGITUDE"}},
        {XCoordVar, {"X COORDINATES", "COORD_X"}},
        {YCoordVar, {"Y COORDINATES", "COORD_Y"}}};
    for (const auto& [box, keys] : roles) {
        box->clear();
        box->addItem(kNoVar);
        box->addItems(floats);
        const QString stored = KMisc::GetLpjOption(kMappingSection, QString::fromLatin1(keys.first), QString());
        box->setCurrentIndex(std::max(0, box->findText(GISMapping::ChooseCoordinateVariable(floats, stored,
                                                                                            QString::fromLatin1(keys.second)))));
    }
    // Must be set before RefreshButtons, which may fill the projection list and then selects this
    // name in it.
    GISSelectVarFrm::CurrentProjection = KMisc::GetLpjOption(kMappingSection, QStringLiteral("PROJECTION"), QString());
    loading_ = false;
    RefreshButtons();
}

void TGISSelectVarDlg::BitBtn3Click() {
    if (!geocode) return;
    geocode(this);
    LoadMappingVariables();
}

void TGISSelectVarDlg::latitudeChanged() {
    if (loading_) return;
    const QString chosen = LatitudeVar->currentText();
    if (chosen != kNoVar)
        for (QComboBox* other : {LongitudeVar, XCoordVar, YCoordVar})
            if (other->currentText() == chosen) {
                KMisc::hvShowMessage(QStringLiteral("Variable already used!"));
                LatitudeVar->setCurrentIndex(0);
                return;
            }
    RefreshButtons();
}

void TGISSelectVarDlg::RefreshButtons() {
    if (loading_) return;
    // The count test keeps the file from being read again at each change; the list is filled once
    // and stays until a save empties it.
    if (XCoordVar->currentText() != kNoVar && YCoordVar->currentText() != kNoVar && ProjectionList->count() == 0)
        loadProjections();
}

void TGISSelectVarDlg::loadProjections() {
    QFile f(QDir(KMisc::GISPath).filePath(QStringLiteral("projections.txt")));
    // An unreadable file leaves the list empty without a message, so the next change of a variable
    // tries again.
    if (!f.open(QIODevice::ReadOnly)) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        const QString p = line.trimmed();
        if (!p.isEmpty()) ProjectionList->addItem(p);
    }
    QApplication::restoreOverrideCursor();
    const int current = ProjectionList->findText(GISSelectVarFrm::CurrentProjection);
    if (current >= 0) ProjectionList->setCurrentIndex(current);
}

void TGISSelectVarDlg::SaveMappingVariables() {
    KMisc::SetLpjOption(kMappingSection, QStringLiteral("LATITUDE"), LatitudeVar->currentText());
    KMisc::SetLpjOption(kMappingSection, QStringLiteral("LONGITUDE"), LongitudeVar->currentText());
    KMisc::SetLpjOption(kMappingSection, QStringLiteral("X COORDINATES"), XCoordVar->currentText());
    KMisc::SetLpjOption(kMappingSection, QStringLiteral("Y COORDINATES"), YCoordVar->currentText());
    KMisc::SetLpjOption(kMappingSection, QStringLiteral("PROJECTION"), ProjectionList->currentText());
    GISSelectVarFrm::CurrentProjection = ProjectionList->currentText();
    // Cleared last, since its text is read twice above. The empty list also makes RefreshButtons
    // read the projections afresh if the dialog is used again.
    ProjectionList->clear();
}
