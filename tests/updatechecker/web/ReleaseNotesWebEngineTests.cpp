// The release-notes cell in a real engine, in a shown window: the row gets
// the height the notes take, and notes that carry a script or a remote
// image run nothing and fetch nothing (the loopback server is the witness).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QQuickWindow>

#include "platform/net/Reachability.h"
#include "platform/ui/Color.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/WebEngine.h"
#include "platform/uiweb/WebTestSupport.h"
#include "support/TempHome.h"
#include "updatechecker/BWTolvekManager.h"
#include "updatechecker/BWTolvekViewController.h"
#include "updatechecker/RVWebTableViewCell.h"

namespace pellam::updatechecker {
namespace {

using uiweb::test::RecordingServer;
using uiweb::test::waitFor;

class WebEngineReleaseNotesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uiweb::installWebEngine({});
        uiweb::setRequestObserver([this](ui::WebContentKind, const std::string& url, bool allowed) {
            if (!allowed) refused.push_back(url);
        });
        window = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 480}});
        window->setBackgroundColor(ui::Color::white());
        window->setHidden(false);
        host = std::make_unique<uiquick::QuickWindowHost>(window, 2);
        host->quickWindow().show();
    }
    void TearDown() override {
        for (auto& cell : cells) cell->removeFromSuperview();
        cells.clear();
        window->setHidden(true);
        host.reset();
        window.reset();
        uiweb::setRequestObserver(nullptr);
        uiweb::uninstallWebEngine();
    }

    // A cell in the window showing `notes`, once it has published a height.
    std::shared_ptr<RVWebTableViewCell> show(const std::string& notes) {
        auto cell = std::make_shared<RVWebTableViewCell>(std::nullopt, ui::Rect{0, 0, 320, 250});
        cells.push_back(cell);
        cell->setWebViewContent(notes);
        cell->addWebView();
        window->addSubview(cell);
        EXPECT_TRUE(waitFor([&] { return cell->webViewSize().height > 0; })) << notes;
        return cell;
    }
    bool refusedRequestFor(const std::string& url) const {
        for (const auto& r : refused)
            if (r == url) return true;
        return false;
    }

    RecordingServer server;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<uiquick::QuickWindowHost> host;
    std::vector<std::shared_ptr<RVWebTableViewCell>> cells;
    std::vector<std::string> refused;
};

TEST_F(WebEngineReleaseNotesTest, TheRowIsAsTallAsTheNotes) {
    // 300 pt of notes, and above and below them the body's padding and its
    // margin, 8 each.
    auto tall = show("<div style=\"height:300px\">notes</div>");
    EXPECT_NEAR(tall->webViewSize().height, 332, 1);
    EXPECT_EQ(tall->webViewSize().width, 320);
    EXPECT_FALSE(tall->webView()->isHidden());
    // A line of notes measures a line, not the 250 pt the row had.
    auto shortNotes = show("<p>Faster sync.</p>");
    EXPECT_GT(shortNotes->webViewSize().height, 16);
    EXPECT_LT(shortNotes->webViewSize().height, 60);
}

TEST_F(WebEngineReleaseNotesTest, NotesRunNoScriptAndFetchNothing) {
    const std::string image = server.url("/remote.png");
    auto cell = show("<p>New</p><script>new Image().src='" + server.url("/script") +
                     "';document.body.innerHTML+='<div style=\"height:900px\"></div>';</script>"
                     "<img src=\"" +
                     image + "\" width=\"10\" height=\"10\"/>");
    // The page asked for the image and was refused it.
    EXPECT_TRUE(waitFor([&] { return refusedRequestFor(image); }));
    EXPECT_EQ(server.hits(), std::vector<std::string>{});
    // The script did not grow the page.
    EXPECT_LT(cell->webViewSize().height, 200);
}

TEST_F(WebEngineReleaseNotesTest, TheUpdateScreensRowsTakeTheirNotesHeight) {
    pellam::test::TempHome home;
    BWTolvekEnvironment environment;
    environment.bundleVersion = "1";
    environment.bundleName = "Pellam";
    environment.reachability = std::make_shared<net::ManualReachabilitySource>();
    BWTolvekManager manager(environment);
    BWApp newest;
    newest.name = "Pellam";
    newest.version = "2";
    newest.notes = "<div style=\"height:300px\">notes</div>";
    newest.setDateWithTimestamp(1793610000);
    BWApp running = newest;
    running.version = "1";
    manager.setApps({newest, running});
    // Built before the window is shown, as a screen opened at launch is.
    host.reset();
    auto screen = manager.tolvekViewController(false);
    window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
    ASSERT_EQ(screen->cells().size(), 1u);
    auto& cell = *screen->cells()[0];
    waitFor([&] { return !cell.webView()->isLoading(); });
    host = std::make_unique<uiquick::QuickWindowHost>(window, 2);
    host->quickWindow().show();
    EXPECT_TRUE(waitFor([&] { return cell.webViewSize().height > 0; }));
    // The notes, and a line above them where the installed badge would go.
    EXPECT_GT(cell.webViewSize().height, 332);
    EXPECT_LT(cell.webViewSize().height, 332 + 30);
    EXPECT_EQ(screen->tableView().rectForRowAtIndexPath({0, 0}).size.height, cell.webViewSize().height);
    window->setRootViewController(nullptr);
}

}  // namespace
}  // namespace pellam::updatechecker
