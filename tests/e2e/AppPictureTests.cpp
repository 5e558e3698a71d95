// Pictures in the real compose screen, on a phone and on a tablet: picked
// through the attach button's sheet from a scripted photo library, offered
// to be scaled down once one is 1 MiB or more (the device turned while the
// offer shows), each size sent or kept as a draft; what the service gets
// (the uploads the request names, their names and types, the bytes and the
// picture's size) and the copy it keeps in Sent or Draft. Then the files a
// reopened draft, a forward and a reply start with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "Common/AttachmentLocalCache.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPMessage.h"
#include "Mailbox.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "Toolbars/ZPMessageViewToolbarUtility.h"
#include "e2e/AppScenario.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PlatformServices.h"
#include "platform/ui/TableView.h"
#include "platform/uigfx/QtImage.h"

namespace pellam::test {
namespace {

using messagecompose::ZPMessageComposeViewController;

constexpr const char* kKim = "kim@example.test";
constexpr std::size_t kOneMiB = 1048576;

// The photo library as the test plays it: each request is held until the
// test answers it.
struct ScriptedChooser : ui::ImageChooser {
    std::function<void(ui::ImageChoice)> pending;
    int asked = 0;
    void choosePicture(std::function<void(ui::ImageChoice)> done) override {
        ++asked;
        pending = std::move(done);
    }
};

// Noise in every channel: no encoder makes it much smaller than its pixels.
QImage noise(int width, int height, int noisyRows, std::uint32_t seed) {
    QImage pixels(width, height, QImage::Format_RGB32);
    pixels.fill(QColor(90, 120, 150));
    std::mt19937 random(seed);
    for (int y = 0; y < std::min(noisyRows, height); ++y) {
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = 0xff000000u | (random() & 0xffffffu);
    }
    return pixels;
}

std::size_t pngSize(const QImage& pixels) {
    return ui::pngRepresentation(*ui::imageFromQImage(pixels)).size();
}

// A picture whose PNG data, as the screen makes it, is exactly `bytes`
// long: noise rows up to a little under, then text chunks (short, so they
// stay uncompressed) make up the rest to the byte.
QImage pngOfExactly(std::size_t bytes, std::uint32_t seed) {
    const int width = 640, height = 560;
    int low = 0, high = height;  // the most noise rows that stay 200 bytes under
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (pngSize(noise(width, height, mid, seed)) + 200 <= bytes) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    const QImage base = noise(width, height, low, seed);
    std::vector<int> lengths;
    for (int round = 0; round < 40; ++round) {
        QImage padded = base;
        for (std::size_t i = 0; i < lengths.size(); ++i)
            padded.setText(QString("p%1").arg(i, 4, 10, QChar('0')), QString(lengths[i], QChar('x')));
        const auto size = static_cast<long long>(pngSize(padded));
        long long gap = static_cast<long long>(bytes) - size;
        if (gap == 0) return padded;
        if (gap >= 80) {
            lengths.insert(lengths.end(), static_cast<std::size_t>(gap / 80), 30);
            continue;
        }
        // Each chunk's text grows or shrinks by the byte, within 0..35.
        for (auto it = lengths.rbegin(); it != lengths.rend() && gap != 0; ++it) {
            const long long step = std::clamp<long long>(gap, -*it, 35 - *it);
            *it += static_cast<int>(step);
            gap -= step;
        }
        if (gap != 0) lengths.push_back(0);
    }
    return base;  // the caller's size check tells
}

Bytes bytesOf(const std::string& data) {
    return Bytes(data.begin(), data.end());
}

enum class Kind { PNG, JPEG, Other };

Kind kindOf(const std::string& data) {
    if (data.rfind("\x89PNG\r\n\x1a\n", 0) == 0) return Kind::PNG;
    if (data.rfind("\xff\xd8\xff", 0) == 0) return Kind::JPEG;
    return Kind::Other;
}

QSize sizeOf(const std::string& data) {
    return QImage::fromData(QByteArray(data.data(), static_cast<qsizetype>(data.size()))).size();
}

// One picture as the library hands it, and what the service is to get.
struct Picture {
    std::string name;      // the file's name in the library
    QImage pixels;         // what the library decoded
    std::string sentName;  // the attachment's name at the service
    std::string sentType;  // its content type there
    bool overTheLine;      // its data is 1 MiB or more
};

enum class Way { Send, Keep };

struct ResizeCase {
    const char* what;
    std::vector<Picture> pictures;
    std::optional<int> sheetButton;  // the resize sheet's answer; none: no sheet comes
    double ratio;                    // what the pictures over the line are scaled by
    Way way;
};

class AppPictureTest : public AppScenarioTest, public ::testing::WithParamInterface<ui::UserInterfaceIdiom> {
  protected:
    void SetUp() override {
        AppScenarioTest::SetUp();
        ui::ImagePickerController::setChooser(chooser_);
    }
    void TearDown() override {
        ui::ImagePickerController::setChooser(nullptr);
        AppScenarioTest::TearDown();
    }
    bool pad() const { return GetParam() == ui::UserInterfaceIdiom::Pad; }

