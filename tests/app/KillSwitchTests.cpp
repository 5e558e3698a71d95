/*
 * Exercises the kill switch from the downloaded flag to the alert, the opened page and the exit,
 * against a local storage double. The fixture writes the double's hosts into a temporary home, and
 * each test then sets the files a fetch should find. Table tests call fetchEOLText and didFetchEOL
 * directly; the others start CheckForEOL, whose work goes on in the background, so runUntil has to
 * turn the main queue before the result can be seen. The marker file carries the discontinued
 * state from one check to the next, so loops over cases delete it and discard the alert after each
 * row.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StorageService.h"
#include "app/UUID/KillSwitch.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

namespace pellam::app {
namespace {

using nlohmann::json;
using testservice::StorageReply;
namespace fs = std::filesystem;

// Built before main runs, so Bundle::identifier() has to work without the fixture's set-up.
const std::string kFlagPath =
    std::string(kKillSwitchFlagPathPrefix) + Bundle::identifier() + kKillSwitchFlagPathSuffix;
// A reply of the storage double.
StorageReply file(int status, std::string body, std::string contentType = "text/plain",
                  std::string location = {}) {
    // Only the redirect rows pass a location; for the others it stays empty.
    return StorageReply{status, std::move(body), std::move(contentType), std::move(location)};
}

// The file whose number picks the store page; without a usable number the update button falls back
// to the mobile apps page.
const std::string kStoreNumberPath =
    std::string(kKillSwitchStoreNumberPathPrefix) + Bundle::identifier() + kKillSwitchStoreNumberPathSuffix;

class KillSwitchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        storage_.start();
        pointAt(storage_.servicesJson());
        // The build the flag's number is compared with: 6 asks for an update, 5 and 4 do not.
        KillSwitch::setBuildValue("5");
        ui::Application::sharedApplication().setUrlOpener(opener_);
        window_->setFrame(ui::Screen::mainScreen().bounds());
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        ui::discardAlertsAndActionSheets();
        // The build value outlives the fixture, so it is put back here; otherwise the next test in
        // this process would start with this one's.
        KillSwitch::useBundledBuildValue();
        ui::Application::sharedApplication().reset();
        storage_.stop();
    }

    static void pointAt(const json& hosts) {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before reload() reads it.
        std::ofstream(AppHome::root() / net::kServiceHostsFileName) << hosts.dump();
        net::ServiceHosts::reload();
    }

    // Runs the main queue until `done` holds or ten seconds pass.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tested before the deadline, so one that already holds succeeds without
        // waiting. The loop waits in slices of 20 ms, so that the driver gets its turn between
        // them.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            driver_.drain();
            dispatch::PlainLoop::runUntil(done, std::chrono::milliseconds(20));
        }
        // Runs what was queued along with the change that met the condition, before the caller
        // looks at the result.
        driver_.drain();
        return true;
    }

    // No alert gives the empty string, which lets the tables write "" for a row that must show
    // nothing.
    static std::string visibleAlertTitle() {
        auto alert = ui::AlertView::visibleAlert();
        return alert ? alert->title() : std::string();
    }

    // Taps the only button of the alert on screen.
    void tapAlertButton() {
        driver_.advance(1);
        auto alert = ui::AlertView::visibleAlert();
        // A failed assertion leaves only this helper; the calling test goes on and then fails in
        // its own wait.
        ASSERT_TRUE(alert);
        ui::Button* button = alert->buttonForIndex(alert->firstOtherButtonIndex());
        ASSERT_TRUE(button);
        driver_.tap(*button);
    }

    // Declared first, so the temporary home is there before the other members are built and goes
    // after them.
    test::TempHome home_;
    testservice::StorageService storage_;
    ui::ScopedDeviceSettings device_{ui::DeviceSettings{}};
    ui::TestDriver driver_;
    ui::WindowPtr window_ = std::make_shared<ui::Window>();
    std::shared_ptr<ui::RecordingUrlOpener> opener_ = std::make_shared<ui::RecordingUrlOpener>();
};

TEST_F(KillSwitchTest, OnlyA200OverVerifiedHttpsWithEOLOrDigitsIsAnAnswer) {
    struct Case {
        const char* what;
        StorageReply reply;
        std::optional<std::string> answer;
    };
    // The redirect's target exists, is on the same host over HTTPS and says EOL. A fetch that
    // followed the 302 would therefore return EOL, and no answer shows that it did not.
    const std::string elsewhere = "https://" + storage_.host() + "/moved/EOL.txt";
    storage_.setFile("/moved/EOL.txt", file(200, "EOL"));
    // Blanks and line ends around the text are dropped, then the whole of the rest must be EOL or
    // digits: "6\n" gives "6", while "6 or later" and "-6" give nothing.
    const Case cases[] = {
        {"200 EOL", file(200, "EOL"), "EOL"},
        {"200 EOL between blank lines", file(200, "\n\n  EOL \r\n\n"), "EOL"},
        {"200 digits", file(200, "6\n"), "6"},
        {"200 EOL in other words", file(200, "EOL soon"), std::nullopt},
        {"200 digits and words", file(200, "6 or later"), std::nullopt},
        {"200 signed number", file(200, "-6"), std::nullopt},
        {"200 lower-case eol", file(200, "eol"), std::nullopt},
        {"200 HTML page", file(200, "<html><body>EOL</body></html>", "text/html"), std::nullopt},
        {"200 empty", file(200, ""), std::nullopt},
        {"200 blanks only", file(200, " \n\t"), std::nullopt},
        {"404 page that says EOL", file(404, "EOL"), std::nullopt},
        {"500 that says EOL", file(500, "EOL"), std::nullopt},
        {"302 to a file that says EOL", file(302, "", "text/plain", elsewhere), std::nullopt},
        {"302 to plain HTTP", file(302, "", "text/plain", "http://" + storage_.host() + kFlagPath),
         std::nullopt},
    };
    for (const Case& c : cases) {
        storage_.setFile(kFlagPath, c.reply);
        EXPECT_EQ(KillSwitch::fetchEOLText(), c.answer) << c.what;
    }
    // No file at all: the server's own 404 page.
    storage_.removeFile(kFlagPath);
    EXPECT_EQ(KillSwitch::fetchEOLText(), std::nullopt) << "404 Not Found page";
}

TEST_F(KillSwitchTest, AnAnswerThatIsNotVerifiedHttpsIsNoAnswer) {
    storage_.setFile(kFlagPath, file(200, "EOL"));
    const json verified = storage_.servicesJson();
    ASSERT_EQ(KillSwitch::fetchEOLText(), "EOL");  // the same file, when it comes the right way

    struct Case {
        const char* what;
        json hosts;
    };
    // Both variants copy the hosts that have just worked and change one entry, so a missing answer
    // can be put down to that entry.
    json plain = verified;
    // The HTTPS address reaches a server that speaks plain HTTP.
    plain["connectTo"] =
        json::array({storage_.host() + ":443:127.0.0.1:" + std::to_string(storage_.plainPort())});
    json untrusted = verified;
    untrusted["extraCAFile"] = "";
    const Case cases[] = {{"plain HTTP", plain}, {"a certificate nobody vouches for", untrusted}};
    for (const Case& c : cases) {
        pointAt(c.hosts);
        EXPECT_EQ(KillSwitch::fetchEOLText(), std::nullopt) << c.what;
    }
    // A failed attempt repeated over plain HTTP would show up here by its scheme.
    for (const auto& request : storage_.requests()) EXPECT_EQ(request.scheme, "https") << request.path;
}

TEST_F(KillSwitchTest, TheAnswerDecidesTheAlert) {
    struct Case {
        const char* what;
        std::optional<std::string> build;
        std::optional<std::string> answer;
        std::string alert;
        bool marker;
    };
    // EOL needs no build value, but a number without one to compare with shows nothing. The very
    // long number does not fit in 64 bits and must still count as later than 5. Only EOL leaves a
    // marker.
    const Case cases[] = {
        {"EOL", "5", "EOL", kKillSwitchEOLAlertTitle, true},
        {"EOL without a build value", std::nullopt, "EOL", kKillSwitchEOLAlertTitle, true},
        {"a later build", "5", "6", kKillSwitchUpdateAlertTitle, false},
        {"this build", "5", "5", "", false},
        {"an earlier build", "5", "4", "", false},
        {"a number far beyond any build", "5", "99999999999999999999999", kKillSwitchUpdateAlertTitle, false},
        {"a later build, without a build value", std::nullopt, "6", "", false},
        {"a later build, empty build value", "", "6", "", false},
        {"no answer", "5", std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        KillSwitch::setBuildValue(c.build);
        KillSwitch::didFetchEOL(c.answer);
        driver_.advance(1);
        EXPECT_EQ(visibleAlertTitle(), c.alert) << c.what;
        EXPECT_EQ(fs::exists(KillSwitch::markerFilePath()), c.marker) << c.what;
        ui::discardAlertsAndActionSheets();
        // The marker of an EOL row would fail the next row that expects none. Removing a file that
        // is not there is no error.
        fs::remove(KillSwitch::markerFilePath());
    }
}

TEST_F(KillSwitchTest, EOLIsRememberedInTheDataFolderAndShownWithoutAskingAgain) {
    storage_.setFile(kFlagPath, file(200, "EOL\n"));
    KillSwitch::CheckForEOL();
    ASSERT_TRUE(runUntil([] { return visibleAlertTitle() == kKillSwitchEOLAlertTitle; }));
    EXPECT_EQ(
        ui::AlertView::visibleAlert()->message(),
        "Thanks for using Pellam. This app has been discontinued, but check out our other Zorvel! apps.");

    const fs::path marker = KillSwitch::markerFilePath();
    EXPECT_EQ(marker, AppHome::root() / kKillSwitchMarkerFileName);
    std::ifstream in(marker, std::ios::binary);
    // The served text was "EOL\n"; the marker holds the trimmed answer.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "EOL");
    // Neither the system's temporary folder nor the home's: both are
    // cleared behind the application's back.
    const auto inside = [](const fs::path& file, const fs::path& folder) {
        // Compares the paths as text: /h/a seen from /h/tmp is ../a, which is outside, while
        // /h/tmp/a is a, which is inside.
        const auto relative = file.lexically_relative(folder);
        return !relative.empty() && *relative.begin() != "..";
    };
    EXPECT_FALSE(inside(marker, AppHome::temporary()));
    // The test's own home may lie in the system's temporary folder; the marker's being there
    // counts against it only when the home is elsewhere.
    EXPECT_FALSE(inside(marker, fs::temp_directory_path()) &&
                 !inside(AppHome::root(), fs::temp_directory_path()));

    // The next check, with the service gone: the marker alone decides.
    ui::discardAlertsAndActionSheets();
    // Counted before the second check, so that a single new request would show.
    const auto asked = storage_.requests().size();
    storage_.stop();
    KillSwitch::CheckForEOL();
    ASSERT_TRUE(runUntil([] { return visibleAlertTitle() == kKillSwitchEOLAlertTitle; }));
    EXPECT_EQ(storage_.requests().size(), asked);
}

TEST_F(KillSwitchTest, ANonAnswerLeavesNoTrace) {
    storage_.setFile(kFlagPath, file(404, "EOL"));
    KillSwitch::CheckForEOL();
    // There is no alert to wait for here. A request seen may still be waiting for its reply, and
    // an idle pool may not have begun, so both are needed.
    ASSERT_TRUE(runUntil([&] { return !storage_.requests().empty() && dispatch::poolIsIdle(); }));
    // Gives a wrongly raised alert the time to appear before its absence is checked.
    driver_.advance(1);
    EXPECT_EQ(visibleAlertTitle(), "");
    EXPECT_FALSE(fs::exists(KillSwitch::markerFilePath()));
    EXPECT_FALSE(KillSwitch::isEOL());
}

TEST_F(KillSwitchTest, TheButtonsOpenTheirPageOverHttpsAndEndTheProcess) {
    struct Case {
        const char* what;
        std::string flag;
        std::optional<StorageReply> storeNumber;
        std::string page;
    };
    const std::string mobileApps = KillSwitch::mobileAppsPageURL();
    // A row without a store number has the file removed, so its fetch meets a 404. Nine zeros
    // count as no number, and "1/../x" must not get into the store page's path.
    const Case cases[] = {
        {"discontinued", "EOL", std::nullopt, mobileApps},
        {"update, with a store number", "6", file(200, " 577586159\n"),
         KillSwitch::storePageURL("577586159")},
        {"update, store number of none", "6", file(200, "000000000"), mobileApps},
        {"update, no store number", "6", std::nullopt, mobileApps},
        {"update, store number that is not a number", "6", file(200, "1/../x"), mobileApps},
    };
    for (const Case& c : cases) {
        opener_->opened.clear();
        // Clears the exit status the previous row asked for, which would otherwise end the wait
        // below at once. The opener is set again after it.
        ui::Application::sharedApplication().reset();
        ui::Application::sharedApplication().setUrlOpener(opener_);
        if (c.storeNumber)
            storage_.setFile(kStoreNumberPath, *c.storeNumber);
        else
            storage_.removeFile(kStoreNumberPath);
        KillSwitch::didFetchEOL(c.flag);
        tapAlertButton();
        ASSERT_TRUE(runUntil([] {
            return ui::Application::sharedApplication().requestedExitStatus().has_value();
        })) << c.what;
        EXPECT_EQ(ui::Application::sharedApplication().requestedExitStatus(), 0) << c.what;
        EXPECT_EQ(opener_->opened, std::vector<std::string>{c.page}) << c.what;
        // rfind from position 0 can match only at the start, so this checks the prefix.
        EXPECT_EQ(c.page.rfind("https://", 0), 0u) << c.what;
        ui::discardAlertsAndActionSheets();
        fs::remove(KillSwitch::markerFilePath());
    }
}

TEST_F(KillSwitchTest, ThePagesFollowTheUsersLocale) {
    struct Case {
        const char* language;
        std::string mobileApps;
        std::string store;
    };
    const std::string apps = std::string("https://") + kKillSwitchMobileAppsHost + "/mobileapps/?intl=";
    const std::string store = std::string("https://") + kKillSwitchStoreWebHost;
    // The encoding is dropped from de_AT.UTF-8, and its region, in lower case, becomes the store's
    // country, /at/. Without a region the store is /us/, and C reads as en.
    const Case cases[] = {
        {"de_AT.UTF-8", apps + "de_AT", store + "/at/app/id577586159?ls=1&mt=8#"},
        {"fr", apps + "fr", store + "/us/app/id577586159?ls=1&mt=8#"},
        {"C", apps + "en", store + "/us/app/id577586159?ls=1&mt=8#"},
    };
    for (const Case& c : cases) {
        // Changes with each row in one process, so the addresses must be worked out anew at each
        // call.
        test::ScopedEnv language("LANGUAGE", c.language);
        EXPECT_EQ(KillSwitch::mobileAppsPageURL(), c.mobileApps) << c.language;
        EXPECT_EQ(KillSwitch::storePageURL("577586159"), c.store) << c.language;
    }
}

}  // namespace
}  // namespace pellam::app
