/*
 * Checks how a window's one first responder is chosen, replaced and lost, and how key presses
 * travel from it. The test views write to a log when they are asked to resign and when they take a
 * key, so an empty log proves that neither happened. Tests make a view first responder, look at
 * the window's pointer to it and hand keys to deliverKey(), whose result says whether a view took
 * the key.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

using namespace pellam::ui;

namespace {

using Log = std::vector<std::string>;

// A view that can take keys, records what reaches it and may refuse to
// resign or to take keys.
class KeyTaker : public View {
  public:
    // The log is held by reference and must outlive the view.
    KeyTaker(std::string name, Log& log, bool takesKeys = true)
        : View(Rect{0, 0, 10, 10}), name_(std::move(name)), log_(log), takesKeys_(takesKeys) {}
    bool canBecomeFirstResponder() const override { return true; }
    bool canResignFirstResponder() const override { return mayResign; }
    // Logs before the base class decides, so a refused request leaves an entry too.
    bool resignFirstResponder() override {
        log_.push_back(name_ + " asked to resign");
        return View::resignFirstResponder();
    }
    bool keyPressed(const KeyPress& press) override {
        // The base class passes the key on up the chain, so a view that takes no keys leaves no
        // trace in the log.
        if (!takesKeys_) return View::keyPressed(press);
        log_.push_back(name_ + " got " + press.text);
        return true;
    }
    bool mayResign = true;

  private:
    std::string name_;
    Log& log_;
    bool takesKeys_;
};

// Members are built in this order and destroyed in reverse, so `log` has to stand before the two
// views that refer to it.
struct Keys {
    TestDriver driver;
    Log log;
    WindowPtr window = std::make_shared<Window>(Rect{0, 0, 100, 100});
    std::shared_ptr<KeyTaker> a = std::make_shared<KeyTaker>("a", log);
    std::shared_ptr<KeyTaker> b = std::make_shared<KeyTaker>("b", log);
    Keys() {
        window->addSubview(a);
        window->addSubview(b);
    }
    static KeyPress typed(const std::string& text) { return {KeyPress::Key::Text, text, 0}; }
};

TEST(FirstResponder, OnlyAViewThatCanAndIsInAWindowBecomesIt) {
    Keys keys;
    auto plain = std::make_shared<View>(Rect{0, 0, 10, 10});
    keys.window->addSubview(plain);
    EXPECT_FALSE(plain->becomeFirstResponder()) << "a plain view cannot";
    Log log;
    auto loose = std::make_shared<KeyTaker>("loose", log);
    EXPECT_FALSE(loose->becomeFirstResponder()) << "no window to be first in";
    EXPECT_FALSE(loose->isFirstResponder());

    EXPECT_TRUE(keys.a->becomeFirstResponder());
    EXPECT_TRUE(keys.a->isFirstResponder());
    EXPECT_EQ(keys.window->firstResponder(), keys.a.get());
    EXPECT_TRUE(keys.a->becomeFirstResponder()) << "again: nothing to resign";
    // The first call found nobody to ask, and the second must not ask `a` to give way to itself.
    EXPECT_TRUE(keys.log.empty());
}

// The view in place is asked first, and its refusal makes the newcomer's call fail with nothing
// changed. The log ends with two requests, one refused and one granted.
TEST(FirstResponder, TheOneInPlaceResignsAndMayRefuse) {
    Keys keys;
    ASSERT_TRUE(keys.a->becomeFirstResponder());
    keys.a->mayResign = false;
    EXPECT_FALSE(keys.b->becomeFirstResponder());
    EXPECT_EQ(keys.window->firstResponder(), keys.a.get());
    keys.a->mayResign = true;
    EXPECT_TRUE(keys.b->becomeFirstResponder());
    EXPECT_EQ(keys.window->firstResponder(), keys.b.get());
    EXPECT_FALSE(keys.a->isFirstResponder());
    EXPECT_EQ(keys.log, (Log{"a asked to resign", "a asked to resign"}));
    EXPECT_TRUE(keys.b->resignFirstResponder());
    EXPECT_EQ(keys.window->firstResponder(), nullptr);
}

// Leaving is not a request: the log stays empty, so canResignFirstResponder() has no say in it. In
// the first half `a` keeps its own superview, so the window must notice that the responder sits
// somewhere below the view removed.
TEST(FirstResponder, LeavingTheWindowOrGoingAwayEndsIt) {
    Keys keys;
    auto holder = std::make_shared<View>(Rect{0, 0, 50, 50});
    keys.window->addSubview(holder);
    holder->addSubview(keys.a);
    ASSERT_TRUE(keys.a->becomeFirstResponder());
    holder->removeFromSuperview();  // the responder leaves with its superview
    EXPECT_EQ(keys.window->firstResponder(), nullptr);
    EXPECT_FALSE(keys.a->isFirstResponder());
    EXPECT_FALSE(keys.window->deliverKey(Keys::typed("x")));

    ASSERT_TRUE(keys.b->becomeFirstResponder());
    keys.b->removeFromSuperview();
    // A window that still held its pointer here would have one to a view the test has let go.
    keys.b.reset();
    EXPECT_EQ(keys.window->firstResponder(), nullptr);
    EXPECT_TRUE(keys.log.empty());
}

TEST(FirstResponder, KeysGoToItAndUpItsChainUntilTaken) {
    Keys keys;
    EXPECT_FALSE(keys.window->deliverKey(Keys::typed("x"))) << "no first responder";
    // `mute` sits inside `a`, so the key it passes on reaches `a`.
    auto mute = std::make_shared<KeyTaker>("mute", keys.log, false);
    keys.a->addSubview(mute);
    ASSERT_TRUE(mute->becomeFirstResponder());
    EXPECT_TRUE(keys.window->deliverKey(Keys::typed("é")));
    EXPECT_EQ(keys.log, (Log{"a got é"}));
    ASSERT_TRUE(keys.b->becomeFirstResponder());
    EXPECT_TRUE(keys.window->deliverKey(Keys::typed("y")));
    // Only the last entry is compared, because `mute` logged its own request to resign when `b`
    // took over.
    EXPECT_EQ(keys.log.back(), "b got y");

    // Above `lone` there is only the window, so the key runs out of takers and deliverKey() says
    // so.
    auto lone = std::make_shared<KeyTaker>("lone", keys.log, false);
    keys.window->addSubview(lone);
    ASSERT_TRUE(lone->becomeFirstResponder());
    EXPECT_FALSE(keys.window->deliverKey(Keys::typed("z"))) << "nobody up the chain takes it";
}

}  // namespace
