// The compose body field on the ui model, measured by the fixed fake
// (17-point text: 8.5 points a character, lines of 20.4 points) and with
// the quoted original on the recording web engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MessageCompose/Body/ZPMessageComposeBodyFieldView.h"
#include "MessageView/MailtoLink.h"
#include "platform/ui/Application.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"

namespace pellam::compose {
namespace {

// Drives the compose body field the way a screen and a user would and checks its height, caret,
// dirty flag, outgoing HTML and quoted original. The fixture puts a fixed text measurer and a
// recording web engine in place, so sizes come out as exact numbers and page loads can be read
// back. Tests set text through the field's setup calls, which stand for the screen, or through the
// driver's keys, pastes and taps, which stand for the user and need the field to be first
// responder. Heights are compared with sums built on this line height of 20.4 points, rounded up
// for the whole text.
constexpr double kLine = 17 * 1.2;

struct RecordingScreen : MessageComposeBodyFieldViewDelegate {
    int resized = 0;
    // Tests change this to move the right edge that the shown original has to reach; it need not
    // match the field's own width.
    ui::Rect parent{{0, 0}, {320, 480}};
    void bodyViewResized() override { ++resized; }
    ui::Rect frameOfParent() override { return parent; }
};

class BodyFieldTest : public ::testing::Test {
  protected:
    // The fakes go in before the field is made, so whatever it measures or creates from its
    // constructor on already uses them.
    BodyFieldTest() {
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
        ui::RecordingWebEngine::install();
        // The height of 200 does not last: the first test finds the field 80 high with its origin
        // and width kept.
        field = std::make_shared<ZPMessageComposeBodyFieldView>(ui::Rect{{0, 100}, {320, 200}});
        window->makeKeyAndVisible();
        window->addSubview(field);
        field->setDelegate(&screen);
    }
    // The screen is declared after the field and so is destroyed before it; clearing the delegate
    // first keeps the field from holding a dangling pointer. The engine factory and the measurer
    // are process-wide and would otherwise carry over into later tests.
    ~BodyFieldTest() override {
        field->setDelegate(nullptr);
        ui::WebView::setEngineFactory(nullptr);
        ui::TextMeasurer::setCurrent(nullptr);
    }
    // Gives the engine behind the field's web view, through which a test reads the loaded HTML,
    // reports a finished load with its content size, or plays a link click.
    ui::RecordingWebEngine& engine() { return ui::RecordingWebEngine::of(field->bodyWebView()); }
    double height() const { return field->frame().size.height; }
    // What the field should be for its whole text measured afresh: the
    // text's lines, the button's row and the gaps, 80 at least.
    double heightForWholeText() const {
        // The text stands 15 points in from either side, as the fields above.
        const double width = field->bodyTextView().bounds().size.width - 2 * 15;
        const std::size_t lines =
            ui::TextMeasurer::current()
                .lines(field->bodyText(), field->bodyTextView().font(), width, ui::LineBreakMode::WordWrap, 0)
                .size();
        // Empty text still counts as one line. One line gives 21 + 40 = 61 and is raised to 80;
        // three lines give 61.2, rounded up to 62, and so 102.
        return std::max(80.0,
                        std::ceil(static_cast<double>(std::max<std::size_t>(lines, 1)) * kLine) + 20 + 20);
    }

