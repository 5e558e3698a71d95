/*
 * Makes new images from existing ones and draws images with stretchable middles. The image
 * functions unwrap an Image to its QImage, work on premultiplied 32-bit pixels where they paint,
 * and wrap the result with the source's scale and name. Sizes, radii and borders come in points
 * and are multiplied by the scale, while croppedImage() takes pixels. A result without pixels is a
 * null pointer, so callers have to check. blurImage() differs in that it changes the QImage it is
 * given.
 */
#include "platform/uigfx/ImageOps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <QLinearGradient>
#include <QPainterPath>

#include "platform/uigfx/QtImage.h"

namespace pellam::ui {

namespace {

// One known format lets the callers treat a pixel as a QRgb and gives the painter an alpha channel
// to composite with. A null image stays null, which the callers test for.
QImage argb(const Image& image) {
    return qImageOf(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The fill is needed because a new QImage holds uninitialised memory, and several callers paint
// only part of it.
QImage blank(QSize size) {
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    return out;
}

// Rounds to the nearest pixel: 10.2 points at scale 2 are 20.4, so 20 pixels.
QSize pixelSize(Size points, double scale) {
    return {static_cast<int>(std::lround(points.width * scale)),
            static_cast<int>(std::lround(points.height * scale))};
}

ImagePtr withPixels(QImage pixels, const Image& like) {
    return imageFromQImage(std::move(pixels), like.scale, like.name);
}

// The half-widths of three box blurs that together come within a few
// percent of a Gaussian of `sigma`.
std::array<int, 3> boxRadii(double sigma) {
    constexpr int n = 3;
    // Box widths must be odd to have a centre pixel, so the widths used are an odd number and the
    // next odd one. For sigma 2 the root is 4.12, floored to 4 and lowered to 3, with 5 above it.
    // The ideal count of narrow boxes is 1.5, rounded to 2, so the widths 3, 3, 5 give the radii
    // 1, 1, 2.
    int lower = static_cast<int>(std::floor(std::sqrt(12 * sigma * sigma / n + 1)));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double ideal =
        (12 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const long lowerCount = std::lround(ideal);
    std::array<int, 3> radii{};
    for (int i = 0; i < n; ++i) radii[i] = ((i < lowerCount ? lower : upper) - 1) / 2;
    return radii;
}

// One box blur along a line of premultiplied pixels, `stride` apart.
void boxBlurLine(QRgb* line, int count, int stride, int radius, std::vector<QRgb>& copy) {
    if (radius <= 0) return;
    copy.resize(count);
    // The line is overwritten as the window moves, so the sums must read the untouched values from
    // a copy. The caller passes the same vector for each line to avoid allocating anew.
    for (int i = 0; i < count; ++i) copy[i] = line[i * stride];
    const int width = 2 * radius + 1;
    int sum[4] = {0, 0, 0, 0};
    auto add = [&](int i, int sign) {
        // Pixels beyond the ends count as transparent while the divisor stays the full width, so
        // content at an end fades out.
        if (i < 0 || i >= count) return;
        const QRgb p = copy[i];
        sum[0] += sign * qAlpha(p);
        sum[1] += sign * qRed(p);
        sum[2] += sign * qGreen(p);
        sum[3] += sign * qBlue(p);
    };
    // The window starts centred on pixel 0 and then slides by one pixel at a time, which makes the
    // cost per pixel independent of the radius. With radius 1, a single alpha of 255 among zeros
    // becomes three values of 85.
    for (int i = -radius; i <= radius; ++i) add(i, 1);
    for (int i = 0; i < count; ++i) {
        auto mean = [&](int s) { return (s + width / 2) / width; };
        line[i * stride] = qRgba(mean(sum[1]), mean(sum[2]), mean(sum[3]), mean(sum[0]));
        add(i - radius, -1);
        add(i + radius + 1, 1);
    }
}

}  // namespace

QColor qColorOf(const Color& c) {
    QColor q;
    // Components outside 0 to 1 are moved to the nearer end, so 1.2 counts as 1.
    q.setRgbF(
        static_cast<float>(std::clamp(c.red, 0.0, 1.0)), static_cast<float>(std::clamp(c.green, 0.0, 1.0)),
        static_cast<float>(std::clamp(c.blue, 0.0, 1.0)), static_cast<float>(std::clamp(c.alpha, 0.0, 1.0)));
    return q;
}

// Blurs in place, with sigma in pixels. The image keeps its size, so anything the blur carries
// past the edge is lost; a caller that wants the whole halo has to leave a transparent margin.
void blurImage(QImage& image, double sigma) {
    if (image.isNull() || sigma < 0.2) return;
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const std::array<int, 3> radii = boxRadii(sigma);
    // Each pass moves colour by at most its radius, so the three together reach the sum of the
    // radii: 4 pixels for sigma 2.
    const int spread = radii[0] + radii[1] + radii[2];
    // Only the part that holds something, and as far as the blur carries it.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Every pixel is transparent, so there is nothing to spread.
    if (right < 0) return;
    const QRect area =
        QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-spread, -spread, spread, spread) &
        image.rect();
    auto* pixels = reinterpret_cast<QRgb*>(image.bits());
    // Steps between rows are counted in pixels here, not bytes, since the pointer is a QRgb
    // pointer.
    const int stride = static_cast<int>(image.bytesPerLine() / sizeof(QRgb));
    std::vector<QRgb> copy;
    // A box blur separates into rows and columns, so each radius runs once across and once down
    // the area.
    for (int radius : radii) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            boxBlurLine(pixels + y * stride + area.left(), area.width(), 1, radius, copy);
        for (int x = area.left(); x <= area.right(); ++x)
            boxBlurLine(pixels + area.top() * stride + x, area.height(), stride, radius, copy);
    }
}

// The path keeps the units of its bounds; a caller working in pixels has to scale the painter. Any
// kind other than a rounded rectangle or an ellipse becomes the plain rectangle.
QPainterPath qPathOf(const Path& path) {
    const QRectF r(path.bounds.origin.x, path.bounds.origin.y, path.bounds.size.width,
                   path.bounds.size.height);
    QPainterPath p;
    switch (path.kind) {
        case Path::Kind::RoundedRect:
            p.addRoundedRect(r, path.cornerRadius, path.cornerRadius);
            break;
        case Path::Kind::Ellipse:
            p.addEllipse(r);
            break;
        default:
            p.addRect(r);
    }
    return p;
}

ImagePtr croppedImage(const Image& image, const Rect& pixelRect) {
    const QImage source = qImageOf(image);
    const Rect whole = pixelRect.integral();
    const QRect wanted(static_cast<int>(whole.origin.x), static_cast<int>(whole.origin.y),
                       static_cast<int>(whole.size.width), static_cast<int>(whole.size.height));
    // Only the overlap is kept, so the result can be smaller than asked: a 10 by 10 rectangle at
    // (5, 5) in a 10 by 10 image gives 5 by 5. No overlap gives null.
    const QRect inside = wanted.intersected(source.rect());
    if (inside.isEmpty()) return nullptr;
    return withPixels(source.copy(inside), image);
}

// The size is in points at the image's own scale, so 50 by 50 at scale 2 gives 100 by 100 pixels.
// The picture is stretched to fill it, whatever its proportions.
ImagePtr scaledImage(const Image& image, Size size, InterpolationQuality quality) {
    const QSize target = pixelSize(size, image.scale);
    if (target.isEmpty() || qImageOf(image).isNull()) return nullptr;
    const bool smooth = quality != InterpolationQuality::None && quality != InterpolationQuality::Low;
    QImage out = blank(target);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(target)), argb(image));
    // The painter has to let go of the bitmap before it is moved into the result.
    painter.end();
    return withPixels(std::move(out), image);
}

