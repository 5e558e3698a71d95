// The identity row at the top of the drawer, in its two forms. The plain
// form is a skinned bar the drawer shows when its identity section offers no
// sign-in; the user form shows the user's picture, name and subtitle, asks
// the host to sign in when nobody is, and otherwise offers a sheet with the
// host's extra items, "Sign Out" and "Cancel". The drawer fills the texts
// and pictures; the row keeps only the touch feedback and the sheet.
//
// Both are built in code by make() in place of the layout resources of
// the same names. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZorvelSidebar/ZSButtonSkin.h"
#include "ZorvelSidebar/ZSImageSkin.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace pellam::sidebar {

// Layout resource names, which are also the classes' names.
inline constexpr const char* kZorvelSidebarIdentityCellNib = "ZorvelSidebarIdentityCell";
inline constexpr const char* kZorvelSidebarIdentityCellUserNib = "ZorvelSidebarIdentityCellUser";

// Skin keys of the row.
inline constexpr const char* kSidebarIdentityBar = "Sidebar-Identity-Bar";
inline constexpr const char* kSidebarIdentityBarHighlighted = "Sidebar-Identity-Bar-Highlighted";
inline constexpr const char* kSidebarSearchBarShadow = "Sidebar-Search-Bar_Shadow";
inline constexpr const char* kSidebarIdentityIconFrame = "Sidebar-Identity-Icon-Frame";
inline constexpr const char* kSidebarIdentityIconFrameHighlighted = "Sidebar-Identity-Icon-Frame-Highlighted";

// The row's sheet and accessibility texts (string-table keys).
inline constexpr const char* kZSSignOutTitle = "Sign Out";
inline constexpr const char* kZSCancelTitle = "Cancel";
inline constexpr const char* kZSSignedInLabelFormat = "%@ is signed in.";
inline constexpr const char* kZSSignedOutLabel = "User is signed out.";
inline constexpr const char* kZSSignedInHint = "Signs out or switches Zorvel! user.";
inline constexpr const char* kZSSignedOutHint = "Signs in Zorvel! user.";
// The analytics outcomes of the sheet's own buttons.
inline constexpr const char* kZSIdentityOutcomeSignOut = "sign_out";
inline constexpr const char* kZSIdentityOutcomeCancel = "cancel";

class ZorvelSidebarIdentityCell : public ui::TableViewCell {
  public:
    // The bar's size; the shadow hangs below it, outside the bounds, over
    // the rows underneath.
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 50;
    static constexpr double kShadowHeight = 4;

    // The row as the "ZorvelSidebarIdentityCell" resource gives it: outlets
    // made, skins set.
    static std::shared_ptr<ZorvelSidebarIdentityCell> make();

    std::string className() const override { return kZorvelSidebarIdentityCellNib; }

    // The bar's background and touch surface.
    ZSButtonSkin& backgroundImage() const { return *backgroundImage_; }
    // The shadow under the bar.
    ZSImageSkin& shadowBar() const { return *shadowBar_; }

  protected:
    ZorvelSidebarIdentityCell();
    // Builds the outlets; each form adds its own.
    virtual void buildViews();
    // Sets the skins, once the outlets exist.
    virtual void awakeFromNib();

  private:
    std::shared_ptr<ZSButtonSkin> backgroundImage_;
    std::shared_ptr<ZSImageSkin> shadowBar_;
};

class ZorvelSidebarIdentityCellUser : public ZorvelSidebarIdentityCell {
  public:
    // The picture's place, and the title's two places the drawer chooses
    // between (with and without a subtitle).
    static constexpr ui::Rect kPictureFrame{8, 5, 40, 40};
    static constexpr ui::Rect kTitleFrame{55, 15, 162, 16};
    static constexpr ui::Rect kTitleFrameWithSubtitle{55, 10, 162, 16};
    static constexpr ui::Rect kSubtitleFrame{55, 27, 162, 14};

    // The row as the "ZorvelSidebarIdentityCellUser" resource gives it, its
    // touch actions connected once.
    static std::shared_ptr<ZorvelSidebarIdentityCellUser> make();
    ~ZorvelSidebarIdentityCellUser() override;

    std::string className() const override { return kZorvelSidebarIdentityCellUserNib; }

    ZSImageSkin& userProfilePic() const { return *userProfilePic_; }
    // The frame over the picture; highlighted while a touch is in progress.
    ZSImageSkin& profilePicOverlay() const { return *profilePicOverlay_; }
    ui::Label& mainTitle() const { return *mainTitle_; }
    // Hidden when made; only the drawer shows it.
    ui::Button& mailButton() const { return *mailButton_; }
    ui::Label& subTitle() const { return *subTitle_; }

    // The host's extra sheet items, shown before "Sign Out" in this order.
    const std::vector<ZSSheetButton>& actionSheetBtns() const { return actionSheetBtns_; }
    void setActionSheetBtns(std::vector<ZSSheetButton> buttons) { actionSheetBtns_ = std::move(buttons); }

    // The touch actions, connected to the bar's touch down, completed tap
    // and touch ended without a tap; the mail button's does nothing.
    void identityCellDown();
    void identityCellSelected();
    void identityCellSelectedWithNoAction();
    void mailButtonPressed() {}

    // The sheet on screen; null when none is.
    std::shared_ptr<ui::ActionSheet> actionSheet() const { return sheet_; }
    // The sheet's answer (what its delegate hears).
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex);

    // What accessibility clients hear, by the drawer handle's signed-in
    // flag.
    std::string accessibilityLabel() const;
    std::string accessibilityHint() const;

  protected:
    ZorvelSidebarIdentityCellUser();
    void buildViews() override;
    void awakeFromNib() override;

  private:
    class SheetDelegate;
    void connectActions();
    // The sheet has gone: forget it and run the chosen item's action on the
    // next turn of the main queue.
    void sheetDidGo(ui::ActionSheet& sheet);

    std::shared_ptr<ZSImageSkin> userProfilePic_;
    std::shared_ptr<ZSImageSkin> profilePicOverlay_;
    std::shared_ptr<ui::Label> mainTitle_;
    std::shared_ptr<ui::Button> mailButton_;
    std::shared_ptr<ui::Label> subTitle_;
    std::vector<ZSSheetButton> actionSheetBtns_;
    std::shared_ptr<ui::ActionSheet> sheet_;
    std::shared_ptr<SheetDelegate> sheetDelegate_;
    std::function<void()> pendingAction_;
};

}  // namespace pellam::sidebar
