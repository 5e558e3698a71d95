/*
 * Holds the one sidebar instance and steers the sliding container, the drawer and the right
 * sidebar through it. Set-up reads the configuration, installs the skin and makes the container;
 * the drawer can be attached only after that. Opening a sidebar has to wait longer, until the
 * first activation of the application has led to the set-up-done notification. Button taps are
 * turned into a call to show or cover a side, and those calls end in anchoring or resetting the
 * container's top view. Many calls made before the container exists are dropped without effect.
 */
#include "ZorvelSidebar/ZorvelSidebar.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZSNavigationBar.h"
#include "ZorvelSidebar/ZSRowSelecting.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "mobile_instrumentation/ZI13N.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

namespace {

constexpr const char* kSidebarInfo = "SidebarInfo";

// The holder is a function-local static, so it is ready on first use whatever the order of static
// initialization. An empty pointer means that no instance exists at present.
std::unique_ptr<ZorvelSidebar>& instance() {
    static std::unique_ptr<ZorvelSidebar> shared;
    return shared;
}

// Copies the stream to its end instead of asking for a size first, since files under /proc report
// a size of 0. A file that can't be opened gives an empty string, which both memory parsers answer
// with no value.
std::string readFile(const char* path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A missing property list, a missing key and a value that is not text all give no value.
std::optional<std::string> infoText(const char* key) {
    const auto info = Bundle::main().propertyList(kSidebarInfo);
    if (!info || !info->contains(key) || !(*info)[key].is_string()) return std::nullopt;
    return (*info)[key].get<std::string>();
}

// The configuration's "sidebar_assets": image key to image name. Entries
// that are not names are left out (and said so); no table, no skin.
std::optional<ZSSkinTable> initialSkin(const nlohmann::json& config) {
    const auto assets = config.find("sidebar_assets");
    if (assets == config.end() || !assets->is_object()) return std::nullopt;
    ZSSkinTable table;
    for (const auto& [key, value] : assets->items()) {
        if (value.is_string()) {
            table[key] = value.get<std::string>();
        } else {
            ZS_LOG_WARN("{}: sidebar_assets entry {} is not an image name", kSidebarConfigResource, key);
        }
    }
    // A table whose entries were all left out is returned empty, which is not the same as no
    // table.
    return table;
}

// sidebar_properties.appID, as text; a number is written out.
std::string configuredAppID(const nlohmann::json& config) {
    const auto properties = config.find("sidebar_properties");
    if (properties == config.end() || !properties->is_object()) return {};
    const auto id = properties->find("appID");
    if (id == properties->end()) return {};
    if (id->is_string()) return id->get<std::string>();
    // The integer 42 becomes "42"; a fraction, a boolean or null falls through to the empty
    // string.
    if (id->is_number_integer()) return std::to_string(id->get<std::int64_t>());
    return {};
}

// A folder that already exists is no error here. When creation fails the answer is an empty path,
// so a caller has to check for that before appending a file name.
std::filesystem::path componentFolder(const std::filesystem::path& base) {
    std::filesystem::path folder = base / kZSidebarFolder;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        ZS_LOG_ERROR("Can't create {}: {}", folder.string(), error.message());
        return {};
    }
    return folder;
}

}  // namespace

// ---- memory figures ------------------------------------------------------------

std::string ZSMemoryLine(const std::string& stage, std::uint64_t freeBytes, std::uint64_t usedBytes,
                         std::optional<std::uint64_t> usedBytesBefore) {
    // Each figure is cut to whole Kb before the subtraction: 5120 bytes used after 8192 prints
    // "used 5 Kb diff -3 Kb".
    std::string line = fmt::format("MEM {} free: {} Kb used {} Kb", stage, freeBytes >> 10, usedBytes >> 10);
    if (usedBytesBefore) {
        // Signed: a process that gave memory back shows a negative change,
        // not a figure near 2^32.
        const auto diff =
            static_cast<std::int64_t>(usedBytes >> 10) - static_cast<std::int64_t>(*usedBytesBefore >> 10);
        line += fmt::format(" diff {} Kb", diff);
    }
    return line;
}

// Looks for the first line named "MemFree:", so "MemFree: 1234 kB" gives 1263616. Lines whose
// second field is not a number fail the extraction and are passed over.
std::optional<std::uint64_t> ZSFreeBytesFromMeminfo(const std::string& meminfo) {
    std::istringstream lines(meminfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kb = 0;
        std::string unit;
        if (fields >> name >> kb && name == "MemFree:") {
            fields >> unit;
            // A figure without the kB unit is taken as bytes already.
            return unit == "kB" ? kb * 1024 : kb;
        }
    }
    return std::nullopt;
}

