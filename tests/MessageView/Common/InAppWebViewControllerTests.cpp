// The in-app web viewer on the recording web engine: what it loads, what it
// shows while and after loading, the failure alert, and closing.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Common/AttachmentLocalCache.h"
#include "MessageView/Attachments/ZPAttachmentContent.h"
#include "MessageView/Common/InAppWebViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"

namespace pellam::messageview {
namespace {

class InAppWebViewControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::RecordingWebEngine::install();
        driver.setFinishesAnimationsAtOnce(true);
        window->setFrame(ui::Screen::mainScreen().bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        driver.advance(1);
    }
    void TearDown() override {
        ui::discardAlertsAndActionSheets();
        if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
        driver.advance(1);
        window->setHidden(true);
        ui::WebView::setEngineFactory(nullptr);
    }
    void present(const std::shared_ptr<InAppWebViewController>& viewer) {
        ASSERT_TRUE(root->presentViewController(viewer, false));
        driver.advance(1);
    }
    static ui::RecordingWebEngine& engine(InAppWebViewController& viewer) {
        return ui::RecordingWebEngine::of(*viewer.webView());
    }
    bool tapAlertButton(int index) { return driver.tapAlertButton(index); }
    // Runs the main queue until `done` holds (work off the main thread
    // answers there).
    bool waitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            driver.drain();
            std::this_thread::yield();
        }
        return true;
    }

    test::TempHome home;
    ui::ScopedDeviceSettings device{ui::DeviceSettings{}};
    ui::TestDriver driver;
    ui::WindowPtr window = std::make_shared<ui::Window>();
    ui::ViewControllerPtr root = std::make_shared<ui::ViewController>();
};

// The page loads as a request behind a spinner; the page's container shows
// once it has loaded.
TEST_F(InAppWebViewControllerTest, LoadsThePageBehindASpinnerAndShowsItWhenLoaded) {
    auto viewer = InAppWebViewController::create("https://pages.example.test/terms", "Terms", "Not shown");
    present(viewer);
    auto& page = engine(*viewer);
    ASSERT_EQ(page.loads.size(), 1U);
    EXPECT_EQ(page.loads[0].source, ui::WebContent::Source::Request);
    EXPECT_EQ(page.loads[0].request.url, "https://pages.example.test/terms");
    EXPECT_EQ(viewer->titleLabel()->text(), "Terms");
    EXPECT_TRUE(viewer->activity()->isAnimating());
    EXPECT_TRUE(viewer->scrollView()->isHidden());

    page.finishLoad();
    EXPECT_FALSE(viewer->activity()->isAnimating());
    EXPECT_FALSE(viewer->scrollView()->isHidden());
}

