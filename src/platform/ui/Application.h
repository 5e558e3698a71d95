// The application object: the one per process that owns the windows, the
// status bar, the badge, URL opening and the life cycle, and that hands the
// life-cycle events to the delegate in the platform's order.
//
// A desktop has no phone life cycle, so the host maps its own events onto
// it through the desktop* calls below: losing and gaining focus (settled
// over kFocusSettleTime, so a quick switch to another window and back is
// not a resign and a return), minimising and restoring, and quitting. Tests
// fire the same calls. Everything here is on the main thread (checked).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Deadline.h"
#include "platform/foundation/Types.h"
#include "platform/ui/Device.h"
#include "platform/ui/Geometry.h"

namespace pellam::ui {

class Application;
class View;
class Window;

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

enum class StatusBarStyle { Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };

enum RemoteNotificationType : unsigned {
    RemoteNotificationTypeNone = 0,
    RemoteNotificationTypeBadge = 1 << 0,
    RemoteNotificationTypeSound = 1 << 1,
    RemoteNotificationTypeAlert = 1 << 2,
};

inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationWillChangeStatusBarFrameNotification =
    "UIApplicationWillChangeStatusBarFrameNotification";
inline constexpr const char* kApplicationDidChangeStatusBarFrameNotification =
    "UIApplicationDidChangeStatusBarFrameNotification";
inline constexpr const char* kApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";

// How long quitting may take in all, from will-terminate to the process's
// end, and the share of it spent waiting before what still runs is cut
// short (the rest lets the cut work wind down).
inline constexpr std::chrono::milliseconds kQuitBudget{1000};
inline constexpr double kQuitCutShare = 0.8;

// The status bar's thickness in points.
inline constexpr double kStatusBarHeight = 20;

// What the application tells its delegate. Every call has a default that
// does nothing (or answers yes).
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual bool willFinishLaunchingWithOptions(Application&, const nlohmann::json& /*options*/) {
        return true;
    }
    virtual bool didFinishLaunchingWithOptions(Application&, const nlohmann::json& /*options*/) {
        return true;
    }
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual bool handleOpenURL(Application&, const std::string& /*url*/) { return false; }
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(Application&, const Bytes& /*token*/) {}
    virtual void didFailToRegisterForRemoteNotificationsWithError(Application&, const Error&) {}
    virtual void didReceiveRemoteNotification(Application&, const nlohmann::json& /*userInfo*/) {}
};

// Hands a URL to whatever opens URLs outside the application. Only URLs
// that passed isOpenableURL reach it, and app URLs it says an installed app
// takes.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    virtual bool openURL(const std::string& url) = 0;
    // Whether an installed app takes this app URL (see isAppURL). The
    // desktop has none of the maker's apps.
    virtual bool opensAppURL(const std::string& /*url*/) const { return false; }
};

// The test double: keeps every URL it was handed and answers `answer`; the
// app URLs of `installedSchemes` (lower case, without the colon) count as
// installed.
class RecordingUrlOpener : public UrlOpener {
  public:
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return answer;
    }
    bool opensAppURL(const std::string& url) const override;
    std::vector<std::string> opened;
    std::set<std::string> installedSchemes;
    bool answer = true;
};

// Whether a URL may leave the application: http and https with a host, and
// mailto, with no space or control character anywhere. Everything else
// (file:, javascript:, data:, custom schemes, text that only looks like a
// URL) could run or read something on this machine through the desktop's
// handlers, so it is refused.
bool isOpenableURL(const std::string& url);

// Whether a URL names an app by a scheme of its own ("zvmail://inbox"):
// a well-formed scheme that is none of the web's, mail's, the file system's
// or a script's, with no space or control character anywhere. Only an
// installed app that claims it may open it.
bool isAppURL(const std::string& url);

class Application {
  public:
    static Application& sharedApplication();

