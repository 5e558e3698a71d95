/*
 * Sets observed properties and checks, through the tokens that observeValueForKeyPath returns,
 * which callbacks run and with what old and new values. The logs are compared right after the
 * setters with no waiting, so a notice has to be delivered inside the set itself. An observation
 * lives as long as its token: the tests end it by invalidating, dropping or moving the token, or
 * by destroying the observed object, sometimes from within a callback. The last test covers
 * registrations that never take hold.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/KeyValueObserving.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

using namespace pellam::ui;

namespace {

// An object of the application with a property it declares observable.
class Toolbar : public KeyValueObservable {
  public:
    ObservableProperty<bool> actionSheetIsVisible{"actionSheetIsVisible"};

  protected:
    // A key path that is not this class's own goes on to the base class, so the override adds one
    // name and leaves the lookup of the others as it was.
    KeyValueNotifierBase* notifierForKeyPath(std::string_view keyPath) override {
        if (keyPath == actionSheetIsVisible.keyPath()) return &actionSheetIsVisible;
        return KeyValueObservable::notifierForKeyPath(keyPath);
    }
};

// Every notice a property gives, as text: "key: old -> new".
template <typename T>
std::string describe(const KeyValueChange<T>& c) {
    // This has to be decided at compile time: a string has no YES or NO branch to choose by, and a
    // bool cannot be appended to a std::string, so each type compiles with just one of the two
    // returns.
    if constexpr (std::is_same_v<T, bool>) {
        return std::string(c.keyPath) + ": " + (c.oldValue ? "YES" : "NO") + " -> " +
               (c.newValue ? "YES" : "NO");
    } else {
        return std::string(c.keyPath) + ": " + c.oldValue + " -> " + c.newValue;
    }
}

TEST(KeyValueObserving, WiredPropertiesTellOldAndNewValueOnEverySet) {
    struct Case {
        const char* what;
        // Observes the property, then sets it three times.
        std::function<std::vector<std::string>()> run;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a view's hidden",
         [] {
             std::vector<std::string> log;
             View view;
             // The token must be kept in a named variable, since a dropped one ends the
             // observation before the first set. It is declared after the log and the view, so it
             // is destroyed before them.
             auto token = view.observeValueForKeyPath<bool>(
                 "hidden", [&](const KeyValueChange<bool>& c) { log.push_back(describe(c)); });
             view.setHidden(true);
             // Setting the value it already has still gives a notice, here YES -> YES.
             view.setHidden(true);
             view.setHidden(false);
             return log;
         },
         {"hidden: NO -> YES", "hidden: YES -> YES", "hidden: YES -> NO"}},
        {"a label's text",
         [] {
             std::vector<std::string> log;
             Label label;
             // Set before observing, so "a" appears only as the old value of the first notice;
             // registering does not report the current value.
             label.setText("a");
             auto token = label.observeValueForKeyPath<std::string>(
                 "text", [&](const KeyValueChange<std::string>& c) { log.push_back(describe(c)); });
             label.setText("b");
             label.setText("b");
             label.setText("");
             return log;
         },
         {"text: a -> b", "text: b -> b", "text: b -> "}},
        {"a label is a view: its hidden too",
         [] {
             std::vector<std::string> log;
             Label label;
             auto token = label.observeValueForKeyPath<bool>(
                 "hidden", [&](const KeyValueChange<bool>& c) { log.push_back(describe(c)); });
             label.setHidden(true);
             // A set of another property between the two changes must leave no entry, as the
             // observer asked for "hidden" alone.
             label.setText("x");
             label.setHidden(false);
             return log;
         },
         {"hidden: NO -> YES", "hidden: YES -> NO"}},
        {"an object's own named property",
         [] {
             std::vector<std::string> log;
             Toolbar toolbar;
             auto token = toolbar.observeValueForKeyPath<bool>(
                 "actionSheetIsVisible", [&](const KeyValueChange<bool>& c) { log.push_back(describe(c)); });
             toolbar.actionSheetIsVisible.set(true);
             toolbar.actionSheetIsVisible.set(false);
             toolbar.actionSheetIsVisible.set(false);
             return log;
         },
         {"actionSheetIsVisible: NO -> YES", "actionSheetIsVisible: YES -> NO",
          "actionSheetIsVisible: NO -> NO"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(KeyValueObserving, EndedObservationsAreNotCalled) {
    struct Case {
        const char* what;
        // Ends the observation of `label` held in `token` one way or another.
        std::function<void(KeyValueObservation& token, std::unique_ptr<Label>& label)> end;
        bool labelGone;
    };
    // In the moved case the observation goes over to a local token, which dies as the lambda
    // returns and ends it there. The token moved from must then report that it observes nothing.
    const Case cases[] = {
        {"invalidated", [](KeyValueObservation& t, std::unique_ptr<Label>&) { t.invalidate(); }, false},
        {"token dropped", [](KeyValueObservation& t, std::unique_ptr<Label>&) { t = KeyValueObservation(); },
         false},
        {"token moved away and dropped",
         [](KeyValueObservation& t, std::unique_ptr<Label>&) { KeyValueObservation moved(std::move(t)); },
         false},
        {"observed object gone", [](KeyValueObservation&, std::unique_ptr<Label>& l) { l.reset(); }, true},
    };
    for (const Case& c : cases) {
        int calls = 0;
        auto label = std::make_unique<Label>();
        KeyValueObservation token =
            label->observeValueForKeyPath<std::string>("text", [&](const auto&) { ++calls; });
        label->setText("one");
        // The observer has to be seen working first; otherwise a count that stays put after "two"
        // would prove nothing.
        ASSERT_EQ(calls, 1) << c.what;
        EXPECT_TRUE(token.isObserving()) << c.what;
        c.end(token, label);
        EXPECT_FALSE(token.isObserving()) << c.what;
        // The label is null in the case that destroyed it, and there is nothing left to set.
        if (label) label->setText("two");
        EXPECT_EQ(calls, 1) << c.what;
        // Ending it again, with the object gone or not, is harmless.
        token.invalidate();
        EXPECT_EQ(c.labelGone, label == nullptr) << c.what;
    }
}

TEST(KeyValueObserving, ChangesDuringANoticeReachOnlyThoseStillObserving) {
    // The first observer ends the second's observation: the second is not
    // called by the notice under way, and a third added meanwhile neither.
    View view;
    std::vector<std::string> log;
    KeyValueObservation second;
    KeyValueObservation third;
    // The callback holds references to the other two tokens, and the second is assigned only after
    // this registration. By the time setHidden runs both are in place, and the first is called
    // ahead of the second because it registered earlier.
    auto first = view.observeValueForKeyPath<bool>("hidden", [&](const auto&) {
        log.push_back("first");
        second.invalidate();
        // Storing the token outside the callback keeps the new observation alive once the callback
        // returns.
        third = view.observeValueForKeyPath<bool>("hidden", [&](const auto&) { log.push_back("third"); });
    });
    second = view.observeValueForKeyPath<bool>("hidden", [&](const auto&) { log.push_back("second"); });
    view.setHidden(true);
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    log.clear();
    // Without this the second set would call the first observer again, which would log "first" and
    // replace the third token. With it gone, the third is the only one left.
    first.invalidate();
    view.setHidden(false);
    EXPECT_EQ(log, (std::vector<std::string>{"third"}));
}

TEST(KeyValueObserving, ObjectGoingDuringANoticeStopsIt) {
    auto label = std::make_unique<Label>();
    std::vector<std::string> log;
    auto first = label->observeValueForKeyPath<std::string>("text", [&](const auto&) {
        log.push_back("first");
        // Destroys the label while its own setText is still running, so after this callback
        // returns the notice must neither touch the object nor go on to the second observer.
        label.reset();
    });
    auto second =
        label->observeValueForKeyPath<std::string>("text", [&](const auto&) { log.push_back("second"); });
    label->setText("x");
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    EXPECT_FALSE(second.isObserving());
}

TEST(KeyValueObserving, UnknownKeyPathsAndWrongTypesObserveNothing) {
    Label label;
    int calls = 0;
    auto unknown = label.observeValueForKeyPath<std::string>("title", [&](const auto&) { ++calls; });
    // The key path exists but holds a string. Asking for it as a bool gives a token that observes
    // nothing, just as an unknown name does, and the set below calls neither.
    auto wrongType = label.observeValueForKeyPath<bool>("text", [&](const auto&) { ++calls; });
    EXPECT_FALSE(unknown.isObserving());
    EXPECT_FALSE(wrongType.isObserving());
    label.setText("x");
    EXPECT_EQ(calls, 0);
}

}  // namespace
