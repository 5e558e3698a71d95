// The compose attachment strip and the screen's side of it: tiles of each
// kind in the order of the times in their ids, their sizes and places on
// both idioms, the remove buttons and what removing does (the entry and a
// pending id go with the tile), the edge marks, a picture's data by its name,
// and the attachments of a reopened draft with their thumbnails from the
// attachment cache (the fallback picture for bytes that do not decode).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/OutboxTestSupport.h"
#include "MailProcessing/ZPAttachmentFetcher.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MessageCompose/Attachments/ZPMessageComposeAttachmentView.h"
#include "MessageCompose/Attachments/ZPMessageComposeAttachments.h"
#include "MessageView/Attachments/ZPAttachmentView.h"
#include "MessageView/Attachments/ZPImageAttachmentView.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"

// Last: Qt's keyword macros would clash with names in the headers above.
#include <QImage>

#include "platform/uigfx/QtImage.h"

namespace pellam::messagecompose {
namespace {

using ui::UserInterfaceIdiom;

ui::ImagePtr picture(int width, int height) {
    QImage pixels(width, height, QImage::Format_ARGB32);
    pixels.fill(qRgba(40, 120, 200, 255));
    return ui::imageFromQImage(pixels);
}

Bytes pngBytes(int width, int height) {
    return ui::pngRepresentation(*picture(width, height));
}

const ui::Button* removeButtonOf(const ui::View& tile) {
    for (const auto& sub : tile.subviews())
        if (auto* button = dynamic_cast<const ui::Button*>(sub.get())) return button;
    return nullptr;
}

class Removals : public MessageComposeAttachmentViewDelegate {
  public:
    void didRemoveAttachmentThumbnailWithLocalTransientID(const std::string& id) override {
        ids.push_back(id);
    }
    std::vector<std::string> ids;
};

class ComposeStripTest : public ::testing::Test {
  protected:
    ComposeStripTest() : savedIdiom_(ui::Device::currentDevice().userInterfaceIdiom()) {
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
        ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
    }
    ~ComposeStripTest() override {
        ui::ImageSource::setCurrent(nullptr);
        ui::Device::currentDevice().setUserInterfaceIdiom(savedIdiom_);
    }

    std::shared_ptr<ZPMessageComposeAttachmentView> strip(UserInterfaceIdiom idiom, double width = 320) {
        ui::Device::currentDevice().setUserInterfaceIdiom(idiom);
        auto view = std::make_shared<ZPMessageComposeAttachmentView>(ui::Rect{0, 0, width, 90});
        root_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, 200});
        root_->addSubview(view);
        return view;
    }
    void settle() {
        root_->layoutIfNeeded();
        driver_.advance(1);
    }

    ui::TestDriver driver_;
    ui::ViewPtr root_;
    std::optional<UserInterfaceIdiom> savedIdiom_;
};

