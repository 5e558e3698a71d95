// The attachment slide show on the recording web engine: which pages are
// built and recycled as the user pages, that only the current page asks for
// its bytes, the page index from the scroll offset, the share button by the
// page's type, the unsupported-type and error pages, answers that come too
// late, saving to the album, and closing while a download waits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DataModel/RecordsTestSupport.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MessageView/Attachments/ZPAttachmentOpener.h"
#include "MessageView/Attachments/ZPAttachmentSlideShowViewController.h"
#include "MessageView/Attachments/ZPSingleAttachmentViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "app/Common/ZPActivityIndicatorOverlay.h"
#include "app/Common/ZPFeatureFlag.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"
#include "support/PdfFixtures.h"

namespace pellam::messageview {
namespace {

using test::makeAccount;
using test::makeFolder;
using test::makeMessage;
using Item = ZPAttachmentSlideShowItem;

// A picture of 2 × 2 pixels.
const Bytes kPng{0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
                 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
                 0xcf, 0xc0, 0xc0, 0x00, 0xc2, 0x0c, 0xff, 0x81, 0x00, 0x00, 0x1f, 0xee, 0x05, 0xfb, 0x0b,
                 0xd9, 0x68, 0x8b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

struct AttachmentSpec {
    std::string name;
    std::string mimeType;
};

// A load the slide show asked for, with the answer the test gives it later.
struct AskedLoad {
    std::shared_ptr<ZPAttachment> attachment;
    std::string url;
    std::string mimeType;
    ZPAttachmentContentCallback done;
};

class SlideShowTest : public test::RecordsTest {
  protected:
    SlideShowTest() {
        ui::RecordingWebEngine::install();
        ui::PhotoAlbum::setCurrent(album);
        driver.setFinishesAnimationsAtOnce(true);
        window->setFrame(ui::Screen::mainScreen().bounds());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        driver.advance(1);
        account = makeAccount(mainContext(), "alex@pellam.test");
        inbox = makeFolder(account, "Inbox", true);
        message = makeMessage(inbox, "m1");
        message->setSubject("Holiday pictures");
    }
    ~SlideShowTest() override {
        ui::discardAlertsAndActionSheets();
        if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
        driver.advance(1);
        slideShow.reset();
        window->setHidden(true);
        Item::setContentLoader(nullptr);
        ui::PhotoAlbum::setCurrent(nullptr);
        ui::WebView::setEngineFactory(nullptr);
        // A PDF's pages let go of their pictures and free the document on
        // their own queue: done before the next test, or the process's end
        // (the PDF library is torn down at exit).
        dispatch::PlainLoop::runUntil(
            [] { return dispatch::poolIsIdle() && dispatch::drainMainQueue() == 0; },
            std::chrono::seconds(10));
    }

    // The loads are held until the test answers them.
    void holdLoads() {
        Item::setContentLoader([this](const std::shared_ptr<ZPAttachment>& attachment, const std::string& url,
                                      const std::string& mimeType, ZPAttachmentContentCallback done) {
            asked.push_back({attachment, url, mimeType, std::move(done)});
        });
    }

    // Attachments of the message whose bytes are kept on the device (as a
    // draft's are), so the cache gives their files and never downloads.
    std::vector<std::shared_ptr<ZPAttachment>> makeAttachments(const std::vector<AttachmentSpec>& specs,
                                                               const Bytes& bytes = kPng) {
        std::vector<std::shared_ptr<ZPAttachment>> out;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            auto a = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(mainContext());
            a->setName(specs[i].name);
            a->setMimeType(specs[i].mimeType);
            a->setComposeId("compose-" + std::to_string(i));
            EXPECT_TRUE(a->cacheDataLocally(bytes));
            message->addAttachmentsObject(a);
            out.push_back(a);
        }
        return out;
    }
    std::vector<std::shared_ptr<ZPAttachment>> pictures(std::size_t count) {
        std::vector<AttachmentSpec> specs;
        for (std::size_t i = 0; i < count; ++i)
            specs.push_back({"picture" + std::to_string(i) + ".png", "image/png"});
        return makeAttachments(specs);
    }

    // The slide show presented as the opener presents it.
    void open(std::vector<std::shared_ptr<ZPAttachment>> attachments, std::uint32_t index) {
        slideShow = std::make_shared<ZPAttachmentSlideShowViewController>(std::move(attachments), index);
        ASSERT_TRUE(
            root->presentViewController(std::make_shared<ui::NavigationController>(slideShow), false));
        driver.advance(1);
    }

    // The indices that have a page, in order.
    std::vector<std::uint32_t> builtPages() const {
        std::vector<std::uint32_t> out;
        const auto& built = slideShow->slideShowItemSlots();
        for (std::uint32_t i = 0; i < built.size(); ++i)
            if (built[i]) out.push_back(i);
        return out;
    }
    std::vector<std::string> askedNames() const {
        std::vector<std::string> out;
        for (const auto& load : asked) out.push_back(load.attachment->name().value_or(""));
        return out;
    }
    const std::shared_ptr<Item>& page(std::uint32_t index) const {
        return slideShow->slideShowItemSlots().at(index);
    }
    static ui::RecordingWebEngine& engine(const Item& item) {
        return ui::RecordingWebEngine::of(*item.webView());
    }

    // Answers the load with the bytes as they would be shown.
    static void answer(AskedLoad& load, const Bytes& bytes, const std::string& mimeType) {
        load.done(ZPAttachmentContent{bytes, mimeType, load.url, nullptr});
    }

    void scrollTo(double x) {
        slideShow->pagingScrollView()->setContentOffset({x, 0});
        driver.advance(1);
    }
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            driver.drain();
            std::this_thread::yield();
        }
        return done();
    }
    double pageWidth() const { return slideShow->pagingScrollView()->bounds().size.width; }