// The first field is read just to reach the second, the resident page count: "2500 600" with pages
// of 4096 bytes gives 2457600.
std::optional<std::uint64_t> ZSResidentBytesFromStatm(const std::string& statm, std::uint64_t pageSize) {
    std::istringstream fields(statm);
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    if (!(fields >> size >> resident)) return std::nullopt;
    return resident * pageSize;
}

// ---- the instance ------------------------------------------------------------------

void ZorvelSidebar::initialize() {
    // Repeated calls keep the existing instance and its state.
    if (!instance()) instance() = std::make_unique<ZorvelSidebar>();
}

ZorvelSidebar& ZorvelSidebar::sharedManager() {
    initialize();
    return *instance();
}

// The next sharedManager call makes a fresh instance, which has to go through set-up and wait for
// an activation again.
void ZorvelSidebar::resetSharedManager() {
    instance().reset();
}

ZorvelSidebar::ZorvelSidebar() = default;

ZorvelSidebar::~ZorvelSidebar() {
    // The drawer was built with a reference to this object and is shared with its navigation
    // controller, so it may outlive the sidebar and has to be told to let go.
    if (sidebarNavViewController_) sidebarNavViewController_->detachFromSidebar();
    // Zero means that set-up never registered the observer, so there is nothing to remove.
    if (didBecomeActive_ != 0) NotificationCenter::defaultCenter().removeObserver(didBecomeActive_);
}

std::optional<std::string> ZorvelSidebar::getVersion() {
    return infoText("SidebarVersionNumber");
}

std::optional<std::string> ZorvelSidebar::getBuildNumber() {
    return infoText("ZorvelBuildNumber");
}

// ---- set-up ----------------------------------------------------------------------------

void ZorvelSidebar::setupWithMainWindow(const std::shared_ptr<ui::Window>& window,
                                        ZorvelSidebarDelegate* delegate,
                                        ui::ViewControllerPtr topViewController,
                                        std::shared_ptr<ZSAnalyticsTracker> analytics) {
    sharedManager().setup(window, delegate, std::move(topViewController), std::move(analytics));
}

void ZorvelSidebar::setupWithMainWindow(const std::shared_ptr<ui::Window>& window,
                                        ZorvelSidebarDelegate* delegate,
                                        ui::ViewControllerPtr topViewController,
                                        instrumentation::ZI13N* analytics) {
    // A null instance is passed on as a null tracker, since the wrapper needs a real object to
    // refer to.
    setupWithMainWindow(window, delegate, std::move(topViewController),
                        analytics ? std::make_shared<ZSI13NTracker>(*analytics) : nullptr);
}

void ZorvelSidebar::setupWithMainWindowSpaceID(const std::shared_ptr<ui::Window>& window,
                                               ZorvelSidebarDelegate* delegate,
                                               ui::ViewControllerPtr topViewController,
                                               unsigned /*spaceID*/) {
    // The final `true` makes set-up take the app identifier from the configuration; the other
    // entry points leave it alone.
    sharedManager().setup(window, delegate, std::move(topViewController),
                          std::make_shared<ZSI13NTracker>(instrumentation::ZI13N::sharedInstance()), true);
}

