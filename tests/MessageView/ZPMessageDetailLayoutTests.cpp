// The message screen's arrangement on the ui model, measured by the fixed
// fake (a character is half its point size wide, a line 1.2 times it high):
// the header view by idiom, the block above the body, the attachment strip,
// a draft's continue-writing area and the toolbar shadow.
//
// Built as a phone screen 320 x 504 and a tablet's 768 x 960: the phone's
// header is 58 high with a subject line of 22 (17-point bold: 26 characters
// of 8.5 points in its 228), the tablet's 84 with one of 28 (22-point bold:
// 57 characters of 11 in its 632).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataModel/RecordsTestSupport.h"
#include "MessageView/Attachments/ZPAttachmentView.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "MessageView/ZPMessageHeaderView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::messageview {
namespace {

using ui::UserInterfaceIdiom;

// One line in either idiom; the long one takes three on a phone (24, 25
// and 13 characters) and two on a tablet (57 and 6).
constexpr const char* kShortSubject = "Lunch";
constexpr const char* kLongSubject = "Figures for the northern region and notes on every branch office";

// A store in a fresh home (attachments and messages are records), the ui
// model, the fixed measurer, and the idiom put back afterwards.
class IdiomTest : public test::RecordsTest {
  protected:
    IdiomTest() : savedIdiom_(ui::Device::currentDevice().userInterfaceIdiom()) {
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    }
    ~IdiomTest() override { ui::Device::currentDevice().setUserInterfaceIdiom(savedIdiom_); }
    static void setIdiom(UserInterfaceIdiom idiom) {
        ui::Device::currentDevice().setUserInterfaceIdiom(idiom);
    }

    ui::TestDriver driver_;
    std::optional<UserInterfaceIdiom> savedIdiom_;
};

// ---- the header view on its own -------------------------------------------------------------

using MessageHeaderViewTest = IdiomTest;

// The screen widens the header to its own width and heightens it for a
// wrapped subject: the buttons keep to the top right corner, the labels
// stretch and stay clear of them, the time stamp keeps under the subject.
TEST_F(MessageHeaderViewTest, EachIdiomsArrangementFollowsTheWidthAndHeightItIsGiven) {
    for (const auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        SCOPED_TRACE(idiom == UserInterfaceIdiom::Pad ? "tablet" : "phone");
        setIdiom(idiom);
        auto header = ZPMessageHeaderView::make();
        const ui::Rect built = header->frame();
        const double rightGap = built.size.width - header->starButton().frame().maxX();
        const ui::Rect read = header->unreadButton().frame();
        const ui::Rect star = header->starButton().frame();
        EXPECT_LT(read.maxX(), star.minX());
        EXPECT_LE(header->subjectLabel().frame().maxX(), read.minX());
        EXPECT_LE(header->timeStampLabel().frame().maxX(), read.minX());
        EXPECT_LE(header->subjectLabel().frame().maxY(), header->timeStampLabel().frame().minY());

        const ui::Rect subject = header->subjectLabel().frame();
        const ui::Rect time = header->timeStampLabel().frame();
        header->setFrame({0, 0, built.size.width + 200, built.size.height + 30});

        EXPECT_EQ(header->starButton().frame(),
                  (ui::Rect{star.minX() + 200, star.minY(), star.size.width, star.size.height}));
        EXPECT_EQ(header->unreadButton().frame(),
                  (ui::Rect{read.minX() + 200, read.minY(), read.size.width, read.size.height}));
        EXPECT_EQ(header->frame().size.width - header->starButton().frame().maxX(), rightGap);
        EXPECT_EQ(header->subjectLabel().frame(),
                  (ui::Rect{subject.minX(), subject.minY(), subject.size.width + 200, subject.size.height}));
        EXPECT_EQ(header->timeStampLabel().frame(),
                  (ui::Rect{time.minX(), time.minY() + 30, time.size.width + 200, time.size.height}));
    }
}

// At the height it is built with, the subject shows one line, cut; given
// two lines' height it shows two.
TEST_F(MessageHeaderViewTest, TheSubjectIsBoldAndWrapsOnlyIntoTheHeightItIsGiven) {
    for (const auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        SCOPED_TRACE(idiom == UserInterfaceIdiom::Pad ? "tablet" : "phone");
        setIdiom(idiom);
        auto header = ZPMessageHeaderView::make();
        ui::Label& subject = header->subjectLabel();
        EXPECT_EQ(subject.font().name, "HelveticaNeue-Bold");
        subject.setText(std::string(kLongSubject) + " " + kLongSubject + " " + kLongSubject);
        const auto oneLine = subject.displayedLines();
        ASSERT_EQ(oneLine.size(), 1u);
        EXPECT_NE(oneLine[0].find(ui::TextMeasurer::kEllipsis), std::string::npos);

        ui::Rect frame = subject.frame();
        frame.size.height *= 2;
        subject.setFrame(frame);
        EXPECT_EQ(subject.displayedLines().size(), 2u);
    }
}

// ---- the screen ------------------------------------------------------------------------------

// A message screen of the idiom, its view loaded and given the size a
// navigation controller would give it, over a message of the store.
class MessageDetailLayoutTest : public IdiomTest {
  protected:
    void SetUp() override {
        ui::RecordingWebEngine::install();
        account_ = test::makeAccount(mainContext(), "alex@pellam.test");
        inbox_ = test::makeFolder(account_, "Inbox", true);
        drafts_ = test::makeFolder(account_, "Draft", true);
    }
    void TearDown() override {
        screen_.reset();
        ui::WebView::setEngineFactory({});
        UserDefaults::standard().removeObjectForKey(kUserDefaultsMessageViewShowDetailsKey);
    }