ImagePtr roundedCornerImage(const Image& image, double radius, double border) {
    const QImage source = argb(image);
    if (source.isNull()) return nullptr;
    const double s = image.scale;
    QImage out = blank(source.size());
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The bitmap keeps its size and the clip is inset on each side, leaving the border
    // transparent. At scale 2, a border of 1 on a 40-pixel width leaves a clip 36 wide, starting
    // at 2.
    clip.addRoundedRect(
        QRectF(border * s, border * s, source.width() - 2 * border * s, source.height() - 2 * border * s),
        radius * s, radius * s);
    painter.setClipPath(clip);
    painter.drawImage(0, 0, source);
    painter.end();
    return withPixels(std::move(out), image);
}

ImagePtr transparentBorderImage(const Image& image, double border) {
    const QImage source = argb(image);
    if (source.isNull()) return nullptr;
    const int b = static_cast<int>(std::lround(border * image.scale));
    // Here the bitmap grows instead: 100 by 60 pixels with a border of 1 at scale 2 become 104 by
    // 64.
    QImage out = blank(source.size() + QSize(2 * b, 2 * b));
    QPainter painter(&out);
    painter.drawImage(b, b, source);
    painter.end();
    return withPixels(std::move(out), image);
}

ImagePtr reflectedImage(const Image& image, double height, double topAlpha) {
    const QImage source = argb(image);
    if (source.isNull()) return nullptr;
    // A reflection is never taller than its source, and its height rounds to the nearest row.
    const int rows = std::clamp(static_cast<int>(std::lround(height * image.scale)), 0, source.height());
    if (rows == 0) return nullptr;
    QImage out = blank({source.width(), rows});
    QPainter painter(&out);
    // Upside down: the source's bottom row becomes the reflection's top row.
    painter.translate(0, source.height());
    painter.scale(1, -1);
    painter.drawImage(0, 0, source);
    // The fade is laid out in the output's own rows, so the flip must be undone first.
    painter.resetTransform();
    // Fade with a gradient mask: keep the alpha the gradient gives.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient fade(0, 0, 0, rows);
    fade.setColorAt(0, QColor::fromRgbF(0, 0, 0, static_cast<float>(std::clamp(topAlpha, 0.0, 1.0))));
    fade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    painter.fillRect(out.rect(), fade);
    painter.end();
    return withPixels(std::move(out), image);
}

