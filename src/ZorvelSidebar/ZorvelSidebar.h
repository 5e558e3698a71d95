// The one object through which a host installs and drives the sidebar:
// set-up makes the sliding container the main window's root with the host's
// screen on top; then the host opens, closes and toggles the drawer and
// presents its modal screens through it. Every class of the component reads
// the shared options here. One per process; main thread only.
//
// The drawer itself (its table, search and footer) attaches through
// ZSDrawerHooks, which the drawer fills in; without one the facade acts as
// a drawer with no search running would.
#pragma once

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZSSlidingGeometry.h"
#include "ZorvelSidebar/ZorvelPortfolioData.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"
#include "ZorvelSidebar/ZorvelSidebarProtocols.h"
#include "ZorvelSidebar/ZorvelSlidingViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace pellam::instrumentation {
class ZI13N;
}

namespace pellam::sidebar {

class ZorvelSidebarNavViewController;

inline constexpr const char* ZorvelSidebarDoneSetupNotification = "ZorvelSidebarDoneSetupNotification";
inline constexpr const char* kZorvelSidebarAlreadyInitializedException =
    "ZorvelSidebarAlreadyInitializedException";
inline constexpr const char* kZorvelSidebarAlreadyInitializedReason =
    "ZorvelSidebar has already been initialized for your application and can only be initizalied once.";
// The component's folder under the documents and caches folders.
inline constexpr const char* kZSidebarFolder = "ZSidebar";

// Share services, a bit mask.
enum ZorvelSidebarShareService : unsigned {
    ZorvelSidebarShareServiceEmail = 1,
    ZorvelSidebarShareServiceTweet = 2,
};

// A second set-up: the name and reason say what was misused.
class ZorvelSidebarAlreadyInitializedException : public std::logic_error {
  public:
    ZorvelSidebarAlreadyInitializedException() : std::logic_error(kZorvelSidebarAlreadyInitializedReason) {}
    static const char* name() { return kZorvelSidebarAlreadyInitializedException; }
    std::string reason() const { return what(); }
};

// One extra item of the identity or terms sheet: its title and what
// choosing it does. The action is empty when the host's target has no such
// operation; the choice is then only logged.
struct ZSSheetButton {
    std::string title;
    std::function<void()> action;
};

// What the facade and the drawer handle ask of the drawer table. The drawer
// fills it in when it attaches; the defaults answer as a drawer with no
// search and no table would.
class ZSDrawerHooks {
  public:
    virtual ~ZSDrawerHooks() = default;
    virtual bool isSearchActive() const { return false; }
    virtual void setSearchActive(bool) {}
    // The language the texts come from changed: reload the table and the
    // footer.
    virtual void reloadForLanguageChange() {}
    // Whether the drawer's top screen changed the top view controller by a
    // row selection.
    virtual bool isUserDidSelectRow() const { return false; }

    // ---- what the drawer handle forwards ---------------------------------------
    // The handle's identity values or its logo changed.
    virtual void updateIdentityRow() {}
    virtual void updateMainFooterView() {}
    // Reloads the table sections of the section types in the mask.
    virtual void reloadDataForSidebarSections(int /*sectionMask*/, ui::TableViewRowAnimation) {}
    // The drawer's section list position of the first entry of a type;
    // kZSNotFound (ZSSectionData.h) when there is none.
    virtual unsigned sectionWithSectionType(int /*sectionType*/) const { return INT_MAX; }
    // A controller is about to be pushed inside the drawer.
    virtual void populateSelectedCellIndexPath(const ui::ViewControllerPtr&) {}
    virtual void setRelatedPortfolio(std::vector<std::shared_ptr<ZorvelPortfolioData>>) {}
    virtual void refreshDidFinish() {}
    // The sheets' extra items, kept by the drawer.
    virtual void addIdentityActionSheetButton(ZSSheetButton) {}
    virtual void addTermsActionSheetButton(ZSSheetButton) {}
    // The drawer's navigation controller and table; null before it attached.
    virtual std::shared_ptr<ui::NavigationController> drawerNavigationController() const { return nullptr; }
    virtual std::shared_ptr<ui::TableView> sidebarTableView() const { return nullptr; }
    // The drawer's default header view for a table section; null when it has
    // none.
    virtual ui::ViewPtr defaultViewForHeaderWithSidebarSectionIndex(unsigned /*tableSection*/) {
        return nullptr;
    }
};

// The memory line of the set-up's Debug log: "MEM <stage> free: <f> Kb used
// <u> Kb", and " diff <d> Kb" after a stage that has a "before" figure. The
// difference is signed: memory may shrink between the two stages.
std::string ZSMemoryLine(const std::string& stage, std::uint64_t freeBytes, std::uint64_t usedBytes,
                         std::optional<std::uint64_t> usedBytesBefore = std::nullopt);
// Free physical memory from /proc/meminfo's text ("MemFree: <n> kB"), in
// bytes; none when the line is missing.
std::optional<std::uint64_t> ZSFreeBytesFromMeminfo(const std::string& meminfo);
// The resident size from /proc/self/statm's text (its second field, in
// pages), in bytes; none when the text has no such field.
std::optional<std::uint64_t> ZSResidentBytesFromStatm(const std::string& statm, std::uint64_t pageSize);

class ZorvelSidebar {
  public:
    // Makes the shared instance if there is none.
    static void initialize();
    // Never null, also before set-up.
    static ZorvelSidebar& sharedManager();
    // A new process's facade: the tests' way to start over.
    static void resetSharedManager();