    std::shared_ptr<ZPMessage> message(const std::shared_ptr<ZPFolder>& folder, const std::string& subject,
                                       const std::vector<std::int64_t>& attachmentSizes = {}) {
        auto m = test::makeMessage(folder, "m" + std::to_string(++made_));
        m->setSubject(subject);
        for (std::size_t i = 0; i < attachmentSizes.size(); ++i) {
            auto a = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(mainContext());
            a->setName("file-" + std::to_string(i) + ".pdf");
            a->setSize(attachmentSizes[i]);
            m->addAttachmentsObject(a);
        }
        return m;
    }

    ZPMessageDetailViewController& open(UserInterfaceIdiom idiom, const std::shared_ptr<ZPMessage>& m,
                                        bool details = false) {
        setIdiom(idiom);
        UserDefaults::standard().setBool(details, kUserDefaultsMessageViewShowDetailsKey);
        screen_ = std::make_shared<ZPMessageDetailViewController>(m, nullptr);
        const ui::Size size = idiom == UserInterfaceIdiom::Pad ? ui::Size{768, 960} : ui::Size{320, 504};
        screen_->view()->setFrame({{0, 0}, size});
        screen_->setShouldShowDetails(details);
        screen_->messageHeader().subjectLabel().setText(m->subject().value_or(""));
        screen_->layoutSubviews();
        return *screen_;
    }

    // A page loaded into the body whose content the height script measures
    // as `height`.
    static void givePage(ZPMessageDetailViewController& screen, double height) {
        ui::WebView& web = screen.messageBodyWebView().webView();
        auto& engine = ui::RecordingWebEngine::of(web);
        engine.cannedAnswers[kZPRockBottomMeasure] = std::to_string(height);
        web.loadHTMLString("<p>A body</p>", std::nullopt);
        engine.finishLoad({web.bounds().size.width, height});
        screen.layoutSubviews();
        engine.answerScripts();
        screen.layoutSubviews();
    }

    static std::vector<double> tileXs(const ZPMessageDetailViewController& screen) {
        std::vector<double> xs;
        for (const auto& tile : screen.attachmentViews()) xs.push_back(tile->frame().origin.x);
        return xs;
    }

