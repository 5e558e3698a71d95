/*
 * Feeds the drawer its folder rows, headers and tools from a fetched list of the signed-in
 * account's visible folders, and carries taps out through env_ and the selection delegate. load()
 * creates the fetched results controller, whose changes arrive in controllerDidChangeContent and
 * reload the drawer's table. Rows are looked up through folderAtIndexPath, which gives null for a
 * path outside the list. Asking for a row's accessory stores the folder's object ID in
 * accessoryFolders_, and the empty-folder button works only from that entry, so the accessory
 * callback has to run before the tap.
 */
#include "app/Sidebar/ZPSideBarDataSource.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "Common/ZPStopWatch.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "MailProcessing/ZPMailTriager.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"
#include "app/Common/AlertViewCallback.h"
#include "app/Settings/ZPReportProblemViewController.h"
#include "app/Settings/ZPSettingsViewController.h"
#include "app/Tracking/ZPTracker.h"
#include "app/ZPViewControllerPresenter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TableView.h"
#include "session/ZSMSessionManager.h"

namespace pellam::app {

namespace {

constexpr const char* kDefaultFolderIcon = "sdbr-icn-folder";
constexpr const char* kEmptyFolderIcon = "sdbr-icn-empty";
constexpr const char* kStopWatchName = "Sidebar didSelectProductNavigationRowAtIndexPath";
// The drawer's action-button accessory.
constexpr int kAccessoryActionButton = 3;
constexpr int kAccessoryNone = 0;
// Counts above this show as this many, with the truncated format.
constexpr std::int64_t kLargestShownCount = 999;

// Built on the first call and then kept. An ID that is not listed here gets the default icon in
// iconNameForFolderID.
const std::map<std::string, std::string>& folderIcons() {
    static const std::map<std::string, std::string> icons{
        {kInboxFolderID, "sdbr-icn-inbox"},
        {kSpamFolderID, "sdbr-icn-spam"},
        {kSentFolderID, "sdbr-icn-sent"},
        {kTrashFolderID, "sdbr-icn-trash"},
        {kDraftFolderID, "sdbr-icn-drafts"},
        {kContactsFolderID, "sdbr-icn-contacts"},
        {kConversationsFolderID, "sdbr-icn-conversations"},
        {kOutboxFolderID, "sdbr-icn-outbox"},
        {kStarredFolderID, "sdbr-icn-star"},
    };
    return icons;
}

// Folders whose rows count what waits in them, not what is unread.
bool countsMessages(const std::string& fid) {
    return fid == kOutboxFolderID || fid == kDraftFolderID;
}

// The same test decides whether a row gets the button and whether a tap on it is accepted, so an
// ID added here takes effect in both places.
bool hasEmptyFolderButton(const std::string& fid) {
    return fid == kTrashFolderID || fid == kSpamFolderID;
}

// Fills the format's first "%@" with `name` and its first integer
// conversion with `count`, in one pass over the format: a folder name the
// user chose may itself hold "%d" or "%@", and it must show as typed.
std::string fillCountFormat(const std::string& format, const std::string& name, std::int64_t count) {
    // With the format "%@ (%d)", the name "50%d" and the count 7 the result is "50%d (7)": the
    // name goes straight into the output and is not scanned for conversions.
    std::string out;
    bool nameDone = false;
    bool countDone = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' at the very end has nothing after it and is copied as it stands. This test also
        // keeps the read of the next character in range.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        const char next = format[i + 1];
        if (next == '%') {
            out += '%';
            ++i;
        } else if (next == '@' && !nameDone) {
            out += name;
            nameDone = true;
            ++i;
        } else if (!countDone && (next == 'd' || next == 'u' || next == 'i')) {
            out += std::to_string(count);
            countDone = true;
            ++i;
        } else if (!countDone && next == 'l') {
            // %ld, %lu, %lld, %llu
            std::size_t j = i + 1;
            while (j < format.size() && format[j] == 'l') ++j;
            // For "%lld" at i = 0, j starts at 2, passes the second 'l' and stops at 3 on the 'd'.
            // Setting i to 3 makes the loop go on after the conversion.
            if (j < format.size() && (format[j] == 'd' || format[j] == 'u' || format[j] == 'i')) {
                out += std::to_string(count);
                countDone = true;
                i = j;
            } else {
                out += format[i];
            }
        } else {
            // A second "%@", a second integer conversion or a form not handled above, such as
            // "%5d", stays in the text: the '%' is copied here and the rest by the following
            // passes.
            out += format[i];
        }
    }
    return out;
}

std::unique_ptr<ZPSideBarDataSource>& sharedSlot() {
    static std::unique_ptr<ZPSideBarDataSource> instance;
    return instance;
}

}  // namespace