// Ids 20.5 and 3.25 show the 3.25 one first, an id without "_" counts as 0;
// a 400 x 300 picture is 106.67 x 80 on a phone (drawn from a copy twice
// that size), a file tile the idiom's square; each sits at y 5 with the
// idiom's spacing, and carries a remove button in its top-right corner that
// knows its id. The content is as wide as the row.
TEST_F(ComposeStripTest, TilesInTheOrderOfTheirTimesAtTheirSizes) {
    struct Case {
        UserInterfaceIdiom idiom;
        double height, spacing;
    };
    for (const Case& c : {Case{UserInterfaceIdiom::Phone, 80, 6}, Case{UserInterfaceIdiom::Pad, 144, 12}}) {
        SCOPED_TRACE(c.idiom == UserInterfaceIdiom::Pad ? "tablet" : "phone");
        auto view = strip(c.idiom, 1024);
        view->addImageAttachment(picture(400, 300), "PICTURE_20.5");
        view->addAttachmentName("minutes.pdf", "FILE_3.25");
        view->addPendingAttachmentViewWithImage(nullptr, "PENDING");
        settle();
        const auto sorted = view->sortedListOfAttachments();
        ASSERT_EQ(sorted.size(), 3u);
        EXPECT_EQ(sorted[0], view->attachmentViewsByLocalID().at("PENDING"));
        EXPECT_EQ(sorted[1], view->attachmentViewsByLocalID().at("FILE_3.25"));
        EXPECT_EQ(sorted[2], view->attachmentViewsByLocalID().at("PICTURE_20.5"));

        const double pictureWidth = c.height * 400 / 300;
        EXPECT_EQ(sorted[0]->frame(), (ui::Rect{0, 5, c.height, c.height}));
        EXPECT_EQ(sorted[1]->frame(), (ui::Rect{c.height + c.spacing, 5, c.height, c.height}));
        const ui::Rect pictureFrame = sorted[2]->frame();
        EXPECT_DOUBLE_EQ(pictureFrame.origin.x, 2 * (c.height + c.spacing));
        EXPECT_DOUBLE_EQ(pictureFrame.size.width, pictureWidth);
        EXPECT_EQ(pictureFrame.size.height, c.height);
        EXPECT_DOUBLE_EQ(view->scrollView().contentSize().width, 2 * (c.height + c.spacing) + pictureWidth);

        auto* image = dynamic_cast<ui::ImageView*>(sorted[2].get());
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(image->image());
        EXPECT_NEAR(image->image()->size.width, 2 * pictureWidth, 1);
        EXPECT_EQ(image->image()->size.height, 2 * c.height);
        ASSERT_NE(dynamic_cast<messageview::ZPAttachmentView*>(sorted[1].get()), nullptr);

        EXPECT_EQ(removeButtonOf(*sorted[0]), nullptr) << "the spinner box has no remove button";
        for (const auto& [tile, id] :
             {std::pair{sorted[1], "FILE_3.25"}, std::pair{sorted[2], "PICTURE_20.5"}}) {
            const ui::Button* button = removeButtonOf(*tile);
            ASSERT_NE(button, nullptr) << id;
            EXPECT_EQ(button->frame(), (ui::Rect{tile->frame().size.width - 20, 0, 20, 20}));
            EXPECT_EQ(ZPMessageComposeAttachmentView::associatedLocalTransientIDForButton(*button), id);
        }
    }
}

// A picture under an id that has a spinner box takes its place: the count
// stays; removing the only thumbnail leaves none and tells the delegate
// once, and the gap closes over 0.5 s.
TEST_F(ComposeStripTest, ReplacingAndRemovingThumbnails) {
    auto view = strip(UserInterfaceIdiom::Phone);
    Removals removals;
    view->setDelegate(&removals);
    view->addPendingAttachmentViewWithImage(picture(300, 300), "A_1.0");
    view->addAttachmentName("b.txt", "B_2.0");
    settle();
    EXPECT_EQ(view->numberOfThumbnails(), 2u);
    view->addImageAttachment(picture(300, 300), "A_1.0");
    settle();
    EXPECT_EQ(view->numberOfThumbnails(), 2u);
    EXPECT_NE(dynamic_cast<ui::ImageView*>(view->attachmentViewsByLocalID().at("A_1.0").get()), nullptr);

    // The button as the user taps it.
    const ui::ViewPtr a = view->attachmentViewsByLocalID().at("A_1.0");
    const ui::ViewPtr b = view->attachmentViewsByLocalID().at("B_2.0");
    EXPECT_EQ(b->frame().origin.x, 86);
    ASSERT_TRUE(removeButtonOf(*a));
    const ui::Rect button = a->convertRectToView(removeButtonOf(*a)->frame(), root_.get());
    driver_.tap(*root_, {button.origin.x + 10, button.origin.y + 10});
    EXPECT_EQ(removals.ids, std::vector<std::string>{"A_1.0"});
    EXPECT_EQ(a->superview(), nullptr);
    root_->layoutIfNeeded();
    EXPECT_TRUE(view->isRemovingAttachment());
    driver_.advance(0.25);
    EXPECT_TRUE(view->isRemovingAttachment()) << "still closing the gap at half time";
    EXPECT_FALSE(b->layer().animationKeys().empty());
    driver_.advance(0.3);
    EXPECT_FALSE(view->isRemovingAttachment());
    EXPECT_EQ(b->frame().origin.x, 0);

    view->removeAttachmentWithLocalTransientID("B_2.0");
    view->removeAttachmentWithLocalTransientID("B_2.0");
    view->removeAttachmentWithLocalTransientID("");
    settle();
    EXPECT_EQ(view->numberOfThumbnails(), 0u);
    EXPECT_EQ((removals.ids), (std::vector<std::string>{"A_1.0", "B_2.0"}));
    view->setDelegate(nullptr);
}