    std::shared_ptr<ZPMessageComposeViewController> newMessage(const std::string& subject) {
        tapBarItem(list().navigationItem().rightBarButtonItem());
        auto c = waitForCompose();
        if (!c) return nullptr;
        typeTo(*c);
        driver_->tap(c->subjectView());
        driver_->drain();
        EXPECT_TRUE(driver_->type(subject));
        driver_->drain();
        return c;
    }
    void typeTo(ZPMessageComposeViewController& c) {
        driver_->tap(c.toTokenView().inputTextField());
        driver_->drain();
        EXPECT_TRUE(driver_->type(kKim));
        driver_->key(ui::KeyPress::Key::Return);
        driver_->drain();
    }
    void tapSheetButton(ui::ActionSheet& sheet, int index) {
        auto* button = sheet.buttonForIndex(index);
        ASSERT_NE(button, nullptr) << index;
        ASSERT_NE(driver_->tap(*button), nullptr) << "button " << index << " took no tap";
        driver_->drain();
    }
    // The attach button, the sheet's "Choose from library", and the
    // library's answer; waits until the picture is no longer pending.
    void attach(ZPMessageComposeViewController& c, const Picture& picture) {
        ASSERT_NE(driver_->tap(c.attachButton()), nullptr);
        driver_->drain();
        auto* sheet = c.cameraActionSheet();
        ASSERT_TRUE(sheet && sheet->isVisible()) << "no attach sheet";
        int library = -1;
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == localized("kChooseFromLibraryButtonTitle")) library = i;
        ASSERT_GE(library, 0);
        const int asked = chooser_->asked;
        ASSERT_NO_FATAL_FAILURE(tapSheetButton(*sheet, library));
        ASSERT_EQ(chooser_->asked, asked + 1) << "the library was not asked";
        auto answer = std::move(chooser_->pending);
        answer(ui::ImageChoice::picture(
            {ui::imageFromQImage(picture.pixels), "file:///pictures/" + picture.name, picture.name}));
        ASSERT_TRUE(waitUntil([&] { return !c.attachments().hasPendingAttachments(); }))
            << picture.name << " stayed pending";
        driver_->drain();
    }
    // The device turned, and back at the next call.
    void turn() {
        turned_ = !turned_;
        driver_->rotate(turned_ ? ui::DeviceOrientation::LandscapeLeft : ui::DeviceOrientation::Portrait);
        driver_->advance(1);
        driver_->drain();
    }

    std::size_t countOf(const std::string& action) { return service_->requestCount(action); }
    testservice::Message serviceMessage(const std::string& fid, const std::string& subject) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            testservice::Message found;
            mailbox.account(kEmail)->folder(fid)->forEach([&](const testservice::Message& m) {
                if (m.subject == subject) found = m;
            });
            return found;
        });
    }
    std::optional<testservice::Upload> upload(const std::string& id) {
        return service_->withMailbox(
            [&](testservice::Mailbox& mailbox) -> std::optional<testservice::Upload> {
                const auto& uploads = mailbox.account(kEmail)->uploads;
                const auto it = uploads.find(id);
                if (it == uploads.end()) return std::nullopt;
                return it->second;
            });
    }
    // The file references of the last request of that name.
    std::vector<std::string> references(const std::string& action) {
        std::vector<std::string> out;
        const auto all = service_->requests(action);
        if (all.empty()) return out;
        const auto& body = all.back().params["message"]["simplebody"];
        if (body.contains("attachment"))
            for (const auto& a : body["attachment"]) out.push_back(a.value("attachment", ""));
        return out;
    }

    // ---- the message screen (reply and forward) ---------------------------------------------------
    int rowOf(const std::string& mid) {
        const auto rows = storeRows(list().currentFolderID());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].mid == mid) return static_cast<int>(i);
        return -1;
    }

    std::shared_ptr<ScriptedChooser> chooser_ = std::make_shared<ScriptedChooser>();
    bool turned_ = false;
};