    // The set-up: throws ZorvelSidebarAlreadyInitializedException, changing
    // nothing, when the facade already has a container. `analytics` may be
    // null or not started: the component then runs without analytics.
    static void setupWithMainWindow(const std::shared_ptr<ui::Window>& window,
                                    ZorvelSidebarDelegate* delegate, ui::ViewControllerPtr topViewController,
                                    std::shared_ptr<ZSAnalyticsTracker> analytics);
    static void setupWithMainWindow(const std::shared_ptr<ui::Window>& window,
                                    ZorvelSidebarDelegate* delegate, ui::ViewControllerPtr topViewController,
                                    instrumentation::ZI13N* analytics);
    // The older entry: the same set-up, with the store identifier taken from
    // SidebarConfig's sidebar_properties and the process's instrumentation
    // facade as the tracker. The space id is not used (the tracker's own
    // configuration names it).
    static void setupWithMainWindowSpaceID(const std::shared_ptr<ui::Window>& window,
                                           ZorvelSidebarDelegate* delegate,
                                           ui::ViewControllerPtr topViewController, unsigned spaceID);
    // The version texts of the SidebarInfo resource; none when missing.
    static std::optional<std::string> getVersion();
    static std::optional<std::string> getBuildNumber();

    ZorvelSidebar();
    ~ZorvelSidebar();
    ZorvelSidebar(const ZorvelSidebar&) = delete;
    ZorvelSidebar& operator=(const ZorvelSidebar&) = delete;

    // ---- the host's objects ------------------------------------------------------
    ZorvelSidebarDelegate* delegate() const { return delegate_; }
    void setDelegate(ZorvelSidebarDelegate* delegate) { delegate_ = delegate; }
    // The drawer's host objects, not owned: the drawer asks them through
    // the facade.
    ZorvelSidebarNavigationDataSource* navigationDataSource() const { return navigationDataSource_; }
    void setNavigationDataSource(ZorvelSidebarNavigationDataSource* s) { navigationDataSource_ = s; }
    ZorvelSidebarNavigationDelegate* navigationDelegate() const { return navigationDelegate_; }
    void setNavigationDelegate(ZorvelSidebarNavigationDelegate* d) { navigationDelegate_ = d; }
    ZorvelSidebarSearchDelegate* searchDelegate() const { return searchDelegate_; }
    void setSearchDelegate(ZorvelSidebarSearchDelegate* d) { searchDelegate_ = d; }
    // The drawer search's results table asks these, not owned; without a
    // data source the table stays empty.
    ui::TableViewDataSource* searchResultsDataSource() const { return searchResultsDataSource_; }
    void setSearchResultsDataSource(ui::TableViewDataSource* s) { searchResultsDataSource_ = s; }
    ui::TableViewDelegate* searchResultsDelegate() const { return searchResultsDelegate_; }
    void setSearchResultsDelegate(ui::TableViewDelegate* d) { searchResultsDelegate_ = d; }
    const std::shared_ptr<ZorvelSlidingViewController>& slidingViewController() const { return sliding_; }
    const std::shared_ptr<ZorvelSidebarAnalytics>& zorvelSidebarAnalytics() const { return analytics_; }
    const std::shared_ptr<ZSDrawerHooks>& drawerHooks() const { return drawer_; }
    void setDrawerHooks(std::shared_ptr<ZSDrawerHooks> hooks) { drawer_ = std::move(hooks); }
    // The host's handle on the drawer; there from the start.
    ZorvelSidebarNavigationController& sidebarNavigationController() const { return *navigationController_; }
    // The container's pan, for the host to attach where dragging should
    // move the top view; null before set-up.
    std::shared_ptr<ui::PanGestureRecognizer> slidingViewPanGesture() const;

