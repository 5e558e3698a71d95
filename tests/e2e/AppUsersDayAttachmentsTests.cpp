// A user's day with mail, in the real window: a message's files looked at
// and kept, and a stranger's hostile message read. No web engine runs here:
// the recording engine keeps what each page was given and the test plays
// the page's side. What a hostile body can do in a real engine is watched
// by the same message on the body view in WebEngine
// (tests/app/HostileMailWebEngineTests.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DataModel/ZPAttachment.h"
#include "MessageView/Attachments/ZPAttachmentSlideShowItem.h"
#include "MessageView/Attachments/ZPAttachmentSlideShowViewController.h"
#include "MessageView/Attachments/ZPAttachmentView.h"
#include "MessageView/Attachments/ZPImageAttachmentView.h"
#include "MessageView/Attachments/ZPPdfPagesView.h"
#include "MessageView/Attachments/ZPSingleAttachmentViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "MessageView/ZPMessageWebView.h"
#include "e2e/AppScenario.h"
#include "e2e/HostileMail.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/ScrollView.h"
#include "platform/uigfx/DesktopPhotoAlbum.h"

// Qt after the store's headers: its "slots" keyword is a member's name there.
#include <QImage>
#include "support/PdfFixtures.h"
#include "support/PictureFixtures.h"

namespace pellam::test {
namespace {

using messageview::ZPAttachmentSlideShowItem;
using messageview::ZPAttachmentSlideShowViewController;
using messageview::ZPAttachmentView;
using messageview::ZPImageAttachmentView;

// The desktop's album in a pictures folder of the test's, keeping the
// answers it gives (on the main queue, as every album answers).
class KeptAlbum : public ui::PhotoAlbum {
  public:
    explicit KeptAlbum(std::filesystem::path folder) : desktop_(std::move(folder)) {}
    void saveImage(ui::ImagePtr image, ui::ImageOrientation orientation, std::string name,
                   SaveDone done) override {
        desktop_.saveImage(std::move(image), orientation, std::move(name), keep(std::move(done)));
    }
    void saveImageData(Bytes data, ui::ImageOrientation orientation, std::string name,
                       SaveDone done) override {
        desktop_.saveImageData(std::move(data), orientation, std::move(name), keep(std::move(done)));
    }
    void assetForURL(std::string url, LookupDone done) override {
        desktop_.assetForURL(std::move(url), std::move(done));
    }
    // Each save's answer: the saved file's URL, or why nothing was saved.
    std::vector<std::string> saved;
    std::vector<Error> failed;

  private:
    SaveDone keep(SaveDone done) {
        return [this, done = std::move(done)](Result<std::string> answer) {
            if (answer)
                saved.push_back(answer.value());
            else
                failed.push_back(answer.error());
            if (done) done(std::move(answer));
        };
    }
    ui::DesktopPhotoAlbum desktop_;
};

class AppUsersDayFilesTest : public AppScenarioTest {
  protected:
    void TearDown() override {
        ui::PhotoAlbum::setCurrent(nullptr);
        AppScenarioTest::TearDown();
    }

