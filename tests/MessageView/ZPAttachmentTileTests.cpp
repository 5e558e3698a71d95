// The attachment tiles: the file tile's icon, texts, colours and places by
// name, size and idiom; the image tile's thumbnail from the shared cache,
// fetched from the loopback service (the size asked for, the size shown, the
// fallback picture, a tile gone before its thumbnail); the tap rule; and the
// message screen's strip made of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "DataModel/RecordsEnvironment.h"
#include "DataModel/RecordsTestSupport.h"
#include "MailProcessing/OutboxTestSupport.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MessageView/Attachments/ZPAttachmentThumbnailsViewCell.h"
#include "MessageView/Attachments/ZPAttachmentView.h"
#include "MessageView/Attachments/ZPImageAttachmentView.h"
#include "MessageView/Attachments/ZPSingleAttachmentViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "app/Common/TextAdditions.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"

// Last: Qt's keyword macros would clash with names in the headers above.
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/ViewRenderer.h"

namespace pellam::messageview {
namespace {

using ui::UserInterfaceIdiom;

const char* idiomName(UserInterfaceIdiom idiom) {
    return idiom == UserInterfaceIdiom::Pad ? "tablet" : "phone";
}

// The tiles' events, and the idiom and measurer put back afterwards.
class TileEvents {
  public:
    TileEvents() {
        setAttachmentTileEventLog([this](const std::string& event, std::uint32_t space) {
            events.push_back(event + "@" + std::to_string(space));
        });
    }
    ~TileEvents() { setAttachmentTileEventLog({}); }
    std::vector<std::string> events;
};

// What the tiles open, presented as the message screen's shell would (the
// slide show is off: a tap opens the single viewer); the shell put back
// afterwards.
class Opened {
  public:
    Opened() : saved_(ZPMessageDetailViewController::shell()) {
        auto shell = saved_;
        shell.presentModal = [this](ui::ViewControllerPtr controller, bool) {
            viewers.push_back(std::dynamic_pointer_cast<ZPSingleAttachmentViewController>(controller));
        };
        ZPMessageDetailViewController::setShell(shell);
    }
    ~Opened() { ZPMessageDetailViewController::setShell(saved_); }
    std::vector<std::shared_ptr<ZPSingleAttachmentViewController>> viewers;

  private:
    ZPMessageViewShell saved_;
};

const std::string kTapped =
    std::string(kZPAttachmentTappedEvent) + "@" + std::to_string(app::kZPSpaceIDMessageView);

// Fingers on a tile, as the user puts them there: one tap, or two fingers
// down together and lifted one after the other.
void oneFingerTap(ui::TestDriver& driver, ui::View& root, ui::Point at) {
    driver.touchDown(root, at, 0);
    driver.touchUp(root, at, 0);
    driver.drain();
}
void twoFingerTap(ui::TestDriver& driver, ui::View& root, ui::Point at) {
    driver.touchDown(root, at, 0);
    driver.touchDown(root, {at.x + 4, at.y + 4}, 1);
    driver.touchUp(root, at, 0);
    driver.touchUp(root, {at.x + 4, at.y + 4}, 1);
    driver.drain();
}

// ---- the file tile ----------------------------------------------------------------------

class FileTileTest : public test::RecordsTest {
  protected:
    FileTileTest() : savedIdiom_(ui::Device::currentDevice().userInterfaceIdiom()) {
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    }
    ~FileTileTest() override { ui::Device::currentDevice().setUserInterfaceIdiom(savedIdiom_); }

    std::shared_ptr<ZPAttachmentView> tile(UserInterfaceIdiom idiom, const std::string& name,
                                           std::int64_t size) {
        ui::Device::currentDevice().setUserInterfaceIdiom(idiom);
        const double side = idiom == UserInterfaceIdiom::Pad ? 144 : 80;
        auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(mainContext());
        attachment->setName(name);
        attachment->setSize(size);
        auto view = std::make_shared<ZPAttachmentView>(ui::Rect{0, 0, side, side});
        view->setAttachment(attachment);
        return view;
    }