    // ---- options ----------------------------------------------------------------------
    const std::string& appID() const { return appID_; }
    void setAppID(std::string id) { appID_ = std::move(id); }
    // The stored name, or the bundle's display name while none is stored.
    std::string appName() const { return appName_.empty() ? Bundle::displayName() : appName_; }
    void setAppName(std::string name) { appName_ = std::move(name); }
    const std::optional<std::string>& languageKey() const { return languageKey_; }
    // Reloads the drawer unless the key is the one already set.
    void setLanguageKey(std::optional<std::string> key);
    bool sidebarStaysOpen() const { return sidebarStaysOpen_; }
    // Tablets only: on a phone the flag stays off, with an Error line.
    void setSidebarStaysOpen(bool staysOpen);
    bool canPartialReveal() const { return canPartialReveal_; }
    void setCanPartialReveal(bool v) { canPartialReveal_ = v; }
    bool showsShadowOnSlidingView() const { return showsShadow_; }
    void setShowsShadowOnSlidingView(bool shows);
    bool isTopViewLocked() const { return topViewLocked_; }
    void setTopViewLocked(bool locked);
    int leftSidebarDefaultCoverage() const { return leftCoverage_; }
    void setLeftSidebarDefaultCoverage(int c) { leftCoverage_ = c; }
    int rightSidebarDefaultCoverage() const { return rightCoverage_; }
    void setRightSidebarDefaultCoverage(int c) { rightCoverage_ = c; }
    bool doneSetup() const { return doneSetup_; }
    int badgeAlignStyle() const { return badgeAlignStyle_; }
    void setBadgeAlignStyle(int v) { badgeAlignStyle_ = v; }
    unsigned shareServices() const { return shareServices_; }
    void setShareServices(unsigned v) { shareServices_ = v; }
    int rowSelectedEffect() const { return rowSelectedEffect_; }
    void setRowSelectedEffect(int v) { rowSelectedEffect_ = v; }
    int pullDownStyle() const { return pullDownStyle_; }
    void setPullDownStyle(int v) { pullDownStyle_ = v; }
    bool isEnableInAppDownload() const { return enableInAppDownload_; }
    void setEnableInAppDownload(bool v) { enableInAppDownload_ = v; }
    const nlohmann::json& relatedAppsData() const { return relatedAppsData_; }
    void setRelatedAppsData(nlohmann::json data) { relatedAppsData_ = std::move(data); }
    void setLogLevel(unsigned level);
    // The current skin table of the skins.
    std::optional<ZSSkinTable> sidebarSkin() const;
    // Hands the table to the skins at once and announces the change on the
    // main queue (user info: the table), where skinned views re-fetch.
    void setSidebarSkin(const ZSSkinTable& skin);
    // What the container reads.
    ZSSlidingOptions slidingOptions() const;

    // ---- the drawer -------------------------------------------------------------------------
    // Attaches the drawer, after set-up: the host objects first (the drawer
    // reads them as it is made), then the drawer table (by idiom) as the
    // root of a 320 pt wide navigation controller with the skinned bar, as
    // the container's left under view and as the drawer hooks.
    void addNavigationSidebarWithDataSource(ZorvelSidebarNavigationDataSource* dataSource,
                                            ZorvelSidebarNavigationDelegate* delegate);
    // Null before the drawer is attached.
    const std::shared_ptr<ZorvelSidebarNavViewController>& sidebarNavViewController() const {
        return sidebarNavViewController_;
    }
    const std::shared_ptr<ui::NavigationController>& sidebarNavController() const {
        return sidebarNavController_;
    }
    // True puts the maker's mail app first in the drawer's Apps section
    // (unless the host is that app) and hides the identity row's mail
    // button; false does nothing.
    void demoteMailFeature(bool demote);

    // ---- the container ---------------------------------------------------------------------
    void addRightSidebarWithViewController(ui::ViewControllerPtr controller);
    // Hides the status-bar strip, then presents from the container.
    void sidebarPresentModalViewController(const ui::ViewControllerPtr& controller, bool animated);
    // Shows the strip again, then dismisses what the container presents.
    void sidebarDismissModalViewControllerAnimated(bool animated);
    void setTopViewController(ui::ViewControllerPtr controller);
    void setBounceLeftAmount(double left, double right);