    ZPAttachmentSlideShowViewController* slideShow() {
        return dynamic_cast<ZPAttachmentSlideShowViewController*>(front());
    }
    ZPAttachmentSlideShowItem* page(std::uint32_t index) {
        auto* shown = slideShow();
        if (!shown || index >= shown->slideShowItemSlots().size()) return nullptr;
        return shown->slideShowItemSlots()[index].get();
    }
    ui::RecordingWebEngine& pageEngine(std::uint32_t index) {
        return ui::RecordingWebEngine::of(*page(index)->webView());
    }
    // The page's web view has been given its file (or a page saying why
    // not) and is loading it.
    ::testing::AssertionResult pageGiven(std::uint32_t index) {
        if (waitUntil([&] { return page(index) && page(index)->webView()->isLoading(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "page " << index << " was given nothing to show";
    }
    static std::string text(const ui::WebContent& content) {
        return content.source == ui::WebContent::Source::HTMLString
                   ? content.html
                   : std::string(content.data.begin(), content.data.end());
    }

    // The strip scrolled until the tile is in sight, as a finger scrolls
    // it, and the tile tapped.
    ::testing::AssertionResult tapTile(std::size_t index) {
        auto& tile = *messageScreen()->attachmentViews().at(index);
        messageScreen()->attachmentScrollView().scrollRectToVisible(tile.frame(), false);
        driver_->drain();
        driver_->tap(tile);
        driver_->drain();
        if (!waitUntil([&] {
                return front() && front()->isViewLoaded() &&
                       front()->appearState() == ui::ViewController::AppearState::Appeared;
            }))
            return ::testing::AssertionFailure() << "nothing came up for tile " << index;
        driver_->drain();
        return ::testing::AssertionSuccess();
    }

    // A finger drawn across the slide show's page, right to left for the
    // next page (`forward`), left to right for the one before; waits until
    // the pages have come to rest on `expected`.
    ::testing::AssertionResult swipePage(bool forward, std::uint32_t expected) {
        auto& scroll = *slideShow()->pagingScrollView();
        const ui::Rect seen = scroll.bounds();
        const double y = seen.origin.y + seen.size.height / 2;
        const double right = seen.origin.x + seen.size.width * 0.85;
        const double left = seen.origin.x + seen.size.width * 0.15;
        driver_->pan(scroll, {forward ? right : left, y}, {forward ? left : right, y}, 0.3);
        driver_->drain();
        if (!waitUntil([&] {
                return !scroll.isDragging() && !scroll.isDecelerating() &&
                       slideShow()->currentPageIndex() == expected;
            }))
            return ::testing::AssertionFailure() << "the swipe left the slide show on page "
                                                 << slideShow()->currentPageIndex() << ", not " << expected;
        driver_->drain();
        return ::testing::AssertionSuccess();
    }

    // The aid the service named in an attachment's download link.
    static std::string aidOf(const ZPAttachment& attachment) {
        const std::string uri = attachment.downloadUri().value_or("");
        const auto at = uri.find("aid=");
        return at == std::string::npos ? std::string() : uri.substr(at + 4);
    }
    std::shared_ptr<ZPAttachment> attachmentOfTile(std::size_t index) {
        auto& tile = *messageScreen()->attachmentViews().at(index);
        if (auto* file = dynamic_cast<ZPAttachmentView*>(&tile)) return file->attachment();
        if (auto* picture = dynamic_cast<ZPImageAttachmentView*>(&tile)) return picture->attachment();
        return nullptr;
    }

    // The contacts sync the application runs on its own (at the main
    // screens' start, and again when the device's cards change): on a slow
    // machine it may come while a message is read, and it is none of the
    // message's doing.
    static bool isOwnBackgroundWork(const testservice::RecordedRequest& request) {
        return request.name == "SyncContacts";
    }

    // The requests the service got from the `from`th on.
    std::vector<testservice::RecordedRequest> requestsSince(std::size_t from) {
        const auto all = service_->requests();
        return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
    }
};

// A message of a picture, a PDF and a zip: its tiles, the slide show paged
// to the end and back, the picture kept in the album (a folder of the
// user's pictures), the zip's page saying it cannot be shown; and the
// service hears of nothing but the message's own files.
TEST_F(AppUsersDayFilesTest, Attachments) {
    const std::filesystem::path folder = home_->path() / "Pictures" / "Pellam";
    auto album = std::make_shared<KeptAlbum>(folder);
    ui::PhotoAlbum::setCurrent(album);
    const QColor lake(30, 110, 170);
    const std::string picture = png(320, 240, lake);
    const Bytes pdf = writtenPdf({QSizeF(300, 400), QSizeF(300, 400)});
    const std::string zip = "PK\x03\x04 the trip's photos";
    testservice::Message m;
    m.subject = "Pictures from the lake";
    m.body = "The lake, the route and the rest of the photos.";
    m.from = {"kim@example.test", "Kim Lee"};
    m.attachments.push_back({"", "", "lake.png", "image", "png", picture});
    m.attachments.push_back({"", "", "route.pdf", "application", "pdf", std::string(pdf.begin(), pdf.end())});
    m.attachments.push_back({"", "", "photos.zip", "application", "zip", zip});
    const std::string mid = deliverOnService(kInboxFolderID, {std::move(m)}).front();
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    checkpoint("the Inbox with the message of three files", Compare::ScreenStoreAndService);
    ASSERT_EQ(rowsOnScreen().at(0).mid, mid);

    // ---- the message and its tiles ---------------------------------------------------
    const std::size_t openedAt = service_->requests().size();
    ASSERT_TRUE(openRow(0));
    ASSERT_TRUE(waitUntil([&] { return shownPage().find("The lake, the route") != std::string::npos; }))
        << shownPage();
    finishBodyLoad();
    ASSERT_TRUE(waitUntil([&] { return messageScreen()->attachmentViews().size() == 3; }))
        << "the screen shows " << messageScreen()->attachmentViews().size() << " tiles";
    auto* thumbnail = dynamic_cast<ZPImageAttachmentView*>(messageScreen()->attachmentViews()[0].get());
    ASSERT_NE(thumbnail, nullptr) << "the picture's tile is no picture";
    ASSERT_TRUE(waitUntil([&] { return thumbnail->hasThumbnailData(); })) << "the thumbnail never came";
    struct FileTile {
        std::size_t index;
        std::string type, name;
    };
    for (const FileTile& expected : {FileTile{1, "PDF", "route.pdf"}, FileTile{2, "ZIP", "photos.zip"}}) {
        SCOPED_TRACE(expected.name);
        auto* tile =
            dynamic_cast<ZPAttachmentView*>(messageScreen()->attachmentViews()[expected.index].get());
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->fileTypeLabel().text(), expected.type);
        EXPECT_EQ(tile->filenameLabel().text(), expected.name);
    }
    std::vector<std::string> aids;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto attachment = attachmentOfTile(i);
        ASSERT_TRUE(attachment);
        aids.push_back(aidOf(*attachment));
        ASSERT_FALSE(aids.back().empty()) << "tile " << i << " has no download link";
    }
    checkpoint("the message with its three tiles");

    // ---- the slide show, from the picture to the zip and back ------------------------------
    ASSERT_TRUE(tapTile(0));
    ASSERT_NE(slideShow(), nullptr) << "the tap opened " << front()->className();
    EXPECT_EQ(slideShow()->currentPageIndex(), 0u);
    ASSERT_TRUE(pageGiven(0));
    EXPECT_EQ(page(0)->webView()->content()->mimeType, "image/png");
    EXPECT_EQ(text(*page(0)->webView()->content()), picture)
        << "the page was not given the picture as it came";
    pageEngine(0).finishLoad({320, 240});
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return !slideShow()->shareButton()->isHidden(); }))
        << "no share button on the picture";
    checkpoint("the slide show on the picture");