// Runs once per instance: the container doubles as the mark that set-up has happened, so a second
// call throws before it changes anything. The configuration comes first because both the app
// identifier and the initial skin are read from it.
void ZorvelSidebar::setup(const std::shared_ptr<ui::Window>& window, ZorvelSidebarDelegate* delegate,
                          ui::ViewControllerPtr topViewController,
                          std::shared_ptr<ZSAnalyticsTracker> analytics, bool appIDFromConfig) {
    PELLAM_UI_CHECK_MAIN("the sidebar's set-up");
    if (sliding_) throw ZorvelSidebarAlreadyInitializedException();
    const bool debug = ZSLogger::isDebugLogLevel();
    // The memory figures cost reads from /proc, so they are taken only when the debug level will
    // print them. `usedBefore` is kept for the difference in the closing line.
    const std::uint64_t usedBefore = debug ? memoryUsed() : 0;
    if (debug) ZS_LOG_DEBUG("{}", ZSMemoryLine("PRE-SETUP", memoryAvailable(), usedBefore));
    delegate_ = delegate;
    if (auto config = Bundle::main().propertyList(kSidebarConfigResource)) sidebarConfig_ = *config;
    if (appIDFromConfig) appID_ = configuredAppID(sidebarConfig_);
    analytics_ = ZorvelSidebarAnalytics::initWithAnalytics(std::move(analytics));
    // Installed before the container is made, so that views created from here on find the skin in
    // place. Without a table in the configuration this clears the one set before.
    ZSImageAsset::sharedManager().setAssetTable(initialSkin(sidebarConfig_));
    leftCoverage_ = ZorvelSidebarCoverageNormal;
    rightCoverage_ = ZorvelSidebarCoverageNormal;
    sliding_ = std::make_shared<ZorvelSlidingViewController>();
    // Both sides get the same distances: a normal opening moves the top view by 280, a partial one
    // by 55.
    sliding_->setAnchorRightRevealAmount(280);
    sliding_->setAnchorLeftRevealAmount(280);
    sliding_->setAnchorRightPartialRevealAmount(55);
    sliding_->setAnchorLeftPartialRevealAmount(55);
    canPartialReveal_ = false;
    // Only the flag: the container shades its top view itself.
    showsShadow_ = true;
    sliding_->setTopViewController(std::move(topViewController));
    // Without a window the container is still made and kept, but it is nobody's root controller
    // yet.
    if (window) window->setRootViewController(sliding_);
    // The handler captures `this`; the token is kept so that the destructor can remove it.
    didBecomeActive_ = NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationDidBecomeActiveNotification, nullptr,
        [this](const Notification&) { applicationDidBecomeActive(); });
    rowSelectedEffect_ = 0;
    badgeAlignStyle_ = 0;
    pullDownStyle_ = 0;
    enableInAppDownload_ = false;
    shareServices_ = 0;
    if (debug) ZS_LOG_DEBUG("{}", ZSMemoryLine("POST-SETUP", memoryAvailable(), memoryUsed(), usedBefore));
}

void ZorvelSidebar::applicationDidBecomeActive() {
    // The observer stays registered after the first activation, so later ones have to be turned
    // away here.
    if (doneSetup_) return;
    // One loop turn after the first activation, so that the host's own
    // activation work is done before the drawer can open.
    dispatch::Queue::main()->async([] {
        // Goes through the holder instead of a captured `this`, because the instance may have been
        // reset before the turn runs.
        if (instance()) instance()->sendSidebarSetupDoneNotification();
    });
}

void ZorvelSidebar::sendSidebarSetupDoneNotification() {
    // Two activations before the turn queue two sends; the announcement is
    // made once.
    if (doneSetup_) return;
    // Set before posting, so that an observer which opens the sidebar from within the notification
    // passes showSidebar's check.
    doneSetup_ = true;
    NotificationCenter::defaultCenter().post(ZorvelSidebarDoneSetupNotification, nullptr);
}

// ---- options ------------------------------------------------------------------------------

std::shared_ptr<ui::PanGestureRecognizer> ZorvelSidebar::slidingViewPanGesture() const {
    return sliding_ ? sliding_->panGesture() : nullptr;
}

void ZorvelSidebar::setLanguageKey(std::optional<std::string> key) {
    PELLAM_UI_CHECK_MAIN("the sidebar");
    const std::optional<std::string> old = languageKey_;
    languageKey_ = std::move(key);
    // The texts read the override from here on, whether or not the drawer
    // reloads now.
    ZorvelSidebarLocalization::sharedManager().setLanguageKey(languageKey_);
    // Only a key that was already set and stays the same skips the reload. Going from "en" to "en"
    // stops here, while a first key, a different key or a cleared one goes on to the drawer.
    if (old && old == languageKey_) {
        ZS_LOG_DEBUG("don't update table and footer");
        return;
    }
    ZS_LOG_DEBUG("update table and footer");
    if (drawer_) drawer_->reloadForLanguageChange();
}

void ZorvelSidebar::setSidebarStaysOpen(bool staysOpen) {
    // Staying open is kept for the Pad idiom. On others the flag ends up false whatever was asked.
    if (ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad) {
        sidebarStaysOpen_ = staysOpen;
        return;
    }
    sidebarStaysOpen_ = false;
    ZS_LOG_ERROR("Can't make sidebar stay open on UIUserInterfaceIdiomPhone device");
}

void ZorvelSidebar::setShowsShadowOnSlidingView(bool shows) {
    showsShadow_ = shows;
    // The flag is stored above even when there is no top view to shade, since slidingOptions
    // reports it.
    if (sliding_ && sliding_->topView()) sliding_->topView()->layer().setShadowOpacity(shows ? 0.75 : 0);
}

