// The recipient field on the ui model: keys typed and pasted into its text
// field as the keyboard delivers them, the lozenges they make, what the
// delegate hears and the alerts shown; and the rows the lozenges take.
// Measured by the fixed fake: a 14-point title character is 7 points wide, a
// 13-point lozenge character 6.5. The field is 320 wide, its title "To:", so
// the first row starts at 12 + 21 + 3 + 5 = 41 and the right limit is 276.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageCompose/Token/ZPMessageComposeTokenView.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"

namespace pellam {
namespace {

using Key = ui::KeyPress::Key;
// What the input text starts with once lozenges have been made, while a field no one has typed in
// yet holds an empty string. The field keeps it out of what it tells the delegate. It is a
// std::string here so that cases can join it to literals on either side.
const std::string P = kTokenViewPlaceholder;

// Turns the delegate's callbacks into strings a test can compare. Text changes go to a list of
// their own, so that typing does not crowd the log where the order of the other callbacks is
// checked.
class Recorder : public MessageComposeTokenViewDelegate {
  public:
    // Takes the height from the view's frame at the time of the call and cuts it to an integer, so
    // a growth to 76 points reads "resize 76".
    void tokenViewDidResize(ZPMessageComposeTokenView& view) override {
        log.push_back("resize " + std::to_string(static_cast<int>(view.frame().size.height)));
    }
    // Logged apart from the "did add" entry, so a test can check that the announcement comes
    // first.
    void tokenViewWillAddLozenge(ZPMessageComposeTokenView&, ZPMessageComposeLozengeView& l) override {
        log.push_back("will add " + l.email());
    }
    void tokenViewDidAddLozenge(ZPMessageComposeTokenView&, ZPMessageComposeLozengeView& l) override {
        log.push_back("did add " + l.email());
    }
    void tokenViewDidRemoveLozenge(ZPMessageComposeTokenView&, ZPMessageComposeLozengeView& l) override {
        log.push_back("removed " + l.email());
    }
    void tokenViewDidShowContacts(ZPMessageComposeTokenView&) override { log.push_back("contacts"); }
    void tokenViewDidBeginEditing(ZPMessageComposeTokenView&) override { log.push_back("begin"); }
    // Keeps the text exactly as it is passed. After a lozenge, a typed space leaves the
    // placeholder and a space in the field, yet only " " arrives here.
    void tokenViewDidChangeText(ZPMessageComposeTokenView&, const std::string& text) override {
        texts.push_back(text);
    }
    void tokenViewDidEndEditing(ZPMessageComposeTokenView&) override { log.push_back("end"); }

    std::vector<std::string> log;
    // Table tests look at the last entry, or check that the list is empty, which means the
    // delegate heard of no change at all.
    std::vector<std::string> texts;
};

// Gives each test a key window with one laid out "To:" field in it, not yet focused. The text
// measurer, the event log and the alert queue are shared by the whole process, so what the
// constructor sets the destructor has to put back.
class TokenViewTest : public ::testing::Test {
  protected:
    TokenViewTest() {
        // Has to come before the field is made and titled, because the row positions the tests
        // expect follow from the title's measured width.
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
        // The callback holds this fixture's address, so it may not outlive the fixture; the
        // destructor replaces it with an empty function.
        setTokenViewEventLog([this](const std::string& event) { events.push_back(event); });
        window->makeKeyAndVisible();
        field = std::make_shared<ZPMessageComposeTokenView>(ui::Rect{0, 0, 320, 43}, "");
        field->setTitle("To:");
        field->setDelegate(recorder);
        window->addSubview(field);
        // Runs the first layout pass, so that a test starts from settled frames.
        driver.drain();
    }
    // Alerts go first, and the drain then lets pending work finish while the event log and the
    // measurer are still in place. Only after that are the two taken away.
    ~TokenViewTest() override {
        ui::discardAlertsAndActionSheets();
        driver.drain();
        setTokenViewEventLog({});
        ui::TextMeasurer::setCurrent(nullptr);
    }

    // Draining after the focus change brings the layout up to date before keys are sent. A failed
    // ASSERT in here returns from this helper only; the calling test carries on with its next
    // line.
    void focus() {
        ASSERT_TRUE(field->becomeFirstResponder());
        driver.drain();
    }
    // Lists addresses in the field's own lozenge order, so comparing the result checks order and
    // duplicates as well as content.
    std::vector<std::string> emails() const {
        std::vector<std::string> out;
        for (const auto& l : field->lozenges()) out.push_back(l->email());
        return out;
    }
    // Reads a queue that belongs to no single field, so alerts from earlier steps count too unless
    // they have been discarded.
    std::size_t alertCount() const { return ui::AlertView::queuedAlerts().size(); }
    // Lays the field out with the lozenges at the given widths.
    void layOut(const std::vector<double>& widths) {
        for (std::size_t i = 0; i < widths.size(); ++i) {
            ASSERT_TRUE(field->addLozengeWithEmail("r" + std::to_string(i) + "@pellam.test"));
        }
        // Only the width is replaced. The origin is left for the layout pass to work out from the
        // new widths.
        for (std::size_t i = 0; i < widths.size(); ++i) {
            ui::Rect frame = field->lozenges()[i]->frame();
            frame.size.width = widths[i];
            field->lozenges()[i]->setFrame(frame);
        }
        // Asks for a new pass over the widths just set, and the drain runs it. Frames read before
        // that would still hold the old positions.
        field->setNeedsLayout();
        driver.drain();
    }
    // Uses at(), so an index past the last lozenge throws and fails the test instead of reading
    // beyond the list.
    ui::Rect lozengeFrame(std::size_t i) const { return field->lozenges().at(i)->frame(); }

    // Declared first, so it is set up before the ui objects below and outlives them when the
    // fixture's members are destroyed in reverse order.
    test::TempHome home;
    ui::TestDriver driver;
    ui::WindowPtr window = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 480});
    // Table tests put a new field here for each case, so helpers such as focus() and emails() work
    // on whichever field is current.
    std::shared_ptr<ZPMessageComposeTokenView> field;
    // One recorder serves successive fields, so what an earlier case left in it has to be cleared
    // before the next one is judged.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::vector<std::string> events;
};