// The left mark shows once the row is scrolled; the right one while more of
// the row lies beyond the visible width, hidden exactly at equal widths.
TEST_F(ComposeStripTest, TheEdgeMarksShowWhereThereIsMoreToScroll) {
    // The scroll view is the strip less 8 points each side; two file tiles
    // and a gap of 6 make 166 points of content.
    struct Case {
        double stripWidth, offset;
        bool left, right;
    };
    for (const Case& c : {Case{182, 0, false, false}, Case{181, 0, false, true}, Case{181, 1, true, false},
                          Case{400, 0, false, false}}) {
        SCOPED_TRACE(c.stripWidth);
        auto view = strip(UserInterfaceIdiom::Phone, c.stripWidth);
        view->addAttachmentName("a.txt", "A_1.0");
        view->addAttachmentName("b.txt", "B_2.0");
        settle();
        ASSERT_EQ(view->scrollView().contentSize().width, 166);
        view->scrollView().setContentOffset({c.offset, 0});
        view->updateScrollViewBoundaries();
        EXPECT_EQ(!view->scrollViewBoundaryLeft().isHidden(), c.left);
        EXPECT_EQ(!view->scrollViewBoundaryRight().isHidden(), c.right);
    }
}

// What the screen does with a picked picture: the id is pending (Send
// waits) until its data is in, stored as the name says; removing a tile
// takes its entry and its pending id with it, even before its data came,
// and late data for a removed tile brings nothing back.
TEST_F(ComposeStripTest, PicturesPendingStoredAndRemoved) {
    auto view = strip(UserInterfaceIdiom::Phone);
    ZPMessageComposeAttachments attachments(view);
    int changes = 0;
    attachments.setOnChange([&] { ++changes; });

    const std::string png = attachments.addPendingPicture(picture(40, 30));
    const std::string heic = attachments.addPendingPicture(picture(40, 30));
    EXPECT_NE(png, heic);
    EXPECT_EQ(attachments.pendingAttachmentThumbnails(), (std::set<std::string>{png, heic}));
    EXPECT_TRUE(attachments.hasPendingAttachments());
    EXPECT_EQ(changes, 2);

    attachments.setImageDataForAttachment(picture(40, 30), png, "drawing.png");
    attachments.setImageDataForAttachment(picture(40, 30), heic, "IMG_0001.HEIC");
    EXPECT_FALSE(attachments.hasPendingAttachments());
    const auto& entries = attachments.collection()->attachmentData();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at(png).filename(), "drawing.png");
    EXPECT_EQ(entries.at(png).data()[0], 0x89);
    EXPECT_EQ(entries.at(heic).filename(), "IMG_0001.jpg");
    EXPECT_EQ(entries.at(heic).data()[0], 0xff);
    settle();
    EXPECT_EQ(view->sortedListOfAttachments().front(), view->attachmentViewsByLocalID().at(png))
        << "picked first, shown first";

    // A picture whose data never comes: its tile goes, and Send is free.
    const std::string stuck = attachments.addPendingPicture(nullptr);
    view->removeAttachmentWithLocalTransientID(stuck);
    EXPECT_FALSE(attachments.hasPendingAttachments());
    attachments.setImageDataForAttachment(picture(40, 30), stuck, "late.jpg");
    EXPECT_EQ(attachments.collection()->count(), 2u);
    EXPECT_EQ(view->attachmentViewsByLocalID().count(stuck), 0u);

    view->removeAttachmentWithLocalTransientID(png);
    EXPECT_EQ(attachments.collection()->attachmentData().count(png), 0u);
    EXPECT_EQ(view->numberOfThumbnails(), 1u);
}

