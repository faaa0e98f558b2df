#pragma once

// "Highlight Settings": the colours of the highlight mode and how the code-colour mode paints.

#include <QDialog>

#include <functional>

#include "document/CodeHighlight.h"

class QCheckBox;
class QComboBox;
class QRadioButton;

class THighlightSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit THighlightSettingsDlg(QWidget* parent = nullptr);

    QComboBox* FColor = nullptr;
    QComboBox* BColor = nullptr;
    QRadioButton* isBackground = nullptr;
    QRadioButton* isFont = nullptr;
    QCheckBox* isBold = nullptr;

    // The dialog's four values.
    MainUnit::HighlightSettings Settings() const;
    // Called on every change, so that the view shows it at once.
    std::function<void(const MainUnit::HighlightSettings&)> onChange;

    // Selects a colour in a combo, adding it when the palette lacks it.
    static void SelectColor(QComboBox* combo, qint32 color);
    static qint32 ColorOf(const QComboBox* combo);
};
