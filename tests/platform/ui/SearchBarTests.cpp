/*
 * Drives a search bar in a window with simulated taps and typing, and compares what its delegate
 * was told with an exact list of strings. Bar builds the scene and owns the log, and
 * SearchRecorder appends a line to it for the calls it receives. Because whole logs are compared,
 * an unexpected call or a changed order fails a test just as a missing call does.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/SearchBar.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace pellam::ui;

namespace {

using Log = std::vector<std::string>;

class SearchRecorder : public SearchBarDelegate {
  public:
    explicit SearchRecorder(Log& log) : log_(log) {}
    bool searchBarShouldBeginEditing(SearchBar&) override { return note("should begin"); }
    void searchBarTextDidBeginEditing(SearchBar&) override { note("did begin"); }
    bool searchBarShouldEndEditing(SearchBar&) override { return note("should end"); }
    void searchBarTextDidEndEditing(SearchBar&) override { note("did end"); }
    bool searchBarShouldChangeTextInRange(SearchBar&, TextRange r, const std::string& s) override {
        // The note comes first, so a refused change is logged too. For "a!" the "!" leaves "should
        // change 1 '!'" with no "changed to" after it.
        return note("should change " + std::to_string(r.location) + " '" + s + "'") && s != "!";
    }
    void searchBarTextDidChange(SearchBar&, const std::string& text) override {
        note("changed to '" + text + "'");
    }
    void searchBarSearchButtonClicked(SearchBar&) override { note("search"); }
    void searchBarCancelButtonClicked(SearchBar&) override { note("cancel"); }
    void searchBarSelectedScopeButtonIndexDidChange(SearchBar&, int i) override {
        note("scope " + std::to_string(i));
    }

  private:
    // Returns true so that the should-methods can log and agree in one expression.
    bool note(const std::string& what) {
        log_.push_back(what);
        return true;
    }
    Log& log_;
};

struct Bar {
    Bar() {
        window->makeKeyAndVisible();
        window->addSubview(bar);
        bar->setDelegate(delegate);
        driver.drain();
    }
    TestDriver driver;
    // Must stay declared above the delegate, whose initializer binds a reference to it.
    Log log;
    WindowPtr window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    std::shared_ptr<SearchBar> bar = std::make_shared<SearchBar>(Rect{0, 0, 320, 44});
    std::shared_ptr<SearchRecorder> delegate = std::make_shared<SearchRecorder>(log);
};

TEST(SearchBar, TheFieldsEventsReachTheDelegateInTheBarsTerms) {
    Bar b;
    b.bar->setText("from code");
    b.bar->setText("");
    b.driver.tap(b.bar->searchField());
    ASSERT_TRUE(b.bar->isFirstResponder());
    b.driver.type("a!");
    b.driver.key(KeyPress::Key::Return);
    // Clearing reports "changed to ''" without asking "should change" first.
    b.bar->searchField().clearButtonTapped();
    EXPECT_TRUE(b.bar->resignFirstResponder());
    EXPECT_EQ(b.log, (Log{"should begin", "did begin", "should change 0 'a'", "changed to 'a'",
                          "should change 1 '!'", "search", "changed to ''", "should end", "did end"}));
}

TEST(SearchBar, CancelAndScopeButtonsAnswerOnlyWhenShown) {
    Bar b;
    const Point cancelSpot{300, 22};
    b.driver.tap(*b.window, cancelSpot);
    EXPECT_EQ(b.log, (Log{"should begin", "did begin"})) << "no cancel button yet: the field is there";
    b.log.clear();
    b.bar->setShowsCancelButton(true, true);
    b.driver.advance(0.25);
    EXPECT_LT(b.bar->searchField().frame().maxX(), 270)
        << "the field makes room: " << b.bar->searchField().frame().maxX();
    b.driver.tap(*b.window, cancelSpot);
    EXPECT_EQ(b.log, (Log{"cancel"}));

    b.log.clear();
    b.bar->setScopeButtonTitles({"All", "From", "Subject"});
    b.bar->setShowsScopeBar(true);
    b.bar->sizeToFit();
    EXPECT_EQ(b.bar->frame().size, (Size{320, 88}));
    b.driver.drain();
    // The bar is now 88 high, so y 66 is the middle of its lower half, and x 160 falls on the
    // second of three titles, index 1. The repeated tap must add no second "scope 1".
    b.driver.tap(*b.window, {160, 66});  // the middle button
    b.driver.tap(*b.window, {160, 66});  // already selected
    EXPECT_EQ(b.bar->selectedScopeButtonIndex(), 1);
    EXPECT_EQ(b.log, (Log{"scope 1"}));
}

}  // namespace