    ui::ScopedDeviceSettings device{ui::DeviceSettings{}};
    ui::TestDriver driver;
    ui::WindowPtr window = std::make_shared<ui::Window>();
    ui::ViewControllerPtr root = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::RecordingPhotoAlbum> album = std::make_shared<ui::RecordingPhotoAlbum>();
    std::shared_ptr<ZPAccount> account;
    std::shared_ptr<ZPFolder> inbox;
    std::shared_ptr<ZPMessage> message;
    std::shared_ptr<ZPAttachmentSlideShowViewController> slideShow;
    std::vector<AskedLoad> asked;
};

// The pages around an index: two on each side where there are any, and none
// at all for a message without attachments (where counting back from the
// last index would wrap around).
TEST_F(SlideShowTest, TheRangeAroundAPageHoldsUpToTwoOnEachSideAndNothingWithoutAttachments) {
    using Range = ZPAttachmentSlideShowViewController::PageRange;
    struct Case {
        std::size_t count;
        std::uint32_t index;
        Range range;
    };
    const Case cases[] = {
        {0, 0, Range{}},        {1, 0, {0, 0, false}},  {10, 9, {7, 9, false}},
        {10, 0, {0, 2, false}}, {10, 5, {3, 7, false}}, {3, 1, {0, 2, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " attachments, page " + std::to_string(c.index));
        ZPAttachmentSlideShowViewController controller(pictures(c.count), c.index);
        const Range range = controller.visibleRangeAroundIndex(c.index);
        EXPECT_EQ(range.empty, c.range.empty);
        if (!range.empty) {
            EXPECT_EQ(range.first, c.range.first);
            EXPECT_EQ(range.last, c.range.last);
        }
    }
}

// No attachments: the slide show shows no page, asks for nothing and has
// nothing to page to.
TEST_F(SlideShowTest, WithoutAttachmentsNothingIsBuiltOrAsked) {
    holdLoads();
    open({}, 0);
    EXPECT_TRUE(builtPages().empty());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(slideShow->pageControl()->numberOfPages(), 0);
    scrollTo(100);
    EXPECT_EQ(slideShow->currentPageIndex(), 0U);
}

// One attachment: one page, one dot, the message's subject as the title.
TEST_F(SlideShowTest, OneAttachmentIsOnePageWithOneDot) {
    holdLoads();
    open(pictures(1), 0);
    EXPECT_EQ(builtPages(), std::vector<std::uint32_t>{0});
    EXPECT_EQ(slideShow->pageControl()->numberOfPages(), 1);
    EXPECT_FALSE(slideShow->pageControl()->isHidden());
    EXPECT_EQ(slideShow->pageControl()->currentPage(), 0);
    EXPECT_EQ(slideShow->navigationItem().title(), "Holiday pictures");
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(page(0)->webView()->contentKind(), ui::WebContentKind::Mail);
}

// Ten attachments opened at the last: pages 7 to 9 are built and only 9
// asks for its bytes. Paging back to 5 recycles 9 and builds 3 and 4 from
// what was recycled; only 5 asks next. Never more than five pages exist.
TEST_F(SlideShowTest, PagingBuildsTheRangeAroundTheCurrentPageAndOnlyItLoads) {
    holdLoads();
    auto attachments = pictures(10);
    open(attachments, 9);
    EXPECT_EQ(builtPages(), (std::vector<std::uint32_t>{7, 8, 9}));
    EXPECT_EQ(askedNames(), std::vector<std::string>{"picture9.png"});
    EXPECT_EQ(asked[0].mimeType, "image/png");
    const double width = pageWidth();
    ASSERT_GT(width, 0);
    EXPECT_EQ(slideShow->pagingScrollView()->contentSize(),
              (ui::Size{width * 10, slideShow->pagingScrollView()->bounds().size.height}));
    EXPECT_EQ(slideShow->pagingScrollView()->contentOffset(), (ui::Point{width * 9, 0}));
    EXPECT_TRUE(engine(*page(7)).loads.empty());
    const std::shared_ptr<Item> nine = page(9);

    scrollTo(width * 5);
    EXPECT_EQ(slideShow->currentPageIndex(), 5U);
    EXPECT_EQ(builtPages(), (std::vector<std::uint32_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(askedNames(), (std::vector<std::string>{"picture9.png", "picture5.png"}));
    EXPECT_EQ(slideShow->pageControl()->currentPage(), 5);
    // Page 9 stopped loading and went back to the reusable pages, from
    // where it came again as one of the new ones.
    EXPECT_GE(engine(*nine).stops, 1);
    EXPECT_TRUE(nine->index() == 3 || nine->index() == 4) << nine->index();
    EXPECT_FALSE(nine->isLoaded());
    std::set<Item*> distinct;
    for (const auto& item : slideShow->slideShowItemSlots())
        if (item) distinct.insert(item.get());
    for (const auto& item : slideShow->reusableSlideShowItems()) distinct.insert(item.get());
    EXPECT_LE(distinct.size(), 5U);
    // Every built page sits at its place with the margin around it.
    for (std::uint32_t i : builtPages()) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page(i)->view()->frame(), slideShow->frameForSlideShowItemWithIndex(i));
        EXPECT_EQ(page(i)->attachment(), attachments[i]);
        EXPECT_EQ(page(i)->view()->superview(), slideShow->pagingScrollView().get());
    }
    EXPECT_EQ(page(5)->view()->frame(), (ui::Rect{width * 5 + 10, 10, width - 20,
                                                  slideShow->pagingScrollView()->bounds().size.height - 20}));
}

// The page index is the offset's floor in pages, held to the first and last
// page whatever the offset.
TEST_F(SlideShowTest, AnOffsetBeyondTheContentIsHeldToTheFirstOrLastPage) {
    holdLoads();
    open(pictures(4), 1);
    const double width = pageWidth();
    struct Case {
        double x;
        std::uint32_t index;
    };
    for (const Case& c :
         {Case{-120, 0}, Case{width * 2.6, 2}, Case{width * 4 + 300, 3}, Case{width * 0.99, 0}}) {
        SCOPED_TRACE(c.x);
        scrollTo(c.x);
        EXPECT_EQ(slideShow->indexOfCurrentPage(), c.index);
        EXPECT_EQ(slideShow->currentPageIndex(), c.index);
        EXPECT_NE(page(c.index), nullptr);
    }
}

// Turning the device lays the pages out for the new width and keeps the
// page shown.
TEST_F(SlideShowTest, TurningLaysThePagesOutAgainAroundThePageShown) {
    holdLoads();
    open(pictures(5), 3);
    const double portrait = pageWidth();
    driver.rotate(ui::DeviceOrientation::LandscapeLeft);
    driver.advance(1);
    const double landscape = pageWidth();
    ASSERT_NE(landscape, portrait);
    EXPECT_EQ(slideShow->currentPageIndex(), 3U);
    EXPECT_EQ(slideShow->pagingScrollView()->contentOffset(), (ui::Point{landscape * 3, 0}));
    EXPECT_EQ(slideShow->pagingScrollView()->contentSize().width, landscape * 5);
    for (std::uint32_t i : builtPages())
        EXPECT_EQ(page(i)->view()->frame(), slideShow->frameForSlideShowItemWithIndex(i));
    EXPECT_EQ(page(3)->view()->frame().origin.x, landscape * 3 + 10);
    driver.rotate(ui::DeviceOrientation::Portrait);
    driver.advance(1);
}

// Share shows only on a picture's page, and only once it has been shown:
// neither a text nor the error page that a picture which would not show
// gets is one to save.
TEST_F(SlideShowTest, ShareShowsOnlyOnAPicturePageOnceItHasLoaded) {
    struct Case {
        const char* what;
        AttachmentSpec spec;
        std::string shownAs;
        std::optional<long> failure;  // the web view's answer instead of a finished load
        bool share;
        bool whiteGround = false;  // a document is read on white, not on the page's dark
    };
    const Case cases[] = {
        {"picture", {"beach.jpg", "image/jpeg"}, "image/jpeg", std::nullopt, true},
        {"picture typed upper case", {"scan.PNG", "IMAGE/PNG"}, "image/png", std::nullopt, true},
        {"text", {"notes.txt", "text/plain"}, "text/plain", std::nullopt, false, true},
        {"picture that does not show",
         {"broken.png", "image/png"},
         "image/png",
         ui::kWebKitErrorCannotShowMIMEType,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        holdLoads();
        open(makeAttachments({c.spec}), 0);
        ASSERT_EQ(asked.size(), 1U);
        EXPECT_TRUE(slideShow->shareButton()->isHidden());
        answer(asked[0], kPng, c.shownAs);
        auto& web = engine(*page(0));
        ASSERT_EQ(web.loads.size(), 1U);
        EXPECT_EQ(web.loads[0].source, ui::WebContent::Source::Data);
        EXPECT_EQ(web.loads[0].mimeType, c.shownAs);
        EXPECT_TRUE(slideShow->shareButton()->isHidden());
        if (c.failure) {
            web.failLoad({ui::kWebKitErrorDomain, *c.failure, "cannot show"});
            driver.advance(1);
        }
        web.finishLoad();
        driver.advance(1);
        EXPECT_EQ(!slideShow->shareButton()->isHidden(), c.share);
        EXPECT_EQ(page(0)->webView()->backgroundColor() == ui::Color::white(), c.whiteGround);
        EXPECT_FALSE(page(0)->webView()->isHidden());
        EXPECT_FALSE(page(0)->activityView()->isAnimating());
        root->dismissViewControllerAnimated(false);
        driver.advance(1);
    }
}

// A PDF's page shows its pages view, not the web view: all its pages there
// from the start, no share button; recycling the page lets the file go.
TEST_F(SlideShowTest, APdfPageShowsItsPagesAndNoShareButton) {
    const Bytes pdf = test::writtenPdf(std::vector<QSizeF>(30, QSizeF(200, 260)));
    open(makeAttachments({{"report.pdf", "application/pdf"},
                          {"second.pdf", "application/pdf"},
                          {"third.pdf", "application/pdf"},
                          {"fourth.pdf", "application/pdf"}},
                         pdf),
         0);
    ASSERT_TRUE(runUntil([&] { return page(0)->pdfView() != nullptr; }));
    auto pages = page(0)->pdfView();
    EXPECT_EQ(pages->pageCount(), 30);
    EXPECT_FALSE(pages->isHidden());
    EXPECT_TRUE(page(0)->webView()->isHidden());
    EXPECT_TRUE(engine(*page(0)).loads.empty()) << "nothing of a PDF goes to a web view";
    EXPECT_FALSE(page(0)->activityView()->isAnimating());
    EXPECT_TRUE(slideShow->shareButton()->isHidden());
    std::weak_ptr<ZPPdfPages> file = pages->pages();
    ASSERT_FALSE(file.expired());
    // Paged far enough for the PDF's page to be recycled.
    scrollTo(3 * pageWidth());
    EXPECT_TRUE(file.expired()) << "the file goes with its page";
}

// What a page shows when it cannot show the attachment: the type named in
// upper case (the subtype, the whole type without a "/", else the name's
// extension), as text whatever the sender put in it; the general message
// for any other failure; nothing at all for a load that recycling cancelled.
// Only a failure is logged as an error: a file of a kind the viewer does not
// show, or a load that recycling stopped, is information.
TEST_F(SlideShowTest, APageThatCannotShowItsAttachmentSaysWhyAsText) {
    const std::string unsupported = localized("kUnsupportedAttachmentText");
    const auto withType = [&](const std::string& type) {
        std::string text = unsupported;
        text.replace(text.find("%@"), 2, type);
        return "<h1>" + text + "</h1>";
    };
    struct Case {
        const char* what;
        AttachmentSpec spec;
        std::optional<long> loaderError;  // the loader fails instead of answering bytes
        std::optional<long> webError;     // the web view fails on the bytes
        std::optional<std::string> page;  // none: no message page
    };
    const Case cases[] = {
        {"zip",
         {"archive.zip", "application/zip"},
         std::nullopt,
         ui::kWebKitErrorCannotShowMIMEType,
         withType("ZIP")},
        {"interrupted",
         {"archive.zip", "application/zip"},
         std::nullopt,
         ui::kWebKitErrorFrameLoadInterruptedByPolicyChange,
         withType("ZIP")},
        {"no type", {"notes.xyz", ""}, std::nullopt, ui::kWebKitErrorCannotShowMIMEType, withType("XYZ")},
        {"markup in the type",
         {"x.bin", "<img src=x onerror=alert(1)>"},
         std::nullopt,
         ui::kWebKitErrorCannotShowMIMEType,
         withType("&lt;IMG SRC=X ONERROR=ALERT(1)&gt;")},
        {"PDF that does not render",
         {"report.pdf", "application/pdf"},
         ui::kWebKitErrorCannotShowMIMEType,
         std::nullopt,
         withType("PDF")},
        {"PDF locked with a password",
         {"report.pdf", "application/pdf"},
         ZPAttachmentContentErrorPasswordProtected,
         std::nullopt,
         "<h1>" + localized("kPdfProtectedByPassword") + "</h1>"},
        {"refused address",
         {"a.png", "image/png"},
         ZPAttachmentContentErrorNotAllowed,
         std::nullopt,
         "<h1>" + localized("kGenericErrorMessage") + "</h1>"},
        {"timed out",
         {"a.png", "image/png"},
         std::nullopt,
         ui::kURLErrorTimedOut,
         "<h1>" + localized("kGenericErrorMessage") + "</h1>"},
        {"cancelled", {"a.png", "image/png"}, std::nullopt, ui::kURLErrorCancelled, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        asked.clear();
        holdLoads();
        open(makeAttachments({c.spec}), 0);
        ASSERT_EQ(asked.size(), 1U);
        auto& web = engine(*page(0));
        if (c.loaderError) {
            asked[0].done(Error{kZPAttachmentContentErrorDomain, *c.loaderError, "failed"});
        } else {
            answer(asked[0], {'P', 'K', 3, 4}, c.spec.mimeType);
            web.failLoad({ui::kWebKitErrorDomain, *c.webError, "failed"});
        }
        driver.advance(1);
        const ui::WebContent& last = web.loads.back();
        if (!c.page) {
            EXPECT_EQ(last.source, ui::WebContent::Source::Data);
            EXPECT_TRUE(page(0)->webView()->isHidden());
        } else {
            EXPECT_EQ(last.source, ui::WebContent::Source::HTMLString);
            // The page's words are the one heading, with no markup of the sender's.
            EXPECT_NE(last.html.find(*c.page), std::string::npos) << last.html;
            EXPECT_EQ(last.html.find("<h1>"), last.html.rfind("<h1>"));
            EXPECT_EQ(last.html.find("<img"), std::string::npos);
            EXPECT_EQ(last.baseURL, std::nullopt);
            EXPECT_FALSE(page(0)->webView()->isHidden());
            EXPECT_FALSE(page(0)->activityView()->isAnimating());
        }
        EXPECT_TRUE(slideShow->shareButton()->isHidden());
        const bool failure = std::string(c.what) == "refused address" || std::string(c.what) == "timed out";
        EXPECT_EQ(log.countContaining("error Failed loading attachment"), failure ? 1U : 0U) << log.text();
        root->dismissViewControllerAnimated(false);
        driver.advance(1);
    }
}

// An answer for a page that has since been recycled (and given another
// attachment), or whose slide show has closed, shows nothing anywhere.
TEST_F(SlideShowTest, AnAnswerThatComesAfterItsPageWasRecycledIsDropped) {
    holdLoads();
    open(pictures(10), 0);
    ASSERT_EQ(askedNames(), std::vector<std::string>{"picture0.png"});
    const std::shared_ptr<Item> first = page(0);
    scrollTo(pageWidth() * 5);  // page 0 recycled, reused for one of 3 to 7
    EXPECT_EQ(page(0), nullptr);
    scrollTo(pageWidth() * 6);
    ASSERT_EQ(asked.size(), 3U);
    answer(asked[0], kPng, "image/png");
    driver.advance(1);
    for (const auto& item : slideShow->slideShowItemSlots()) {
        if (!item) continue;
        SCOPED_TRACE(item->index());
        for (const auto& load : engine(*item).loads) EXPECT_NE(load.baseURL, asked[0].url);
    }
    EXPECT_TRUE(first->shownBytes().empty());
    EXPECT_TRUE(slideShow->shareButton()->isHidden());

    // The slide show closes with page 6's answer still out.
    root->dismissViewControllerAnimated(false);
    driver.advance(1);
    std::weak_ptr<ZPAttachmentSlideShowViewController> gone = slideShow;
    slideShow.reset();
    EXPECT_TRUE(gone.expired());
    answer(asked[2], kPng, "image/png");
    driver.advance(1);
}

// The overlay over the window that says the picture was saved, naming the
// folder the recording album put its first picture in, if one shows.
app::ZPActivityIndicatorOverlay* savedSign(ui::Window& window) {
    for (const auto& view : window.subviews())
        if (auto* overlay = dynamic_cast<app::ZPActivityIndicatorOverlay*>(view.get()))
            if (overlay->updatingLabel().text() == "Saved to /album/1") return overlay;
    return nullptr;
}

// Saving keeps the bytes the page showed, from the sheet's one button; an
// album that refuses gets an alert on the slide show, which stays open; a
// saved picture is said so for a moment (it is in the desktop's Pictures
// folder, which nothing else shows).
TEST_F(SlideShowTest, SavingKeepsWhatThePageShowedAndARefusalIsTold) {
    struct Case {
        const char* what;
        ui::UserInterfaceIdiom idiom;
        bool refuse;
    };
    for (const Case& c : {Case{"phone", ui::UserInterfaceIdiom::Phone, false},
                          Case{"tablet", ui::UserInterfaceIdiom::Pad, false},
                          Case{"refused", ui::UserInterfaceIdiom::Phone, true}}) {
        SCOPED_TRACE(c.what);
        ui::DeviceSettings settings;
        settings.idiom = c.idiom;
        ui::ScopedDeviceSettings idiom(settings);
        album->saves.clear();
        album->savedURLs.clear();
        album->lookedUp.clear();
        if (c.refuse)
            album->refusal = Error{ui::PhotoAlbum::kErrorDomain, ui::PhotoAlbum::Refused, "refused"};
        asked.clear();
        holdLoads();
        // The draft's copy is kept under its compose id: what is saved is
        // what the page was given, whatever file the attachment names.
        open(makeAttachments({{"photo.png", "image/png"}}, Bytes{'n', 'o', 't', ' ', 'i', 't'}), 0);
        ASSERT_EQ(asked.size(), 1U);
        answer(asked[0], kPng, "image/png");
        engine(*page(0)).finishLoad();
        driver.advance(1);
        ASSERT_FALSE(slideShow->shareButton()->isHidden());

        ASSERT_NE(driver.tap(*slideShow->shareButton()), nullptr);
        driver.advance(1);
        const auto sheets = ui::ActionSheet::visibleActionSheets();
        ASSERT_EQ(sheets.size(), 1U);
        const auto sheet = sheets[0];
        EXPECT_EQ(sheet->buttonTitleAtIndex(0), localized("kSavePhotoToCameraRoll"));
        EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), localized("kCancelButtonTitle"));
        ui::Button* save = sheet->buttonForIndex(0);
        ASSERT_NE(save, nullptr);
        // The word that the picture was saved fades in its own time.
        driver.setFinishesAnimationsAtOnce(false);
        ASSERT_EQ(driver.tap(*save), save);
        driver.advance(1);
        // The picture is decoded off the main thread before the album hears
        // of it, and the album's answer comes back on the main queue later:
        // waited for by what it shows (the alert, or the look-up of the
        // saved picture and the word that it was saved, which shows for a
        // moment), never by the record a worker writes.
        ASSERT_TRUE(runUntil([&] {
            return c.refuse ? ui::AlertView::visibleAlert() != nullptr
                            : !album->lookedUp.empty() && savedSign(*window) != nullptr;
        })) << (c.refuse ? "no alert" : "nothing said the picture was saved");
        driver.advance(1);
        ASSERT_EQ(album->saves.size(), 1U);
        EXPECT_EQ(album->saves[0].data, kPng);
        EXPECT_EQ(album->saves[0].name, "photo.png");
        const auto alert = ui::AlertView::visibleAlert();
        if (c.refuse) {
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->message(), localized("kSavePhotoFailed"));
            EXPECT_TRUE(album->savedURLs.empty());
            EXPECT_EQ(savedSign(*window), nullptr);
        } else {
            EXPECT_EQ(alert, nullptr);
            EXPECT_EQ(album->savedURLs.size(), 1U);
            driver.advance(3);
            EXPECT_EQ(savedSign(*window), nullptr) << "the word that it was saved stayed";
        }
        driver.setFinishesAnimationsAtOnce(true);
        EXPECT_EQ(root->presentedViewController()->childViewControllers().at(0).get(), slideShow.get());
        ui::discardAlertsAndActionSheets();
        root->dismissViewControllerAnimated(false);
        driver.advance(1);
        album->refusal.reset();
    }
}

