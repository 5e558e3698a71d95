/*
 * Paints a layer tree with a QPainter by recursion: drawLayer places a layer and settles its
 * opacity, drawShadow and drawMasked follow, and drawContents paints the layer's own parts and
 * calls drawLayer again for its sublayers. Whatever must be composed as one picture (a fading
 * group, a masked layer, a shadow) goes first into a transparent image of the device's size under
 * the same transform, and drawWhole lays it back pixel on pixel. extentOf walks the same tree
 * without painting and has to keep to the same rules for placement, clipping and shadows, or
 * callers would size their pictures wrongly.
 */
#include "platform/uigfx/ViewRenderer.h"

#include <cmath>
#include <functional>

#include <QLinearGradient>
#include <QPainterPath>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uigfx/ImageOps.h"
#include "platform/uigfx/QtImage.h"

namespace pellam::ui {

namespace {

QRectF qRect(const Rect& r) {
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// A colour's brush: a pattern tiles its image at the image's scale from the
// layer's origin.
QBrush brushOf(const Color& color) {
    if (!color.patternImage) return qColorOf(color);
    const QImage tile = qImageOf(*color.patternImage);
    // Without a usable tile the background is left unpainted.
    if (tile.isNull()) return Qt::NoBrush;
    QBrush brush(tile);
    // The brush would lay one image pixel per point; a 20-pixel tile at scale 2 has to cover 10
    // points.
    brush.setTransform(QTransform::fromScale(1 / color.patternImage->scale, 1 / color.patternImage->scale));
    return brush;
}

// The one shape, in the layer's own coordinates, that the background, the gradient and the masking
// clip share, so that their edges and corners agree.
QPainterPath outline(const Layer& layer) {
    QPainterPath path;
    const double radius = layer.cornerRadius();
    if (radius > 0) {
        path.addRoundedRect(qRect(layer.bounds()), radius, radius);
    } else {
        path.addRect(qRect(layer.bounds()));
    }
    return path;
}

void drawGradient(QPainter& painter, const GradientLayer& layer) {
    const auto& colors = layer.colors();
    if (colors.empty()) return;
    const Rect b = layer.bounds();
    // Gradient points are fractions of the bounds: (0.5, 1) in bounds 100 by 40 at the origin is
    // the point (50, 40).
    auto at = [&](Point unit) {
        return QPointF(b.minX() + unit.x * b.width(), b.minY() + unit.y * b.height());
    };
    QLinearGradient gradient(at(layer.startPoint()), at(layer.endPoint()));
    const auto& locations = layer.locations();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Locations count only when there is one for each colour. Otherwise the colours are spread
        // evenly, three of them at 0, 0.5 and 1; a single colour sits at 0, which avoids dividing
        // by zero.
        const double stop = locations.size() == colors.size()
                                ? locations[i]
                                : (colors.size() == 1 ? 0.0 : static_cast<double>(i) / (colors.size() - 1));
        // QGradient takes stops from 0 to 1 only.
        gradient.setColorAt(std::clamp(stop, 0.0, 1.0), qColorOf(colors[i]));
    }
    painter.fillPath(outline(layer), gradient);
}

void drawLabel(QPainter& painter, const Label& label) {
    const auto lines = label.displayedLines();
    if (lines.empty()) return;
    const auto& measurer = TextMeasurer::current();
    const Font font = label.displayedFont();
    const FontMetrics metrics = measurer.metrics(font);
    // Only the top of this block is used; each line finds its own x from the bounds and the
    // alignment.
    const Rect block = label.textRectForBounds(label.bounds());
    // The image is 72 dpi, so the font's points are the painter's points.
    painter.setFont(qFontFor(font));
    const Rect b = label.bounds();
    auto drawAll = [&](const QColor& color, double dx, double dy) {
        painter.setPen(color);
        // drawText takes the baseline, not the top, so the first line starts one ascent down.
        double y = block.minY() + metrics.ascent;
        for (const auto& line : lines) {
            const double width = measurer.widthOfLine(line, font);
            double x = b.minX();
            if (label.textAlignment() == TextAlignment::Center) x += (b.width() - width) / 2;
            if (label.textAlignment() == TextAlignment::Right) x += b.width() - width;
            painter.drawText(QPointF(x + dx, y + dy), QString::fromStdString(line));
            y += metrics.lineHeight;
        }
    };
    painter.save();
    painter.setClipRect(qRect(b), Qt::IntersectClip);
    // The shadow goes first so that the text covers it, and the clip above cuts both at the
    // label's bounds.
    if (label.shadowColor()) {
        drawAll(qColorOf(*label.shadowColor()), label.shadowOffset().width, label.shadowOffset().height);
    }
    const Color color = label.isHighlighted() && label.highlightedTextColor() ? *label.highlightedTextColor()
                                                                              : label.textColor();
    drawAll(qColorOf(color), 0, 0);
    painter.restore();
}

// The controls that have no views of their own to show their state.
void drawSwitch(QPainter& painter, const Switch& toggle) {
    const Rect b = toggle.bounds();
    const double h = b.height();
    QPainterPath track;
    track.addRoundedRect(qRect(b), h / 2, h / 2);
    if (toggle.isOn()) {
        painter.fillPath(track, qColorOf(toggle.onTintColor().value_or(Color::rgba8(76, 217, 100))));
    } else {
        painter.fillPath(track, qColorOf(Color::gray(0.9)));
        painter.strokePath(track, QPen(qColorOf(Color::gray(0.8)), 1));
    }
    // The knob keeps a gap of 2 to the track: in bounds 51 by 31 it is 27 across, at x 22 when on
    // and x 2 when off.
    const double knob = h - 4;
    const double x = toggle.isOn() ? b.maxX() - 2 - knob : b.minX() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, b.minY() + 2, knob, knob));
}

