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
#include "MessageView/ZPAttachmentPlaceholderView.h"
#include "MessageView/ZPMessageHeaderView.h"
#include "platform/ui/Device.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::messageview {
namespace {

using ui::UserInterfaceIdiom;

// One line in either idiom; the long one (81 characters) takes two.
constexpr const char* kShortSubject = "Lunch";
constexpr const char* kLongSubject =
    "The quarterly figures for the northern region are in, with notes on every branch";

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
        subject.setText(std::string(kLongSubject) + " " + kLongSubject);
        const auto oneLine = subject.displayedLines();
        ASSERT_EQ(oneLine.size(), 1u);
        EXPECT_NE(oneLine[0].find(ui::TextMeasurer::kEllipsis), std::string::npos);

        ui::Rect frame = subject.frame();
        frame.size.height *= 2;
        subject.setFrame(frame);
        EXPECT_EQ(subject.displayedLines().size(), 2u);
    }
}

// The stand-in tile: the file's name, cut in its middle when long so that
// its extension still shows, and its size, in either idiom's square.
TEST_F(MessageHeaderViewTest, ThePlaceholderTileShowsTheFilesNameAndSize) {
    struct Case {
        double side;
        const char* name;
        std::int64_t size;
        const char* sizeText;
    };
    const Case cases[] = {
        {80, "notes.txt", 900, "900B"},
        {144, "minutes.pdf", 1536, "1.5KB"},
        {80, "the-very-long-name-of-a-quarterly-report-final-version.xlsx", 3 * 1024 * 1024, "3.0MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(mainContext());
        attachment->setName(c.name);
        attachment->setSize(c.size);
        ZPAttachmentPlaceholderView tile({0, 0, c.side, c.side}, *attachment);
        EXPECT_EQ(tile.sizeLabel().text(), c.sizeText);
        EXPECT_EQ(tile.nameLabel().text(), c.name);
        const auto lines = tile.nameLabel().displayedLines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string& shown = lines[0];
        EXPECT_EQ(shown.substr(shown.size() - 4), std::string(c.name).substr(std::string(c.name).size() - 4));
        for (const auto* label : {&tile.nameLabel(), &tile.sizeLabel()}) {
            EXPECT_LE(label->frame().maxY(), c.side);
            EXPECT_GE(label->frame().minX(), 0);
            EXPECT_LE(label->frame().maxX(), c.side);
        }
    }
}

}  // namespace
}  // namespace pellam::messageview
