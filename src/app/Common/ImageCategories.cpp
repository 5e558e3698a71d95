/*
 * Resizes, crops, borders and rounds images by painting them with Qt into fresh bitmaps; the
 * sources stay untouched. A resize by content mode works out a size, then a transform for the
 * orientation, and ends in the one function that draws. A thumbnail chains the rest: fill, crop to
 * a square, add a border, round the corners. A step that cannot produce an image returns null, so
 * a chain checks for null before it dereferences a result.
 */
#include "app/Common/ImageCategories.h"

#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

#include "platform/uigfx/QtImage.h"

namespace pellam::app {

namespace {

// The largest side a resize draws, in pixels.
constexpr double kMaxSide = 16384;

// The orientations that show the stored pixels a quarter turn round, so width and height trade
// places between the stored image and the shown one.
bool isSideways(ImageOrientation o) {
    return o == ImageOrientation::Left || o == ImageOrientation::Right ||
           o == ImageOrientation::LeftMirrored || o == ImageOrientation::RightMirrored;
}

// A painter-ready format with the source's layout: alpha kept when it has
// alpha, none when it has none, grey stays grey.
QImage::Format formatLike(const QImage& source) {
    // Grey is tested first because it has no alpha channel and would otherwise come out as RGB32.
    if (source.format() == QImage::Format_Grayscale8) return QImage::Format_Grayscale8;
    return source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// A bitmap context's fresh pixels: all zero.
QImage blankLike(QSize size, QImage::Format format) {
    QImage out(size, format);
    // A new QImage holds uninitialised pixels. Zero means transparent in the alpha format and
    // black in the others.
    out.fill(0);
    return out;
}

void setQuality(QPainter& painter, ui::InterpolationQuality quality) {
    // Qt has a single smoothing switch, so the qualities fall into two groups: None and Low draw
    // unsmoothed, anything else smoothed.
    const bool smooth = quality != ui::InterpolationQuality::None && quality != ui::InterpolationQuality::Low;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

// Draws the pixels into `rect` of the bottom-left space as that platform
// draws an image: upright there, so its first row lands at the rectangle's
// top (the larger y).
void drawInBottomLeftSpace(QPainter& painter, const QImage& pixels, const QRectF& rect) {
    painter.save();
    // Flips the rectangle within itself: y becomes 2 * rect.y + height - y. With y 10 and height
    // 30, 10 goes to 40 and 40 to 10, so the image keeps its place and only its rows turn over.
    painter.translate(0, 2 * rect.y() + rect.height());
    painter.scale(1, -1);
    painter.drawImage(rect, pixels);
    painter.restore();
}

}  // namespace

ui::Size OrientedImage::size() const {
    if (!image) return {};
    // Stored pixels of 40 by 30 that lie sideways are shown, and reported, as 30 by 40.
    return isSideways(orientation) ? ui::Size{image->size.height, image->size.width} : image->size;
}

ui::ImagePtr UIImageResize::croppedImage(const ui::Image& image, const ui::Rect& bounds) {
    return ui::croppedImage(image, bounds);
}

ui::ImagePtr UIImageResize::resizedImage(const OrientedImage& image, ui::Size newSize,
                                         ui::InterpolationQuality quality) {
    if (!image.image) return nullptr;
    // newSize is the size as shown, after the turn; the transposed flag tells the drawing to swap
    // the sides back for the stored pixels.
    return resizedImageTransform(*image.image, newSize, transformForOrientation(image.orientation, newSize),
                                 isSideways(image.orientation), quality);
}

ui::ImagePtr UIImageResize::resizedImageTransform(const ui::Image& image, ui::Size newSize,
                                                  const QTransform& transform, bool drawTransposed,
                                                  ui::InterpolationQuality quality) {
    const QImage source = ui::qImageOf(image);
    // An image of no size (a placeholder) gives infinite ratios, and a size
    // past any bitmap is no size to draw: neither may reach the integer
    // conversion below.
    if (source.isNull() || !(newSize.width > 0 && newSize.width <= kMaxSide) ||
        !(newSize.height > 0 && newSize.height <= kMaxSide))
        return nullptr;
    // Whole pixels from here on: the bitmap and the drawing rectangle both come from this rounded
    // size.
    const ui::Rect newRect = ui::Rect(0, 0, newSize.width, newSize.height).integral();
    const int width = static_cast<int>(newRect.size.width);
    const int height = static_cast<int>(newRect.size.height);
    // The rectangle is in the space before the quarter turn. For a Left image shown at 30 by 40 it
    // is 40 by 30, and the transform takes its corner (40, 30) to (0, 40), so it fills the bitmap
    // exactly.
    const QRectF drawRect = drawTransposed ? QRectF(0, 0, newRect.size.height, newRect.size.width)
                                           : QRectF(0, 0, newRect.size.width, newRect.size.height);

    QImage out = blankLike({width, height}, formatLike(source));
    QPainter painter(&out);
    // Into the bottom-left space the transform is written for.
    painter.translate(0, height);
    painter.scale(1, -1);
    // Combining keeps the flip set above; replacing it would lose the bottom-left space. Points go
    // through the orientation transform first, then the flip.
    painter.setWorldTransform(transform, true);
    setQuality(painter, quality);
    drawInBottomLeftSpace(painter, source, drawRect);
    // The painter must let go of the bitmap before it is moved away.
    painter.end();
    return ui::imageFromQImage(std::move(out), 1, image.name);
}

// Maps the drawing rectangle, in bottom-left space, back onto the new size. Each call on a
// QTransform acts on points before the earlier ones, so a mirrored orientation is mirrored first
// and then turned. The translations bring the result back to the positive side: Down turns (x, y)
// into (-x, -y), then into (w - x, h - y).
QTransform UIImageResize::transformForOrientation(ImageOrientation orientation, ui::Size newSize) {
    const double w = newSize.width;
    const double h = newSize.height;
    constexpr double pi = std::numbers::pi;
    QTransform t;
    switch (orientation) {
        case ImageOrientation::Down:
        case ImageOrientation::DownMirrored:
            t.translate(w, h);
            t.rotateRadians(pi);
            break;
        case ImageOrientation::Left:
        case ImageOrientation::LeftMirrored:
            t.translate(w, 0);
            t.rotateRadians(pi / 2);
            break;
        case ImageOrientation::Right:
        case ImageOrientation::RightMirrored:
            t.translate(0, h);
            t.rotateRadians(-pi / 2);
            break;
        case ImageOrientation::Up:
        case ImageOrientation::UpMirrored:
            break;
    }
    switch (orientation) {
        case ImageOrientation::UpMirrored:
        case ImageOrientation::DownMirrored:
            t.translate(w, 0);
            t.scale(-1, 1);
            break;
        case ImageOrientation::LeftMirrored:
        case ImageOrientation::RightMirrored:
            // The mirror happens before the quarter turn, where the image is still h wide, so x
            // becomes h - x and not w - x.
            t.translate(h, 0);
            t.scale(-1, 1);
            break;
        default:
            break;
    }
    return t;
}

ui::ImagePtr UIImageResize::resizedImageWithContentMode(const OrientedImage& image, int contentMode,
                                                        ui::Size bounds, ui::InterpolationQuality quality) {
    const ui::Size size = image.size();
    // The ratios use the size as shown, so a sideways image is measured with its sides already
    // swapped.
    const double horizontal = bounds.width / size.width;
    const double vertical = bounds.height / size.height;
    // A 200 by 100 image in 50 by 50 has ratios 0.25 and 0.5: fit takes the smaller and gives 50
    // by 25, fill the larger and gives 100 by 50. Any other mode throws, even when there is no
    // image.
    double ratio = 0;
    if (contentMode == kContentModeScaleAspectFit)
        ratio = std::min(horizontal, vertical);
    else if (contentMode == kContentModeScaleAspectFill)
        ratio = std::max(horizontal, vertical);
    else
        throw std::invalid_argument("Unsupported content mode: " + std::to_string(contentMode));
    // A zero side makes its ratio infinite, and zero times infinity is not a number; the range
    // test in resizedImageTransform is written so that this fails it too and gives null.
    return resizedImage(image, {size.width * ratio, size.height * ratio}, quality);
}

// The border goes outside the square, so the result measures thumbnailSize + 2 * borderSize a
// side: 54 for a thumbnail of 50 with a border of 2.
ui::ImagePtr UIImageResize::thumbnailImage(const OrientedImage& image, int thumbnailSize, unsigned borderSize,
                                           unsigned cornerRadius, ui::InterpolationQuality quality) {
    const double side = thumbnailSize;
    const auto resized =
        resizedImageWithContentMode(image, kContentModeScaleAspectFill, {side, side}, quality);
    if (!resized) return nullptr;
    // Fill leaves at least one side longer than the square unless the image is square itself; the
    // crop takes the middle. From 100 by 50 with side 50 it starts at x 25.
    const ui::Rect square(std::round((resized->size.width - side) / 2),
                          std::round((resized->size.height - side) / 2), side, side);
    auto thumbnail = croppedImage(*resized, square);
    if (!thumbnail) return nullptr;
    if (borderSize != 0) thumbnail = UIImageAlpha::transparentBorderImage(*thumbnail, borderSize);
    if (!thumbnail) return nullptr;
    // The border size goes along so that the corners are rounded on the picture and not on the
    // outer edge of the border.
    return UIImageRoundedCorner::roundedCornerImage(*thumbnail, static_cast<int>(cornerRadius),
                                                    static_cast<int>(borderSize));
}

// Judges by the pixel format, not the pixels: an image with an alpha channel counts even when
// every pixel is opaque.
bool UIImageAlpha::hasAlpha(const ui::Image& image) {
    const QImage pixels = ui::qImageOf(image);
    // An alpha-only bitmap has no colour to be transparent over.
    return !pixels.isNull() && pixels.format() != QImage::Format_Alpha8 && pixels.hasAlphaChannel();
}

ui::ImagePtr UIImageAlpha::imageWithAlpha(const ui::ImagePtr& image) {
    if (!image) return nullptr;
    // The caller gets the same object back here, not a copy.
    if (hasAlpha(*image)) return image;
    const QImage source = ui::qImageOf(*image);
    if (source.isNull()) return nullptr;
    QImage out = blankLike(source.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    painter.drawImage(0, 0, source);
    painter.end();
    return ui::imageFromQImage(std::move(out), 1, image->name);
}

ui::ImagePtr UIImageAlpha::transparentBorderImage(const ui::Image& image, unsigned borderSize) {
    const QImage source = ui::qImageOf(image);
    if (source.isNull()) return nullptr;
    const int b = static_cast<int>(borderSize);
    const QSize size(source.width() + 2 * b, source.height() + 2 * b);
    // For an opaque source this format has no alpha, so the border is plain black at this point
    // and depends on the mask below to become transparent.
    QImage out = blankLike(size, formatLike(source));
    QPainter painter(&out);
    painter.drawImage(QRect(b, b, source.width(), source.height()), source);
    painter.end();
    const auto drawn = ui::imageFromQImage(std::move(out), 1, image.name);
    const auto mask = ui::imageFromQImage(newBorderMask(borderSize, size));
    return ui::maskedImage(*drawn, *mask);
}

// The size is the outer one, border included. For 54 by 54 with a border of 2, the white part is
// 50 by 50 starting at (2, 2).
QImage UIImageAlpha::newBorderMask(unsigned borderSize, QSize size) {
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(Qt::black);
    const int b = static_cast<int>(borderSize);
    QPainter painter(&mask);
    painter.fillRect(QRect(b, b, size.width() - 2 * b, size.height() - 2 * b), Qt::white);
    painter.end();
    return mask;
}

ui::ImagePtr UIImageRoundedCorner::roundedCornerImage(const ui::Image& image, int cornerSize,
                                                      int borderSize) {
    const auto copy = UIImageAlpha::imageWithAlpha(std::make_shared<ui::Image>(image));
    if (!copy) return nullptr;
    const QImage source = ui::qImageOf(*copy);
    QImage out = blankLike(source.size(), QImage::Format_ARGB32_Premultiplied);
    const double b = borderSize;
    // The picture without its border; a border of 0 makes it the whole image.
    const QRectF inner(b, b, source.width() - 2 * b, source.height() - 2 * b);
    QPainterPath clip;
    if (cornerSize == 0)
        clip.addRect(inner);
    else
        clip.addRoundedRect(inner, cornerSize, cornerSize);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    // The clip has to be set before drawing. What lies outside it, the border and the cut corners,
    // keeps the zero pixels and so stays transparent.
    painter.setClipPath(clip);
    painter.drawImage(0, 0, source);
    painter.end();
    return ui::imageFromQImage(std::move(out), 1, image.name);
}

}  // namespace pellam::app