// ---- the offer to scale pictures down --------------------------------------------------------

TEST_P(AppPictureTest, EachSizeOfTheResizeSheetReachesTheServiceAsChosenAndNamedAsItsBytes) {
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));

    // The data the screen makes of each: a ".png" is PNG, anything else JPEG.
    const QImage underTheLine = pngOfExactly(kOneMiB - 1, 1);
    const QImage onTheLine = pngOfExactly(kOneMiB, 2);
    const QImage photo = noise(900, 700, 700, 3);
    ASSERT_EQ(pngSize(underTheLine), kOneMiB - 1);
    ASSERT_EQ(pngSize(onTheLine), kOneMiB);
    ASSERT_GE(ui::jpegRepresentation(*ui::imageFromQImage(photo), 1.0).size(), kOneMiB);

    const Picture under{"under.png", underTheLine, "under.png", "image/png", false};
    const Picture exact{"exact.PNG", onTheLine, "exact.PNG", "image/png", true};
    const Picture heic{"IMG_0001.heic", photo, "IMG_0001.jpg", "image/jpeg", true};
    const Picture jpeg{"hill.jpeg", photo, "hill.jpeg", "image/jpeg", true};
    const ResizeCase cases[] = {
        {"1,048,575 bytes sent: no sheet", {under}, std::nullopt, 1.0, Way::Send},
        {"1,048,575 bytes kept: no sheet", {under}, std::nullopt, 1.0, Way::Keep},
        {"1,048,576 bytes, small, sent", {exact}, 0, 0.3, Way::Send},
        {"a HEIC, medium, kept", {heic}, 1, 0.7, Way::Keep},
        {"a HEIC, actual size, sent", {heic}, 2, 1.0, Way::Send},
        {"a JPEG and one under the line, small, kept", {jpeg, under}, 0, 0.3, Way::Keep},
        {"1,048,576 bytes, medium, sent", {exact}, 1, 0.7, Way::Send},
        {"1,048,576 bytes, actual size, kept", {exact}, 2, 1.0, Way::Keep},
    };
    int n = 0;
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string subject = "Pictures " + std::to_string(++n);
        auto screen = newMessage(subject);
        ASSERT_TRUE(screen);
        for (const Picture& p : c.pictures) ASSERT_NO_FATAL_FAILURE(attach(*screen, p));
        EXPECT_EQ(screen->attachmentView().numberOfThumbnails(), c.pictures.size());

        const std::string action = c.way == Way::Send ? "SendMessage" : "SaveMessage";
        const std::size_t before = countOf(action);
        if (c.way == Way::Send) {
            ASSERT_TRUE(screen->sendButton() && screen->sendButton()->isEnabled());
            driver_->tap(*screen->sendButton());
        } else {
            tapBarItem(screen->navigationItem().leftBarButtonItem());
            ASSERT_TRUE(screen->draftActionSheet()) << "no sheet for a changed message";
            ASSERT_TRUE(tapText(localized("kSaveButtonTitle")));
        }
        driver_->drain();
        if (c.sheetButton) {
            auto sheet = screen->resizeImageActionSheet();
            ASSERT_TRUE(sheet && sheet->isVisible()) << "no resize sheet";
            const int tag = c.way == Way::Send ? messagecompose::kResizeBeforeSendActionSheetTag
                                               : messagecompose::kResizeBeforeDraftActionSheetTag;
            EXPECT_EQ(sheet->tag(), tag);
            // The device turns while the offer shows: it shows again, the same.
            turn();
            sheet = screen->resizeImageActionSheet();
            ASSERT_TRUE(sheet && sheet->isVisible()) << "the turn lost the resize sheet";
            EXPECT_EQ(sheet->tag(), tag);
            EXPECT_EQ(sheet->buttonTitleAtIndex(0), localized("kPictureResizerSmallSize"));
            EXPECT_EQ(sheet->buttonTitleAtIndex(1), localized("kPictureResizerMediumSize"));
            EXPECT_EQ(sheet->buttonTitleAtIndex(2), localized("kPictureResizerActualSize"));
            EXPECT_EQ(sheet->cancelButtonIndex(), 3);
            EXPECT_EQ(countOf(action), before) << "it went before the sheet was answered";
            ASSERT_NO_FATAL_FAILURE(tapSheetButton(*sheet, *c.sheetButton));
        } else {
            EXPECT_FALSE(screen->resizeImageActionSheet()) << "a resize sheet under the line";
        }
        screen.reset();
        ASSERT_TRUE(waitForComposeClosed());
        const std::string fid = c.way == Way::Send ? kSentFolderID : kDraftFolderID;
        ASSERT_TRUE(waitUntil([&] {
            return countOf(action) > before &&
                   serviceMessage(fid, subject).attachments.size() == c.pictures.size();
        })) << subject
            << " never reached " << fid;
        EXPECT_EQ(countOf(action), before + 1);

        // The request names one upload a picture, in the order picked; each
        // upload, and the service's copy, is what the choice made of it.
        const auto refs = references(action);
        ASSERT_EQ(refs.size(), c.pictures.size());
        const auto copy = serviceMessage(fid, subject);
        for (std::size_t i = 0; i < c.pictures.size(); ++i) {
            const Picture& p = c.pictures[i];
            SCOPED_TRACE(p.name);
            ASSERT_EQ(refs[i].rfind("upload://", 0), 0u) << refs[i];
            const auto sent = upload(refs[i].substr(9));
            ASSERT_TRUE(sent) << "no upload " << refs[i];
            EXPECT_EQ(sent->name, p.sentName);
            EXPECT_EQ(sent->contentType, p.sentType);
            EXPECT_EQ(kindOf(sent->data), p.sentType == "image/png" ? Kind::PNG : Kind::JPEG)
                << "the bytes are not what the name says";
            const double ratio = p.overTheLine ? c.ratio : 1.0;
            const QSize want(static_cast<int>(std::lround(p.pixels.width() * ratio)),
                             static_cast<int>(std::lround(p.pixels.height() * ratio)));
            EXPECT_EQ(sizeOf(sent->data), want);
            if (ratio == 1.0) {
                // Untouched: the very data the screen made when it was picked.
                const auto image = ui::imageFromQImage(p.pixels);
                const Bytes made = p.sentType == "image/png" ? ui::pngRepresentation(*image)
                                                             : ui::jpegRepresentation(*image, 1.0);
                EXPECT_TRUE(bytesOf(sent->data) == made) << "the picture was changed";
            }
            const auto& kept = copy.attachments.at(i);
            EXPECT_EQ(kept.name, p.sentName);
            EXPECT_EQ(kept.type + "/" + kept.subtype, p.sentType);
            EXPECT_TRUE(kept.data == sent->data) << "the copy in " << fid << " is not what was uploaded";
        }
        if (turned_) turn();
        checkpoint(std::string("pictures: ") + c.what);
    }
}