// One thing the user does in the focused field.
struct Step {
    // The kind decides which member counts: the text for Type and Paste, the key for Press, and
    // neither for CaretAtStart.
    enum Kind { Type, Paste, Press, CaretAtStart } kind;
    std::string text;
    Key key = Key::Other;
};
// The text goes in as typed keys, so a separator inside it acts as soon as it is reached, with the
// rest typed after it.
Step type(std::string text) {
    return {Step::Type, std::move(text), Key::Other};
}
// The whole text arrives as one paste, which is how a list with several separators gets in at
// once.
Step paste(std::string text) {
    return {Step::Paste, std::move(text), Key::Other};
}
Step press(Key key) {
    return {Step::Press, "", key};
}
// Where Home or a click on a desktop puts the caret.
Step caretAtStart() {
    // Puts the caret before the placeholder, where inserted text would otherwise push the
    // placeholder out of first position.
    return {Step::CaretAtStart, "", Key::Other};
}

TEST_F(TokenViewTest, KeySequencesMakeLozengesAndTellTheDelegate) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        // Passed to the field before the steps run. It silences the alert only: "x," still makes
        // the lozenge "x", with 0 alerts in place of 1.
        bool suppressAlerts;
        std::vector<std::string> lozenges;
        // The raw content of the text field, placeholder included, unlike the text the delegate
        // hears.
        std::string fieldText;
        std::optional<std::string> lastText;  // what the delegate last heard, if anything
        std::size_t alerts;
        // Last and defaulted, so only a case that ends with a selection has to name it.
        std::optional<std::string> selected = std::nullopt;  // the selected lozenge's address
    };
    // Two pairs are worth comparing. Pasting the placeholder and "bo" after a lozenge leaves two
    // placeholders in the field, and the delegate hears one of them, since just the leading one is
    // dropped. With the caret moved to the start, a typed address still lands behind the
    // placeholder, so the next comma makes a lozenge from the address alone.
    const Case cases[] = {
        {"an address then ;", {type("ann@pellam.test;")}, false, {"ann@pellam.test"}, P, "", 0},
        {"two addresses, a space between, then ,",
         {type("ann@pellam.test bo@pellam.test,")},
         false,
         {"ann@pellam.test", "bo@pellam.test"},
         P,
         "",
         0},
        {"an address then return",
         {type("ann@pellam.test"), press(Key::Return)},
         false,
         {"ann@pellam.test"},
         P,
         "",
         0},
        {"a letter then , is kept as refused, with an alert", {type("x,")}, false, {"x"}, P, "", 1},
        {"a letter then , while alerts are suppressed", {type("x,")}, true, {"x"}, P, "", 0},
        {"backspace and a leading space in a fresh field do nothing",
         {press(Key::Backspace), type(" ")},
         false,
         {},
         "",
         std::nullopt,
         0},
        {"a space after a lozenge is let in",
         {type("ann@pellam.test, ")},
         false,
         {"ann@pellam.test"},
         P + " ",
         " ",
         0},
        {"a pasted list with , and ;",
         {paste("ann@pellam.test, bo@pellam.test;cy@pellam.test")},
         false,
         {"ann@pellam.test", "bo@pellam.test", "cy@pellam.test"},
         P,
         "",
         0},
        {"a pasted list with a line end, then return",
         {paste("ann@pellam.test\nbo@pellam.test"), press(Key::Return)},
         false,
         {"ann@pellam.test", "bo@pellam.test"},
         P,
         "",
         0},
        {"a refused address among good ones keeps its place",
         {paste("ann@pellam.test x; bo@pellam.test")},
         false,
         {"ann@pellam.test", "x", "bo@pellam.test"},
         P,
         "",
         1},
        {"a pasted list with names, a comma inside quotes",
         {paste("Ann Lee <ann@example.com>, bob@example.com; \"Lee, C\" <c@example.com>")},
         false,
         {"ann@example.com", "bob@example.com", "c@example.com"},
         P,
         "",
         0},
        {"a pasted address with an invisible mark at its end, then return",
         {paste("ann@pellam.test\u200E"), press(Key::Return)},
         false,
         {"ann@pellam.test"},
         P,
         "",
         0},
        {"names and brackets one after another typed, then return",
         {type("Ann <ann@example.com> Bob <bob@example.com>"), press(Key::Return)},
         false,
         {"ann@example.com", "bob@example.com"},
         P,
         "",
         0},
        {"a comma typed inside a quoted name is text",
         {type("\"Lee, C\" <c@example.com"), type(",")},
         false,
         {},
         "\"Lee, C\" <c@example.com,",
         "\"Lee, C\" <c@example.com,",
         0},
        {"a comma typed after the brackets close ends it",
         {type("\"Lee, C\" <c@example.com>,")},
         false,
         {"c@example.com"},
         P,
         "",
         0},
        {"a paste with a zero-width space inside",
         {paste("ann@pel" + P + "lam.test")},
         false,
         {},
         "ann@pel" + P + "lam.test",
         "ann@pel" + P + "lam.test",
         0},
        {"a paste with a zero-width space inside, then ,",
         {paste("ann@pel" + P + "lam.test"), type(",")},
         false,
         {"ann@pellam.test"},
         P,
         "",
         0},
        {"after a lozenge, only the leading placeholder is left out of the query",
         {type("ann@pellam.test,"), paste(P + "bo")},
         false,
         {"ann@pellam.test"},
         P + P + "bo",
         P + "bo",
         0},
        {"Home, then an address, then ,",
         {type("ann@pellam.test,"), caretAtStart(), type("bo@pellam.test")},
         false,
         {"ann@pellam.test"},
         P + "bo@pellam.test",
         "bo@pellam.test",
         0},
        {"Home, then an address, then , makes its lozenge",
         {type("ann@pellam.test,"), caretAtStart(), type("bo@pellam.test,")},
         false,
         {"ann@pellam.test", "bo@pellam.test"},
         P,
         "",
         0},
        {"backspace on the placeholder selects the last lozenge and deletes nothing",
         {type("ann@pellam.test,bo@pellam.test,"), press(Key::Backspace)},
         false,
         {"ann@pellam.test", "bo@pellam.test"},
         P,
         "",
         0,
         "bo@pellam.test"},
        {"a list pasted over a selected lozenge keeps it and ends the selection",
         {type("ann@pellam.test,"), press(Key::Backspace), paste("bo@pellam.test; cy@pellam.test")},
         false,
         {"ann@pellam.test", "bo@pellam.test", "cy@pellam.test"},
         P,
         "",
         0},
        {"Home and backspace leave the placeholder first",
         {type("ann@pellam.test,b"), caretAtStart(), press(Key::Delete), press(Key::Backspace)},
         false,
         {"ann@pellam.test"},
         P + "b",
         "b",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The alert queue outlives the field of the case before, so without this its alerts would
        // be added to this case's count.
        ui::discardAlertsAndActionSheets();
        // A field with no lozenges and no text. Reusing the last one would start a case with the
        // placeholder already in place, and the fresh-field case expects an empty string.
        field = std::make_shared<ZPMessageComposeTokenView>(ui::Rect{0, 0, 320, 43}, "");
        field->setTitle("To:");
        field->setDelegate(recorder);
        window->addSubview(field);
        // Only the texts are compared in this test, so the log is left to grow.
        recorder->texts.clear();
        field->setSuppressAlertView(c.suppressAlerts);
        // The driver's keys and pastes go to whatever has the focus, so this has to come before
        // the first step.
        focus();
        for (const auto& step : c.steps) {
            switch (step.kind) {
                case Step::Type:
                    driver.type(step.text);
                    break;
                case Step::Paste:
                    driver.paste(step.text);
                    break;
                case Step::Press:
                    driver.key(step.key);
                    break;
                case Step::CaretAtStart:
                    // Set straight on the text field, with an empty range at 0, so this step
                    // changes the caret and inserts nothing.
                    field->inputTextField().setSelectedRange({0, 0});
                    break;
            }
        }
        EXPECT_EQ(emails(), c.lozenges);
        EXPECT_EQ(field->inputTextField().text(), c.fieldText);
        // An expected "" and an expected nothing differ: "" means the delegate was told the text
        // had become empty, while no value means it was not called at all.
        if (c.lastText) {
            ASSERT_FALSE(recorder->texts.empty());
            EXPECT_EQ(recorder->texts.back(), *c.lastText);
        } else {
            EXPECT_TRUE(recorder->texts.empty());
        }
        EXPECT_EQ(alertCount(), c.alerts);
        // Compares the selected lozenge by address, since the table is written before any lozenge
        // exists to point to.
        EXPECT_EQ(field->selectedLozenge() ? std::optional(field->selectedLozenge()->email()) : std::nullopt,
                  c.selected);
        // After keys alone the text field hides exactly while a lozenge is
        // selected, so that what is typed or pasted always shows.
        EXPECT_EQ(field->inputTextField().isHidden(), field->selectedLozenge() != nullptr);
        // Taking a focused field out of its window ends its editing, which can turn text left in
        // it into further lozenges. The checks therefore come before this, and the discard at the
        // top of the loop drops any alert it raises.
        field->removeFromSuperview();
        driver.drain();
    }
}

