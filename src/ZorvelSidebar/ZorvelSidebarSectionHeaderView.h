// The drawer's default section header: a skinned strip, 20 points high
// with a small title or 10 without, widening with its superview. Hosts may
// swap its background or its label.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZorvelSidebar/ZSImageSkin.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pellam::sidebar {

inline constexpr const char* kSidebarSectionHeader = "Sidebar-Section-Header";
inline constexpr const char* kSidebarSectionHeaderThin = "Sidebar-Section-Header-Thin";

class ZorvelSidebarSectionHeaderView : public ui::View {
  public:
    static constexpr double kWidth = 320;
    static constexpr double kHeightWithTitle = 20;
    static constexpr double kHeightWithoutTitle = 10;
    static constexpr ui::Rect kLabelFrame{12, 7, 200, 12};
    static constexpr double kFontSize = 9;
    static ui::Color titleColor();

    // None: the thin strip, with no label.
    explicit ZorvelSidebarSectionHeaderView(std::optional<std::string> title);

    std::string className() const override { return "ZorvelSidebarSectionHeaderView"; }

    // Null after it was replaced by none.
    ui::View* backgroundImageView() const { return backgroundImageView_.get(); }
    // Null without a title until one is given.
    ui::Label* label() const { return label_.get(); }

    // Removes the current one and adds the new one (none: no background).
    void replaceBackgroundImageView(ui::ViewPtr view);
    void replaceLabel(std::shared_ptr<ui::Label> label);

  private:
    ui::ViewPtr backgroundImageView_;
    std::shared_ptr<ui::Label> label_;
};

}  // namespace pellam::sidebar
