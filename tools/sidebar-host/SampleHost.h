// The sample host's screens and its set-up of the sidebar component.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZorvelSidebar/ZorvelSidebarProtocols.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pellam::sidebarhost {

// The host's own screen: an inbox-like page in a navigation stack whose
// left bar button, "Menu", calls `menuTapped`.
ui::ViewControllerPtr makeTopScreen(std::function<void()> menuTapped);

// What a mail application answers the drawer: its system folders (Inbox,
// Drafts, Sent, Spam, Trash) and, under a "Folders" header, the user's own,
// with counts as badges; Spam and Trash carry the action button that empties
// them; the Apps section and the tools Settings, Send Feedback, Share This
// App and Rate This App. It remembers what the user picked.
class SampleDrawerHost : public sidebar::ZorvelSidebarNavigationDataSource,
                         public sidebar::ZorvelSidebarNavigationDelegate {
  public:
    struct Folder {
        std::string name;
        // The system folder's id; none for the user's own folders.
        std::optional<std::string> id;
        std::optional<std::string> count;
        bool emptiable = false;
    };

    SampleDrawerHost();

    // The drawer's sections, with the pull-to-refresh strip when asked.
    int mask = 53;
    // The extra Apps rows to ask for: More Apps (1) and More Sites (2),
    // from the content service.
    int extraAppsRows = 0;
    std::vector<std::vector<Folder>> folders;
    // What the user did, newest last: "folder <name>", "empty <name>",
    // "tool <n>", "compose <subject>" (a share mail reached the compose
    // route).
    std::vector<std::string> heard;

    int zorvelSidebarDisplayedNavigationSections(sidebar::ZorvelSidebar&) override { return mask; }
    std::optional<int> zorvelSidebarDisplayedItemsInToolsSection(sidebar::ZorvelSidebar&) override {
        return 29;
    }
    std::optional<int> zorvelSidebarExtraDisplayedItemsInAppsSection(sidebar::ZorvelSidebar&) override {
        return extraAppsRows;
    }
    std::optional<unsigned> numberOfProductNavigationSectionsInZorvelSidebar(
        sidebar::ZorvelSidebar&) override;
    std::optional<std::optional<std::string>> titleForHeaderInProductNavigationSection(
        sidebar::ZorvelSidebar&, unsigned section) override;
    std::optional<unsigned> numberOfProductNavigationRowsInSection(sidebar::ZorvelSidebar&,
                                                                   unsigned section) override;
    std::optional<std::string> titleForProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                       ui::IndexPath path) override;
    std::optional<ui::ImagePtr> iconForProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                       ui::IndexPath path) override;
    std::optional<std::optional<std::string>> badgeCountForProductNavigationRowAtIndexPath(
        sidebar::ZorvelSidebar&, ui::IndexPath path) override;
    std::optional<int> cellAccessoryTypeForProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                           ui::IndexPath path) override;
    std::optional<ui::ImagePtr> cellAccessoryIconForProductNavigationRowAtIndexPath(
        sidebar::ZorvelSidebar&, ui::IndexPath path) override;
    std::optional<std::string> analyticsTitleForProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                                ui::IndexPath path) override;

    sidebar::ZSAnswered didSelectProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                 ui::IndexPath path) override;
    sidebar::ZSAnswered actionButtonTappedForProductNavigationRowWithIndexPath(sidebar::ZorvelSidebar&,
                                                                               ui::IndexPath path) override;
    std::optional<bool> shouldShowShadowForProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                           ui::IndexPath) override {
        return true;
    }
    std::optional<bool> didSelectRowInToolsSection(sidebar::ZorvelSidebar&, int tool) override;
    sidebar::ZSAnswered zorvelSidebarPullToRefreshDidBeginRefresh() override;

  private:
    const Folder* folder(ui::IndexPath path) const;
};

// Attaches the real drawer to the set-up facade with `host`, and signs a
// user in on its handle.
void attachSampleDrawer(SampleDrawerHost& host);

// Sets the component up with `window` as the main window, the top screen
// above and the drawer with `host`, the menu button on the facade's toggle
// and the container's pan on the top screen's view (the host decides where
// dragging works), in the host's order: its store identifier (the maker's
// mail app's), set-up, no bounces, the drawer, log level 2, pull-down
// style 1, mail and tweets as share services. Without a compose screen of
// its own the host routes the mail composer to its `heard` list, which
// answers at once that the mail was sent. Returns the top screen.
ui::ViewControllerPtr installSampleHost(const ui::WindowPtr& window, SampleDrawerHost& host);

}  // namespace pellam::sidebarhost