// ---- making it -------------------------------------------------------------------------

ZPSideBarDataSource& ZPSideBarDataSource::sharedInstance() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<ZPSideBarDataSource>();
    return *slot;
}

// Destroys the shared object, so a reference taken from sharedInstance() earlier must not be used
// afterwards. The next sharedInstance() call makes a fresh one, which has fetched nothing until
// load().
void ZPSideBarDataSource::resetSharedInstance() {
    sharedSlot().reset();
}

ZPSideBarDataSource::ZPSideBarDataSource(Environment environment) : env_(std::move(environment)) {
    fillEnvironment();
}

// Both objects hold a way back to this one. The toolbar actions can outlive it, because the
// default emptyFolder function shares their ownership and an open alert keeps a copy of that
// function; clearing the delegate stops them calling an object that is gone.
ZPSideBarDataSource::~ZPSideBarDataSource() {
    if (controller_) controller_->setDelegate(nullptr);
    if (toolbarActions_) toolbarActions_->setToolbarUtilityDelegate(nullptr);
}

// Replaces the whole environment, so a function set earlier and not given again returns to its
// default. An existing controller keeps the user and context it was created with until reload().
void ZPSideBarDataSource::setEnvironment(Environment environment) {
    env_ = std::move(environment);
    fillEnvironment();
}

// Only empty entries are filled, so a caller can replace one function and keep the defaults for
// the others.
void ZPSideBarDataSource::fillEnvironment() {
    if (!env_.currentUserID)
        env_.currentUserID = []() -> std::optional<std::string> {
            const auto account = session::ZSMSessionManager::sharedInstance().currentAccount();
            if (!account) return std::nullopt;
            return account->userID();
        };
    if (!env_.context) env_.context = [] { return zorvel_managedObjectContext(); };
    if (!env_.present)
        env_.present = [](ui::ViewControllerPtr controller, std::function<void()> completion) {
            ZPViewControllerPresenter::presentWithNavigationContainerForViewController(controller,
                                                                                       std::move(completion));
        };
    if (!env_.makeSettingsViewController)
        env_.makeSettingsViewController = []() -> ui::ViewControllerPtr {
            return std::make_shared<ZPSettingsViewController>();
        };
    if (!env_.makeReportProblemViewController)
        env_.makeReportProblemViewController = []() -> ui::ViewControllerPtr {
            return std::make_shared<ZPReportProblemViewController>();
        };
    if (!env_.logEvent)
        env_.logEvent = [](const std::string& event, const std::string& action, std::uint32_t spaceID) {
            ZPTracker::sharedInstance().logEventWithAction(event, action, spaceID);
        };
    if (!env_.logMessageListPageView)
        env_.logMessageListPageView = [] { ZPTracker::sharedInstance().logMessageListPageView(); };
    if (!env_.openURL)
        env_.openURL = [](const std::string& url) { ui::Application::sharedApplication().openURL(url); };
    if (!env_.emptyFolder) {
        // Made once, even when setEnvironment() leads here again. The lambda below captures the
        // shared pointer and not this, so a copy of it can still be called after the data source
        // is destroyed.
        if (!toolbarActions_) toolbarActions_ = std::make_shared<ZPToolbarActions>(this);
        env_.emptyFolder = [actions = toolbarActions_](const std::shared_ptr<ZPFolder>& folder) {
            actions->permanentlyDeleteAllMessagesFromFolder(folder);
        };
    }
}

// The one object serves as both arguments, passed as plain pointers that do not keep it alive.
// Installing fetches nothing; the folder rows need load() as well.
void ZPSideBarDataSource::installInSidebar(sidebar::ZorvelSidebar& facade) {
    facade.addNavigationSidebarWithDataSource(this, this);
    facade.sidebarNavigationController().setAppLogo(ui::Image::imageNamed("signin-zorvelmail"));
}

// ---- life cycle -------------------------------------------------------------------------

