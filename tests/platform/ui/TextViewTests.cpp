#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

using namespace pellam;
using namespace pellam::ui;

namespace {

using Log = std::vector<std::string>;

class TextViewRecorder : public TextViewDelegate {
  public:
    explicit TextViewRecorder(Log& log) : log_(log) {}
    bool textViewShouldBeginEditing(TextView&) override { return note("should begin", true); }
    void textViewDidBeginEditing(TextView&) override { log_.push_back("did begin"); }
    bool textViewShouldEndEditing(TextView&) override { return note("should end", true); }
    void textViewDidEndEditing(TextView&) override { log_.push_back("did end"); }
    bool textViewShouldChangeTextInRange(TextView&, TextRange r, const std::string& s) override {
        return note("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'",
                    s != "!");
    }
    void textViewDidChange(TextView& v) override { log_.push_back("did change to '" + v.text() + "'"); }
    void textViewDidChangeSelection(TextView& v) override {
        log_.push_back("selection " + std::to_string(v.selectedRange().location));
    }

  private:
    bool note(const std::string& what, bool answer) {
        log_.push_back(what);
        return answer;
    }
    Log& log_;
};

// A 100 pt wide view in 12 pt text: the fixed measurer gives 6 pt per
// character and 14.4 pt lines, so 15 characters fit the 90 pt between the
// paddings.
struct Editor {
    Editor() {
        window->makeKeyAndVisible();
        window->addSubview(view);
        view->setDelegate(delegate);
        for (const char* name : {kTextViewTextDidBeginEditingNotification, kTextViewTextDidChangeNotification,
                                 kTextViewTextDidEndEditingNotification})
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, view.get(), [this](const Notification& n) { log.push_back(n.name); }));
    }
    ~Editor() {
        for (auto t : tokens) NotificationCenter::defaultCenter().removeObserver(t);
    }
    TestDriver driver;
    Log log;
    WindowPtr window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    std::shared_ptr<TextView> view = std::make_shared<TextView>(Rect{0, 0, 100, 50});
    std::shared_ptr<TextViewRecorder> delegate = std::make_shared<TextViewRecorder>(log);
    std::vector<NotificationCenter::Token> tokens;
};

TEST(TextView, ContentHeightFollowsTheLinesTheTextTakes) {
    struct Case {
        const char* name;
        std::string text;
        double height;
    };
    const Case cases[] = {
        {"empty: the caret's line", "", 31},
        {"one line", "hello", 31},
        {"a final line feed opens a line", "a\n", 45},
        {"a word too long for a line wraps inside", std::string(30, 'x'), 45},
        {"words wrap at spaces", "aaaaaaaaaa bbbbbbbbbb", 45},
        {"an empty line between", "a\n\nb", 60},
    };
    Editor e;
    for (const Case& c : cases) {
        e.view->setText(c.text);
        EXPECT_EQ(e.view->contentSize(), (Size{100, c.height})) << c.name;
    }
}

// With insets of its own the text, the caret and a tap's place all move in
// by them, and lines break that much sooner: with 10 pt at either side the
// 100 pt view holds 70 pt of text, 11 characters of the fixed measurer's.
TEST(TextView, TheTextContainerInsetMovesTheTextAndNarrowsItsLines) {
    Editor e;
    e.view->setTextContainerInset({2, 10, 4, 10});
    e.view->setText("abcdefghijkl mn");
    ASSERT_TRUE(e.view->becomeFirstResponder());
    e.driver.drain();
    EXPECT_EQ(e.view->textWidth(), 70);
    EXPECT_EQ(e.view->contentSize().height, std::ceil(2 * 14.4) + 2 + 4) << "two lines";
    e.driver.tap(*e.window, {15 + 7, 2 + 3});  // just past the first character's middle
    EXPECT_EQ(e.view->selectedRange(), (TextRange{1, 0}));
    EXPECT_EQ(e.view->caretRect().origin, (Point{15 + 6, 2}));
}

TEST(TextView, EditingGoesThroughTheDelegate) {
    Editor e;
    e.view->setText("hi");
    EXPECT_TRUE(e.log.empty());
    ASSERT_TRUE(e.view->becomeFirstResponder());
    e.driver.type("!");
    e.driver.key(KeyPress::Key::Return);
    e.driver.paste("a\r\nb");
    e.driver.key(KeyPress::Key::Backspace);
    e.driver.key(KeyPress::Key::Left);
    EXPECT_EQ(e.view->text(), "hi\na\n");
    ASSERT_TRUE(e.view->resignFirstResponder());
    const std::string changed = kTextViewTextDidChangeNotification;
    EXPECT_EQ(e.log,
              (Log{"should begin", "did begin", kTextViewTextDidBeginEditingNotification,
                   "change 2,0 '!'",  // refused
                   "change 2,0 '\n'", "did change to 'hi\n'", changed, "change 3,0 'a\nb'",
                   "did change to 'hi\na\nb'", changed, "change 5,1 ''", "did change to 'hi\na\n'", changed,
                   "selection 4", "should end", "did end", kTextViewTextDidEndEditingNotification}));
}