    ui::TestDriver driver_;
    std::optional<UserInterfaceIdiom> savedIdiom_;
};

// The type text is the extension upper-cased; the icon and the name's
// colour follow the lower-cased extension; an empty name takes the default
// texts; a size of 0 shows no size.
TEST_F(FileTileTest, TypeIconColourAndTextsByName) {
    struct Case {
        const char* name;
        std::int64_t size;
        std::string type;
        const char* icon;
        ui::Color colour;
        std::string sizeText;
    };
    const ui::Color blue = ui::Color::rgba8(20, 118, 208), green = ui::Color::rgba8(31, 131, 13),
                    orange = ui::Color::rgba8(229, 112, 23), red = ui::Color::rgba8(193, 60, 19),
                    grey = ui::Color::rgba8(111, 111, 111);
    const std::string defaultType = Bundle::main().localizedString("kDefaultFilePathExtension");
    ASSERT_EQ(defaultType, "file");
    std::string upperDefault = "FILE";
    const Case cases[] = {
        {"REPORT.DOCX", 1536, "DOCX", "doc", blue, "1.5KB"},
        {"minutes.doc", 900, "DOC", "doc", blue, "900B"},
        {"budget.Xlsx", 2048, "XLSX", "xls", green, "2.0KB"},
        {"talk.pptx", 3 * 1024 * 1024, "PPTX", "ppt", orange, "3.0MB"},
        {"scan.pdf", 1, "PDF", "pdf", red, "1B"},
        {"archive.zip", 5000, "ZIP", "generic", grey, "4.9KB"},
        {"archive.tar.gz", 5000, "GZ", "generic", grey, "4.9KB"},
        {"README", 100, "", "generic", grey, "100B"},
        {".profile", 100, "", "generic", grey, "100B"},
        {"trailing.", 100, "", "generic", grey, "100B"},
        {"", 100, upperDefault, "generic", grey, "100B"},
        {"empty.pdf", 0, "PDF", "pdf", red, ""},
        {"negative.pdf", -5, "PDF", "pdf", red, ""},
    };
    for (const auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(idiomName(idiom)) + ": \"" + c.name + "\"");
            auto view = tile(idiom, c.name, c.size);
            EXPECT_EQ(view->fileTypeLabel().text(), c.type);
            const std::string suffix = idiom == UserInterfaceIdiom::Pad ? "-Pad" : "-Phone";
            ASSERT_TRUE(view->backgroundImageView().image());
            EXPECT_EQ(view->backgroundImageView().image()->name,
                      std::string("icn-messageview-attchments-") + c.icon + suffix);
            EXPECT_EQ(view->filenameLabel().textColor(), c.colour);
            EXPECT_EQ(view->fileSizeLabel().text(), c.sizeText);
            const std::string shownName =
                *c.name ? std::string(c.name) : Bundle::main().localizedString("kDefaultFilename");
            EXPECT_EQ(view->filenameLabel().text(), shownName);
            EXPECT_NE(shownName, "kDefaultFilename");
        }
    }
}