void ZPSideBarDataSource::load() {
    PELLAM_UI_CHECK_MAIN("the drawer's folders");
    createFetchedResultsController();
}

// The controller loses its delegate before it is released, so it cannot call back into this object
// while going away. The stored accessory entries are dropped because their paths belong to the old
// list. firstChangeSeen_ keeps its value, so after a reload() the table is refreshed only if the
// drawer is open.
void ZPSideBarDataSource::unload() {
    PELLAM_UI_CHECK_MAIN("the drawer's folders");
    if (controller_) controller_->setDelegate(nullptr);
    controller_.reset();
    accessoryFolders_.clear();
}

// Unloading has to come first, because createFetchedResultsController returns at once while a
// controller exists. A change of user needs this call, since the user ID is read only when the
// controller is created.
void ZPSideBarDataSource::reload() {
    unload();
    load();
}

void ZPSideBarDataSource::createFetchedResultsController() {
    if (controller_) return;
    const auto userID = env_.currentUserID();
    store::FetchRequest request("Folder");
    // The user ID is compared with the account's email field. Without a signed-in user an empty
    // string is bound, so the predicate always receives a string value.
    auto predicate = store::Predicate::parse("account.email = %@ AND visible = YES",
                                             {store::Value(userID.value_or(std::string()))});
    if (!predicate) {
        LOG_ERROR("Unable to fetch messages: {}", predicate.error().description);
        return;
    }
    request.predicate = std::move(*predicate);
    // The controller makes its sections from "system", so that key must also sort first to keep
    // each section's rows together. Descending order puts the service's folders ahead of the
    // user's own, which is why the header code titles section 1 as the folder section. Inside a
    // section the display order decides, then the name.
    request.sortDescriptors = {{"system", false}, {"displayOrder", true}, {"name", true}};
    controller_ =
        std::make_unique<store::FetchedResultsController>(env_.context(), std::move(request), "system");
    controller_->setDelegate(this);
    // After a failed fetch controller_ stays set, so a further load() does nothing; reload() is
    // what tries again.
    if (auto fetched = controller_->performFetch(); !fetched) {
        LOG_ERROR("Unable to fetch messages: {}", fetched.error().description);
        return;
    }
    // Called by hand so that the rows just fetched reach the table without waiting for a later
    // change in the store.
    controllerDidChangeContent(*controller_);
}

void ZPSideBarDataSource::controllerDidChangeContent(store::FetchedResultsController&) {
    auto& facade = sidebar::ZorvelSidebar::sharedManager();
    auto table = facade.sidebarNavigationController().sidebarNavTableView();
    // Without a table the first-change flag stays unset, so the unconditional first fill is kept
    // for a later change.
    if (!table) return;
    // The first change fills the drawer however it stands; later ones only
    // while it is open, and opening it reloads it anyway.
    if (!firstChangeSeen_) {
        firstChangeSeen_ = true;
        table->reloadData();
    }
    if (facade.uncoveredSidebar(nullptr, nullptr)) table->reloadData();
}

// ---- rows -------------------------------------------------------------------------------

std::shared_ptr<ZPFolder> ZPSideBarDataSource::folderAtIndexPath(ui::IndexPath path) const {
    if (!controller_ || path.section < 0 || path.row < 0) return nullptr;
    const auto section = static_cast<std::size_t>(path.section);
    const auto row = static_cast<std::size_t>(path.row);
    // The section is checked before the row, because asking for the number of objects needs a
    // valid section. A path from an outdated table, or one in a placeholder section, ends here
    // with null.
    if (section >= controller_->numberOfSections() || row >= controller_->numberOfObjects(section))
        return nullptr;
    return recordCast<ZPFolder>(controller_->objectAtIndexPath({section, row}));
}

std::string ZPSideBarDataSource::titleWithCount(ZPFolder& folder) {
    const std::string fid = folder.fid().value_or("");
    std::int64_t count = 0;
    if (countsMessages(fid)) {
        // A folder marked as local is counted from the messages it holds, any other from its
        // stored total. A missing flag counts as not local and a missing number as zero.
        count = folder.isLocalFolder().value_or(false) ? static_cast<std::int64_t>(folder.messages().size())
                                                       : folder.total().value_or(0);
    } else {
        count = folder.unread().value_or(0);
    }
    const std::string name = folder.displayNameOnSidebar();
    // Zero or a negative stored number shows the bare name. A count of 12 or 999 uses the small
    // format with that number, while 1000 and above use the truncated format with 999.
    if (count <= 0) return name;
    if (count <= kLargestShownCount)
        return fillCountFormat(localized("kSidebarFolderWithSmallCountDisplayFormat"), name, count);
    return fillCountFormat(localized("kSidebarFolderWithTruncatedCountDisplayFormat"), name,
                           kLargestShownCount);
}

