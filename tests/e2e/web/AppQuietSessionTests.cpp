// A healthy session, as a person uses the client, prints nothing on the
// terminal: the terminal is for what needs someone's attention, and a line
// there that reads as a failure when nothing failed teaches people to
// ignore it. The terminal is the process's standard error, the web
// engine's own processes included, with the client's logging as it sets
// it up; every line it got over the session is a failure of the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Common/ZPLoggingManager.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageView/Attachments/ZPAttachmentSlideShowItem.h"
#include "MessageView/Attachments/ZPAttachmentSlideShowViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "MessageView/ZPMessageWebView.h"
#include "QueryService.h"
#include "VendorEventService.h"
#include "app/Tracking/ZPTracker.h"
#include "e2e/AppScenario.h"
#include "mobile_instrumentation/ZI13N.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/WebView.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "support/PictureFixtures.h"

namespace pellam::test {
namespace {

// Standard error, file descriptor and all, into a file for as long as it
// lives: what the process and the processes it starts meanwhile write there.
class TerminalCapture {
  public:
    explicit TerminalCapture(std::filesystem::path file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (saved_ >= 0 && fd >= 0) ::dup2(fd, STDERR_FILENO);
        if (fd >= 0) ::close(fd);
    }
    ~TerminalCapture() { stop(); }
    TerminalCapture(const TerminalCapture&) = delete;
    TerminalCapture& operator=(const TerminalCapture&) = delete;

    // The lines written so far; standard error is the terminal again.
    std::vector<std::string> stop() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
        std::vector<std::string> lines;
        std::ifstream in(file_);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

  private:
    std::filesystem::path file_;
    int saved_ = -1;
};

class AppQuietSessionTest : public AppScenarioTest,
                            public ::testing::WithParamInterface<ui::UserInterfaceIdiom> {
  protected:
    // The client's own usage tracking and vendor events, each to a double
    // of its host, as in the local run.
    void SetUp() override {
        AppScenarioTest::SetUp();
        query_.start();
        events_.start();
        pointClientAtDoubles({query_.servicesJson(), events_.servicesJson()});
        ownTracking_ = true;
    }
    void TearDown() override {
        app::ZPTracker::sharedInstance().zi13n().shutdown();
        AppScenarioTest::TearDown();
        events_.stop();
        query_.stop();
    }
    // The body's page has loaded in the engine and is no longer loading.
    bool bodyShown() {
        auto* screen = messageScreen();
        if (!screen || !screen->isViewLoaded()) return false;
        const ui::WebView& web = screen->messageBodyWebView().webView();
        return web.engine() && web.content() && !web.isLoading() && !web.pageView().isHidden();
    }

    testservice::QueryService query_;
    testservice::VendorEventService events_;
};

TEST_P(AppQuietSessionTest, AHealthySessionPrintsNothingOnTheTerminal) {
    TerminalCapture terminal(home_->path() / "terminal.txt");
    ZPLoggingManager logging(home_->path() / "logs");
    logging.setup();

    testservice::Message files;
    files.subject = "Pictures from the lake";
    files.contentType = "text/html";
    files.body = "<p>The lake, and the rest of the photos in the zip.</p>";
    files.from = {"kim@example.test", "Kim Lee"};
    files.attachments.push_back({"", "", "lake.png", "image", "png", png(320, 240, QColor(30, 110, 170))});
    files.attachments.push_back({"", "", "photos.zip", "application", "zip", "PK\x03\x04 the trip's photos"});
    deliverOnService(kInboxFolderID, {std::move(files)});
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));

    // Reading: the message, the device turned and back.
    ASSERT_TRUE(openRow(0));
    ASSERT_TRUE(waitUntil([&] { return bodyShown() && messageScreen()->attachmentViews().size() == 2; },
                          std::chrono::seconds(60)))
        << "the message never showed its body and files";
    turn(true);
    turn(false);

    // The zip in the slide show: a file the viewer does not show.
    auto* screen = messageScreen();
    auto& zipTile = *screen->attachmentViews().at(1);
    screen->attachmentScrollView().scrollRectToVisible(zipTile.frame(), false);
    driver_->drain();
    driver_->tap(zipTile);
    using messageview::ZPAttachmentSlideShowViewController;
    // Its page is the engine's page that says it cannot be shown.
    ASSERT_TRUE(waitUntil([&] {
        auto* show = dynamic_cast<ZPAttachmentSlideShowViewController*>(front());
        if (!show || show->appearState() != ui::ViewController::AppearState::Appeared ||
            show->currentPageIndex() != 1 || show->slideShowItemSlots().size() != 2)
            return false;
        const auto& web = show->slideShowItemSlots()[1]->webView();
        return web && web->content() && web->engine() && !web->isLoading();
    })) << "the zip's page never loaded";
    driver_->tap(*dynamic_cast<ZPAttachmentSlideShowViewController*>(front())->closeButton());
    ASSERT_TRUE(waitUntil([&] { return front() == nullptr; })) << "the slide show stayed";

    // A reply, sent.
    const auto reply = answerFromToolbar("Reply");
    ASSERT_TRUE(reply);
    typeBody(*reply, "Lovely, thank you!");
    ASSERT_NO_FATAL_FAILURE(tapSend(*reply));
    ASSERT_TRUE(waitForComposeClosed());
    ASSERT_TRUE(waitUntil([&] {
        return !serviceMessage(kSentFolderID, "Re: Pictures from the lake").mid.empty();
    })) << "the reply never reached Sent";

    // Other folders and a pull, from the list.
    if (GetParam() == ui::UserInterfaceIdiom::Phone) {
        tapBarItem(messageScreen()->navigationItem().leftBarButtonItem());
        ASSERT_TRUE(waitUntil([&] {
            return coordinator().topNavigationController()->topViewController() == &list();
        })) << "back did not reach the list";
    }
    ASSERT_TRUE(showFolder("Sent", kSentFolderID));
    ASSERT_TRUE(showFolder("Inbox", kInboxFolderID));
    ASSERT_TRUE(pullToRefresh());
    settleEngine();

    // What the logger still has to write goes out first.
    logging.logger()->flush();
    const std::vector<std::string> lines = terminal.stop();
    std::string shown;
    for (const auto& line : lines) shown += "\n  " + line;
    EXPECT_TRUE(lines.empty()) << lines.size() << " lines on the terminal:" << shown;
}

INSTANTIATE_TEST_SUITE_P(Idioms, AppQuietSessionTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         [](const auto& info) {
                             return info.param == ui::UserInterfaceIdiom::Phone ? "Phone" : "Tablet";
                         });

}  // namespace
}  // namespace pellam::test
