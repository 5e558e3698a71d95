/*
 * Allocates a bitmap, clears it and keeps a painter open on it. Callers draw in points and take
 * copies with image(). Both constructors settle the pixels before begin(), since the painter then
 * points at pixels_, which must not be replaced while it is active.
 */
#include "platform/uigfx/ImageContext.h"

#include <cmath>

#include "platform/uigfx/QtImage.h"

namespace pellam::ui {

ImageContext::ImageContext(Size size, bool opaque, double scale, double screenScale)
    : scale_(scale > 0 ? scale : screenScale) {
    // Part pixels round up, so 10.2 points at scale 2 give 21 pixels; the 1e-9 keeps a product
    // like 20.0000000001 at 20.
    const int w = static_cast<int>(std::ceil(std::max(0.0, size.width) * scale_ - 1e-9));
    const int h = static_cast<int>(std::ceil(std::max(0.0, size.height) * scale_ - 1e-9));
    pixels_ = QImage(w, h, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    pixels_.fill(opaque ? Qt::black : Qt::transparent);
    begin();
}

ImageContext::ImageContext(int pixelWidth, int pixelHeight, Layout layout) {
    const QImage::Format format = layout == Layout::Grey      ? QImage::Format_Grayscale8
                                  : layout == Layout::NoAlpha ? QImage::Format_RGB32
                                                              : QImage::Format_ARGB32_Premultiplied;
    pixels_ = QImage(std::max(0, pixelWidth), std::max(0, pixelHeight), format);
    pixels_.fill(layout == Layout::PremultipliedAlpha ? Qt::transparent : Qt::black);
    begin();
}

void ImageContext::begin() {
    // 72 dpi, so a font's points are the painter's points.
    pixels_.setDotsPerMeterX(2835);
    pixels_.setDotsPerMeterY(2835);
    painter_ = std::make_unique<QPainter>();
    // A context of no pixels still gets a painter object, so painter() has something to refer to,
    // but it is never begun.
    if (pixels_.isNull()) return;
    painter_->begin(&pixels_);
    painter_->setRenderHint(QPainter::Antialiasing);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform);
    painter_->scale(scale_, scale_);
}

ImagePtr ImageContext::image() {
    if (pixels_.isNull()) return nullptr;
    // A copy of what is drawn so far; drawing may go on.
    return imageFromQImage(pixels_.copy(), scale_);
}

}  // namespace pellam::ui
