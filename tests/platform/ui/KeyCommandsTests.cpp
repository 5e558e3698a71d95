// The keys a window answers itself: Tab and Shift+Tab between the fields of
// a screen, Escape for the cancel button of an alert, an action sheet or a
// modal sheet, and Return for the button an alert or sheet draws as its
// default. Keys go in through the test driver, which routes them as
// the renderer does.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AlertTestSupport.h"
#include "UiTestSupport.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyCommands.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

using Key = KeyPress::Key;

// Takes every key it is given.
class KeyRecorder : public View {
  public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    bool keyPressed(const KeyPress& press) override {
        seen.push_back(press.key);
        return true;
    }
    std::vector<Key> seen;
};

class Refusing : public TextFieldDelegate {
  public:
    bool textFieldShouldBeginEditing(TextField&) override { return false; }
};

// A form laid out out of reading order, with every kind of view Tab must
// pass over.
struct Form {
    TestDriver driver;
    WindowPtr window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    std::vector<std::shared_ptr<View>> named;
    std::vector<std::string> names;

    Form() {
        window->makeKeyAndVisible();
        add("below", field({10, 100, 300, 30}));
        add("right", field({170, 40, 140, 30}));
        add("left", field({10, 40, 140, 30}));
        auto notes = std::make_shared<TextView>(Rect{10, 200, 300, 80});
        add("notes", notes);
        auto hidden = field({10, 300, 300, 30});
        hidden->setHidden(true);
        add("hidden", hidden);
        auto disabled = field({10, 340, 300, 30});
        disabled->setEnabled(false);
        add("disabled", disabled);
        auto readOnly = std::make_shared<TextView>(Rect{10, 380, 300, 30});
        readOnly->setEditable(false);
        add("read-only", readOnly);
        auto clear = field({10, 420, 300, 30});
        clear->setAlpha(0);
        add("transparent", clear);
        auto box = std::make_shared<View>(Rect{0, 0, 320, 480});
        box->setUserInteractionEnabled(false);
        box->addSubview(field({10, 150, 300, 30}));
        window->addSubview(box);
        add("off-screen", field({10, 600, 300, 30}));
    }
    static std::shared_ptr<TextField> field(const Rect& frame) { return std::make_shared<TextField>(frame); }
    void add(const std::string& name, const std::shared_ptr<View>& view) {
        window->addSubview(view);
        named.push_back(view);
        names.push_back(name);
    }
    View& view(const std::string& name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return *named[i];
        throw std::out_of_range(name);
    }
    std::string focused() const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (named[i]->isFirstResponder()) return names[i];
        return window->firstResponder() ? "something else" : "nothing";
    }
};

TEST(KeyCommands, TabVisitsTheEditableFieldsInReadingOrderAndWrapsAround) {
    Form f;
    std::vector<std::string> order;
    for (View* v : keycommands::focusOrder(*f.window)) {
        for (std::size_t i = 0; i < f.names.size(); ++i)
            if (f.named[i].get() == v) order.push_back(f.names[i]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"left", "right", "below", "notes"}));

    struct Step {
        unsigned modifiers;
        const char* then;
    };
    const Step steps[] = {
        {0, "left"},  // from nothing, the first
        {0, "right"},
        {0, "below"},
        {0, "notes"},  // a text view takes no tab character: the focus moves on
        {0, "left"},   // round again
        {KeyPress::Shift, "notes"},
        {KeyPress::Shift, "below"},
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(f.driver.key(Key::Tab, s.modifiers));
        EXPECT_EQ(f.focused(), s.then) << (s.modifiers ? "Shift+Tab" : "Tab");
    }
    EXPECT_EQ(static_cast<TextView&>(f.view("notes")).text(), "");

    // From nothing, Shift+Tab starts at the end.
    ASSERT_TRUE(f.view("below").resignFirstResponder());
    EXPECT_TRUE(f.driver.key(Key::Tab, KeyPress::Shift));
    EXPECT_EQ(f.focused(), "notes");
    // With Ctrl (or another shortcut modifier) Tab is no move: it is the
    // responder's, and a text view types a tab character for it.
    EXPECT_TRUE(f.driver.key(Key::Tab, KeyPress::Control));
    EXPECT_EQ(f.focused(), "notes");
    EXPECT_EQ(static_cast<TextView&>(f.view("notes")).text(), "\t");
    f.view("left").becomeFirstResponder();
    EXPECT_FALSE(f.driver.key(Key::Tab, KeyPress::Control | KeyPress::Shift));
    EXPECT_EQ(f.focused(), "left");
}

