#pragma once

// The circular dendrogram's tool window ("Length of tree:", "Connection:", "Font size
// adjustment:"), which also draws the co-occurrence window's clustering around a circle into the
// picture that window owns and turns clicks on it into a highlighted cluster. Its options are
// kept in the program settings.

#include "multivariate/clusterviews/CircularDendrogram.h"

#include <QDialog>
#include <QImage>

#include <functional>

class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;

class TCircularDendrogram : public QDialog {
    Q_OBJECT
public:
    // FormCreate: the options from the program settings.
    explicit TCircularDendrogram(QWidget* parent);
    // FormDestroy: the options go back to the program settings.
    ~TCircularDendrogram() override;

    // Loads a clustering to draw into image: the leaf-order file's lines, the smallest run kept
    // as a cluster, the number of clusters and the agglomeration lines.
    void Create(QLabel* image, const QStringList& mapList, int minItems, int numClusters, const QStringList& order);
    // The controls' options, then a drawing; nothing while the co-occurrence window is not shown.
    void AdjustCircularOptions();
    void SetOptions(int linkStyle, bool curved, bool bars);
    void Redraw();
    // A mouse-down at (x, y) of the picture: the cluster under it is highlighted, or the
    // highlight cleared; the picture is drawn again.
    void SelectCluster(int x, int y);
    void setBars(bool on) { options_.bars = on; }
    // Whether the co-occurrence window is there to draw into.
    std::function<bool()> ownerShown;
    // The names of the highlighted cluster after a click (empty: cleared).
    std::function<void(const QStringList& names)> clusterSelected;

    const CircularDendrogram::Clustering& clustering() const { return clustering_; }
    const CircularDendrogram::Layout& layout() const { return layout_; }
    const CircularDendrogram::Options& options() const { return options_; }
    const QImage& picture() const { return picture_; }

    QSlider* TrackBar1 = nullptr;      // "Length of tree:"
    QRadioButton* isStraight = nullptr;
    QRadioButton* isElliptical = nullptr;  // "Curved"
    QRadioButton* ToCenter = nullptr;      // "Curved to center"
    QSpinBox* FontSizeAdj = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* image_ = nullptr;
    CircularDendrogram::Clustering clustering_;
    CircularDendrogram::Options options_;
    CircularDendrogram::Layout layout_;
    QImage picture_;
};