// A picture whose data cannot be prepared no longer holds Send back: its id
// leaves the pending ones, its spinner box becomes an error tile of the same
// size with a remove button, and nothing is stored for it. The button takes
// the tile away; a failure heard after the tile went changes nothing.
TEST_F(ComposeStripTest, AFailedPictureFreesSendAndCanBeRemoved) {
    auto view = strip(UserInterfaceIdiom::Phone);
    Removals removals;
    ZPMessageComposeAttachments attachments(view);
    int changes = 0;
    attachments.setOnChange([&] { ++changes; });
    const std::string failed = attachments.addPendingPicture(picture(400, 300));
    const std::string gone = attachments.addPendingPicture(nullptr);
    ASSERT_EQ(changes, 2);

    EXPECT_TRUE(attachments.pictureFailed(failed));
    EXPECT_EQ(attachments.pendingAttachmentThumbnails(), (std::set<std::string>{gone}));
    EXPECT_EQ(changes, 3) << "Send is evaluated again";
    EXPECT_EQ(attachments.collection()->count(), 0u);
    ASSERT_EQ(view->numberOfThumbnails(), 2u);
    const ui::ViewPtr tile = view->attachmentViewsByLocalID().at(failed);
    EXPECT_NEAR(tile->frame().size.width, 106.67, 0.01);
    EXPECT_EQ(tile->frame().size.height, 80);
    EXPECT_NE(tile->viewWithTag(kComposeFailedAttachmentMarkTag), nullptr);
    const ui::Button* button = removeButtonOf(*tile);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(ZPMessageComposeAttachmentView::associatedLocalTransientIDForButton(*button), failed);

    view->removeAttachment(*button);
    EXPECT_EQ(view->numberOfThumbnails(), 1u);
    view->removeAttachmentWithLocalTransientID(gone);
    EXPECT_FALSE(attachments.hasPendingAttachments());
    const int before = changes;
    EXPECT_FALSE(attachments.pictureFailed(gone));
    EXPECT_EQ(changes, before);
    EXPECT_EQ(view->numberOfThumbnails(), 0u);
}

// A new picture's id: a UUID, "_", and the seconds since 2001 with six
// decimals, which the order reads; two picked within one second differ and
// keep their order.
TEST_F(ComposeStripTest, ANewPicturesIdCarriesTheTime) {
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + 20));
    const std::string id =
        ZPMessageComposeAttachments::newLocalTransientID(at + std::chrono::milliseconds(500));
    const auto underscore = id.rfind('_');
    ASSERT_NE(underscore, std::string::npos);
    EXPECT_EQ(id.substr(underscore), "_20.500000");
    EXPECT_EQ(underscore, 36u) << "a UUID before it";

    const std::string first =
        ZPMessageComposeAttachments::newLocalTransientID(at + std::chrono::milliseconds(100));
    const std::string second =
        ZPMessageComposeAttachments::newLocalTransientID(at + std::chrono::milliseconds(900));
    EXPECT_NE(first.substr(0, 36), second.substr(0, 36));
    EXPECT_EQ(mailprocessing::ZPAttachmentFetcher::sortedAttachmentComposeIdsFromArray({second, first}),
              (std::vector<std::string>{first, second}));
}

// ---- reopened drafts ------------------------------------------------------------------------