// Follows one refused address through everything it touches: the alert, the lozenge, the text
// field and the two lists of addresses. The domain "pellam" has no dot, which gives the top-level
// reason.
TEST_F(TokenViewTest, ARefusedAddressBecomesAnUndeliverableLozengeAndTheAlertSaysWhy) {
    focus();
    driver.type("ann@pellam");
    driver.key(Key::Return);
    const auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), Bundle::main().localizedString("kError"));
    // The address is looked for in its quotes, and the reason separately, so the wording around
    // them can change without breaking the test.
    EXPECT_NE(alert->message().find("\"ann@pellam\""), std::string::npos) << alert->message();
    EXPECT_NE(alert->message().find(Bundle::main().localizedString("kAddressFaultTopLevel")),
              std::string::npos)
        << alert->message();
    // This alert only informs. The one shown on tapping the lozenge has three buttons.
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), Bundle::main().localizedString("kOK"));
    // Refusing does not lose what was typed: the address moves from the text field into a lozenge
    // marked as undeliverable.
    ASSERT_EQ(field->lozenges().size(), 1u);
    EXPECT_FALSE(field->lozenges()[0]->isDeliverable());
    EXPECT_EQ(field->inputTextField().text(), P);
    EXPECT_EQ(field->undeliverableAddresses(), std::vector<std::string>{"ann@pellam"});
    // Kept as written, for a draft.
    EXPECT_EQ(field->tokens(), (std::vector<ZPRecipientInfo>{{"ann@pellam", "ann@pellam"}}));
    // Nothing is left typed to refuse again.
    EXPECT_TRUE(field->refreshTokens());
}