// Closing the slide show while its attachment's download still waits on the
// shared cache's queue: the screen goes at once, and the download's end
// later finds nothing of it.
TEST_F(SlideShowTest, ClosingWhileADownloadWaitsLeavesNothingBehind) {
    // The mail host is this machine, where nothing answers.
    std::ofstream(AppHome::root() / net::kServiceHostsFileName)
        << R"({"mailWebHost": "mail.pellam.test", "resolve": ["mail.pellam.test:443:127.0.0.1"],
              "requestTimeoutMs": 2000})";
    net::ServiceHosts::reload();
    auto a = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(mainContext());
    a->setName("far.png");
    a->setMimeType("image/png");
    a->setDownloadUri("/download?pid=2&mid=m1");
    message->addAttachmentsObject(a);
    ASSERT_TRUE(mainContext()->save());

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    mailprocessing::ZPAttachmentFilesystemCache::queue()->async([released] { released.wait(); });
    open({a}, 0);
    ASSERT_NE(page(0), nullptr);
    EXPECT_TRUE(page(0)->activityView()->isAnimating());
    ASSERT_NE(driver.tap(*slideShow->closeButton()), nullptr);
    driver.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    std::weak_ptr<ZPAttachmentSlideShowViewController> gone = slideShow;
    slideShow.reset();
    EXPECT_TRUE(gone.expired());

    release.set_value();
    ASSERT_TRUE(mailprocessing::ZPAttachmentFilesystemCache::sharedInstance().waitUntilIdle(
        std::chrono::seconds(30)));
    driver.advance(1);
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    std::filesystem::remove(AppHome::root() / net::kServiceHostsFileName);
    net::ServiceHosts::reload();
}