std::string ZPSideBarDataSource::iconNameForFolderID(const std::optional<std::string>& fid) {
    if (!fid) return kDefaultFolderIcon;
    const auto& icons = folderIcons();
    const auto it = icons.find(*fid);
    return it == icons.end() ? kDefaultFolderIcon : it->second;
}

int ZPSideBarDataSource::zorvelSidebarDisplayedNavigationSections(sidebar::ZorvelSidebar&) {
    return sidebar::ZorvelSidebarSectionTypeIdentity | sidebar::ZorvelSidebarSectionTypeProduct |
           sidebar::ZorvelSidebarSectionTypePortfolio | sidebar::ZorvelSidebarSectionTypeTools;
}

std::optional<int> ZPSideBarDataSource::zorvelSidebarDisplayedItemsInToolsSection(sidebar::ZorvelSidebar&) {
    return sidebar::ZorvelSidebarToolsItemSettings | sidebar::ZorvelSidebarToolsItemSendFeedback |
           sidebar::ZorvelSidebarToolsItemShareThisApp | sidebar::ZorvelSidebarToolsItemRateThisApp;
}

std::optional<unsigned> ZPSideBarDataSource::numberOfProductNavigationSectionsInZorvelSidebar(
    sidebar::ZorvelSidebar&) {
    const std::size_t sections = controller_ ? controller_->numberOfSections() : 0;
    // With nothing fetched the drawer is still told of two sections, and
    // numberOfProductNavigationRowsInSection then answers 0 for both.
    return sections == 0 ? 2u : static_cast<unsigned>(sections);
}

std::optional<unsigned> ZPSideBarDataSource::numberOfProductNavigationRowsInSection(sidebar::ZorvelSidebar&,
                                                                                    unsigned section) {
    if (!controller_ || section >= controller_->numberOfSections()) return 0u;
    return static_cast<unsigned>(controller_->numberOfObjects(section));
}

std::optional<std::string> ZPSideBarDataSource::titleForProductNavigationRowAtIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath path) {
    const auto folder = folderAtIndexPath(path);
    if (!folder) return std::nullopt;
    return titleWithCount(*folder);
}

std::optional<ui::ImagePtr> ZPSideBarDataSource::iconForProductNavigationRowAtIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath path) {
    const auto folder = folderAtIndexPath(path);
    if (!folder) return std::nullopt;
    return ui::Image::imageNamed(iconNameForFolderID(folder->fid()));
}

std::optional<int> ZPSideBarDataSource::cellAccessoryTypeForProductNavigationRowAtIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath path) {
    const auto folder = folderAtIndexPath(path);
    // The old entry is removed before anything is decided, so a row that loses its button also
    // loses the folder behind it. Once Trash has a total of 0, for example, its path maps to
    // nothing and a late tap does nothing.
    accessoryFolders_.erase(path);
    if (!folder || !hasEmptyFolderButton(folder->fid().value_or("")) || folder->total().value_or(0) <= 0)
        return kAccessoryNone;
    // The button acts on the folder it was made for, whatever the row
    // shows by the time it is tapped.
    accessoryFolders_[path] = folder->objectID();
    return kAccessoryActionButton;
}

std::optional<ui::ImagePtr> ZPSideBarDataSource::cellAccessoryIconForProductNavigationRowAtIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath) {
    // The icon is the same for every row; whether a button appears at all is decided by the
    // accessory type.
    return ui::Image::imageNamed(kEmptyFolderIcon);
}

std::optional<std::string> ZPSideBarDataSource::analyticsTitleForProductNavigationRowAtIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath path) {
    const auto folder = folderAtIndexPath(path);
    // Only the folders the service defines have a name fit for the usage
    // log; the user's own names stay on the device.
    if (!folder || !folder->system().value_or(false)) return std::nullopt;
    return folder->fid();
}