    std::shared_ptr<ZPAccount> account_;
    std::shared_ptr<ZPFolder> inbox_, drafts_;
    std::shared_ptr<ZPMessageDetailViewController> screen_;
    int made_ = 0;
};

// Header and block heights, with no recipients and no attachments. The
// block: the header, its gap (6 on a phone), the subject hairline and 12,
// the participant line (20) or the recipient rows (7 with none), on a
// tablet 5 more, then 10, the details hairline. A subject wraps only with
// the details shown, and adds 6; the next pass starts from the built
// heights again.
TEST_F(MessageDetailLayoutTest, HeaderAndBlockHeightsBySubjectDetailsAndIdiom) {
    struct Case {
        UserInterfaceIdiom idiom;
        const char* subject;
        bool details;
        double subjectHeight, headerHeight, blockHeight;
    };
    const auto phone = UserInterfaceIdiom::Phone;
    const auto pad = UserInterfaceIdiom::Pad;
    const Case cases[] = {
        {phone, kLongSubject, true, 62, 104, 141},  // 58 + (62 - 22) + 6
        {phone, kShortSubject, true, 22, 58, 95},
        {phone, kLongSubject, false, 22, 58, 108},
        {phone, kShortSubject, false, 22, 58, 108},
        {pad, kLongSubject, true, 53, 115, 151},  // 84 + (53 - 28) + 6
        {pad, kShortSubject, true, 28, 84, 120},
        {pad, kLongSubject, false, 28, 84, 133},
        {pad, kShortSubject, false, 28, 84, 133},
    };
    std::shared_ptr<ZPMessage> lastMessage;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.idiom == pad ? "tablet, " : "phone, ") + c.subject +
                     (c.details ? ", details shown" : ", details hidden"));
        auto& screen = open(c.idiom, message(inbox_, c.subject), c.details);
        EXPECT_EQ(screen.messageHeader().subjectLabel().frame().size.height, c.subjectHeight);
        EXPECT_EQ(screen.messageHeader().frame().size.height, c.headerHeight);
        EXPECT_EQ(screen.topContainerView().frame().size.height, c.blockHeight);
        // The body view carries the block above the page.
        EXPECT_EQ(screen.messageBodyWebView().webView().pageView().frame().origin.y, c.blockHeight);

        // Laid out again with the other subject and back: nothing is left
        // behind by the pass before.
        screen.messageHeader().subjectLabel().setText(c.subject == kLongSubject ? kShortSubject
                                                                                : kLongSubject);
        screen.layoutSubviews();
        screen.messageHeader().subjectLabel().setText(c.subject);
        screen.layoutSubviews();
        EXPECT_EQ(screen.messageHeader().frame().size.height, c.headerHeight);
        EXPECT_EQ(screen.topContainerView().frame().size.height, c.blockHeight);
    }
}

// Three tiles fit a phone's 320 points (3 x 80 + 2 x 6 = 252) and a
// tablet's 740 (3 x 144 + 2 x 12 = 456): no edge image. Many do not: the
// right one shows until the strip is scrolled to its end, the left one from
// the first point scrolled.
TEST_F(MessageDetailLayoutTest, TheStripsTilesAndEdgeImages) {
    struct Case {
        UserInterfaceIdiom idiom;
        std::size_t tiles;
        std::vector<double> firstXs;
        double contentWidth, stripWidth;
    };
    const Case cases[] = {
        {UserInterfaceIdiom::Phone, 3, {0, 86, 172}, 252, 320},
        {UserInterfaceIdiom::Pad, 3, {0, 156, 312}, 456, 740},
        {UserInterfaceIdiom::Phone, 6, {0, 86, 172}, 510, 320},
        {UserInterfaceIdiom::Pad, 8, {0, 156, 312}, 1236, 740},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tiles) +
                     (c.idiom == UserInterfaceIdiom::Pad ? " on a tablet" : " on a phone"));
        auto& screen = open(c.idiom, message(inbox_, kShortSubject, std::vector<std::int64_t>(c.tiles, 100)));
        screen.loadAttachments();
        screen.layoutSubviews();
        ASSERT_EQ(screen.attachmentViews().size(), c.tiles);
        const auto xs = tileXs(screen);
        EXPECT_EQ(std::vector<double>(xs.begin(), xs.begin() + 3), c.firstXs);
        ui::ScrollView& strip = screen.attachmentScrollView();
        EXPECT_EQ(strip.contentSize().width, c.contentWidth);
        EXPECT_EQ(strip.bounds().size.width, c.stripWidth);
        EXPECT_TRUE(screen.attachmentScrollViewBoundaryLeft().isHidden());
        const bool overflows = c.contentWidth > c.stripWidth;
        EXPECT_EQ(screen.attachmentScrollViewBoundaryRight().isHidden(), !overflows);
        if (!overflows) continue;

        strip.setContentOffset({c.contentWidth - c.stripWidth - 1, 0});
        EXPECT_FALSE(screen.attachmentScrollViewBoundaryLeft().isHidden());
        EXPECT_FALSE(screen.attachmentScrollViewBoundaryRight().isHidden());
        strip.setContentOffset({c.contentWidth - c.stripWidth, 0});
        EXPECT_FALSE(screen.attachmentScrollViewBoundaryLeft().isHidden());
        EXPECT_TRUE(screen.attachmentScrollViewBoundaryRight().isHidden());
        strip.setContentOffset({0, 0});
        EXPECT_TRUE(screen.attachmentScrollViewBoundaryLeft().isHidden());
        EXPECT_FALSE(screen.attachmentScrollViewBoundaryRight().isHidden());
    }
}

