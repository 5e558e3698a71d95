// The sample host's screens and its set-up of the sidebar component.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ZorvelSidebar/ZorvelSidebarProtocols.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace httplib {
class Server;
}

namespace pellam::sidebarhost {

// The host's own screen: an inbox-like page in a navigation stack whose
// left bar button, "Menu", calls `menuTapped` and whose right one, "Panel",
// calls `panelTapped`.
ui::ViewControllerPtr makeTopScreen(std::function<void()> menuTapped, std::function<void()> panelTapped = {});

// The host's floating panel: a message open over the inbox, with a bar of
// its own whose "Close" calls `closeTapped`. It is as wide as the screen;
// the container places it.
ui::ViewControllerPtr makeFloatingPanel(std::function<void()> closeTapped);

// How much of the panel shows at the right edge when it is pushed aside,
// and its bounces: enough of it to see and to grab again.
inline constexpr double kPanelPeek = 24;
inline constexpr double kPanelBounceLeft = 12;
inline constexpr double kPanelBounceRight = 12;

// Opens the panel over the top screen, or closes the one there, with the
// slides.
void toggleFloatingPanel();

// Two small pages of the host's own, linked to each other, served on the
// loopback address (a free port) for the sidebar's browser to show; they
// go when this does.
class LoopbackPages {
  public:
    LoopbackPages();
    ~LoopbackPages();
    LoopbackPages(const LoopbackPages&) = delete;
    LoopbackPages& operator=(const LoopbackPages&) = delete;

    // False when no port could be had (then there is no address).
    bool running() const { return port_ > 0; }
    // "http://127.0.0.1:<port>/": the first page; the second is "next".
    std::string url() const;
    std::string nextURL() const;

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// The host's folders whose names hold `text`, ignoring case, in the
// drawer's order; none for an empty text.
struct FolderMatch {
    std::string name;
    ui::IndexPath path;
};

// What a mail application answers the drawer: its system folders (Inbox,
// Drafts, Sent, Spam, Trash) and, under a "Folders" header, the user's own,
// with counts as badges; Spam and Trash carry the action button that empties
// them; the Apps section and the tools Settings, Send Feedback, Share This
// App and Rate This App. It remembers what the user picked.
//
// The drawer's search row searches the folders: the results list those
// whose names hold the typed text, and picking one opens it as its row
// does and ends the search. Under "On the Web" a row opens the host's
// loopback page in the sidebar's browser.
class SampleDrawerHost : public sidebar::ZorvelSidebarNavigationDataSource,
                         public sidebar::ZorvelSidebarNavigationDelegate,
                         public sidebar::ZorvelSidebarSearchDelegate {
  public:
    struct Folder {
        std::string name;
        // The system folder's id; none for the user's own folders.
        std::optional<std::string> id;
        std::optional<std::string> count;
        bool emptiable = false;
        // A row that opens `pageURL` in the sidebar's browser, not a folder.
        bool opensPage = false;
    };

    SampleDrawerHost();
    ~SampleDrawerHost() override;
    SampleDrawerHost(const SampleDrawerHost&) = delete;
    SampleDrawerHost& operator=(const SampleDrawerHost&) = delete;

    // The drawer's sections (identity, search, the host's, apps and tools),
    // with the pull-to-refresh strip when asked.
    static constexpr int kMask = 55;
    int mask = kMask;
    // What the "Web Page" row opens; without one the row is not shown.
    std::string pageURL;
    // The extra Apps rows to ask for: More Apps (1) and More Sites (2),
    // from the content service.
    int extraAppsRows = 0;
    std::vector<std::vector<Folder>> folders;
    // What the user did, newest last: "folder <name>", "empty <name>",
    // "tool <n>", "page <url>", "compose <subject>" (a share mail reached
    // the compose route), and from the search field "search began",
    // "search <text>" (each change), "search return <text>", "search
    // ended".
    std::vector<std::string> heard;

    std::vector<FolderMatch> foldersMatching(const std::string& text) const;
    // What the results table lists: the matches of the text last heard.
    const std::vector<FolderMatch>& searchResults() const { return results_; }
    ui::TableViewDataSource& searchResultsDataSource();
    ui::TableViewDelegate& searchResultsDelegate();
    // Opens the folder (or the page) at `path` as a tap on its row does:
    // the top screen shows it and the drawer closes.
    void open(sidebar::ZorvelSidebar& facade, ui::IndexPath path);
    // The host's own top screen, put back when a folder is picked while the
    // browser is on top.
    void setTopScreen(ui::ViewControllerPtr top) { topScreen_ = std::move(top); }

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

    // ---- the search field ----
    sidebar::ZSAnswered zorvelSidebarSearchBarTextDidBeginEditing(sidebar::ZorvelSidebar&) override;
    sidebar::ZSAnswered zorvelSidebarSearchBarTextDidEndEditing(sidebar::ZorvelSidebar&) override;
    sidebar::ZSAnswered searchBarTextDidChange(sidebar::ZorvelSidebar&, const std::string& text) override;
    sidebar::ZSAnswered searchBarSearchButtonClickedWithText(sidebar::ZorvelSidebar&,
                                                             const std::string& text) override;

  private:
    class SearchResults;
    const Folder* folder(ui::IndexPath path) const;
    // The rows the drawer shows: "On the Web" only with a page to open.
    std::size_t shownSections() const;

    std::vector<FolderMatch> results_;
    std::unique_ptr<SearchResults> searchResults_;
    ui::ViewControllerPtr topScreen_;
};

// Attaches the real drawer to the set-up facade with `host`, and signs a
// user in on its handle.
void attachSampleDrawer(SampleDrawerHost& host);

// Sets the component up with `window` as the main window, the top screen
// above and the drawer with `host` (its search delegate and results too),
// the menu button on the facade's toggle, the panel button on
// toggleFloatingPanel and the container's pan on the top screen's view (the
// host decides where dragging works), in the host's order: its store identifier (the maker's
// mail app's), set-up, no bounces, the drawer, log level 2, pull-down
// style 1, mail and tweets as share services. Without a compose screen of
// its own the host routes the mail composer to its `heard` list, which
// answers at once that the mail was sent. Returns the top screen.
ui::ViewControllerPtr installSampleHost(const ui::WindowPtr& window, SampleDrawerHost& host);

}  // namespace pellam::sidebarhost