// The lock covers gestures and the button handlers. showSidebar and coverSidebarAnimated don't
// look at it, so the host's own calls still move the top view.
void ZorvelSidebar::setTopViewLocked(bool locked) {
    topViewLocked_ = locked;
    if (sliding_) sliding_->setGestureStatesEnabledOrDisabled(!locked);
}

void ZorvelSidebar::setLogLevel(unsigned level) {
    ZSLogger::setLogLevel(level);
}

std::optional<ZSSkinTable> ZorvelSidebar::sidebarSkin() const {
    return ZSImageAsset::sharedManager().assetTable();
}

void ZorvelSidebar::setSidebarSkin(const ZSSkinTable& skin) {
    PELLAM_UI_CHECK_MAIN("the sidebar");
    ZS_LOG_DEBUG("Change Skin Notification");
    // The table changes at once while the notification waits for the next main-queue turn, so
    // whoever redraws on it already finds the new images.
    ZSImageAsset::sharedManager().setAssetTable(skin);
    // The skin is captured by value, since the caller's reference may be gone when the block runs.
    dispatch::Queue::main()->async([skin] {
        NotificationCenter::defaultCenter().post(kZorvelSidebarSkinChangeNotification, nullptr, skin);
    });
}

ZSSlidingOptions ZorvelSidebar::slidingOptions() const {
    // The values are matched by position, so the order here must follow that of the options'
    // fields.
    return {sidebarStaysOpen_, showsShadow_, leftCoverage_, rightCoverage_};
}

// ---- the drawer ----------------------------------------------------------------------------------

void ZorvelSidebar::addNavigationSidebarWithDataSource(ZorvelSidebarNavigationDataSource* dataSource,
                                                       ZorvelSidebarNavigationDelegate* delegate) {
    PELLAM_UI_CHECK_MAIN("the sidebar");
    const bool debug = ZSLogger::isDebugLogLevel();
    const std::uint64_t usedBefore = debug ? memoryUsed() : 0;
    if (debug) ZS_LOG_DEBUG("{}", ZSMemoryLine("PRE-NAV", memoryAvailable(), usedBefore));
    // Stored before the container is checked, so a call made too early still leaves both pointers
    // set although no drawer is attached; the call has to be repeated after set-up.
    navigationDataSource_ = dataSource;
    navigationDelegate_ = delegate;
    if (!sliding_) {
        ZS_LOG_ERROR("The drawer can only be attached after the sidebar's set-up.");
        return;
    }
    const bool pad = ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
    auto drawer = std::make_shared<ZorvelSidebarNavViewController>(
        *this, pad ? kZorvelSidebarNavViewControllerPadNib : kZorvelSidebarNavViewControllerNib);
    // The factory makes the navigation controller use the sidebar's own bar class.
    auto navigation = std::make_shared<ui::NavigationController>(
        drawer, [] { return std::make_shared<ZSNavigationBar>(); });
    navigation->view()->setAutoresizingMask(ui::FlexibleHeight);
    // The width is fixed at 320, while the height starts as the container's and follows it through
    // the autoresizing mask.
    navigation->view()->setFrame({0, 0, 320, sliding_->view()->bounds().size.height});
    sidebarNavViewController_ = drawer;
    sidebarNavController_ = navigation;
    // The container gets the navigation controller, not the drawer itself, so lists pushed on top
    // of the drawer show in the same place.
    sliding_->setUnderLeftViewController(navigation);
    drawer->setSlidingViewController(sliding_);
    // Set last, when the drawer is in place. This handle serves the language reload, the search
    // and the row query; it names the same object as sidebarNavViewController_, which serves
    // detaching and the mail feature.
    drawer_ = drawer;
    if (debug) ZS_LOG_DEBUG("{}", ZSMemoryLine("POST-NAV", memoryAvailable(), memoryUsed(), usedBefore));
}

void ZorvelSidebar::demoteMailFeature(bool demote) {
    // Works in one direction: passing false does not undo an earlier demotion.
    if (demote && sidebarNavViewController_) sidebarNavViewController_->demoteMailFeature();
}

// ---- the container ----------------------------------------------------------------------------

void ZorvelSidebar::addRightSidebarWithViewController(ui::ViewControllerPtr controller) {
    // Not remembered before set-up; the controller is simply dropped then.
    if (sliding_) sliding_->setUnderRightViewController(std::move(controller));
}