// A tap on an undeliverable lozenge tells why; Edit puts it back as text
// (its name with it) to be mended, Remove takes it away, OK leaves it.
TEST_F(TokenViewTest, TheReasonOnTapOffersEditAndRemove) {
    focus();
    // Two addresses that are refused for different reasons, a double dot and a missing top level,
    // and a good one to compare with. The closing comma makes the last one a lozenge as well.
    driver.paste("\"Lee, C\" <c@example..com>, d@example, ann@pellam.test,");
    ASSERT_EQ(emails(), (std::vector<std::string>{"c@example..com", "d@example", "ann@pellam.test"}));
    // Drops the alert raised by the refused addresses, so that any alert seen below comes from a
    // tap.
    ui::discardAlertsAndActionSheets();

    driver.tap(*field->lozenges()[2]);
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << "a deliverable one only selects";
    EXPECT_EQ(field->selectedLozenge(), field->lozenges()[2].get());

    driver.tap(*field->lozenges()[0]);
    auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    // Here the address is the title and the bare reason is the message, unlike the alert shown
    // when the address is first refused.
    EXPECT_EQ(alert->title(), "c@example..com");
    EXPECT_EQ(alert->message(), Bundle::main().localizedString("kAddressFaultDomainDots"));
    ASSERT_EQ(alert->numberOfButtons(), 3);
    ASSERT_TRUE(driver.tapAlertButton(0));  // OK
    EXPECT_EQ(emails().size(), 3u);

    // OK removed nothing, so index 1 is still d@example.
    driver.tap(*field->lozenges()[1]);
    ASSERT_TRUE(driver.tapAlertButton(2));  // Remove
    EXPECT_EQ(emails(), (std::vector<std::string>{"c@example..com", "ann@pellam.test"}));

    // With d@example gone, c@example..com is still at index 0 and the good address has moved up to
    // index 1.
    driver.tap(*field->lozenges()[0]);
    ASSERT_TRUE(driver.tapAlertButton(1));  // Edit
    EXPECT_EQ(emails(), (std::vector<std::string>{"ann@pellam.test"}));
    EXPECT_TRUE(field->isFirstResponder());
    // The quotes keep the comma in "Lee, C" part of the name when the text is read again; without
    // them it would separate two recipients.
    EXPECT_EQ(field->inputTextField().text(), P + "\"Lee, C\" <c@example..com>");
    // Mended and returned: a deliverable lozenge under the same name.
    field->inputTextField().setSelectedRange({field->inputTextField().text().size() - 6, 1});
    // The selected character is the sixth from the end. ".com>" takes the last five, so it is the
    // first of the two dots, and backspace removes just that one.
    driver.key(Key::Backspace);
    driver.key(Key::Return);
    // The mended address joins at the end and does not return to its old first place.
    ASSERT_EQ(emails(), (std::vector<std::string>{"ann@pellam.test", "c@example.com"}));
    EXPECT_TRUE(field->lozenges()[1]->isDeliverable());
    EXPECT_EQ(field->lozenges()[1]->recipientInfo().name, std::optional<std::string>("Lee, C"));
}

TEST_F(TokenViewTest, ADomainInItsOwnScriptShowsAsTypedAndLeavesInASCII) {
    focus();
    // One address without a name and one with a name, so both titles can be checked: the written
    // address for the first, the name for the second.
    driver.paste("info@müller.de, Иван <admin@пример.рф>,");
    ASSERT_EQ(field->lozenges().size(), 2u);
    EXPECT_EQ(field->lozenges()[0]->currentTitle(), std::optional<std::string>("info@müller.de"));
    EXPECT_EQ(field->lozenges()[1]->currentTitle(), std::optional<std::string>("Иван"));
    // Each pair is the name and then the address to send to. Where no name was given, the address
    // as written takes its place, so the original spelling is kept beside the ASCII form.
    EXPECT_EQ(field->tokens(), (std::vector<ZPRecipientInfo>{{"info@müller.de", "info@xn--mller-kva.de"},
                                                             {"Иван", "admin@xn--e1afmkfd.xn--p1ai"}}));
    EXPECT_TRUE(field->undeliverableAddresses().empty());
}

// A domain that passes for another (a Cyrillic "а" among Latin letters)
// shows where the mail really goes, its ASCII form, whatever name came with
// it; the name, or the address as written, goes with it as the name, and
// Edit gives back what was written.
TEST_F(TokenViewTest, ADomainThatPassesForAnotherShowsItsASCIIFormWithTheWrittenOneAsItsName) {
    focus();
    // The last address is there for contrast: its domain also has a letter outside ASCII but does
    // not mix scripts, so it goes on showing as written.
    driver.paste("ann@ex\u0430mple.com, Pay <pay@p\u0430ypal.com>, info@müller.de,");
    ASSERT_EQ(field->lozenges().size(), 3u);
    EXPECT_EQ(field->lozenges()[0]->currentTitle(), std::optional<std::string>("ann@xn--exmple-4nf.com"));
    EXPECT_EQ(field->lozenges()[1]->currentTitle(), std::optional<std::string>("pay@xn--pypal-4ve.com"));
    EXPECT_EQ(field->lozenges()[2]->currentTitle(), std::optional<std::string>("info@müller.de"));
    // The title gives way to the ASCII form, but the name "Pay" and the written domains stay in
    // the tokens, where a draft can keep them.
    EXPECT_EQ(field->tokens(),
              (std::vector<ZPRecipientInfo>{{"ann@ex\u0430mple.com", "ann@xn--exmple-4nf.com"},
                                            {"Pay", "pay@xn--pypal-4ve.com"},
                                            {"info@müller.de", "info@xn--mller-kva.de"}}));
    EXPECT_TRUE(field->undeliverableAddresses().empty());
    // Such a domain is deliverable, so the changed title is the only sign of it; no alert comes
    // up.
    EXPECT_EQ(alertCount(), 0u);

    // Kept in a draft and reopened: the ASCII form still shows.
    field->addLozengeWithEmailText("ann@xn--exmple-4nf.com", "ann@ex\u0430mple.com");
    // The written form was passed in as the name, and a name that passes for another address is
    // not shown, so the title comes out the same as after the paste.
    EXPECT_EQ(field->lozenges()[3]->currentTitle(), std::optional<std::string>("ann@xn--exmple-4nf.com"));

    field->editLozenge(*field->lozenges()[1]);
    // The domain comes back with its Cyrillic letter and not as the ASCII form shown in the title.
    EXPECT_EQ(field->inputTextField().text(), P + "\"Pay\" <pay@p\u0430ypal.com>");
}

