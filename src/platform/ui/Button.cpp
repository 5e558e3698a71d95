/*
 * A control that keeps titles, colours and images per control state and shows those of its current
 * state in a background view, an image view and a label. Changes to these values or to the state
 * go through showState(), which resolves each one with lookUp(), fills the subviews and asks for
 * layout. layoutSubviews() then places image and title side by side as one group inside the
 * content insets. Measuring reads the text and font back from the label, so showState() has to
 * have run before a new title counts in any size.
 */
#include "platform/ui/Button.h"

#include <algorithm>

namespace pellam::ui {

namespace {

// Where an element moved by its edge insets lands, for the alignment that
// placed it: centred elements move by half the difference, others by the
// inset on their side.
double insetShift(double leading, double trailing, bool centred, bool fromTrailing) {
    // With insets of 10 leading and 4 trailing, a centred element moves by 3, one placed from the
    // trailing side by -4, and any other by 10.
    if (centred) return (leading - trailing) / 2;
    return fromTrailing ? -trailing : leading;
}

std::string stateName(unsigned state) {
    // Normal has no bit to test, so it is named apart. The others join in a fixed order, which
    // keeps dump keys stable: highlighted with selected is "highlighted+selected".
    if (state == ControlStateNormal) return "normal";
    std::string name;
    auto add = [&](unsigned bit, const char* text) {
        if (!(state & bit)) return;
        if (!name.empty()) name += '+';
        name += text;
    };
    add(ControlStateHighlighted, "highlighted");
    add(ControlStateDisabled, "disabled");
    add(ControlStateSelected, "selected");
    return name;
}

}  // namespace

Button::Button(const Rect& frame)
    : Control(frame),
      backgroundView_(std::make_shared<ImageView>()),
      imageView_(std::make_shared<ImageView>()),
      titleLabel_(std::make_shared<Label>()) {
    titleLabel_->setFont(Font::systemFontOfSize(15));
    titleLabel_->setLineBreakMode(LineBreakMode::TruncatingMiddle);
    titleLabel_->setTextColor(Color::white());
    imageView_->setContentMode(ContentMode::Center);
    // Added back to front: the background must come first, or it would cover the image and the
    // title.
    addSubview(backgroundView_);
    addSubview(imageView_);
    addSubview(titleLabel_);
    // Nothing is set yet, so this hides all three subviews.
    showState();
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType) {
    return std::make_shared<Button>();
}

// Tries the exact state, then selected alone if that bit is set, then normal. Highlighted and
// selected together without an entry of their own thus use the selected value before the normal
// one, while highlighted and disabled together go straight to normal. Without the selected bit the
// second try just repeats the first.
template <typename T>
std::optional<T> Button::lookUp(const std::map<unsigned, T>& values, unsigned state) {
    for (unsigned s : {state, (state & ControlStateSelected) ? unsigned{ControlStateSelected} : state,
                       unsigned{ControlStateNormal}}) {
        if (auto it = values.find(s); it != values.end()) return it->second;
    }
    return std::nullopt;
}

// Takes an optional: an empty one removes the entry, so that the state falls back through lookUp()
// again instead of holding an empty value.
template <typename T, typename V>
static void putOrErase(std::map<unsigned, T>& values, unsigned state, V value) {
    if (value) {
        values[state] = *value;
    } else {
        values.erase(state);
    }
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    putOrErase(titles_, state, std::move(title));
    // Refreshes even when another state is showing, because that state may be falling back to the
    // value just changed.
    showState();
}

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    putOrErase(titleColors_, state, color);
    showState();
}

void Button::setTitleShadowColor(std::optional<Color> color, unsigned state) {
    putOrErase(titleShadowColors_, state, color);
    showState();
}

void Button::setImage(ImagePtr image, unsigned state) {
    // Not done with putOrErase(), which would store what the pointer points at and not the
    // pointer. Erasing on null also keeps null images out of the map, which dumpProperties()
    // relies on when it reads each name.
    if (image) {
        images_[state] = std::move(image);
    } else {
        images_.erase(state);
    }
    showState();
}

void Button::setBackgroundImage(ImagePtr image, unsigned state) {
    if (image) {
        backgroundImages_[state] = std::move(image);
    } else {
        backgroundImages_.erase(state);
    }
    showState();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    return lookUp(titles_, state);
}

std::optional<Color> Button::titleColorForState(unsigned state) const {
    return lookUp(titleColors_, state);
}

