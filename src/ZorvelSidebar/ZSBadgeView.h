// The small pill with a count (or any short text) on a drawer row: a
// stretchable background and a centred white label. The caller gives it a
// text and it shows or hides itself, sizes itself to the text, and places
// itself after the row's title or against the row's right edge, as the
// facade's badgeAlignStyle says.
//
// The text goes in through setBadgeTitle, not by setting the label's text and
// having the view observe it: with an explicit setter there is one way in,
// the view re-lays itself out on every call (a reused cell given the same
// text again is still placed for its new row), and nothing has to be
// unregistered when the view goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pellam::sidebar {

class ZSBadgeView : public ui::View {
  public:
    // The badge's font size, and the least width and the room around the
    // text, in points.
    static constexpr double kTitleFontSize = 12;
    static constexpr double kMinimumWidth = 20;
    static constexpr double kTextMargin = 10;
    // The widest text the badge measures in one line.
    static constexpr double kMeasureWidth = 320;

    // As a cell's layout resource makes it: background and label fill the
    // frame and follow its width, the label is white, centred, in the system
    // font at 12 pt, and the badge starts hidden.
    explicit ZSBadgeView(const ui::Rect& frame = {});

    std::string className() const override { return "ZSBadgeView"; }

    // The pill background; the cell gives it its stretchable image.
    ui::ImageView& badgeBackground() const { return *badgeBackground_; }
    // The label the text shows in. Set the text through setBadgeTitle: a text
    // set on the label directly is not laid out.
    const ui::Label& badgeTitle() const { return *badgeTitle_; }
    // Shows the text and sizes and places the badge for it; an empty text or
    // none hides the badge.
    void setBadgeTitle(const std::optional<std::string>& text);

    // The gap to the title (left-aligned) or to the superview's right edge
    // (right-aligned), in points.
    std::int32_t badgePadding() const { return badgePadding_; }
    void setBadgePadding(std::int32_t padding);

    // Where a left-aligned badge starts counting: the end of the row's title.
    // Whole points, as the drawer's measure of the title is cut to them; a
    // negative value counts as 0.
    std::uint32_t leftAlignedMinX() const { return leftAlignedMinX_; }
    void setLeftAlignedMinX(double x);

  private:
    // Size and place the badge for the label's text, from the current
    // padding, start and alignment style.
    void layoutForTitle();

    std::shared_ptr<ui::ImageView> badgeBackground_;
    std::shared_ptr<ui::Label> badgeTitle_;
    std::int32_t badgePadding_ = 0;
    std::uint32_t leftAlignedMinX_ = 0;
};

}  // namespace pellam::sidebar