// The strip sits under the details hairline and adds its height to the
// block (118 on a phone; 195 on a tablet, 14 in from either side).
TEST_F(MessageDetailLayoutTest, TheStripTakesItsPlaceInTheBlock) {
    auto& phone = open(UserInterfaceIdiom::Phone, message(inbox_, kShortSubject, {100}));
    EXPECT_FALSE(phone.attachmentContainerView().isHidden());
    EXPECT_EQ(phone.attachmentContainerView().frame(), (ui::Rect{0, 108, 320, 118}));
    EXPECT_EQ(phone.topContainerView().frame().size.height, 108 + 118);

    auto& pad = open(UserInterfaceIdiom::Pad, message(inbox_, kShortSubject, {100}));
    EXPECT_EQ(pad.attachmentContainerView().frame(), (ui::Rect{14, 133, 740, 195}));
    EXPECT_EQ(pad.attachmentScrollView().frame().origin.y, 41);
    EXPECT_EQ(pad.attachmentScrollViewBoundaryLeft().frame().origin.y, 36);
    EXPECT_EQ(pad.attachmentScrollViewBoundaryLeft().frame().size.height, 155);
    EXPECT_EQ(pad.topContainerView().frame().size.height, 133 + 195);

    auto& none = open(UserInterfaceIdiom::Phone, message(inbox_, kShortSubject));
    EXPECT_TRUE(none.attachmentContainerView().isHidden());
}

// Turned sideways, a phone's strip is 568 wide: four tiles (338) no longer
// reach past its right edge.
TEST_F(MessageDetailLayoutTest, AfterATurnTheEdgeImagesFollowTheStripsWidth) {
    auto& screen = open(UserInterfaceIdiom::Phone, message(inbox_, kShortSubject, {100, 100, 100, 100}));
    screen.loadAttachments();
    EXPECT_FALSE(screen.attachmentScrollViewBoundaryRight().isHidden());
    screen.view()->setFrame({0, 0, 568, 256});
    screen.layoutSubviews();
    EXPECT_EQ(screen.attachmentScrollView().bounds().size.width, 568);
    EXPECT_TRUE(screen.attachmentScrollViewBoundaryRight().isHidden());
    EXPECT_TRUE(screen.attachmentScrollViewBoundaryLeft().isHidden());
}

// The body fills the screen's view from its own top left corner, wherever
// the view itself sits (sliding in from the right while it is pushed).
TEST_F(MessageDetailLayoutTest, TheBodyFillsTheScreenWhereverTheScreenIsPlaced) {
    auto& screen = open(UserInterfaceIdiom::Phone, message(inbox_, kShortSubject));
    screen.view()->setFrame({320, 64, 320, 504});
    screen.layoutSubviews();
    EXPECT_EQ(screen.messageBodyWebView().frame(), (ui::Rect{0, 0, 320, 504}));
}

// The strip kept by someone after its screen went scrolls without telling
// the screen that is gone.
TEST_F(MessageDetailLayoutTest, AStripThatOutlivesItsScreenTellsNoOne) {
    auto& screen = open(UserInterfaceIdiom::Phone, message(inbox_, kShortSubject, {100, 100, 100, 100, 100}));
    screen.loadAttachments();
    auto strip = std::static_pointer_cast<ui::ScrollView>(screen.attachmentScrollView().shared_from_this());
    auto view = screen.view();
    ASSERT_NE(strip->delegate(), nullptr);
    screen_.reset();
    EXPECT_EQ(strip->delegate(), nullptr);
    strip->setContentOffset({50, 0});
}