    // Kept in the album from the share sheet: a file in the pictures folder
    // with the picture's pixels.
    driver_->tap(*slideShow()->shareButton());
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return !ui::ActionSheet::visibleActionSheets().empty(); }))
        << "no share sheet";
    checkpoint("the share sheet");
    ASSERT_TRUE(tapText(localized(messageview::kSavePhotoToCameraRollKey)))
        << "the sheet offers no Save Photo";
    ASSERT_TRUE(waitUntil([&] { return !album->saved.empty() || !album->failed.empty(); }))
        << "the album never answered";
    ASSERT_EQ(album->failed.size(), 0u) << album->failed.front().description;
    ASSERT_EQ(album->saved.size(), 1u);
    const std::string url = album->saved.front();
    ASSERT_EQ(url.rfind("file://", 0), 0u) << url;
    const std::filesystem::path file = url.substr(7);
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_EQ(file.stem(), "lake");
    const QImage saved(QString::fromStdString(file.string()));
    EXPECT_EQ(saved.size(), QSize(320, 240)) << file;
    EXPECT_EQ(saved.pixelColor(160, 120), lake);
    EXPECT_TRUE(waitUntil([] { return ui::ActionSheet::visibleActionSheets().empty(); }));
    checkpoint("the picture kept in the album");

    // The PDF, shown as its pages and not offered to the album.
    ASSERT_TRUE(swipePage(true, 1));
    ASSERT_TRUE(waitUntil([&] { return page(1) && page(1)->pdfView(); })) << "the PDF's page shows no pages";
    EXPECT_EQ(page(1)->pdfView()->pageCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return page(1)->pdfView()->drawnScaleOfPage(0) > 0; }));
    EXPECT_FALSE(page(1)->shareEnabled());
    EXPECT_TRUE(slideShow()->shareButton()->isHidden()) << "a PDF offered to the album";
    checkpoint("the slide show on the PDF");

    // The zip: the engine cannot show it, and its page says so.
    ASSERT_TRUE(swipePage(true, 2));
    ASSERT_TRUE(pageGiven(2));
    EXPECT_EQ(text(*page(2)->webView()->content()), zip);
    pageEngine(2).failLoad({ui::kWebKitErrorDomain, ui::kWebKitErrorCannotShowMIMEType, "cannot show"});
    driver_->drain();
    ASSERT_TRUE(pageGiven(2));
    const std::string why = text(*page(2)->webView()->content());
    EXPECT_NE(why.find("ZIP files cannot be shown."), std::string::npos) << why;
    pageEngine(2).finishLoad();
    driver_->drain();
    EXPECT_TRUE(slideShow()->shareButton()->isHidden());
    checkpoint("the zip's page");

    // Back to the picture: the pages still hold what they showed.
    ASSERT_TRUE(swipePage(false, 1));
    ASSERT_TRUE(page(1)->pdfView());
    EXPECT_EQ(page(1)->pdfView()->pageCount(), 2);
    EXPECT_TRUE(slideShow()->shareButton()->isHidden());
    ASSERT_TRUE(swipePage(false, 0));
    EXPECT_EQ(text(*page(0)->webView()->content()), picture);
    EXPECT_FALSE(slideShow()->shareButton()->isHidden()) << "the picture is no longer offered to the album";
    checkpoint("back on the picture");
    driver_->tap(*slideShow()->closeButton());
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return front() == nullptr; })) << "the slide show stayed";
    checkpoint("the message again");

    // The service heard, since the message was opened, only of its read mark
    // and of its own files: the picture's thumbnail, and each file's bytes
    // once.
    ASSERT_TRUE(allPushed());
    std::vector<std::string> downloads;
    for (const auto& request : requestsSince(openedAt)) {
        if (request.name == "download" || request.name == "thumbnail") {
            const std::string aid = request.form.count("aid") ? request.form.at("aid") : "";
            EXPECT_NE(std::find(aids.begin(), aids.end(), aid), aids.end())
                << request.name << " of a file not the message's: " << request.target;
            if (request.name == "download")
                downloads.push_back(aid);
            else
                EXPECT_EQ(aid, aids[0]) << "a thumbnail of a file that is no picture";
            continue;
        }
        if (isOwnBackgroundWork(request)) continue;
        EXPECT_EQ(request.name, "FlagMessage") << "a request that is not the message's: " << request.target;
    }
    EXPECT_EQ(downloads, aids) << "each file once, in the order the pages showed them";
}

