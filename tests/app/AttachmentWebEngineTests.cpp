// The attachment viewer in a real web engine, on a shown window: an HTML
// attachment is a stranger's page, shown as mail, so its script does not run.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <QQuickWindow>

#include "Common/AttachmentLocalCache.h"
#include "MessageView/Attachments/ZPSingleAttachmentViewController.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/Color.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/WebEngine.h"
#include "platform/uiweb/WebTestSupport.h"
#include "support/TempHome.h"

namespace pellam::messageview {
namespace {

// Presents an HTML attachment in the real web engine and checks that the page loads while its
// script leaves the text as it was. SetUp installs the engine, shows a window with an empty root
// controller and hosts it in a Quick window. The test presents the viewer on that root and polls
// through waitFor. TearDown hides the window, drops the host and the window, and uninstalls the
// engine last. The engine is given the cookie storage by address, so the storage is a fixture
// member and lives past the uninstall.
class WebEngineAttachmentViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uiweb::installWebEngine({"127.0.0.1", &cookies});
        window = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 480}});
        window->setBackgroundColor(ui::Color::white());
        window->setRootViewController(root);
        window->setHidden(false);
        host = std::make_unique<uiquick::QuickWindowHost>(window, 1);
        host->quickWindow().show();
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT, when the viewer may not have been presented.
        if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
        driver.advance(1);
        window->setHidden(true);
        host.reset();
        window.reset();
        uiweb::uninstallWebEngine();
    }
    bool waitFor(const std::function<bool()>& done, double seconds = 30) {
        return uiweb::test::waitForModel(driver, *window, done, seconds);
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    test::TempHome home;
    net::CookieStorage cookies;
    ui::TestDriver driver;
    ui::WindowPtr window;
    ui::ViewControllerPtr root = std::make_shared<ui::ViewController>();
    std::unique_ptr<uiquick::QuickWindowHost> host;
};

TEST_F(WebEngineAttachmentViewerTest, AnHtmlAttachmentsScriptDoesNotRun) {
    const auto file = AttachmentLocalCache::attachmentCacheDirectoryPath() / "page.html";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the viewer gets its URL.
    std::ofstream(file) << "<p id='m'>untouched</p>"
                           "<script>document.getElementById('m').textContent = 'ran';</script>";
    auto viewer = ZPSingleAttachmentViewController::inAppWebViewControllerWithURL("file://" + file.string(),
                                                                                  "text/html");
    ASSERT_TRUE(root->presentViewController(viewer, false));
    driver.advance(1);
    // The order of the terms matters: the null check comes first, and the page is queried once
    // loading has ended and content is shown. Finding the element shows that the attachment's own
    // document is there.
    ASSERT_TRUE(waitFor([&] {
        return viewer->webView() && !viewer->webView()->isLoading() && viewer->shownContent().has_value() &&
               uiweb::test::evaluate(*viewer->webView(), "document.getElementById('m') ? 'y' : 'n'") == "y";
    }));
    EXPECT_EQ(viewer->webView()->contentKind(), ui::WebContentKind::Mail);
    // The script follows the paragraph, so had it run it would have found the element and left
    // "ran" here.
    EXPECT_EQ(uiweb::test::evaluate(*viewer->webView(), "document.getElementById('m').textContent"),
              "untouched");
}

}  // namespace
}  // namespace pellam::messageview