void ZorvelSidebar::sidebarPresentModalViewController(const ui::ViewControllerPtr& controller,
                                                      bool animated) {
    PELLAM_UI_CHECK_MAIN("the sidebar");
    if (!sliding_) return;
    // The strip lies in a window above the status bar, so left visible it would go on taking taps
    // over the modal view.
    if (sliding_->statusBar()) sliding_->statusBar()->hide();
    sliding_->presentViewController(controller, animated);
}

void ZorvelSidebar::sidebarDismissModalViewControllerAnimated(bool animated) {
    PELLAM_UI_CHECK_MAIN("the sidebar");
    if (!sliding_) return;
    // The counterpart of the hiding on presentation, except that the strip stays hidden while the
    // application hides its status bar.
    if (sliding_->statusBar()) sliding_->statusBar()->showStatusBar();
    sliding_->dismissViewControllerAnimated(animated);
}

void ZorvelSidebar::setTopViewController(ui::ViewControllerPtr controller) {
    PELLAM_UI_CHECK_MAIN("the sidebar");
    if (!sliding_) return;
    // The controller is replaced before the row flag is set, so the flag describes a change that
    // has already been made.
    sliding_->setTopViewController(std::move(controller));
    // The list on top of the drawer's stack says whether one of its rows is
    // being tapped; the drawer answers for itself through its hooks.
    const auto* list = sidebarNavController_
                           ? dynamic_cast<const ZSRowSelecting*>(sidebarNavController_->topViewController())
                           : nullptr;
    // A list that can answer is believed even when it says no; the drawer is asked only when the
    // controller on top is not such a list or there is no navigation controller.
    const bool byRow = list ? list->isUserDidSelectRow() : drawer_ && drawer_->isUserDidSelectRow();
    if (byRow) sliding_->setTopViewControllerChangedDueToRowSelected(true);
}

// Sets the bounce for both sides in one call, despite the name.
void ZorvelSidebar::setBounceLeftAmount(double left, double right) {
    if (!sliding_) return;
    sliding_->setBounceLeftAmount(left);
    sliding_->setBounceRightAmount(right);
}

// ---- the floating panel ---------------------------------------------------------------------------

void ZorvelSidebar::setFloatingViewController(ui::ViewControllerPtr controller, bool animated) {
    if (sliding_) sliding_->setFloatingViewController(std::move(controller), animated);
}

bool ZorvelSidebar::haveFloatingViewController() const {
    return sliding_ && sliding_->floatingViewController() != nullptr;
}

void ZorvelSidebar::setFloatingPeekAmount(double peek, double bounceLeft, double bounceRight) {
    if (!sliding_) return;
    sliding_->setFloatingPeekAmount(peek);
    sliding_->setFloatingBounceLeftAmount(bounceLeft);
    sliding_->setFloatingBounceRightAmount(bounceRight);
}

void ZorvelSidebar::setKeepFloatingLeftBounceInside(bool keep) {
    if (sliding_) sliding_->setKeepFloatingLeftBounceInside(keep);
}

// ---- opening and closing ------------------------------------------------------------------------

void ZorvelSidebar::showSidebar(int side, int coverage, bool animated) {
    PELLAM_UI_CHECK_MAIN("the sidebar");
    // The container may exist well before this point: it is made in set-up, whereas the flag waits
    // for the turn after the first activation.
    if (!doneSetup_) {
        ZS_LOG_ERROR("CANNOT show sidebar since is NOT done SETUP.");
        return;
    }
    if (!sliding_) return;
    const bool left = side == ZorvelSidebarKindLeft;
    // An unknown side is ignored before `left` is used, as it would otherwise count as the right
    // one.
    if (side != ZorvelSidebarKindLeft && side != ZorvelSidebarKindRight) return;
    // The anchors name the way the top view moves, so the sides cross over: the left sidebar needs
    // ZSAnchorRight and the right one ZSAnchorLeft. A coverage outside 1 to 3,
    // ZorvelSidebarCoverageNone included, does nothing.
    switch (coverage) {
        case ZorvelSidebarCoverageNormal:
            ZS_LOG_DEBUG("SHOW {} sidebar NORMAL", left ? "left" : "right");
            sliding_->anchorTopViewTo(left ? ZSAnchorRight : ZSAnchorLeft, animated);
            break;
        case ZorvelSidebarCoveragePartial:
            ZS_LOG_DEBUG("SHOW {} sidebar PARTIAL", left ? "left" : "right");
            sliding_->anchorTopViewTo(left ? ZSAnchorRightPartial : ZSAnchorLeftPartial, animated);
            break;
        case ZorvelSidebarCoverageUncovered:
            ZS_LOG_DEBUG("SHOW {} sidebar UNCOVERED", left ? "left" : "right");
            // Uncovered has no anchors of its own; it uses the normal ones through a different
            // call.
            sliding_->anchorTopViewUncoveredTo(left ? ZSAnchorRight : ZSAnchorLeft, animated);
            break;
        default:
            break;
    }
}