std::optional<Color> Button::titleShadowColorForState(unsigned state) const {
    return lookUp(titleShadowColors_, state);
}

ImagePtr Button::imageForState(unsigned state) const {
    return lookUp(images_, state).value_or(nullptr);
}

ImagePtr Button::backgroundImageForState(unsigned state) const {
    return lookUp(backgroundImages_, state).value_or(nullptr);
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
    contentInsets_ = insets;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
    titleInsets_ = insets;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
    imageInsets_ = insets;
    setNeedsLayout();
}

void Button::stateDidChange() {
    showState();
}

// Brings the three subviews in line with the current state. It sets every value afresh, including
// the hidden flags and alphas, so nothing is left over from the state shown before.
void Button::showState() {
    const unsigned s = state();
    titleLabel_->setText(titleForState(s).value_or(""));
    titleLabel_->setTextColor(titleColorForState(s).value_or(Color::white()));
    titleLabel_->setShadowColor(titleShadowColorForState(s));
    titleLabel_->setHidden(titleLabel_->text().empty());
    imageView_->setImage(imageForState(s));
    imageView_->setHidden(!imageView_->image());
    backgroundView_->setImage(backgroundImageForState(s));
    backgroundView_->setHidden(!backgroundView_->image());
    // A disabled button without images of its own for that state shows its
    // usual ones faded, so that it does not look tappable.
    const bool disabled = (s & ControlStateDisabled) != 0;
    // Looks for an entry of exactly this state, without the fallback. A button both disabled and
    // selected that has an image for disabled alone still shows its selected or normal image, and
    // faded.
    imageView_->setAlpha(disabled && !images_.count(s) ? kDisabledImageAlpha : 1);
    backgroundView_->setAlpha(disabled && !backgroundImages_.count(s) ? kDisabledImageAlpha : 1);
    setNeedsLayout();
}

// The size the text wants on one line, before any narrowing; titleRectForContentRect() cuts it to
// the room there is. An empty title has no size and so takes no part in the group's width.
Size Button::titleSize() const {
    if (titleLabel_->text().empty()) return {};
    return TextMeasurer::current().sizeOfText(titleLabel_->text(), titleLabel_->font(), {},
                                              LineBreakMode::Clip, 1);
}

Rect Button::contentRectForBounds(const Rect& bounds) const {
    const Rect r = bounds.insetBy(contentInsets_);
    // Insets that leave nothing of the bounds give an empty rect at their centre, so the sums that
    // follow still start from a usable point.
    return r.isNull() ? Rect{bounds.center(), {}} : r;
}

namespace {
// The x of a block `width` wide in `content`, and the same for y.
double alignedX(const Rect& content, double width, ContentHorizontalAlignment a) {
    // For content 100 wide from x = 10 and a block of 40: left gives 10, right 70, centre 40. Fill
    // starts at the near edge like left, and any stretching is up to the caller's size.
    switch (a) {
        case ContentHorizontalAlignment::Left:
        case ContentHorizontalAlignment::Fill:
            return content.minX();
        case ContentHorizontalAlignment::Right:
            return content.maxX() - width;
        default:
            return content.minX() + (content.width() - width) / 2;
    }
}
double alignedY(const Rect& content, double height, ContentVerticalAlignment a) {
    switch (a) {
        case ContentVerticalAlignment::Top:
        case ContentVerticalAlignment::Fill:
            return content.minY();
        case ContentVerticalAlignment::Bottom:
            return content.maxY() - height;
        default:
            return content.minY() + (content.height() - height) / 2;
    }
}
}  // namespace

// Places image and title as one group with the image first. In content 100 wide, an image of 20
// and a title of 40 make a group of 60, which starts at 20 when centred. A group wider than the
// content is cut to it and so starts at the content's left edge under every alignment.
Rect Button::imageRectForContentRect(const Rect& content) const {
    const ImagePtr image = currentImage();
    if (!image) return {content.center(), {}};
    const Size imageSize = image->size;
    const double groupWidth = std::min(content.width(), imageSize.width + titleSize().width);
    const auto h = contentHorizontalAlignment();
    const auto v = contentVerticalAlignment();
    const double x = alignedX(content, groupWidth, h) + insetShift(imageInsets_.left, imageInsets_.right,
                                                                   h == ContentHorizontalAlignment::Center,
                                                                   h == ContentHorizontalAlignment::Right);
    // Fill makes only the frame taller; the image view centres its image, so the picture is not
    // stretched. The width stays the image's own even when the content is narrower.
    const double height = v == ContentVerticalAlignment::Fill ? content.height() : imageSize.height;
    const double y = alignedY(content, height, v) + insetShift(imageInsets_.top, imageInsets_.bottom,
                                                               v == ContentVerticalAlignment::Center,
                                                               v == ContentVerticalAlignment::Bottom);
    return {x, y, imageSize.width, height};
}