TEST(TextView, TheCaretStandsWhereTheTextEndsAndATapMovesIt) {
    Editor e;
    e.view->setText("ab\ncd");
    ASSERT_TRUE(e.view->becomeFirstResponder());
    e.driver.drain();
    const View& caret = *e.view->subviews().back();
    EXPECT_FALSE(caret.isHidden());
    EXPECT_EQ(caret.frame().origin, (Point{5 + 12, 8 + 14.4}));
    e.driver.tap(*e.window, {5 + 7, 8 + 3});  // just past the first character's middle
    EXPECT_EQ(e.view->selectedRange(), (TextRange{1, 0}));
    EXPECT_EQ(caret.frame().origin, (Point{5 + 6, 8}));

    e.view->setEditable(false);
    EXPECT_FALSE(e.view->isEditing()) << "no longer editable, it resigns";
    EXPECT_FALSE(e.view->becomeFirstResponder());
}

// Ends of a drag in the view's bounds: (12, 11) is after 'a' on the first
// line, (12, 25.4) after 'c' and (18, 25.4) after 'd' on the second.
TEST(TextView, ADragSelectsFromThePressToThePointer) {
    struct Case {
        Point from, to;
        TextRange selected;
    };
    const std::vector<Case> cases{
        {{12, 11}, {12, 25.4}, {1, 3}},
        {{18, 25.4}, {12, 11}, {1, 4}},
        {{12, 11}, {95, 11}, {1, 1}},  // past the line's end: its end
        {{12, 11}, {12, 12}, {1, 0}},  // a click that wobbles places the caret
    };
    for (const Case& c : cases) {
        Editor e;
        e.view->setText("ab\ncd");
        ASSERT_TRUE(e.view->becomeFirstResponder());
        e.driver.drain();
        e.driver.touchDown(*e.window, c.from);
        e.driver.touchMove(*e.window, c.to);
        e.driver.touchUp(*e.window, c.to);
        EXPECT_EQ(e.view->selectedRange(), c.selected) << c.to.x << "," << c.to.y;
        EXPECT_EQ(e.view->text(), "ab\ncd");
    }
}

// Ten one-character lines, 160 pt of content in a 50 pt view: a drag held
// within a line of the bottom edge scrolls it a line a move, as far as the
// content goes, and selects on; back at the top it scrolls back.
TEST(TextView, ADragNearAnEdgeScrollsTheTextUnlessScrollingIsOff) {
    struct Case {
        bool scrolls;
        double bottomOffset;
        TextRange selectedAtBottom;
    };
    const std::vector<Case> cases{
        {true, 110, {1, 18}},  // down to "10"
        {false, 0, {1, 4}},    // stays on the third line
    };
    for (const Case& c : cases) {
        Editor e;
        e.view->setScrollEnabled(c.scrolls);
        e.view->setText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
        ASSERT_TRUE(e.view->becomeFirstResponder());
        e.driver.drain();
        e.driver.touchDown(*e.window, {12, 11});
        for (int i = 0; i < 20; ++i) e.driver.touchMove(*e.window, {12, 45.0 + (i % 2)});
        EXPECT_EQ(e.view->bounds().origin.y, c.bottomOffset) << c.scrolls;
        EXPECT_EQ(e.view->selectedRange(), c.selectedAtBottom) << c.scrolls;
        for (int i = 0; i < 20; ++i) e.driver.touchMove(*e.window, {2, 5.0 + (i % 2)});
        e.driver.touchUp(*e.window, {2, 5});
        EXPECT_EQ(e.view->bounds().origin.y, 0) << c.scrolls;
        EXPECT_EQ(e.view->selectedRange(), (TextRange{0, 1})) << c.scrolls;
    }
}

TEST(TextView, ADoubleClickSelectsTheWordUnderIt) {
    Editor e;
    e.view->setText("ab cd\nef");
    ASSERT_TRUE(e.view->becomeFirstResponder());
    e.driver.drain();
    e.driver.tap(*e.window, {5 + 6 * 3 + 2, 11});  // on 'c'
    e.driver.tap(*e.window, {5 + 6 * 3 + 2, 11});
    EXPECT_EQ(e.view->selectedRange(), (TextRange{3, 2}));
    e.driver.advance(1);
    e.driver.tap(*e.window, {5 + 2, 25.4});  // on 'e', the second line
    e.driver.tap(*e.window, {5 + 2, 25.4});
    EXPECT_EQ(e.view->selectedRange(), (TextRange{6, 2}));
}