// A name that reads as another address would have the lozenge pass for a
// recipient it does not send to: the lozenge reads as the address it sends
// to, the name goes neither on it nor out with the message, and Edit gives
// back what was written. A name that is its own address is harmless.
TEST_F(TokenViewTest, ALozengeReadsAsTheAddressItSendsTo) {
    focus();
    // Five recipients that carry a name in different ways: in straight quotes, in curly quotes
    // with a full-width at sign, as the address itself in other capitals, in parentheses after the
    // address, and in parentheses inside a group. The ideographic comma after the second separates
    // entries just as the ASCII commas do.
    driver.paste(
        "\"boss@company.example\" <other@evil.example>, \u201Cceo\uFF20company.example\u201D "
        "<x@evil.example>\u3001\"Ann@X.example\" <ann@x.example>, ann@x.example (Ann Lee), "
        "Team: <pay@p\u0430ypal.com> (billing@paypal.com);");
    ASSERT_EQ(field->lozenges().size(), 5u);
    std::vector<std::optional<std::string>> titles;
    for (const auto& lozenge : field->lozenges()) titles.push_back(lozenge->currentTitle());
    EXPECT_EQ(titles,
              (std::vector<std::optional<std::string>>{"other@evil.example", "x@evil.example",
                                                       "Ann@X.example", "Ann Lee", "pay@xn--pypal-4ve.com"}));
    // A dropped name is replaced by the address, so the misleading one does not leave with the
    // message. For the last entry that is the address as written, mixed script included.
    EXPECT_EQ(field->tokens(),
              (std::vector<ZPRecipientInfo>{{"other@evil.example", "other@evil.example"},
                                            {"x@evil.example", "x@evil.example"},
                                            {"Ann@X.example", "ann@x.example"},
                                            {"Ann Lee", "ann@x.example"},
                                            {"pay@p\u0430ypal.com", "pay@xn--pypal-4ve.com"}}));
    EXPECT_TRUE(field->undeliverableAddresses().empty());

    // So does one a contact or a draft brings.
    field->addLozengeWithEmailText("other@evil.example", "boss@company.example");
    EXPECT_EQ(field->lozenges().back()->currentTitle(), std::optional<std::string>("other@evil.example"));

    field->editLozenge(*field->lozenges()[0]);
    EXPECT_EQ(field->inputTextField().text(), P + "\"boss@company.example\" <other@evil.example>");
    // Walks over a copy, because each deletion changes the field's own list. The text put back by
    // Edit stays in the input field and begins the next paste.
    for (const auto& lozenge : std::vector(field->lozenges())) field->deleteLozenge(*lozenge);

    // The edited text is read again as it was. Unquoted, the address before
    // the brackets is a recipient of its own, as is each line of a list.
    driver.paste(" boss@company.example <other@evil.example>\nann@x.example\nBob <bob@x.example>,");
    // The first entry comes from the edited text still in the field. The unquoted line that
    // follows gives two, its address before the brackets and the one inside them, and each
    // remaining line gives one.
    EXPECT_EQ(emails(), (std::vector<std::string>{"other@evil.example", "boss@company.example",
                                                  "other@evil.example", "ann@x.example", "bob@x.example"}));
    EXPECT_EQ(field->lozenges()[0]->currentTitle(), std::optional<std::string>("other@evil.example"));
    EXPECT_EQ(field->lozenges()[1]->currentTitle(), std::optional<std::string>("boss@company.example"));
}

// Rows copied from a sheet, a header row and a column beside the address
// included: each row is read on its own, so no cell of one row becomes part
// of another's name, and what is no address stays as a refused lozenge
// with a single alert for the whole paste.
TEST_F(TokenViewTest, EachRowOfAPastedSheetIsReadOnItsOwn) {
    focus();
    // Three rows with tabs between cells and CRLF line ends: a header without any address, then
    // two rows with a name before the address and a team after it.
    driver.paste("Name\tEmail\tTeam\r\nAnn Lee\tann@example.com\tSales\r\nBob Roe\tbob@example.com\tIT\r\n");
    driver.key(Key::Return);
    // The header has no address to split at, so its cells join into one refused lozenge with
    // spaces for tabs. In the other rows the cell before the address becomes its name, and the
    // cell after it a refused lozenge of its own.
    EXPECT_EQ(emails(), (std::vector<std::string>{"Name Email Team", "ann@example.com", "Sales",
                                                  "bob@example.com", "IT"}));
    ASSERT_EQ(field->lozenges().size(), 5u);
    EXPECT_EQ(field->lozenges()[1]->currentTitle(), std::optional<std::string>("Ann Lee"));
    EXPECT_EQ(field->lozenges()[3]->currentTitle(), std::optional<std::string>("Bob Roe"));
    EXPECT_EQ(field->inputTextField().text(), P);
    // Three of the five lozenges are refused, the header, "Sales" and "IT", yet they share one
    // alert.
    EXPECT_EQ(alertCount(), 1u);
    // A row pasted on its own still ends as a typed address does.
    ui::discardAlertsAndActionSheets();
    driver.drain();
    // No line end follows this row, so it takes the return key below to finish it.
    driver.paste("Carla Diaz\tcarla@example.com");
    driver.key(Key::Return);
    EXPECT_EQ(field->lozenges().back()->currentTitle(), std::optional<std::string>("Carla Diaz"));
}

// Commas and semicolons typed on a Chinese or Japanese keyboard end an
// address as the ASCII ones do.
TEST_F(TokenViewTest, AFullWidthOrIdeographicCommaTypedEndsTheAddress) {
    // Each line typed below ends with a different mark: a full-width comma, an ideographic comma
    // and a full-width semicolon.
    focus();
    driver.type("ann@pellam.test\uFF0C");
    driver.type("bob@pellam.test\u3001");
    // The ideographic comma inside the curly quotes belongs to the name and must not end the
    // entry; only the semicolon after the brackets does.
    driver.type("\u201CLee\u3001 C\u201D <cy@pellam.test>\uFF1B");
    EXPECT_EQ(emails(), (std::vector<std::string>{"ann@pellam.test", "bob@pellam.test", "cy@pellam.test"}));
    EXPECT_EQ(field->lozenges()[2]->currentTitle(), std::optional<std::string>("Lee\u3001 C"));
    EXPECT_EQ(field->inputTextField().text(), P);
}

// An address longer than any server takes, each part within its own limit,
// is refused with a reason that says so.
TEST_F(TokenViewTest, AnAddressOver254OctetsIsRefusedAndSaysWhy) {
    // The local part has 64 characters and the labels 63, 63, 63 and 61, so no part is too long by
    // itself. Together with the at sign and three dots they make 64 + 1 + 250 + 3 = 318, and only
    // the total can be the reason for refusal.
    const std::string address = std::string(64, 'l') + "@" + std::string(63, 'q') + "." +
                                std::string(63, 'q') + "." + std::string(63, 'q') + "." +
                                std::string(61, 'c');
    ASSERT_EQ(address.size(), 318u);
    // False says that the address was refused, not that nothing was added: the lozenge is there
    // all the same.
    EXPECT_FALSE(field->addLozengeWithEmail(address));
    ASSERT_EQ(field->lozenges().size(), 1u);
    EXPECT_FALSE(field->lozenges()[0]->isDeliverable());
    EXPECT_EQ(field->lozenges()[0]->undeliverableReason(),
              Bundle::main().localizedString("kAddressFaultTooLong"));
}

