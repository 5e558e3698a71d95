/*
 * Draws a recipient as a rounded button whose width follows its title, with an optional arrow or
 * plus at the right end. Construction runs in a fixed order: the title and font are set, the width
 * is measured from them, and the accessory then widens the frame further. Highlighting swaps the
 * accessory for its counterpart, while the button's own states choose the title colour and
 * background.
 */
#include "Contacts/ZPMessageComposeLozengeView.h"

#include <cmath>
#include <utility>

#include "platform/ui/MainThread.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam {

namespace {

// The order is top, left, bottom, right, so the 9 is space on the left.
constexpr ui::EdgeInsets kTitleInsets{0, 9, 0, 0};
// With an accessory the title moves a little left and keeps clear of it.
constexpr double kTitleLeftInsetWithAccessory = 7;
// How far the accessory reaches back over the title's padding.
constexpr double kAccessoryOverlap = 7;

const ui::Font& lozengeFont() {
    static const ui::Font font{"HelveticaNeue", 13};
    return font;
}

// The arrow and the plus against their selected looks, both ways.
std::optional<std::string> swappedAccessoryName(const std::string& name, bool highlighted) {
    // Returns nothing when the name already has the wanted look or belongs to neither pair, so the
    // caller leaves such an image as it is.
    const std::pair<const char*, const char*> pairs[] = {
        {kLozengeArrowImageName, kLozengeArrowSelectedImageName},
        {kLozengePlusImageName, kLozengePlusSelectedImageName},
    };
    for (const auto& [plain, selected] : pairs) {
        if (highlighted && name == plain) return selected;
        if (!highlighted && name == selected) return plain;
    }
    return std::nullopt;
}

}  // namespace

ZPMessageComposeLozengeView::ZPMessageComposeLozengeView(const ui::Rect& frame, const std::string& email,
                                                         const std::optional<std::string>& text,
                                                         ui::ImagePtr accessoryImage)
    : ui::Button(frame) {
    PELLAM_UI_CHECK_MAIN("a recipient lozenge");
    // An empty text counts as none, so the lozenge shows the address rather than a blank title.
    // The same string goes into recipientInfo_ as the name.
    const std::string shown = text && !text->empty() ? *text : email;
    recipientInfo_ = ZPRecipientInfo(shown, email);
    styleTitleWithText(shown);
    initializeBackgroundImages();
    // Must follow styleTitleWithText, whose title and font it measures, and precede
    // addAccessoryImage, whose extra width it would overwrite. The width of the frame passed in is
    // therefore not kept.
    adjustViewFrameWidth();
    if (accessoryImage) addAccessoryImage(accessoryImage);
}

ZPMessageComposeLozengeView::ZPMessageComposeLozengeView(const ui::Rect& frame, const std::string& email,
                                                         ui::ImagePtr accessoryImage)
    : ZPMessageComposeLozengeView(frame, email, std::nullopt, std::move(accessoryImage)) {}

std::shared_ptr<ZPMessageComposeLozengeView> ZPMessageComposeLozengeView::lozengeForExistingContactWithFrame(
    const ui::Rect& frame, const std::string& email, const std::optional<std::string>& text) {
    return std::make_shared<ZPMessageComposeLozengeView>(frame, email, text,
                                                         ui::Image::imageNamed(kLozengeArrowImageName));
}

std::shared_ptr<ZPMessageComposeLozengeView> ZPMessageComposeLozengeView::lozengeForUnknownContactWithFrame(
    const ui::Rect& frame, const std::string& email, const std::optional<std::string>& text) {
    return std::make_shared<ZPMessageComposeLozengeView>(frame, email, text,
                                                         ui::Image::imageNamed(kLozengePlusImageName));
}

void ZPMessageComposeLozengeView::styleTitleWithText(const std::string& text) {
    setTitleEdgeInsets(kTitleInsets);
    setTitle(text, ui::ControlStateNormal);
    titleLabel().setFont(lozengeFont());
    setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    titleLabel().setTextAlignment(ui::TextAlignment::Left);
    setTitleColor(ui::Color::rgba8(17, 17, 17), ui::ControlStateNormal);
    setTitleColor(ui::Color::white(), ui::ControlStateSelected);
    setTitleColor(ui::Color::white(), ui::ControlStateHighlighted);
}

void ZPMessageComposeLozengeView::initializeBackgroundImages() {
    setBackgroundImage(stretchableImageForCap(kLozengeDefaultBackgroundImageName), ui::ControlStateNormal);
    const auto selected = stretchableImageForCap(kLozengeSelectedBackgroundImageName);
    setBackgroundImage(selected, ui::ControlStateSelected);
    setBackgroundImage(selected, ui::ControlStateHighlighted);
}

ui::ImagePtr ZPMessageComposeLozengeView::stretchableImageForCap(const std::string& name) {
    // The round ends keep their shape: everything left of the middle column
    // is the left cap, and only that column stretches.
    const auto image = ui::Image::imageNamed(name);
    if (!image) return nullptr;
    // An image 25 wide gets a left cap of 12, leaving one column to stretch and 12 for the right
    // end. The top cap of 0 sets no vertical stretching.
    return ui::Image::stretchableImage(image, std::floor(image->size.width / 2), 0);
}

void ZPMessageComposeLozengeView::adjustViewFrameWidth() {
    // Measured as a single line against kMaximumTitleWidth, so a long address is shortened in the
    // middle instead of widening the lozenge without limit.
    const ui::Size title = ui::TextMeasurer::current().sizeOfText(
        currentTitle().value_or(""), titleLabel().font(), {kMaximumTitleWidth, 0},
        ui::LineBreakMode::TruncatingMiddle, 1);
    ui::Rect own = frame();
    own.size.width = title.width + kTitlePadding;
    setFrame(own);
}

// Needs a non-null image, which the constructor checks. In a frame 100 wide, an image 20 wide is
// placed at 93 and the frame grows by 13 to 113, so their right edges meet. The position has to be
// taken before the frame is widened. The right inset of the image's width keeps the title off it.
void ZPMessageComposeLozengeView::addAccessoryImage(const ui::ImagePtr& image) {
    const ui::Size size = image->size;
    accessoryView_ = std::make_shared<ui::ImageView>(image);
    accessoryView_->setFrame({frame().size.width - kAccessoryOverlap, 0, size.width, size.height});
    ui::Rect own = frame();
    own.size.width += size.width - kAccessoryOverlap;
    setFrame(own);
    addSubview(accessoryView_);
    setTitleEdgeInsets({0, kTitleLeftInsetWithAccessory, 0, size.width});
}

// The current image's name tells which look is showing, so no separate state is kept and a
// repeated call with the same value swaps nothing. The base class is called in every case, as it
// handles the highlight of the button itself.
void ZPMessageComposeLozengeView::setHighlighted(bool highlighted) {
    if (accessoryView_ && accessoryView_->image()) {
        if (auto swapped = swappedAccessoryName(accessoryView_->image()->name, highlighted)) {
            accessoryView_->setImage(ui::Image::imageNamed(*swapped));
        }
    }
    ui::Button::setHighlighted(highlighted);
}

}  // namespace pellam