    // Members are built in this order and destroyed in reverse, so the home and the driver are
    // there before the window and the field and outlive them.
    test::TempHome home;
    ui::TestDriver driver;
    ui::WindowPtr window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    std::shared_ptr<ZPMessageComposeBodyFieldView> field;
    RecordingScreen screen;
};

TEST_F(BodyFieldTest, StartsEightyHighCleanAndWithoutTheOriginalsButton) {
    EXPECT_EQ(field->frame(), (ui::Rect{{0, 100}, {320, 80}}));
    EXPECT_FALSE(field->isDirty());
    EXPECT_TRUE(field->showOriginalButton().isHidden());
    EXPECT_TRUE(field->bodyWebView().isHidden());
    EXPECT_EQ(field->bodyWebView().contentKind(), ui::WebContentKind::Mail);
    EXPECT_EQ(field->showOriginalButton().currentTitle(), "Show Original");
    EXPECT_EQ(field->showOriginalButton().frame().size.width, 13 * 7.0);  // 13 characters at 14 points
}

TEST_F(BodyFieldTest, GrowsWithItsTextAndNotBelowEighty) {
    struct Case {
        const char* name;
        std::string text;
        int lines;
    };
    // 290 points between the insets hold 34 characters of 8.5 points.
    const Case cases[] = {
        {"empty", "", 1},
        {"one short line", "Hello", 1},
        {"two lines", "a\nb", 2},
        {"three lines", "a\nb\nc", 3},
        {"a final line feed opens a line", "a\nb\nc\n", 4},
        {"a long paragraph wraps", std::string(40, 'x') + " " + std::string(40, 'y') + " z", 4},
    };
    // In the last case neither 40-letter word fits a line of 34, so each breaks into 34 and 6, and
    // the z follows the second remainder: four lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field->setupBodyText(c.text);
        // Rounding is done once on the sum, not line by line: two lines are 40.8, so 41, and the
        // field is 81, just past the minimum. Rounding each line would give 42.
        const double text = std::ceil(c.lines * kLine);
        EXPECT_EQ(height(), std::max(80.0, text + 20 + 20));
        EXPECT_EQ(field->bodyTextView().frame().size.height, height());
        // The button stands 20 under the text, shown or not.
        EXPECT_EQ(field->showOriginalButton().frame().origin.y, text + 20);
    }
    EXPECT_GT(screen.resized, 0);
}

// Each edit measures only what it touched: whatever the user does, the
// field stays as tall as the text view's own measure of the whole text.
TEST_F(BodyFieldTest, HeightFollowsEveryKindOfEdit) {
    ASSERT_TRUE(field->becomeFirstResponder());
    // Compares the height the field reached edit by edit with a fresh measure of the whole text,
    // so an error carried over from an earlier edit shows at the next check.
    const auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(height(), heightForWholeText()) << "text: '" << field->bodyText() << "'";
    };
    // 58 characters against 34 a line, so the paragraph wraps once, after "first".
    driver.type("Dear Ann, the words of this first line run on past its end");
    check("typing that wraps");
    driver.key(ui::KeyPress::Key::Return);
    driver.key(ui::KeyPress::Key::Return);
    check("two line feeds at the end");
    driver.paste("one\ntwo\nthree " + std::string(50, 'w') + "\n");
    check("a paste of several paragraphs");
    field->bodyTextView().setSelectedRange({10, 0});
    driver.key(ui::KeyPress::Key::Return);
    check("a paragraph split in its middle");
    driver.key(ui::KeyPress::Key::Backspace);
    check("joined again");
    // The caret goes just behind the first line feed, so Backspace deletes that line feed and
    // merges the two paragraphs around it.
    const std::size_t nl = field->bodyText().find('\n');
    field->bodyTextView().setSelectedRange({nl + 1, 0});
    driver.key(ui::KeyPress::Key::Backspace);
    check("a paragraph joined to the one before");
    field->bodyTextView().setSelectedRange({3, 20});
    driver.paste("X\nY\nZ");
    check("a selection across paragraphs replaced");
    driver.key(ui::KeyPress::Key::SelectAll);
    driver.key(ui::KeyPress::Key::Backspace);
    check("everything deleted");
    // A fixed number here, so the end state does not rest on the helper's arithmetic alone.
    EXPECT_EQ(height(), 80);
}

TEST_F(BodyFieldTest, HeightFollowsRandomEditsAndAWidthChange) {
    ASSERT_TRUE(field->becomeFirstResponder());
    // The fixed seed makes a failing step repeatable, though the distributions may draw other
    // values with another standard library.
    std::mt19937 random(4711);
    const std::vector<std::string> pieces = {"a", " ", "\n", "word ", "\n\n", std::string(45, 'q'), "é"};
    for (int step = 0; step < 300; ++step) {
        // Offsets are drawn from the byte count, and é takes two bytes in UTF-8, so a range may
        // start or end inside one.
        const std::size_t size = field->bodyText().size();
        std::size_t from = std::uniform_int_distribution<std::size_t>(0, size)(random);
        // At most 30 bytes and never past the end; with the start at the end of the text the
        // length is 0, a plain caret.
        std::size_t length =
            std::uniform_int_distribution<std::size_t>(0, std::min<std::size_t>(size - from, 30))(random);
        field->bodyTextView().setSelectedRange({from, length});
        if (random() % 3 == 0) {
            driver.key(ui::KeyPress::Key::Backspace);
        } else {
            driver.paste(pieces[random() % pieces.size()]);
        }
        // Stops at the first step that differs, since later heights would build on the wrong one.
        ASSERT_EQ(height(), heightForWholeText())
            << "step " << step << ", text: '" << field->bodyText() << "'";
    }
    // At 200 wide, 170 points are left between the insets, room for 20 characters instead of 34,
    // so longer paragraphs wrap anew. The old height is passed in, and relayout has to work out
    // the new one.
    field->setFrame({{0, 100}, {200, field->frame().size.height}});
    field->relayout();
    EXPECT_EQ(height(), heightForWholeText());
}

