// A drawing surface that becomes an image: the image context of the phone
// platform (a size in points, opaque or not, a scale) and its bitmap
// contexts (whole pixels with a chosen layout). Draw through painter(),
// whose units are points; image() takes what is drawn so far.
#pragma once

#include <memory>

#include <QImage>
#include <QPainter>

#include "platform/ui/Image.h"

namespace pellam::ui {

class ImageContext {
  public:
    enum class Layout {
        // 8 bits a component with alpha, premultiplied.
        PremultipliedAlpha,
        // 8 bits a component, no alpha.
        NoAlpha,
        // One 8-bit grey channel, no alpha (the masks are made in these).
        Grey,
    };

    // `scale` 0 takes the screen's, which callers pass in as `screenScale`.
    // A context starts transparent, or black when opaque or without alpha.
    ImageContext(Size size, bool opaque, double scale, double screenScale = 2);
    // Whole pixels in the given layout, at scale 1.
    ImageContext(int pixelWidth, int pixelHeight, Layout layout);
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    QPainter& painter() { return *painter_; }
    double scale() const { return scale_; }
    // Null for a context of no pixels.
    ImagePtr image();

  private:
    void begin();

    QImage pixels_;
    double scale_ = 1;
    std::unique_ptr<QPainter> painter_;
};

}  // namespace pellam::ui
