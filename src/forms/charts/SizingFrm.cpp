/*
 * Turns four slider positions into sizes for a link diagram. A slider move makes ApplyChanges copy
 * the positions into sizing_ and call onChange with the slider's index; applyTo, given that index,
 * writes the sizes to the blocks or lines concerned. The constructor reads stored sizes from the
 * ini file and the Close button writes them back. The index is shared throughout: it is the place
 * in rows, in sliders_ and in the Slider enum, so the three must keep the same order.
 */
#include "forms/charts/SizingFrm.h"

#include <QDir>
#include <QFormLayout>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "core/KMiscFolders.h"
#include "platform/runtime/IniFiles.h"

namespace {
// An empty path means there is no settings folder; loading and saving then do nothing.
QString sizingFile() { return KMisc::IniPath.isEmpty() ? QString() : QDir(KMisc::IniPath).filePath(QStringLiteral("Lexmetra.ini")); }
}  // namespace

TSizingDlg::TSizingDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SizingDlg"));
    setWindowTitle(QStringLiteral("Sizing"));
    auto* form = new QFormLayout;
    const struct {
        const char* name;
        const char* caption;
        int lo, hi, at;
    } rows[4] = {{"NodeSize", "Node:", 1, 100, 30},
                 {"NodeTextSize", "Node Text:", 3, 30, 8},
                 {"EdgeTextSize", "Link Text:", 3, 30, 5},
                 {"EdgeSize", "Link:", 1, 40, 10}};
    for (int i = 0; i < 4; ++i) {
        sliders_[i] = new QSlider(Qt::Horizontal, this);
        sliders_[i]->setObjectName(QString::fromLatin1(rows[i].name));
        sliders_[i]->setRange(rows[i].lo, rows[i].hi);
        sliders_[i]->setValue(rows[i].at);
        form->addRow(QString::fromLatin1(rows[i].caption), sliders_[i]);
        // Connected only after the range and value are set: ApplyChanges reads all four sliders,
        // and those of later rows are still null at this point.
        connect(sliders_[i], &QSlider::valueChanged, this, [this, i] { ApplyChanges(i); });
    }
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("CloseBtn"));
    connect(close, &QPushButton::clicked, this, &TSizingDlg::CloseBtnClick);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(close, 0, Qt::AlignRight);
    LoadSettings();
}

void TSizingDlg::LoadSettings() {
    const QString file = sizingFile();
    if (file.isEmpty()) return;
    try {
        kv::rt::TMemIniFile ini(file);
        sizing_.read(ini);
    } catch (const std::exception&) {
        // An unreadable file gives the defaults.
    }
}

void TSizingDlg::SaveSettings() {
    const QString file = sizingFile();
    if (file.isEmpty()) return;
    try {
        kv::rt::TMemIniFile ini(file);
        sizing_.write(ini);
        ini.UpdateFile();
    } catch (const std::exception&) {
        // The sizes stay for this run.
    }
}

void TSizingDlg::CloseBtnClick() {
    // ApplyChanges has already put the positions in sizing_, and SaveSettings catches its own file
    // errors, so the dialog closes even when nothing could be written.
    SaveSettings();
    accept();
}

void TSizingDlg::showFor(const LinkDiagram::TLinkDiagram& d) {
    filling_ = true;
    sliders_[NodeSizeSlider]->setValue(sizing_.nodeSize);
    sliders_[NodeTextSlider]->setValue(sizing_.nodeTextSize);
    sliders_[LinkTextSlider]->setValue(sizing_.linkTextSize);
    // The slider holds tenths of the factor: 1.5 becomes position 15, and the range of 1 to 40
    // covers 0.1 to 4.0. Rounding keeps a product just below a whole number from losing a step.
    sliders_[LinkSlider]->setValue(int(std::lround(d.sizing.linkWidthFactor * 10)));
    filling_ = false;
    exec();
}

void TSizingDlg::setSlider(Slider which, int position) { sliders_[which]->setValue(position); }

void TSizingDlg::ApplyChanges(int which) {
    sizing_.nodeSize = sliders_[NodeSizeSlider]->value();
    sizing_.nodeTextSize = sliders_[NodeTextSlider]->value();
    sizing_.linkTextSize = sliders_[LinkTextSlider]->value();
    sizing_.linkWidthFactor = sliders_[LinkSlider]->value() / 10.0;
    // The callback waits for a visible dialog, so positions set before it is shown change sizing_
    // only.
    if (!filling_ && isVisible() && onChange) onChange(which);
}

void TSizingDlg::applyTo(LinkDiagram::TLinkDiagram& d, int which) const {
    d.sizing = sizing_;
    LinkCanvas::TCanvas& c = d.canvas;
    switch (which) {
    case NodeSizeSlider:
        for (int i = 0; i < c.blockCount(); ++i) {
            c.block(i).width = c.block(i).height = sizing_.nodeSize;
            c.block(i).text.font.size = sizing_.nodeTextSize;
        }
        break;
    case NodeTextSlider:
        for (int i = 0; i < c.blockCount(); ++i) c.block(i).text.font.size = sizing_.nodeTextSize;
        break;
    case LinkTextSlider:
        for (int k = 0; k < c.lineCount(); ++k) c.line(k).text.font.size = sizing_.linkTextSize;
        break;
    default:
        for (int k = 0; k < c.lineCount(); ++k) {
            LinkCanvas::Line& l = c.line(k);
            // A line whose size comes out as zero or less is still drawn, in light grey with width
            // 1; a size of 3 gives a darker grey line of width 3.
            const int w = d.GetEdgeSize(LinkDiagram::TLinkDiagram::shownValue(l));
            l.pen = w <= 0 ? qRgb(192, 192, 192) : qRgb(128, 128, 128);
            l.penWidth = w <= 0 ? 1 : w;
        }
    }
}