// Works out the group as imageRectForContentRect() does, but with the title's width after
// narrowing, and puts the title behind the image.
Rect Button::titleRectForContentRect(const Rect& content) const {
    const Size measured = titleSize();
    if (measured.width == 0) return {content.center(), {}};
    const ImagePtr image = currentImage();
    const double imageWidth = image ? image->size.width : 0;
    // The title takes what the image leaves, less its own insets; what does
    // not fit is truncated by the label.
    const double room = std::max(0.0, content.width() - imageWidth - titleInsets_.left - titleInsets_.right);
    const auto h = contentHorizontalAlignment();
    const auto v = contentVerticalAlignment();
    // In content 100 wide with an image of 20 and title insets of 5 and 5 the room is 70: a title
    // of 90 is cut to 70, one of 40 keeps 40 unless the alignment is Fill, which gives it all 70.
    const double width = h == ContentHorizontalAlignment::Fill ? room : std::min(measured.width, room);
    const double groupWidth = std::min(content.width(), imageWidth + width);
    // For an image of 20 and a title of 40 centred in 100, the group starts at 20 and the title at
    // 40; a left title inset of 10 moves it on by half, to 45.
    const double x =
        alignedX(content, groupWidth, h) + imageWidth +
        insetShift(titleInsets_.left, titleInsets_.right, h == ContentHorizontalAlignment::Center,
                   h == ContentHorizontalAlignment::Right);
    const double height = v == ContentVerticalAlignment::Fill ? content.height() : measured.height;
    const double y = alignedY(content, height, v) + insetShift(titleInsets_.top, titleInsets_.bottom,
                                                               v == ContentVerticalAlignment::Center,
                                                               v == ContentVerticalAlignment::Bottom);
    return {x, y, width, height};
}

void Button::layoutSubviews() {
    const Rect content = contentRectForBounds(bounds());
    // The background covers the whole bounds; the content insets hold for image and title only.
    backgroundView_->setFrame(bounds());
    imageView_->setFrame(imageRectForContentRect(content));
    titleLabel_->setFrame(titleRectForContentRect(content));
}

// The size asked for is ignored: the widths of image and title add up, the taller one gives the
// height, and the content insets come on top. An image of 20 by 20, a title of 40 by 18 and side
// insets of 10 give 80 by 20. Title and image insets are not counted, since they only move things
// inside the button.
Size Button::sizeThatFits(Size) const {
    const ImagePtr image = currentImage();
    const Size imageSize = image ? image->size : Size{};
    const Size title = titleSize();
    Size fit{imageSize.width + title.width + contentInsets_.left + contentInsets_.right,
             std::max(imageSize.height, title.height) + contentInsets_.top + contentInsets_.bottom};
    // The background is a lower bound, so its image is never squeezed: 80 by 20 with a background
    // of 100 by 30 becomes 100 by 30.
    if (const ImagePtr background = currentBackgroundImage()) {
        fit.width = std::max(fit.width, background->size.width);
        fit.height = std::max(fit.height, background->size.height);
    }
    return fit;
}

void Button::dumpProperties(nlohmann::json& entry) const {
    Control::dumpProperties(entry);
    auto names = [](const std::map<unsigned, ImagePtr>& images) {
        nlohmann::json j = nlohmann::json::object();
        for (const auto& [state, image] : images) j[stateName(state)] = image->name;
        return j;
    };
    if (!images_.empty()) entry["images"] = names(images_);
    if (!backgroundImages_.empty()) entry["backgroundImages"] = names(backgroundImages_);
    if (!titles_.empty()) {
        nlohmann::json titles = nlohmann::json::object();
        for (const auto& [state, title] : titles_) titles[stateName(state)] = title;
        entry["titles"] = titles;
    }
    // The current values are those after the fallback, so they can show an entry listed above
    // under another state.
    if (auto title = currentTitle()) entry["currentTitle"] = *title;
    if (auto image = currentImage()) entry["currentImage"] = image->name;
    if (auto background = currentBackgroundImage()) entry["currentBackgroundImage"] = background->name;
}

}  // namespace pellam::ui