// A failed load shows the viewer's error message (the general one unless
// given) with one button that closes the viewer; a cancelled load shows
// nothing and leaves the viewer up, still answering its page's navigations.
TEST_F(InAppWebViewControllerTest, AFailedLoadAlertsUnlessItWasCancelled) {
    struct Case {
        const char* what;
        bool givenMessage;
        long code;
        const char* alertMessage;  // none: no alert
    };
    const Case cases[] = {
        {"timed out, message given", true, ui::kURLErrorTimedOut, "The terms could not be shown."},
        {"timed out, no message given", false, ui::kURLErrorTimedOut, "This page could not be opened."},
        {"cancelled", true, ui::kURLErrorCancelled, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto viewer = c.givenMessage
                          ? InAppWebViewController::createWithErrorMessage("https://pages.example.test/terms",
                                                                           "The terms could not be shown.")
                          : InAppWebViewController::create("https://pages.example.test/terms");
        present(viewer);
        engine(*viewer).failLoad({ui::kURLErrorDomain, c.code, "failed"});
        driver.advance(1);
        EXPECT_FALSE(viewer->activity()->isAnimating());
        // A failure closes the viewer, which then hears no more; a load cut
        // short leaves it following its page.
        EXPECT_EQ(viewer->webView()->delegate() == nullptr, c.alertMessage != nullptr);
        auto alert = ui::AlertView::visibleAlert();
        if (!c.alertMessage) {
            EXPECT_EQ(alert, nullptr);
            EXPECT_EQ(root->presentedViewController(), viewer.get());
            root->dismissViewControllerAnimated(false);
            driver.advance(1);
            continue;
        }
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Pellam Mail");
        EXPECT_EQ(alert->message(), c.alertMessage);
        EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "Close");
        EXPECT_EQ(root->presentedViewController(), viewer.get());
        ASSERT_TRUE(tapAlertButton(alert->cancelButtonIndex()));
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

// Closing while the page still loads: the viewer goes, and the load that
// ends afterwards shows no alert.
TEST_F(InAppWebViewControllerTest, ClosingWhileLoadingLeavesNoAlertBehind) {
    auto viewer = InAppWebViewController::create("https://pages.example.test/slow", "Slow", "Failed");
    present(viewer);
    ASSERT_NE(driver.tap(*viewer->close()), nullptr);
    driver.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    engine(*viewer).failLoad({ui::kURLErrorDomain, ui::kURLErrorTimedOut, "failed"});
    driver.advance(1);
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
}

// A local file is never requested: its bytes go to the web view with the
// MIME type given, and as an attachment it runs nothing and goes nowhere.
TEST_F(InAppWebViewControllerTest, ALocalFileIsReadAndShownAsDataWithItsType) {
    const auto folder = AttachmentLocalCache::attachmentCacheDirectoryPath();
    std::ofstream(folder / "notes with space.txt") << "plain notes";
    const std::string url = "file://" + (folder / "notes%20with%20space.txt").string();
    auto viewer = InAppWebViewController::inAppWebViewControllerWithURL(url, "text/plain");
    present(viewer);
    auto& page = engine(*viewer);
    ASSERT_TRUE(waitFor([&] { return !page.loads.empty(); }));
    ASSERT_EQ(page.loads.size(), 1U);
    const ui::WebContent& content = page.loads[0];
    EXPECT_EQ(content.source, ui::WebContent::Source::Data);
    EXPECT_EQ(std::string(content.data.begin(), content.data.end()), "plain notes");
    EXPECT_EQ(content.mimeType, "text/plain");
    EXPECT_EQ(content.textEncodingName, "UTF-8");
    EXPECT_EQ(content.baseURL, url);
    EXPECT_EQ(viewer->webView()->contentKind(), ui::WebContentKind::Mail);
}

// A local file outside the attachment cache is none of the viewer's
// business: nothing is loaded and the viewer's error shows, as for any page
// that fails; closing first leaves no alert, and the page is never given
// the bytes.
TEST_F(InAppWebViewControllerTest, ALocalFileOutsideTheCacheFailsAndAClosedViewerStaysQuiet) {
    std::ofstream(home.path() / "private.txt") << "not for pages";
    const std::string outside = "file://" + (home.path() / "private.txt").string();
    auto viewer = InAppWebViewController::createWithErrorMessage(outside, "Not opened.");
    present(viewer);
    ASSERT_TRUE(waitFor([&] { return ui::AlertView::visibleAlert() != nullptr; }));
    EXPECT_EQ(ui::AlertView::visibleAlert()->message(), "Not opened.");
    EXPECT_TRUE(engine(*viewer).loads.empty());
    EXPECT_FALSE(viewer->activity()->isAnimating());
    ASSERT_TRUE(tapAlertButton(ui::AlertView::visibleAlert()->cancelButtonIndex()));
    EXPECT_EQ(root->presentedViewController(), nullptr);

    const auto folder = AttachmentLocalCache::attachmentCacheDirectoryPath();
    std::ofstream(folder / "late.txt") << "late";
    for (const std::string& url : {outside, "file://" + (folder / "late.txt").string()}) {
        SCOPED_TRACE(url);
        auto closing = InAppWebViewController::createWithErrorMessage(url, "Not opened.");
        ASSERT_TRUE(root->presentViewController(closing, false));
        closing->view();
        closing->onClose();
        driver.advance(1);
        bool answered = false;
        loadAttachmentContent(nullptr, url, "text/plain",
                              [&](Result<ZPAttachmentContent>) { answered = true; });
        ASSERT_TRUE(waitFor([&] { return answered; })) << "the viewer's own answer came before this one";
        EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
        EXPECT_TRUE(engine(*closing).loads.empty());
    }
}

}  // namespace
}  // namespace pellam::messageview
