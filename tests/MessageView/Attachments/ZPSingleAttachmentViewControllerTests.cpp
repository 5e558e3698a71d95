// The single attachment viewer as the opener presents it, on the recording
// web engine against the loopback service: what the page is given, the save
// button, saving to the album, and the alerts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageView/Attachments/AttachmentTestSupport.h"
#include "MessageView/Attachments/ZPAttachmentOpener.h"
#include "MessageView/Attachments/ZPSingleAttachmentViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Device.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"

namespace pellam::test {
namespace {

namespace fs = std::filesystem;
using messageview::ZPAttachmentOpener;
using messageview::ZPMessageDetailViewController;
using messageview::ZPSingleAttachmentViewController;

class SingleAttachmentViewerTest : public AttachmentServiceTest {
  protected:
    void SetUp() override {
        AttachmentServiceTest::SetUp();
        ui::RecordingWebEngine::install();
        driver_.setFinishesAnimationsAtOnce(true);
        window_->setFrame(ui::Screen::mainScreen().bounds());
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        ui::PhotoAlbum::setCurrent(album_);
        messageview::ZPMessageViewShell shell;
        shell.presentModal = [this](ui::ViewControllerPtr screen, bool) {
            root_->presentViewController(screen, false);
        };
        ZPMessageDetailViewController::setShell(std::move(shell));
        driver_.advance(1);
    }
    void TearDown() override {
        ui::discardAlertsAndActionSheets();
        if (root_->presentedViewController()) root_->dismissViewControllerAnimated(false);
        driver_.advance(1);
        window_->setHidden(true);
        ZPMessageDetailViewController::setShell(messageview::ZPMessageViewShell());
        ui::PhotoAlbum::setCurrent(nullptr);
        ui::WebView::setEngineFactory(nullptr);
        AttachmentServiceTest::TearDown();
    }

    bool waitFor(const std::function<bool()>& done) {
        return runMainUntil(
            [&] {
                driver_.drain();
                return done();
            },
            std::chrono::seconds(30));
    }

    // Opens as a tile's tap does, and lets the page's bytes come.
    std::shared_ptr<ZPSingleAttachmentViewController> open(const std::shared_ptr<ZPAttachment>& attachment,
                                                           const std::string& mimeType,
                                                           const std::optional<std::string>& url) {
        ZPAttachmentOpener::openAttachment(attachment, mimeType, url);
        driver_.advance(1);
        auto viewer = std::dynamic_pointer_cast<ZPSingleAttachmentViewController>(
            root_->presentedViewController() ? root_->presentedViewController()->shared_from_this()
                                             : nullptr);
        if (!viewer) return nullptr;
        EXPECT_TRUE(waitFor([&] {
            return !page(*viewer).loads.empty() || viewer->pdfView() ||
                   ui::AlertView::visibleAlert() != nullptr;
        }));
        return viewer;
    }
    static ui::RecordingWebEngine& page(ZPSingleAttachmentViewController& viewer) {
        return ui::RecordingWebEngine::of(*viewer.webView());
    }
    // The save button's sheet, its "Save Photo" chosen.
    void chooseSave(ZPSingleAttachmentViewController& viewer) {
        ASSERT_NE(driver_.tap(*viewer.rightButton()), nullptr);
        driver_.advance(1);
        auto sheets = ui::ActionSheet::visibleActionSheets();
        ASSERT_EQ(sheets.size(), 1u);
        ASSERT_EQ(sheets[0]->numberOfButtons(), 2);
        EXPECT_EQ(sheets[0]->buttonTitleAtIndex(sheets[0]->cancelButtonIndex()), "Cancel");
        ASSERT_EQ(sheets[0]->buttonTitleAtIndex(sheets[0]->firstOtherButtonIndex()), "Save Photo");
        ASSERT_TRUE(tapSheetButton(*sheets[0], sheets[0]->firstOtherButtonIndex()));
    }
    // A tap on a button of the sheet on screen, as the user would.
    bool tapSheetButton(ui::ActionSheet& sheet, int index) {
        ui::Button* button = sheet.buttonForIndex(index);
        if (!button || driver_.tap(*button) != button) return false;
        driver_.advance(1);
        return true;
    }

