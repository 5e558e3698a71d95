// The compose attachment collection: what the savers receive, the 1 MiB
// line, and the resize: the bytes and the name agree afterwards (a PNG stays
// PNG under its name, whatever is stored as JPEG is named ".jpg"), and the
// resized copy replaces the entries only on the main queue while the main
// thread keeps reading the entries it has.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "MessageCompose/Attachments/ZPMessageComposeViewAttachmentCollection.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/TestDriver.h"

// Last: Qt's keyword macros would clash with names in the headers above.
#include <QImage>

#include "platform/uigfx/QtImage.h"

namespace pellam::messagecompose {
namespace {

using Collection = ZPMessageComposeViewAttachmentCollection;

// Noise does not compress, so a picture of a few hundred thousand pixels
// makes data well over 1 MiB in either format.
QImage noise(int width, int height, bool withAlpha) {
    QImage pixels(width, height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto v = random();
            row[x] = qRgba(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, withAlpha ? 128 : 255);
        }
    }
    return pixels;
}

Bytes png(int width, int height, bool withAlpha = false) {
    return ui::pngRepresentation(*ui::imageFromQImage(noise(width, height, withAlpha)));
}
Bytes jpeg(int width, int height) {
    return ui::jpegRepresentation(*ui::imageFromQImage(noise(width, height, false)), 1.0);
}
// Data of exactly `size` bytes that still decodes: the picture, then zeros
// after its end, which the decoders do not read.
Bytes padded(Bytes data, std::size_t size) {
    EXPECT_LE(data.size(), size);
    data.resize(size, 0);
    return data;
}

bool isPNG(const Bytes& data) {
    return data.size() > 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
}
bool isJPEG(const Bytes& data) {
    return data.size() > 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

class AttachmentCollectionTest : public ::testing::Test {
  protected:
    ui::TestDriver driver_;
};

// Under the line nothing changes; from the line on a picture is scaled by
// the ratio and re-encoded in the format its name says, and the name says
// the format the bytes are in; what does not decode keeps its bytes.
TEST_F(AttachmentCollectionTest, TheResizeKeepsNameAndBytesInAgreement) {
    enum class Kind { Same, Png, Jpeg };
    struct Case {
        const char* what;
        std::string filename;
        Bytes data;
        Kind becomes;
        std::string filenameAfter;
        int widthAfter = 0;
    };
    const Bytes bigPng = png(800, 600, true);
    const Bytes bigJpeg = jpeg(1000, 800);
    ASSERT_GE(bigPng.size(), kZPComposeAttachmentResizeThreshold);
    ASSERT_GE(bigJpeg.size(), kZPComposeAttachmentResizeThreshold);
    const Bytes smallPng = png(300, 200);
    const std::string text(kZPComposeAttachmentResizeThreshold + 10, 'x');
    const Case cases[] = {
        {"a PNG stays PNG under its name", "shot.png", bigPng, Kind::Png, "shot.png", 400},
        {"the name's case does not matter", "SHOT.PNG", bigPng, Kind::Png, "SHOT.PNG", 400},
        {"a JPEG keeps its name", "photo.jpg", bigJpeg, Kind::Jpeg, "photo.jpg", 500},
        {"a .jpeg name is a JPEG name", "photo.JPEG", bigJpeg, Kind::Jpeg, "photo.JPEG", 500},
        {"a HEIC-named picture becomes a .jpg", "IMG_0042.HEIC", bigJpeg, Kind::Jpeg, "IMG_0042.jpg", 500},
        {"PNG bytes under another name become a .jpg", "drawing.gif", bigPng, Kind::Jpeg, "drawing.jpg", 400},
        {"a name without extension gets .jpg", "scan", bigJpeg, Kind::Jpeg, "scan.jpg", 500},
        {"one byte short of 1 MiB is left alone", "small.png",
         padded(smallPng, kZPComposeAttachmentResizeThreshold - 1), Kind::Same, "small.png"},
        {"exactly 1 MiB is resized", "small.png", padded(smallPng, kZPComposeAttachmentResizeThreshold),
         Kind::Png, "small.png", 150},
        {"no picture keeps its bytes", "notes.txt", Bytes(text.begin(), text.end()), Kind::Same, "notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = ZPAttachmentInCompose::attachmentWithFilename(c.filename, "1.2", c.data);
        const auto after = Collection::resizedAttachment(before, 0.5);
        EXPECT_EQ(after.filename(), c.filenameAfter);
        EXPECT_EQ(after.partID(), "1.2");
        if (c.becomes == Kind::Same) {
            EXPECT_EQ(after.data(), c.data);
            continue;
        }
        EXPECT_EQ(isPNG(after.data()), c.becomes == Kind::Png);
        EXPECT_EQ(isJPEG(after.data()), c.becomes == Kind::Jpeg);
        const auto decoded = ui::imageWithData(after.data());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size.width, c.widthAfter);
        if (c.filename == "shot.png") {
            EXPECT_TRUE(ui::qImageOf(*decoded).hasAlphaChannel()) << "a PNG keeps its transparency";
        }
    }
}

// The line and the sum as the resize sheet sees them; what the savers take
// is the entries themselves.
TEST_F(AttachmentCollectionTest, TheLineTheTotalAndWhatTheSaversTake) {
    auto collection = std::make_shared<Collection>();
    EXPECT_FALSE(collection->shouldResizeAttachments());
    collection->setValueForKey(ZPAttachmentInCompose::attachmentWithFilename(
                                   "a.png", "", Bytes(kZPComposeAttachmentResizeThreshold - 1, 1)),
                               "a_1.0");
    collection->setValueForKey(ZPAttachmentInCompose::attachmentWithFilename("doc.pdf", "2", {}), "b");
    EXPECT_FALSE(collection->shouldResizeAttachments());
    EXPECT_EQ(collection->totalFileSize(), std::int64_t(kZPComposeAttachmentResizeThreshold - 1));
    collection->setValueForKey(ZPAttachmentInCompose::attachmentWithFilename(
                                   "c.jpg", "", Bytes(kZPComposeAttachmentResizeThreshold, 1)),
                               "c_2.0");
    EXPECT_TRUE(collection->shouldResizeAttachments());
    EXPECT_EQ(collection->totalFileSize(), std::int64_t(2 * kZPComposeAttachmentResizeThreshold - 1));
    collection->removeObjectForKey("c_2.0");
    EXPECT_FALSE(collection->shouldResizeAttachments());
    ASSERT_EQ(collection->count(), 2u);
    EXPECT_EQ(collection->attachmentData().at("b").partID(), "2");
    EXPECT_EQ(collection->attachmentData().at("a_1.0").filename(), "a.png");
}

// The resize works off the main thread on its own copy: until the main queue
// swaps the result in, the main thread reads (and may change) the entries it
// had, and what it changed meanwhile stays changed.
TEST_F(AttachmentCollectionTest, TheResizedCopyIsSwappedInOnTheMainQueue) {
    auto collection = std::make_shared<Collection>();
    const Bytes big = jpeg(1000, 800);
    collection->setValueForKey(ZPAttachmentInCompose::attachmentWithFilename("IMG_1.HEIC", "", big), "p_1.0");
    collection->setValueForKey(ZPAttachmentInCompose::attachmentWithFilename("IMG_2.HEIC", "", big), "p_2.0");
    collection->setValueForKey(ZPAttachmentInCompose::attachmentWithFilename("doc.pdf", "3", {}), "d");

    // The background waits until the main thread has read and written
    // during the resize, so the two overlap for certain.
    auto background = dispatch::Queue::createSerial("com.pellam.tests.resize");
    std::atomic<bool> release{false};
    background->async([&] {
        while (!release.load()) std::this_thread::yield();
    });
    bool done = false;
    collection->resizeAttachmentsUsingRatio(0.5, background, [&] { done = true; });
    EXPECT_TRUE(collection->isResizing());
    collection->removeObjectForKey("p_2.0");
    collection->setValueForKey(ZPAttachmentInCompose::attachmentWithFilename("late.txt", "", {1, 2}), "l");
    release = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(collection->attachmentData().at("p_1.0").filename(), "IMG_1.HEIC");
        EXPECT_EQ(collection->totalFileSize(), std::int64_t(big.size()) + 2);
        dispatch::PlainLoop::runUntil([&] { return done; }, std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done);
    EXPECT_FALSE(collection->isResizing());
    const auto& entries = collection->attachmentData();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.at("p_1.0").filename(), "IMG_1.jpg");
    EXPECT_TRUE(isJPEG(entries.at("p_1.0").data()));
    EXPECT_LT(entries.at("p_1.0").data().size(), big.size());
    EXPECT_EQ(entries.count("p_2.0"), 0u) << "removed during the resize";
    EXPECT_EQ(entries.at("l").filename(), "late.txt") << "added during the resize";
    EXPECT_EQ(entries.at("d").partID(), "3");
}

// A screen gone before its resize ends leaves nothing to write into.
TEST_F(AttachmentCollectionTest, ACollectionGoneBeforeTheSwapIsLeftAlone) {
    auto collection = std::make_shared<Collection>();
    collection->setValueForKey(ZPAttachmentInCompose::attachmentWithFilename("a.jpg", "", jpeg(1000, 800)),
                               "a_1.0");
    auto background = dispatch::Queue::createSerial("com.pellam.tests.resize");
    bool done = false;
    collection->resizeAttachmentsUsingRatio(0.5, background, [&] { done = true; });
    collection.reset();
    background->sync([] {});
    dispatch::PlainLoop::drain();
    EXPECT_FALSE(done);
}

}  // namespace
}  // namespace pellam::messagecompose
