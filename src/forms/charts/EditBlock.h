#pragma once

// The node and link look editor: shape, size, colour and font of the selected nodes, and
// width, colour, style and font of the links selected when it opened, applied as they change.
// It has no confirm button: closing it keeps what was applied.

#include <QDialog>
#include <QFont>

#include <functional>
#include <vector>

#include "multivariate/linkdiagram/LinkCanvas.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;

class TEditBlockDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEditBlockDlg(QWidget* parent = nullptr);
    // Fills the pages from the last selected node and link; remembers and unselects the
    // selected links so that their colour shows while editing.
    void fillFrom(LinkCanvas::TCanvas& canvas);
    void ApplyChanges(LinkCanvas::TCanvas& canvas) const;
    std::function<void()> onChange;

    // The controls' values, as the user sets them.
    void setShape(int choice);
    void setNodeSize(int size);
    void setNodeColour(QRgb c);
    void setLinkWidth(int w);
    void setLinkColour(QRgb c);
    void setLinkStyle(int style);
    bool nodesPageEnabled() const;
    bool linksPageEnabled() const;
    int currentPage() const;
    const std::vector<int>& EditedLinks() const { return editedLinks_; }

private:
    void changed();
    QTabWidget* pages_ = nullptr;
    QComboBox* cboxShape = nullptr;
    QSpinBox* SpinSize = nullptr;
    QPushButton* ColorBox1 = nullptr;
    QSpinBox* SpinSize2 = nullptr;
    QPushButton* ColorBox2 = nullptr;
    QComboBox* PStyle = nullptr;
    QLabel* SampleFont2 = nullptr;
    QRgb nodeColour_ = 0, linkColour_ = 0;
    LinkCanvas::Font nodeFont_, linkFont_;
    std::vector<int> editedLinks_;
    bool filling_ = false;
};