// A tapped attachment opens in the slide show at its place among its
// message's attachments while the feature is on; with the feature off, or
// for an attachment its message does not list, in the single viewer.
TEST_F(SlideShowTest, TheOpenerUsesTheSlideShowOnlyWithTheFeatureOnAndTheAttachmentFound) {
    holdLoads();
    std::vector<ui::ViewControllerPtr> presented;
    ZPMessageViewShell shell;
    shell.presentModal = [&](ui::ViewControllerPtr screen, bool animated) {
        EXPECT_TRUE(animated);
        presented.push_back(std::move(screen));
    };
    ZPMessageDetailViewController::setShell(std::move(shell));
    const auto attachments = pictures(4);
    auto stray = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(mainContext());
    stray->setName("stray.png");
    struct Case {
        const char* what;
        bool feature;
        std::shared_ptr<ZPAttachment> attachment;
        std::optional<std::uint32_t> slideShowAt;  // none: the single viewer
    };
    const Case cases[] = {
        {"feature on", true, attachments[2], 2u},
        {"feature on, not among its message's", true, stray, std::nullopt},
        {"feature off", false, attachments[2], std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presented.clear();
        if (c.feature)
            app::ZPFeatureFlag::sharedInstance().enableFeature(app::ZPFeatureAttachmentSlideShow);
        else
            app::ZPFeatureFlag::sharedInstance().disableFeature(app::ZPFeatureAttachmentSlideShow);
        ZPAttachmentOpener::openAttachment(c.attachment, "image/png", std::string("file:///nowhere.png"));
        ASSERT_EQ(presented.size(), 1U);
        auto* navigation = dynamic_cast<ui::NavigationController*>(presented[0].get());
        if (!c.slideShowAt) {
            EXPECT_EQ(navigation, nullptr);
            EXPECT_NE(dynamic_cast<ZPSingleAttachmentViewController*>(presented[0].get()), nullptr);
            continue;
        }
        ASSERT_NE(navigation, nullptr);
        auto* shown = dynamic_cast<ZPAttachmentSlideShowViewController*>(navigation->topViewController());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->currentPageIndex(), *c.slideShowAt);
        EXPECT_EQ(shown->attachments(), attachments);
    }
    app::ZPFeatureFlag::sharedInstance().disableAllFeatures();
    ZPMessageDetailViewController::setShell(ZPMessageViewShell());
}

}  // namespace
}  // namespace pellam::messageview