// ---- files a message starts with ------------------------------------------------------------

// A picture and a document on the service: the picture's thumbnail comes
// from the service, the document is a name tile.
std::vector<testservice::StoredAttachment> pictureAndDocument() {
    return {{"", "", "beach.png", "image", "png", testservice::tinyPng()},
            {"", "", "route.txt", "text", "plain", "A to B by the coast"}};
}

// A message's files by name, with their bytes (the service keeps no order
// for files that carry no time of their own).
std::map<std::string, std::string> filesOf(const testservice::Message& m) {
    std::map<std::string, std::string> out;
    for (const auto& a : m.attachments) out[a.name] = a.data;
    return out;
}
std::map<std::string, std::string> bothFiles() {
    testservice::Message m;
    m.attachments = pictureAndDocument();
    return filesOf(m);
}

TEST_P(AppPictureTest, AReopenedDraftWithAPictureAndADocumentCanBeSentAtOnce) {
    testservice::Message draft;
    draft.from = {kEmail, "Alex Doe"};
    draft.to = {{kKim, "Kim Lee"}};
    draft.subject = "Beach and route";
    draft.body = "Both files.";
    draft.attachments = pictureAndDocument();
    deliverOnService(kDraftFolderID, {draft});
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));
    ASSERT_TRUE(showFolder(localized("kDraftsSideBarTitle"), kDraftFolderID));
    int row = -1;
    const auto rows = storeRows(kDraftFolderID);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].subject == "Beach and route") row = static_cast<int>(i);
    ASSERT_GE(row, 0) << "the Drafts list has no Beach and route";
    if (pad()) {
        ASSERT_TRUE(openRow(row));
        ASSERT_TRUE(waitUntil([&] { return !shownPage().empty(); }));
        finishBodyLoad();
        ASSERT_TRUE(messageScreen());
        driver_->tap(messageScreen()->continueWritingView());
    } else {
        auto* cell = list().tableView().cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell);
        driver_->tap(*cell);
    }
    driver_->drain();
    auto c = waitForCompose();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->currentMessage());
    // Send is on as soon as the screen shows: stored pictures never join
    // the pending ones.
    EXPECT_FALSE(c->attachments().hasPendingAttachments());
    ASSERT_TRUE(c->sendButton());
    EXPECT_TRUE(c->sendButton()->isEnabled()) << "the stored picture holds Send back";
    EXPECT_EQ(c->attachments().collection()->attachmentData().size(), 2u);
    EXPECT_EQ(c->attachmentView().numberOfThumbnails(), 2u);
    checkpoint("a reopened draft with a picture and a document");

    // Their data is on the service: nothing to offer to scale down.
    EXPECT_FALSE(c->attachments().collection()->shouldResizeAttachments());

    // Sent as it is, both files go with it from the saved copy.
    driver_->tap(*c->sendButton());
    driver_->drain();
    c.reset();
    ASSERT_TRUE(waitForComposeClosed());
    ASSERT_TRUE(waitUntil([&] { return !serviceMessage(kSentFolderID, "Beach and route").mid.empty(); }))
        << "the reopened draft never reached Sent";
    EXPECT_EQ(filesOf(serviceMessage(kSentFolderID, "Beach and route")), bothFiles());
    ASSERT_TRUE(waitUntil([&] { return storeRows(kOutboxFolderID).empty(); })) << "it stayed in the Outbox";
}

