// The pill-shaped button that stands for one recipient: in the compose
// fields it carries the recipient's name (or address), on the message
// screen also an accessory at its right end that tells a known contact (an
// arrow) from an address not among the contacts (a plus). Its look follows
// only its title, its accessory and the button's state. Callers attach their
// own tap action, set the origin, and pass a height of 26. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "DataModel/ZPRecipientInfo.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace pellam {

inline constexpr const char* kLozengeDefaultBackgroundImageName = "contact-lozenge-default";
inline constexpr const char* kLozengeSelectedBackgroundImageName = "bg-lozenges-selected";
inline constexpr const char* kLozengeArrowImageName = "bg-lozenges-arrow";
inline constexpr const char* kLozengeArrowSelectedImageName = "bg-lozenges-arrow-selected";
inline constexpr const char* kLozengePlusImageName = "bg-lozenges-plus";
inline constexpr const char* kLozengePlusSelectedImageName = "bg-lozenges-plus-selected";

class ZPMessageComposeLozengeView : public ui::Button {
  public:
    // A title longer than this is cut in its middle; the lozenge adds its
    // padding around what is left.
    static constexpr double kMaximumTitleWidth = 160;
    static constexpr double kTitlePadding = 20;
    // The height callers give a lozenge.
    static constexpr double kHeight = 26;

    // The shown text is `text`, or the address when there is none or it is
    // empty; it is also the recipient's name. The frame keeps its origin and
    // height and takes the title's width, plus the accessory's when there is
    // one.
    ZPMessageComposeLozengeView(const ui::Rect& frame, const std::string& email,
                                const std::optional<std::string>& text, ui::ImagePtr accessoryImage);
    ZPMessageComposeLozengeView(const ui::Rect& frame, const std::string& email, ui::ImagePtr accessoryImage);

    // With the arrow of an address the contacts know, or the plus of one
    // they do not.
    static std::shared_ptr<ZPMessageComposeLozengeView> lozengeForExistingContactWithFrame(
        const ui::Rect& frame, const std::string& email, const std::optional<std::string>& text);
    static std::shared_ptr<ZPMessageComposeLozengeView> lozengeForUnknownContactWithFrame(
        const ui::Rect& frame, const std::string& email, const std::optional<std::string>& text);

    std::string className() const override { return "ZPMessageComposeLozengeView"; }

    const std::string& email() const { return recipientInfo_.email; }
    const ZPRecipientInfo& recipientInfo() const { return recipientInfo_; }
    // Null without an accessory.
    const std::shared_ptr<ui::ImageView>& accessoryView() const { return accessoryView_; }

    // The arrow and the plus turn to their selected look while pressed, and
    // back after; any other accessory stays as it is.
    void setHighlighted(bool highlighted) override;

  private:
    void styleTitleWithText(const std::string& text);
    void initializeBackgroundImages();
    static ui::ImagePtr stretchableImageForCap(const std::string& name);
    void adjustViewFrameWidth();
    void addAccessoryImage(const ui::ImagePtr& image);

    ZPRecipientInfo recipientInfo_;
    std::shared_ptr<ui::ImageView> accessoryView_;
};

}  // namespace pellam
