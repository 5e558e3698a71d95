// Renders a view and everything in it into an image with a software
// painter: shadows, backgrounds, borders (above the sublayers) and corner
// radii (clipping where the layer masks to its bounds), mask layers,
// contents images (stretched between their caps), gradient layers, labels'
// text, switches, page controls and spinners, and what views draw
// themselves. A translucent layer fades as one picture with everything in
// it. It reads model values, not what an animation shows mid-way.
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
    QPainter& painter() const {
        used_ = true;
        return painter_;
    }
    // Whether drawRect asked for the painter: a view that never does draws
    // nothing of its own.
    bool used() const { return used_; }

  private:
    QPainter& painter_;
    mutable bool used_ = false;
};

// The view's bounds at `scale` pixels per point, transparent where nothing
// is drawn.
QImage renderViewToQImage(View& view, double scale);
ImagePtr renderViewToImage(View& view, double scale);
// The part `area` (in the view's bounds' coordinates) of the view and of
// what it draws outside its bounds, as if the view were opaque: for a
// caller that shows the picture at the view's alpha itself.
QImage renderViewAreaToQImage(View& view, double scale, const Rect& area);

// Where a layer and what is in it can draw, in the layer's bounds'
// coordinates: its bounds, and unless it masks to them its contents and
// sublayers reaching outside; its shadow as far as the blur carries.
Rect drawnExtent(const Layer& layer);

}  // namespace pellam::ui