    ui::ScopedDeviceSettings device_{ui::DeviceSettings{}};
    ui::TestDriver driver_;
    ui::WindowPtr window_ = std::make_shared<ui::Window>();
    ui::ViewControllerPtr root_ = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::RecordingPhotoAlbum> album_ = std::make_shared<ui::RecordingPhotoAlbum>();
};

// The opener's viewer: made as the subclass, mail content whatever the
// address, with the attachment's error message; nothing for no attachment.
TEST_F(SingleAttachmentViewerTest, TheOpenerPresentsTheSubclassWithTheAttachmentsErrorMessage) {
    ZPAttachmentOpener::openAttachment(nullptr, "image/png", "file:///nothing");
    driver_.advance(1);
    EXPECT_EQ(root_->presentedViewController(), nullptr);

    auto attachment = record();
    auto viewer = open(attachment, "image/png", serverURL(attachment));
    ASSERT_NE(viewer, nullptr) << "not a ZPSingleAttachmentViewController";
    EXPECT_EQ(viewer->url(), serverURL(attachment));
    EXPECT_EQ(viewer->mimeType(), "image/png");
    EXPECT_EQ(viewer->errorMessage(), "This attachment could not be opened.");
    EXPECT_EQ(viewer->webView()->contentKind(), ui::WebContentKind::Mail);
    // Fed from the shared cache's download: the page itself asked nothing.
    ASSERT_EQ(page(*viewer).loads.size(), 1u);
    const ui::WebContent& content = page(*viewer).loads[0];
    EXPECT_EQ(content.source, ui::WebContent::Source::Data);
    EXPECT_EQ(std::string(content.data.begin(), content.data.end()), testservice::tinyPng());
    EXPECT_EQ(content.mimeType, "image/png");
    EXPECT_EQ(service_->requestCount("download"), 1u);
    EXPECT_TRUE(cache().attachmentCached(attachment));
}

// Addresses an attachment may not have: the viewer's alert says it could
// not open it, nothing was read or fetched, and there is nothing to save.
TEST_F(SingleAttachmentViewerTest, RefusedAddressesAlertAndLeaveNothingToSave) {
    const std::string host = service_->clientConfiguration().mailHost;
    const fs::path secret = outside_ / "secret.png";
    {
        std::ofstream out(secret, std::ios::binary);
        out << testservice::tinyPng();
    }
    fs::create_symlink(secret, cacheFolder() / "link-out.png");
    const std::string up = fs::relative(secret, cacheFolder()).string();
    struct Case {
        const char* what;
        std::optional<std::string> url;
        bool readsSecret;
    };
    const std::vector<Case> cases = {
        {"a file outside the cache", "file://" + secret.string(), true},
        {"a .. path", "file://" + cacheFolder().string() + "/" + up, true},
        {"a symlink out", "file://" + (cacheFolder() / "link-out.png").string(), true},
        {"http on the mail host", "http://" + host + downloadUri_, false},
        {"https elsewhere", "https://elsewhere.example" + downloadUri_, false},
        {"no address at all", std::nullopt, false},
    };
    auto attachment = record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<OpenWatch> watch;
        if (c.readsSecret) watch.emplace(secret);
        auto viewer = open(attachment, "image/png", c.url);
        ASSERT_NE(viewer, nullptr);
        auto alert = ui::AlertView::visibleAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(), "This attachment could not be opened.");
        EXPECT_TRUE(page(*viewer).loads.empty());
        EXPECT_FALSE(viewer->rightButton()->isEnabled());
        if (watch) {
            EXPECT_FALSE(watch->opened());
        }
        viewer->onSaveAttachment();
        driver_.advance(1);
        EXPECT_TRUE(album_->saves.empty());
        ui::discardAlertsAndActionSheets();
        if (root_->presentedViewController()) root_->dismissViewControllerAnimated(false);
        driver_.advance(1);
    }
    ASSERT_TRUE(cache().waitUntilIdle(std::chrono::seconds(30)));
    EXPECT_EQ(service_->requestCount("download"), 0u);
}