TEST_F(TokenViewTest, BackspaceSelectsTheLastLozengeThenDeletesIt) {
    focus();
    driver.type("ann@pellam.test,bo@pellam.test,");
    // Forgets the entries from typing, so that the first one left below is the first callback of
    // the deletion.
    recorder->log.clear();

    driver.key(Key::Backspace);
    ASSERT_NE(field->selectedLozenge(), nullptr);
    EXPECT_EQ(field->selectedLozenge()->email(), "bo@pellam.test");
    EXPECT_TRUE(field->selectedLozenge()->isSelected());
    // The image name is compared only where the lozenge has a background image; with none, the
    // expression yields the expected constant itself.
    EXPECT_EQ(field->selectedLozenge()->currentBackgroundImage()
                  ? field->selectedLozenge()->currentBackgroundImage()->name
                  : kLozengeSelectedBackgroundImageName,
              kLozengeSelectedBackgroundImageName);
    EXPECT_TRUE(field->inputTextField().isHidden());
    EXPECT_EQ(emails().size(), 2u);
    // The event marks a deletion, so selecting alone must not report one.
    EXPECT_TRUE(events.empty());

    driver.key(Key::Backspace);
    EXPECT_EQ(emails(), (std::vector<std::string>{"ann@pellam.test"}));
    EXPECT_EQ(field->selectedLozenge(), nullptr);
    EXPECT_FALSE(field->inputTextField().isHidden());
    EXPECT_EQ(events, (std::vector<std::string>{kTokenViewRecipientDeleteEvent}));
    ASSERT_FALSE(recorder->log.empty());
    // The delegate hears of the removal before anything that follows from it, such as a change of
    // size.
    EXPECT_EQ(recorder->log.front(), "removed bo@pellam.test");
    EXPECT_EQ(field->tokens(), (std::vector<ZPRecipientInfo>{{"ann@pellam.test", "ann@pellam.test"}}));

    // The first press selects the remaining lozenge and the second deletes it.
    driver.key(Key::Backspace);
    driver.key(Key::Backspace);
    EXPECT_TRUE(emails().empty());
    // With no lozenges left the result is no value at all, not an empty list, so a caller has to
    // test for it before reading recipients.
    EXPECT_EQ(field->tokens(), std::nullopt);
    // Nothing left to select or delete.
    driver.key(Key::Backspace);
    EXPECT_EQ(field->selectedLozenge(), nullptr);
    // One event for each of the two deletions. The extra backspace on the empty field adds none.
    EXPECT_EQ(events.size(), 2u);
}

// Typing ends the selection for good: the field is back to plain text editing, and deleting the
// lozenge takes two presses again.
TEST_F(TokenViewTest, TypingOverASelectedLozengeShowsTheTextAndKeepsTheLozenge) {
    focus();
    driver.type("ann@pellam.test,");
    driver.key(Key::Backspace);
    ASSERT_NE(field->selectedLozenge(), nullptr);

    driver.type("b");
    EXPECT_EQ(field->selectedLozenge(), nullptr);
    EXPECT_FALSE(field->lozenges()[0]->isSelected());
    EXPECT_FALSE(field->inputTextField().isHidden());
    EXPECT_EQ(field->inputTextField().text(), P + "b");
    // Removes the typed letter. Had the lozenge still been selected underneath, this press would
    // have deleted it instead.
    driver.key(Key::Backspace);
    EXPECT_EQ(emails().size(), 1u);
    EXPECT_EQ(field->inputTextField().text(), P);
    driver.key(Key::Backspace);
    EXPECT_NE(field->selectedLozenge(), nullptr);
}

// Focusing and resigning take the selected look off and keep the lozenge
// selected, so the next backspace deletes it at once; a tap on another
// lozenge moves the selection.
TEST_F(TokenViewTest, TheSelectionOutlivesFocusAndMovesWithATap) {
    focus();
    driver.type("ann@pellam.test,bo@pellam.test,");
    driver.key(Key::Backspace);
    // A plain pointer into the field's list, good only while that lozenge exists; the backspace
    // further down deletes it, and it is not used after that.
    auto* bo = field->selectedLozenge();
    ASSERT_NE(bo, nullptr);

    EXPECT_TRUE(field->resignFirstResponder());
    EXPECT_FALSE(bo->isSelected());
    EXPECT_EQ(field->selectedLozenge(), bo);
    EXPECT_TRUE(field->becomeFirstResponder());
    // The input shows again although a lozenge is still selected, so after a focus change a hidden
    // input is no longer a sign of a selection.
    EXPECT_FALSE(field->inputTextField().isHidden());
    EXPECT_FALSE(bo->isSelected());
    // One press is enough, as the lozenge was still selected; otherwise this press would only have
    // selected it.
    driver.key(Key::Backspace);
    EXPECT_EQ(emails(), (std::vector<std::string>{"ann@pellam.test"}));

    driver.type("cy@pellam.test,");
    driver.tap(*field->lozenges()[0]);
    ASSERT_NE(field->selectedLozenge(), nullptr);
    EXPECT_EQ(field->selectedLozenge()->email(), "ann@pellam.test");
    EXPECT_TRUE(field->lozenges()[0]->isSelected());
    EXPECT_FALSE(field->lozenges()[1]->isSelected());
    // A tap has the same effect as selecting by backspace: the input hides but the field keeps the
    // focus, so the next key still reaches it.
    EXPECT_TRUE(field->inputTextField().isHidden());
    EXPECT_TRUE(field->isFirstResponder());
    driver.tap(*field->lozenges()[1]);
    EXPECT_EQ(field->selectedLozenge()->email(), "cy@pellam.test");
    EXPECT_FALSE(field->lozenges()[0]->isSelected());
    // Deletes the lozenge tapped last. The one tapped before it stays, which shows that its
    // selection really ended.
    driver.key(Key::Backspace);
    EXPECT_EQ(emails(), (std::vector<std::string>{"ann@pellam.test"}));
}

