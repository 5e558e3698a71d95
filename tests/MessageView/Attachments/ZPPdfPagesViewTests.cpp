// A PDF's pages view over files written by Qt's PDF writer: every page has
// its tile as soon as the file is open, pictures come near the screen and
// go far from it (never more than kept), zooming draws the pages in sight
// sharper, and a file that cannot be read fails to open.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "MessageView/Attachments/ZPPdfPages.h"
#include "MessageView/Attachments/ZPPdfPagesView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Device.h"
#include "platform/ui/TestDriver.h"
#include "support/PdfFixtures.h"
#include "support/TempHome.h"

namespace pellam::messageview {
namespace {

using namespace std::chrono_literals;

class PdfPagesTest : public ::testing::Test {
  protected:
    void SetUp() override { ui::Screen::mainScreen().setScale(2); }

    // Runs the main queue until `done` holds.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            driver.drain();
            std::this_thread::sleep_for(1ms);
        }
        return done();
    }

    std::shared_ptr<ZPPdfPages> opened(const Bytes& bytes) {
        std::optional<Result<std::shared_ptr<ZPPdfPages>>> answer;
        ZPPdfPages::open(bytes, [&](Result<std::shared_ptr<ZPPdfPages>> pages) {
            EXPECT_TRUE(dispatch::isMainThread());
            answer.emplace(std::move(pages));
        });
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); }, 20s));
        if (!answer || !answer->ok()) return nullptr;
        return std::move(*answer).value();
    }
    // Every draw asked so far answered.
    void settle(const ZPPdfPagesView& view) {
        EXPECT_TRUE(runUntil([&] { return view.drawsPending() == 0; }, 30s));
    }

    test::TempHome home;
    ui::TestDriver driver;
};

// A long file (a page of a letter's shape, 200 times): all its tiles are
// there at once, every page is reached when scrolled to, and at every step
// only the pages near the screen hold pictures, never more than kept.
TEST_F(PdfPagesTest, EveryPageOfALongFileIsReachedWithOnlyThePagesNearTheScreenDrawn) {
    const int kPages = 200;
    auto pages = opened(test::writtenPdf(std::vector<QSizeF>(kPages, QSizeF(200, 260))));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->pageCount(), kPages);
    auto view = std::make_shared<ZPPdfPagesView>(ui::Rect{{0, 0}, {320, 480}});
    view->setPages(pages);
    ASSERT_EQ(view->pageCount(), kPages);
    // Pages 296 wide (12 each side), 384.8 high, 12 apart.
    EXPECT_NEAR(view->scrollView().contentSize().height, 12 + kPages * (384.8 + 12), 1e-6);
    const ui::Rect last = view->tile(kPages - 1).frame();
    EXPECT_NEAR(last.origin.y, 12 + (kPages - 1) * (384.8 + 12), 1e-6);
    EXPECT_NEAR(last.size.height, 384.8, 1e-9);
    EXPECT_EQ(last.size.width, 296);
    settle(*view);
    EXPECT_GT(view->drawnScaleOfPage(0), 0) << "the first page is drawn";
    EXPECT_EQ(view->drawnScaleOfPage(0), 2.0) << "at the screen's scale";
    EXPECT_EQ(view->drawnScaleOfPage(5), 0.0) << "far pages are not";
    for (int page = 0; page < kPages; page += 7) {
        view->scrollToPage(page);
        settle(*view);
        EXPECT_EQ(view->firstVisiblePage(), page);
        EXPECT_GT(view->drawnScaleOfPage(page), 0) << page;
        EXPECT_LE(view->picturesKept(), kZPPdfPagesKept) << page;
        if (page > 3) EXPECT_EQ(view->drawnScaleOfPage(page - 3), 0.0) << "dropped when far: " << page;
    }
    view->scrollToPage(kPages - 1);
    settle(*view);
    EXPECT_GT(view->drawnScaleOfPage(kPages - 1), 0) << "the last page is reached";
    EXPECT_EQ(view->tile(kPages - 1).image()->size.width, 296);
}

// A zoom that ends draws the pages in sight again at the screen's scale
// times the zoom; until then the picture drawn before stays.
TEST_F(PdfPagesTest, AZoomDrawsThePagesInSightSharper) {
    auto pages = opened(test::writtenPdf({QSizeF(200, 260), QSizeF(200, 260)}));
    ASSERT_TRUE(pages);
    auto view = std::make_shared<ZPPdfPagesView>(ui::Rect{{0, 0}, {320, 480}});
    view->setPages(pages);
    settle(*view);
    ASSERT_EQ(view->drawnScaleOfPage(0), 2.0);
    const auto before = view->tile(0).image();
    view->scrollView().setZoomScale(2);
    EXPECT_EQ(view->tile(0).image(), before) << "the old picture stays until the sharper comes";
    settle(*view);
    EXPECT_EQ(view->drawnScaleOfPage(0), 4.0);
    EXPECT_NE(view->tile(0).image(), before);
    EXPECT_EQ(view->tile(0).image()->size.width, 296) << "the same page in points";
}

// What cannot be shown does not open: bytes of no PDF, a damaged file.
TEST_F(PdfPagesTest, BytesThatAreNoReadablePdfDoNotOpen) {
    const std::string broken = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer <<>>\n%%EOF\n";
    for (const Bytes& bytes : {Bytes{'h', 'i'}, Bytes(broken.begin(), broken.end())}) {
        std::optional<Result<std::shared_ptr<ZPPdfPages>>> answer;
        ZPPdfPages::open(
            bytes, [&](Result<std::shared_ptr<ZPPdfPages>> pages) { answer.emplace(std::move(pages)); });
        ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, 20s));
        EXPECT_FALSE(answer->ok());
    }
}

// Pages that go while their draws are queued answer nothing, and their
// document is freed on its own queue (the document checks where it is used).
TEST_F(PdfPagesTest, PagesThatGoMidDrawAnswerNothing) {
    auto pages = opened(test::writtenPdf(std::vector<QSizeF>(20, QSizeF(200, 260))));
    ASSERT_TRUE(pages);
    int answers = 0;
    for (int page = 0; page < 20; ++page)
        pages->drawPage(page, 300, 2, [&](Result<ui::ImagePtr>) { ++answers; });
    auto ticket = pages->drawPage(0, 300, 2, [&](Result<ui::ImagePtr>) { ADD_FAILURE() << "cancelled"; });
    ticket->cancel();
    auto view = std::make_shared<ZPPdfPagesView>(ui::Rect{{0, 0}, {320, 480}});
    view->setPages(pages);
    pages.reset();
    view.reset();
    EXPECT_TRUE(runUntil([&] { return answers == 20; }, 30s));
    runUntil([] { return false; }, 200ms);
}

}  // namespace
}  // namespace pellam::messageview
