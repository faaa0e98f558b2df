#pragma once

// The colour lists of the map options dialogs: sixteen named colours and "More colors...", which
// opens the full colour dialog; and the chart font a font dialog's choice gives.

#include "platform/chart/Chart.h"

#include <QFont>
#include <QString>

class QComboBox;
class QWidget;

namespace ChartColorBox {

extern const QString kMoreColors;

QComboBox* Make(const QString& name, QWidget* parent);
kv::chart::TColor ColorOf(const QComboBox* box);
// Selects a colour, adding it before "More colors..." when the list lacks it.
void SetColor(QComboBox* box, kv::chart::TColor color);
// A chosen font over the chart font it replaces (colour and resolution stay).
kv::chart::TChartFont FromQFont(const QFont& f, const kv::chart::TChartFont& was);

}  // namespace ChartColorBox
