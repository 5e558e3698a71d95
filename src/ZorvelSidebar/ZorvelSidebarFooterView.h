// The view under the drawer's last section: the host's logo, then one small
// line with the copyright and the words for the terms and the privacy
// policy, and over that line an invisible button that asks the drawer for
// its terms sheet. The view sizes itself to its content each time it is
// given its text. Built in code by make() in place of the layout resource
// of the same name. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "ZorvelSidebar/ZSImageSkin.h"
#include "platform/ui/Button.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pellam::sidebar {

inline constexpr const char* kZorvelSidebarFooterViewNib = "ZorvelSidebarFooterView";
inline constexpr const char* kSidebarSectionFooter = "Sidebar-Section-Footer";

// The one who shows the terms sheet: the drawer.
class ZorvelSidebarFooterViewDelegate {
  public:
    virtual ~ZorvelSidebarFooterViewDelegate() = default;
    // Shows the terms sheet anchored at that rectangle of the footer.
    virtual void showTermsActionSheetFromFrame(const ui::Rect& frame) = 0;
};

class ZorvelSidebarFooterView : public ui::View {
  public:
    // The layout's fixed numbers: the logo is centred on x 138 with its top
    // 31 below the view's top; the text starts 10 below the logo and the
    // view ends 12 below the text; the text is at least 14 high.
    static constexpr double kWidth = 320;
    static constexpr double kLogoCentreX = 138;
    static constexpr double kLogoTop = 31;
    static constexpr double kTextGap = 10;
    static constexpr double kBottomMargin = 12;
    static constexpr double kMinimumTextHeight = 14;
    // The label's x and width (the drawer shows 280 of the 320 points).
    static constexpr double kLabelX = 20;
    static constexpr double kLabelWidth = 236;

    // The footer as the "ZorvelSidebarFooterView" resource gives it.
    static std::shared_ptr<ZorvelSidebarFooterView> make();
    ~ZorvelSidebarFooterView() override;

    std::string className() const override { return kZorvelSidebarFooterViewNib; }

    // The closing image of the last section.
    ZSImageSkin& lastSectionFooterImage() const { return *lastSectionFooterImage_; }
    ui::ImageView& logoImage() const { return *logoImage_; }
    ui::Label& copyrightLabel() const { return *copyrightLabel_; }
    // Invisible, over the label.
    ui::Button& actionSheetButton() const { return *actionSheetButton_; }

    // Lays the view out for the drawer handle's logo and the text, and
    // shows the text with each parenthesised part on a line of its own.
    void setCopyright(const std::string& text);
    // The text as shown (after the line breaks were put in).
    const std::string& copyright() const { return copyright_; }

    // Not owned: the drawer clears it before it goes.
    ZorvelSidebarFooterViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ZorvelSidebarFooterViewDelegate* delegate) { delegate_ = delegate; }

    // The invisible button's action.
    void actionSheetButtonPressed();

  private:
    ZorvelSidebarFooterView();
    void buildViews();

    std::shared_ptr<ZSImageSkin> lastSectionFooterImage_;
    std::shared_ptr<ui::ImageView> logoImage_;
    std::string copyright_;
    std::shared_ptr<ui::Label> copyrightLabel_;
    std::shared_ptr<ui::Button> actionSheetButton_;
    ZorvelSidebarFooterViewDelegate* delegate_ = nullptr;
};

}  // namespace pellam::sidebar
