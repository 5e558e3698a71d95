/*
 * Drives a TextField in a real window through keys, taps, drags and direct calls, and checks its
 * text, selection and drawing along with the exact order of what it reports. The Field fixture
 * sends delegate questions, control actions and notifications into one shared Log, so a single
 * comparison covers all three channels. Most tests set the text, call begin() to take the focus
 * and empty the log, act, and then compare. Ranges count UTF-8 bytes, not characters, which is why
 * many cases contain an é. Taps and drags rely on a fixed text width of 8.5 points per character.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace pellam;
using namespace pellam::ui;

namespace {

using Log = std::vector<std::string>;

// Logs every question and report, and answers what the test sets.
class Recorder : public TextFieldDelegate {
  public:
    // Keeps a reference to the caller's log, so the log has to outlive the recorder.
    explicit Recorder(Log& log) : log_(log) {}
    bool textFieldShouldBeginEditing(TextField&) override { return note("should begin", mayBegin); }
    void textFieldDidBeginEditing(TextField&) override { log_.push_back("did begin"); }
    bool textFieldShouldEndEditing(TextField&) override { return note("should end", mayEnd); }
    void textFieldDidEndEditing(TextField&) override { log_.push_back("did end"); }
    // Logs the range and the replacement as the field proposes them. The whole replacement is
    // compared with the refused string, so with "!" a typed "!" is turned down while a pasted "a!"
    // would pass.
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange r, const std::string& s) override {
        return note("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'",
                    s != refused);
    }
    bool textFieldShouldClear(TextField&) override { return note("should clear", mayClear); }
    bool textFieldShouldReturn(TextField&) override { return note("should return", mayReturn); }
    bool mayBegin = true, mayEnd = true, mayClear = true, mayReturn = true;
    std::string refused = "!";

  private:
    // Writes the line before answering, so a refused question is in the log too and tests can tell
    // "asked and refused" from "not asked".
    bool note(const std::string& what, bool answer) {
        log_.push_back(what);
        return answer;
    }
    Log& log_;
};

struct Field {
    Field() {
        window->makeKeyAndVisible();
        window->addSubview(field);
        field->setDelegate(delegate);
        for (auto event : {ControlEventEditingDidBegin, ControlEventEditingChanged, ControlEventEditingDidEnd,
                           ControlEventEditingDidEndOnExit}) {
            // The event number makes the four target names differ, and the event is captured by
            // value because the loop variable is gone by the time the action fires.
            field->addTarget(this, "log" + std::to_string(event), event, [this, event](Control&) {
                log.push_back(event == ControlEventEditingDidBegin  ? "action begin"
                              : event == ControlEventEditingChanged ? "action changed"
                              : event == ControlEventEditingDidEnd  ? "action end"
                                                                    : "action end on exit");
            });
        }
        for (const char* name :
             {kTextFieldTextDidBeginEditingNotification, kTextFieldTextDidChangeNotification,
              kTextFieldTextDidEndEditingNotification}) {
            // Observing with this field as the object keeps the log to its own notices. The token
            // is kept because the callback captures this.
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, field.get(), [this](const Notification& n) { log.push_back("notice " + n.name); }));
        }
    }
    // The default notification center outlives the fixture, so observers left in it would later
    // write to a destroyed log.
    ~Field() {
        for (auto t : tokens) NotificationCenter::defaultCenter().removeObserver(t);
    }
    // Takes the focus and then drops the four lines that beginning produces, so a test's log
    // starts with its own action. A failed assertion here returns from begin() alone; the calling
    // test goes on.
    void begin() {
        ASSERT_TRUE(field->becomeFirstResponder());
        log.clear();
    }
    // Members are built in this order and destroyed in reverse. The driver comes first so that it
    // exists before the window and field and goes after them, and the log must precede the
    // delegate that is given a reference to it.
    TestDriver driver;
    Log log;
    WindowPtr window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>(log);
    std::vector<NotificationCenter::Token> tokens;
};

// These three match the lines the fixture's observers write, prefix included, so they can stand
// directly in an expected Log.
const std::string kBegan = std::string("notice ") + kTextFieldTextDidBeginEditingNotification;
const std::string kChanged = std::string("notice ") + kTextFieldTextDidChangeNotification;
const std::string kEnded = std::string("notice ") + kTextFieldTextDidEndEditingNotification;

TEST(TextField, EditingBeginsAndEndsWithTheFirstResponder) {
    Field f;
    f.delegate->mayBegin = false;
    EXPECT_FALSE(f.field->becomeFirstResponder());
    // A refusal stops everything after the question: no report, action or notice follows.
    EXPECT_EQ(f.log, (Log{"should begin"}));
    f.delegate->mayBegin = true;
    f.log.clear();
    EXPECT_TRUE(f.field->becomeFirstResponder());
    EXPECT_TRUE(f.field->isEditing());
    EXPECT_EQ(f.log, (Log{"should begin", "did begin", "action begin", kBegan}));

    f.log.clear();
    f.delegate->mayEnd = false;
    EXPECT_FALSE(f.field->resignFirstResponder());
    EXPECT_TRUE(f.field->isEditing());
    f.delegate->mayEnd = true;
    EXPECT_TRUE(f.field->resignFirstResponder());
    EXPECT_FALSE(f.field->isEditing());
    // The first "should end" is the refused attempt, which leaves no other trace. The second is
    // followed by the delegate, then the action, then the notice, the same order as when editing
    // begins.
    EXPECT_EQ(f.log, (Log{"should end", "should end", "did end", "action end", kEnded}));

    // Taken out of the window, editing ends without the question.
    f.begin();
    f.field->removeFromSuperview();
    EXPECT_FALSE(f.field->isEditing());
    EXPECT_EQ(f.log, (Log{"did end", "action end", kEnded}));
    EXPECT_FALSE(f.field->becomeFirstResponder()) << "no window";

    f.window->addSubview(f.field);
    // The field goes back into the window first, so being disabled is the one reason left for the
    // refusal.
    f.field->setEnabled(false);
    EXPECT_FALSE(f.field->becomeFirstResponder()) << "disabled";
}

// Text too long for the field ends in an ellipsis where the field cuts it,
// as a label's does; while it is edited the text shows whole up to the cut,
// for the caret to work in.
TEST(TextField, TextTooLongEndsInAnEllipsisUnlessEdited) {
    Field f;
    const std::string address = "priya.raman.consulting@corvid-engineering.example";
    f.field->setText(address);
    f.window->layoutIfNeeded();
    // Returns the lines of the first visible label among the field's subviews, as drawn and not as
    // stored, or an empty list if no label is showing. The size check that follows guards the
    // indexing into the result.
    const auto drawn = [&] {
        for (const auto& sub : f.field->subviews())
            if (const auto* label = dynamic_cast<const Label*>(sub.get()); label && !label->isHidden())
                return label->displayedLines();
        return std::vector<std::string>{};
    };
    ASSERT_EQ(drawn().size(), 1u);
    EXPECT_NE(drawn()[0], address);
    // The ellipsis is three bytes in UTF-8, so its last occurrence must start three bytes before
    // the end. Without an ellipsis rfind gives npos, which fails the comparison.
    EXPECT_EQ(drawn()[0].rfind("\u2026"), drawn()[0].size() - std::string("\u2026").size()) << drawn()[0];
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
    // the cut takes the tail and leaves the beginning readable.
    EXPECT_EQ(drawn()[0].rfind("priya.raman", 0), 0u) << drawn()[0];
    f.begin();
    EXPECT_EQ(drawn(), std::vector<std::string>{address});
    ASSERT_TRUE(f.field->resignFirstResponder());
    EXPECT_NE(drawn()[0], address);
    // A short one shows whole.
    f.field->setText("jo@x.test");
    EXPECT_EQ(drawn(), std::vector<std::string>{"jo@x.test"});
}

TEST(TextField, WhatTheUserDoesGoesThroughTheDelegate) {
    const std::string zwsp = "\xE2\x80\x8B";  // U+200B, a field that looks empty
    struct Case {
        const char* name;
        std::string start;
        std::function<void(TestDriver&)> act;
        std::string text;
        Log log;
    };
    // Each log shows the range before the change. In "aé" the é takes bytes 1 and 2, so backspace
    // asks for 1,2; the zero-width space takes three bytes, hence 0,3. In the paste, the CR LF
    // pair turns into one space and the tab into another before the delegate is asked.
    const std::vector<Case> cases{
        {"typing asks once per character",
         "",
         [](TestDriver& d) { d.type("aé"); },
         "aé",
         {"change 0,0 'a'", "action changed", kChanged, "change 1,0 'é'", "action changed", kChanged}},
        {"a refused character changes nothing",
         "a",
         [](TestDriver& d) { d.type("!"); },
         "a",
         {"change 1,0 '!'"}},
        {"paste is one change; line breaks become spaces",
         "",
         [](TestDriver& d) { d.paste("to:\r\nme\tyou"); },
         "to: me you",
         {"change 0,0 'to: me you'", "action changed", kChanged}},
        {"backspace removes the character before the caret",
         "aé",
         [](TestDriver& d) { d.key(KeyPress::Key::Backspace); },
         "a",
         {"change 1,2 ''", "action changed", kChanged}},
        {"backspace in an empty field is still told, as an empty range",
         "",
         [](TestDriver& d) { d.key(KeyPress::Key::Backspace); },
         "",
         {"change 0,0 ''"}},
        {"backspace over the zero-width space",
         zwsp,
         [](TestDriver& d) { d.key(KeyPress::Key::Backspace); },
         "",
         {"change 0,3 ''", "action changed", kChanged}},
        {"return asks, then ends on exit",
         "a",
         [](TestDriver& d) { d.key(KeyPress::Key::Return); },
         "a",
         {"should return", "action end on exit"}},
        {"left then typing inserts before the last character",
         "ab",
         [](TestDriver& d) {
             // The caret moves from 2 to 1, so the x is proposed at 1,0 and "ab" becomes "axb".
             d.key(KeyPress::Key::Left);
             d.type("x");
         },
         "axb",
         {"change 1,0 'x'", "action changed", kChanged}},
    };
    // Every case gets its own Field, so no text, caret or log carries over. The text is set before
    // editing begins, and the cases count on the caret then standing at its end.
    for (const Case& c : cases) {
        Field f;
        f.field->setText(c.start);
        f.begin();
        c.act(f.driver);
        EXPECT_EQ(f.field->text(), c.text) << c.name;
        EXPECT_EQ(f.log, c.log) << c.name;
    }
}

TEST(TextField, ShortcutsCodeAndTheClearButtonChangeTextWithoutTyping) {
    Field f;
    f.field->setText("draft");
    EXPECT_TRUE(f.log.empty()) << "text set from code asks and tells nobody";
    f.begin();
    // The field leaves Control+V to others: deliverKey reports it as not handled, and the "v" is
    // not typed. Paste has its own route in the driver.
    EXPECT_FALSE(f.window->deliverKey({KeyPress::Key::Text, "v", KeyPress::Control}));
    EXPECT_EQ(f.field->text(), "draft");
    f.delegate->mayReturn = false;
    f.driver.key(KeyPress::Key::Return);
    // A refused Return asks and stops, without the end-on-exit action. The log also shows that the
    // Control+V before it asked nothing.
    EXPECT_EQ(f.log, (Log{"should return"}));

    f.field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    EXPECT_TRUE(f.field->isClearButtonShown());
    f.log.clear();
    f.delegate->mayClear = false;
    f.field->clearButtonTapped();
    EXPECT_EQ(f.field->text(), "draft");
    f.delegate->mayClear = true;
    f.field->clearButtonTapped();
    EXPECT_EQ(f.field->text(), "");
    EXPECT_FALSE(f.field->isClearButtonShown()) << "nothing left to clear";
    // The first question is the refused tap, which changes nothing. Clearing asks "should clear"
    // and not the change question that typing and deleting ask.
    EXPECT_EQ(f.log, (Log{"should clear", "should clear", "action changed", kChanged}));
}

// A tap on the cross empties the field and leaves it being edited, the
// caret at its start: also where the screen takes the focus away on a tap
// beside the fields (the cross is part of the field, not beside it), and
// from a field whose cross shows while it is not being edited.
TEST(TextField, ATapOnTheClearButtonEmptiesTheFieldAndEditingGoesOn) {
    struct Case {
        const char* name;
        TextFieldViewMode mode;
        bool editing;
        bool screenTakesFocusOnTaps;
        bool mayClear;
        std::string text;
        Log log;
    };
    // The longer expectations are built from these two runs. From an unfocused field the four
    // began lines come before the three of clearing; where the screen takes the focus, four lines
    // of ending come before those seven, eleven in all.
    const Log cleared{"should clear", "action changed", kChanged};
    const Log began{"should begin", "did begin", "action begin", kBegan};
    Log beganThenCleared = began;
    beganThenCleared.insert(beganThenCleared.end(), cleared.begin(), cleared.end());
    Log refocused{"should end", "did end", "action end", kEnded};
    refocused.insert(refocused.end(), beganThenCleared.begin(), beganThenCleared.end());
    const Case cases[] = {
        {"while editing", TextFieldViewMode::WhileEditing, true, false, true, "", cleared},
        {"on a screen that takes the focus on taps", TextFieldViewMode::WhileEditing, true, true, true, "",
         refocused},
        {"shown when not editing", TextFieldViewMode::Always, false, false, true, "", beganThenCleared},
        {"the delegate keeps the text",
         TextFieldViewMode::WhileEditing,
         true,
         false,
         false,
         "draft",
         {"should clear"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field f;
        if (c.screenTakesFocusOnTaps) {
            // Stands for a screen that ends editing on a tap anywhere. It sits on the window, so
            // it sees taps on the field as well.
            auto tap = std::make_shared<TapGestureRecognizer>([&f](GestureRecognizer& r) {
                if (r.state() == GestureState::Recognized) f.field->resignFirstResponder();
            });
            // Recognizing the tap must not cancel the touch, because the field needs the same
            // touch to act on its cross.
            tap->setCancelsTouchesInView(false);
            f.window->addGestureRecognizer(tap);
        }
        f.field->setClearButtonMode(c.mode);
        f.field->setText("draft");
        if (c.editing) f.begin();
        f.log.clear();
        f.delegate->mayClear = c.mayClear;
        ASSERT_TRUE(f.field->isClearButtonShown());
        // The cross sits at the field's right end (the field spans 10 to 210).
        EXPECT_EQ(f.driver.tap(*f.window, {203, 25}), f.field.get());
        EXPECT_EQ(f.field->text(), c.text);
        EXPECT_EQ(f.log, c.log);
        EXPECT_TRUE(f.field->isFirstResponder());
        EXPECT_TRUE(f.field->isEditing());
        if (c.text.empty()) {
            EXPECT_EQ(f.field->selectedRange(), (TextRange{0, 0}));
        }
    }

    // A tap on the text itself clears nothing.
    Field f;
    f.field->setClearButtonMode(TextFieldViewMode::Always);
    f.field->setText("draft");
    // This point is 20 points into the field, over the text and far from the cross. The field was
    // not being edited, so the tap also has to begin editing.
    f.driver.tap(*f.window, {30, 25});
    EXPECT_EQ(f.field->text(), "draft");
    EXPECT_TRUE(f.field->isEditing());
}

TEST(TextField, ShiftArrowsSelectAndCopyOrCutTakesTheSelection) {
    Field f;
    f.field->setText("héllo");
    f.begin();
    using K = KeyPress::Key;
    // "héllo" is six bytes and the caret starts at 6. That offset stays fixed as the anchor while
    // Shift+Left moves the other end to 5 and then 4, giving location 4 and length 2. The range is
    // reported from its lower end whichever way the selection grew.
    f.driver.key(K::Left, KeyPress::Shift);
    f.driver.key(K::Left, KeyPress::Shift);
    EXPECT_EQ(f.field->selectedRange(), (TextRange{4, 2}));
    f.driver.key(K::Right, KeyPress::Shift);  // back towards where it began
    EXPECT_EQ(f.field->selectedRange(), (TextRange{5, 1}));
    f.driver.key(K::Right, KeyPress::Shift);
    f.driver.key(K::Right, KeyPress::Shift);  // nothing further right
    EXPECT_EQ(f.field->selectedRange(), (TextRange{6, 0}));
    // From 6 the moving end goes to 5, 4, 3 and then 1, since the last step crosses both bytes of
    // the é.
    f.driver.key(K::Left, KeyPress::Shift);
    f.driver.key(K::Left, KeyPress::Shift);
    f.driver.key(K::Left, KeyPress::Shift);
    f.driver.key(K::Left, KeyPress::Shift);
    EXPECT_EQ(f.field->selectedRange(), (TextRange{1, 5})) << "é is one character of two bytes";
    EXPECT_EQ(f.field->copySelection(false), "éllo");
    EXPECT_EQ(f.field->text(), "héllo");
    EXPECT_TRUE(f.log.empty()) << "a copy changes nothing";

    f.delegate->refused = "";  // the delegate refuses deletions
    EXPECT_EQ(f.field->copySelection(true), "éllo") << "copied even when the cut may not delete";
    EXPECT_EQ(f.field->text(), "héllo");
    f.delegate->refused = "!";
    // The refused cut above did ask the delegate, so its question is dropped before the cut that
    // succeeds is compared.
    f.log.clear();
    EXPECT_EQ(f.field->copySelection(true), "éllo");
    EXPECT_EQ(f.field->text(), "h");
    EXPECT_EQ(f.log, (Log{"change 1,5 ''", "action changed", kChanged}));
    EXPECT_EQ(f.field->copySelection(false), std::nullopt) << "nothing selected";

    f.driver.key(K::SelectAll);
    EXPECT_EQ(f.field->selectedRange(), (TextRange{0, 1}));
}

TEST(TextField, SecureEntryShowsABulletPerCharacter) {
    Field f;
    f.field->setSecureTextEntry(true);
    f.field->setText("pé1");
    // Three bullets of three bytes each stand for four bytes of text: the é counts as one
    // character.
    EXPECT_EQ(f.field->displayedText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    // The dump is what screenshots and the run's tree files carry: it shows
    // the bullets, never the password.
    EXPECT_EQ(TestDriver::dump(*f.field)["text"], "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    // Masking affects what is shown; code reading the field still gets what was entered.
    EXPECT_EQ(f.field->text(), "pé1");
}

TEST(TextField, ATapBeginsEditingAndAnotherPlacesTheCaret) {
    Field f;
    f.field->setText("abcd");
    f.driver.drain();
    f.driver.tap(*f.field);
    ASSERT_TRUE(f.field->isFirstResponder());
    EXPECT_EQ(f.field->selectedRange(), (TextRange{4, 0})) << "the caret starts at the end";
    // The fixed measurer gives 17 pt text 8.5 pt per character: the tap
    // just right of the first character's middle lands after it.
    f.driver.tap(*f.window, f.field->convertPointToView({9, 15}, f.window.get()));
    // The first character spans 0 to 8.5 with its middle at 4.25. A tap at 9 is past that middle
    // and nearest to the edge at 8.5, which is offset 1.
    EXPECT_EQ(f.field->selectedRange(), (TextRange{1, 0}));

    // A rounded field keeps its text 7 pt off the rim: the same spot is now
    // before the first character.
    f.field->setBorderStyle(TextBorderStyle::RoundedRect);
    f.driver.drain();
    f.driver.advance(1);  // separate taps, not a double click
    f.driver.tap(*f.window, f.field->convertPointToView({9, 15}, f.window.get()));
    // With the 7 point inset the tap at 9 is 2 points into the text, short of the middle at 4.25,
    // so the caret goes to offset 0. Tapping at 7 + 9 makes up for the inset and gives offset 1
    // again.
    EXPECT_EQ(f.field->selectedRange(), (TextRange{0, 0}));
    f.driver.advance(1);
    f.driver.tap(*f.window, f.field->convertPointToView({7 + 9, 15}, f.window.get()));
    EXPECT_EQ(f.field->selectedRange(), (TextRange{1, 0}));
}

TEST(TextField, ADragSelectsFromThePressToThePointer) {
    Field f;
    f.field->setText("abcd efgh");
    f.begin();
    // 8.5 pt a character: x 9 is the edge after 'a', 26 after 'c', 60 after
    // 'g'; the far ends are off the text (and off the field, past the slop
    // where the control counts the touch as outside).
    struct Case {
        double from, to;
        TextRange selected;
    };
    // Each x goes to the nearest character edge: 26 / 8.5 is about 3.06, so offset 3, and 60 / 8.5
    // about 7.06, so offset 7. Dragging from 60 to 9 therefore covers 1 to 7, reported as {1, 6}.
    // Points beyond either end stop at 0 or at the text's length of 9.
    const std::vector<Case> cases{
        {9, 26, {1, 2}},   {60, 9, {1, 6}},   {26, 150, {3, 6}},
        {26, -30, {0, 3}}, {26, 290, {3, 6}}, {26, 27, {3, 0}},  // a click that wobbles places the caret
        {9, 9, {1, 0}},
    };
    for (const Case& c : cases) {
        // Puts the caret at the end, a selection no case expects, so a drag that did nothing
        // cannot pass on the result of the one before.
        f.field->setSelectedRange({9, 0});
        f.driver.advance(1);  // each drag its own, not a double click
        auto at = [&](double x) { return f.field->convertPointToView({x, 15}, f.window.get()); };
        f.driver.touchDown(*f.window, at(c.from));
        // Moving halfway first makes the drag more than one step, so the selection has to follow
        // the latest point and keep the press as its fixed end.
        f.driver.touchMove(*f.window, at((c.from + c.to) / 2));
        f.driver.touchMove(*f.window, at(c.to));
        f.driver.touchUp(*f.window, at(c.to));
        EXPECT_EQ(f.field->selectedRange(), c.selected) << c.from << " to " << c.to;
    }
    EXPECT_EQ(f.log, Log{}) << "selecting asks the delegate nothing";

    // What is typed next replaces the dragged selection, through the delegate.
    f.driver.advance(1);
    f.driver.touchDown(*f.window, f.field->convertPointToView({9, 15}, f.window.get()));
    f.driver.touchMove(*f.window, f.field->convertPointToView({26, 15}, f.window.get()));
    f.driver.touchUp(*f.window, f.field->convertPointToView({26, 15}, f.window.get()));
    // The drag selected bytes 1 and 2, "bc". The insertion replaces them in a single change, 1,2
    // with 'X', and not as a deletion followed by an insertion.
    f.field->insertText("X");
    EXPECT_EQ(f.field->text(), "aXd efgh");
    // Calling front() on an empty log would be undefined, so the test stops here if nothing was
    // logged.
    ASSERT_FALSE(f.log.empty());
    EXPECT_EQ(f.log.front(), "change 1,2 'X'");
}

TEST(TextField, ADoubleClickSelectsTheWordUnderIt) {
    struct Case {
        double x;
        bool secure;
        TextRange selected;
    };
    // "hello, world" at 8.5 pt a character.
    const std::vector<Case> cases{
        {80, false, {7, 5}},   // inside "world"
        {20, false, {0, 5}},   // inside "hello"
        {44, false, {5, 1}},   // at the comma: the comma alone
        {190, false, {7, 5}},  // past the end: the last word
        {80, true, {0, 12}},   // a secure field gives no word away: all of it
    };
    for (const Case& c : cases) {
        Field f;
        f.field->setSecureTextEntry(c.secure);
        f.field->setText("hello, world");
        f.begin();
        f.driver.drain();
        const Point p = f.field->convertPointToView({c.x, 15}, f.window.get());
        // Both taps land on one point with no clock advance between them, which makes them a
        // double click. Elsewhere advance(1) keeps taps apart.
        f.driver.tap(*f.window, p);
        f.driver.tap(*f.window, p);
        EXPECT_EQ(f.field->selectedRange(), c.selected) << c.x << (c.secure ? " secure" : "");
        EXPECT_EQ(f.log, Log{});
    }
}

TEST(TextEditing, TheWordAtAnOffset) {
    struct Case {
        std::string text;
        std::size_t offset;
        TextRange word;
    };
    // A run of spaces counts as a word, and so does punctuation, while underscores and digits
    // belong to the word around them. At the end of a line or of the text the word before is
    // taken: offset 2 in "ab\ncd" gives "ab", offset 3 gives "cd". An empty line or an empty text
    // gives a range of length 0.
    const std::vector<Case> cases{
        {"hello, world", 2, {0, 5}},   {"hello, world", 0, {0, 5}},
        {"hello, world", 5, {5, 1}},   {"hello, world", 12, {7, 5}},
        {"a   b", 2, {1, 3}},          {"snake_case2 x", 4, {0, 11}},
        {"ab\ncd", 2, {0, 2}},         {"ab\ncd", 3, {3, 2}},
        {"\n\n", 1, {1, 0}},           {"", 0, {0, 0}},
        {"caf\xC3\xA9 ok", 2, {0, 5}},  // é is part of the word
        {"caf\xC3\xA9 ok", 4, {0, 5}},  // inside é: snapped back
    };
    for (const Case& c : cases)
        EXPECT_EQ(editing::wordAt(c.text, c.offset), c.word) << c.text << " @" << c.offset;
}

TEST(TextField, ComposedTextShowsMarkedAndOnlyTheCommitReachesTheDelegate) {
    const std::string changed = std::string("notice ") + kTextFieldTextDidChangeNotification;
    struct Case {
        TextRange selection;
        std::string marked;
        std::optional<std::string> commit;  // none: the composition is cancelled
        std::string shown;                  // while composing
        Log log;                            // from the commit or cancel on
        std::string after;
    };
    // Marked text takes the place of the selection on screen while the stored text stays "ab". The
    // commit is asked about in terms of that stored text: with {0, 1} selected and "x" marked, the
    // display is "xb" but the question is 0,1 with 'y'. A cancelled or refused composition falls
    // back to "ab", including any selected text it covered.
    const std::vector<Case> cases{
        {{2, 0},
         "ka",
         "\xE3\x81\x8B",
         "abka",
         {"change 2,0 '\xE3\x81\x8B'", "action changed", changed},
         "ab\xE3\x81\x8B"},
        {{1, 0}, "ka", std::nullopt, "akab", {}, "ab"},
        {{0, 1}, "x", "y", "xb", {"change 0,1 'y'", "action changed", changed}, "yb"},
        {{2, 0}, "q", "!", "abq", {"change 2,0 '!'"}, "ab"},  // the delegate refuses the commit
    };
    for (const Case& c : cases) {
        Field f;
        f.field->setText("ab");
        f.begin();
        f.field->setSelectedRange(c.selection);
        f.field->setMarkedText(c.marked);
        f.driver.drain();
        EXPECT_EQ(f.field->displayedText(), c.shown);
        EXPECT_EQ(f.field->text(), "ab") << "the text waits for the commit";
        EXPECT_EQ(f.log, Log{}) << c.marked << ": composing tells nobody";
        // The underline runs under the marked characters, the caret after them.
        const View& caret = *f.field->subviews()[2];
        const View& underline = *f.field->subviews()[3];
        EXPECT_FALSE(underline.isHidden());
        EXPECT_FALSE(caret.isHidden());
        // Byte counts can stand in for character counts here because "ab" and the marked strings
        // are plain ASCII. With "ka" marked at offset 1, the underline starts at 8.5 and is 17
        // wide, so the caret belongs at 25.5.
        EXPECT_EQ(underline.frame().origin.x, 8.5 * static_cast<double>(c.selection.location));
        EXPECT_EQ(underline.frame().size.width, 8.5 * static_cast<double>(c.marked.size()));
        EXPECT_EQ(caret.frame().origin.x, underline.frame().maxX());

        if (c.commit)
            f.field->insertText(*c.commit);
        else
            f.field->unmarkText();
        f.driver.drain();
        EXPECT_EQ(f.log, c.log) << c.marked;
        EXPECT_EQ(f.field->text(), c.after);
        // Commit, cancel and refusal must all leave composition behind: no marked text, a display
        // equal to the stored text, and the underline hidden.
        EXPECT_EQ(f.field->markedText(), "");
        EXPECT_EQ(f.field->displayedText(), c.after);
        EXPECT_TRUE(underline.isHidden());
    }
}

}  // namespace
