// The message screen's toolbar: the items of each set by idiom, folder and
// the full-screen feature, which of them work, each tap reaching the screen;
// and the reply options sheet: its buttons, each choice's call and event by
// owner, its observable visibility, and toolbar taps while it is open.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DataModel/RecordsTestSupport.h"
#include "Toolbars/ZPMessageViewToolbarUtility.h"
#include "Toolbars/ZPToolbarActions.h"
#include "app/Common/ZPFeatureFlag.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace pellam::test {
namespace {

using Lines = std::vector<std::string>;
using Event = std::pair<std::string, std::uint32_t>;

// Images of a size of their own for each name, so that a button can be
// checked against its image.
class SizedImageSource : public ui::ImageSource {
  public:
    ui::ImagePtr imageNamed(const std::string& name) const override {
        auto image = std::make_shared<ui::Image>();
        image->name = name;
        // Only the length of the name sets the size: "generic-icn-delete" has 18 characters and
        // gives 28 by 24 (18 % 7 is 4). Two names of equal length share a size, so the image test
        // compares the name as well as the frame.
        image->size = {10.0 + static_cast<double>(name.size()), 20.0 + static_cast<double>(name.size() % 7)};
        return image;
    }
};

// The image source is one global setting, so it is held for the lifetime of this object. The
// fixture keeps it as its first member, which puts it in place before any button asks for an image
// and removes it after the other members are gone.
struct UseSizedImages {
    UseSizedImages() { ui::ImageSource::setCurrent(std::make_shared<SizedImageSource>()); }
    ~UseSizedImages() { ui::ImageSource::setCurrent(nullptr); }
};

// The message screen, or the full-screen reader, as the utility sees it:
// every call in order, with the item a tap came from.
class RecordingScreen : public MessageViewToolbarDelegate {
  public:
    // The three reply calls carry no sender, so they add to calls alone; senders lines up with
    // calls only for taps that come from a bar item.
    void reply() override { calls.push_back("reply"); }
    void replyAll() override { calls.push_back("replyAll"); }
    void forward() override { calls.push_back("forward"); }
    // Asking for the message is not recorded, so the utility may do it as often as it likes
    // without upsetting the checks on calls.
    std::shared_ptr<ZPMessage> currentMessage() override { return message; }
    void fullScreen(ui::BarButtonItem* sender) override { record("fullScreen", sender); }
    void compose(ui::BarButtonItem* sender) override { record("compose", sender); }
    void moveToFolder(ui::BarButtonItem* sender) override { record("moveToFolder", sender); }
    void trashMessage(ui::BarButtonItem* sender) override { record("trashMessage", sender); }
    void spamMessage(ui::BarButtonItem* sender) override { record("spamMessage", sender); }
    void unspamMessage(ui::BarButtonItem* sender) override { record("unspamMessage", sender); }

    void record(const std::string& call, ui::BarButtonItem* sender) {
        calls.push_back(call);
        senders.push_back(sender);
    }

    // The tests swap this between the inbox and the spam message, which decides whether a set
    // offers "spam" or "unspam".
    std::shared_ptr<ZPMessage> message;
    Lines calls;
    // Plain addresses, not owned: they are compared with the utility's items and never followed.
    std::vector<ui::BarButtonItem*> senders;
};

class MessageViewToolbarTest : public RecordsTest {
  protected:
    MessageViewToolbarTest() {
        account_ = makeAccount(mainContext(), "alex@pellam.test");
        inbox_ = makeFolder(account_, kInboxFolderID, true);
        spam_ = makeFolder(account_, kSpamFolderID, true);
        inboxMessage_ = makeMessage(inbox_, "m1");
        spamMessage_ = makeMessage(spam_, "m2");
        screen_.message = inboxMessage_;
        ZPToolbarActionsShell shell;
        // The shell is shared by the whole process and this function holds the fixture's address,
        // so the destructor has to replace the shell before events_ goes away.
        shell.logEvent = [this](const std::string& event, std::optional<std::uint32_t> space) {
            // An event logged without a space is kept as 0, so eventNames compares 0 with the
            // message view's id for it.
            events_.emplace_back(event, space.value_or(0));
        };
        ZPToolbarActions::setShell(std::move(shell));
        app::ZPFeatureFlag::sharedInstance().disableAllFeatures();
    }