// A picture can be saved once it has loaded; anything else has no save
// button.
TEST_F(SingleAttachmentViewerTest, SaveIsForPicturesOnceTheyHaveLoaded) {
    struct Case {
        const char* what;
        std::string file;
        Bytes bytes;
        std::string mimeType;
        bool saveShown;
    };
    const std::string png = testservice::tinyPng();
    const std::vector<Case> cases = {
        {"a picture", "photo.png", Bytes(png.begin(), png.end()), "image/png", true},
        {"a picture, type in capitals", "PHOTO.PNG", Bytes(png.begin(), png.end()), "IMAGE/PNG", true},
        {"text", "notes.txt", Bytes{'h', 'i'}, "text/plain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto viewer = open(record(c.file, c.mimeType), c.mimeType, cachedFile(c.file, c.bytes));
        ASSERT_NE(viewer, nullptr);
        ASSERT_EQ(page(*viewer).loads.size(), 1u);
        EXPECT_EQ(viewer->rightButton()->isHidden(), !c.saveShown);
        EXPECT_FALSE(viewer->rightButton()->isEnabled());
        page(*viewer).finishLoad();
        EXPECT_EQ(viewer->rightButton()->isHidden(), !c.saveShown);
        EXPECT_EQ(viewer->rightButton()->isEnabled(), c.saveShown);
        root_->dismissViewControllerAnimated(false);
        driver_.advance(1);
    }
}

// A PDF shows its pages in the web view's place (all of them, the first
// drawn), with no save button; nothing of it goes to the web view.
TEST_F(SingleAttachmentViewerTest, APdfShowsItsPagesWithNoSaveButton) {
    auto viewer = open(record("two.pdf", "application/pdf"), "application/pdf",
                       cachedFile("two.pdf", writtenPdf({{200, 100}, {100, 100}})));
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(viewer->pdfView());
    EXPECT_EQ(viewer->pdfView()->pageCount(), 2);
    EXPECT_TRUE(page(*viewer).loads.empty());
    EXPECT_TRUE(viewer->rightButton()->isHidden());
    EXPECT_FALSE(viewer->activity()->isAnimating());
    EXPECT_EQ(viewer->pdfView()->frame(), viewer->scrollView()->frame()) << "where the page would be";
    EXPECT_TRUE(waitFor([&] { return viewer->pdfView()->drawnScaleOfPage(0) > 0; }));
    root_->dismissViewControllerAnimated(false);
    driver_.advance(1);
}

// A PDF that cannot be shown says why: one locked with a password says so,
// a damaged one that it could not be opened.
TEST_F(SingleAttachmentViewerTest, APdfThatCannotBeShownSaysWhy) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string message;
    };
    const Case cases[] = {
        {"locked", lockedPdf(), "This PDF is protected by a password and cannot be shown."},
        {"damaged", damagedPdf(), "This attachment could not be opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto viewer =
            open(record("file.pdf", "application/pdf"), "application/pdf", cachedFile("file.pdf", c.bytes));
        ASSERT_NE(viewer, nullptr);
        const auto alert = ui::AlertView::visibleAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_FALSE(viewer->pdfView());
        ASSERT_TRUE(driver_.tapAlertButton(alert->cancelButtonIndex()));
        driver_.advance(1);
        EXPECT_EQ(root_->presentedViewController(), nullptr) << "the viewer stayed after its alert";
    }
}

// Saving closes the viewer at once and saves the bytes the page showed,
// also for a local copy that has no cache file of its download; a refusal
// is told over the screen in front, the viewer gone by then.
TEST_F(SingleAttachmentViewerTest, SavingClosesAtOnceSavesTheShownBytesAndAlertsOnFailure) {
    const std::string png = testservice::tinyPng();
    auto attachment = record("local.png");
    attachment->setComposeId("local_1700000000.5");
    ASSERT_TRUE(attachment->cacheDataLocally(Bytes(png.begin(), png.end())));
    const std::string url = "file://" + attachment->fileURLOfLocalCache()->string();
    ASSERT_FALSE(fs::exists(cache().filePathForAttachment(attachment)));

    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "album refuses" : "album saves");
        album_->refusal = refused ? std::optional<Error>(Error{ui::PhotoAlbum::kErrorDomain,
                                                               ui::PhotoAlbum::Refused, "refused"})
                                  : std::nullopt;
        const auto savesBefore = album_->saves.size();
        const auto lookedUpBefore = album_->lookedUp.size();
        auto viewer = open(attachment, "image/png", url);
        ASSERT_NE(viewer, nullptr);
        page(*viewer).finishLoad();
        chooseSave(*viewer);
        EXPECT_EQ(root_->presentedViewController(), nullptr) << "closed before the album answered";
        // The album's answer reaches the main queue after its record is
        // written on a worker: wait for what the answer does.
        ASSERT_TRUE(waitFor([&] {
            return refused ? ui::AlertView::visibleAlert() != nullptr
                           : album_->lookedUp.size() > lookedUpBefore;
        }));
        ASSERT_GT(album_->saves.size(), savesBefore);
        EXPECT_EQ(album_->saves.back().data, Bytes(png.begin(), png.end()));
        EXPECT_EQ(album_->saves.back().name, "local.png");
        if (refused) {
            EXPECT_EQ(ui::AlertView::visibleAlert()->message(), "The photo could not be saved.");
            ASSERT_TRUE(driver_.tapAlertButton(ui::AlertView::visibleAlert()->cancelButtonIndex()));
        } else {
            driver_.advance(1);
            EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
        }
    }

    // Cancel: nothing saved, the viewer stays.
    const auto savesBefore = album_->saves.size();
    auto viewer = open(attachment, "image/png", url);
    ASSERT_NE(viewer, nullptr);
    page(*viewer).finishLoad();
    ASSERT_NE(driver_.tap(*viewer->rightButton()), nullptr);
    driver_.advance(1);
    auto sheets = ui::ActionSheet::visibleActionSheets();
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_TRUE(tapSheetButton(*sheets[0], sheets[0]->cancelButtonIndex()));
    driver_.advance(1);
    EXPECT_EQ(root_->presentedViewController(), viewer.get());
    EXPECT_EQ(album_->saves.size(), savesBefore);
}

}  // namespace
}  // namespace pellam::test