// The count line: singular below two, the sizes of all attachments summed.
// A body loaded again for the same message brings no second set of tiles.
TEST_F(MessageDetailLayoutTest, TheCountLineNamesTheCountAndTheSummedSize) {
    struct Case {
        std::vector<std::int64_t> sizes;
        const char* line;
    };
    const Case cases[] = {
        {{1000}, "1 attachment, 1000B"},
        {{1024, 1024}, "2 attachments, 2.0KB"},
        {{1000, 2000, 3000}, "3 attachments, 5.9KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto& screen = open(UserInterfaceIdiom::Phone, message(inbox_, kShortSubject, c.sizes));
        screen.loadAttachments();
        EXPECT_EQ(screen.attachmentContainerInfoLabel().text(), c.line);
        screen.loadAttachments();
        std::size_t tilesInStrip = 0;
        for (const auto& view : screen.attachmentScrollView().subviews())
            if (dynamic_cast<ZPAttachmentView*>(view.get())) ++tilesInStrip;
        EXPECT_EQ(tilesInStrip, c.sizes.size());
        EXPECT_EQ(screen.attachmentViews().size(), c.sizes.size());
    }
}

// A draft: the continue-writing area from right under the details hairline
// to the bottom, its text (two lines of 18 at 15 points in 130) centred in
// a label 165 wide and 35 taller than the text.
TEST_F(MessageDetailLayoutTest, ADraftsContinueWritingAreaFillsTheRestOfTheScreen) {
    auto& screen = open(UserInterfaceIdiom::Phone, message(drafts_, kShortSubject));
    const double block = screen.topContainerView().frame().size.height;
    EXPECT_EQ(block, 108);
    EXPECT_EQ(screen.continueWritingView().frame(), (ui::Rect{0, 108, 320, 504 - 108}));
    EXPECT_EQ(screen.continueWritingLabel().frame(),
              (ui::Rect{(320 - 165) / 2.0, (396 - 71) / 2.0, 165, 71}));
}

// The block grows (the details shown make a long subject wrap: 108 to 141)
// while the body is scrolled: pulled down past the top or with some of the
// block in sight, the block's top stays where it was on the screen;
// scrolled past the block, the body in sight stays where it was.
TEST_F(MessageDetailLayoutTest, TheBlockGrowingWhileScrolledDoesNotJump) {
    struct Case {
        const char* what;
        double offset, offsetAfter;
    };
    const Case cases[] = {
        {"pulled down past the top", -20, -20},
        {"the block partly in sight", 30, 30},
        {"scrolled past the block", 300, 333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& screen = open(UserInterfaceIdiom::Phone, message(inbox_, kLongSubject));
        givePage(screen, 3000);
        ZPMessageWebView& body = screen.messageBodyWebView();
        ASSERT_EQ(screen.topContainerView().frame().size.height, 108);
        body.setContentOffset({0, c.offset});
        const auto onScreen = [&](const ui::View& view) {
            return view.frame().origin.y - body.contentOffset().y;
        };
        const double blockTop = onScreen(screen.topContainerView());
        const double pageTop = onScreen(body.webView().pageView());

        screen.setShouldShowDetails(true);
        screen.layoutSubviews();

        ASSERT_EQ(screen.topContainerView().frame().size.height, 141);
        EXPECT_EQ(body.contentOffset().y, c.offsetAfter);
        if (c.offset < 108) {
            EXPECT_EQ(onScreen(screen.topContainerView()), blockTop);
        } else {
            EXPECT_EQ(onScreen(body.webView().pageView()), pageTop);
        }
    }
}

// The shadow sits on the bottom edge (a tablet's 22 in from the sides) and
// goes exactly while the body is scrolled to its end.
TEST_F(MessageDetailLayoutTest, TheToolbarShadowGoesAtTheBottomAndComesBackAbove) {
    for (const auto idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
        SCOPED_TRACE(idiom == UserInterfaceIdiom::Pad ? "tablet" : "phone");
        auto& screen = open(idiom, message(inbox_, kShortSubject));
        givePage(screen, 3000);
        const ui::Size size = screen.view()->bounds().size;
        const ui::Rect shadow = screen.toolbarShadow().frame();
        EXPECT_EQ(shadow.maxY(), size.height);
        if (idiom == UserInterfaceIdiom::Pad) {
            EXPECT_EQ(shadow.origin.x, 22);
            EXPECT_EQ(shadow.size.width, size.width - 44);
        } else {
            EXPECT_EQ(shadow.size.width, size.width);
        }

        ZPMessageWebView& body = screen.messageBodyWebView();
        const double bottom = body.webView().scrollView().contentSize().height - size.height;
        ASSERT_GT(bottom, 0);
        body.setContentOffset({0, bottom - 1});
        EXPECT_FALSE(screen.toolbarShadow().isHidden());
        body.setContentOffset({0, bottom});
        EXPECT_TRUE(screen.toolbarShadow().isHidden());
        body.setContentOffset({0, bottom - 50});
        EXPECT_FALSE(screen.toolbarShadow().isHidden());
    }
}

}  // namespace
}  // namespace pellam::messageview
