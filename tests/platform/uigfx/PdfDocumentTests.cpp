#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <string>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "platform/dispatch/Dispatch.h"
#include "platform/uigfx/PdfDocument.h"
#include "platform/uigfx/QtImage.h"
#include "support/PdfFixtures.h"

using namespace pellam;
using namespace pellam::ui;
using pellam::test::handMadePdf;

namespace {

struct Box {
    QSizeF page;   // points
    QRectF black;  // points from the page's top left
};

// A PDF of our own: one page for each box, white with the black rectangle
// painted on it.
Bytes writtenPdf(const std::vector<Box>& pages) {
    QByteArray out;
    {
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);  // painter units are points
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(pages.front().page, QPageSize::Point));
        QPainter painter(&writer);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i > 0) {
                writer.setPageSize(QPageSize(pages[i].page, QPageSize::Point));
                writer.newPage();
            }
            painter.fillRect(pages[i].black, Qt::black);
        }
    }
    return Bytes(out.begin(), out.end());
}

Bytes pdfWithPageOf(const std::string& mediaBox) {
    return handMadePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox + "] /Contents 4 0 R >>",
                        "<< /Length 0 >>\nstream\n\nendstream"});
}

std::unique_ptr<PdfDocument> opened(const Bytes& data) {
    auto document = PdfDocument::documentWithData(data);
    EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.error().description);
    return document.ok() ? std::move(document).value() : nullptr;
}

bool isBlack(QRgb pixel) {
    return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
}
bool isWhite(QRgb pixel) {
    return qRed(pixel) > 215 && qGreen(pixel) > 215 && qBlue(pixel) > 215 && qAlpha(pixel) == 255;
}

}  // namespace

TEST(PdfDocumentTest, PagesAreDrawnAtTheWidthAskedWithTheirOwnShapeAndDrawing) {
    // A wide page with a box near its top left, a tall one with a box near
    // its bottom right.
    const auto document =
        opened(writtenPdf({{{200, 100}, {20, 20, 60, 40}}, {{100, 200}, {50, 140, 40, 50}}}));
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->pageCount(), 2);
    EXPECT_EQ(document->pageSize(0), (Size{200, 100}));
    EXPECT_EQ(document->pageSize(1), (Size{100, 200}));

    struct Case {
        int page;
        QPointF inBox, outside;  // points of the page
        Size points;             // at 100 points wide
    };
    for (const Case& c :
         {Case{0, {50, 40}, {150, 70}, {100, 50}}, Case{1, {70, 165}, {30, 60}, {100, 200}}}) {
        SCOPED_TRACE(c.page);
        const auto image = document->imageOfPage(c.page, 100, 2);
        ASSERT_TRUE(image.ok()) << image.error().description;
        EXPECT_EQ((*image)->size, c.points);
        EXPECT_EQ((*image)->scale, 2);
        EXPECT_EQ((*image)->name, "");
        const QImage pixels = qImageOf(**image);
        ASSERT_EQ(pixels.size(), QSize(200, static_cast<int>(c.points.height * 2)));
        // 200 pixels across the page's width, whatever that is in points.
        const double perPoint = 200 / document->pageSize(c.page).width;
        const auto at = [&](QPointF p) {
            return pixels.pixel(static_cast<int>(p.x() * perPoint), static_cast<int>(p.y() * perPoint));
        };
        EXPECT_TRUE(isBlack(at(c.inBox))) << std::hex << at(c.inBox);
        // Unpainted paper is white and opaque, whatever the page is shown on.
        EXPECT_TRUE(isWhite(at(c.outside))) << std::hex << at(c.outside);
    }
}