// Fonts by idiom; on a tablet the type at the top left, the size at the top
// right and the name under them across the tile; on either, a long name
// stops at the tile's bottom.
TEST_F(FileTileTest, FontsAndPlacesByIdiom) {
    const std::string longName = std::string(40, 'w') + " " + std::string(40, 'x') + " " +
                                 std::string(40, 'y') + " " + std::string(40, 'z') + ".pdf";
    for (const auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        SCOPED_TRACE(idiomName(idiom));
        const bool pad = idiom == UserInterfaceIdiom::Pad;
        auto view = tile(idiom, "notes.txt", 2048);
        EXPECT_EQ(view->fileTypeLabel().font(), (ui::Font{"HelveticaNeue-Bold", pad ? 14.0 : 10.0}));
        EXPECT_EQ(view->fileSizeLabel().font(), (ui::Font{"HelveticaNeue-Bold", pad ? 14.0 : 10.0}));
        EXPECT_EQ(view->filenameLabel().font(), (ui::Font{"Helvetica Neue", pad ? 16.0 : 12.0}));
        const double side = view->bounds().size.width;
        if (pad) {
            EXPECT_EQ(view->fileTypeLabel().frame().origin, (ui::Point{10, 7}));
            EXPECT_EQ(view->fileSizeLabel().frame().maxX(), side - 10);
            EXPECT_EQ(view->fileSizeLabel().frame().origin.y, 7);
            EXPECT_EQ(view->filenameLabel().frame().origin, (ui::Point{10, 35}));
        }
        EXPECT_LE(view->fileTypeLabel().frame().maxX(), view->fileSizeLabel().frame().minX());
        EXPECT_LE(view->filenameLabel().frame().maxX(), side);

        auto longTile = tile(idiom, longName, 2048);
        EXPECT_EQ(longTile->filenameLabel().frame().maxY(), side);
        EXPECT_GT(longTile->filenameLabel().displayedLines().size(), 1u);
        // The compose strip fills a tile of its own name and size.
        longTile->setupAttachmentViewWithFilename("short.pdf", 0);
        EXPECT_LT(longTile->filenameLabel().frame().maxY(), side);
        EXPECT_EQ(longTile->fileSizeLabel().text(), "");
    }
}

// A tap logs and opens; two fingers log each lift and open nothing.
TEST_F(FileTileTest, EveryTouchEndLogsAndOnlyOneFingerOpens) {
    TileEvents log;
    Opened opened;
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 200});
    auto view = tile(UserInterfaceIdiom::Phone, "notes.txt", 10);
    view->setFrame({20, 20, 80, 80});
    root->addSubview(view);

    EXPECT_EQ(driver_.tap(*view), view.get()) << "the labels and icon take no touch";
    EXPECT_EQ(log.events, (std::vector<std::string>{kTapped}));
    ASSERT_EQ(opened.viewers.size(), 1u);

    log.events.clear();
    twoFingerTap(driver_, *root, {60, 60});
    EXPECT_EQ(log.events, (std::vector<std::string>{kTapped, kTapped}));
    EXPECT_EQ(opened.viewers.size(), 1u) << "two fingers opened the attachment";

    log.events.clear();
    oneFingerTap(driver_, *root, {60, 60});
    EXPECT_EQ(log.events, (std::vector<std::string>{kTapped}));
    ASSERT_EQ(opened.viewers.size(), 2u);
    // Shown as its name says; with no download address it has no URL, which
    // the viewer refuses with its alert.
    ASSERT_NE(opened.viewers[1], nullptr);
    EXPECT_EQ(opened.viewers[1]->attachment(), view->attachment());
    EXPECT_EQ(opened.viewers[1]->mimeType(), "text/plain");
    EXPECT_EQ(opened.viewers[1]->url(), "");
}

// ---- the collection cell ------------------------------------------------------------------

// A reused cell gives its tile up before it holds the next.
TEST_F(FileTileTest, ACellHoldsOneTileAtATime) {
    auto cell = ZPAttachmentThumbnailsViewCell::make();
    cell->setFrame({0, 0, 150, 150});
    auto first = tile(UserInterfaceIdiom::Pad, "a.pdf", 10);
    auto second = tile(UserInterfaceIdiom::Pad, "b.pdf", 10);
    first->setFrame({30, 40, 144, 144});
    cell->setAttachmentView(first);
    EXPECT_EQ(first->superview(), &cell->contentView());
    EXPECT_EQ(first->frame().origin, (ui::Point{0, 0}));
    cell->setAttachmentView(second);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(cell->contentView().subviews().size(), 1u);
    cell->prepareForReuse();
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(cell->attachmentView(), nullptr);
}