TEST(TextView, ComposedTextShowsMarkedAndOnlyTheCommitReachesTheDelegate) {
    const std::string changed = kTextViewTextDidChangeNotification;
    Editor e;
    e.view->setText("ab");
    ASSERT_TRUE(e.view->becomeFirstResponder());
    e.driver.drain();
    e.log.clear();

    e.view->setMarkedText("ni");
    e.driver.drain();
    EXPECT_EQ(e.view->text(), "ab");
    EXPECT_EQ(TestDriver::dump(*e.view)["markedText"], "ni");
    EXPECT_EQ(e.log, Log{}) << "composing tells nobody";
    const View& caret = *e.view->subviews().back();
    EXPECT_EQ(caret.frame().origin.x, 5 + 6 * 4) << "the caret after the marked text";

    e.view->unmarkText();  // cancelled
    e.driver.drain();
    EXPECT_EQ(e.view->text(), "ab");
    EXPECT_EQ(caret.frame().origin.x, 5 + 6 * 2);
    EXPECT_EQ(e.log, Log{});

    e.view->setMarkedText("ni");
    e.view->insertText("\xE4\xBA\x8C");
    EXPECT_EQ(e.view->markedText(), "");
    EXPECT_EQ(e.log, (Log{"change 2,0 '\xE4\xBA\x8C'", "did change to 'ab\xE4\xBA\x8C'", changed}));
}

// What a text view shows: its content size, the caret's and anchor's rects
// and the frames of what it draws (highlights, the text, underlines, the
// caret), in order.
std::string shown(TextView& view) {
    std::ostringstream out;
    const auto rect = [&](const Rect& r) {
        out << " (" << r.origin.x << "," << r.origin.y << " " << r.size.width << "x" << r.size.height << ")";
    };
    out << "content " << view.contentSize().height << " caret";
    rect(view.caretRect());
    out << " anchor";
    rect(view.selectionAnchorRect());
    out << " drawn";
    for (const auto& sub : view.subviews())
        if (!sub->isHidden()) rect(sub->frame());
    return out.str();
}

// A long run of edits anywhere in the text, composing, selections, other
// widths, fonts and measurers: after each, the view lays out as a fresh one
// given the same text does, whatever it kept from the layouts before.
TEST(TextView, LayoutAfterEachEditIsThatOfAFreshView) {
    struct Wide : FixedTextMeasurer {
        double widthOfLine(const std::string& t, const Font& f) const override {
            return 2 * FixedTextMeasurer::widthOfLine(t, f);
        }
    };
    struct ResetMeasurer {
        ~ResetMeasurer() { TextMeasurer::setCurrent(nullptr); }
    } reset;
    Editor e;
    const WindowPtr other = std::make_shared<Window>(Rect{0, 0, 320, 480});
    ASSERT_TRUE(e.view->becomeFirstResponder());
    std::mt19937 random(49);
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const std::string pieces[] = {"a",
                                  "word ",
                                  " ",
                                  "   ",
                                  "\n",
                                  "\n\n",
                                  "\xC3\xA9t\xC3\xA9 ",
                                  "aaaaaaaaaaaaaaaaaaaaaaaa",
                                  "two words\nand more ",
                                  "x \n"};
    const double widths[] = {100, 61, 17, 10, 0, 240};
    const double sizes[] = {12, 9, 20};
    const auto piece = [&] { return pieces[pick(std::size(pieces))]; };
    for (int step = 0; step < 800; ++step) {
        const std::size_t size = e.view->text().size();
        const std::size_t at = pick(size + 1);
        std::string what;
        switch (pick(11)) {
            case 0:
            case 1:
            case 2:
                what = "type";
                e.view->setSelectedRange({at, 0});
                e.view->insertText(piece());
                break;
            case 3:
                what = "replace a selection";
                e.view->setSelectedRange({at, pick(size - at + 1)});
                if (pick(2)) {
                    e.view->insertText(piece());
                } else {
                    e.view->deleteBackward();
                }
                break;
            case 4:
                what = "delete";
                e.view->deleteBackward();
                break;
            case 5:
                what = "compose";
                e.view->setMarkedText(pick(2) ? "ni" : "ni hao ma");
                break;
            case 6:
                what = "select";
                e.view->setSelectedRange({at, pick(size - at + 1)});
                break;
            case 7:
                what = "width";
                e.view->setFrame({0, 0, widths[pick(std::size(widths))], 50});
                break;
            case 8:
                what = "font";
                e.view->setFont(Font{"Helvetica", sizes[pick(std::size(sizes))]});
                break;
            case 9:
                what = "measurer";
                // A new one each time, which may take the place of the one
                // it replaces.
                if (pick(2)) {
                    TextMeasurer::setCurrent(std::make_shared<Wide>());
                } else {
                    TextMeasurer::setCurrent(std::make_shared<FixedTextMeasurer>());
                }
                // Nothing tells views of another measurer; what they lay
                // out next uses it.
                e.view->setNeedsLayout();
                break;
            default:
                what = "set a part of the text";
                e.view->setText(e.view->text().substr(0, std::min<std::size_t>(size, 600)) + piece());
                break;
        }
        const auto fresh = std::make_shared<TextView>(e.view->frame());
        other->addSubview(fresh);
        fresh->setFont(e.view->font());
        fresh->setText(e.view->text());
        ASSERT_TRUE(fresh->becomeFirstResponder());
        fresh->setSelectedRange(e.view->selectedRange());
        fresh->setMarkedText(e.view->markedText());
        ASSERT_EQ(shown(*e.view), shown(*fresh))
            << "step " << step << " (" << what << "), width " << e.view->frame().size.width << ", text '"
            << e.view->text() << "'";
        fresh->removeFromSuperview();
    }
}

}  // namespace