void ZorvelSidebar::coverSidebarAnimated(bool animated) {
    PELLAM_UI_CHECK_MAIN("the sidebar");
    ZS_LOG_DEBUG("COVERED sidebars");
    // Closing does not wait for the set-up-done flag as opening does.
    if (sliding_) sliding_->resetTopViewAnimated(animated);
}

bool ZorvelSidebar::uncoveredSidebar(int* side, int* coverage) const {
    return sliding_ && sliding_->uncoveredSidebar(side, coverage);
}

bool ZorvelSidebar::isShowing() const {
    // Answers for the left sidebar alone; uncoveredSidebar is the query that covers both sides.
    return sliding_ && sliding_->underLeftShowing();
}

void ZorvelSidebar::endSearchIfActive() {
    if (drawer_ && drawer_->isSearchActive()) drawer_->setSearchActive(false);
}

void ZorvelSidebar::sidebarButtonTapped() {
    PELLAM_UI_CHECK_MAIN("the sidebar");
    if (topViewLocked_) return;
    // Search ends before the top view moves, whether the tap opens or closes a sidebar. A locked
    // top view returns earlier and leaves the search as it was.
    endSearchIfActive();
    // Whichever side is open gets closed; the left one opens only when neither is.
    if (uncoveredSidebar(nullptr, nullptr)) {
        coverSidebarAnimated(true);
        return;
    }
    showSidebar(ZorvelSidebarKindLeft, leftCoverage_, true);
}

void ZorvelSidebar::sidebarButtonTapped(int side) {
    PELLAM_UI_CHECK_MAIN("the sidebar");
    if (topViewLocked_) return;
    endSearchIfActive();
    int showing = 0;
    // With a sidebar open, the tap closes it if it is the side asked for and otherwise switches to
    // the opposite one. Tapping the right button while the left sidebar shows opens the right at
    // rightCoverage_, without a separate closing step.
    if (uncoveredSidebar(&showing, nullptr)) {
        if (showing == side) {
            coverSidebarAnimated(true);
        } else if (showing == ZorvelSidebarKindRight) {
            showSidebar(ZorvelSidebarKindLeft, leftCoverage_, true);
        } else {
            showSidebar(ZorvelSidebarKindRight, rightCoverage_, true);
        }
        return;
    }
    switch (side) {
        case ZorvelSidebarKindLeft:
            showSidebar(ZorvelSidebarKindLeft, leftCoverage_, true);
            break;
        case ZorvelSidebarKindRight:
            showSidebar(ZorvelSidebarKindRight, rightCoverage_, true);
            break;
        default:
            ZS_LOG_ERROR("Invalid ZorvelSidebarKind: {}", side);
            break;
    }
}

// ---- folders and memory ----------------------------------------------------------------------------

std::filesystem::path ZorvelSidebar::documentsDirectory() const {
    // The folder is created on demand at each call, and the path is empty when that fails.
    return componentFolder(AppHome::documents());
}

std::filesystem::path ZorvelSidebar::cachesDirectory() const {
    return componentFolder(AppHome::caches());
}

std::uint64_t ZorvelSidebar::memoryAvailable() const {
    // Zero also stands for "could not be read", so it doesn't prove that memory has run out.
    return ZSFreeBytesFromMeminfo(readFile("/proc/meminfo")).value_or(0);
}

std::uint64_t ZorvelSidebar::memoryUsed() const {
    const std::string statm = readFile("/proc/self/statm");
    const long page = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure, which must not be cast to an unsigned size; 4096 takes its
    // place.
    const auto resident = ZSResidentBytesFromStatm(statm, page > 0 ? static_cast<std::uint64_t>(page) : 4096);
    if (!resident) {
        ZS_LOG_ERROR("task_info: {}", std::strerror(errno != 0 ? errno : ENOENT));
        return 0;
    }
    return *resident;
}

}  // namespace pellam::sidebar