// A reload deals the tiles to the cells afresh, so a cell's old tile may sit
// in another cell by the time this one is reused or given its next tile:
// the cell takes out only a tile still inside it, and takes back a tile of
// its own that went elsewhere.
TEST_F(FileTileTest, ACellLeavesATileThatMovedToAnotherCell) {
    auto first = tile(UserInterfaceIdiom::Pad, "a.pdf", 10);
    auto second = tile(UserInterfaceIdiom::Pad, "b.pdf", 10);
    auto one = ZPAttachmentThumbnailsViewCell::make();
    auto two = ZPAttachmentThumbnailsViewCell::make();
    one->setAttachmentView(first);
    two->setAttachmentView(second);
    two->setAttachmentView(first);  // the reload gives the first tile to the second cell

    one->setAttachmentView(second);
    EXPECT_EQ(first->superview(), &two->contentView()) << "the next tile took out one in another cell";
    EXPECT_EQ(second->superview(), &one->contentView());

    one->prepareForReuse();
    EXPECT_EQ(second->superview(), nullptr);
    two->setAttachmentView(second);
    one->setAttachmentView(first);
    one->prepareForReuse();
    two->prepareForReuse();
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(first->superview(), nullptr);

    // Its own tile back after it went to another cell.
    one->setAttachmentView(first);
    two->setAttachmentView(first);
    EXPECT_EQ(one->attachmentView(), nullptr) << "a cell still claims the tile another holds";
    one->setAttachmentView(first);
    EXPECT_EQ(first->superview(), &one->contentView());
    EXPECT_EQ(one->attachmentView(), first);
    two->prepareForReuse();
    EXPECT_EQ(first->superview(), &one->contentView()) << "the reuse took out a tile that had left";
}

// ---- the image tile -----------------------------------------------------------------------

class PadRecords : public RecordsEnvironment {
  public:
    bool isPadIdiom() override { return true; }
};

// A grey picture of that many pixels, as PNG (8-bit grey, no filter).
Bytes png(int width, int height, std::uint8_t grey = 0x80) {
    auto put32 = [](Bytes& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
    };
    auto chunk = [&](Bytes& out, const char* kind, const Bytes& data) {
        put32(out, static_cast<std::uint32_t>(data.size()));
        Bytes body(kind, kind + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    Bytes header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 0, 0, 0, 0});
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), static_cast<std::size_t>(width), grey);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