class ReopenedAttachmentsTest : public test::OutboxServiceTest {
  protected:
    void SetUp() override {
        OutboxServiceTest::SetUp();
        savedIdiom_ = ui::Device::currentDevice().userInterfaceIdiom();
        ui::Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
        ui::ImageSource::setCurrent(std::make_shared<ui::BundleImageSource>(Bundle::main()));
        driver_ = std::make_unique<ui::TestDriver>();
        driver_->setFinishesAnimationsAtOnce(true);
    }
    void TearDown() override {
        ASSERT_TRUE(mailprocessing::ZPAttachmentFilesystemCache::sharedInstance().waitUntilIdle(
            std::chrono::seconds(30)));
        settleEngine();
        driver_.reset();
        ui::ImageSource::setCurrent(nullptr);
        ui::Device::currentDevice().setUserInterfaceIdiom(savedIdiom_);
        OutboxServiceTest::TearDown();
    }

    // An attachment the service holds with these bytes, on a draft in the
    // main context.
    std::shared_ptr<ZPAttachment> attachment(const std::shared_ptr<ZPMessage>& draft, const std::string& name,
                                             const char* mimeType, const Bytes& data,
                                             const std::string& composeId, const std::string& partId) {
        const auto [downloadUri, thumbnailUrl] =
            deliverServiceAttachment(name, "image", "png", std::string(data.begin(), data.end()));
        auto a = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(mainContext());
        a->setName(name);
        a->setMimeType(mimeType);
        a->setSize(static_cast<std::int64_t>(data.size()));
        a->setDownloadUri(downloadUri);
        a->setThumbnailUrl(thumbnailUrl);
        if (!composeId.empty()) a->setComposeId(composeId);
        a->setPartId(partId);
        draft->addAttachmentsObject(a);
        return a;
    }

    std::unique_ptr<ui::TestDriver> driver_;
    std::optional<UserInterfaceIdiom> savedIdiom_;
};

// Each attachment of the draft becomes an entry without data that carries
// its part id, in the draft's order; pictures show the image tile with the
// cache's thumbnail (the fallback for bytes that are no picture) and a
// remove button once it is in, as a picture added in compose, other files the file tile; none holds Send
// back; a record without a compose id gets one, saved.
TEST_F(ReopenedAttachmentsTest, ADraftsAttachmentsComeBackWithTheirThumbnails) {
    auto main = mainContext();
    auto draft = ZPMessage::zp_insertNewMessageInManagedObjectContext(main);
    const std::string text = "<html>no picture</html>";
    auto photo = attachment(draft, "photo.png", "image/png", pngBytes(400, 300), "PHOTO_1.0", "1.2");
    auto broken =
        attachment(draft, "broken.png", "image/png", Bytes(text.begin(), text.end()), "BROKEN_2.0", "1.3");
    auto minutes = attachment(draft, "minutes.pdf", "application/pdf", Bytes(10, 1), "", "1.4");
    ASSERT_TRUE(main->save());

    auto view = std::make_shared<ZPMessageComposeAttachmentView>(ui::Rect{0, 0, 320, 90});
    ZPMessageComposeAttachments attachments(view);
    attachments.setupAttachments(draft, ZPAttachmentOwnership::Own);

    const auto newId = minutes->composeId();
    ASSERT_TRUE(newId && !newId->empty()) << "given a compose id";
    EXPECT_FALSE(main->hasChanges()) << "and saved";
    EXPECT_FALSE(attachments.hasPendingAttachments());
    const auto& entries = attachments.collection()->attachmentData();
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& [id, name, part] : {std::tuple{std::string("PHOTO_1.0"), "photo.png", "1.2"},
                                         std::tuple{std::string("BROKEN_2.0"), "broken.png", "1.3"},
                                         std::tuple{*newId, "minutes.pdf", "1.4"}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(entries.count(id), 1u);
        EXPECT_EQ(entries.at(id).filename(), name);
        EXPECT_EQ(entries.at(id).partID(), part);
        EXPECT_TRUE(entries.at(id).data().empty());
        EXPECT_EQ(entries.at(id).sourceComposeID(), id) << "its own kept file";
    }
    auto* file =
        dynamic_cast<messageview::ZPAttachmentView*>(view->attachmentViewsByLocalID().at(*newId).get());
    ASSERT_NE(file, nullptr);
    EXPECT_NE(removeButtonOf(*file), nullptr);

    auto tileOf = [&](const std::string& id) {
        const ui::ViewPtr& holder = view->attachmentViewsByLocalID().at(id);
        return std::dynamic_pointer_cast<messageview::ZPImageAttachmentView>(holder->subviews().front());
    };
    ASSERT_TRUE(runMainUntil(
        [&] { return tileOf("PHOTO_1.0")->hasThumbnailData() && tileOf("BROKEN_2.0")->hasThumbnailData(); }));
    driver_->drain();
    const auto shown = tileOf("PHOTO_1.0")->thumbnailImageView().image();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size, (ui::Size{400, 300}));
    EXPECT_EQ(tileOf("BROKEN_2.0")->thumbnailImageView().image()->name,
              messageview::kZPAttachmentFallbackImageName);
    const ui::ViewPtr& holder = view->attachmentViewsByLocalID().at("PHOTO_1.0");
    EXPECT_NEAR(holder->frame().size.width, 106.67, 0.01);
    const ui::Button* button = removeButtonOf(*holder);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(ZPMessageComposeAttachmentView::associatedLocalTransientIDForButton(*button), "PHOTO_1.0");
    EXPECT_NEAR(button->frame().origin.x, 106.67 - 20, 0.01);
    // Nothing of the message screen's tile is left under the button: as a
    // picture added in compose, no size text and no strip.
    EXPECT_TRUE(tileOf("PHOTO_1.0")->fileSizeLabel().isHidden());
    ASSERT_TRUE(tileOf("PHOTO_1.0")->overlayLayer());
    EXPECT_TRUE(tileOf("PHOTO_1.0")->overlayLayer()->isHidden());
}