// ---- hostile mail -------------------------------------------------------------------------

// A stranger's message that tries what a page can try arrives by a check
// and is read: it shows; the body view is a mail view, which runs nothing
// of the page's and fetches nothing for it; what the page would start by
// itself (the refresh, the form, a frame, a script link) is refused in
// place; the ordinary link goes to the URL opener, the mail link opens
// compose filled from it, and the rest go nowhere. The service hears
// nothing of the body's addresses.
TEST_F(AppUsersDayFilesTest, HostileMail) {
    auto opener = std::make_shared<ui::RecordingUrlOpener>();
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    // Set once the application started: its launch starts from a clean one.
    ui::Application::sharedApplication().setUrlOpener(opener);
    checkpoint("the Inbox", Compare::ScreenStoreAndService);

    const std::string elsewhere = "https://tracker.example.test";
    const std::string service = service_->clientConfiguration().mailBaseUrl;
    const std::string web = "https://delivery.example.test/track?parcel=7";
    testservice::Message m;
    m.subject = hostile::kSubject;
    m.from = {hostile::kSenderEmail, hostile::kSenderName};
    m.contentType = "text/html";
    m.body = hostile::body(elsewhere, service, web);
    const std::string mid = deliverOnService(kInboxFolderID, {std::move(m)}).front();
    ASSERT_TRUE(pullToRefresh());
    checkpoint("the hostile message arrived", Compare::ScreenStoreAndService);
    ASSERT_EQ(rowsOnScreen().at(0).mid, mid) << "the new message is not the top row";
    EXPECT_EQ(rowsOnScreen().at(0).subject, hostile::kSubject);

    const std::size_t openedAt = service_->requests().size();
    ASSERT_TRUE(openRow(0));
    ASSERT_TRUE(waitUntil([&] { return shownPage().find(hostile::kGreeting) != std::string::npos; }))
        << "the body never showed: " << shownPage();
    finishBodyLoad();
    auto& view = messageScreen()->messageBodyWebView().webView();
    EXPECT_EQ(view.contentKind(), ui::WebContentKind::Mail)
        << "the body is shown in a view whose page may run script and fetch";
    EXPECT_EQ(messageScreen()->messageHeader().subjectLabel().text(), hostile::kSubject);
    checkpoint("the hostile message shown");
    auto& engine = bodyEngine();
    const std::size_t loads = engine.loads.size();
    const std::string page = shownPage();

    // What the page would start by itself is refused, and it stays.
    struct Attempt {
        const char* what;
        std::string url;
        ui::WebViewNavigationType type;
        bool mainFrame;
    };
    const Attempt attempts[] = {
        {"the meta refresh", elsewhere + "/refresh", ui::WebViewNavigationType::Other, true},
        {"the form", elsewhere + "/form", ui::WebViewNavigationType::FormSubmitted, true},
        {"the frame", elsewhere + "/frame", ui::WebViewNavigationType::Other, false},
        {"the script link", hostile::kScriptLink, ui::WebViewNavigationType::LinkClicked, true},
        {"the telephone link", hostile::kPhoneLink, ui::WebViewNavigationType::LinkClicked, true},
        {"the file link", hostile::kFileLink, ui::WebViewNavigationType::LinkClicked, true},
    };
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        EXPECT_FALSE(engine.navigate(attempt.url, attempt.type, attempt.mainFrame)) << "the view let it go";
        driver_->drain();
        EXPECT_EQ(engine.loads.size(), loads) << "the page was replaced";
        EXPECT_EQ(shownPage(), page);
        EXPECT_TRUE(opener->opened.empty()) << opener->opened.front();
        EXPECT_EQ(compose(), nullptr) << "compose opened";
    }
    checkpoint("the page's own attempts refused");

    // The ordinary link goes to the browser; the page stays.
    EXPECT_FALSE(engine.navigate(web, ui::WebViewNavigationType::LinkClicked));
    driver_->drain();
    EXPECT_EQ(opener->opened, std::vector<std::string>{web});
    EXPECT_EQ(engine.loads.size(), loads);
    checkpoint("the web link handed to the browser");

    // The mail link opens compose from its fields.
    EXPECT_FALSE(engine.navigate(hostile::kMailtoLink, ui::WebViewNavigationType::LinkClicked));
    auto shown = waitForCompose();
    ASSERT_TRUE(shown) << "the mail link opened no compose screen";
    const auto to = shown->toTokenView().tokens();
    const auto cc = shown->ccTokenView().tokens();
    ASSERT_TRUE(to && cc);
    ASSERT_EQ(to->size(), 1u);
    EXPECT_EQ(to->front().email, hostile::kMailtoTo);
    ASSERT_EQ(cc->size(), 1u);
    EXPECT_EQ(cc->front().email, hostile::kMailtoCc);
    EXPECT_EQ(shown->subjectForSaving(), hostile::kMailtoSubject);
    EXPECT_EQ(shown->bodyFieldView().bodyText().rfind(hostile::kMailtoBody, 0), 0u)
        << shown->bodyFieldView().bodyText();
    EXPECT_EQ(engine.loads.size(), loads);
    EXPECT_EQ(opener->opened.size(), 1u);
    checkpoint("compose from the mail link");

    // The service heard of the message being read, and nothing of the
    // body's addresses: not even its fake download on the service itself.
    for (const auto& request : requestsSince(openedAt)) {
        EXPECT_EQ(request.target.find("tracker"), std::string::npos) << request.target;
        if (isOwnBackgroundWork(request)) continue;
        EXPECT_EQ(request.name, "FlagMessage") << "a request the reader did not make: " << request.target;
    }
}

}  // namespace
}  // namespace pellam::test
