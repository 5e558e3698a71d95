// Renders a view and everything in it into an image with a software
// painter: backgrounds, borders and corner radii (clipping where the layer
// masks to its bounds), mask layers, contents images, gradient layers,
// labels' text, switches, page controls and spinners, and what views draw
// themselves. It reads model values, not what an animation
// shows mid-way. Opacity multiplies per layer rather than compositing a
// group, which only differs where translucent siblings overlap.
#pragma once

#include <QImage>
#include <QPainter>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace pellam::ui {

// What drawRect draws into when a view is rendered here.
class PainterDrawContext : public DrawContext {
  public:
    explicit PainterDrawContext(QPainter& painter) : painter_(painter) {}
    QPainter& painter() const { return painter_; }

  private:
    QPainter& painter_;
};

// The view's bounds at `scale` pixels per point, transparent where nothing
// is drawn.
QImage renderViewToQImage(View& view, double scale);
ImagePtr renderViewToImage(View& view, double scale);

}  // namespace pellam::ui