    // The order matters: the utility goes first, then whatever is still on screen, and only then
    // is pending work run, while the screen, the events and the shell are all still there to
    // receive it. The flags and the shell are global and would otherwise carry over into the next
    // test.
    ~MessageViewToolbarTest() override {
        utility_.reset();
        ui::discardAlertsAndActionSheets();
        driver_.drain();
        app::ZPFeatureFlag::sharedInstance().disableAllFeatures();
        ZPToolbarActions::setShell({});
    }

    // A device of the idiom, with the utility's items in a toolbar along the
    // bottom of a window on screen (a sheet is shown beside its item).
    void open(ui::UserInterfaceIdiom idiom, bool withScreen = true) {
        // Tests call this once per case in a loop, so whatever the previous case left open, such
        // as a sheet, is dropped before the device changes under it.
        utility_.reset();
        ui::discardAlertsAndActionSheets();
        ui::DeviceSettings settings;
        settings.idiom = idiom;
        // The old settings are ended before the new ones are made. With the assignment alone, the
        // new object would be built first and the old one destroyed after it, so the two would
        // overlap and end in the wrong order.
        device_.reset();
        device_ = std::make_unique<ui::ScopedDeviceSettings>(settings);
        window_ = std::make_shared<ui::Window>();
        window_->setFrame(ui::Screen::mainScreen().bounds());
        window_->makeKeyAndVisible();
        const auto bounds = ui::Screen::mainScreen().bounds();
        // The bar is 44 high and touches the bottom edge: on a screen that ends at 480 it starts
        // at 436.
        toolbar_ = std::make_shared<ui::Toolbar>(ui::Rect{0, bounds.maxY() - 44, bounds.width(), 44});
        window_->addSubview(toolbar_);
        // Without the screen the utility has no delegate, which is how the full-screen reader uses
        // it; the reader then hands its own delegate to the call that opens the sheet.
        utility_ = std::make_unique<ZPMessageViewToolbarUtility>(withScreen ? &screen_ : nullptr);
        // The Reply All set is the starting state of every opened device. A test that taps reply
        // straight afterwards therefore gets four buttons, with Cancel at index 3.
        toolbar_->setItems(utility_->messageViewToolBarItemsForReplyAll());
        driver_.drain();
    }

    // The keys are the addresses of the current utility's items, so a map must not be kept across
    // open() or a reset of utility_; callers build a fresh one each time. All seven items are in
    // it, including those that the current set leaves out.
    std::map<const ui::BarButtonItem*, std::string> names() const {
        return {{utility_->replyBarButtonItem().get(), "reply"},
                {utility_->trashBarButtonItem().get(), "trash"},
                {utility_->moveToFolderBarButtonItem().get(), "move"},
                {utility_->spamBarButtonItem().get(), "spam"},
                {utility_->unspamBarButtonItem().get(), "unspam"},
                {utility_->fullScreenButton().get(), "fullScreen"},
                {utility_->composeBarButtonItem().get(), "compose"}};
    }

