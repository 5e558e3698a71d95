// The update checker's screens: the update screen with a newer release's
// notes, with the previous versions open, for a running build that is the
// newest and has no notes, and its settings. The manager is one of the screen's own with
// releases made here; it asks no server.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Catalogue.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/Reachability.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/NavigationController.h"
#include "updatechecker/BWTolvekManager.h"
#include "updatechecker/BWTolvekSettingsViewController.h"
#include "updatechecker/BWTolvekViewController.h"

namespace pellam::screens {

namespace {

namespace fs = std::filesystem;
using namespace pellam::ui;
using updatechecker::BWApp;
using updatechecker::BWTolvekManager;
using updatechecker::BWTolvekViewController;

BWApp release(const std::string& version, double timestamp, double size, std::optional<std::string> notes) {
    BWApp app;
    app.name = "Pellam";
    app.version = version;
    app.shortVersion = version + ".0";
    app.notes = std::move(notes);
    app.setDateWithTimestamp(timestamp);
    app.size = size;
    return app;
}

std::vector<BWApp> releases() {
    return {
        release("1.2", 1793610000, 1572864,
                "<p>Folders open faster on a slow connection.</p><ul><li>Drafts keep their attachments when "
                "the app starts again.</li><li>Search finds names written with accents.</li></ul>"),
        release("1.1", 1789376400, 1468006,
                "<p>Signing in works again on networks that rewrite cookies.</p>"),
        release("1.0", 1784538000, 1363148, "<p>The first release: mail, folders and search.</p>")};
}

// A manager for the running build `version`, its defaults in a home of its
// own (gone when the tool ends). Screens keep a reference to their manager
// for as long as they live, so every manager made stays.
BWTolvekManager& makeManager(const std::string& version) {
    struct Home {
        Home() : path(fs::temp_directory_path() / ("pellam-screens-updates-" + std::to_string(::getpid()))) {}
        ~Home() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
        fs::path path;
    };
    static Home home;
    static std::vector<std::unique_ptr<BWTolvekManager>> managers;
    updatechecker::BWTolvekEnvironment environment;
    environment.appStoreEnvironment = false;
    environment.bundleIdentifier = "com.pellam.Pellam";
    environment.bundleVersion = version;
    environment.shortVersion = version + ".0";
    environment.bundleName = "Pellam";
    environment.preferredLocalization = "en";
    environment.reachability = std::make_shared<net::ManualReachabilitySource>();
    const fs::path previous = AppHome::root();
    AppHome::setRoot(home.path);
    managers.push_back(std::make_unique<BWTolvekManager>(std::move(environment)));
    AppHome::setRoot(previous);
    return *managers.back();
}

void settle(Window& window) {
    for (int i = 0; i < 40; ++i) {
        dispatch::Clock::advance(std::chrono::milliseconds(16));
        dispatch::drainMainQueue();
        runFramePass();
        window.layoutIfNeeded();
    }
}

std::shared_ptr<BWTolvekViewController> showUpdateScreen(Window& window, BWTolvekManager& manager) {
    window.setBackgroundColor(Color::white());
    auto screen = manager.tolvekViewController(true);
    window.setRootViewController(std::make_shared<NavigationController>(screen));
    window.makeKeyAndVisible();
    window.layoutIfNeeded();
    return screen;
}

// Running 1.1: the newer 1.2 with its notes and the update offered.
BWTolvekManager& olderBuild() {
    BWTolvekManager& manager = makeManager("1.1");
    manager.setApps(releases());
    manager.setUpdateAvailable(true);
    return manager;
}

void buildUpdateScreen(Window& window, UserInterfaceIdiom) {
    showUpdateScreen(window, olderBuild());
}

void buildPreviousVersions(Window& window, UserInterfaceIdiom) {
    auto screen = showUpdateScreen(window, olderBuild());
    screen->showPreviousVersionAction();
    settle(window);
}

void buildNoNotes(Window& window, UserInterfaceIdiom) {
    BWTolvekManager& manager = makeManager("1.2");
    manager.setApps({release("1.2", 1793610000, 1572864, std::nullopt)});
    showUpdateScreen(window, manager);
}

// The settings as their sheet shows them on a phone (a tablet shows the
// same table in a popover from the gear).
void buildSettings(Window& window, UserInterfaceIdiom) {
    window.setBackgroundColor(Color::white());
    auto settings = std::make_shared<updatechecker::BWTolvekSettingsViewController>(olderBuild());
    settings->navigationItem().setRightBarButtonItem(
        BarButtonItem::withSystemItem(BarButtonSystemItem::Done));
    window.setRootViewController(std::make_shared<NavigationController>(settings));
    window.makeKeyAndVisible();
    window.layoutIfNeeded();
}

}  // namespace

PELLAM_APP_SCREEN("update-screen", buildUpdateScreen);
PELLAM_APP_SCREEN("update-screen-previous-versions", buildPreviousVersions);
PELLAM_APP_SCREEN("update-screen-no-notes", buildNoNotes);
PELLAM_APP_SCREEN("update-settings", buildSettings);

}  // namespace pellam::screens