TEST_F(TokenViewTest, RecipientsFilledInBeforeFocusRaiseNoKeyboard) {
    // The text field takes no input until the field is first focused, which is what keeps filling
    // in recipients from bringing up the keyboard.
    EXPECT_FALSE(field->inputTextField().isEnabled());
    EXPECT_TRUE(field->addLozengeWithEmailText("ann@pellam.test", "Ann Lee"));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(field->tokens(), (std::vector<ZPRecipientInfo>{{"Ann Lee", "ann@pellam.test"}}));
    // The whole log is compared, so this also shows that no editing began and that one short
    // lozenge did not change the height.
    EXPECT_EQ(recorder->log,
              (std::vector<std::string>{"will add ann@pellam.test", "did add ann@pellam.test"}));
    // Blank input is no error.
    EXPECT_TRUE(field->addLozengeWithEmail("  \n"));
    // Blank text reports success without making a lozenge, so the count is still that of the
    // address above.
    EXPECT_EQ(field->lozenges().size(), 1u);

    // From the first focus on, the field can hold the focus while recipients are added, as the
    // next two lines check.
    driver.tap(*field);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->addLozengeWithEmail("bo@pellam.test"));
    EXPECT_TRUE(field->isFirstResponder());
}

// Takes contacts with several addresses, with no name and with no address. The first address is
// used, the name falls back to it when empty, and a contact without addresses is turned down.
TEST_F(TokenViewTest, AContactBecomesALozengeOfItsFirstAddressUnderItsName) {
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::string> addresses;
        bool taken;
        std::optional<std::string> text;  // the lozenge's, when taken
    };
    const Case cases[] = {
        {"named", "Ann Lee", {"ann@pellam.test", "lee@pellam.test"}, true, "Ann Lee"},
        {"no name", "", {"ann@pellam.test"}, true, "ann@pellam.test"},
        {"no address", "Ann Lee", {}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with no lozenges. It goes over a copy because deleting changes the list
        // being walked.
        for (const auto& lozenge : std::vector(field->lozenges())) field->deleteLozenge(*lozenge);
        ZPContact contact;
        contact = ZPContact(std::nullopt, false, false, c.name, "", c.name, {}, {});
        std::vector<ZPContactEmailAddress> addresses;
        for (const auto& a : c.addresses) addresses.emplace_back(a, std::string("home"));
        contact.setEmailAddresses(addresses);
        EXPECT_EQ(field->addLozengeForContact(contact), c.taken);
        ASSERT_EQ(field->lozenges().size(), c.taken ? 1u : 0u);
        // A contact that was turned down left no lozenge, and calling front() on an empty list
        // below would be undefined.
        if (!c.taken) continue;
        EXPECT_EQ(field->lozenges().front()->email(), c.addresses.front());
        EXPECT_EQ(field->lozenges().front()->recipientInfo().name, c.text);
    }
}

TEST_F(TokenViewTest, EditingShowsTheContactsButtonAndEndingTokenisesWithoutAlertForAnEmptyField) {
    EXPECT_TRUE(field->contactsButton().isHidden());
    focus();
    EXPECT_FALSE(field->contactsButton().isHidden());
    // Beginning to edit shows the button without changing the height, so "begin" is the only
    // entry.
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"begin"}));
    driver.tap(field->contactsButton());
    // A tap on the button goes two ways, to the event log and to the delegate, and both are
    // checked.
    EXPECT_EQ(events, (std::vector<std::string>{kTokenViewContactSelectorEvent}));
    EXPECT_EQ(recorder->log.back(), "contacts");

    // The comma makes the first lozenge at once. The second address has nothing to end it and
    // waits as text until editing ends.
    driver.type("ann@pellam.test,bo@pellam.test");
    recorder->log.clear();
    // Resigns the text field itself, as happens when another control takes the focus, not by way
    // of the field around it.
    ASSERT_TRUE(field->inputTextField().resignFirstResponder());
    driver.drain();
    // Making the last lozenge does not take the focus back.
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_TRUE(field->contactsButton().isHidden());
    EXPECT_EQ(emails(), (std::vector<std::string>{"ann@pellam.test", "bo@pellam.test"}));
    // Searched for and not compared in place, since making the lozenge adds entries of its own to
    // the log.
    EXPECT_NE(std::find(recorder->log.begin(), recorder->log.end(), "end"), recorder->log.end());

    // Ending again with only the placeholder left is no refused address.
    focus();
    ASSERT_TRUE(field->inputTextField().resignFirstResponder());
    driver.drain();
    // The placeholder left in the field must not be taken for an address; otherwise leaving the
    // field a second time would raise an alert.
    EXPECT_EQ(alertCount(), 0u);
    EXPECT_EQ(emails().size(), 2u);
}

// The screen closing under a field that still holds a typed address ends
// its editing from inside the window's move.
TEST_F(TokenViewTest, LeavingTheWindowWithAnAddressTypedMakesItsLozenge) {
    focus();
    // Several at once: the field's list of views grows well past what it
    // held when the move began.
    driver.paste("a@pellam.test b@pellam.test c@pellam.test d@pellam.test e@pellam.test f@pellam.test");
    recorder->log.clear();
    // Editing ends while the window is still walking over the field's views, and the lozenges it
    // makes are added to that very list.
    field->removeFromSuperview();
    driver.drain();
    EXPECT_EQ(emails(), (std::vector<std::string>{"a@pellam.test", "b@pellam.test", "c@pellam.test",
                                                  "d@pellam.test", "e@pellam.test", "f@pellam.test"}));
    EXPECT_NE(std::find(recorder->log.begin(), recorder->log.end(), "end"), recorder->log.end());
    EXPECT_FALSE(field->isFirstResponder());
    // Lozenges made during the move still belong to the field and were not left without a parent.
    for (const auto& lozenge : field->lozenges()) EXPECT_EQ(lozenge->superview(), field.get());
}

