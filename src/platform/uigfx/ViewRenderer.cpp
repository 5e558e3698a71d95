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
    if (tile.isNull()) return Qt::NoBrush;
    QBrush brush(tile);
    brush.setTransform(QTransform::fromScale(1 / color.patternImage->scale, 1 / color.patternImage->scale));
    return brush;
}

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
    auto at = [&](Point unit) {
        return QPointF(b.minX() + unit.x * b.width(), b.minY() + unit.y * b.height());
    };
    QLinearGradient gradient(at(layer.startPoint()), at(layer.endPoint()));
    const auto& locations = layer.locations();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const double stop = locations.size() == colors.size()
                                ? locations[i]
                                : (colors.size() == 1 ? 0.0 : static_cast<double>(i) / (colors.size() - 1));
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
    const Rect block = label.textRectForBounds(label.bounds());
    // The image is 72 dpi, so the font's points are the painter's points.
    painter.setFont(qFontFor(font));
    const Rect b = label.bounds();
    auto drawAll = [&](const QColor& color, double dx, double dy) {
        painter.setPen(color);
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
        spoke.setAlphaF(static_cast<float>(base.alphaF() * (0.25 + 0.75 * i / 11.0)));
        painter.setPen(QPen(spoke, radius / 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.rotate(30);
    }
    painter.restore();
}

void drawLayer(QPainter& painter, const Layer& layer, bool placeInSuperlayer);
void drawMasked(QPainter& painter, const Layer& layer);

void drawContents(QPainter& painter, const Layer& layer) {
    const bool masks = layer.masksToBounds();
    painter.save();
    if (masks) painter.setClipPath(outline(layer), Qt::IntersectClip);
    if (layer.backgroundColor()) {
        painter.save();
        painter.translate(layer.bounds().origin.x, layer.bounds().origin.y);
        painter.fillPath(outline(layer).translated(-layer.bounds().origin.x, -layer.bounds().origin.y),
                         brushOf(*layer.backgroundColor()));
        painter.restore();
    }
    if (const auto* gradient = dynamic_cast<const GradientLayer*>(&layer)) drawGradient(painter, *gradient);
    if (layer.contents()) drawImage(painter, *layer.contents(), qRect(layer.contentsFrame()));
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
        const Rect inner = layer.bounds().insetBy(w / 2, w / 2);
        if (!inner.isNull()) {
            QPainterPath path;
            const double r = std::max(0.0, layer.cornerRadius() - w / 2);
            path.addRoundedRect(qRect(inner), r, r);
            painter.strokePath(path, QPen(qColorOf(layer.borderColor()), w));
        }
    }
}

// The layer drawn where its mask shows: both are drawn into images the size
// of the target under the same transform, the mask's alpha cuts the layer's,
// and the result goes onto the target under its clip.
void drawMasked(QPainter& painter, const Layer& layer) {
    const LayerPtr& mask = layer.mask();
    if (!mask) {
        drawContents(painter, layer);
        return;
    }
    auto offscreen = [&](const std::function<void(QPainter&)>& draw) {
        const QPaintDevice* device = painter.device();
        QImage image(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        QPainter p(&image);
        p.setRenderHints(painter.renderHints());
        p.setTransform(painter.worldTransform());
        draw(p);
        p.end();
        return image;
    };
    QImage content = offscreen([&](QPainter& p) { drawContents(p, layer); });
    const QImage cut = offscreen([&](QPainter& p) { drawLayer(p, *mask, true); });
    QPainter combine(&content);
    combine.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    combine.drawImage(0, 0, cut);
    combine.end();
    painter.save();
    painter.resetTransform();
    painter.drawImage(0, 0, content);
    painter.restore();
}

void drawLayer(QPainter& painter, const Layer& layer, bool placeInSuperlayer) {
    if (layer.isHidden() || layer.opacity() < 0.01) return;
    painter.save();
    painter.setOpacity(painter.opacity() * layer.opacity());
    const Rect b = layer.bounds();
    if (placeInSuperlayer) {
        // Position, then the transform about the centre, then the bounds'
        // origin: how the layer's own points land in its superlayer.
        const auto& t = layer.transform();
        painter.translate(layer.position().x, layer.position().y);
        painter.setTransform(QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty), true);
        painter.translate(-b.origin.x - b.size.width / 2, -b.origin.y - b.size.height / 2);
    }
    drawMasked(painter, layer);
    painter.restore();
}

}  // namespace

QImage renderViewToQImage(View& view, double scale) {
    const Rect b = view.bounds();
    const QSize size(static_cast<int>(std::ceil(b.width() * scale - 1e-9)),
                     static_cast<int>(std::ceil(b.height() * scale - 1e-9)));
    QImage out(size.expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // 72 dpi, as the measurer measures: a point of a font is a point here.
    out.setDotsPerMeterX(2835);
    out.setDotsPerMeterY(2835);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    painter.translate(-b.origin.x, -b.origin.y);
    if (!view.isHidden()) {
        painter.setOpacity(view.alpha());
        drawMasked(painter, view.layer());
    }
    painter.end();
    return out;
}

ImagePtr renderViewToImage(View& view, double scale) {
    return imageFromQImage(renderViewToQImage(view, scale), scale);
}

}  // namespace pellam::ui
