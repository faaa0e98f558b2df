#pragma once

// The AI operations of a coding preview ("Refine..." and "Stability Test...") and its report
// window, wired to the request engine by whichever command opened the preview.

#include <QDialog>

#include <functional>

#include "forms/ai/AIUsageFrm.h"

class QWidget;
class TAIEngine;
class TCodingPreviewDlg;

namespace AIOpenEnded {
class TCodingPreview;
}

void WirePreviewOperations(TCodingPreviewDlg& dialog, AIOpenEnded::TCodingPreview& preview, TAIEngine& engine,
                           const std::function<int(QDialog*)>& execDialog, const TAIUsageDlg::TableCommands& table,
                           QWidget* parent);
