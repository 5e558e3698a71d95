/*
 * Holds the state of the one application object and turns desktop events (focus, minimise,
 * restore, quit) into life cycle steps, which the delegate hears of first and the notification
 * center's observers after it. Focus changes wait a moment before they count, and a generation
 * counter drops a waiting one that a later event has overtaken. Until launch has run, desktop
 * events record flags without telling the delegate. The rest decides which URLs may be opened,
 * orders the registered windows for hit testing and key input, works out the status bar's frame,
 * and ends the process after an uncaught exception.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <optional>
#include <set>
#include <string_view>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/Window.h"

namespace pellam::ui {

namespace {

// Changes ASCII letters only and does not depend on the locale, so a scheme compares the same on
// any system.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first character must be a letter; digits, plus, minus and dot may follow. So "svn+ssh"
// passes and "3d" does not.
bool isSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The application is the sender, so observers can filter on it; without userInfo they receive an
// empty std::any.
void post(const char* name, const Application* app, std::any userInfo = {}) {
    NotificationCenter::defaultCenter().post(name, app, std::move(userInfo));
}

}  // namespace

// ---- URLs ----------------------------------------------------------------------

bool isOpenableURL(const std::string& url) {
    if (url.empty()) return false;
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        // Spaces, control characters and bytes beyond ASCII are not in a
        // URL; a backslash is read as a slash by some handlers and not by
        // others, so the host they see could differ from the one checked.
        if (c <= 0x20 || c >= 0x7f || c == '\\') return false;
    }
    // The first colon ends the scheme. A URL without one, or with nothing before it, has no scheme
    // to check.
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeChar(url[i], i == 0)) return false;
        scheme += lower(url[i]);
    }
    const std::string_view rest = std::string_view(url).substr(colon + 1);
    // A mailto URL has no host, so the character and scheme checks above are all it has to pass.
    if (scheme == "mailto") return true;
    if (scheme != "http" && scheme != "https") return false;
    if (rest.substr(0, 2) != "//") return false;
    std::string_view authority = rest.substr(2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host = authority;
    // An IPv6 address stands in brackets because it contains colons itself; cutting at the first
    // colon would destroy it. In "[::1]:80" the closing bracket is at index 4, so the host is the
    // 3 characters from index 1, "::1".
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        host = host.substr(1, close - 1);
    } else {
        // Drops the port. Without a colon find returns npos and substr keeps the whole string.
        host = host.substr(0, host.find(':'));
    }
    return !host.empty();
}

namespace {

// The scheme of a URL in lower case, when it is well formed and nothing in
// the URL is a space, a control character, a byte beyond ASCII or a
// backslash; none otherwise.
std::optional<std::string> checkedScheme(const std::string& url) {
    if (url.empty()) return std::nullopt;
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
    }
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeChar(url[i], i == 0)) return std::nullopt;
        scheme += lower(url[i]);
    }
    return scheme;
}

}  // namespace

// Tells only that the scheme could belong to another app, not that such an app is there; openURL
// and canOpenURL also ask the opener's opensAppURL. A malformed URL is no app URL.
bool isAppURL(const std::string& url) {
    const std::optional<std::string> scheme = checkedScheme(url);
    if (!scheme) return false;
    // The schemes a desktop or a browser engine reads as something else than
    // another app: pages, mail, files, inline data, scripts, browser
    // internals.
    static const std::set<std::string> notApps = {
        "http", "https", "mailto", "file", "data",        "javascript", "vbscript", "about",  "blob",
        "ftp",  "ws",    "wss",    "jar",  "view-source", "filesystem", "resource", "chrome",
    };
    return !notApps.contains(*scheme);
}

bool RecordingUrlOpener::opensAppURL(const std::string& url) const {
    const std::optional<std::string> scheme = checkedScheme(url);
    // The lookup uses the lower case scheme, so "MyApp:open" is looked up as "myapp".
    return scheme && installedSchemes.contains(*scheme);
}

// ---- the application --------------------------------------------------------------

Application& Application::sharedApplication() {
    // Never destroyed: windows kept in statics unregister after main ends.
    static auto* application = new Application();
    return *application;
}

Application::Application() = default;

// The application shares ownership of the delegate. The methods that call it copy the pointer
// first, so a delegate that replaces itself during a call lives until that call returns.
void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
    PELLAM_UI_CHECK_MAIN("the application");
    delegate_ = std::move(delegate);
}

// ---- life cycle ----------------------------------------------------------------------

void Application::setState(ApplicationState state) {
    // Only stores the value. Each life cycle step below chooses whether this comes before or after
    // the delegate's call, and so which state the delegate reads.
    state_ = state;
}

void Application::launch(const nlohmann::json& options) {
    PELLAM_UI_CHECK_MAIN("the application");
    if (launched_) {
        LOG_WARN("the application was launched already; a second launch is ignored");
        return;
    }
    // Set before the delegate is called, so a launch from inside its callbacks is ignored too.
    launched_ = true;
    // Both launch callbacks go to this delegate, even if the first one sets another. The step that
    // follows reads delegate_ afresh.
    const auto keep = delegate_;
    setState(ApplicationState::Inactive);
    if (keep) {
        keep->willFinishLaunchingWithOptions(*this, options);
        keep->didFinishLaunchingWithOptions(*this, options);
    }
    // A window minimised before launch left only the flag behind; the application then goes
    // straight to the background without having been active.
    if (minimised_)
        enterBackground();
    else
        becomeActive();
}

// The state changes first, so the delegate and the observers both find the application active.
void Application::becomeActive() {
    setState(ApplicationState::Active);
    if (const auto keep = delegate_) keep->applicationDidBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification, this);
}

void Application::resignActive() {
    // The platform still reports active while the delegate hears of it.
    if (const auto keep = delegate_) keep->applicationWillResignActive(*this);
    // Observers of the notification, unlike the delegate, already read Inactive.
    setState(ApplicationState::Inactive);
    post(kApplicationWillResignActiveNotification, this);
}

void Application::enterBackground() {
    setState(ApplicationState::Background);
    if (const auto keep = delegate_) keep->applicationDidEnterBackground(*this);
    post(kApplicationDidEnterBackgroundNotification, this);
}

// The delegate still reads Background here and the observers read Inactive. Becoming active is a
// separate step left to the caller.
void Application::enterForeground() {
    if (const auto keep = delegate_) keep->applicationWillEnterForeground(*this);
    setState(ApplicationState::Inactive);
    post(kApplicationWillEnterForegroundNotification, this);
}

void Application::desktopFocusChanged(bool focused) {
    PELLAM_UI_CHECK_MAIN("the application");
    focused_ = focused;
    // Each change takes a new number, and only the callback holding the latest one acts. If focus
    // goes (5) and returns (6) within the settle time, callback 5 does nothing and callback 6
    // finds the application still active, so the delegate hears of neither.
    const auto generation = ++focusGeneration_;
    dispatch::Queue::main()->after(secondsToDuration(kFocusSettleTime), [this, generation] {
        if (generation == focusGeneration_) settleFocus();
    });
}

// Compares the focus as it ended up with the state and takes at most one step. Background is left
// alone, since only restoring the window leads out of it.
void Application::settleFocus() {
    if (!launched_ || terminated_ || minimised_) return;
    if (focused_ && state_ == ApplicationState::Inactive)
        becomeActive();
    else if (!focused_ && state_ == ApplicationState::Active)
        resignActive();
}

void Application::desktopMinimised() {
    PELLAM_UI_CHECK_MAIN("the application");
    if (minimised_) return;
    minimised_ = true;
    // Makes a focus callback still waiting stale, so it cannot act on focus from before the window
    // was minimised.
    ++focusGeneration_;
    if (!launched_ || terminated_) return;
    // An active application goes through Inactive on its way to Background, so the delegate hears
    // both steps in order; an inactive one gets only the second.
    if (state_ == ApplicationState::Active) resignActive();
    if (state_ != ApplicationState::Background) enterBackground();
}

void Application::desktopRestored() {
    PELLAM_UI_CHECK_MAIN("the application");
    if (!minimised_) return;
    minimised_ = false;
    // A restored window comes back with the focus.
    focused_ = true;
    ++focusGeneration_;
    if (!launched_ || terminated_) return;
    // These two checks run one after the other: entering the foreground leaves the state Inactive,
    // which the second then turns to Active. An else between them would stop the application
    // half-way.
    if (state_ == ApplicationState::Background) enterForeground();
    if (state_ == ApplicationState::Inactive) becomeActive();
}

void Application::desktopWillQuit() {
    PELLAM_UI_CHECK_MAIN("the application");
    ++focusGeneration_;
    if (terminated_) return;
    // Set before the delegate is called, so a second quit request arriving during its callbacks
    // returns early and termination is reported once.
    terminated_ = true;
    // Stored before any callback runs. The terminate notification carries this same shared pointer
    // as its userInfo, so observers must cast to shared_ptr<const dispatch::Deadline>.
    quitDeadline_ = std::make_shared<const dispatch::Deadline>(quitBudget_, kQuitCutShare, quitClock_);
    if (!launched_) return;
    if (state_ == ApplicationState::Active) resignActive();
    if (const auto keep = delegate_) keep->applicationWillTerminate(*this);
    post(kApplicationWillTerminateNotification, this, quitDeadline_);
}

// The values are read when desktopWillQuit builds the deadline; a call after that does not change
// the deadline already made.
void Application::setQuitBudget(std::chrono::milliseconds budget, dispatch::Deadline::Clock clock) {
    quitBudget_ = budget;
    quitClock_ = std::move(clock);
}

// ---- windows ---------------------------------------------------------------------------

void Application::registerWindow(Window* window) {
    // Keeps a plain pointer that windows() later dereferences, so a window must be unregistered
    // before it is destroyed. The growing order number puts a newer window in front of older ones
    // of its level.
    windows_.push_back({window, nextWindowOrder_++});
}

void Application::unregisterWindow(Window* window) {
    std::erase_if(windows_, [window](const WindowEntry& e) { return e.window == window; });
    // The pointer is only cleared: the departing window gets no resignKeyWindow call, and no other
    // window becomes key in its place.
    if (keyWindow_ == window) keyWindow_ = nullptr;
}

void Application::windowBecameVisible(Window* window) {
    for (auto& e : windows_) {
        // A fresh number, higher than those given so far, brings the window to the front of its
        // own level; windows of higher levels stay above it.
        if (e.window == window) e.order = nextWindowOrder_++;
    }
}

void Application::makeKey(Window* window) {
    if (keyWindow_ == window) return;
    Window* const previous = keyWindow_;
    // Switched before either window is told, so both callbacks already see the new key window. The
    // window must not be null, as it is called below.
    keyWindow_ = window;
    if (previous) previous->resignKeyWindow();
    window->becomeKeyWindow();
}

Window* Application::keyInputWindow() const {
    PELLAM_UI_CHECK_MAIN("the application");
    if (keyWindow_ && !keyWindow_->isHidden()) return keyWindow_;
    // Without a visible key window, input goes to the frontmost visible window that has a first
    // responder. The list runs back to front, hence the reverse walk.
    const auto all = windows();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (!(*it)->isHidden() && (*it)->firstResponder()) return *it;
    return nullptr;
}

std::vector<Window*> Application::windows() const {
    PELLAM_UI_CHECK_MAIN("the application");
    // Sorts a copy, so windows_ keeps its own order and the caller's list is unaffected by windows
    // registered later.
    auto entries = windows_;
    std::stable_sort(entries.begin(), entries.end(), [](const WindowEntry& a, const WindowEntry& b) {
        // The level decides first and the order number only within a level: a window of level 1
        // with order 2 comes after, so in front of, one of level 0 with order 7.
        if (a.window->windowLevel() != b.window->windowLevel())
            return a.window->windowLevel() < b.window->windowLevel();
        return a.order < b.order;
    });
    std::vector<Window*> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(e.window);
    return out;
}

Application::HitResult Application::hitTest(Point screenPoint) const {
    PELLAM_UI_CHECK_MAIN("the application");
    const auto all = windows();
    // Goes from the front window to the back. A window whose hitTest finds no view lets the point
    // through to the one behind it.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        Window* window = *it;
        if (window->isHidden()) continue;
        if (View* view = window->hitTest(window->convertPointFromScreen(screenPoint), nullptr))
            return {window, view};
    }
    return {};
}

// ---- status bar -----------------------------------------------------------------------

void Application::setStatusBarHidden(bool hidden) {
    PELLAM_UI_CHECK_MAIN("the application");
    statusBarHidden_ = hidden;
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
    PELLAM_UI_CHECK_MAIN("the application");
    if (orientation == statusBarOrientation_) return;
    const Rect oldFrame = statusBarFrame();
    const InterfaceOrientation oldOrientation = statusBarOrientation_;
    // statusBarFrame reads this member, so the new orientation is set for a moment to compute the
    // frame to come, then put back before the first notification.
    statusBarOrientation_ = orientation;
    const Rect newFrame = statusBarFrame();
    // Observers of the will-notification hear the frame to come; those of
    // the did-notifications the frame and orientation that were.
    statusBarOrientation_ = oldOrientation;
    post(kApplicationWillChangeStatusBarFrameNotification, this, newFrame);
    statusBarOrientation_ = orientation;
    post(kApplicationDidChangeStatusBarFrameNotification, this, oldFrame);
    post(kApplicationDidChangeStatusBarOrientationNotification, this, oldOrientation);
}

// The coordinates do not turn with the interface: in landscape the bar is a strip along the left
// or right edge. On a 320 by 480 screen with a bar height of 20, upside down gives y = 460, and
// landscape right gives x = 300, width 20, height 480. A hidden bar has an empty frame.
Rect Application::statusBarFrame() const {
    if (statusBarHidden_) return {};
    const Size s = Screen::mainScreen().bounds().size;
    const double h = kStatusBarHeight;
    switch (statusBarOrientation_) {
        case InterfaceOrientation::Portrait:
            return {{0, 0}, {s.width, h}};
        case InterfaceOrientation::PortraitUpsideDown:
            return {{0, s.height - h}, {s.width, h}};
        case InterfaceOrientation::LandscapeLeft:
            return {{0, 0}, {h, s.height}};
        case InterfaceOrientation::LandscapeRight:
            return {{s.width - h, 0}, {h, s.height}};
    }
    return {};
}

// ---- badge and URLs -------------------------------------------------------------------

void Application::setApplicationIconBadgeNumber(int number) {
    PELLAM_UI_CHECK_MAIN("the application");
    if (number == badgeNumber_) return;
    badgeNumber_ = number;
    // Called only for a real change and after the number is stored, so the callback reads the new
    // value.
    if (badgeChanged_) badgeChanged_(number);
}

bool Application::openURL(const std::string& url) {
    PELLAM_UI_CHECK_MAIN("the application");
    // The URL itself is not logged: it may carry an address or a query.
    if (!isOpenableURL(url) && !(isAppURL(url) && urlOpener_ && urlOpener_->opensAppURL(url))) {
        LOG_WARN("refused to open a URL that is not a plain http, https or mailto URL or an installed app's");
        return false;
    }
    // Only web and mail URLs can get here without an opener; an app URL needed one to pass the
    // check above.
    if (!urlOpener_) {
        LOG_WARN("no URL opener is set; the URL is not opened");
        return false;
    }
    return urlOpener_->openURL(url);
}

bool Application::canOpenURL(const std::string& url) const {
    // The same test openURL makes before it opens anything. The opener is checked for null before
    // it is asked about an app URL.
    return isOpenableURL(url) || (isAppURL(url) && urlOpener_ && urlOpener_->opensAppURL(url));
}

// ---- ending the process ---------------------------------------------------------------------

void Application::requestExit(int status) {
    PELLAM_UI_CHECK_MAIN("the application");
    // Recorded before processExit_ runs, since that call may not return, and kept even when
    // nothing is set to end the process.
    requestedExit_ = status;
    if (!processExit_) {
        LOG_WARN("exit with status {} asked for; nothing ends the process here", status);
        return;
    }
    processExit_(status);
}

// ---- remote notifications -----------------------------------------------------------------

void Application::deliverRemoteNotificationToken(const Bytes& token) {
    PELLAM_UI_CHECK_MAIN("the application");
    // Without a delegate the token is dropped; it is not kept for one set later. The two
    // deliveries below work the same way.
    if (const auto keep = delegate_) keep->didRegisterForRemoteNotificationsWithDeviceToken(*this, token);
}

void Application::deliverRemoteNotificationRegistrationError(const Error& error) {
    PELLAM_UI_CHECK_MAIN("the application");
    if (const auto keep = delegate_) keep->didFailToRegisterForRemoteNotificationsWithError(*this, error);
}

void Application::deliverRemoteNotification(const nlohmann::json& userInfo) {
    PELLAM_UI_CHECK_MAIN("the application");
    if (const auto keep = delegate_) keep->didReceiveRemoteNotification(*this, userInfo);
}

// ---- uncaught exceptions ---------------------------------------------------------------------

namespace {

Application::UncaughtExceptionHandler& uncaughtHandler() {
    // Allocated and never destroyed, so an exception during the destruction of statics still finds
    // a valid handler.
    static auto* handler = new Application::UncaughtExceptionHandler();
    return *handler;
}

// Rethrowing is the way to reach the type behind an exception_ptr. The pointer must not be null,
// which the caller checks.
std::string describe(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

[[noreturn]] void onTerminate() {
    // reportUncaughtException does not return, so the lines below run only when terminate was
    // called with no exception, as when a joinable std::thread is destroyed.
    if (auto exception = std::current_exception()) Application::reportUncaughtException(exception);
    LOG_ERROR("the process ends: std::terminate without an exception");
    // abort runs no destructors or exit handlers, so log lines still buffered would be lost
    // without this.
    log::logger().flush();
    std::abort();
}

}  // namespace

// An empty handler is allowed: onTerminate is installed all the same, and the report then goes to
// the log.
void Application::setUncaughtExceptionHandler(UncaughtExceptionHandler handler) {
    uncaughtHandler() = std::move(handler);
    std::set_terminate(onTerminate);
}

void Application::reportUncaughtException(std::exception_ptr exception) {
    static std::atomic<bool> reporting{false};
    // A handler that throws, or a second thread failing at the same time,
    // ends the process without a second report.
    if (reporting.exchange(true)) std::abort();
    // A caller inside a catch block may pass null; the exception being handled is taken instead.
    if (!exception) exception = std::current_exception();
    const std::string description = exception ? describe(exception) : std::string("no exception");
    // Whatever the handler throws is swallowed, so the flush and the abort below still happen.
    try {
        if (const auto& handler = uncaughtHandler())
            handler(description);
        else
            LOG_ERROR("Uncaught exception: {}", description);
    } catch (...) {
    }
    log::logger().flush();
    std::abort();
}

// ---- reset ------------------------------------------------------------------------------------

void Application::reset() {
    // Puts the members back without calling the delegate or posting notifications. The window list
    // and its order counter stay, because windows register and unregister themselves, and the
    // uncaught exception handler stays as well.
    PELLAM_UI_CHECK_MAIN("the application");
    delegate_.reset();
    state_ = ApplicationState::Inactive;
    launched_ = false;
    terminated_ = false;
    quitBudget_ = kQuitBudget;
    quitClock_ = {};
    quitDeadline_.reset();
    minimised_ = false;
    focused_ = true;
    // Counted up rather than set to zero: a callback queued with number 3 before the reset would
    // match again after three more changes if counting restarted.
    ++focusGeneration_;
    keyWindow_ = nullptr;
    statusBarStyle_ = StatusBarStyle::Default;
    statusBarHidden_ = false;
    statusBarOrientation_ = InterfaceOrientation::Portrait;
    networkActivityIndicatorVisible_ = false;
    badgeNumber_ = 0;
    badgeChanged_ = {};
    urlOpener_.reset();
    remoteNotificationTypes_ = RemoteNotificationTypeNone;
    requestedExit_.reset();
    processExit_ = {};
}

}  // namespace pellam::ui