TEST(KeyCommands, TabPassesAFieldThatWillNotEditAndStaysWithTheOnlyOne) {
    Form f;
    auto refusing = std::make_shared<Refusing>();
    static_cast<TextField&>(f.view("right")).setDelegate(refusing);
    f.view("left").becomeFirstResponder();
    EXPECT_TRUE(f.driver.key(Key::Tab));
    EXPECT_EQ(f.focused(), "below");

    // A screen with one field keeps the focus there.
    TestDriver& driver = f.driver;
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto only = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    window->addSubview(only);
    EXPECT_TRUE(driver.key(Key::Tab));
    EXPECT_TRUE(only->isFirstResponder());
    EXPECT_TRUE(driver.key(Key::Tab));
    EXPECT_TRUE(only->isFirstResponder());
}

TEST(KeyCommands, AResponderThatIsNoFieldKeepsItsTabAndEscape) {
    Form f;
    auto recorder = std::make_shared<KeyRecorder>(Rect{0, 0, 10, 10});
    f.window->addSubview(recorder);
    ASSERT_TRUE(recorder->becomeFirstResponder());
    EXPECT_TRUE(f.driver.key(Key::Tab));
    EXPECT_TRUE(f.driver.key(Key::Escape)) << "no alert or sheet: Escape is the responder's";
    EXPECT_EQ(recorder->seen, (std::vector<Key>{Key::Tab, Key::Escape}));
    EXPECT_TRUE(recorder->isFirstResponder());
}

TEST(KeyCommands, TabStaysInsideTheSheetOnTop) {
    TestDriver driver;
    auto window = std::make_shared<Window>(Screen::mainScreen().bounds());
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto behind = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    root->view()->addSubview(behind);
    auto sheet = std::make_shared<ViewController>();
    auto first = std::make_shared<TextField>(Rect{10, 200, 200, 30});
    auto second = std::make_shared<TextField>(Rect{10, 100, 200, 30});
    sheet->view()->addSubview(first);
    sheet->view()->addSubview(second);
    ASSERT_TRUE(root->presentViewController(sheet, false));
    driver.advance(1);
    for (const auto& expected : {second, first, second}) {
        EXPECT_TRUE(driver.key(Key::Tab));
        EXPECT_TRUE(expected->isFirstResponder());
    }
    EXPECT_FALSE(behind->isFirstResponder());
}

// A form as a compose screen builds it: a field that fills in what was
// typed as it is left and then shows the row under it; a label that a tap
// turns into its editor, which gives way to the label again as editing
// ends; a field whose input is off until it is first reached.
struct ComposeLikeForm {
    TestDriver driver;
    WindowPtr window = std::make_shared<Window>(Rect{0, 0, 320, 480});
    std::shared_ptr<TextField> to = std::make_shared<TextField>(Rect{10, 10, 300, 30});
    std::shared_ptr<View> ccRow = std::make_shared<View>(Rect{0, 50, 320, 40});
    std::shared_ptr<TextField> ccInput = std::make_shared<TextField>(Rect{60, 5, 250, 30});
    std::shared_ptr<Label> subject = std::make_shared<Label>(Rect{10, 102, 300, 20});
    std::shared_ptr<TextView> editor = std::make_shared<TextView>(Rect{5, 98, 310, 30});
    std::shared_ptr<TextView> body = std::make_shared<TextView>(Rect{10, 150, 300, 200});

    class Ending : public TextFieldDelegate, public TextViewDelegate {
      public:
        explicit Ending(ComposeLikeForm& f) : f_(f) {}
        // To: what was typed is taken as it is left, and the rows that a
        // list of matches covered show again.
        void textFieldDidEndEditing(TextField&) override {
            f_.to->setText("");
            f_.subject->setHidden(false);
            f_.body->setHidden(false);
        }
        void textViewDidEndEditing(TextView& v) override {
            if (&v != f_.editor.get()) return;
            f_.subject->setText(v.text());
            f_.editor->setHidden(true);
            f_.subject->setHidden(false);
        }

