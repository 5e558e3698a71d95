// The one navigation controller whose root is the main list (the message
// list, or the contacts list), on phones and tablets alike. Its root is
// exchanged without animation, keeping whatever is pushed above it, and the
// first root gets the button that opens the drawer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "MessageList/ZPMessageListViewController.h"
#include "platform/ui/NavigationController.h"

namespace pellam::app {

inline constexpr const char* kZPRevealSidebarIconName = "icn-cuttlefish";

class ZPTopNavigationController : public ui::NavigationController {
  public:
    ZPTopNavigationController();
    std::string className() const override { return "ZPTopNavigationController"; }

    // Replaces the first entry of the stack (or adds it to an empty one).
    void setRootViewControllerForNavigationController(const ui::ViewControllerPtr& controller);
    // Made once, on the root of that moment; a later root makes its own.
    void setupRevealSideBarButton();
    // Opens the left drawer, its table reloaded first, logs the usage event
    // "sidebarOpened" and tells the message list, which logs its page view
    // again when it reappears.
    void revealSidebar();
    // The message list whose toast this controller places and which hears
    // of the drawer's opening.
    void setMessageList(std::weak_ptr<ZPMessageListViewController> list) { list_ = std::move(list); }
    // Keeps the list's toast along the bottom of the screen, as tall as the
    // navigation bar plus 3 pt and as wide.
    void resizeNotificationToastBasedOnNavigationBarHeight();
    void viewWillLayoutSubviews() override;
    // Where that event goes: the usage tracker, unless replaced (tests).
    using UsageEventLogger =
        std::function<void(const std::string& event, const std::string& action, std::uint32_t spaceID)>;
    void setUsageEventLogger(UsageEventLogger logger) { logEvent_ = std::move(logger); }
    const ui::BarButtonItemPtr& revealSidebarButton() const { return revealSidebarButton_; }

    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

  private:
    ui::BarButtonItemPtr revealSidebarButton_;
    UsageEventLogger logEvent_;
    std::weak_ptr<ZPMessageListViewController> list_;
};

}  // namespace pellam::app