// A small PNG whose header claims 30000 x 30000 pixels (3.6 GB to decode),
// its checksum made right so that only the size gives it away.
Bytes pixelBomb() {
    Bytes bomb = png(2, 2);
    auto put32 = [&bomb](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bomb[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(16, 30000);
    put32(20, 30000);
    put32(29, static_cast<std::uint32_t>(crc32(0, bomb.data() + 12, 17)));
    return bomb;
}

// The service holds the pictures; the tiles ask the process's shared cache
// for them, with the bundle's images (the fallback's and the strip's sizes).
class ImageTileTest : public test::OutboxServiceTest {
  protected:
    void SetUp() override {
        OutboxServiceTest::SetUp();
        savedIdiom_ = ui::Device::currentDevice().userInterfaceIdiom();
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
        ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
        driver_ = std::make_unique<ui::TestDriver>();
        driver_->setFinishesAnimationsAtOnce(true);
        ASSERT_TRUE(cache().waitUntilIdle(std::chrono::seconds(30)));
    }
    void TearDown() override {
        service_->releaseHeld();
        ASSERT_TRUE(cache().waitUntilIdle(std::chrono::seconds(30)));
        settleEngine();
        driver_.reset();
        ui::ImageSource::setCurrent(nullptr);
        ui::Device::currentDevice().setUserInterfaceIdiom(savedIdiom_);
        setRecordsEnvironment(nullptr);
        OutboxServiceTest::TearDown();
    }

    static mailprocessing::ZPAttachmentFilesystemCache& cache() {
        return mailprocessing::ZPAttachmentFilesystemCache::sharedInstance();
    }

    void setIdiom(UserInterfaceIdiom idiom) {
        ui::Device::currentDevice().setUserInterfaceIdiom(idiom);
        setRecordsEnvironment(idiom == UserInterfaceIdiom::Pad ? std::make_shared<PadRecords>() : nullptr);
    }

    // An attachment of the service's with these bytes, as the message
    // screen holds it.
    std::shared_ptr<ZPAttachment> attachment(const Bytes& data, std::int64_t size = 2048,
                                             const std::string& name = "photo.png") {
        const auto [downloadUri, thumbnailUrl] =
            deliverServiceAttachment(name, "image", "png", std::string(data.begin(), data.end()));
        auto main = mainContext();
        auto a = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(main);
        a->setName(name);
        a->setMimeType("image/png");
        a->setSize(size);
        a->setDownloadUri(downloadUri);
        a->setThumbnailUrl(thumbnailUrl);
        EXPECT_TRUE(main->save());
        return a;
    }

    // A tile of the idiom's strip size that has asked for its thumbnail; the
    // thumbnail is in when it returns (or the test failed).
    struct Loaded {
        std::shared_ptr<ZPImageAttachmentView> tile;
        int callbacks = 0;
    };
    std::shared_ptr<Loaded> load(const std::shared_ptr<ZPAttachment>& a,
                                 std::optional<ui::Size> fullscreen = {}) {
        auto loaded = std::make_shared<Loaded>();
        const bool pad = ui::Device::currentDevice().idiom() == UserInterfaceIdiom::Pad;
        const double side = pad ? 144 : 80;
        loaded->tile = std::make_shared<ZPImageAttachmentView>(ui::Rect{5, 6, side, side});
        auto done = [loaded] { ++loaded->callbacks; };
        if (fullscreen) {
            loaded->tile->loadImageAttachment(a, *fullscreen, true, done);
        } else {
            loaded->tile->loadImageAttachment(a, done);
        }
        EXPECT_TRUE(runMainUntil([&] { return loaded->callbacks > 0; })) << "no thumbnail";
        driver_->drain();
        loaded->tile->layoutIfNeeded();
        return loaded;
    }

    std::string lastThumbnailTarget() {
        const auto requests = service_->requests("thumbnail");
        return requests.empty() ? std::string() : requests.back().target;
    }

    std::unique_ptr<ui::TestDriver> driver_;
    std::optional<UserInterfaceIdiom> savedIdiom_;
};

// The strip's thumbnail is asked for at the idiom's height, full screen's
// at its own; the tile grows to the picture's display size from where it
// stood, the spinner goes, the size shows over the strip at the top right.
TEST_F(ImageTileTest, TheThumbnailIsAskedAtTheRightSizeAndShownAtItsDisplaySize) {
    struct Case {
        UserInterfaceIdiom idiom;
        int width, height;
        std::optional<ui::Size> fullscreen;
        const char* asked;
        ui::Size shown;
    };
    const auto phone = UserInterfaceIdiom::Phone, pad = UserInterfaceIdiom::Pad;
    const Case cases[] = {
        {phone, 300, 400, {}, "&h=160&w=4096", {60, 80}},
        {pad, 300, 400, {}, "&h=288&w=4096", {108, 144}},
        {phone, 800, 400, {}, "&h=160&w=4096", {160, 80}},
        {pad, 400, 300, ui::Size{600, -1}, "&h=4096&w=1000", {400, 300}},
        {pad, 1200, 900, ui::Size{600, -1}, "&h=4096&w=1000", {600, 450}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(idiomName(c.idiom)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + (c.fullscreen ? " full screen" : ""));
        setIdiom(c.idiom);
        auto loaded = load(attachment(png(c.width, c.height)), c.fullscreen);
        ZPImageAttachmentView& tile = *loaded->tile;
        EXPECT_NE(lastThumbnailTarget().find(c.asked), std::string::npos) << lastThumbnailTarget();
        EXPECT_EQ(loaded->callbacks, 1);
        EXPECT_TRUE(tile.hasThumbnailData());
        EXPECT_EQ(tile.frame(), (ui::Rect{{5, 6}, c.shown}));
        EXPECT_EQ(tile.thumbnailImageView().frame(), (ui::Rect{{0, 0}, c.shown}));
        ASSERT_TRUE(tile.thumbnailImageView().image());
        EXPECT_EQ(tile.thumbnailImageView().image()->size, (ui::Size{double(c.width), double(c.height)}));
        EXPECT_EQ(tile.activityIndicatorView().superview(), nullptr);
        EXPECT_FALSE(tile.activityIndicatorView().isAnimating());
        EXPECT_EQ(tile.fileSizeLabel().text(), "2.0KB");
        EXPECT_EQ(tile.fileSizeLabel().superview(), &tile.thumbnailImageView());
        const bool isPad = c.idiom == pad;
        EXPECT_EQ(tile.fileSizeLabel().frame().maxX(), c.shown.width - (isPad ? 10 : 3));
        EXPECT_EQ(tile.fileSizeLabel().frame().origin.y, isPad ? 7 : 3);
        if (c.fullscreen) {
            EXPECT_EQ(tile.overlayLayer(), nullptr);
        } else {
            ASSERT_NE(tile.overlayLayer(), nullptr);
            EXPECT_EQ(tile.overlayLayer()->frame(), (ui::Rect{0, 0, c.shown.width, 28}));
            EXPECT_EQ(tile.overlayLayer()->transform(), ui::AffineTransform::makeScale(1, -1));
            ASSERT_TRUE(tile.overlayLayer()->backgroundColor());
            ASSERT_TRUE(tile.overlayLayer()->backgroundColor()->patternImage);
            EXPECT_EQ(tile.overlayLayer()->backgroundColor()->patternImage->name,
                      kZPAttachmentPhotosOverlayImageName);
        }
    }
}

// However thin or wide the sender made the picture, the strip's tile stays
// wide enough to tap and no wider than a phone's screen, and full screen's
// within the same ratio.
TEST_F(ImageTileTest, TheDisplaySizeKeepsTheRatioWithinBounds) {
    struct Case {
        UserInterfaceIdiom idiom;
        int width, height;
        std::optional<ui::Size> fullscreen;
        ui::Size shown;
    };
    const auto phone = UserInterfaceIdiom::Phone, pad = UserInterfaceIdiom::Pad;
    const Case cases[] = {
        {phone, 1, 100000, {}, {44, 80}},
        {phone, 100000, 1, {}, {320, 80}},
        {pad, 1, 100000, {}, {144 * 0.55, 144}},
        {pad, 100000, 1, {}, {576, 144}},
        {pad, 100000, 1, ui::Size{600, -1}, {600, 150}},
        {pad, 20, 4000, ui::Size{600, -1}, {20, 20 / 0.55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(idiomName(c.idiom)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + (c.fullscreen ? " full screen" : ""));
        setIdiom(c.idiom);
        auto loaded = load(attachment(png(c.width, c.height)), c.fullscreen);
        EXPECT_EQ(loaded->tile->frame().size, c.shown);
    }
}

// Bytes that are no picture, and a picture too big to decode, show the
// fallback picture at its display size; a size of 0 is shown as any other.
TEST_F(ImageTileTest, WhatDoesNotDecodeShowsTheFallbackPicture) {
    setIdiom(UserInterfaceIdiom::Phone);
    const auto fallback = ui::Image::imageNamed(kZPAttachmentFallbackImageName);
    ASSERT_TRUE(fallback);
    ASSERT_GT(fallback->size.width, 0);
    const std::string text = "<html>no picture</html>";
    for (const auto& [what, data] : {std::pair<const char*, Bytes>{"text", Bytes(text.begin(), text.end())},
                                     {"a pixel bomb", pixelBomb()}}) {
        SCOPED_TRACE(what);
        auto loaded = load(attachment(data, 0));
        ZPImageAttachmentView& tile = *loaded->tile;
        ASSERT_TRUE(tile.thumbnailImageView().image());
        EXPECT_EQ(tile.thumbnailImageView().image()->name, kZPAttachmentFallbackImageName);
        EXPECT_EQ(tile.frame().size, (ui::Size{80 * (fallback->size.width / fallback->size.height), 80}));
        EXPECT_EQ(tile.fileSizeLabel().text(), app::zorvel_stringWithFileSizeRoundedToOneDecimalPlace(0));
        EXPECT_FALSE(tile.fileSizeLabel().text().empty());
    }
}

// The contrast of two colours as the eye reads them (WCAG 2's ratio of
// relative luminances, 1 to 21).
double contrast(QColor a, QColor b) {
    auto luminance = [](QColor c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The size text reads over a white picture and over the fallback picture,
// in the message screen's strip and in full screen alike: what is drawn
// under the text (the tile drawn with the text hidden) against the text's
// colour at its opacity over that, at every pixel of the text's frame, at
// least the 4.5:1 text needs.
TEST_F(ImageTileTest, TheSizeTextReadsOverAnyPicture) {
    setIdiom(UserInterfaceIdiom::Pad);
    const std::string text = "<html>no picture</html>";
    struct Case {
        const char* what;
        Bytes data;
        std::optional<ui::Size> fullscreen;
    };
    const Case cases[] = {
        {"white, strip", png(300, 200, 0xFF), {}},
        {"fallback, strip", Bytes(text.begin(), text.end()), {}},
        {"white, full screen", png(1200, 900, 0xFF), ui::Size{600, -1}},
        {"white and narrow, full screen", png(200, 150, 0xFF), ui::Size{600, -1}},
        {"fallback, full screen", Bytes(text.begin(), text.end()), ui::Size{600, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto loaded = load(attachment(c.data), c.fullscreen);
        ZPImageAttachmentView& tile = *loaded->tile;
        ui::Label& label = tile.fileSizeLabel();
        ASSERT_EQ(label.superview(), &tile.thumbnailImageView());
        ASSERT_FALSE(label.text().empty());
        const ui::Rect frame = label.frame();
        ASSERT_GT(frame.size.width, 0);
        label.setHidden(true);
        const QImage ground = ui::renderViewToQImage(tile, 1);
        label.setHidden(false);
        const ui::Color colour = label.textColor();
        const double opacity = colour.alpha * label.alpha();
        double worst = 21;
        for (int y = static_cast<int>(frame.minY()); y < static_cast<int>(frame.maxY()); ++y) {
            for (int x = static_cast<int>(frame.minX()); x < static_cast<int>(frame.maxX()); ++x) {
                const QColor under = ground.pixelColor(x, y);
                ASSERT_EQ(under.alpha(), 255) << "nothing drawn under the text at " << x << "," << y;
                const QColor drawn = QColor::fromRgbF(colour.red * opacity + under.redF() * (1 - opacity),
                                                      colour.green * opacity + under.greenF() * (1 - opacity),
                                                      colour.blue * opacity + under.blueF() * (1 - opacity));
                worst = std::min(worst, contrast(drawn, under));
            }
        }
        EXPECT_GE(worst, 4.5);
    }
}

// A tile let go while its thumbnail is on the way is not touched when the
// thumbnail comes (the test runs under AddressSanitizer too), and its
// caller hears nothing.
TEST_F(ImageTileTest, ATileGoneBeforeItsThumbnailIsNotTouched) {
    setIdiom(UserInterfaceIdiom::Phone);
    service_->injectFault("thumbnail", testservice::Fault::held());
    int callbacks = 0;
    auto tile = std::make_shared<ZPImageAttachmentView>(ui::Rect{0, 0, 80, 80});
    tile->loadImageAttachment(attachment(png(30, 40)), [&] { ++callbacks; });
    tile->layoutIfNeeded();
    EXPECT_TRUE(tile->activityIndicatorView().isAnimating());
    EXPECT_EQ(tile->activityIndicatorView().superview(), tile.get());
    ASSERT_TRUE(service_->waitForRequests("thumbnail", 1, std::chrono::seconds(20)));
    std::weak_ptr<ZPImageAttachmentView> gone = tile;
    tile.reset();
    ASSERT_TRUE(gone.expired());

    service_->releaseHeld();
    ASSERT_TRUE(cache().waitUntilIdle(std::chrono::seconds(30)));
    driver_->drain();
    EXPECT_EQ(callbacks, 0);
}

// A tap on a picture logs and opens; two fingers log each lift and open
// nothing.
TEST_F(ImageTileTest, EveryTouchEndLogsAndOnlyOneFingerOpens) {
    setIdiom(UserInterfaceIdiom::Phone);
    TileEvents log;
    auto loaded = load(attachment(png(80, 80)));
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 200});
    root->addSubview(loaded->tile);
    const ui::Point inside{loaded->tile->frame().midX(), loaded->tile->frame().midY()};

    Opened opened;
    twoFingerTap(*driver_, *root, inside);
    EXPECT_EQ(log.events, (std::vector<std::string>{kTapped, kTapped}));
    EXPECT_TRUE(opened.viewers.empty()) << "two fingers opened the attachment";

    log.events.clear();
    oneFingerTap(*driver_, *root, inside);
    EXPECT_EQ(log.events, (std::vector<std::string>{kTapped}));
    ASSERT_EQ(opened.viewers.size(), 1u);
    ASSERT_NE(opened.viewers[0], nullptr);
    EXPECT_EQ(opened.viewers[0]->attachment(), loaded->tile->attachment());
    EXPECT_EQ(opened.viewers[0]->mimeType(), "image/png");
    EXPECT_EQ(opened.viewers[0]->url(), cache().urlOfAttachment(loaded->tile->attachment()));
}

// The message screen's strip: a picture gets an image tile, anything else a
// file tile; the strip makes room once the picture is in.
TEST_F(ImageTileTest, TheMessageScreensStripMakesImageAndFileTiles) {
    setIdiom(UserInterfaceIdiom::Phone);
    ui::RecordingWebEngine::install();
    auto picture = attachment(png(300, 400));
    auto notes = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(mainContext());
    notes->setName("notes.txt");
    notes->setMimeType("text/plain");
    notes->setSize(100);
    auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(mainContext());
    message->setMid("m1");
    message->addAttachmentsObject(picture);
    message->addAttachmentsObject(notes);

    auto screen = std::make_shared<ZPMessageDetailViewController>(message, nullptr);
    screen->view()->setFrame({0, 0, 320, 504});
    screen->layoutSubviews();
    screen->loadAttachments();
    const auto& tiles = screen->attachmentViews();
    ASSERT_EQ(tiles.size(), 2u);
    auto* image = dynamic_cast<ZPImageAttachmentView*>(tiles[0].get());
    auto* file = dynamic_cast<ZPAttachmentView*>(tiles[1].get());
    ASSERT_NE(image, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->frame().origin.x, 80 + 6) << "beside the square the picture starts in";

    ASSERT_TRUE(runMainUntil([&] { return image->hasThumbnailData(); }));
    driver_->drain();
    EXPECT_EQ(image->frame().size, (ui::Size{60, 80}));
    EXPECT_EQ(file->frame().origin.x, 60 + 6);
    EXPECT_EQ(screen->attachmentScrollView().contentSize().width, 60 + 6 + 80);
    screen.reset();
    ui::WebView::setEngineFactory(nullptr);
}

}  // namespace
}  // namespace pellam::messageview