    // ---- the delegate ---------------------------------------------------
    ApplicationDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);

    // ---- life cycle -------------------------------------------------------
    ApplicationState applicationState() const { return state_; }
    // Will finish and did finish launching, then did become active.
    void launch(const nlohmann::json& options = nlohmann::json::object());
    // How long focus must stay lost or gained before it counts.
    static constexpr double kFocusSettleTime = 0.3;
    void desktopFocusChanged(bool focused);
    // All windows minimised (or hidden), and back.
    void desktopMinimised();
    void desktopRestored();
    // The process is about to quit: resign (when active), then will terminate.
    // Quitting's one deadline starts here; the delegate and the observers of
    // will-terminate (it is the notification's user info) wait only within it.
    void desktopWillQuit();
    // The deadline of the quit under way; null before one starts.
    std::shared_ptr<const dispatch::Deadline> quitDeadline() const { return quitDeadline_; }
    // Tests give quitting a longer budget, or a clock of their own.
    void setQuitBudget(std::chrono::milliseconds budget, dispatch::Deadline::Clock clock = {});

    // ---- windows ----------------------------------------------------------
    // Every window alive, back to front: by level, then in the order they
    // were made, where makeKeyAndVisible brings a window to the front of its
    // level.
    std::vector<Window*> windows() const;
    Window* keyWindow() const { return keyWindow_; }
    // Where keys go: the key window while it shows, first responder or not
    // (an alert without a field keeps typing from the screen behind it, and
    // still hears Escape); with none on screen, the frontmost window that
    // has a first responder; else none.
    Window* keyInputWindow() const;
    // The frontmost view that takes a touch at a point of the screen, and
    // the window it is in: windows are asked front to back, hidden ones not
    // at all, and a window that has no view for the point lets the windows
    // behind it answer.
    struct HitResult {
        Window* window = nullptr;
        View* view = nullptr;
    };
    HitResult hitTest(Point screenPoint) const;

    // ---- status bar -------------------------------------------------------
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style) { statusBarStyle_ = style; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden);
    // The interface orientation. Changing it posts will/did change status
    // bar frame and did change status bar orientation.
    InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
    void setStatusBarOrientation(InterfaceOrientation orientation);
    // The strip along the top of the interface, in screen coordinates; empty
    // when hidden.
    Rect statusBarFrame() const;
    bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible_; }
    void setNetworkActivityIndicatorVisible(bool visible) { networkActivityIndicatorVisible_ = visible; }

    // ---- badge ------------------------------------------------------------
    int applicationIconBadgeNumber() const { return badgeNumber_; }
    // The host shows it (in the window title); it hears of each change.
    void setApplicationIconBadgeNumber(int number);
    void setBadgeNumberChanged(std::function<void(int)> changed) { badgeChanged_ = std::move(changed); }

    // ---- URLs -------------------------------------------------------------
    // Refuses (false, logged) a URL that isOpenableURL refuses, unless it is
    // an app URL the opener says an installed app takes, or when no opener
    // is set; otherwise the opener's answer.
    bool openURL(const std::string& url);
    // A web or mail URL, or an app URL of an installed app.
    bool canOpenURL(const std::string& url) const;
    void setUrlOpener(std::shared_ptr<UrlOpener> opener) { urlOpener_ = std::move(opener); }

    // ---- ending the process ------------------------------------------------
    // Ends the process the way the platform's exit does, through the main
    // loop so that the delegate still hears will-terminate: the run loop
    // sets how (`setProcessExit`). The request is kept for tests, which
    // never end their process; with no way set it is only kept and logged.
    void requestExit(int status);
    std::optional<int> requestedExitStatus() const { return requestedExit_; }
    void setProcessExit(std::function<void(int status)> exit) { processExit_ = std::move(exit); }

    // ---- remote notifications ----------------------------------------------
    void registerForRemoteNotificationTypes(unsigned types) { remoteNotificationTypes_ = types; }
    // The types asked for last (none before any registration).
    unsigned registeredRemoteNotificationTypes() const { return remoteNotificationTypes_; }
    // What a push service answers, handed to the delegate.
    void deliverRemoteNotificationToken(const Bytes& token);
    void deliverRemoteNotificationRegistrationError(const Error& error);
    void deliverRemoteNotification(const nlohmann::json& userInfo);

    // ---- uncaught exceptions -------------------------------------------------
    // The handler gets the exception's description when an exception leaves
    // the code the main loop or a queue runs, or reaches std::terminate; it
    // runs synchronously, the logger is flushed after it, and the process
    // ends. Setting it installs the terminate handler that does this.
    using UncaughtExceptionHandler = std::function<void(const std::string& description)>;
    static void setUncaughtExceptionHandler(UncaughtExceptionHandler handler);
    // Runs the handler for the exception (the current one when null), then
    // ends the process. For loops that catch what their work throws.
    [[noreturn]] static void reportUncaughtException(std::exception_ptr exception = nullptr);

    // Back to a new process's state: no delegate, no windows made key, no
    // opener, no exit asked for or way to exit, portrait status bar shown,
    // badge 0, launching not yet done.
    // Windows alive stay registered.
    void reset();

  private:
    friend class Window;
    friend struct DeviceSettings;
    Application();
    void registerWindow(Window* window);
    void unregisterWindow(Window* window);
    void windowBecameVisible(Window* window);
    void makeKey(Window* window);

    void setState(ApplicationState state);
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void settleFocus();

    std::shared_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Inactive;
    bool launched_ = false;
    bool terminated_ = false;
    std::chrono::milliseconds quitBudget_ = kQuitBudget;
    dispatch::Deadline::Clock quitClock_;
    std::shared_ptr<const dispatch::Deadline> quitDeadline_;
    bool minimised_ = false;
    bool focused_ = true;
    std::uint64_t focusGeneration_ = 0;

    struct WindowEntry {
        Window* window;
        std::uint64_t order;
    };
    std::vector<WindowEntry> windows_;
    std::uint64_t nextWindowOrder_ = 0;
    Window* keyWindow_ = nullptr;

    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool statusBarHidden_ = false;
    InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;
    bool networkActivityIndicatorVisible_ = false;

    int badgeNumber_ = 0;
    std::function<void(int)> badgeChanged_;
    std::shared_ptr<UrlOpener> urlOpener_;
    unsigned remoteNotificationTypes_ = RemoteNotificationTypeNone;
    std::optional<int> requestedExit_;
    std::function<void(int)> processExit_;
};

}  // namespace pellam::ui