    // ---- the floating panel ----------------------------------------------------------------
    // Passed on to the container; nothing happens before set-up made it.
    void setFloatingViewController(ui::ViewControllerPtr controller, bool animated);
    bool haveFloatingViewController() const;
    void setFloatingPeekAmount(double peek, double bounceLeft, double bounceRight);
    void setKeepFloatingLeftBounceInside(bool keep);

    // ---- opening and closing ---------------------------------------------------------------
    // Refused (an Error line) until set-up is announced.
    void showSidebar(int side, int coverage, bool animated);
    void coverSidebarAnimated(bool animated);
    bool uncoveredSidebar(int* side, int* coverage) const;
    bool isShowing() const;
    void sidebarButtonTapped();
    void sidebarButtonTapped(int side);

    // ---- the in-sidebar browser -------------------------------------------------------------
    // Tells the host of each load the browser starts (true) and ends
    // (false), each end after its start: the mail app counts them with its
    // own network work. Without a hook the browser shows a spinner of its
    // own; it never sets the application's indicator.
    using NetworkActivityHook = std::function<void(bool started)>;
    const NetworkActivityHook& networkActivityHook() const { return networkActivityHook_; }
    void setNetworkActivityHook(NetworkActivityHook hook) { networkActivityHook_ = std::move(hook); }
    // Opens a page in a new browser as the top view, the drawer closed
    // (unless it stays open). A page that requires sign-in while signed
    // out asks the host to sign in instead and opens nothing. Only web
    // pages load.
    void loadURLInSidebar(const std::string& url, bool requiresSignIn);
    // The same, telling the host's willLoadURL first when asked to.
    void loadURLStringInSidebar(const std::string& urlString, bool notifiesDelegate, bool requiresSignIn);

    // ---- folders and memory -------------------------------------------------------------------
    // The documents (caches) folder with "ZSidebar" appended, made when
    // missing; empty when it cannot be made.
    std::filesystem::path documentsDirectory() const;
    std::filesystem::path cachesDirectory() const;
    // Free physical memory and the process's resident size, in bytes; 0
    // when they cannot be read.
    std::uint64_t memoryAvailable() const;
    std::uint64_t memoryUsed() const;

    // ---- the set-up announcement ----------------------------------------------------------------
    void applicationDidBecomeActive();
    void sendSidebarSetupDoneNotification();

  private:
    void setup(const std::shared_ptr<ui::Window>& window, ZorvelSidebarDelegate* delegate,
               ui::ViewControllerPtr topViewController, std::shared_ptr<ZSAnalyticsTracker> analytics,
               bool appIDFromConfig = false);
    void endSearchIfActive();

    ZorvelSidebarDelegate* delegate_ = nullptr;
    ZorvelSidebarNavigationDataSource* navigationDataSource_ = nullptr;
    ZorvelSidebarNavigationDelegate* navigationDelegate_ = nullptr;
    ZorvelSidebarSearchDelegate* searchDelegate_ = nullptr;
    ui::TableViewDataSource* searchResultsDataSource_ = nullptr;
    ui::TableViewDelegate* searchResultsDelegate_ = nullptr;
    std::shared_ptr<ZorvelSlidingViewController> sliding_;
    std::shared_ptr<ZorvelSidebarAnalytics> analytics_;
    std::shared_ptr<ZSDrawerHooks> drawer_;
    std::shared_ptr<ZorvelSidebarNavViewController> sidebarNavViewController_;
    std::shared_ptr<ui::NavigationController> sidebarNavController_;
    std::unique_ptr<ZorvelSidebarNavigationController> navigationController_ =
        std::make_unique<ZorvelSidebarNavigationController>(*this);
    nlohmann::json sidebarConfig_ = nlohmann::json::object();

    std::string appID_;
    std::string appName_;
    std::optional<std::string> languageKey_;
    bool sidebarStaysOpen_ = false;
    bool canPartialReveal_ = false;
    bool showsShadow_ = false;
    bool topViewLocked_ = false;
    int leftCoverage_ = ZorvelSidebarCoverageNormal;
    int rightCoverage_ = ZorvelSidebarCoverageNormal;
    bool doneSetup_ = false;
    int badgeAlignStyle_ = 0;
    unsigned shareServices_ = 0;
    int rowSelectedEffect_ = 0;
    int pullDownStyle_ = 0;
    bool enableInAppDownload_ = false;
    nlohmann::json relatedAppsData_ = nlohmann::json::array();
    NotificationCenter::Token didBecomeActive_ = 0;
    NetworkActivityHook networkActivityHook_;
};

}  // namespace pellam::sidebar
