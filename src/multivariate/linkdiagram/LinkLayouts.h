#pragma once

// The three placements of the link-analysis diagram: the force-directed layout (our own
// spring-and-charge engine with the page's six parameters, its step event, Stop, the damping
// decay and the retry), the circle with its exchange search, and multidimensional scaling.
// All work on the diagram's canvas without a window; the window passes its view size and the
// hooks that let the message loop run.

#include "multivariate/linkdiagram/LinkDiagram.h"

#include <QPointF>
#include <QString>

#include <array>
#include <functional>
#include <stdexcept>

namespace LinkLayouts {

// The six parameters, as the page's hidden boxes hold them.
struct ForceParameters {
    int DisplacementThreshold = 2;
    int DefaultSpringLength = 200;
    int MaxIterations = 5000;
    double Damping = 0.7;
    int RepulsionConstant = 100000;
    double AttractionConstant = 0.2;
};

class EForceLayout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The force-directed computation: nodes repel one another with RepulsionConstant / d², links
// pull their ends towards DefaultSpringLength with AttractionConstant × (d − length); each node
// moves by its velocity, which keeps Damping of itself from one iteration to the next, and no
// node moves farther in one iteration than a limit that starts at one spring length and cools
// by 2 % an iteration. The run ends when no node moved DisplacementThreshold or more, or when
// MaxIterations is reached;
// Damping and MaxIterations are read anew at every iteration, so the step event can change
// them. Repulsion is left out beyond four spring lengths, where it no longer shapes the
// drawing, which keeps an iteration close to linear in the number of nodes.
class TForceLayout {
public:
    explicit TForceLayout(const ForceParameters& p) : params_(p) {}
    double Damping() const { return params_.Damping; }
    void setDamping(double d) { params_.Damping = d; }
    int MaxIterations() const { return params_.MaxIterations; }
    void setMaxIterations(int n) { params_.MaxIterations = n; }
    int iterations() const { return iterations_; }
    // The positions reached (block centres), in canvas order.
    const std::vector<QPointF>& positions() const { return pos_; }
    // Called after every iteration.
    std::function<void(TForceLayout&)> OnStep;
    // Raises EForceLayout when the positions stop being numbers; the canvas keeps the positions
    // reached before.
    void execute(LinkCanvas::TCanvas& canvas);
    // Copies the current positions into the canvas (left and top from the centres).
    void copyTo(LinkCanvas::TCanvas& canvas) const;

private:
    void iterate(const LinkCanvas::TCanvas& canvas);
    ForceParameters params_;
    int iterations_ = 0;
    double lastMove_ = 0;
    std::vector<QPointF> pos_, vel_;
};

// What the page does around a force run.
struct ForceHooks {
    // Seconds since some fixed moment; the step event accepts a step every 0.432 s.
    std::function<double()> now;
    // Lets waiting events run (the "Stop" button may set the stop flag meanwhile).
    std::function<void()> processEvents;
    // Every second accepted step: the positions reached are on the canvas, to be shown.
    std::function<void()> repaint;
    // Set by "Stop".
    bool* stop = nullptr;
    // The view's size for the fitting.
    double viewWidth = 800, viewHeight = 600;
    // Looked at after every iteration of every run (run numbers from 1), before the step event;
    // true makes the engine fail there, as a diverging computation would.
    std::function<bool(int run, const TForceLayout& layout)> failAt;
};

// The page's force layout: circular start on a small fresh diagram, numbering of components
// and joining links, the run with its step event, the retry with lower damping when the engine
// fails, the removal of the joining links, the turn to a wider-than-tall drawing and the final
// fit. The parameters' damping and attraction are reset to 0.7 and 0.2 after every run.
// Returns the number of runs made (more than 1 after retries).
int ApplyForce(LinkDiagram::TLinkDiagram& d, ForceParameters& params, const ForceHooks& hooks);

// The plain circle in canvas order, then fit and centre.
void CirclePlacement(LinkDiagram::TLinkDiagram& d, double viewWidth, double viewHeight);
// The circular layout: the circle, then passes of exchanges that keep an exchange unless it
// raises the weighted length of the links. userCall: three passes and LastLayout 3; otherwise
// two passes and LastLayout unchanged. refresh is called at most about once a second.
void CircularLayout(LinkDiagram::TLinkDiagram& d, bool userCall, double viewWidth, double viewHeight,
                    const std::function<void()>& refresh = {});
// The cost the exchanges lower: the sum over links of weight × ((x1 − x2) + (y1 − y2))².
double CircularCost(const std::vector<QPointF>& centres, const std::vector<std::array<double, 3>>& links);

// Scaling of the node distance matrix into two dimensions; false (with the message "Cannot
// generate MDS with less than 5 items") when there are fewer than five nodes.
bool MdsLayout(LinkDiagram::TLinkDiagram& d, double viewWidth, double viewHeight);

}  // namespace LinkLayouts