std::optional<std::optional<std::string>> ZPSideBarDataSource::titleForHeaderInProductNavigationSection(
    sidebar::ZorvelSidebar&, unsigned section) {
    // The outer optional is filled in both cases and the inner one says whether there is a title,
    // so other sections answer "no title" and not "no answer".
    if (section == 1) return std::optional<std::string>(localized("kSidebarFolderTitle"));
    return std::optional<std::string>();
}

// ---- headers ------------------------------------------------------------------------------

ui::ViewPtr ZPSideBarDataSource::headerView(const std::string& key) const {
    auto header = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 200, 20});
    header->setImage(ui::Image::imageNamed("Mail-Sidebar-Section-Header"));
    auto label = std::make_shared<ui::Label>(ui::Rect{18, 3, 200, 20});
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font{"HelveticaNeue-Bold", 13});
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::Left);
    label->setShadowColor(ui::Color::black());
    label->setShadowOffset(ui::Size{0, 1});
    // An empty key leaves the label without text, which gives the plain background strip used for
    // section types that have no title of their own.
    if (!key.empty()) label->setText(localized(key));
    header->addSubview(label);
    return header;
}

std::optional<double> ZPSideBarDataSource::heightForHeaderInProductSection(sidebar::ZorvelSidebar& sidebar,
                                                                           unsigned section) {
    if (section == 0) return 1.0;
    // Before the folders are there (or when they cannot be read) the drawer
    // still has its two sections: a "Folders" title over no folder would
    // stand alone above the next section's, so the empty one has none.
    if (numberOfProductNavigationRowsInSection(sidebar, section).value_or(0) == 0) return 0.0;
    return 28.0;
}

std::optional<ui::ViewPtr> ZPSideBarDataSource::viewForHeaderInProductSection(sidebar::ZorvelSidebar&,
                                                                              unsigned section) {
    // Uses the same section number and text key as titleForHeaderInProductNavigationSection, so
    // the two need to change together.
    if (section == 1) return headerView("kSidebarFolderTitle");
    auto strip = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 200, 5});
    strip->setImage(ui::Image::imageNamed("bg-shadow-cuttlefish"));
    return ui::ViewPtr(strip);
}

std::optional<ui::ViewPtr> ZPSideBarDataSource::viewForHeaderWithSidebarSectionType(sidebar::ZorvelSidebar&,
                                                                                    int sectionType,
                                                                                    unsigned) {
    switch (sectionType) {
        case sidebar::ZorvelSidebarSectionTypeTools:
            return headerView("kSidebarToolsSectionTitle");
        case sidebar::ZorvelSidebarSectionTypePortfolio:
            return headerView("kSidebarAppsSectionTitle");
        default:
            return headerView({});
    }
}

std::optional<double> ZPSideBarDataSource::heightForHeaderWithSidebarSectionType(sidebar::ZorvelSidebar&, int,
                                                                                 unsigned) {
    return 28.0;
}

// ---- taps -------------------------------------------------------------------------------

sidebar::ZSAnswered ZPSideBarDataSource::didSelectProductNavigationRowAtIndexPath(
    sidebar::ZorvelSidebar& sidebar, ui::IndexPath path) {
    PELLAM_UI_CHECK_MAIN("a drawer folder tap");
    const auto folder = folderAtIndexPath(path);
    // A path with no folder behind it logs nothing and leaves the drawer open.
    if (!folder) return sidebar::kZSAnswered;
    ZPStopWatch stopWatch(kStopWatchName);
    // The two ticks enclose the logging, the delegate call and the request to close the drawer.
    stopWatch.tick();
    const std::string fid = folder->fid().value_or("");
    // The delegate is held weakly and locked once here, so it stays alive for the length of the
    // call. If it is gone, the tap is still logged and the drawer still closes.
    auto delegate = selectionDelegate_.lock();
    // Contacts has its own delegate call, which takes no folder, and a fixed event name. A folder
    // without an ID takes the other branch with an empty one.
    if (fid == kContactsFolderID) {
        env_.logEvent("sidebarContacts", kZPSidebarEventAction, kZPSidebarEventSpaceID);
        if (delegate) delegate->sidebarDidSelectContactTab();
    } else {
        env_.logEvent(ZPTracker::sharedInstance().sidebarActionForFolderID(fid), kZPSidebarEventAction,
                      kZPSidebarEventSpaceID);
        if (delegate) delegate->sidebarDidSelectFolderForDisplay(folder);
    }
    sidebar.coverSidebarAnimated(true);
    stopWatch.tick();
    return sidebar::kZSAnswered;
}