TEST_F(BodyFieldTest, TextTheScreenSetsLeavesItCleanTheUsersEditsMakeItDirty) {
    field->setupBodyText("Prepopulated");
    EXPECT_FALSE(field->isDirty());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_FALSE(field->isDirty());
    driver.type("x");
    EXPECT_TRUE(field->isDirty());
    // Setting text neither raises the flag nor lowers it: once the user has typed, the field stays
    // dirty.
    field->setupBodyText("again");
    EXPECT_TRUE(field->isDirty());
}

TEST_F(BodyFieldTest, TheCaretStartsAboveTheSignaturesBlankLines) {
    // The setter itself puts three line feeds before the signature, which leaves the user blank
    // lines to write on.
    field->setupSignature("Sent from Pellam");
    EXPECT_EQ(field->bodyText(), "\n\n\nSent from Pellam");
    EXPECT_FALSE(field->isDirty());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(field->bodyTextView().selectedRange(), (ui::TextRange{0, 0}));
    driver.type("Hi");
    EXPECT_EQ(field->bodyText(), "Hi\n\n\nSent from Pellam");
    // Once the user has edited, starting again leaves the caret where the
    // text view puts it.
    ASSERT_TRUE(field->bodyTextView().resignFirstResponder());
    ASSERT_TRUE(field->becomeFirstResponder());
    driver.type("!");
    EXPECT_EQ(field->bodyText(), "Hi\n\n\nSent from Pellam!");
}

// A reopened text tapped at its end goes on there: the caret the screen
// puts at the start is not forced on a user who placed it.
TEST_F(BodyFieldTest, ATapPlacesTheCaretWhereTheUserTapped) {
    field->setupBodyText("line 1\n\nline 3");
    // Laid out first, because the tap point below is worked out from the text view's size.
    field->layoutIfNeeded();
    const ui::Rect text = field->bodyTextView().bounds();
    // Three lines take 62 of the view's 102 points, so this point, 90 down and near the right
    // edge, lies below the last line, and the caret belongs at the end of the text.
    driver.tap(field->bodyTextView(), {text.size.width - 10, text.size.height - 12});
    // Lets queued work run before typing, so a caret move put off until after the tap would show
    // up in the text.
    driver.drain();
    ASSERT_TRUE(field->bodyTextView().isFirstResponder());
    driver.type(" more");
    EXPECT_EQ(field->bodyText(), "line 1\n\nline 3 more");
}

