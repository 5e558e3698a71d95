// A PDF's pages view over files written by Qt's PDF writer: every page has
// its tile as soon as the file is open, pictures come near the screen and
// go far from it (never more than kept), zooming draws the pages in sight
// sharper, a page that cannot be drawn says so, and a file that cannot be
// read fails to open.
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
#include "platform/ui/Label.h"
#include "platform/ui/TestDriver.h"
#include "support/PdfFixtures.h"
#include "support/TempHome.h"

namespace pellam::messageview {
namespace {

using namespace std::chrono_literals;

class PdfPagesTest : public ::testing::Test {
  protected:
    void SetUp() override { ui::Screen::mainScreen().setScale(2); }
    // The pages' queue lets go of pictures and frees the document after
    // the test lets go of them: done before the next test, or the process's
    // end (the PDF library is torn down at exit).
    void TearDown() override {
        EXPECT_TRUE(runUntil([] { return dispatch::poolIsIdle(); }, 10s));
    }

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
    const std::weak_ptr<const ui::Image> firstPicture = view->tile(0).image();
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
    EXPECT_TRUE(runUntil([&] { return firstPicture.expired(); }, 10s)) << "a dropped picture is let go of";
}

// Pages of several shapes (a landscape table among letters): every tile
// has the first page's shape at once and its own once read; placed again
// then, the page at the top of the screen stays there.
TEST_F(PdfPagesTest, PagesOfOtherShapesArePlacedAgainWithThePageInSightKept) {
    std::vector<QSizeF> shapes(30, QSizeF(200, 260));
    shapes[3] = shapes[10] = QSizeF(260, 200);
    auto pages = opened(test::writtenPdf(shapes));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->pageCount(), 30);
    EXPECT_EQ(pages->pageSize(0), (ui::Size{200, 260}));
    auto view = std::make_shared<ZPPdfPagesView>(ui::Rect{{0, 0}, {320, 480}});
    view->setPages(pages);
    view->scrollToPage(12);
    // Whether or not the shapes came before the scroll.
    ASSERT_TRUE(runUntil([&] { return pages->pageSizesRead(); }, 20s));
    EXPECT_EQ(pages->pageSize(10), (ui::Size{260, 200}));
    EXPECT_EQ(pages->pageSize(11), (ui::Size{200, 260}));
    const double portrait = 296 * 260.0 / 200, landscape = 296 * 200.0 / 260;
    EXPECT_NEAR(view->tile(10).frame().size.height, landscape, 1e-9);
    EXPECT_NEAR(view->tile(11).frame().size.height, portrait, 1e-9);
    EXPECT_NEAR(view->tile(12).frame().origin.y, 12 + 10 * (portrait + 12) + 2 * (landscape + 12), 1e-6);
    EXPECT_NEAR(view->scrollView().contentSize().height, 12 + 28 * (portrait + 12) + 2 * (landscape + 12),
                1e-6);
    EXPECT_EQ(view->firstVisiblePage(), 12);
    EXPECT_NEAR(view->scrollView().contentOffset().y, view->tile(12).frame().origin.y - 12, 1e-6);
    settle(*view);
    ASSERT_GT(view->drawnScaleOfPage(12), 0);
    EXPECT_NEAR(view->tile(12).image()->size.height, portrait, 0.5);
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

// A turned screen (a new width) shows the page it showed, at once with the
// picture it had, stretched, and draws it again for the new width.
TEST_F(PdfPagesTest, ANewWidthKeepsThePageInSightAndItsPictureUntilDrawnAgain) {
    auto pages = opened(test::writtenPdf(std::vector<QSizeF>(6, QSizeF(200, 260))));
    ASSERT_TRUE(pages);
    auto view = std::make_shared<ZPPdfPagesView>(ui::Rect{{0, 0}, {320, 480}});
    view->setPages(pages);
    view->scrollToPage(3);
    settle(*view);
    const auto before = view->tile(3).image();
    ASSERT_TRUE(before);
    view->setFrame({{0, 0}, {480, 320}});
    view->layoutIfNeeded();
    EXPECT_EQ(view->tile(3).frame().size.width, 456);
    EXPECT_EQ(view->firstVisiblePage(), 3);
    EXPECT_NEAR(view->scrollView().contentOffset().y, view->tile(3).frame().origin.y - 12, 1e-6);
    EXPECT_EQ(view->tile(3).image(), before) << "blank until drawn again";
    EXPECT_GT(view->drawsPending(), 0U);
    settle(*view);
    ASSERT_TRUE(view->tile(3).image());
    EXPECT_NE(view->tile(3).image(), before);
    EXPECT_EQ(view->tile(3).image()->size.width, 456);
    EXPECT_EQ(view->drawnScaleOfPage(3), 2.0);
}

// A page the file cannot give (its page tree lost it) says so on its tile,
// and scrolling near it asks for it no more; another zoom tries once again.
TEST_F(PdfPagesTest, APageThatCannotBeDrawnSaysSoAndIsAskedAgainOnlyAtAnotherZoom) {
    auto pages = opened(test::pdfWithALostLastPage());
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->pageCount(), 3);
    auto view = std::make_shared<ZPPdfPagesView>(ui::Rect{{0, 0}, {320, 480}});
    view->setPages(pages);
    settle(*view);
    // Pages 296 x 148, 12 apart: all three near the screen.
    EXPECT_GT(view->drawnScaleOfPage(0), 0);
    EXPECT_GT(view->drawnScaleOfPage(1), 0);
    EXPECT_EQ(view->signOfPage(0), nullptr);
    EXPECT_EQ(view->signOfPage(1), nullptr);
    EXPECT_EQ(view->drawnScaleOfPage(2), 0.0);
    const ui::Label* sign = view->signOfPage(2);
    ASSERT_NE(sign, nullptr) << "blank paper with no sign";
    EXPECT_EQ(sign->text(), "This page cannot be shown");
    EXPECT_EQ(sign->superview(), &view->tile(2));
    EXPECT_FALSE(sign->isHidden());
    EXPECT_TRUE(view->tile(2).bounds().contains(sign->frame().center()));

    const double bottom = view->scrollView().contentSize().height - 480;
    ASSERT_GT(bottom, 0);
    for (const double y : {bottom / 2, bottom, 0.0, bottom}) {
        view->scrollView().setContentOffset({0, y});
        EXPECT_FALSE(view->isDrawPendingForPage(2)) << "asked again on a scroll to " << y;
    }
    settle(*view);

    view->scrollView().setZoomScale(2);
    view->scrollView().setContentOffset(
        {0, view->scrollView().contentSize().height - view->scrollView().bounds().size.height});
    EXPECT_TRUE(view->isDrawPendingForPage(2)) << "not asked again at another zoom";
    settle(*view);
    EXPECT_EQ(view->drawnScaleOfPage(2), 0.0);
    EXPECT_NE(view->signOfPage(2), nullptr);
    view->scrollView().setContentOffset({0, view->scrollView().contentOffset().y - 10});
    EXPECT_FALSE(view->isDrawPendingForPage(2));
}

// What cannot be shown does not open: bytes of no PDF, a damaged file.
TEST_F(PdfPagesTest, BytesThatAreNoReadablePdfDoNotOpen) {
    for (const Bytes& bytes : {Bytes{'h', 'i'}, test::damagedPdf()}) {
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