    // A set as text: each button by name ("-" after it when it is off, on
    // the item and on its button alike), each space by kind and width.
    Lines describe(const std::vector<ui::BarButtonItemPtr>& items) const {
        const auto named = names();
        Lines out;
        for (const auto& item : items) {
            if (item->isFlexibleSpace()) {
                out.push_back("flex");
            } else if (item->isFixedSpace()) {
                // The width is cut to a whole number to keep the text short, so 10.0 reads "fixed
                // 10" and -1.0 reads "fixed -1".
                out.push_back("fixed " + std::to_string(static_cast<int>(item->width())));
            } else {
                const auto found = named.find(item.get());
                // An item the utility does not name shows up as "?" and so fails the comparison
                // visibly instead of being skipped.
                std::string name = found == named.end() ? "?" : found->second;
                // The cast gives null when there is no custom view or it is no control. That
                // counts as off, so an enabled item without a working control is reported as
                // differing.
                const auto* control = dynamic_cast<ui::Control*>(item->customView().get());
                const bool controlOn = control && control->isEnabled();
                // The item and its button each have their own enabled state, and both must agree.
                // An item that is off while its button is on reads "spam (button differs)-", which
                // matches no expected set.
                if (controlOn != item->isEnabled()) name += " (button differs)";
                out.push_back(item->isEnabled() ? name : name + "-");
            }
        }
        return out;
    }

    // Sends the event to the button itself, without looking for what lies under a finger. That is
    // why it also works for items that are not in the toolbar at the moment, such as unspam in an
    // inbox set. A failed assertion here leaves only this helper; the test goes on.
    static void tap(const ui::BarButtonItemPtr& item) {
        auto* button = dynamic_cast<ui::Button*>(item->customView().get());
        ASSERT_NE(button, nullptr);
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    }

    // Taps the sheet's button of that index where the user would, once it
    // has slid in.
    bool tapSheetButton(int index) {
        driver_.advance(1);
        const auto sheet = utility_->replyActionSheet();
        if (!sheet) return false;
        ui::Button* button = sheet->buttonForIndex(index);
        if (!button) return false;
        // The driver reports which control the tap landed on. Comparing it with the wanted button
        // makes the result false when something else covers the button or it is out of reach.
        const bool reached = driver_.tap(*button) == button;
        // Time moves on again so that the sheet's closing, and what follows from it, is finished
        // before the caller looks at calls and events.
        driver_.advance(1);
        return reached;
    }

    // Returns the names in the order logged and checks on the way that each event carries the
    // message view's space. It does not clear events_, so a test with several rounds has to do
    // that itself.
    Lines eventNames() const {
        Lines out;
        for (const auto& [name, space] : events_) {
            EXPECT_EQ(space, app::kZPSpaceIDMessageView) << name;
            out.push_back(name);
        }
        return out;
    }