TEST_F(TokenViewTest, TheFieldHasOneRowUntilTheTextFieldNeedsAnother) {
    EXPECT_EQ(field->originXForInitialInputAndFirstLozenge(), 41);
    EXPECT_EQ(field->frame().size.height, 43);
    // The input ends 5 points before the right limit, at 271, so its width here is 271 - 41 = 230.
    EXPECT_EQ(field->inputTextField().frame(), (ui::Rect{41, 10, 230, 26}));

    // One layout to check: the lozenge widths to set, and the positions, input frame and field
    // height that should come out.
    struct Case {
        const char* what;
        std::vector<double> widths;
        std::vector<ui::Point> origins;
        ui::Rect input;
        double height;
    };
    // Rows are 33 points apart, at 10, 43 and 76, and the field ends 33 below the top of its last
    // row. A lozenge of 60 ends at 101, so the input starts at 106 and is 271 - 106 = 165 wide.
    // With 100 and 150, the second would run from 146 to 296 and wraps to 50; it ends at 200,
    // leaving 66 points, so the input takes a third row. A wrapped lozenge stays at 50 even when
    // too wide: 50 + 240 = 290.
    const Case cases[] = {
        {"a short lozenge", {60}, {{41, 10}}, {106, 10, 165, 26}, 43},
        // 276 - 10 - (41 + 125) = 100: the text field stays on the row.
        {"room of exactly 100", {125}, {{41, 10}}, {171, 10, 100, 26}, 43},
        {"room of 99.9", {125.1}, {{41, 10}}, {41, 43, 230, 26}, 76},
        // 41 + 230 + 5 reaches the limit of 276: the lozenge wraps.
        {"a lozenge ending exactly at the limit", {230}, {{50, 43}}, {41, 76, 230, 26}, 109},
        {"a lozenge just short of the limit", {229.9}, {{41, 10}}, {41, 43, 230, 26}, 76},
        {"a first lozenge too wide for the first row", {240}, {{50, 43}}, {41, 76, 230, 26}, 109},
        {"a second lozenge wraps to 50", {100, 150}, {{41, 10}, {50, 43}}, {41, 76, 230, 26}, 109},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        field = std::make_shared<ZPMessageComposeTokenView>(ui::Rect{0, 0, 320, 43}, "");
        field->setTitle("To:");
        field->setDelegate(recorder);
        window->addSubview(field);
        // Clears what earlier cases logged, so the resize count below belongs to this layout
        // alone.
        recorder->log.clear();
        layOut(c.widths);
        // A frame is kept as its centre and size: origins of odd widths come
        // back within rounding.
        for (std::size_t i = 0; i < c.origins.size(); ++i) {
            EXPECT_NEAR(lozengeFrame(i).origin.x, c.origins[i].x, 1e-9) << i;
            EXPECT_EQ(lozengeFrame(i).origin.y, c.origins[i].y) << i;
        }
        const ui::Rect input = field->inputTextField().frame();
        EXPECT_EQ(input.origin, c.input.origin);
        EXPECT_NEAR(input.size.width, c.input.size.width, 1e-9);
        EXPECT_EQ(input.size.height, c.input.size.height);
        EXPECT_EQ(field->frame(), (ui::Rect{0, 0, 320, c.height}));
        // The contacts button keeps the bottom right corner.
        EXPECT_EQ(field->contactsButton().frame(), (ui::Rect{276, c.height - 43, 44, 43}));
        // The field starts at 43, so a case that stays on one row must not report a size at all.
        // The others report their final height once.
        const bool resized = c.height != 43;
        EXPECT_EQ(std::count(recorder->log.begin(), recorder->log.end(),
                             "resize " + std::to_string(static_cast<int>(c.height))),
                  resized ? 1 : 0);
        field->removeFromSuperview();
    }
}

// The row folds only when the input has it to itself and editing is over; the steps below check
// each condition in turn, then two ways back.
TEST_F(TokenViewTest, TheEmptyInputRowFoldsAwayWhenEditingEndsAndComesBack) {
    focus();
    driver.type("ann@pellam.test,");
    auto& lozenge = *field->lozenges()[0];
    ui::Rect frame = lozenge.frame();
    frame.size.width = 200;  // leaves less than 100 points on its row
    lozenge.setFrame(frame);
    field->setNeedsLayout();
    driver.drain();
    // The lozenge runs from 41 to 241, so an input at 246 would have 271 - 246 = 25 points. It
    // moves to a second row and the height goes from 43 to 76.
    ASSERT_EQ(field->frame().size.height, 76);
    // The distance from the first row to the input's row: 43 - 10.
    EXPECT_EQ(field->userInputOffsetY(), 33);
    // The last row that holds lozenges is the one above the input, and the input's own row holds
    // none, which is what allows it to fold.
    EXPECT_TRUE(field->lozengePresentOnLastRow());
    EXPECT_FALSE(field->lozengePresentOnCurrentRow());

    // Still editing: the row stays.
    field->resizeTokenViewToFitExtraSpace();
    driver.drain();
    EXPECT_EQ(field->frame().size.height, 76);

    ASSERT_TRUE(field->inputTextField().resignFirstResponder());
    driver.drain();
    // 14 points below the lozenge row.
    EXPECT_EQ(field->frame().size.height, 10 + 26 + 14);

    // Brings the input row back without focusing the field, so the height must change before any
    // editing begins.
    field->resizeTokenViewToIncludeExtraSpace();
    driver.drain();
    EXPECT_EQ(field->frame().size.height, 76);

    // The row is already there, so focusing must not add a second one.
    focus();
    EXPECT_EQ(field->frame().size.height, 76);
    EXPECT_EQ(field->inputTextField().frame().size.height, 26);
}

// The counterpart of the test above: the input shares its row with a lozenge, so folding it would
// cut into the lozenge.
TEST_F(TokenViewTest, ALozengeSharingTheInputRowKeepsItWhenEditingEnds) {
    focus();
    driver.type("ann@pellam.test,");
    // Makes sure the typed lozenge leaves the input room beside it; if it did not, the checks
    // below would be about a different layout.
    ASSERT_TRUE(field->lozengePresentOnCurrentRow());
    ASSERT_TRUE(field->inputTextField().resignFirstResponder());
    driver.drain();
    EXPECT_EQ(field->frame().size.height, 43);
    EXPECT_EQ(field->inputTextField().frame().size.height, 26);
}

}  // namespace
}  // namespace pellam
