// Bitmap work on images: crop, scale with an interpolation quality, round
// corners, reflections, masks, clip paths, gradient images, and drawing an
// image (stretched between its caps when it has them) with a painter. Each
// returns a new image at the source's scale and with the source's name (a
// thumbnail still says which picture it shows); the source never changes.
// Rectangles and sizes are in points unless they say pixels.
#pragma once

#include <vector>

#include <QPainter>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/Path.h"

namespace pellam::ui {

enum class InterpolationQuality { Default, None, Low, Medium, High };

QColor qColorOf(const Color& color);

// The part of the bitmap inside `pixelRect` (whole pixels, clipped to the
// bitmap); null when nothing of it is inside.
ImagePtr croppedImage(const Image& image, const Rect& pixelRect);
// Redrawn at `size` points. None and Low sample the nearest pixel; the
// others filter.
ImagePtr scaledImage(const Image& image, Size size, InterpolationQuality quality);
// Transparent outside the rounded rectangle that is inset by `border` points
// with corners of `radius` points.
ImagePtr roundedCornerImage(const Image& image, double radius, double border = 0);
// The image with `border` transparent points added around it.
ImagePtr transparentBorderImage(const Image& image, double border);
// The image upside down, `height` points of it (from the bottom edge), faded
// by a gradient mask from `topAlpha` at the top of the reflection to 0.
ImagePtr reflectedImage(const Image& image, double height, double topAlpha);
// The same reflection, `height` points cut to whole pixels, faded linearly
// from exactly `topAlpha` on its top row of pixels to exactly `bottomAlpha`
// on its bottom row. Null for no rows.
ImagePtr reflectedImage(const Image& image, double height, double topAlpha, double bottomAlpha);
// Whether the bitmap stores alpha. An alpha-only bitmap has no colour to be
// transparent over, so it does not count; nor does a placeholder.
bool hasAlphaChannel(const Image& image);
// The image itself when it has alpha; otherwise its pixels, as many of them
// and at the same scale (so it shows at the same size), with an alpha
// channel that is opaque everywhere. Null for a placeholder.
ImagePtr imageWithAlphaChannel(const ImagePtr& image);
// Shows the image where the mask shows: the mask's alpha when it has one,
// else its grey level (white shows, black hides). The mask is stretched over
// the image.
ImagePtr maskedImage(const Image& image, const Image& mask);
// Transparent outside the path (in points of the image).
ImagePtr clippedImage(const Image& image, const Path& path);
// A vertical gradient, top colour to bottom colour.
ImagePtr linearGradientImage(Size size, Color top, Color bottom, double scale);

// Draws the image into `target` (points of the painter), stretching only
// between the cap insets when it has them, so the caps keep their size.
void drawImage(QPainter& painter, const Image& image, const QRectF& target);

// The pieces an image of `pixels` is drawn in over `target`: one for an
// image without caps; for a stretchable one up to nine, corners unscaled,
// edges stretched one way and the middle both. Caps wider than the target
// are squeezed in proportion.
struct ImageSlice {
    QRectF source;  // pixels of the image
    QRectF target;  // points
};
std::vector<ImageSlice> imageSlices(const Image& image, QSize pixels, const QRectF& target);

QPainterPath qPathOf(const Path& path);

// Blurs premultiplied pixels in place, near enough to a Gaussian of `sigma`
// pixels (three box blurs each way); what lies beyond the edges counts as
// transparent. Shadows are made with it.
void blurImage(QImage& image, double sigma);

}  // namespace pellam::ui