      private:
        ComposeLikeForm& f_;
    };
    std::shared_ptr<Ending> ending = std::make_shared<Ending>(*this);

    ComposeLikeForm() {
        window->makeKeyAndVisible();
        window->addSubview(to);
        ccInput->setEnabled(false);
        ccRow->addSubview(ccInput);
        ccRow->setKeyboardFocusAction([this] {
            ccInput->setEnabled(true);
            return ccInput->becomeFirstResponder();
        });
        window->addSubview(ccRow);
        // A label takes taps only when told to, and Tab goes only where a
        // click would.
        subject->setUserInteractionEnabled(true);
        window->addSubview(subject);
        editor->setHidden(true);
        window->addSubview(editor);
        subject->setKeyboardFocusAction([this] {
            subject->setHidden(true);
            editor->setHidden(false);
            return editor->becomeFirstResponder();
        });
        window->addSubview(body);
        to->setDelegate(ending);
        editor->setDelegate(ending);
    }
    std::string focused() const {
        const View* r = window->firstResponder();
        if (r == to.get()) return "to";
        if (r == ccInput.get()) return "cc";
        if (r == editor.get()) return "subject";
        if (r == body.get()) return "body";
        return r ? "something else" : "nothing";
    }
};

TEST(KeyCommands, TabWalksAFormWhoseFieldsChangeAsTheyAreLeft) {
    ComposeLikeForm f;
    ASSERT_TRUE(f.to->becomeFirstResponder());
    // While an address is typed a list of matches covers the rows below:
    // only once To is left do they show, and Tab goes on to them.
    f.subject->setHidden(true);
    f.body->setHidden(true);
    f.driver.type("kim@example.test");

    struct Step {
        unsigned modifiers;
        const char* typed;  // before the key
        const char* then;
    };
    const Step steps[] = {
        {0, "", "cc"},  // a field that stands for its input, off until reached
        {0, "", "subject"},
        {0, "Plans", "body"},  // the editor gives way to its label, which is passed over
        {0, "See you", "to"},
        {KeyPress::Shift, "", "body"},
        {KeyPress::Shift, "", "subject"},
        {KeyPress::Shift, "", "cc"},
    };
    for (const Step& s : steps) {
        if (*s.typed) f.driver.type(s.typed);
        EXPECT_TRUE(f.driver.key(Key::Tab, s.modifiers));
        EXPECT_EQ(f.focused(), s.then) << (s.modifiers ? "Shift+Tab" : "Tab");
    }
    EXPECT_EQ(f.to->text(), "") << "To was not ended as it was left";
    EXPECT_EQ(f.subject->text(), "Plans");
    EXPECT_EQ(f.editor->text(), "Plans");
    EXPECT_EQ(f.body->text(), "See you");
}

// ---- Escape ------------------------------------------------------------------------------

std::shared_ptr<AlertView> showAlert(AlertScreen& s, std::optional<std::string> cancel, bool withField) {
    auto alert = std::make_shared<AlertView>("Title", "Message", s.delegate, std::move(cancel),
                                             std::vector<std::string>{"OK"});
    if (withField) alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    alert->show();
    s.driver.advance(1);
    return alert;
}