void drawPageControl(QPainter& painter, const PageControl& pages) {
    const int count = pages.numberOfPages();
    if (count == 0) return;
    const Rect b = pages.bounds();
    constexpr double kDot = 7;
    // The centre of the first dot, chosen so that the row is centred: three dots sit at one
    // spacing left of the middle, at the middle, and one spacing right.
    const double first = b.midX() - PageControl::kDotSpacing * (count - 1) / 2;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const Color color = i == pages.currentPage()
                                ? pages.currentPageIndicatorTintColor().value_or(Color::white())
                                : pages.pageIndicatorTintColor().value_or(Color::gray(1, 0.3));
        painter.setBrush(qColorOf(color));
        painter.drawEllipse(QPointF(first + i * PageControl::kDotSpacing, b.midY()), kDot / 2, kDot / 2);
    }
}

void drawSpinner(QPainter& painter, const ActivityIndicatorView& spinner) {
    // Twelve spokes, fading round the circle; the layer's turn spins them.
    const Rect b = spinner.bounds();
    const double radius = std::min(b.width(), b.height()) / 2;
    const QColor base = qColorOf(spinner.color());
    painter.save();
    painter.translate(b.midX(), b.midY());
    for (int i = 0; i < 12; ++i) {
        QColor spoke = base;
        // Alpha climbs from a quarter of the colour's own at the first spoke to all of it at the
        // twelfth.
        spoke.setAlphaF(static_cast<float>(base.alphaF() * (0.25 + 0.75 * i / 11.0)));
        painter.setPen(QPen(spoke, radius / 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        // Each spoke is drawn pointing up, and the painter turns clockwise between them; twelve
        // turns of 30 degrees close the circle.
        painter.rotate(30);
    }
    painter.restore();
}

// Without its own opacity the layer is drawn as if opaque, for a caller
// that fades the picture itself.
void drawLayer(QPainter& painter, const Layer& layer, bool placeInSuperlayer, bool ownOpacity = true);

// Paints back to front: background, gradient, contents image, what the owning view shows,
// sublayers, border. Opacity, shadow and mask are left to the callers.
void drawContents(QPainter& painter, const Layer& layer) {
    const bool masks = layer.masksToBounds();
    painter.save();
    // This clip holds for the sublayers too, and ends with the restore before the border is
    // stroked.
    if (masks) painter.setClipPath(outline(layer), Qt::IntersectClip);
    if (layer.backgroundColor()) {
        painter.save();
        // A pattern brush starts at the painter's origin, so the origin moves to the corner of the
        // bounds and the path moves back by as much. The filled area stays the same, and the
        // pattern follows bounds that have scrolled.
        painter.translate(layer.bounds().origin.x, layer.bounds().origin.y);
        painter.fillPath(outline(layer).translated(-layer.bounds().origin.x, -layer.bounds().origin.y),
                         brushOf(*layer.backgroundColor()));
        painter.restore();
    }
    if (const auto* gradient = dynamic_cast<const GradientLayer*>(&layer)) drawGradient(painter, *gradient);
    if (layer.contents()) drawImage(painter, *layer.contents(), qRect(layer.contentsFrame()));
    // A layer need not belong to a view; one that does not has only its own properties to draw.
    if (View* view = layer.owningView()) {
        if (const auto* label = dynamic_cast<const Label*>(view)) drawLabel(painter, *label);
        if (const auto* toggle = dynamic_cast<const Switch*>(view)) drawSwitch(painter, *toggle);
        if (const auto* pages = dynamic_cast<const PageControl*>(view)) drawPageControl(painter, *pages);
        if (const auto* spinner = dynamic_cast<const ActivityIndicatorView*>(view))
            drawSpinner(painter, *spinner);
        PainterDrawContext context(painter);
        view->drawRect(context, view->bounds());
    }
    for (const auto& sublayer : layer.sublayers()) drawLayer(painter, *sublayer, true);
    painter.restore();
    if (layer.borderWidth() > 0) {
        // The border lies inside the bounds, over the contents and sublayers.
        const double w = layer.borderWidth();
        // A stroke straddles its path, so the path runs half a width inside: a border of 4 is
        // stroked 2 in and covers 0 to 4. The radius shrinks by the same half, which keeps the
        // outer curve on the layer's corner.
        const Rect inner = layer.bounds().insetBy(w / 2, w / 2);
        if (!inner.isNull()) {
            QPainterPath path;
            const double r = std::max(0.0, layer.cornerRadius() - w / 2);
            path.addRoundedRect(qRect(inner), r, r);
            painter.strokePath(path, QPen(qColorOf(layer.borderColor()), w));
        }
    }
}

// An image the size of the painter's device, drawn under the painter's
// transform and render hints, to go onto the target whole afterwards (under
// the target's clip).
QImage offscreen(const QPainter& painter, const std::function<void(QPainter&)>& draw) {
    // The image matches the target pixel for pixel, whatever the size of the layer, so each call
    // costs a whole device's worth of memory. The painter's clip and opacity are not copied; they
    // apply when the result is drawn back.
    const QPaintDevice* device = painter.device();
    QImage image(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // 2835 dots per metre is 72 dpi, the same as the target in render; otherwise text would change
    // size inside offscreen pictures.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    QPainter p(&image);
    p.setRenderHints(painter.renderHints());
    p.setTransform(painter.worldTransform());
    draw(p);
    p.end();
    return image;
}

void drawWhole(QPainter& painter, const QImage& image) {
    painter.save();
    // The pixels already carry the transform, and applying it again would move and scale them
    // twice. The painter's opacity and clip still hold here, and drawLayer fades its group through
    // that opacity.
    painter.resetTransform();
    painter.drawImage(0, 0, image);
    painter.restore();
}

// The layer drawn where its mask shows: the mask's alpha cuts the layer's.
void drawMasked(QPainter& painter, const Layer& layer) {
    const LayerPtr& mask = layer.mask();
    if (!mask) {
        drawContents(painter, layer);
        return;
    }
    QImage content = offscreen(painter, [&](QPainter& p) { drawContents(p, layer); });
    // The mask is placed like a sublayer, in this layer's coordinates, and its own opacity counts.
    // A hidden mask leaves this image empty, so nothing of the layer shows.
    const QImage cut = offscreen(painter, [&](QPainter& p) { drawLayer(p, *mask, true); });
    QPainter combine(&content);
    // DestinationIn keeps the content and multiplies it by the mask's alpha: opaque content under
    // a mask alpha of 0.5 comes out half transparent. The mask's colours play no part.
    combine.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    combine.drawImage(0, 0, cut);
    combine.end();
    drawWhole(painter, content);
}

// A layer that masks to its bounds masks its shadow away too.
bool showsShadow(const Layer& layer) {
    return layer.shadowOpacity() > 0 && layer.shadowColor().alpha > 0 && !layer.masksToBounds();
}

// The shadow falls where the shadow path is, or else where the layer and
// everything in it draws, offset and blurred by the radius (a Gaussian of
// half the radius), in the shadow's colour at the shadow's opacity.
void drawShadow(QPainter& painter, const Layer& layer) {
    if (!showsShadow(layer)) return;
    const Size offset = layer.shadowOffset();
    QImage shadow = offscreen(painter, [&](QPainter& p) {
        // The offset is in the layer's own coordinates, so it turns and scales with the layer.
        p.translate(offset.width, offset.height);
        if (layer.shadowPath()) {
            p.fillPath(qPathOf(*layer.shadowPath()), Qt::black);
        } else {
            // Calling drawMasked rather than drawLayer leaves out this layer's own opacity,
            // placement and shadow; the last would recurse without end.
            drawMasked(p, layer);
        }
    });
    QPainter tint(&shadow);
    // SourceIn keeps only the alpha of what was drawn and swaps every colour for the shadow's. A
    // colour alpha of 0.5 at shadow opacity 0.5 gives at most 0.25.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QColor color = qColorOf(layer.shadowColor());
    color.setAlphaF(color.alphaF() * static_cast<float>(std::clamp(layer.shadowOpacity(), 0.0, 1.0)));
    tint.fillRect(shadow.rect(), color);
    tint.end();
    // The blur works in pixels. The root of the determinant is the mean scale, unmoved by
    // rotation: at 2 pixels per point a radius of 3 becomes 6 pixels, and the value passed is 3.
    const double pixelsPerPoint = std::sqrt(std::abs(painter.worldTransform().determinant()));
    blurImage(shadow, layer.shadowRadius() * pixelsPerPoint / 2);
    drawWhole(painter, shadow);
}

// How the layer's own points land in its superlayer: position, then the
// transform about the centre, then the bounds' origin.
QTransform placement(const Layer& layer) {
    const Rect b = layer.bounds();
    const auto& t = layer.transform();
    // The order matters: the centre of the bounds goes to zero so that the transform turns about
    // it, and only then does the position apply. With no transform, bounds of 100 by 40 starting
    // at (0, 30) and position (50, 20) put the point (0, 30) at (0, 0).
    QTransform m = QTransform::fromTranslate(-b.origin.x - b.size.width / 2, -b.origin.y - b.size.height / 2);
    m *= QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
    m *= QTransform::fromTranslate(layer.position().x, layer.position().y);
    return m;
}

void drawLayer(QPainter& painter, const Layer& layer, bool placeInSuperlayer, bool ownOpacity) {
    // Skipping a layer skips everything in it. Hidden counts even when the caller takes over the
    // opacity.
    if (layer.isHidden() || (ownOpacity && layer.opacity() < 0.01)) return;
    painter.save();
    // The true combines the placement with the transform already set, which is how nested layers
    // add up.
    if (placeInSuperlayer) painter.setTransform(placement(layer), true);
    const double opacity = ownOpacity ? std::min(1.0, layer.opacity()) : 1.0;
    if (opacity < 1) {
        // A translucent layer fades as one picture with its shadow, its
        // border and everything in it, as it does on screen: where its parts
        // overlap only the top one shows through to what is below.
        const QImage group = offscreen(painter, [&](QPainter& p) {
            // Both are drawn at full strength here, because the opacity is applied once, to the
            // finished group.
            drawShadow(p, layer);
            drawMasked(p, layer);
        });
        painter.setOpacity(painter.opacity() * opacity);
        drawWhole(painter, group);
    } else {
        drawShadow(painter, layer);
        drawMasked(painter, layer);
    }
    painter.restore();
}

// The result is in the layer's own coordinates. Masks and opacity are not looked at, so it can be
// larger than what shows.
QRectF extentOf(const Layer& layer) {
    QRectF extent = qRect(layer.bounds());
    if (!layer.masksToBounds()) {
        if (layer.contents()) extent |= qRect(layer.contentsFrame());
        for (const LayerPtr& sublayer : layer.sublayers()) {
            if (sublayer->isHidden()) continue;
            // mapRect gives the upright rectangle round a turned sublayer.
            extent |= placement(*sublayer).mapRect(extentOf(*sublayer));
        }
    }
    if (showsShadow(layer)) {
        // Without a path the shadow is cast by all that was gathered so far, sublayers included,
        // as drawShadow does.
        const QRectF shape = layer.shadowPath() ? qPathOf(*layer.shadowPath()).boundingRect() : extent;
        // Three standard deviations of the blur, and a point for rounding.
        const double spread = 1.5 * std::max(0.0, layer.shadowRadius()) + 1;
        // With a radius of 4 the blur's deviation is 2, so the shadow's rectangle grows by 7 on
        // each side.
        extent |= shape.translated(layer.shadowOffset().width, layer.shadowOffset().height)
                      .adjusted(-spread, -spread, spread, spread);
    }
    return extent;
}

QImage render(View& view, double scale, const Rect& area, bool ownOpacity) {
    // A part of a pixel gets a whole one: 33.3 points at scale 2 make 67 pixels. The small
    // subtraction keeps a rounding error such as 67.0000000001 from adding a 68th.
    const QSize size(static_cast<int>(std::ceil(area.width() * scale - 1e-9)),
                     static_cast<int>(std::ceil(area.height() * scale - 1e-9)));
    // An empty area still gets one pixel, since QPainter cannot paint on a QImage of no size.
    QImage out(size.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // 72 dpi, as the measurer measures: a point of a font is a point here.
    out.setDotsPerMeterX(2835);
    out.setDotsPerMeterY(2835);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Scaling comes first so that the shift below is counted in points. At scale 2 with the area
    // starting at x 10, the point 15 lands on pixel 10.
    painter.scale(scale, scale);
    painter.translate(-area.origin.x, -area.origin.y);
    // The root is drawn in its own bounds' coordinates, so its position and transform are left
    // out; those of its sublayers count.
    drawLayer(painter, view.layer(), false, ownOpacity);
    painter.end();
    return out;
}

}  // namespace

Rect drawnExtent(const Layer& layer) {
    const QRectF extent = extentOf(layer);
    return {extent.x(), extent.y(), extent.width(), extent.height()};
}

QImage renderViewToQImage(View& view, double scale) {
    return render(view, scale, view.bounds(), true);
}

QImage renderViewAreaToQImage(View& view, double scale, const Rect& area) {
    return render(view, scale, area, false);
}

ImagePtr renderViewToImage(View& view, double scale) {
    return imageFromQImage(renderViewToQImage(view, scale), scale);
}

}  // namespace pellam::ui