TEST_P(AppPictureTest, AForwardStartsWithBothFilesOfItsOriginalAndAReplyWithNone) {
    testservice::Message letter;
    letter.from = {"sam@pellam.test", "Sam Reed"};
    letter.to = {{kEmail, "Alex Doe"}};
    letter.subject = "Beach and route";
    letter.body = "The original text.";
    letter.attachments = pictureAndDocument();
    const std::string mid = deliverOnService(kInboxFolderID, {letter}).front();
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));
    ASSERT_TRUE(openRow(rowOf(mid)));
    finishBodyLoad();

    struct Case {
        const char* choice;
        std::size_t files;
    };
    for (const Case& k : {Case{"Reply", 0}, Case{"Forward", 2}}) {
        SCOPED_TRACE(k.choice);
        auto c = answerFromToolbar(k.choice);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->attachments().collection()->attachmentData().size(), k.files);
        EXPECT_EQ(c->attachmentView().numberOfThumbnails(), k.files);
        EXPECT_FALSE(c->attachments().hasPendingAttachments());
        if (!c->toTokenView().lozenges().size()) typeTo(*c);
        ASSERT_TRUE(c->sendButton() && c->sendButton()->isEnabled());
        const std::size_t before = service_->requests().size();
        driver_->tap(*c->sendButton());
        driver_->drain();
        c.reset();
        ASSERT_TRUE(waitForComposeClosed());
        const std::string subject =
            std::string(k.choice == std::string("Reply") ? "Re: " : "Fwd: ") + "Beach and route";
        ASSERT_TRUE(waitUntil([&] {
            return service_->requests().size() > before &&
                   !serviceMessage(kSentFolderID, subject).mid.empty();
        })) << subject
            << " never reached Sent";
        EXPECT_EQ(filesOf(serviceMessage(kSentFolderID, subject)),
                  (k.files ? bothFiles() : std::map<std::string, std::string>{}));
    }
}

// A picture sent from here, its copy opened in Sent and forwarded: the
// forward goes with the very bytes that were sent, and the sent copy's own
// file (what its attachment is uploaded and shown from) is left as it was.
// One idiom: the files do not depend on it.
class AppForwardSentPictureTest : public AppPictureTest {};