    UseSizedImages images_;
    ui::TestDriver driver_;
    std::unique_ptr<ui::ScopedDeviceSettings> device_;
    ui::WindowPtr window_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ZPAccount> account_;
    std::shared_ptr<ZPFolder> inbox_, spam_;
    std::shared_ptr<ZPMessage> inboxMessage_, spamMessage_;
    RecordingScreen screen_;
    std::vector<Event> events_;
    // Declared last, so it is destroyed before the screen it points to. It is held by pointer
    // because open() replaces it and one test destroys it while its sheet is open.
    std::unique_ptr<ZPMessageViewToolbarUtility> utility_;
};

TEST_F(MessageViewToolbarTest, EachSetHasItsItemsInOrderWithTheRightOnesWorking) {
    using Idiom = ui::UserInterfaceIdiom;
    enum class Set { Reply, ReplyAll, Outbox, Draft };
    struct Case {
        const char* name;
        Idiom idiom;
        bool fullScreenFeature;
        bool inSpam;
        Set set;
        Lines items;
    };
    // A trailing "-" means present but off. Outbox and draft both turn off reply, move and spam or
    // unspam and keep trash; on phones they differ in compose, which only the draft turns off.
    // Tablet sets have no compose, and there the full-screen button, when the feature adds it, is
    // turned off too.
    const Case cases[] = {
        {"phone reply",
         Idiom::Phone,
         false,
         false,
         Set::Reply,
         {"reply", "flex", "trash", "flex", "move", "flex", "spam", "flex", "compose"}},
        // The feature changes nothing on phones.
        {"phone reply all, feature on",
         Idiom::Phone,
         true,
         false,
         Set::ReplyAll,
         {"reply", "flex", "trash", "flex", "move", "flex", "spam", "flex", "compose"}},
        {"phone in spam",
         Idiom::Phone,
         false,
         true,
         Set::Reply,
         {"reply", "flex", "trash", "flex", "move", "flex", "unspam", "flex", "compose"}},
        {"phone outbox",
         Idiom::Phone,
         false,
         false,
         Set::Outbox,
         {"reply-", "flex", "trash", "flex", "move-", "flex", "spam-", "flex", "compose"}},
        {"phone draft",
         Idiom::Phone,
         false,
         false,
         Set::Draft,
         {"reply-", "flex", "trash", "flex", "move-", "flex", "spam-", "flex", "compose-"}},
        {"tablet without the feature",
         Idiom::Pad,
         false,
         false,
         Set::ReplyAll,
         {"fixed -1", "flex", "reply", "fixed 10", "spam", "fixed 10", "move", "fixed 10", "trash",
          "fixed -1"}},
        {"tablet with the feature",
         Idiom::Pad,
         true,
         false,
         Set::Reply,
         {"fixed -1", "fullScreen", "flex", "reply", "fixed 10", "spam", "fixed 10", "move", "fixed 10",
          "trash", "fixed -1"}},
        {"tablet in spam",
         Idiom::Pad,
         true,
         true,
         Set::Reply,
         {"fixed -1", "fullScreen", "flex", "reply", "fixed 10", "unspam", "fixed 10", "move", "fixed 10",
          "trash", "fixed -1"}},
        {"tablet outbox",
         Idiom::Pad,
         true,
         false,
         Set::Outbox,
         {"fixed -1", "fullScreen-", "flex", "reply-", "fixed 10", "spam-", "fixed 10", "move-", "fixed 10",
          "trash", "fixed -1"}},
        {"tablet draft in spam",
         Idiom::Pad,
         true,
         true,
         Set::Draft,
         {"fixed -1", "fullScreen-", "flex", "reply-", "fixed 10", "unspam-", "fixed 10", "move-", "fixed 10",
          "trash", "fixed -1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.idiom);
        auto& flags = app::ZPFeatureFlag::sharedInstance();
        // The flag outlives a case, so it is set both ways each time. It changes after the utility
        // was made, as does the message below, so the expected sets hold only if both are read
        // when a set is asked for.
        if (c.fullScreenFeature)
            flags.enableFeature(app::ZPFeatureFullScreenReading);
        else
            flags.disableFeature(app::ZPFeatureFullScreenReading);
        screen_.message = c.inSpam ? spamMessage_ : inboxMessage_;
        std::vector<ui::BarButtonItemPtr> items;
        switch (c.set) {
            case Set::Reply:
                items = utility_->messageViewToolBarItemsForReply();
                break;
            case Set::ReplyAll:
                items = utility_->messageViewToolBarItemsForReplyAll();
                break;
            case Set::Outbox:
                items = utility_->messageViewToolBarItemsForOutbox();
                break;
            case Set::Draft:
                items = utility_->messageViewToolbarItemsForDraft();
                break;
        }
        EXPECT_EQ(describe(items), c.items);
        // open() has already asked for the Reply All set, so the flag starts out true here and the
        // three other sets must each clear it.
        EXPECT_EQ(utility_->replyAllFlag(), c.set == Set::ReplyAll);
    }
}

TEST_F(MessageViewToolbarTest, TheNextReplySetTurnsOnWhatAnOutboxOrDraftSetTurnedOff) {
    for (const auto idiom : {ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad}) {
        open(idiom);
        app::ZPFeatureFlag::sharedInstance().enableFeature(app::ZPFeatureFullScreenReading);
        (void)utility_->messageViewToolbarItemsForDraft();
        (void)utility_->messageViewToolBarItemsForOutbox();
        (void)utility_->messageViewToolBarItemsForReplyAll();
        // Goes through all seven items, not just those in the set, so on phones the full-screen
        // button is checked too although no phone set shows it.
        for (const auto& [item, name] : names()) {
            EXPECT_TRUE(item->isEnabled()) << name;
            // The cast is to a reference, so a custom view that is no control throws and fails the
            // test instead of passing unnoticed.
            EXPECT_TRUE(dynamic_cast<ui::Control&>(*item->customView()).isEnabled()) << name;
        }
        EXPECT_TRUE(utility_->replyAllFlag());
    }
}

TEST_F(MessageViewToolbarTest, EachButtonShowsItsImageAndHandsItsTapToTheScreenWithItsItem) {
    // As made, before any bar has placed them.
    utility_ = std::make_unique<ZPMessageViewToolbarUtility>(&screen_);
    struct Case {
        // A reference to the utility's own pointer, so utility_ must not be replaced while the
        // cases are in use.
        const ui::BarButtonItemPtr& item;
        std::string image;
        std::string call;
    };
    const Case cases[] = {
        {utility_->fullScreenButton(), "messageview-icn-full-screen", "fullScreen"},
        {utility_->trashBarButtonItem(), "generic-icn-delete", "trashMessage"},
        {utility_->moveToFolderBarButtonItem(), "generic-icn-move-to-folder", "moveToFolder"},
        {utility_->spamBarButtonItem(), "generic-icn-mark-as-spam", "spamMessage"},
        {utility_->unspamBarButtonItem(), "generic-icn-mark-as-unspam", "unspamMessage"},
        {utility_->composeBarButtonItem(), "icn-compose", "compose"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        auto& button = dynamic_cast<ui::Button&>(*c.item->customView());
        const auto image = button.imageForState(ui::ControlStateNormal);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->name, c.image);
        // The button takes exactly its image's size: for trash, "generic-icn-delete" gives a frame
        // of 0, 0, 28, 24.
        EXPECT_EQ(button.frame(), (ui::Rect{0, 0, image->size.width, image->size.height}));
        screen_.calls.clear();
        screen_.senders.clear();
        tap(c.item);
        EXPECT_EQ(screen_.calls, Lines{c.call});
        EXPECT_EQ(screen_.senders, std::vector<ui::BarButtonItem*>{c.item.get()});
    }
    // Reply is checked apart from the table because a tap on it opens the options sheet instead of
    // calling the screen.
    EXPECT_EQ(dynamic_cast<ui::Button&>(*utility_->replyBarButtonItem()->customView())
                  .imageForState(ui::ControlStateNormal)
                  ->name,
              "generic-icn-reply");
    // No sheet was involved in any of it.
    EXPECT_TRUE(events_.empty());
}

TEST_F(MessageViewToolbarTest, TheReplySheetOffersItsChoicesInOrderAndEachReachesTheReplyDelegate) {
    const Lines withAll{localized("kReplyButtonActionSheetTitle"),
                        localized("kReplyAllButtonActionSheetTitle"),
                        localized("kForwardButtonActionSheetTitle"), localized("kCancelButtonTitle")};
    const Lines withoutAll{localized("kReplyButtonActionSheetTitle"),
                           localized("kForwardButtonActionSheetTitle"), localized("kCancelButtonTitle")};
    struct Case {
        bool replyAll;
        bool messageScreen;  // else the full-screen reader, with no delegate
        // The position on the sheet as shown, so its meaning depends on replyAll: index 1 is Reply
        // All on the longer sheet and Forward on the shorter one.
        int index;
        Lines calls;
        Lines events;
    };
    // Opening the sheet logs the first event whatever follows; a choice adds a second, whose name
    // depends on the owner. Cancel is the last index, 3 or 2, and adds neither a call nor an
    // event.
    const Case cases[] = {
        {true, true, 0, {"reply"}, {"triageBarReplySelection", "mailReply"}},
        {true, true, 1, {"replyAll"}, {"triageBarReplySelection", "mailReplyAll"}},
        {true, true, 2, {"forward"}, {"triageBarReplySelection", "mailForward"}},
        {true, true, 3, {}, {"triageBarReplySelection"}},
        {false, true, 0, {"reply"}, {"triageBarReplySelection", "mailReply"}},
        {false, true, 1, {"forward"}, {"triageBarReplySelection", "mailForward"}},
        {false, true, 2, {}, {"triageBarReplySelection"}},
        {true, false, 0, {"reply"}, {"triageBarReplySelection", "readingModeMessageReply"}},
        {true, false, 1, {"replyAll"}, {"triageBarReplySelection", "readingModeMessageReplyAll"}},
        {true, false, 2, {"forward"}, {"triageBarReplySelection", "readingModeMessageForward"}},
        {false, false, 1, {"forward"}, {"triageBarReplySelection", "readingModeMessageForward"}},
        {false, false, 2, {}, {"triageBarReplySelection"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.messageScreen ? "screen" : "reader") + (c.replyAll ? " all " : " ") +
                     std::to_string(c.index));
        open(ui::UserInterfaceIdiom::Phone, c.messageScreen);
        // Made anew each round and so starts with no calls, while screen_ is shared by all rounds
        // and has to be cleared.
        RecordingScreen reader;
        RecordingScreen& told = c.messageScreen ? screen_ : reader;
        screen_.calls.clear();
        events_.clear();
        if (c.messageScreen) {
            toolbar_->setItems(c.replyAll ? utility_->messageViewToolBarItemsForReplyAll()
                                          : utility_->messageViewToolBarItemsForReply());
            tap(utility_->replyBarButtonItem());
        } else {
            // Here the choice of buttons comes from the argument. open() left the utility's own
            // flag at true, so the rounds with replyAll false also show that the argument wins
            // over the flag.
            utility_->showReplyOptionsActionSheetFromBarButtonItem(*utility_->replyBarButtonItem(),
                                                                   c.replyAll, &reader);
        }
        // Held here because the utility gives up its sheet once a button is chosen, and the sheet
        // is still asked afterwards whether it is visible.
        const auto sheet = utility_->replyActionSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->tag(), 119);
        EXPECT_EQ(sheet->title(), "");
        Lines titles;
        for (int i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
        EXPECT_EQ(titles, c.replyAll ? withAll : withoutAll);
        EXPECT_EQ(sheet->cancelButtonIndex(), sheet->numberOfButtons() - 1);
        EXPECT_EQ(utility_->messageReplyDelegate(), &told);

        ASSERT_TRUE(tapSheetButton(c.index));
        EXPECT_EQ(told.calls, c.calls);
        EXPECT_EQ(eventNames(), c.events);
        EXPECT_EQ(utility_->replyActionSheet(), nullptr);
        EXPECT_FALSE(utility_->actionSheetIsVisible());
        EXPECT_FALSE(sheet->isVisible());
    }
}

TEST_F(MessageViewToolbarTest, ObserversSeeTheSheetOpenAndCloseHoweverItCloses) {
    enum class Close { Choice, Cancel, Dismiss, ToolbarTap, BesideTheTabletBox };
    struct Case {
        const char* name;
        ui::UserInterfaceIdiom idiom;
        Close close;
    };
    const Case cases[] = {
        {"choice", ui::UserInterfaceIdiom::Phone, Close::Choice},
        {"cancel", ui::UserInterfaceIdiom::Phone, Close::Cancel},
        {"dismiss", ui::UserInterfaceIdiom::Phone, Close::Dismiss},
        {"toolbar tap", ui::UserInterfaceIdiom::Pad, Close::ToolbarTap},
        {"escape beside the tablet box", ui::UserInterfaceIdiom::Pad, Close::BesideTheTabletBox},
    };
    EXPECT_EQ(ZPMessageViewToolbarUtility::actionSheetIsVisibleKeyPath(), "actionSheetIsVisible");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.idiom);
        std::vector<bool> seen;
        // The observer is told of changes only, not of the state at the time it is added: after
        // the first tap the list must hold a single true.
        auto observation =
            utility_->addActionSheetIsVisibleObserver([&](bool visible) { seen.push_back(visible); });
        tap(utility_->replyBarButtonItem());
        EXPECT_EQ(seen, std::vector<bool>{true});
        EXPECT_TRUE(utility_->actionSheetIsVisible());
        switch (c.close) {
            case Close::Choice:
                ASSERT_TRUE(tapSheetButton(0));
                break;
            case Close::Cancel:
                // Index 3 is Cancel because open() loaded the Reply All set.
                ASSERT_TRUE(tapSheetButton(3));
                break;
            case Close::Dismiss:
                // The result tells whether there was a sheet to close, so the second call in a row
                // has to return false.
                EXPECT_TRUE(utility_->dismissActionSheetIfVisible());
                EXPECT_FALSE(utility_->dismissActionSheetIfVisible());
                break;
            case Close::ToolbarTap:
                // This tap is used up by closing the sheet, so "moveToFolder" must be missing from
                // the calls checked below.
                tap(utility_->moveToFolderBarButtonItem());
                break;
            case Close::BesideTheTabletBox:
                driver_.advance(1);
                ASSERT_TRUE(utility_->replyActionSheet()->cancelWithKeyboard());
                break;
        }
        driver_.advance(1);
        // Exactly one false is expected, even where closing takes time or passes through more than
        // one step.
        EXPECT_EQ(seen, (std::vector<bool>{true, false}));
        EXPECT_EQ(ui::ActionSheet::visibleActionSheets().size(), 0U);
        EXPECT_EQ(screen_.calls, c.close == Close::Choice ? Lines{"reply"} : Lines{});
        screen_.calls.clear();

        // A removed observer hears of no further sheet.
        ZPMessageViewToolbarUtility::removeActionSheetIsVisibleObserver(observation);
        // This sheet is left open on purpose of the check; the next open() or the destructor
        // clears it away.
        tap(utility_->replyBarButtonItem());
        EXPECT_TRUE(utility_->actionSheetIsVisible());
        EXPECT_EQ(seen.size(), 2U);
    }
}

TEST_F(MessageViewToolbarTest, AToolbarTapWhileTheSheetIsOpenOnlyClosesIt) {
    for (const auto idiom : {ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad}) {
        SCOPED_TRACE(idiom == ui::UserInterfaceIdiom::Pad ? "pad" : "phone");
        open(idiom);
        app::ZPFeatureFlag::sharedInstance().enableFeature(app::ZPFeatureFullScreenReading);
        // The set is asked for again because open() filled the bar before the feature was on; on a
        // tablet the full-screen button appears only now.
        toolbar_->setItems(utility_->messageViewToolBarItemsForReplyAll());
        driver_.drain();
        for (const auto* item : {&utility_->trashBarButtonItem(), &utility_->moveToFolderBarButtonItem(),
                                 &utility_->spamBarButtonItem(), &utility_->unspamBarButtonItem(),
                                 &utility_->fullScreenButton(), &utility_->composeBarButtonItem()}) {
            screen_.calls.clear();
            events_.clear();
            tap(utility_->replyBarButtonItem());
            ASSERT_TRUE(utility_->actionSheetIsVisible());
            tap(*item);
            // The text after << is evaluated only when the check fails, so front() is never called
            // on an empty list.
            EXPECT_TRUE(screen_.calls.empty()) << screen_.calls.front();
            EXPECT_FALSE(utility_->actionSheetIsVisible());
            driver_.advance(1);
            EXPECT_EQ(ui::ActionSheet::visibleActionSheets().size(), 0U);
            // The next tap on it goes through.
            tap(*item);
            EXPECT_EQ(screen_.calls.size(), 1U);
            // One event for the whole round: neither the tap that closes the sheet nor the one
            // that goes through logs anything here.
            EXPECT_EQ(eventNames(), Lines{"triageBarReplySelection"});
        }
        // The reply and forward actions as well.
        screen_.calls.clear();
        tap(utility_->replyBarButtonItem());
        // With the sheet open, reply() only closes it and the screen hears nothing; forward() then
        // finds no sheet and goes through, which leaves "forward" as the only call.
        utility_->reply(nullptr);
        utility_->forward(nullptr);
        EXPECT_EQ(screen_.calls, Lines{"forward"});
    }
}

TEST_F(MessageViewToolbarTest, ASecondTapOnReplyClosesTheSheetAndOpensNoOther) {
    // The message screen: the reply button closes the sheet before asking
    // for one, so it logs nothing.
    open(ui::UserInterfaceIdiom::Phone);
    tap(utility_->replyBarButtonItem());
    const auto first = utility_->replyActionSheet();
    ASSERT_NE(first, nullptr);
    tap(utility_->replyBarButtonItem());
    driver_.advance(1);
    EXPECT_EQ(utility_->replyActionSheet(), nullptr);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(ui::ActionSheet::visibleActionSheets().size(), 0U);
    EXPECT_EQ(eventNames(), Lines{"triageBarReplySelection"});
    EXPECT_TRUE(screen_.calls.empty());

    // The reader opens the sheet directly: its second tap logs once more.
    open(ui::UserInterfaceIdiom::Pad, false);
    // The first half left its own event in the list, and the count below is for the reader alone.
    events_.clear();
    RecordingScreen reader;
    utility_->showReplyOptionsActionSheetFromBarButtonItem(*utility_->replyBarButtonItem(), true, &reader);
    ASSERT_TRUE(utility_->actionSheetIsVisible());
    utility_->showReplyOptionsActionSheetFromBarButtonItem(*utility_->replyBarButtonItem(), true, &reader);
    driver_.advance(1);
    EXPECT_FALSE(utility_->actionSheetIsVisible());
    EXPECT_EQ(ui::ActionSheet::visibleActionSheets().size(), 0U);
    EXPECT_EQ(eventNames(), (Lines{"triageBarReplySelection", "triageBarReplySelection"}));
    EXPECT_TRUE(reader.calls.empty());
}

TEST_F(MessageViewToolbarTest, AScreenThatGoesWithItsSheetOpenTakesTheSheetWithIt) {
    for (const auto idiom : {ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad}) {
        open(idiom);
        tap(utility_->replyBarButtonItem());
        const auto sheet = utility_->replyActionSheet();
        ASSERT_NE(sheet, nullptr);
        // Destroying the utility has to close the sheet as well. The local pointer keeps the sheet
        // itself alive, so its state can still be read, and no choice may reach the screen on the
        // way.
        utility_.reset();
        driver_.advance(1);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(ui::ActionSheet::visibleActionSheets().size(), 0U);
        EXPECT_TRUE(screen_.calls.empty());
    }
}

TEST_F(MessageViewToolbarTest, AChoiceIsTheButtonShownEvenWhenTheToolbarWasRebuiltMeanwhile) {
    // The next message loads under an open sheet and offers no Reply All:
    // the sheet still means what it shows.
    open(ui::UserInterfaceIdiom::Phone);
    tap(utility_->replyBarButtonItem());
    toolbar_->setItems(utility_->messageViewToolBarItemsForReply());
    // Index 1 is Reply All on the open sheet but would be Forward on one made for the new set.
    // Reading the index against the utility's current flag, now false, would wrongly call
    // "forward".
    ASSERT_TRUE(tapSheetButton(1));
    EXPECT_EQ(screen_.calls, Lines{"replyAll"});
    EXPECT_EQ(eventNames(), (Lines{"triageBarReplySelection", "mailReplyAll"}));
}

}  // namespace
}  // namespace pellam::test
