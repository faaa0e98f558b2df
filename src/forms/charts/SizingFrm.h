#pragma once

// The sizing dialog: node size, node text size, link text size and the link-width factor,
// applied to the diagram while the sliders move. The first three are kept in "Lexmetra.ini"
// in the per-user settings folder, section "Link".

#include <QDialog>

#include <functional>

#include "multivariate/linkdiagram/LinkDiagram.h"

class QSlider;

class TSizingDlg : public QDialog {
    Q_OBJECT
public:
    enum Slider { NodeSizeSlider, NodeTextSlider, LinkTextSlider, LinkSlider };
    explicit TSizingDlg(QWidget* parent = nullptr);

    int nodeSize() const { return sizing_.nodeSize; }
    int nodeTextSize() const { return sizing_.nodeTextSize; }
    int linkTextSize() const { return sizing_.linkTextSize; }
    // Sets the sliders from the diagram and shows the dialog modally.
    void showFor(const LinkDiagram::TLinkDiagram& d);
    // Moves a slider as the user would.
    void setSlider(Slider which, int position);
    // What a slider change does to the diagram.
    void applyTo(LinkDiagram::TLinkDiagram& d, int which) const;
    std::function<void(int which)> onChange;
    void LoadSettings();
    void SaveSettings();
    void CloseBtnClick();

private:
    void ApplyChanges(int which);
    LinkDiagram::Sizing sizing_;
    QSlider* sliders_[4] = {};
    bool filling_ = false;
};