ImagePtr reflectedImage(const Image& image, double height, double topAlpha, double bottomAlpha) {
    const QImage source = argb(image);
    if (source.isNull() || height <= 0) return nullptr;
    // Part rows are dropped here, where the other overload rounds: 10.3 points at scale 2 give 20
    // rows, not 21. The 1e-9 lifts a product just below a whole number back to it.
    const int rows = std::min(static_cast<int>(height * image.scale + 1e-9), source.height());
    if (rows <= 0) return nullptr;
    QImage out = blank({source.width(), rows});
    QPainter painter(&out);
    painter.translate(0, source.height());
    painter.scale(1, -1);
    painter.drawImage(0, 0, source);
    painter.end();
    // The fade is worked out per row, so the first and last rows get the
    // alphas asked for exactly (a gradient samples between them).
    const double top = std::clamp(topAlpha, 0.0, 1.0);
    const double bottom = std::clamp(bottomAlpha, 0.0, 1.0);
    for (int y = 0; y < rows; ++y) {
        // A single row takes the top alpha and avoids a division by zero. Five rows from 0.5 to 0
        // get 0.5, 0.375, 0.25, 0.125 and 0.
        const double t = rows == 1 ? 0.0 : static_cast<double>(y) / (rows - 1);
        const double alpha = top + (bottom - top) * t;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            // The pixels are premultiplied, so the colours must shrink together with the alpha.
            auto fade = [alpha](int c) { return static_cast<int>(std::lround(c * alpha)); };
            line[x] = qRgba(fade(qRed(p)), fade(qGreen(p)), fade(qBlue(p)), fade(qAlpha(p)));
        }
    }
    return withPixels(std::move(out), image);
}

// Asks about the format, not the content: fully opaque pixels in a format with alpha still count.
// Alpha8 is left out, although Qt reports an alpha channel for it.
bool hasAlphaChannel(const Image& image) {
    const QImage pixels = qImageOf(image);
    return !pixels.isNull() && pixels.format() != QImage::Format_Alpha8 && pixels.hasAlphaChannel();
}

ImagePtr imageWithAlphaChannel(const ImagePtr& image) {
    if (!image) return nullptr;
    // The same shared image comes back when no conversion is needed, not a copy.
    if (hasAlphaChannel(*image)) return image;
    const QImage source = qImageOf(*image);
    if (source.isNull()) return nullptr;
    // Sized by the bitmap's pixels: multiplying by the scale as well would
    // double a 2x image.
    return withPixels(source.convertToFormat(QImage::Format_ARGB32_Premultiplied), *image);
}

