// Attachments as a person meets them, on a phone and on a tablet: a message
// of ten files from a stranger (pictures tall, wide and 1,200 wide, bytes
// that are no picture, a PDF, a document, an archive, a web page, a name
// without a dot and one with none at all, a type text with markup). The
// tiles under the body, then the slide show opened from the last and paged
// back, each page given only its own file, the pictures saved to the album,
// and the single viewer with the slide show switched off. No web engine
// runs: the recording engine keeps what each page was given, and the test
// plays the page's side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DataModel/ZPAttachment.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MessageView/Attachments/ZPAttachmentSlideShowViewController.h"
#include "MessageView/Attachments/ZPAttachmentView.h"
#include "MessageView/Attachments/ZPImageAttachmentView.h"
#include "MessageView/Attachments/ZPPdfPagesView.h"
#include "MessageView/Attachments/ZPSingleAttachmentViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "app/Common/ZPFeatureFlag.h"
#include "e2e/AppScenario.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/RecordingWebEngine.h"

// Qt after the store's headers: its "slots" keyword is a member's name there.
#include "support/PdfFixtures.h"
#include "support/PictureFixtures.h"

namespace pellam::test {
namespace {

using messageview::ZPAttachmentSlideShowItem;
using messageview::ZPAttachmentSlideShowViewController;
using messageview::ZPAttachmentView;
using messageview::ZPImageAttachmentView;
using messageview::ZPSingleAttachmentViewController;

std::string twoPagePdf() {
    const Bytes pdf = writtenPdf({QSizeF(300, 400), QSizeF(300, 400)});
    return std::string(pdf.begin(), pdf.end());
}

// The message's files in order: name, type, subtype, bytes.
struct File {
    std::string name, type, subtype, data;
};

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::vector<File> tenFiles() {
    return {
        {"tall.png", "image", "png", png(40, 400, QColor(200, 40, 40))},
        {"wide.png", "image", "png", png(400, 40, QColor(40, 200, 40))},
        {"broken.png", "image", "png", "these bytes are no picture"},
        {"report.pdf", "application", "pdf", twoPagePdf()},
        {"REPORT.DOCX", "application", "vnd.openxmlformats-officedocument.wordprocessingml.document",
         "PK\x03\x04 a document"},
        {"archive.zip", "application", "zip", std::string("PK\x03\x04 an archive", 16)},
        {"page.html", "text", "html", "<p>hello</p><script>fetch('https://elsewhere.test/')</script>"},
        {"README", "application", "x-<img src=x onerror=alert(1)>", "read me first"},
        {"", "application", "octet-stream", "nameless"},
        {"big.png", "image", "png", png(1200, 300, QColor(40, 40, 200))},
    };
}

class AppAttachmentTest : public AppScenarioTest,
                          public ::testing::WithParamInterface<ui::UserInterfaceIdiom> {
  protected:
    void SetUp() override {
        AppScenarioTest::SetUp();
        album_ = std::make_shared<ui::RecordingPhotoAlbum>();
        ui::PhotoAlbum::setCurrent(album_);
    }
    void TearDown() override {
        ui::PhotoAlbum::setCurrent(nullptr);
        AppScenarioTest::TearDown();
    }

    bool pad() const { return GetParam() == ui::UserInterfaceIdiom::Pad; }

    // Signed in with the message of ten files at the top of the Inbox, its
    // screen open and its body loaded, so its tiles are made.
    void openTheMessage() {
        testservice::Message m;
        m.subject = "Ten files";
        m.body = "See attached.";
        for (const auto& f : tenFiles()) m.attachments.push_back({"", "", f.name, f.type, f.subtype, f.data});
        deliverOnService(kInboxFolderID, {std::move(m)});
        useRecordingWebEngine();
        ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));
        ASSERT_TRUE(openRow(0));
        finishBodyLoad();
        ASSERT_TRUE(waitUntil([&] { return messageScreen()->attachmentViews().size() == 10; }))
            << "the screen shows " << messageScreen()->attachmentViews().size() << " tiles";
        // The pictures' thumbnails are in.
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& view : messageScreen()->attachmentViews())
                if (auto* image = dynamic_cast<ZPImageAttachmentView*>(view.get());
                    image && !image->hasThumbnailData())
                    return false;
            return true;
        })) << "a thumbnail never came";
        // The service's downloads from here on are the pages' own.
        downloadsBefore_ = service_->requests("download").size();
    }

    ui::View& tile(std::size_t index) { return *messageScreen()->attachmentViews().at(index); }

    ZPAttachmentSlideShowViewController* slideShow() {
        return dynamic_cast<ZPAttachmentSlideShowViewController*>(front());
    }

    // The strip scrolled until the tile is in sight, as the user scrolls
    // it, and the tile tapped.
    ::testing::AssertionResult tapTile(std::size_t index) {
        messageScreen()->attachmentScrollView().scrollRectToVisible(tile(index).frame(), false);
        driver_->drain();
        driver_->tap(tile(index));
        driver_->drain();
        if (!waitUntil([&] { return front() != nullptr && front()->isViewLoaded(); })) {
            const auto& root = delegate_->window()->rootViewController();
            auto* p = root ? root->presentedViewController() : nullptr;
            return ::testing::AssertionFailure()
                   << "nothing was presented for tile " << index << " " << (p ? p->className() : "none")
                   << " " << (front() ? front()->className() : "no front");
        }
        driver_->drain();
        return ::testing::AssertionSuccess();
    }

    // The pages built, by index.
    std::set<std::uint32_t> builtPages() {
        std::set<std::uint32_t> built;
        for (const auto& item : slideShow()->visibleSlideShowItems()) built.insert(item->index());
        return built;
    }
    ZPAttachmentSlideShowItem& page(std::uint32_t index) {
        const auto& item = slideShow()->slideShowItemSlots().at(index);
        if (!item) throw std::logic_error("page " + std::to_string(index) + " is not built");
        return *item;
    }
    ui::RecordingWebEngine& pageEngine(std::uint32_t index) {
        return ui::RecordingWebEngine::of(*page(index).webView());
    }
    // The page's web view has been given something to show (its bytes, or
    // its message page) and is loading it: the page plays its side next.
    ::testing::AssertionResult pageGiven(std::uint32_t index) {
        if (waitUntil([&] { return page(index).webView()->isLoading(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "page " << index << " was given nothing to show";
    }

    // A swipe that comes to rest on page `index`.
    void pageTo(std::uint32_t index) {
        auto& scroll = *slideShow()->pagingScrollView();
        scroll.setContentOffset({index * scroll.bounds().size.width, 0});
        slideShow()->scrollViewDidEndDecelerating(scroll);
        driver_->drain();
    }

    // The aids the pages asked the service for since the message was open.
    std::vector<std::string> pageDownloads() {
        std::vector<std::string> aids;
        const auto requests = service_->requests("download");
        for (std::size_t i = downloadsBefore_; i < requests.size(); ++i)
            aids.push_back(requests[i].form.at("aid"));
        return aids;
    }
    std::string aidOf(std::size_t index) {
        const auto a = attachmentOf(index);
        const std::string uri = a->downloadUri().value_or("");
        return uri.substr(uri.find("aid=") + 4);
    }
    std::shared_ptr<ZPAttachment> attachmentOf(std::size_t index) {
        if (auto* file = dynamic_cast<ZPAttachmentView*>(&tile(index))) return file->attachment();
        return dynamic_cast<ZPImageAttachmentView&>(tile(index)).attachment();
    }

    static std::string text(const ui::WebContent& content) {
        return content.source == ui::WebContent::Source::HTMLString
                   ? content.html
                   : std::string(content.data.begin(), content.data.end());
    }

    std::shared_ptr<ui::RecordingPhotoAlbum> album_;
    std::size_t downloadsBefore_ = 0;
};

// The tiles: a picture gets its thumbnail at the strip's height, a file its
// type's icon, its type text and its name in the type's colour; the
// defaults stand in for a name with nothing in it.
TEST_P(AppAttachmentTest, TheTilesShowEachFileAsItsTypeSays) {
    ASSERT_NO_FATAL_FAILURE(openTheMessage());
    const std::string idiom = pad() ? "Pad" : "Phone";
    const double side = pad() ? 144 : 80;
    for (std::size_t i : {0u, 1u, 2u, 9u}) {
        SCOPED_TRACE("picture " + std::to_string(i));
        auto* image = dynamic_cast<ZPImageAttachmentView*>(&tile(i));
        ASSERT_NE(image, nullptr);
        EXPECT_NEAR(image->frame().size.height, side, 0.5);
    }
    // Tall pictures are held to a width a finger can still hit; wide ones to
    // a strip that leaves the next tile in sight.
    EXPECT_NEAR(tile(0).frame().size.width, side * 0.55, 0.5);
    EXPECT_NEAR(tile(1).frame().size.width, side * 4, 0.5);
    // Bytes that are no picture show the fallback picture.
    EXPECT_EQ(dynamic_cast<ZPImageAttachmentView&>(tile(2)).thumbnailImageView().image()->name,
              "icn-messageview-attchments-fallback");
    // Every thumbnail was asked at the strip's height in pixels.
    const auto thumbnails = service_->requests("thumbnail");
    ASSERT_EQ(thumbnails.size(), 4u);
    for (const auto& request : thumbnails) {
        EXPECT_EQ(request.form.at("h"), std::to_string(static_cast<int>(side * 2))) << request.target;
        EXPECT_EQ(request.form.at("w"), "4096") << request.target;
    }

    struct Row {
        std::size_t index;
        std::string type, icon, name;
        ui::Color colour;
    };
    const Row rows[] = {
        {3, "PDF", "pdf", "report.pdf", ui::Color::rgba8(193, 60, 19)},
        {4, "DOCX", "doc", "REPORT.DOCX", ui::Color::rgba8(20, 118, 208)},
        {5, "ZIP", "generic", "archive.zip", ui::Color::rgba8(111, 111, 111)},
        {6, "HTML", "generic", "page.html", ui::Color::rgba8(111, 111, 111)},
        {7, "", "generic", "README", ui::Color::rgba8(111, 111, 111)},
        {8, upper(Bundle::main().localizedString("kDefaultFilePathExtension")), "generic",
         Bundle::main().localizedString("kDefaultFilename"), ui::Color::rgba8(111, 111, 111)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* file = dynamic_cast<ZPAttachmentView*>(&tile(row.index));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->fileTypeLabel().text(), row.type);
        EXPECT_EQ(file->filenameLabel().text(), row.name);
        EXPECT_EQ(file->filenameLabel().textColor(), row.colour);
        EXPECT_EQ(file->backgroundImageView().image()->name,
                  "icn-messageview-attchments-" + row.icon + "-" + idiom);
    }
}

// The slide show opened at the last file builds the pages around it only,
// gives only the current page its file, and pages back recycling what falls
// out of reach. Each page shows what its file is: a picture to share, a PDF
// shown as its pages but not shared, a why-page naming a type the view
// cannot show, the sender's markup as text.
TEST_P(AppAttachmentTest, TheSlideShowPagesThroughTheFilesGivingEachPageOnlyItsOwn) {
    ASSERT_NO_FATAL_FAILURE(openTheMessage());
    ASSERT_TRUE(tapTile(9));
    ASSERT_NE(slideShow(), nullptr) << "the tap opened " << front()->className();
    EXPECT_EQ(slideShow()->currentPageIndex(), 9u);
    EXPECT_EQ(builtPages(), (std::set<std::uint32_t>{7, 8, 9}));

    // The picture arrives from the service and is given to its page as is.
    ASSERT_TRUE(pageGiven(9));
    const auto shown = *page(9).webView()->content();
    EXPECT_EQ(shown.mimeType, "image/png");
    EXPECT_EQ(text(shown), tenFiles()[9].data);
    EXPECT_FALSE(page(7).isLoaded()) << "a page out of sight was loaded";
    EXPECT_FALSE(page(8).isLoaded()) << "a page out of sight was loaded";
    EXPECT_FALSE(slideShow()->shareButton()->isHidden() && page(9).shareEnabled())
        << "the share button hides on a shared page";
    pageEngine(9).finishLoad({1200, 300});
    driver_->drain();
    EXPECT_TRUE(page(9).shareEnabled());
    EXPECT_FALSE(slideShow()->shareButton()->isHidden());

    // Saved into the album from the share sheet.
    driver_->tap(*slideShow()->shareButton());
    driver_->drain();
    ASSERT_NE(slideShow()->shareButtonActionSheet(), nullptr);
    slideShow()->clickedButtonAtIndex(*slideShow()->shareButtonActionSheet(), 0);
    ASSERT_TRUE(waitUntil([&] { return album_->savedURLs.size() == 1; })) << "nothing reached the album";
    // The bytes the page showed, as they came.
    const auto& saved = album_->saves.front().data;
    EXPECT_EQ(std::string(saved.begin(), saved.end()), tenFiles()[9].data);
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    // An album that refuses says so.
    album_->refusal = Error{ui::PhotoAlbum::kErrorDomain, ui::PhotoAlbum::Refused, "full"};
    slideShow()->onSaveAttachment();
    ASSERT_TRUE(waitUntil([&] { return ui::AlertView::visibleAlert() != nullptr; })) << "no alert";
    EXPECT_EQ(ui::AlertView::visibleAlert()->message(), Bundle::main().localizedString("kSavePhotoFailed"));
    ui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0, false);
    driver_->drain();

    // Back to the archive: 8 and 9 fall out of reach, 3 and 4 come in.
    pageTo(5);
    EXPECT_EQ(slideShow()->currentPageIndex(), 5u);
    EXPECT_EQ(builtPages(), (std::set<std::uint32_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(slideShow()->slideShowItemSlots()[9], nullptr);
    ASSERT_TRUE(pageGiven(5));
    EXPECT_FALSE(page(3).isLoaded());
    EXPECT_FALSE(page(4).isLoaded());
    pageEngine(5).failLoad({ui::kWebKitErrorDomain, ui::kWebKitErrorCannotShowMIMEType, "cannot show"});
    driver_->drain();
    ASSERT_TRUE(pageGiven(5));
    EXPECT_NE(text(*page(5).webView()->content()).find("ZIP"), std::string::npos)
        << text(*page(5).webView()->content());
    EXPECT_TRUE(slideShow()->shareButton()->isHidden());

    // The odd type's why-page shows the sender's markup as text.
    pageTo(7);
    ASSERT_TRUE(pageGiven(7));
    pageEngine(7).failLoad({ui::kWebKitErrorDomain, ui::kWebKitErrorCannotShowMIMEType, "cannot show"});
    driver_->drain();
    const std::string why = text(*page(7).webView()->content());
    EXPECT_EQ(why.find("<IMG"), std::string::npos) << why;
    EXPECT_NE(why.find("X-&lt;IMG SRC=X ONERROR=ALERT(1)&gt;"), std::string::npos) << why;

    // The PDF shows its pages, each drawn as a picture, and is not shared;
    // no web view is given it.
    pageTo(3);
    ASSERT_TRUE(waitUntil([&] { return page(3).pdfView() != nullptr; })) << "page 3 shows no PDF";
    const auto pdf = page(3).pdfView();
    EXPECT_EQ(pdf->pageCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return pdf->drawnScaleOfPage(0) > 0; })) << "its first page is not drawn";
    EXPECT_FALSE(page(3).webView()->isLoading());
    EXPECT_TRUE(page(3).webView()->isHidden());
    EXPECT_FALSE(page(3).shareEnabled());
    EXPECT_TRUE(slideShow()->shareButton()->isHidden());

    // The service heard only of the files the user paged to, each once.
    EXPECT_EQ(pageDownloads(), (std::vector<std::string>{aidOf(9), aidOf(5), aidOf(7), aidOf(3)}));
    slideShow()->onClose();
    driver_->drain();
}

// A file the service fails to give shows the error, and the cache keeps
// nothing of it; asked again it comes.
TEST_P(AppAttachmentTest, AFailedDownloadShowsTheErrorAndCachesNothing) {
    ASSERT_NO_FATAL_FAILURE(openTheMessage());
    service_->injectFault("download", testservice::Fault::httpStatus(500, 100));
    ASSERT_TRUE(tapTile(4));
    ASSERT_NE(slideShow(), nullptr);
    ASSERT_TRUE(pageGiven(4));
    EXPECT_NE(
        text(*page(4).webView()->content()).find(Bundle::main().localizedString("kGenericErrorMessage")),
        std::string::npos);
    const auto file =
        mailprocessing::ZPAttachmentFilesystemCache::sharedInstance().filePathForAttachment(attachmentOf(4));
    EXPECT_FALSE(std::filesystem::exists(file)) << "the failed download was cached";
    slideShow()->onClose();
    driver_->drain();

    ASSERT_TRUE(waitUntil([&] { return front() == nullptr; }));
    service_->clearFaults();
    ASSERT_TRUE(tapTile(4));
    ASSERT_TRUE(pageGiven(4));
    EXPECT_EQ(text(*page(4).webView()->content()), tenFiles()[4].data);
    EXPECT_TRUE(std::filesystem::exists(file));
    slideShow()->onClose();
    driver_->drain();
}

// With the slide show off, a tap opens the single viewer: a picture's save
// waits for the picture, and saving closes the viewer and keeps it.
TEST_P(AppAttachmentTest, WithTheSlideShowOffATapOpensTheSingleViewer) {
    ASSERT_NO_FATAL_FAILURE(openTheMessage());
    app::ZPFeatureFlag::sharedInstance().disableFeature(app::ZPFeatureAttachmentSlideShow);
    ASSERT_TRUE(tapTile(0));
    auto* viewer = dynamic_cast<ZPSingleAttachmentViewController*>(front());
    ASSERT_NE(viewer, nullptr) << "the tap opened " << front()->className();
    EXPECT_EQ(viewer->webView()->contentKind(), ui::WebContentKind::Mail);
    ASSERT_FALSE(viewer->rightButton()->isHidden());
    EXPECT_FALSE(viewer->rightButton()->isEnabled()) << "save before the picture is in";
    ASSERT_TRUE(waitUntil([&] { return viewer->webView()->content().has_value(); }));
    EXPECT_EQ(text(*viewer->webView()->content()), tenFiles()[0].data);
    ui::RecordingWebEngine::of(*viewer->webView()).finishLoad({40, 400});
    driver_->drain();
    EXPECT_TRUE(viewer->rightButton()->isEnabled());
    viewer->onSaveAttachment();
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return album_->savedURLs.size() == 1; })) << "nothing reached the album";
    EXPECT_TRUE(waitUntil([&] { return front() == nullptr; })) << "the viewer stayed after the save";
    EXPECT_EQ(pageDownloads(), std::vector<std::string>{aidOf(0)});
}

INSTANTIATE_TEST_SUITE_P(Idioms, AppAttachmentTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         [](const auto& info) {
                             return info.param == ui::UserInterfaceIdiom::Pad ? "Tablet" : "Phone";
                         });

}  // namespace
}  // namespace pellam::test