TEST(PdfDocumentTest, BytesThatAreNoReadablePdfFail) {
    const Bytes good = writtenPdf({{{200, 100}, {20, 20, 60, 40}}});
    const std::string text = "Dear Ann, the minutes are attached.\n";
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"text", Bytes(text.begin(), text.end())},
        {"only the header", Bytes(good.begin(), good.begin() + 16)},
        {"cut off halfway (a download that stopped)",
         Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
        {"a PNG", pngRepresentation(*imageFromQImage(QImage(4, 4, QImage::Format_RGB32)))},
        {"no pages",
         handMadePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"})},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const auto document = PdfDocument::documentWithData(bytes);
        ASSERT_FALSE(document.ok());
        EXPECT_EQ(document.error().domain, kPdfDocumentErrorDomain);
        EXPECT_EQ(document.error().code, PdfDocumentErrorNotAPdf);
    }
}

TEST(PdfDocumentTest, AFileLockedWithAPasswordSaysSo) {
    const auto document = PdfDocument::documentWithData(test::lockedPdf());
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error().domain, kPdfDocumentErrorDomain);
    EXPECT_EQ(document.error().code, PdfDocumentErrorPasswordRequired);
}

TEST(PdfDocumentTest, PagesThatCannotBeDrawnFail) {
    const auto document = opened(writtenPdf({{{200, 100}, {20, 20, 60, 40}}}));
    ASSERT_NE(document, nullptr);
    struct Case {
        const char* what;
        int page;
        double width, scale;
    };
    for (const Case& c : {Case{"before the first", -1, 100, 1}, Case{"after the last", 1, 100, 1},
                          Case{"no width", 0, 0, 1}, Case{"negative width", 0, -100, 1},
                          Case{"no scale", 0, 100, 0}, Case{"not a number", 0, std::nan(""), 1},
                          Case{"endless", 0, std::numeric_limits<double>::infinity(), 1}}) {
        SCOPED_TRACE(c.what);
        const auto image = document->imageOfPage(c.page, c.width, c.scale);
        ASSERT_FALSE(image.ok());
        EXPECT_EQ(image.error().code, PdfDocumentErrorPageNotRendered);
    }

    // A page the file counts but its page tree has lost: the file opens, its
    // other pages draw, that one does not.
    const auto lost = opened(test::pdfWithALostLastPage());
    ASSERT_NE(lost, nullptr);
    ASSERT_EQ(lost->pageCount(), 3);
    EXPECT_TRUE(lost->imageOfPage(1, 100, 1).ok());
    const auto image = lost->imageOfPage(2, 100, 1);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().code, PdfDocumentErrorPageNotRendered);
}

TEST(PdfDocumentTest, APageThatWouldTakeTooManyPixelsIsDrawnWithFewer) {
    // A page that claims to be about 35 metres square, shown at its own size
    // on a scale-3 screen: 4.6 GB of pixels uncapped.
    const auto huge = opened(pdfWithPageOf("0 0 100000 100000"));
    ASSERT_NE(huge, nullptr);
    const auto width = huge->pageSize(0).width;
    const auto image = huge->imageOfPage(0, width, 3);
    ASSERT_TRUE(image.ok()) << image.error().description;
    const QImage pixels = qImageOf(**image);
    EXPECT_LE(static_cast<std::size_t>(pixels.sizeInBytes()), kPdfDocumentMaxPagePixelBytes);
    EXPECT_GT(pixels.width(), 1000);
    // Still the size asked for, in points: fewer pixels to a point.
    EXPECT_DOUBLE_EQ((*image)->size.width, width);
    EXPECT_NEAR((*image)->size.height, width, 1);
    EXPECT_LT((*image)->scale, 3);

    // The caller's own cap, and the drawing still there at the lower scale.
    const auto page = opened(writtenPdf({{{100, 100}, {0, 0, 50, 100}}}));
    ASSERT_NE(page, nullptr);
    const auto capped = page->imageOfPage(0, 1000, 2, 1 << 20);  // 16 MB asked, 1 MB allowed
    ASSERT_TRUE(capped.ok()) << capped.error().description;
    const QImage few = qImageOf(**capped);
    EXPECT_EQ(few.size(), QSize(512, 512));
    EXPECT_EQ((*capped)->size, (Size{1000, 1000}));
    EXPECT_TRUE(isBlack(few.pixel(100, 256)));
    EXPECT_TRUE(isWhite(few.pixel(400, 256)));
}