TEST(KeyCommands, EscapeAnswersAnAlertWithItsCancelButton) {
    struct Case {
        const char* what;
        std::optional<std::string> cancel;
        bool withField;
        bool taken;
        Lines heard;
    };
    const Case cases[] = {
        {"an alert", "Cancel", false, true, {"clicked 0", "willDismiss 0", "didDismiss 0"}},
        {"an alert whose field is being edited",
         "Cancel",
         true,
         true,
         {"clicked 0", "willDismiss 0", "didDismiss 0"}},
        {"an alert without a cancel button", std::nullopt, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlertScreen s;
        // The screen behind has the focus: Escape is still the alert's.
        auto behind = std::make_shared<KeyRecorder>(Rect{0, 0, 10, 10});
        s.window->addSubview(behind);
        ASSERT_TRUE(behind->becomeFirstResponder());
        auto alert = showAlert(s, c.cancel, c.withField);
        if (c.withField) {
            ASSERT_TRUE(alert->textFieldAtIndex(0)->isFirstResponder());
        }
        EXPECT_EQ(s.driver.key(Key::Escape), c.taken);
        s.driver.advance(1);
        EXPECT_EQ(s.delegate->heard(), c.heard);
        EXPECT_EQ(alert->isVisible(), !c.taken);
        EXPECT_TRUE(behind->seen.empty()) << "the key went past the alert";
    }
}

TEST(KeyCommands, EscapeAnswersAnActionSheetAsItsCancelButtonOrATapBesideIt) {
    struct Case {
        UserInterfaceIdiom idiom;
        bool withCancel;
        bool taken;
        Lines heard;
    };
    const Case cases[] = {
        {UserInterfaceIdiom::Phone, true, true, {"clicked 2", "willDismiss 2", "didDismiss 2"}},
        {UserInterfaceIdiom::Phone, false, false, {}},
        // The tablet's box shows no cancel button; Escape cancels as a tap
        // beside it does.
        {UserInterfaceIdiom::Pad, true, true, {"clicked 2", "willDismiss 2", "didDismiss 2"}},
        {UserInterfaceIdiom::Pad, false, true, {"clicked -1", "willDismiss -1", "didDismiss -1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.idiom == UserInterfaceIdiom::Pad ? "pad" : "phone") +
                     (c.withCancel ? " with cancel" : " without cancel"));
        AlertScreen s(c.idiom);
        auto sheet = std::make_shared<ActionSheet>(
            "Move", s.delegate, c.withCancel ? std::optional<std::string>("Cancel") : std::nullopt, "Delete",
            std::vector<std::string>{"Archive"});
        sheet->showInView(*s.window);
        s.driver.advance(1);
        EXPECT_EQ(s.driver.key(Key::Escape), c.taken);
        s.driver.advance(1);
        EXPECT_EQ(s.delegate->heard(), c.heard);
    }
}

// A modal sheet in a navigation container whose first screen has a button
// at the left of its bar that closes it.
struct SheetScreen {
    TestDriver driver;
    WindowPtr window = std::make_shared<Window>(Screen::mainScreen().bounds());
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<KeyRecorder> focus = std::make_shared<KeyRecorder>(Rect{0, 0, 10, 10});
    std::vector<std::string> pressed;

    SheetScreen() {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<Button> button(const std::string& name) {
        auto b = std::make_shared<Button>(Rect{0, 0, 44, 30});
        b->addTarget(this, name, ControlEventTouchUpInside,
                     [this, name](Control&) { pressed.push_back(name); });
        return b;
    }
    void present(const ViewControllerPtr& sheet) {
        ASSERT_TRUE(root->presentViewController(sheet, false));
        driver.advance(1);
    }
};

TEST(KeyCommands, EscapePressesTheCancelButtonOfTheSheetOnTop) {
    struct Case {
        const char* what;
        std::function<ViewControllerPtr(SheetScreen&)> sheet;
        std::vector<std::string> pressed;
    };
    const Case cases[] = {
        {"the close button at the left of the first screen's bar",
         [](SheetScreen& s) {
             auto first = std::make_shared<ViewController>();
             first->navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(s.button("close")));
             first->navigationItem().setRightBarButtonItem(BarButtonItem::withCustomView(s.button("send")));
             return std::make_shared<NavigationController>(first);
         },
         {"close"}},
        {"a Cancel item on the right",
         [](SheetScreen& s) {
             auto first = std::make_shared<ViewController>();
             first->navigationItem().setRightBarButtonItem(BarButtonItem::withSystemItem(
                 BarButtonSystemItem::Cancel, [&s](BarButtonItem&) { s.pressed.push_back("cancel"); }));
             return std::make_shared<NavigationController>(first);
         },
         {"cancel"}},
        {"a pushed screen's back button is no cancel",
         [](SheetScreen& s) {
             auto first = std::make_shared<ViewController>();
             first->navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(s.button("close")));
             auto navigation = std::make_shared<NavigationController>(first);
             auto second = std::make_shared<ViewController>();
             second->navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(s.button("back")));
             navigation->pushViewController(second, false);
             return navigation;
         },
         {}},
        {"a disabled close button",
         [](SheetScreen& s) {
             auto first = std::make_shared<ViewController>();
             auto close = s.button("close");
             close->setEnabled(false);
             first->navigationItem().setLeftBarButtonItem(BarButtonItem::withCustomView(close));
             return std::make_shared<NavigationController>(first);
         },
         {}},
        {"a screen with a toolbar of its own along its top",
         [](SheetScreen& s) {
             auto screen = std::make_shared<ViewController>();
             auto bar = std::make_shared<Toolbar>(Rect{0, 0, 320, 44});
             auto close = s.button("close");
             close->setFrame({0, 0, 44, 44});
             auto share = s.button("share");
             share->setFrame({276, 0, 44, 44});
             bar->addSubview(close);
             bar->addSubview(share);
             screen->view()->addSubview(bar);
             return screen;
         },
         {"close"}},
        {"a screen without a bar",
         [](SheetScreen& s) {
             auto screen = std::make_shared<ViewController>();
             screen->view()->addSubview(s.button("somewhere"));
             return screen;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SheetScreen s;
        s.present(c.sheet(s));
        s.window->addSubview(s.focus);
        ASSERT_TRUE(s.focus->becomeFirstResponder());
        const bool taken = s.driver.key(Key::Escape);
        EXPECT_EQ(s.pressed, c.pressed);
        // What presses no button goes to the first responder, as before.
        EXPECT_EQ(s.focus->seen.empty(), !c.pressed.empty());
        EXPECT_TRUE(taken);
    }
}

// ---- Return, and keys typed while an alert is up ----------------------------------------------

// Whether the button's title is drawn bold, as the default's is.
bool drawnBold(const AlertBase& view, int index) {
    const Button* button = view.buttonForIndex(index);
    return button && button->titleLabel().font().name == Font::boldSystemFontOfSize(17).name;
}

TEST(KeyCommands, ReturnPressesTheButtonDrawnAsTheAlertsDefault) {
    struct Case {
        const char* what;
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        int destructive;  // -1: none
        bool withField;
        int pressed;  // the default, drawn bold; -1: none
        bool cancelIsDefault = false;
    };
    const Case cases[] = {
        {"cancel and OK: OK", "Cancel", {"OK"}, -1, false, 1},
        {"a single button", "OK", {}, -1, false, 0},
        {"no cancel button", std::nullopt, {"Retry", "Quit"}, -1, false, 0},
        {"a field being edited: the answer, not a return in the field", "Cancel", {"OK"}, -1, true, 1},
        // A confirmation whose OK deletes, resets or signs out: Cancel.
        {"OK deletes: Cancel", "Cancel", {"OK"}, 1, false, 0},
        {"Reset resets: Cancel", "Cancel", {"Reset"}, 1, false, 0},
        {"a safe choice beside the destructive one: the safe one", "Cancel", {"Delete", "Save"}, 1, false, 2},
        {"nothing but a destructive button: none", std::nullopt, {"Erase"}, 0, false, -1},
        // A question a page asked: the person did not start it.
        {"a page's question: Cancel", "Cancel", {"Open"}, -1, false, 0, true},
        {"Cancel made the default with no cancel button: none", std::nullopt, {"OK"}, -1, false, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlertScreen s;
        auto behind = std::make_shared<KeyRecorder>(Rect{0, 0, 10, 10});
        s.window->addSubview(behind);
        ASSERT_TRUE(behind->becomeFirstResponder());
        auto alert = std::make_shared<AlertView>("Title", "Message", s.delegate, c.cancel, c.others);
        if (c.withField) alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
        alert->setDestructiveButtonIndex(c.destructive);
        alert->setCancelIsDefault(c.cancelIsDefault);
        alert->show();
        s.driver.advance(1);
        EXPECT_EQ(alert->defaultButtonIndex(), c.pressed);
        for (int i = 0; i < alert->numberOfButtons(); ++i)
            EXPECT_EQ(drawnBold(*alert, i), i == c.pressed) << "button " << i;
        EXPECT_TRUE(s.driver.key(Key::Return));
        s.driver.advance(1);
        if (c.pressed >= 0) {
            const std::string i = std::to_string(c.pressed);
            EXPECT_EQ(s.delegate->heard(), (Lines{"clicked " + i, "willDismiss " + i, "didDismiss " + i}));
            EXPECT_FALSE(alert->isVisible());
        } else {
            EXPECT_EQ(s.delegate->heard(), Lines{});
            EXPECT_TRUE(alert->isVisible());
            alert->dismissWithClickedButtonIndex(0, false);
        }
        s.driver.advance(1);
        EXPECT_TRUE(behind->seen.empty()) << "the key went past the alert";
    }
}

// An action sheet's default is its cancel button (drawn bold on a phone; a
// tablet's box shows none and is cancelled as a tap beside it is). The
// Return is the sheet's either way: it never reaches the screen behind once
// the sheet has gone, where it would break a line or send.
TEST(KeyCommands, ReturnCancelsAnActionSheetAndIsUsedUp) {
    struct Case {
        UserInterfaceIdiom idiom;
        bool withCancel;
        Lines heard;
    };
    const Case cases[] = {
        {UserInterfaceIdiom::Phone, true, {"clicked 2", "willDismiss 2", "didDismiss 2"}},
        {UserInterfaceIdiom::Phone, false, {}},
        {UserInterfaceIdiom::Pad, true, {"clicked 2", "willDismiss 2", "didDismiss 2"}},
        {UserInterfaceIdiom::Pad, false, {"clicked -1", "willDismiss -1", "didDismiss -1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.idiom == UserInterfaceIdiom::Pad ? "pad" : "phone") +
                     (c.withCancel ? " with cancel" : " without cancel"));
        AlertScreen s(c.idiom);
        auto behind = std::make_shared<KeyRecorder>(Rect{0, 0, 10, 10});
        s.window->addSubview(behind);
        ASSERT_TRUE(behind->becomeFirstResponder());
        auto sheet = std::make_shared<ActionSheet>(
            "Draft", s.delegate, c.withCancel ? std::optional<std::string>("Cancel") : std::nullopt,
            "Delete Draft", std::vector<std::string>{"Save Draft"});
        sheet->showInView(*s.window);
        s.driver.advance(1);
        if (c.withCancel && c.idiom == UserInterfaceIdiom::Phone) {
            EXPECT_TRUE(drawnBold(*sheet, 2));
            EXPECT_FALSE(drawnBold(*sheet, 0));
        }
        EXPECT_TRUE(s.driver.key(Key::Return));
        s.driver.advance(1);
        EXPECT_EQ(s.delegate->heard(), c.heard);
        EXPECT_EQ(sheet->isVisible(), c.heard.empty());
        if (sheet->isVisible()) EXPECT_TRUE(s.tapButton(*sheet, 1));
        s.driver.advance(1);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_TRUE(behind->seen.empty()) << "the Return reached the screen behind";
        // Keys typed after the sheet went go where keys go.
        EXPECT_TRUE(s.driver.key(Key::Return));
        EXPECT_EQ(behind->seen, std::vector<Key>{Key::Return});
    }
}

// Return and Escape while an alert goes were meant for it: the screen
// behind never gets them (a Return there would send, an Escape close it).
// A Return repeated by a key held down presses nothing: it may have been
// held since before the alert came up. Return and Tab with a modifier are
// not the alert's to press but are not kept for the screen behind either.
struct Press {
    Key key;
    bool repeat = false;
    unsigned modifiers = 0;
};

TEST(KeyCommands, ReturnAndEscapeWhileAnAlertGoesAreUsedUpAndARepeatPressesNothing) {
    struct Case {
        const char* what;
        std::vector<Press> keys;  // after the alert is up
        Lines heard;
        bool stillUp;
    };
    const Press ret{Key::Return};
    const Press repeated{Key::Return, true};
    const Press escape{Key::Escape};
    const Press controlReturn{Key::Return, false, KeyPress::Control};
    const Press altTab{Key::Tab, false, KeyPress::Alt};
    const Lines clickedOK{"clicked 1", "willDismiss 1", "didDismiss 1"};
    const Lines cancelled{"clicked 0", "willDismiss 0", "didDismiss 0"};
    const Case cases[] = {
        {"a second Return while it goes", {ret, ret}, clickedOK, false},
        {"Escape while it goes", {ret, escape}, clickedOK, false},
        {"Return while it goes after Escape", {escape, ret}, cancelled, false},
        {"a repeated Return", {repeated, repeated}, {}, true},
        {"a repeated Return, then a fresh one", {repeated, ret}, clickedOK, false},
        {"a repeated Return while it goes", {escape, repeated}, cancelled, false},
        {"Control+Return and Alt+Tab while it shows", {controlReturn, altTab}, {}, true},
        {"Control+Return and Alt+Tab while it goes", {ret, controlReturn, altTab}, clickedOK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlertScreen s;
        auto behind = std::make_shared<KeyRecorder>(Rect{0, 0, 10, 10});
        s.window->addSubview(behind);
        ASSERT_TRUE(behind->becomeFirstResponder());
        auto alert =
            std::make_shared<AlertView>("Title", "", s.delegate, "Cancel", std::vector<std::string>{"OK"});
        alert->show();
        s.driver.advance(1);
        for (const Press& p : c.keys)
            EXPECT_TRUE(p.repeat ? s.driver.repeatedKey(p.key) : s.driver.key(p.key, p.modifiers));
        s.driver.advance(1);
        EXPECT_EQ(s.delegate->heard(), c.heard);
        EXPECT_EQ(alert->isVisible(), c.stillUp);
        EXPECT_TRUE(behind->seen.empty()) << "a key went past the alert";
        if (alert->isVisible()) alert->dismissWithClickedButtonIndex(0, false);
        s.driver.advance(1);
    }
}

TEST(KeyCommands, KeysTypedWhileAnAlertIsUpReachTheFieldOnceItHasGone) {
    AlertScreen s;
    auto field = std::make_shared<TextField>(Rect{10, 10, 300, 30});
    s.window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    s.driver.type("a");
    auto first = std::make_shared<AlertView>("Not an address", "", s.delegate, "OK");
    first->show();
    s.driver.drain();
    // Typed as the alert comes, while it shows, and while it goes after
    // Return: all wait, in order.
    s.driver.type("bc");
    EXPECT_TRUE(s.driver.key(Key::Return));
    s.driver.type("d");
    EXPECT_TRUE(s.driver.key(Key::Backspace));
    s.driver.type("e");
    EXPECT_EQ(field->text(), "a");
    s.driver.advance(1);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(field->text(), "abce");
    EXPECT_TRUE(field->isFirstResponder());

    // A second alert that comes while they are handed on keeps the rest
    // until it goes too.
    auto second = std::make_shared<AlertView>("Again", "", s.delegate, "OK");
    auto third = std::make_shared<AlertView>("Once more", "", s.delegate, "OK");
    second->show();
    s.driver.drain();
    s.driver.type("f");
    // The field shows the third alert when it sees a "g".
    field->addTarget(nullptr, "g", ControlEventEditingChanged, [&](Control&) {
        if (field->text().back() == 'g' && !third->isVisible()) third->show();
    });
    s.driver.type("gh");
    EXPECT_TRUE(s.driver.key(Key::Return));
    s.driver.advance(1);
    EXPECT_TRUE(third->isVisible());
    EXPECT_EQ(field->text(), "abcefg");
    s.driver.type("i");
    EXPECT_TRUE(s.driver.key(Key::Escape));
    s.driver.advance(1);
    EXPECT_EQ(field->text(), "abcefghi");

    // Alerts taken off the screen at once (a new process) drop theirs.
    auto fourth = std::make_shared<AlertView>("Gone", "", s.delegate, "OK");
    fourth->show();
    s.driver.drain();
    s.driver.type("x");
    discardAlertsAndActionSheets();
    s.driver.drain();
    EXPECT_EQ(field->text(), "abcefghi");
}

}  // namespace
