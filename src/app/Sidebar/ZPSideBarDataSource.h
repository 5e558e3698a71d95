// The application's side of the drawer: its folder rows come from a live
// fetch of the signed-in account's visible folders, with their counts, icons
// and headers; it decides what the Trash and Spam empty-folder button, the
// tools rows and the legal footer items do. One object serves as both the
// drawer's navigation data source and its navigation delegate.
//
// Start-up installs the shared instance at sidebar set-up, calls load when
// the main UI shows and unload at sign-out; the message list calls reload
// after a check for mail. Main thread only (checked).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ZorvelSidebar/ZorvelSidebarProtocols.h"
#include "app/Sidebar/ZPSidebarSelectionDelegate.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/ViewController.h"

namespace pellam {
class ZPFolder;
}

namespace pellam::app {

// The usage events' action and space.
inline constexpr const char* kZPSidebarEventAction = "SBState";
inline constexpr std::uint32_t kZPSidebarEventSpaceID = 980770808;
// The string-table key of the terms-of-service page's address.
inline constexpr const char* kZPTermsOfServiceURLKey = "kZorvelMailTermsOfService";
inline constexpr const char* kZPPrivacyPolicyURLKey = "kZorvelMailPrivacyPolicy";

class ZPSideBarDataSource : public sidebar::ZorvelSidebarNavigationDataSource,
                            public sidebar::ZorvelSidebarNavigationDelegate,
                            public store::FetchedResultsControllerDelegate {
  public:
    // What the data source works with. Every member left empty takes the
    // process's own: the current account's user id from the session
    // manager, the main-queue store context, the presenter of the screens,
    // the settings and report-a-problem screens, the usage tracker, the
    // application's URL opener, the triager's empty folder and the
    // callback alert. Tests fill in what they watch.
    struct Environment {
        std::function<std::optional<std::string>()> currentUserID;
        std::function<std::shared_ptr<store::Context>()> context;
        // Presents a screen in a navigation container; the block runs once
        // when it has gone.
        std::function<void(ui::ViewControllerPtr, std::function<void()>)> present;
        std::function<ui::ViewControllerPtr()> makeSettingsViewController;
        std::function<ui::ViewControllerPtr()> makeReportProblemViewController;
        // A usage event (event, action, space id).
        std::function<void(const std::string&, const std::string&, std::uint32_t)> logEvent;
        std::function<void()> logMessageListPageView;
        // The tracker's event name for a folder id.
        std::function<std::string(const std::string&)> sidebarActionForFolderID;
        std::function<void(const std::string&)> openURL;
        // Empties the folder for good (it checks the network itself).
        std::function<void(const std::shared_ptr<ZPFolder>&)> emptyFolder;
        // Asks the user (title, message, cancel, OK); `ok` runs on OK only.
        std::function<void(const std::string&, const std::string&, const std::string&, const std::string&,
                           std::function<void()> ok)>
            confirm;
    };

    // The process's one instance, with the process's own environment.
    static ZPSideBarDataSource& sharedInstance();
    explicit ZPSideBarDataSource(Environment environment = {});
    ~ZPSideBarDataSource() override;
    ZPSideBarDataSource(const ZPSideBarDataSource&) = delete;
    ZPSideBarDataSource& operator=(const ZPSideBarDataSource&) = delete;

    void setSelectionDelegate(std::weak_ptr<ZPSidebarSelectionDelegate> delegate) {
        selectionDelegate_ = std::move(delegate);
    }
    // The drawer whose table the fetch's changes reload; set at sidebar set-up.
    void setSidebar(sidebar::ZorvelSidebar* sidebar) { sidebar_ = sidebar; }

    // ---- life cycle ---------------------------------------------------------------------
    void load();
    void unload();
    void reload();
    bool loaded() const { return controller_ != nullptr; }
    const store::FetchedResultsController* fetchedResultsController() const { return controller_.get(); }

    // ---- the fetch's changes ------------------------------------------------------------
    void controllerDidChangeContent(store::FetchedResultsController&) override;

    // ---- data source ------------------------------------------------------------------
    int zorvelSidebarDisplayedNavigationSections(sidebar::ZorvelSidebar&) override;
    std::optional<int> zorvelSidebarDisplayedItemsInToolsSection(sidebar::ZorvelSidebar&) override;
    std::optional<unsigned> numberOfProductNavigationSectionsInZorvelSidebar(
        sidebar::ZorvelSidebar&) override;
    std::optional<unsigned> numberOfProductNavigationRowsInSection(sidebar::ZorvelSidebar&,
                                                                   unsigned section) override;
    std::optional<std::string> titleForProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                       ui::IndexPath) override;
    std::optional<ui::ImagePtr> iconForProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                       ui::IndexPath) override;
    std::optional<int> cellAccessoryTypeForProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                           ui::IndexPath) override;
    std::optional<ui::ImagePtr> cellAccessoryIconForProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                                    ui::IndexPath) override;
    std::optional<std::string> analyticsTitleForProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                                ui::IndexPath) override;
    std::optional<std::optional<std::string>> titleForHeaderInProductNavigationSection(
        sidebar::ZorvelSidebar&, unsigned section) override;

    // ---- delegate ---------------------------------------------------------------------
    std::optional<double> heightForHeaderInProductSection(sidebar::ZorvelSidebar&, unsigned section) override;
    std::optional<ui::ViewPtr> viewForHeaderInProductSection(sidebar::ZorvelSidebar&,
                                                             unsigned section) override;
    std::optional<ui::ViewPtr> viewForHeaderWithSidebarSectionType(sidebar::ZorvelSidebar&, int sectionType,
                                                                   unsigned tableSection) override;
    std::optional<double> heightForHeaderWithSidebarSectionType(sidebar::ZorvelSidebar&, int sectionType,
                                                                unsigned tableSection) override;
    sidebar::ZSAnswered didSelectProductNavigationRowAtIndexPath(sidebar::ZorvelSidebar&,
                                                                 ui::IndexPath) override;
    sidebar::ZSAnswered actionButtonTappedForProductNavigationRowWithIndexPath(sidebar::ZorvelSidebar&,
                                                                               ui::IndexPath) override;
    std::optional<bool> didSelectRowInToolsSection(sidebar::ZorvelSidebar&, int tool) override;
    sidebar::ZSAnswered didClickFooterActionSheetItem(sidebar::ZorvelSidebar&, int item) override;

    // ---- pieces the answers are made of (for the screens and tests) ---------------------
    // The folder at a drawer index path; null past the fetch's rows.
    std::shared_ptr<ZPFolder> folderAtIndexPath(ui::IndexPath path) const;
    // The row's title with its count.
    static std::string titleWithCount(ZPFolder& folder);
    static std::string iconNameForFolderID(const std::optional<std::string>& fid);

  private:
    void fillEnvironment();
    void createFetchedResultsController();
    ui::ViewPtr headerView(const std::string& key) const;

    Environment env_;
    std::unique_ptr<store::FetchedResultsController> controller_;
    std::weak_ptr<ZPSidebarSelectionDelegate> selectionDelegate_;
    sidebar::ZorvelSidebar* sidebar_ = nullptr;
    // The folder each empty-folder button was made for: a tap acts on that
    // folder even when the rows have moved since.
    std::map<ui::IndexPath, store::ObjectID> accessoryFolders_;
    bool firstChangeSeen_ = false;
};

}  // namespace pellam::app