// The HTML is made on the way out, while bodyText keeps the characters as typed. An entity typed
// as text has its ampersand escaped too, so the recipient reads the entity's characters and not
// the sign it stands for.
TEST_F(BodyFieldTest, TheTypedTextLeavesEscapedWithItsLineBreaks) {
    struct Case {
        std::string typed;
        std::string html;
    };
    const Case cases[] = {
        {"a<b", "a&lt;b"},
        {"x & y", "x &amp; y"},
        {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"one\ntwo\nthree\nfour", "one<br/>two<br/>three<br/>four"},
        {"&lt;", "&amp;lt;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        field->setupBodyText(c.typed);
        EXPECT_EQ(field->messageBody(), c.html);
        EXPECT_EQ(field->bodyText(), c.typed);
    }
}

TEST_F(BodyFieldTest, ShowingTheOriginalAddsItsHeightAndHidingTakesItAway) {
    field->setupBodyText("Thanks");
    field->setQuotedOriginal("<p>original</p>", std::string("text/html"));
    EXPECT_FALSE(field->showOriginalButton().isHidden());
    EXPECT_TRUE(field->bodyWebView().isHidden());
    // The reported content height sizes the web view even while it is hidden, but the field counts
    // it only once the original is shown, hence still 80.
    engine().finishLoad({320, 300});
    EXPECT_EQ(field->bodyWebView().frame().size.height, 300);
    EXPECT_EQ(height(), 80);

    // Narrower than the field's 320, so the check on the right edge below can only pass if the
    // width comes from the delegate's frame.
    screen.parent = {{0, 0}, {300, 480}};
    driver.tap(field->showOriginalButton());
    EXPECT_FALSE(field->bodyWebView().isHidden());
    EXPECT_EQ(field->showOriginalButton().currentTitle(), "Hide Original");
    const double text = std::ceil(kLine);
    // 21 for the text, 20 of gap, 20 for the button's row, 300 for the original and 20 below it:
    // 381.
    EXPECT_EQ(height(), text + 20 + 20 + 300 + 20);
    EXPECT_EQ(field->bodyWebView().frame().origin.y, text + 20 + 20);
    // From its inset to the screen's right edge: none of it cut off.
    EXPECT_EQ(field->bodyWebView().frame().origin.x + field->bodyWebView().frame().size.width, 300);
    // A turn widens the field and the screen: the original stays under its
    // button, out to the new edge.
    screen.parent = {{0, 0}, {480, 320}};
    field->setFrame({field->frame().origin, {480, field->frame().size.height}});
    field->relayout();
    EXPECT_EQ(field->bodyWebView().frame().origin.x, field->showOriginalButton().frame().origin.x);
    EXPECT_EQ(field->bodyWebView().frame().origin.x + field->bodyWebView().frame().size.width, 480);
    // Back to the narrow size, so the original has to shrink with the screen as well as grow.
    screen.parent = {{0, 0}, {300, 480}};
    field->setFrame({field->frame().origin, {300, field->frame().size.height}});
    field->relayout();

    driver.tap(field->showOriginalButton());
    EXPECT_TRUE(field->bodyWebView().isHidden());
    EXPECT_EQ(field->showOriginalButton().currentTitle(), "Show Original");
    EXPECT_EQ(height(), 80);
}

// A stranger's mail: shown in a mail view, a plain-text one as its text.
TEST_F(BodyFieldTest, TheOriginalIsShownAsMailAndPlainTextAsText) {
    const std::string hostile = "<script>alert(1)</script> a<b & c\nsecond line";
    // The mixed case and the charset parameter check that the type is recognised as plain text
    // regardless of either.
    field->setQuotedOriginal(hostile, std::string("Text/Plain; charset=utf-8"));
    ASSERT_EQ(engine().loads.size(), 1U);
    const std::string plain = engine().loads.back().html;
    EXPECT_EQ(plain.find("<script>"), std::string::npos) << plain;
    EXPECT_NE(plain.find("&lt;script&gt;alert(1)&lt;/script&gt; a&lt;b &amp; c\nsecond line"),
              std::string::npos)
        << plain;
    // The line feed in the escaped text stays a bare one, so this style is what makes it show as a
    // line break.
    EXPECT_NE(plain.find("white-space:pre-wrap"), std::string::npos) << plain;

    field->setQuotedOriginal("<p>Hello <b>there</b></p>", std::string("text/html"));
    const std::string html = engine().loads.back().html;
    // HTML goes in unescaped, inside the page the field wraps around it.
    EXPECT_NE(html.find("<p>Hello <b>there</b></p> </body></html>"), std::string::npos) << html;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(html.rfind("<html><body> <style>", 0), 0U) << html;
    EXPECT_EQ(field->bodyWebView().contentKind(), ui::WebContentKind::Mail);
}

TEST_F(BodyFieldTest, TheOriginalsLinksGoWhereABodysLinksGo) {
    auto opener = std::make_shared<ui::RecordingUrlOpener>();
    ui::Application::sharedApplication().setUrlOpener(opener);
    std::vector<messageview::MailtoLink> composed;
    // The composer is process-wide and holds a reference to the local vector, so it must not stay
    // set once this test is over.
    messageview::ZPWebViewManager::setComposer(
        [&](const messageview::MailtoLink& link) { composed.push_back(link); });
    field->setQuotedOriginal("<a href='https://example.test/'>x</a>", std::string("text/html"));
    engine().finishLoad({320, 100});

    // False means the web view does not follow the link itself. The web address goes to the
    // opener, the mailto link to the composer, and the script link to neither, which is why each
    // list below holds one entry.
    EXPECT_FALSE(engine().navigate("https://example.test/", ui::WebViewNavigationType::LinkClicked));
    EXPECT_FALSE(engine().navigate("mailto:ann@example.test", ui::WebViewNavigationType::LinkClicked));
    EXPECT_FALSE(engine().navigate("javascript:alert(1)", ui::WebViewNavigationType::LinkClicked));
    EXPECT_EQ(opener->opened, std::vector<std::string>{"https://example.test/"});
    ASSERT_EQ(composed.size(), 1U);
    EXPECT_EQ(composed[0].to, std::vector<std::string>{"ann@example.test"});
    // Still just the load of the original: no click has replaced it.
    EXPECT_EQ(engine().loads.size(), 1U);

    messageview::ZPWebViewManager::setComposer(nullptr);
    ui::Application::sharedApplication().setUrlOpener(nullptr);
}

}  // namespace
}  // namespace pellam::compose
