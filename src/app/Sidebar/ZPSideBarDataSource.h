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

#include "Toolbars/ZPToolbarActions.h"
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
                            public store::FetchedResultsControllerDelegate,
                            public ToolbarUtilityDelegate {
  public:
    // What the data source works with. Every member left empty takes the
    // process's own: the current account's user id from the session
    // manager, the main-queue store context, the presenter of the screens,
    // the settings and report-a-problem screens, the usage tracker, the
    // application's URL opener and the triager's empty folder. Start-up
    // hands in what its own environment holds; tests fill in what they
    // watch.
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
        std::function<void(const std::string&)> openURL;
        // Empties the folder for good; the service is asked, the store
        // follows (through the triage handler, which says how it went).
        std::function<void(const std::shared_ptr<ZPFolder>&)> emptyFolder;
    };

    // The process's one instance.
    static ZPSideBarDataSource& sharedInstance();
    // Tests: a fresh instance with the process's own environment.
    static void resetSharedInstance();
    explicit ZPSideBarDataSource(Environment environment = {});
    ~ZPSideBarDataSource() override;
    ZPSideBarDataSource(const ZPSideBarDataSource&) = delete;
    ZPSideBarDataSource& operator=(const ZPSideBarDataSource&) = delete;

    // Replaces the environment (members left empty take the process's own).
    void setEnvironment(Environment environment);

    void setSelectionDelegate(std::weak_ptr<ZPSidebarSelectionDelegate> delegate) {
        selectionDelegate_ = std::move(delegate);
    }

    // Makes this the drawer's data source and delegate and gives the drawer
    // the application's logo (after the facade's set-up).
    void installInSidebar(sidebar::ZorvelSidebar& facade);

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

    // ---- the triage handler's questions: the drawer empties folders only ----------
    void willFinishTriagingOperation(ZPTriageOperation, const ZPTriageMessages&) override {}
    void didFinishTriagingOperation(ZPTriageOperation, const ZPTriageMessages&, bool) override {}
    void didCancelTriagingOperation(ZPTriageOperation, const ZPTriageMessages&) override {}
    ZPTriageMessages messagesToTriage() override { return {}; }
    ZPTriagingInFolder triagingInFolder() override { return ZPTriagingInFolder::Ordinary; }
    double timeToShowNotificationToast() override { return 0; }
    double timeToDismissNotificationToast() override { return 0; }
    bool shouldShowToolbarAfterMessageTriageOperation(ZPTriageOperation) override { return false; }

  private:
    void fillEnvironment();
    void createFetchedResultsController();
    ui::ViewPtr headerView(const std::string& key) const;

    Environment env_;
    std::unique_ptr<store::FetchedResultsController> controller_;
    std::weak_ptr<ZPSidebarSelectionDelegate> selectionDelegate_;
    // The folder each empty-folder button was made for: a tap acts on that
    // folder even when the rows have moved since.
    std::map<ui::IndexPath, store::ObjectID> accessoryFolders_;
    bool firstChangeSeen_ = false;
    std::shared_ptr<ZPToolbarActions> toolbarActions_;
};

}  // namespace pellam::app