TEST_P(AppForwardSentPictureTest, AForwardOfASentPictureSendsItsBytesAndLeavesTheSentCopysFileAlone) {
    useRecordingWebEngine();
    ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));
    const Picture sunset{"sunset.png", noise(64, 48, 48, 7), "sunset.png", "image/png", false};
    auto c = newMessage("Sunset");
    ASSERT_TRUE(c);
    ASSERT_NO_FATAL_FAILURE(attach(*c, sunset));
    ASSERT_NO_FATAL_FAILURE(tapSend(*c));
    c.reset();
    ASSERT_TRUE(waitForComposeClosed());
    ASSERT_TRUE(waitUntil([&] {
        return serviceMessage(kSentFolderID, "Sunset").attachments.size() == 1 &&
               storeRows(kOutboxFolderID).empty();
    })) << "the picture never reached Sent";
    const std::string original = serviceMessage(kSentFolderID, "Sunset").attachments[0].data;
    EXPECT_EQ(kindOf(original), Kind::PNG);

    ASSERT_TRUE(showFolder(localized("kSentSideBarTitle"), kSentFolderID));
    std::string mid;
    for (const auto& row : storeRows(kSentFolderID))
        if (row.subject == "Sunset") mid = row.mid;
    ASSERT_FALSE(mid.empty()) << "no Sunset in Sent";
    // The sent copy's file, as this device keeps it.
    const auto keptFile = [&]() -> std::optional<Bytes> {
        return inFreshContext([&](const ContextPtr& context) -> std::optional<Bytes> {
            store::FetchRequest request(datamodel::kEntityMessage);
            request.predicate =
                store::Predicate::parse("mid = %@ AND folder.fid = %@",
                                        {store::Value(mid), store::Value(std::string(kSentFolderID))})
                    .value();
            const auto found = context->fetch(request);
            if (!found || found->empty()) return std::nullopt;
            const auto message = recordCast<ZPMessage>(found->front());
            if (message->attachments().size() != 1) return std::nullopt;
            const auto composeId = message->attachments().front()->composeId();
            if (!AttachmentLocalCache::localCacheExists(composeId)) return std::nullopt;
            return AttachmentLocalCache::dataCachedLocally(*composeId);
        });
    };
    const auto before = keptFile();

    ASSERT_TRUE(openRow(rowOf(mid)));
    finishBodyLoad();
    c = answerFromToolbar("Forward");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->attachmentView().numberOfThumbnails(), 1u);
    typeTo(*c);
    checkpoint("a sent picture forwarded");
    const std::size_t uploads = countOf("upload");
    ASSERT_NO_FATAL_FAILURE(tapSend(*c));
    c.reset();
    ASSERT_TRUE(waitForComposeClosed());
    ASSERT_TRUE(waitUntil([&] {
        return serviceMessage(kSentFolderID, "Fwd: Sunset").attachments.size() == 1 &&
               storeRows(kOutboxFolderID).empty();
    })) << "the forward never reached Sent";
    EXPECT_TRUE(serviceMessage(kSentFolderID, "Fwd: Sunset").attachments[0].data == original)
        << "the forward did not send the picture that was sent";
    for (const auto& ref : references("Forward")) {
        if (ref.rfind("upload://", 0) != 0) continue;
        const auto sent = upload(ref.substr(9));
        ASSERT_TRUE(sent);
        EXPECT_TRUE(sent->data == original) << "an upload of other bytes: " << sent->data.size() << " bytes";
    }
    EXPECT_LE(countOf("upload"), uploads + 1);
    EXPECT_EQ(keptFile(), before) << "the sent copy's file changed";
}

INSTANTIATE_TEST_SUITE_P(Idioms, AppForwardSentPictureTest, ::testing::Values(ui::UserInterfaceIdiom::Phone),
                         [](const ::testing::TestParamInfo<ui::UserInterfaceIdiom>&) {
                             return std::string("Phone");
                         });

const auto kIdiomName = [](const ::testing::TestParamInfo<ui::UserInterfaceIdiom>& info) {
    return info.param == ui::UserInterfaceIdiom::Pad ? std::string("Tablet") : std::string("Phone");
};
INSTANTIATE_TEST_SUITE_P(Idioms, AppPictureTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         kIdiomName);

}  // namespace
}  // namespace pellam::test