TEST(PdfDocumentTest, APageTooThinForAnyPixelUnderTheCapFails) {
    // A sliver of a page: however it is shrunk to fit the cap, it is less
    // than a pixel wide.
    const auto document = opened(pdfWithPageOf("0 0 1 14400"));
    ASSERT_NE(document, nullptr);
    const auto image = document->imageOfPage(0, 1, 1, 4096);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().code, PdfDocumentErrorPageNotRendered);
}

using PdfDocumentDeathTest = ::testing::Test;

// How many of the whole memory pages inside [begin, end) are in memory
// now; a range no longer mapped has none.
std::size_t residentPages(const uchar* begin, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    std::vector<unsigned char> in((end - first) / page);
    if (::mincore(reinterpret_cast<void*>(first), end - first, in.data()) != 0) return 0;
    return static_cast<std::size_t>(
        std::count_if(in.begin(), in.end(), [](unsigned char p) { return p & 1; }));
}

// A page's picture takes megabytes: they go back to the system when its
// last holder lets go of it, on whichever thread (the allocator would keep
// them for the thread that drew it), and not before.
TEST(PdfDocumentTest, APicturesMemoryGoesBackWhenItsLastHolderLetsGo) {
    const auto document = opened(writtenPdf({{{600, 800}, {20, 20, 60, 40}}}));
    ASSERT_NE(document, nullptr);
    auto image = document->imageOfPage(0, 600, 2);
    ASSERT_TRUE(image.ok());
    QImage shown = qImageOf(**image);
    const uchar* pixels = shown.constBits();
    const auto bytes = static_cast<std::size_t>(shown.sizeInBytes());
    ASSERT_GT(residentPages(pixels, bytes), bytes / 8192) << "drawn pixels are in memory";
    image = Result<ImagePtr>(nullptr);
    EXPECT_GT(residentPages(pixels, bytes), bytes / 8192) << "held by another copy";
    EXPECT_TRUE(isWhite(shown.pixel(500, 1500)));
    std::thread([&] { shown = QImage(); }).join();
    EXPECT_EQ(residentPages(pixels, bytes), 0u);
}

// A document belongs to the queue that opened it: a viewer's own serial
// queue draws its pages there, and nothing else may touch it.
TEST(PdfDocumentTest, ADocumentOpenedOnASerialQueueIsUsedAndFreedThere) {
    const Bytes bytes = writtenPdf({{{200, 100}, {20, 20, 60, 40}}, {{100, 300}, {0, 0, 10, 10}}});
    auto queue = dispatch::Queue::createSerial("test.pdf");
    bool drawn = false, offMain = false;
    dispatch::Semaphore done;
    // Asynchronously: a sync block may run on the calling (main) thread.
    queue->async([&] {
        offMain = !dispatch::isMainThread();
        auto document = PdfDocument::documentWithData(bytes);
        if (document.ok()) {
            drawn = (*document)->pageCount() == 2 && (*document)->imageOfPage(1, 100, 2).ok();
        }
        done.signal();
    });
    ASSERT_TRUE(done.wait(std::chrono::seconds(20)));
    EXPECT_TRUE(offMain);
    EXPECT_TRUE(drawn);
}

TEST_F(PdfDocumentDeathTest, UseOffTheQueueThatOpenedItStopsTheProcess) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds leave the check out";
#else
    const auto document = opened(writtenPdf({{{200, 100}, {20, 20, 60, 40}}}));
    ASSERT_NE(document, nullptr);
    EXPECT_DEATH(std::thread([&] { static_cast<void>(document->imageOfPage(0, 100, 1)); }).join(),
                 "a PDF document used on .*, but it belongs to");
    EXPECT_DEATH(std::thread([] { static_cast<void>(PdfDocument::documentWithData(Bytes{'%'})); }).join(),
                 "a PDF document used on .*, but it belongs to");
#endif
}