ImagePtr maskedImage(const Image& image, const Image& mask) {
    const QImage source = argb(image);
    const QImage maskPixels = qImageOf(mask);
    if (source.isNull() || maskPixels.isNull()) return nullptr;
    const QImage stretched =
        maskPixels.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage alpha(source.size(), QImage::Format_ARGB32_Premultiplied);
    // A mask with an alpha channel works by its alpha, any other by its brightness, where white
    // keeps the picture and black removes it. QImage's own test is used, so an Alpha8 mask counts
    // as having alpha.
    const bool hasAlpha = stretched.hasAlphaChannel();
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const QRgb m = stretched.pixel(x, y);
            const int a = hasAlpha ? qAlpha(m) : qGray(m);
            alpha.setPixel(x, y, qRgba(0, 0, 0, a));
        }
    }
    QImage out = source;
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, alpha);
    painter.end();
    return withPixels(std::move(out), image);
}

ImagePtr clippedImage(const Image& image, const Path& path) {
    const QImage source = argb(image);
    if (source.isNull()) return nullptr;
    QImage out = blank(source.size());
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    // The path is in points, so the scale applies while the clip is set. The clip stays in place
    // when the transform is reset, and the source is then drawn pixel for pixel.
    painter.scale(image.scale, image.scale);
    painter.setClipPath(qPathOf(path));
    painter.resetTransform();
    painter.drawImage(0, 0, source);
    painter.end();
    return withPixels(std::move(out), image);
}

ImagePtr linearGradientImage(Size size, Color top, Color bottom, double scale) {
    const QSize pixels = pixelSize(size, scale);
    if (pixels.isEmpty()) return nullptr;
    QImage out = blank(pixels);
    QPainter painter(&out);
    QLinearGradient gradient(0, 0, 0, pixels.height());
    gradient.setColorAt(0, qColorOf(top));
    gradient.setColorAt(1, qColorOf(bottom));
    painter.fillRect(out.rect(), gradient);
    painter.end();
    return imageFromQImage(std::move(out), scale);
}

std::vector<ImageSlice> imageSlices(const Image& image, QSize pixels, const QRectF& target) {
    const QRectF whole(QPointF(0, 0), QSizeF(pixels));
    const EdgeInsets caps = image.capInsets;
    // Without caps the whole picture stretches as one piece.
    if (caps == EdgeInsets{}) return {{whole, target}};
    const double s = image.scale;
    // Source edges in pixels and target edges in points: left/top cap, the
    // stretching middle, right/bottom cap.
    auto edges = [](double start, double length, double first, double last) {
        const double sum = first + last;
        // Caps wider than the space shrink in proportion, so they meet instead of overlapping:
        // caps of 4 and 4 in a target 4 wide become 2 and 2.
        const double k = sum > length && sum > 0 ? length / sum : 1;
        return std::array<double, 4>{start, start + first * k, start + length - last * k, start + length};
    };
    // For a 20-pixel width at scale 2 with side caps of 4 points, the source edges are 0, 8, 12,
    // 20; a target 50 wide at 0 has 0, 4, 46, 50.
    const auto sx = edges(0, pixels.width(), caps.left * s, caps.right * s);
    const auto sy = edges(0, pixels.height(), caps.top * s, caps.bottom * s);
    const auto tx = edges(target.x(), target.width(), caps.left, caps.right);
    const auto ty = edges(target.y(), target.height(), caps.top, caps.bottom);
    std::vector<ImageSlice> slices;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF from(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
            const QRectF to(tx[col], ty[row], tx[col + 1] - tx[col], ty[row + 1] - ty[row]);
            // A missing cap or a middle squeezed to nothing has no area, so fewer than nine slices
            // may come out.
            if (from.isEmpty() || to.isEmpty()) continue;
            slices.push_back({from, to});
        }
    }
    return slices;
}

// The target is in the painter's units, taken as points for the caps. Smoothing is left to the
// hints the caller has set.
void drawImage(QPainter& painter, const Image& image, const QRectF& target) {
    const QImage pixels = qImageOf(image);
    if (pixels.isNull() || target.isEmpty()) return;
    for (const ImageSlice& slice : imageSlices(image, pixels.size(), target))
        painter.drawImage(slice.target, pixels, slice.source);
}

}  // namespace pellam::ui
