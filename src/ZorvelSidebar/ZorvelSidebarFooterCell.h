// A row of the tools section (Settings, Send Feedback, Share, Rate, Help):
// its title and icon on the skinned background.
#pragma once

#include <memory>
#include <string>

#include "ZorvelSidebar/ZorvelSidebarCell.h"

namespace pellam::sidebar {

inline constexpr const char* kFooterCellIdentifier = "FooterCellIdentifier";

class ZorvelSidebarFooterCell : public ZorvelSidebarCell {
  public:
    static double defaultCellHeight() { return 44.0; }

    // The layout resource's views; use loadFromLayoutResource().
    ZorvelSidebarFooterCell();
    static std::shared_ptr<ZorvelSidebarFooterCell> loadFromLayoutResource();

    std::string className() const override { return "ZorvelSidebarFooterCell"; }

    // The background's skins.
    void awakeFromNib() override;

    ui::Label& title() const { return *title_; }
    ZSImageSkin& backgroundImage() const { return *backgroundImage_; }
    ui::ImageView& icon() const { return *icon_; }

    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;
    using ui::TableViewCell::setHighlighted;
    using ui::TableViewCell::setSelected;

  private:
    std::shared_ptr<ui::Label> title_;
    std::shared_ptr<ZSImageSkin> backgroundImage_;
    std::shared_ptr<ui::ImageView> icon_;
};

}  // namespace pellam::sidebar
