#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

using namespace pellam;
using namespace pellam::ui;

namespace {

using Log = std::vector<std::string>;

class Recorder : public TextViewDelegate {
  public:
    explicit Recorder(Log& log) : log_(log) {}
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
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>(log);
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

}  // namespace