// The attachments of a message being forwarded come under compose ids of
// their own, in the original's order, each naming the original's kept file
// it comes from: the forward's save never writes the original's file.
TEST_F(ReopenedAttachmentsTest, AForwardsAttachmentsGetComposeIdsOfTheirOwnInTheOriginalsOrder) {
    auto main = mainContext();
    auto original = ZPMessage::zp_insertNewMessageInManagedObjectContext(main);
    attachment(original, "b.png", "image/png", pngBytes(40, 30), "B_9.0", "");
    attachment(original, "a.pdf", "application/pdf", Bytes(10, 1), "A_1.0", "1.3");
    ASSERT_TRUE(main->save());

    auto view = std::make_shared<ZPMessageComposeAttachmentView>(ui::Rect{0, 0, 320, 90});
    ZPMessageComposeAttachments attachments(view);
    attachments.setupAttachments(original, ZPAttachmentOwnership::CarriedFromAnother);
    const auto& entries = attachments.collection()->attachmentData();
    ASSERT_EQ(entries.size(), 2u);
    std::vector<std::string> ids;
    for (const auto& [id, entry] : entries) {
        EXPECT_NE(id, "B_9.0");
        EXPECT_NE(id, "A_1.0");
        ids.push_back(id);
    }
    // The engine sends them in the order of their ids' time parts.
    const auto sorted = mailprocessing::ZPAttachmentFetcher::sortedAttachmentComposeIdsFromArray(ids);
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(entries.at(sorted[0]).filename(), "b.png");
    EXPECT_EQ(entries.at(sorted[0]).sourceComposeID(), "B_9.0");
    EXPECT_EQ(entries.at(sorted[0]).partID(), "");
    EXPECT_EQ(entries.at(sorted[1]).filename(), "a.pdf");
    EXPECT_EQ(entries.at(sorted[1]).sourceComposeID(), "A_1.0");
    EXPECT_EQ(entries.at(sorted[1]).partID(), "1.3");
    EXPECT_EQ(view->attachmentViewsByLocalID().size(), 2u);
}

}  // namespace
}  // namespace pellam::messagecompose
