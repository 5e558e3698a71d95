#include "Contrast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace pellam::screens {

namespace {

// The linear light of each 8-bit sRGB value, worked out once.
const std::array<double, 256>& linearChannels() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double c = static_cast<double>(i) / 255.0;
            t[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

int toByte(double component) {
    return std::clamp(static_cast<int>(std::lround(component * 255)), 0, 255);
}

// `colour` (its alpha the coverage) laid over an opaque `under`.
QRgb over(QRgb colour, QRgb under) {
    const double a = qAlpha(colour) / 255.0;
    auto mix = [a](int top, int bottom) { return static_cast<int>(std::lround(top * a + bottom * (1 - a))); };
    return qRgb(mix(qRed(colour), qRed(under)), mix(qGreen(colour), qGreen(under)),
                mix(qBlue(colour), qBlue(under)));
}

// The opacity a view is drawn at now (a fade on its way counts where it
// stands, as the renderer draws it).
double shownOpacity(const ui::View& view) {
    return view.layer().presentation().opacity;
}

// ... and with its superviews'.
double drawnOpacity(const ui::View& view) {
    double opacity = 1;
    for (const ui::View* v = &view; v; v = v->superview()) opacity *= shownOpacity(*v);
    return opacity;
}

bool isShown(const ui::View& view) {
    for (const ui::View* v = &view; v; v = v->superview())
        if (v->isHidden()) return false;
    return drawnOpacity(view) >= 0.01;
}

// Where a view stands in the drawing order: the index of each view on the
// way down from the root. A view is drawn after every view whose path
// sorts before its own.
std::vector<std::size_t> drawingPath(const ui::View& view) {
    std::vector<std::size_t> path;
    for (const ui::View* v = &view; v->superview(); v = v->superview()) {
        const auto& siblings = v->superview()->subviews();
        const auto at =
            std::find_if(siblings.begin(), siblings.end(), [v](const auto& s) { return s.get() == v; });
        path.push_back(static_cast<std::size_t>(at - siblings.begin()));
    }
    std::reverse(path.begin(), path.end());
    return path;
}

// Whether a view paints something of its own over its frame: a colour, an
// image, a layer's contents.
bool drawsFill(const ui::View& view) {
    if (const auto colour = view.backgroundColor(); colour && (colour->alpha > 0.01 || colour->patternImage))
        return true;
    if (const auto* image = dynamic_cast<const ui::ImageView*>(&view); image && image->image()) return true;
    return view.layer().contents() != nullptr;
}

// The topmost view under `view` (itself included) that paints over `point`
// (in the root's coordinates), as drawn: hidden and clear views and what a
// clipping view cuts away do not count.
const ui::View* topFillAt(const ui::View& view, ui::Point point) {
    if (view.isHidden() || shownOpacity(view) < 0.01) return nullptr;
    const bool inside = view.bounds().contains(view.convertPointFromView(point, nullptr));
    if (view.clipsToBounds() && !inside) return nullptr;
    for (auto it = view.subviews().rbegin(); it != view.subviews().rend(); ++it)
        if (const ui::View* top = topFillAt(**it, point)) return top;
    return inside && drawsFill(view) ? &view : nullptr;
}

// Whether something drawn above the element paints over its middle: the
// dimmed screen behind an alert, a busy overlay's box, the list under
// search results or under the screen beside an open drawer. What is there
// is not meant to be read.
bool isUnderCover(ui::View& root, const ui::View& view, const ui::Rect& frame) {
    // The middle of what is on the screen of it: a row the screen's edge
    // cuts is judged by the part that shows.
    const ui::Rect shown = frame.intersection(root.bounds());
    if (shown.isNull()) return false;
    const ui::View* top = topFillAt(root, {shown.midX(), shown.midY()});
    if (!top || top == &view || top->isDescendantOfView(&view) || view.isDescendantOfView(top)) return false;
    return drawingPath(*top) > drawingPath(view);
}

bool isInsideDisabledControl(const ui::View& view) {
    for (const ui::View* v = &view; v; v = v->superview())
        if (const auto* control = dynamic_cast<const ui::Control*>(v); control && !control->isEnabled())
            return true;
    return false;
}

QRgb qRgbOf(const ui::Color& colour, double opacity) {
    return qRgba(toByte(colour.red), toByte(colour.green), toByte(colour.blue),
                 toByte(colour.alpha * opacity));
}

// A button's image larger than a bar button is its face, a whole row's
// background say, not a symbol to be made out.
constexpr double kLargestIcon = 44;

void collect(ui::View& root, ui::View& view, std::vector<ContrastElement>& out) {
    if (view.isHidden()) return;
    if (auto* label = dynamic_cast<ui::Label*>(&view);
        label && !label->text().empty() && isShown(*label) && !isInsideDisabledControl(*label)) {
        const ui::Rect frame = label->convertRectToView(label->bounds(), nullptr);
        const bool highlighted = label->isHighlighted() && label->highlightedTextColor();
        const ui::Color colour = highlighted ? *label->highlightedTextColor() : label->textColor();
        if (!frame.isEmpty() && !isUnderCover(root, *label, frame)) {
            const auto* button = dynamic_cast<const ui::Button*>(label->superview());
            const bool isTitle = button && &button->titleLabel() == label;
            out.push_back({ContrastKind::Text, label, isTitle ? button->className() : label->className(),
                           label->text(), frame, qRgbOf(colour, drawnOpacity(*label))});
        }
    }
    // A button that takes no touches at the moment (disabled, or its
    // interaction off while something covers what it controls) is inactive:
    // its dimmed look is how it says so.
    if (auto* button = dynamic_cast<ui::Button*>(&view);
        button && button->isEnabled() && button->isUserInteractionEnabled()) {
        ui::ImageView& image = button->imageView();
        const ui::ImagePtr shown = button->currentImage();
        const ui::Rect frame = image.convertRectToView(image.bounds(), nullptr);
        const bool isIcon = frame.width() <= kLargestIcon && frame.height() <= kLargestIcon;
        if (shown && isIcon && !frame.isEmpty() && isShown(image) && !isUnderCover(root, image, frame))
            out.push_back({ContrastKind::Icon, &image, button->className(), shown->name, frame, 0});
    }
    for (const ui::ViewPtr& sub : view.subviews()) collect(root, *sub, out);
}

struct Pixel {
    QRgb with;
    QRgb without;
};

QImage argb(const QImage& image) {
    return image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
}

// The pixels of the element's frame that the element itself changes; all
// of the frame's pixels in `frame`.
std::vector<Pixel> footprint(const ContrastElement& element, const QImage& with, const QImage& without,
                             double scale, std::vector<Pixel>& frame) {
    const ui::Rect& f = element.frame;
    const int left = std::max(0, static_cast<int>(std::floor(f.minX() * scale)));
    const int top = std::max(0, static_cast<int>(std::floor(f.minY() * scale)));
    const int right =
        std::min({with.width(), without.width(), static_cast<int>(std::ceil(f.maxX() * scale))});
    const int bottom =
        std::min({with.height(), without.height(), static_cast<int>(std::ceil(f.maxY() * scale))});
    std::vector<Pixel> changed;
    for (int y = top; y < bottom; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(with.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(without.constScanLine(y));
        for (int x = left; x < right; ++x) {
            frame.push_back({a[x], b[x]});
            if ((a[x] & 0xffffff) != (b[x] & 0xffffff)) changed.push_back({a[x], b[x]});
        }
    }
    return changed;
}

// The pixel at `fraction` of the way up the pixels ranked by `rank`.
template <typename Rank>
const Pixel& rankedPixel(const std::vector<Pixel>& pixels, double fraction, Rank rank) {
    std::vector<std::pair<double, std::size_t>> ranked;
    ranked.reserve(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) ranked.emplace_back(rank(pixels[i]), i);
    const auto at =
        ranked.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(ranked.size() - 1));
    std::nth_element(ranked.begin(), at, ranked.end());
    return pixels[at->second];
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

double relativeLuminance(QRgb colour) {
    const auto& linear = linearChannels();
    return 0.2126 * linear[static_cast<std::size_t>(qRed(colour))] +
           0.7152 * linear[static_cast<std::size_t>(qGreen(colour))] +
           0.0722 * linear[static_cast<std::size_t>(qBlue(colour))];
}

double contrastRatio(QRgb a, QRgb b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double requiredContrast(ContrastKind kind) {
    return kind == ContrastKind::Text ? 4.5 : 3.0;
}

std::vector<ContrastElement> contrastElements(ui::View& root) {
    std::vector<ContrastElement> elements;
    collect(root, root, elements);
    return elements;
}

std::vector<std::vector<const ContrastElement*>> separateElements(
    const std::vector<ContrastElement>& elements) {
    std::vector<std::vector<const ContrastElement*>> groups;
    for (const ContrastElement& element : elements) {
        // A pixel's margin, since frames are rounded outwards to pixels.
        const ui::Rect reach = element.frame.insetBy(-1, -1);
        auto fits = [&reach](const std::vector<const ContrastElement*>& group) {
            return std::none_of(group.begin(), group.end(),
                                [&reach](const ContrastElement* e) { return e->frame.intersects(reach); });
        };
        const auto group = std::find_if(groups.begin(), groups.end(), fits);
        if (group == groups.end())
            groups.push_back({&element});
        else
            group->push_back(&element);
    }
    return groups;
}

struct ElementsTakenOut::Saved {
    ui::View* view;
    ui::Color textColour;
    std::optional<ui::Color> highlightedTextColour;
    std::optional<ui::Color> shadowColour;
    bool hidden;
};

ElementsTakenOut::ElementsTakenOut(const std::vector<const ContrastElement*>& elements, Text text) {
    for (const ContrastElement* element : elements) {
        ui::View* view = element->view;
        auto* label = dynamic_cast<ui::Label*>(view);
        if (!label) {
            saved_.push_back({view, {}, {}, {}, view->isHidden()});
            view->setHidden(true);
            continue;
        }
        saved_.push_back({view, label->textColor(), label->highlightedTextColor(), label->shadowColor(),
                          label->isHidden()});
        ui::Color shown = ui::Color::clear();
        if (text == Text::Probe) {
            const bool dark = contrastRatio(element->textColour, qRgb(0, 0, 0)) >
                              contrastRatio(element->textColour, qRgb(255, 255, 255));
            shown = dark ? ui::Color::black() : ui::Color::white();
        }
        label->setTextColor(shown);
        if (label->highlightedTextColor()) label->setHighlightedTextColor(shown);
        label->setShadowColor(std::nullopt);
    }
}

ElementsTakenOut::~ElementsTakenOut() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (auto* label = dynamic_cast<ui::Label*>(it->view)) {
            label->setTextColor(it->textColour);
            label->setHighlightedTextColor(it->highlightedTextColour);
            label->setShadowColor(it->shadowColour);
        } else {
            it->view->setHidden(it->hidden);
        }
    }
}

bool changesNoPixel(const ContrastElement& element, const QImage& with, const QImage& without, double scale) {
    std::vector<Pixel> frame;
    return footprint(element, argb(with), argb(without), scale, frame).empty();
}

std::optional<ContrastMeasure> measureContrast(const ContrastElement& element, const QImage& with,
                                               const QImage& without, double scale, const QImage* probe) {
    const QImage b = argb(without);
    std::vector<Pixel> frame;
    const std::vector<Pixel> changed = footprint(element, argb(with), b, scale, frame);
    if (frame.empty()) return std::nullopt;

    if (element.kind == ContrastKind::Icon) {
        if (changed.empty()) return std::nullopt;
        const Pixel& solid =
            rankedPixel(changed, 0.9, [](const Pixel& p) { return contrastRatio(p.with, p.without); });
        return ContrastMeasure{contrastRatio(solid.with, solid.without), solid.with, solid.without};
    }

    if (changed.empty()) {
        // Text that changes nothing is either covered or the very colour it
        // stands on: the probe tells them apart, as covered text changes
        // nothing in any colour.
        if (!probe || changesNoPixel(element, *probe, b, scale)) return std::nullopt;
        const QRgb middle =
            rankedPixel(frame, 0.5, [](const Pixel& p) { return relativeLuminance(p.without); }).without;
        const QRgb drawn = over(element.textColour, middle);
        return ContrastMeasure{contrastRatio(drawn, middle), drawn, middle};
    }
    const QRgb colour = element.textColour;
    const Pixel& middle = rankedPixel(
        changed, 0.5, [colour](const Pixel& p) { return contrastRatio(over(colour, p.without), p.without); });
    const QRgb drawn = over(colour, middle.without);
    return ContrastMeasure{contrastRatio(drawn, middle.without), drawn, middle.without};
}

std::vector<MeasuredElement> measureElements(ui::View& root, const std::function<QImage()>& picture,
                                             double scale) {
    const std::vector<ContrastElement> elements = contrastElements(root);
    if (elements.empty()) return {};
    const QImage with = picture();
    std::vector<MeasuredElement> measured;
    for (const auto& group : separateElements(elements)) {
        QImage without;
        {
            const ElementsTakenOut takenOut(group, ElementsTakenOut::Text::Clear);
            without = picture();
        }
        std::optional<QImage> probe;
        for (const ContrastElement* element : group) {
            if (element->kind == ContrastKind::Text && !probe &&
                changesNoPixel(*element, with, without, scale)) {
                const ElementsTakenOut probed(group, ElementsTakenOut::Text::Probe);
                probe = picture();
            }
            const auto measure = measureContrast(*element, with, without, scale, probe ? &*probe : nullptr);
            if (measure) measured.push_back({*element, *measure});
        }
    }
    return measured;
}

std::string describeElement(const ContrastElement& element) {
    if (element.kind == ContrastKind::Icon) return element.className + " " + element.content;
    return element.className + " \"" + element.content + "\"";
}

std::optional<std::vector<ContrastAllowance>> parseContrastAllowances(const std::string& text,
                                                                      std::string& error) {
    std::vector<ContrastAllowance> allowances;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string content = trim(line);
        if (content.empty() || content[0] == '#') continue;
        const auto first = content.find('|');
        const auto last = content.rfind('|');
        ContrastAllowance allowance;
        if (first != std::string::npos && last != first) {
            allowance = {trim(content.substr(0, first)), trim(content.substr(first + 1, last - first - 1)),
                         trim(content.substr(last + 1))};
        }
        if (allowance.screen.empty() || allowance.content.empty() || allowance.reason.empty()) {
            error = "line " + std::to_string(number) + ": not \"<screen> | <text or image> | <reason>\"";
            return std::nullopt;
        }
        allowances.push_back(std::move(allowance));
    }
    return allowances;
}

const ContrastAllowance* findAllowance(const std::vector<ContrastAllowance>& allowances,
                                       const std::string& screen, const std::string& content) {
    for (const ContrastAllowance& allowance : allowances)
        if ((allowance.screen == "*" || allowance.screen == screen) && allowance.content == content)
            return &allowance;
    return nullptr;
}

}  // namespace pellam::screens