sidebar::ZSAnswered ZPSideBarDataSource::actionButtonTappedForProductNavigationRowWithIndexPath(
    sidebar::ZorvelSidebar&, ui::IndexPath path) {
    PELLAM_UI_CHECK_MAIN("the empty-folder button");
    const auto captured = accessoryFolders_.find(path);
    // No entry means that the row was last given no button, or that unload() has cleared the list
    // since. The context is needed to turn the stored object ID back into a folder.
    if (captured == accessoryFolders_.end() || !env_.context()) return sidebar::kZSAnswered;
    const auto folder = recordCast<ZPFolder>(env_.context()->existingObjectWithID(captured->second));
    // The folder may have gone, or stopped being one that can be emptied,
    // since its button was made.
    if (!folder || !hasEmptyFolderButton(folder->fid().value_or(""))) return sidebar::kZSAnswered;
    // Only the folder name matters here; the 0 would appear only if the localized text held an
    // integer conversion.
    const std::string message =
        fillCountFormat(localized("kPermanantlyDeleteAllMessagesFromSidebarDialogMessage"),
                        folder->displayNameOnSidebar(), 0);
    // The confirmation callback holds its own copies of the function and the folder and does not
    // touch this object, so a later setEnvironment() or reload() does not change which folder is
    // emptied or how.
    AlertViewCallback::showDestructiveAlertViewWithTitle(
        localized("kDeleteAllMessagesFromSidebarDialogTitle"), message,
        [emptyFolder = env_.emptyFolder, folder] { emptyFolder(folder); });
    return sidebar::kZSAnswered;
}

std::optional<bool> ZPSideBarDataSource::didSelectRowInToolsSection(sidebar::ZorvelSidebar&, int tool) {
    PELLAM_UI_CHECK_MAIN("a drawer tools row");
    // Shared by the two tools rows that open a screen. The message list page-view logger is handed
    // over as the completion, and if no screen could be made neither the presenter nor that logger
    // is called.
    const auto present = [this](const std::function<ui::ViewControllerPtr()>& make) {
        auto controller = make();
        if (!controller) {
            LOG_ERROR("The screen for the drawer's tools row could not be made");
            return;
        }
        env_.present(std::move(controller), env_.logMessageListPageView);
    };
    switch (tool) {
        case sidebar::ZorvelSidebarToolsItemSettings:
            env_.logEvent("sidebarSettings", kZPSidebarEventAction, kZPSidebarEventSpaceID);
            present(env_.makeSettingsViewController);
            return true;
        case sidebar::ZorvelSidebarToolsItemSendFeedback:
            env_.logEvent("sidebarSendFeedback", kZPSidebarEventAction, kZPSidebarEventSpaceID);
            present(env_.makeReportProblemViewController);
            return true;
        // Sharing and rating are only logged here; nothing is presented, and false is returned
        // where the two rows above return true.
        case sidebar::ZorvelSidebarToolsItemShareThisApp:
            env_.logEvent("sidebarShare", kZPSidebarEventAction, kZPSidebarEventSpaceID);
            return false;
        case sidebar::ZorvelSidebarToolsItemRateThisApp:
            env_.logEvent("sidebarRate", kZPSidebarEventAction, kZPSidebarEventSpaceID);
            return false;
        default:
            return false;
    }
}

sidebar::ZSAnswered ZPSideBarDataSource::didClickFooterActionSheetItem(sidebar::ZorvelSidebar&, int item) {
    PELLAM_UI_CHECK_MAIN("a drawer footer item");
    // Every footer item is logged under this one event name before its kind is looked at. An item
    // that is neither of the two below opens nothing.
    env_.logEvent("sidebarLegal", kZPSidebarEventAction, kZPSidebarEventSpaceID);
    // Terms of Service opens the terms, as Privacy Policy opens the policy;
    // the store page is no place for either.
    if (item == sidebar::ZorvelSidebarFooterItemTermsOfService)
        env_.openURL(localized(kZPTermsOfServiceURLKey));
    if (item == sidebar::ZorvelSidebarFooterItemPrivacyPolicy)
        env_.openURL(localized(kZPPrivacyPolicyURLKey));
    return sidebar::kZSAnswered;
}

}  // namespace pellam::app
