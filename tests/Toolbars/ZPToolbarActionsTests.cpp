// The handler behind the triage buttons with the real triager on the engine's
// store: the bulk warning and its threshold, delete by folder kind and the
// account's confirmations, spam and not spam, the move picker, the read and
// star toggles, the completion toast (its wording, its place and its fade,
// the phone toolbar after it), a change the store could not take, emptying a
// folder, the usage events by screen, and the compose buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Common/TextUtilities.h"
#include "Toolbars/ToolbarsTestSupport.h"
#include "Toolbars/ZPFolderListViewController.h"
#include "Toolbars/ZPMessageTriageHelper.h"
#include "Toolbars/ZPToolbarActions.h"
#include "Toolbars/ZPTriagingManager.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"

namespace pellam::test {
namespace {

using testservice::Fault;

// Presses the triage buttons on a handler wired to the real triager and store, and checks what
// each press leads to. A press may first raise an alert or the move picker; once that is answered
// the delegate hears "will" and later "did", and the outcome is shown as a toast or an error
// alert. The recording delegate supplies the messages, folder kind and screen, and the shell
// installed at set-up collects events, presented screens and page views. These records pile up, so
// table-driven tests clear the ones they compare before each case.
std::string counted(const std::string& key, long long count) {
    return stringWithCountFormat(localized(key), count);
}

// The screen that owns the handler: what it was told, and its answers.
class RecordingDelegate : public ToolbarUtilityDelegate {
  public:
    // One entry per callback, compared whole, so a test states the exact sequence it expects. A
    // row that leaves out the last value means saved, as {"did", operation, 11} does; a failed
    // save has to be written out with false.
    struct Call {
        std::string kind;  // "will", "did" or "cancel"
        ZPTriageOperation operation;
        std::size_t count;
        // What "did" was told of the save; true for the others.
        bool saved = true;
        friend bool operator==(const Call&, const Call&) = default;
    };

    void willFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages) override {
        calls.push_back({"will", operation, messages.size()});
    }
    void didFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages,
                                    bool saved) override {
        calls.push_back({"did", operation, messages.size(), saved});
    }
    void didCancelTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages) override {
        calls.push_back({"cancel", operation, messages.size()});
    }
    ZPTriageMessages messagesToTriage() override { return messages; }
    ZPTriagingInFolder triagingInFolder() override { return folderKind; }
    // The toast stays for 1.0 s and fades for 0.2 s, so it is gone 1.2 s after it appears. The
    // time steps of the toast's fade test are built on these two numbers.
    double timeToShowNotificationToast() override { return 1.0; }
    double timeToDismissNotificationToast() override { return 0.2; }
    // Answers as a screen that wants its toolbar back when the messages are still there, as after
    // a star, and not when the operation took them away, as after a delete.
    bool shouldShowToolbarAfterMessageTriageOperation(ZPTriageOperation operation) override {
        return !ZPTriageOperationRemovesMessages(operation);
    }
    ZPTriageScreen triageScreen() const override { return screen; }

    // True from the first "did" on, whether or not the save succeeded, and it stays true until
    // calls is cleared. A test that runs several cases must clear calls between them, or
    // waitFinished() returns on the previous case's result.
    bool finished() const {
        for (const auto& c : calls)
            if (c.kind == "did") return true;
        return false;
    }

    // What the handler gets when it asks for its messages. Tests put them here before pressing and
    // read them afterwards to look the same records up in the store.
    ZPTriageMessages messages;
    ZPTriagingInFolder folderKind = ZPTriagingInFolder::Ordinary;
    ZPTriageScreen screen = ZPTriageScreen::MessageList;
    std::vector<Call> calls;
};

using Event = std::pair<std::string, std::optional<std::uint32_t>>;

class ToolbarActionsTest : public ToolbarsTest {
  protected:
    void SetUp() override {
        ToolbarsTest::SetUp();
        // Puts recorders where the app would present screens, check the network and log. The
        // lambdas capture the fixture, and the shell is set on the class and not on one handler,
        // so TearDown() has to replace it before the fixture goes.
        ZPToolbarActions::setShell(
            {.makeComposeScreen =
                 [this](ZPComposeKind kind, const std::shared_ptr<ZPMessage>& message) {
                     composed_.emplace_back(kind, message);
                     return std::make_shared<ui::ViewController>();
                 },
             .present =
                 [this](ui::ViewControllerPtr screen, std::function<void()> gone) {
                     // The screen is kept, not shown, and the callback for its closing is kept
                     // beside it; a test plays the closing by calling it.
                     presented_.push_back(std::move(screen));
                     whenGone_.push_back(std::move(gone));
                 },
             .checkReachability = [this](std::function<void(bool)> answer) { answer(reachable_.load()); },
             .logEvent = [this](const std::string& event,
                                std::optional<std::uint32_t> space) { events_.emplace_back(event, space); },
             .logMessageListPageView = [this] { ++pageViews_; }});
        handler_ = std::make_shared<ZPToolbarActions>(&delegate_);
    }

    void TearDown() override {
        // Detached before settling: triages still under way finish here, and a screen on its way
        // out must not be called. The handler goes only after that, and then the shell is emptied
        // because its lambdas point at this fixture.
        handler_->setToolbarUtilityDelegate(nullptr);
        settleUi();
        handler_.reset();
        presented_.clear();
        ZPToolbarActions::setShell({});
        ToolbarsTest::TearDown();
    }

    // Sets both switches together, so no case inherits one from the case before.
    void setConfirmations(bool del, bool spam) {
        account_->setConfirmDelete(del);
        account_->setConfirmMarkAsSpam(spam);
        ASSERT_TRUE(mainContext()->save().ok());
    }

    std::shared_ptr<ui::AlertView> alert() { return ui::AlertView::visibleAlert(); }
    // Taps a button of the alert on screen and lets what it started run.
    void tap(int index) {
        // Fails the test when the alert button cannot be tapped, and drains so that what the tap
        // started has run before the caller looks, a second alert included.
        ASSERT_TRUE(driver_->tapAlertButton(index));
        driver_->drain();
    }
    // Runs the queues until a "did" arrives, or gives up after the 60 s of until() and returns
    // false.
    bool waitFinished() {
        return until([&] { return delegate_.finished(); });
    }
    std::string toast() const { return list_->bottomStatusLabel()->text(); }
    bool logged(const std::string& event) const {
        for (const auto& e : events_)
            if (e.first == event) return true;
        return false;
    }

    RecordingDelegate delegate_;
    std::shared_ptr<ZPToolbarActions> handler_;
    std::vector<std::pair<ZPComposeKind, std::shared_ptr<ZPMessage>>> composed_;
    std::vector<ui::ViewControllerPtr> presented_;
    std::vector<std::function<void()>> whenGone_;
    std::vector<Event> events_;
    int pageViews_ = 0;
};

using Button = void (ZPToolbarActions::*)();

// The handler's button method is held as a member pointer, so one loop can press each of them with
// ((*handler_).*c.button)() and tell cases apart by comparing pointers.
struct BulkCase {
    const char* name;
    Button button;
    const char* titleFormat;
    const char* body;
};
const BulkCase kBulkCases[] = {
    {"delete", &ZPToolbarActions::toolbarActionTrashButtonClicked, "kBulkTrashActionAlertViewTitleFormat",
     "kBulkTrashActionAlertViewBody"},
    {"spam", &ZPToolbarActions::toolbarActionSpamButtonClicked, "kBulkMarkAsSpamActionAlertViewTitleFormat",
     "kBulkMarkAsSpamActionAlertViewBody"},
    {"not spam", &ZPToolbarActions::toolbarActionUnspamButtonClicked,
     "kBulkMarkAsUnspamActionAlertViewTitleFormat", "kBulkMarkAsUnspamActionAlertViewBody"},
    {"move", &ZPToolbarActions::toolbarActionMoveToFolderButtonClicked,
     "kBulkMoveToFolderActionAlertViewTitleFormat", "kBulkMoveToFolderActionAlertViewBody"},
};

// ---- the bulk warning ---------------------------------------------------------------------

TEST_F(ToolbarActionsTest, ElevenMessagesAreWarnedOfAndCancellingDoesNothing) {
    setConfirmations(false, false);
    // Eleven is the first count that warns; the next test shows ten passing. The same messages
    // serve the four cases because cancelling leaves them where they were.
    delegate_.messages = seed("Inbox", 11, {});
    for (const auto& c : kBulkCases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        ((*handler_).*c.button)();
        driver_->drain();
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), counted(c.titleFormat, 11));
        EXPECT_EQ(alert()->message(), localized(c.body));
        EXPECT_EQ(alert()->buttonTitleAtIndex(0), localized("kCancelButtonTitle"));
        EXPECT_EQ(alert()->buttonTitleAtIndex(1), localized("kOK"));
        // The warning itself is logged when it appears, before any answer, and without a space.
        EXPECT_EQ(events_, (std::vector<Event>{{"bulkWarning", std::nullopt}}));
        tap(0);
        // Gives a triage that was started by mistake the time to reach the store, so the checks
        // below would catch it.
        settleUi();
        EXPECT_FALSE(alert());
        EXPECT_TRUE(delegate_.calls.empty());
        EXPECT_TRUE(presented_.empty());
        EXPECT_EQ(list_->overlayShown, 0);
        EXPECT_EQ(stored(delegate_.messages.back()).fid, "Inbox");
    }
}

TEST_F(ToolbarActionsTest, TenMessagesGoWithoutAWarning) {
    setConfirmations(false, false);
    for (const auto& c : kBulkCases) {
        SCOPED_TRACE(c.name);
        delegate_.calls.clear();
        events_.clear();
        // "Not spam" moves messages out of the spam folder, so its ten are seeded there; the
        // others start in the Inbox.
        delegate_.messages =
            seed(c.button == &ZPToolbarActions::toolbarActionUnspamButtonClicked ? "%40B%40Bulk" : "Inbox",
                 10, {});
        ((*handler_).*c.button)();
        driver_->drain();
        EXPECT_FALSE(alert());
        EXPECT_FALSE(logged("bulkWarning"));
        EXPECT_EQ(list_->overlayShown, 0) << "the overlay is for bulk operations";
        // Move stops at the picker and tells the delegate nothing until a folder is chosen, so the
        // picker having been presented once is the whole outcome here.
        if (c.button == &ZPToolbarActions::toolbarActionMoveToFolderButtonClicked) {
            EXPECT_EQ(presented_.size(), 1u);
        } else {
            ASSERT_FALSE(delegate_.calls.empty());
            EXPECT_EQ(delegate_.calls.front().kind, "will");
            EXPECT_EQ(delegate_.calls.front().count, 10u);
            EXPECT_TRUE(waitFinished());
        }
    }
}

TEST_F(ToolbarActionsTest, OKOnTheBulkWarningSkipsTheAccountsConfirmation) {
    // Both confirmations are on, so a second alert after OK would come from them. That none
    // appears is what the cases check.
    setConfirmations(true, true);
    struct Case {
        const char* name;
        Button button;
        ZPTriageOperation operation;
        const char* destination;
        const char* toast;
        const char* event;
    } cases[] = {
        {"delete", &ZPToolbarActions::toolbarActionTrashButtonClicked, ZPTriageOperation::Delete, "Trash",
         "kMessagesDeletedCompletionTitle", "deleteConfirm"},
        {"spam", &ZPToolbarActions::toolbarActionSpamButtonClicked, ZPTriageOperation::Spam, "%40B%40Bulk",
         "kMessagesMarkedAsSpamTitle", "spamConfirm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_.calls.clear();
        events_.clear();
        // These counters live in the list screen for the whole test and are compared with 1 below.
        list_->overlayShown = list_->overlayHidden = list_->titleRefreshes = 0;
        delegate_.messages = seed("Inbox", 11, {});
        ((*handler_).*c.button)();
        driver_->drain();
        ASSERT_TRUE(alert());
        tap(1);
        EXPECT_FALSE(alert()) << "no confirmation after the bulk warning";
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(delegate_.calls, (std::vector<RecordingDelegate::Call>{{"will", c.operation, 11},
                                                                         {"did", c.operation, 11}}));
        EXPECT_EQ(list_->overlayShown, 1);
        EXPECT_EQ(list_->overlayHidden, 1);
        EXPECT_EQ(list_->titleRefreshes, 1);
        // Two events in order: the warning when it is raised, the operation's own once OK is
        // pressed.
        EXPECT_EQ(events_, (std::vector<Event>{{"bulkWarning", std::nullopt}, {c.event, std::nullopt}}));
        for (const auto& m : delegate_.messages) EXPECT_EQ(stored(m).fid, c.destination);
        EXPECT_EQ(toast(), counted(c.toast, 11));
    }
}

// ---- delete by folder kind --------------------------------------------------------------------

TEST_F(ToolbarActionsTest, DeleteDependsOnTheFolderKind) {
    struct Case {
        const char* name;
        ZPTriagingInFolder kind;
        const char* fid;
        int count;
        bool confirmDelete;
        std::optional<std::pair<const char*, const char*>> alert;  // title and message keys
        std::vector<Event> events;
        // Folder ID and deleted mark expected in the store. In Trash or spam the message keeps its
        // folder and is marked deleted, an ordinary delete moves it to Trash unmarked, and the
        // Outbox row's "" means that the message has no folder or that its record is gone.
        Stored after;
    };
    const Case cases[] = {
        {"in Trash, even with no confirmation set",
         ZPTriagingInFolder::Trash,
         "Trash",
         1,
         false,
         std::pair{"kPermananentDeleteOneMessageTitle", "kPermanentDeleteOneMessage"},
         {{"emptyTrash", 980770816}},
         {"Trash", true}},
        {"in spam, several",
         ZPTriagingInFolder::Spam,
         "%40B%40Bulk",
         2,
         true,
         std::pair{"kPermananentDeleteManyMessagesTitle", "kPermanentDeleteManyMessages"},
         {{"emptySpam", 980770815}},
         {"%40B%40Bulk", true}},
        {"in the Outbox", ZPTriagingInFolder::Outbox, "zp__Outbox", 1, true, std::nullopt, {}, {""}},
        {"ordinary, confirmed",
         ZPTriagingInFolder::Ordinary,
         "Inbox",
         1,
         true,
         std::pair{"kDeleteOneMessageTitle", "kDeleteOneMessage"},
         {{"deleteConfirm", std::nullopt}},
         {"Trash"}},
        {"ordinary, several confirmed",
         ZPTriagingInFolder::Ordinary,
         "Inbox",
         2,
         true,
         std::pair{"kDeleteManyMessagesTitle", "kDeleteManyMessages"},
         {{"deleteConfirm", std::nullopt}},
         {"Trash"}},
        {"ordinary, not confirmed",
         ZPTriagingInFolder::Ordinary,
         "Inbox",
         1,
         false,
         std::nullopt,
         {{"deleteConfirm", std::nullopt}},
         {"Trash"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setConfirmations(c.confirmDelete, false);
        delegate_.calls.clear();
        events_.clear();
        delegate_.folderKind = c.kind;
        // Outbox messages exist in the local store alone, so they are added there; the other
        // folders' messages are seeded as mail the service knows.
        delegate_.messages = c.kind == ZPTriagingInFolder::Outbox
                                 ? addLocal(c.fid, c.count)
                                 : seed(c.fid, static_cast<std::size_t>(c.count), {});
        handler_->toolbarActionTrashButtonClicked();
        driver_->drain();
        // Compared before any alert is answered, so the event has to be logged by the time the
        // question is on screen, not when OK is pressed.
        EXPECT_EQ(events_, c.events);
        if (c.alert) {
            ASSERT_TRUE(alert());
            EXPECT_EQ(alert()->title(), localized(c.alert->first));
            EXPECT_EQ(alert()->message(), localized(c.alert->second));
            EXPECT_TRUE(delegate_.calls.empty()) << "nothing before the confirmation";
            tap(1);
        }
        EXPECT_FALSE(alert());
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(delegate_.calls,
                  (std::vector<RecordingDelegate::Call>{
                      {"will", ZPTriageOperation::Delete, static_cast<std::size_t>(c.count)},
                      {"did", ZPTriageOperation::Delete, static_cast<std::size_t>(c.count)}}));
        for (const auto& m : delegate_.messages) {
            const auto now = stored(m);
            EXPECT_EQ(now.fid, c.after.fid);
            EXPECT_EQ(now.deleted, c.after.deleted);
        }
        // A count below 2 takes the singular wording, so one message reads
        // kMessageDeletedCompletionTitle and two read kMessagesDeletedCompletionTitle.
        EXPECT_EQ(toast(),
                  counted(c.count < 2 ? "kMessageDeletedCompletionTitle" : "kMessagesDeletedCompletionTitle",
                          c.count));
    }
}

TEST_F(ToolbarActionsTest, CancellingAConfirmationDoesNothing) {
    setConfirmations(true, true);
    struct Case {
        const char* name;
        ZPTriagingInFolder kind;
        const char* fid;
        Button button;
    } cases[] = {
        {"permanent delete", ZPTriagingInFolder::Trash, "Trash",
         &ZPToolbarActions::toolbarActionTrashButtonClicked},
        {"delete", ZPTriagingInFolder::Ordinary, "Inbox", &ZPToolbarActions::toolbarActionTrashButtonClicked},
        {"spam", ZPTriagingInFolder::Ordinary, "Inbox", &ZPToolbarActions::toolbarActionSpamButtonClicked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_.folderKind = c.kind;
        delegate_.messages = seed(c.fid, 1, {});
        ((*handler_).*c.button)();
        driver_->drain();
        ASSERT_TRUE(alert());
        tap(0);
        settleUi();
        // calls is not cleared between cases because cancelling must leave it empty throughout; a
        // single "will" would fail this case and those after it.
        EXPECT_TRUE(delegate_.calls.empty());
        const auto now = stored(delegate_.messages.front());
        EXPECT_EQ(now.fid, c.fid);
        // Checked apart from the folder, since a permanent delete leaves a message in Trash and
        // marks it: the folder ID alone would not show it.
        EXPECT_FALSE(now.deleted);
    }
}

// Return presses the button drawn as the default: Cancel where OK deletes
// (the delete confirmations, and a delete's bulk warning, past which nothing
// asks again), OK where it does not.
TEST_F(ToolbarActionsTest, ReturnCancelsWhatDeletesAndConfirmsTheRest) {
    setConfirmations(true, true);
    struct Case {
        const char* name;
        ZPTriagingInFolder kind;
        const char* fid;
        std::size_t count;
        Button button;
        const char* after;  // the folder the messages are in after Return
    } cases[] = {
        {"permanent delete", ZPTriagingInFolder::Trash, "Trash", 1,
         &ZPToolbarActions::toolbarActionTrashButtonClicked, "Trash"},
        {"delete", ZPTriagingInFolder::Ordinary, "Inbox", 1,
         &ZPToolbarActions::toolbarActionTrashButtonClicked, "Inbox"},
        {"a delete's bulk warning", ZPTriagingInFolder::Ordinary, "Inbox", 11,
         &ZPToolbarActions::toolbarActionTrashButtonClicked, "Inbox"},
        {"spam", ZPTriagingInFolder::Ordinary, "Inbox", 1, &ZPToolbarActions::toolbarActionSpamButtonClicked,
         "%40B%40Bulk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_.calls.clear();
        delegate_.folderKind = c.kind;
        delegate_.messages = seed(c.fid, c.count, {});
        ((*handler_).*c.button)();
        driver_->advance(1);
        ASSERT_TRUE(alert());
        // A row whose messages stay where they were is one where OK would delete, as from Trash to
        // Trash; the spam row, Inbox to %40B%40Bulk, is not. That decides the destructive button,
        // index 1 for OK or -1 for none, and whether Return cancels.
        const bool deletes = std::string(c.after) == c.fid;
        EXPECT_EQ(alert()->destructiveButtonIndex(), deletes ? 1 : -1);
        EXPECT_TRUE(driver_->key(ui::KeyPress::Key::Return));
        driver_->advance(1);
        if (deletes) {
            settleUi();
            EXPECT_FALSE(alert());
            EXPECT_TRUE(delegate_.calls.empty());
        } else {
            ASSERT_TRUE(waitFinished());
        }
        for (const auto& m : delegate_.messages) {
            EXPECT_EQ(stored(m).fid, c.after);
            EXPECT_FALSE(stored(m).deleted);
        }
    }
}

// ---- spam and not spam ------------------------------------------------------------------------

TEST_F(ToolbarActionsTest, SpamAsksWhenTheAccountSaysSoAndNotSpamNever) {
    struct Case {
        const char* name;
        Button button;
        const char* from;
        bool confirmSpam;
        std::optional<std::pair<const char*, const char*>> alert;
        const char* to;
        ZPTriageOperation operation;
        const char* event;
        const char* toast;
    } cases[] = {
        {"spam, confirmed", &ZPToolbarActions::toolbarActionSpamButtonClicked, "Inbox", true,
         std::pair{"kSpamOneMessageTitle", "kSpamOneMessage"}, "%40B%40Bulk", ZPTriageOperation::Spam,
         "spamConfirm", "kMessageMarkedAsSpamTitle"},
        {"spam at once", &ZPToolbarActions::toolbarActionSpamButtonClicked, "Inbox", false, std::nullopt,
         "%40B%40Bulk", ZPTriageOperation::Spam, "spamConfirm", "kMessageMarkedAsSpamTitle"},
        // Whatever the folder kind: spam does not look at it.
        {"spam from Trash", &ZPToolbarActions::toolbarActionSpamButtonClicked, "Trash", false, std::nullopt,
         "%40B%40Bulk", ZPTriageOperation::Spam, "spamConfirm", "kMessageMarkedAsSpamTitle"},
        {"not spam, never confirmed", &ZPToolbarActions::toolbarActionUnspamButtonClicked, "%40B%40Bulk",
         true, std::nullopt, "Inbox", ZPTriageOperation::Unspam, "unSpamConfirm",
         "kMessageMarkedAsUnspamTitle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The delete confirmation stays on in each case, so a spam that starts at once shows that
        // this switch does not count for it. The last row has the spam switch on too and still
        // expects no question.
        setConfirmations(true, c.confirmSpam);
        delegate_.calls.clear();
        events_.clear();
        // The kind is worked out from the folder the messages are in, and not left at Ordinary, so
        // that the case from Trash would notice spam looking at it.
        delegate_.folderKind = ZPTriagingManager::triagingInFolderWithFolderID(std::string(c.from));
        delegate_.messages = seed(c.from, 1, {});
        ((*handler_).*c.button)();
        driver_->drain();
        if (c.alert) {
            ASSERT_TRUE(alert());
            EXPECT_EQ(alert()->title(), localized(c.alert->first));
            EXPECT_EQ(alert()->message(), localized(c.alert->second));
            tap(1);
        }
        EXPECT_FALSE(alert());
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(delegate_.calls.front(), (RecordingDelegate::Call{"will", c.operation, 1}));
        EXPECT_EQ(events_, (std::vector<Event>{{c.event, std::nullopt}}));
        EXPECT_EQ(stored(delegate_.messages.front()).fid, c.to);
        EXPECT_EQ(toast(), counted(c.toast, 1));
    }
}

// ---- move ---------------------------------------------------------------------------------------

TEST_F(ToolbarActionsTest, MoveGoesThroughThePicker) {
    setConfirmations(false, false);
    const auto receipts = folder(kUserFolderID);

    // Cancelled: the delegate hears of it and of nothing else.
    delegate_.messages = seed("Inbox", 1, {});
    handler_->toolbarActionMoveToFolderButtonClicked();
    // No drain before this: the picker is handed over within the press itself, as a single message
    // needs no warning.
    ASSERT_EQ(presented_.size(), 1u);
    auto picker = std::dynamic_pointer_cast<ZPFolderListViewController>(presented_.back());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->messagesToMove(), delegate_.messages);
    EXPECT_TRUE(delegate_.calls.empty());
    picker->cancelPressed();
    settleUi();
    // The cancel carries no messages, hence the 0, although the picker held one.
    EXPECT_EQ(delegate_.calls,
              (std::vector<RecordingDelegate::Call>{{"cancel", ZPTriageOperation::Move, 0}}));
    EXPECT_EQ(stored(delegate_.messages.front()).fid, "Inbox");
    EXPECT_TRUE(events_.empty());

    // Chosen: the messages the picker holds go, with the move wording.
    for (int count : {1, 2}) {
        SCOPED_TRACE(count);
        delegate_.calls.clear();
        delegate_.messages = seed("Inbox", static_cast<std::size_t>(count), {});
        handler_->toolbarActionMoveToFolderButtonClicked();
        // presented_ still holds the pickers of the rounds before, so the newest is at the back.
        picker = std::dynamic_pointer_cast<ZPFolderListViewController>(presented_.back());
        ASSERT_TRUE(picker);
        picker->view();
        const auto& offered = picker->userFolders();
        // Looks the row up by folder and not by a fixed number, so other folders in the account do
        // not change what is chosen.
        const auto row = std::find(offered.begin(), offered.end(), receipts);
        ASSERT_NE(row, offered.end());
        picker->didSelectRowAtIndexPath(picker->tableView(), {0, static_cast<int>(row - offered.begin())});
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(delegate_.calls, (std::vector<RecordingDelegate::Call>{
                                       {"will", ZPTriageOperation::Move, static_cast<std::size_t>(count)},
                                       {"did", ZPTriageOperation::Move, static_cast<std::size_t>(count)}}));
        for (const auto& m : delegate_.messages) EXPECT_EQ(stored(m).fid, kUserFolderID);
        EXPECT_EQ(toast(),
                  counted(count < 2 ? "kMessageMoveCompletionTitle" : "kMessagesMoveCompletionTitle", count));
    }
}

// ---- the read and star toggles ------------------------------------------------------------------

TEST_F(ToolbarActionsTest, TogglesFollowTheSelection) {
    struct Case {
        const char* name;
        Button button;
        // Decides the direction for the whole selection: one message without the mark is enough to
        // set it on all of them, {true, false} giving Read, and only a fully marked selection such
        // as {true, true} has it taken off.
        std::vector<bool> before;  // read or starred, per message
        ZPTriageOperation operation;
        bool after;
        const char* toast;
    } cases[] = {
        {"mixed read",
         &ZPToolbarActions::markMessageUnreadOrRead,
         {true, false},
         ZPTriageOperation::Read,
         true,
         "kMessagesMarkedAsReadTitle"},
        {"all read",
         &ZPToolbarActions::markMessageUnreadOrRead,
         {true, true},
         ZPTriageOperation::Unread,
         false,
         "kMessagesMarkedAsUnreadTitle"},
        {"one unread",
         &ZPToolbarActions::markMessageUnreadOrRead,
         {false},
         ZPTriageOperation::Read,
         true,
         "kMessageMarkedAsReadTitle"},
        {"one read",
         &ZPToolbarActions::markMessageUnreadOrRead,
         {true},
         ZPTriageOperation::Unread,
         false,
         "kMessageMarkedAsUnreadTitle"},
        {"mixed stars",
         &ZPToolbarActions::changeSelectedMessagesFlagState,
         {false, true},
         ZPTriageOperation::Star,
         true,
         "kMessagesMarkedAsFlaggedTitle"},
        {"all starred",
         &ZPToolbarActions::changeSelectedMessagesFlagState,
         {true, true},
         ZPTriageOperation::Unstar,
         false,
         "kMessagesMarkedAsUnflaggedTitle"},
        {"one unstarred",
         &ZPToolbarActions::changeSelectedMessagesFlagState,
         {false},
         ZPTriageOperation::Star,
         true,
         "kMessageMarkedAsFlaggedTitle"},
        {"one starred",
         &ZPToolbarActions::changeSelectedMessagesFlagState,
         {true},
         ZPTriageOperation::Unstar,
         false,
         "kMessageMarkedAsUnflaggedTitle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_.calls.clear();
        events_.clear();
        const bool reading = c.button == &ZPToolbarActions::markMessageUnreadOrRead;
        delegate_.messages.clear();
        for (bool on : c.before) {
            // One message per value, because seed() gives the messages of one call the same flags.
            SeedOptions options;
            (reading ? options.read : options.flagged) = on;
            delegate_.messages.push_back(seed("Inbox", 1, options).front());
        }
        ((*handler_).*c.button)();
        driver_->drain();
        EXPECT_FALSE(alert());
        ASSERT_TRUE(waitFinished());
        const auto n = c.before.size();
        EXPECT_EQ(delegate_.calls,
                  (std::vector<RecordingDelegate::Call>{{"will", c.operation, n}, {"did", c.operation, n}}));
        for (const auto& m : delegate_.messages)
            EXPECT_EQ(reading ? stored(m).read : stored(m).flagged, c.after);
        EXPECT_EQ(toast(), counted(c.toast, static_cast<long long>(n)));
        // The toast takes its colour from the operation that was decided, not from the button that
        // was pressed, which is the same for Star and Unstar.
        EXPECT_EQ(list_->bottomStatusLabel()->backgroundColor(),
                  ZPMessageTriageHelper::confirmationViewBackgroundColorWithOperation(c.operation));
        EXPECT_TRUE(events_.empty()) << "toggles log only from 11 messages";
    }
}

// Two taps on the star, the second before the first change has come back
// (the screen's records still read unstarred): the store decides each in
// turn, starred then unstarred, and the screens, the toast and the bulk
// event follow those decisions.
TEST_F(ToolbarActionsTest, TwoQuickStarTapsFollowWhatTheStoreDecidedForEach) {
    // One message and eleven, since the second count also brings the bulk events.
    for (const std::size_t n : {std::size_t{1}, std::size_t{11}}) {
        SCOPED_TRACE(n);
        delegate_.calls.clear();
        events_.clear();
        delegate_.messages = seed("Inbox", n, {});
        // Both presses happen before the main queue runs again, so the selection still reads
        // unstarred at the second. Had the handler decided from those records, it would star
        // twice.
        handler_->changeSelectedMessagesFlagState();
        handler_->changeSelectedMessagesFlagState();
        // finished() would stop at the first answer; this waits for both.
        ASSERT_TRUE(until([&] {
            return std::count_if(delegate_.calls.begin(), delegate_.calls.end(),
                                 [](const auto& call) { return call.kind == "did"; }) == 2;
        }));
        // The "will" of the second tap comes after the "did" of the first, and names Unstar: each
        // pair is sent with the direction the store settled on.
        EXPECT_EQ(delegate_.calls,
                  (std::vector<RecordingDelegate::Call>{{"will", ZPTriageOperation::Star, n},
                                                        {"did", ZPTriageOperation::Star, n},
                                                        {"will", ZPTriageOperation::Unstar, n},
                                                        {"did", ZPTriageOperation::Unstar, n}}));
        // The messages end as they began, so this alone does not show that two changes happened;
        // the calls above do.
        for (const auto& m : delegate_.messages) EXPECT_FALSE(stored(m).flagged);
        EXPECT_EQ(toast(),
                  counted(n < 2 ? "kMessageMarkedAsUnflaggedTitle" : "kMessagesMarkedAsUnflaggedTitle",
                          static_cast<long long>(n)));
        if (n > 1)
            EXPECT_EQ(events_,
                      (std::vector<Event>{{"bulkFlag", std::nullopt}, {"bulkUnflag", std::nullopt}}));
        // Finishes what the two changes left running before the next count seeds its messages.
        settleUi();
    }
}

TEST_F(ToolbarActionsTest, ElevenTogglesShowTheOverlayUntilTheTriagerAnswersAndLogTheBulkEvent) {
    struct Case {
        Button button;
        ZPTriageMessages messages;
        const char* event;
    };
    // The four sets are seeded before the loop, each with the flags that make its button go the
    // wanted way: unread messages for bulkRead, read ones for bulkUnread.
    const Case cases[] = {
        {&ZPToolbarActions::markMessageUnreadOrRead, seed("Inbox", 11, {}), "bulkRead"},
        {&ZPToolbarActions::markMessageUnreadOrRead, seed("Inbox", 11, {.read = true}), "bulkUnread"},
        {&ZPToolbarActions::changeSelectedMessagesFlagState, seed("Inbox", 11, {}), "bulkFlag"},
        {&ZPToolbarActions::changeSelectedMessagesFlagState, seed("Inbox", 11, {.flagged = true}),
         "bulkUnflag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        delegate_.calls.clear();
        events_.clear();
        list_->overlayShown = list_->overlayHidden = 0;
        delegate_.messages = c.messages;
        ((*handler_).*c.button)();
        // Looked at straight after the press, with no drain: the overlay must be up at once, and
        // it must not have gone yet because the triager's answer arrives through the main queue.
        EXPECT_FALSE(alert()) << "no bulk warning for toggles";
        EXPECT_EQ(list_->overlayShown, 1);
        EXPECT_EQ(list_->overlayHidden, 0);
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(events_, (std::vector<Event>{{c.event, std::nullopt}}));
        EXPECT_EQ(list_->overlayHidden, 1);
    }
}

// ---- the toast ----------------------------------------------------------------------------------

TEST_F(ToolbarActionsTest, TheToastFadesAfterItsTimeAndThePhoneToolbarFollowsTheOperation) {
    setConfirmations(false, false);
    struct Case {
        const char* name;
        ui::UserInterfaceIdiom idiom;
        Button button;
        // True only for an operation that keeps its messages, and only on a phone. On a tablet the
        // toolbar is left as it was, hidden, even after a star, and there is no restore.
        bool toolbarAfter;
        int restores;
    } cases[] = {
        {"star on a phone", ui::UserInterfaceIdiom::Phone, &ZPToolbarActions::changeSelectedMessagesFlagState,
         true, 1},
        {"delete on a phone", ui::UserInterfaceIdiom::Phone,
         &ZPToolbarActions::toolbarActionTrashButtonClicked, false, 0},
        {"star on a tablet", ui::UserInterfaceIdiom::Pad, &ZPToolbarActions::changeSelectedMessagesFlagState,
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        list_->toolbarRestores = 0;
        auto& navigation = *list_->navigation();
        // Hidden beforehand, so a visible toolbar after the triage is the handler's doing.
        navigation.setToolbarHidden(true);
        delegate_.calls.clear();
        delegate_.messages = seed("Inbox", 1, {});
        ((*handler_).*c.button)();
        ASSERT_TRUE(waitFinished());
        auto& layer = list_->bottomStatusView()->layer();
        EXPECT_TRUE(list_->toastPlaced());
        EXPECT_EQ(layer.presentation().opacity, 1);
        EXPECT_EQ(navigation.isToolbarHidden(), !c.toolbarAfter);
        // Fully shown for its time, then faded.
        driver_->advance(0.9);
        // 0.9 s is within the toast's 1.0 s, so it is still opaque and restoreToolbar() has not
        // been called.
        EXPECT_EQ(layer.presentation().opacity, 1);
        EXPECT_EQ(list_->toolbarRestores, 0);
        // Brings the time to 1.3 s, past the 1.2 s at which the fade ends. The restore waits for
        // the toast to go, and is one call on a phone after a star.
        driver_->advance(0.4);
        EXPECT_EQ(layer.presentation().opacity, 0);
        EXPECT_EQ(navigation.isToolbarHidden(), !c.toolbarAfter);
        EXPECT_EQ(list_->toolbarRestores, c.restores);
    }
    // The current device is shared beyond this fixture, so the phone idiom is set again for the
    // tests that follow.
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
}

TEST_F(ToolbarActionsTest, OnlyScreensWithAToastGetOne) {
    setConfirmations(false, false);
    struct Case {
        ZPTriageScreen screen;
        bool toast;
    } cases[] = {
        {ZPTriageScreen::MessageList, true}, {ZPTriageScreen::MessageView, true},
        {ZPTriageScreen::Other, true},       {ZPTriageScreen::CardSelections, false},
        {ZPTriageScreen::CardSwipe, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.screen));
        delegate_.screen = c.screen;
        // Checks the handler's own answer first, then that a real triage keeps to it.
        EXPECT_EQ(handler_->shouldShowBottomStatusLabel(), c.toast);
        // A toast of the case before would still be in the navigation view with its text, so both
        // are wiped; otherwise the card screens could not be seen to add none.
        list_->bottomStatusLabel()->setText("");
        list_->bottomStatusView()->removeFromSuperview();
        delegate_.calls.clear();
        delegate_.messages = seed("Inbox", 1, {});
        handler_->changeSelectedMessagesFlagState();
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(list_->toastPlaced(), c.toast);
        EXPECT_EQ(toast().empty(), !c.toast);
    }
}

// A change the store cannot take (a full disk) is not announced as done:
// the user is told it failed, and the screen hears that it ended unsaved.
TEST_F(ToolbarActionsTest, AChangeTheStoreCouldNotTakeShowsAnErrorAndNoToast) {
    setConfirmations(false, false);
    struct Case {
        const char* name;
        Button button;
        ZPTriageOperation operation;
    } cases[] = {
        {"delete", &ZPToolbarActions::toolbarActionTrashButtonClicked, ZPTriageOperation::Delete},
        {"spam", &ZPToolbarActions::toolbarActionSpamButtonClicked, ZPTriageOperation::Spam},
        {"star", &ZPToolbarActions::changeSelectedMessagesFlagState, ZPTriageOperation::Star},
        {"read", &ZPToolbarActions::markMessageUnreadOrRead, ZPTriageOperation::Read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_.calls.clear();
        list_->bottomStatusLabel()->setText("");
        list_->bottomStatusView()->removeFromSuperview();
        delegate_.messages = seed("Inbox", 1, {});
        {
            // The disk stays full until the operation has ended, since the save happens some time
            // after the press. The inner block ends the fault before the alert is answered and the
            // store is read back.
            DiskFaultScope scope;
            DiskFaults::fillStore();
            ((*handler_).*c.button)();
            ASSERT_TRUE(waitFinished());
        }
        // "did" arrives for a failed save too, with saved false, so a screen waiting for the end
        // of the operation is not left hanging.
        EXPECT_EQ(delegate_.calls, (std::vector<RecordingDelegate::Call>{{"will", c.operation, 1},
                                                                         {"did", c.operation, 1, false}}));
        EXPECT_FALSE(list_->toastPlaced());
        EXPECT_EQ(toast(), "");
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), localized("kError"));
        EXPECT_EQ(alert()->message(), localized("kTriageFailedMessage"));
        EXPECT_EQ(alert()->numberOfButtons(), 1);
        EXPECT_EQ(alert()->buttonTitleAtIndex(0), localized("kOK"));
        tap(0);
        // Reads through a fresh context, so this is what the store holds and not what the records
        // in memory say.
        const auto now = stored(delegate_.messages.front());
        EXPECT_EQ(now.fid, "Inbox");
        EXPECT_FALSE(now.flagged);
        EXPECT_FALSE(now.read);
    }
}

TEST_F(ToolbarActionsTest, AScreenThatWentHearsNothingMore) {
    setConfirmations(false, false);
    delegate_.messages = seed("Inbox", 1, {});
    handler_->toolbarActionTrashButtonClicked();
    // The "will" of a delete goes out within the press, so it is already recorded when the
    // delegate is taken away.
    handler_->setToolbarUtilityDelegate(nullptr);
    // No "did" can arrive any more, so waitFinished() would time out; the store is polled instead.
    // The delete itself carries on without its screen.
    ASSERT_TRUE(until([&] { return stored(delegate_.messages.front()).fid == "Trash"; }));
    settleUi();
    EXPECT_EQ(delegate_.calls,
              (std::vector<RecordingDelegate::Call>{{"will", ZPTriageOperation::Delete, 1}}));
    EXPECT_FALSE(list_->toastPlaced());
    EXPECT_FALSE(alert());
}

// ---- emptying a folder ---------------------------------------------------------------------------

TEST_F(ToolbarActionsTest, EmptyingAFolder) {
    delegate_.screen = ZPTriageScreen::Other;
    struct Case {
        const char* name;
        const char* fid;
        int messages;
        bool reachable;
        std::optional<Fault> fault;
        std::optional<std::pair<const char*, const char*>> alert;
        // Whether the delegate hears of the operation. It does when a request goes out, even if
        // the service then refuses; an empty folder or no network stops the handler before that.
        bool told;
        // Also the saved value that "did" is expected to carry.
        bool emptied;
        const char* toast;
    } cases[] = {
        {"nothing in it", "Sent", 0, true, std::nullopt, std::nullopt, false, false, ""},
        {"offline", kUserFolderID, 25, false, std::nullopt,
         std::pair{"kNetworkNotReachableTitle", "kRequiresNetworkConnectionDialogMessage"}, false, false, ""},
        {"refused", "%40B%40Bulk", 3, true, Fault::errorCode(2),
         std::pair{"kError", "kEmptyFolderFailedMessage"}, true, false, ""},
        {"emptied", "Trash", 25, true, std::nullopt, std::nullopt, true, true,
         "kMessagesDeletedCompletionTitle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_.calls.clear();
        list_->bottomStatusLabel()->setText("");
        service_->clearRecords();
        if (c.messages) seed(c.fid, static_cast<std::size_t>(c.messages), {});
        if (c.fault) service_->injectFault("EmptyFolder", *c.fault);
        reachable_ = c.reachable;
        // Takes a folder and not the selection, so no bulk warning comes up even for 25 messages,
        // and the delegate's callbacks carry a count of 0.
        handler_->permanentlyDeleteAllMessagesFromFolder(folder(c.fid));
        // The untold cases have no callback to wait for, so the queues are run until they settle
        // to show that none comes.
        if (c.told)
            ASSERT_TRUE(waitFinished());
        else
            settleUi();
        if (c.alert) {
            // Waited for, and not taken to be up already: a "did" does not by itself mean that the
            // alert is on screen.
            ASSERT_TRUE(until([&] { return alert() != nullptr; }));
            EXPECT_EQ(alert()->title(), localized(c.alert->first));
            EXPECT_EQ(alert()->message(), localized(c.alert->second));
            EXPECT_EQ(alert()->numberOfButtons(), 1);
            tap(0);
        } else {
            EXPECT_FALSE(alert());
        }
        if (c.told)
            EXPECT_EQ(delegate_.calls, (std::vector<RecordingDelegate::Call>{
                                           {"will", ZPTriageOperation::EmptyFolder, 0},
                                           {"did", ZPTriageOperation::EmptyFolder, 0, c.emptied}}));
        else
            EXPECT_TRUE(delegate_.calls.empty());
        // The refused case counts one request as well, so the refusal has not led to another try
        // by then.
        EXPECT_EQ(service_->requestCount("EmptyFolder"), c.told ? 1u : 0u);
        // The wording counts the 25 messages that were in the folder, although the callbacks
        // carried 0. *c.toast looks at the first character, so "" expects no toast text.
        EXPECT_EQ(toast(), *c.toast ? counted(c.toast, c.messages) : "");
    }
    reachable_ = true;
}

// ---- usage events by screen ------------------------------------------------------------------------

TEST_F(ToolbarActionsTest, ScreenEventsGoToTheScreensSpace) {
    setConfirmations(false, false);
    struct Case {
        ZPTriageScreen screen;
        // Events expected for one delete that needs no question. The message list logs without a
        // space, the message view with its own number, and the card selections and other screens
        // log nothing.
        std::vector<Event> events;
    } cases[] = {
        {ZPTriageScreen::MessageList, {{"deleteConfirm", std::nullopt}}},
        {ZPTriageScreen::MessageView, {{"deleteConfirm", 980770820}}},
        {ZPTriageScreen::CardSelections, {}},
        {ZPTriageScreen::Other, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.screen));
        delegate_.screen = c.screen;
        delegate_.calls.clear();
        events_.clear();
        delegate_.messages = seed("Inbox", 1, {});
        handler_->toolbarActionTrashButtonClicked();
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(events_, c.events);
    }
}

// ---- compose ----------------------------------------------------------------------------------------

TEST_F(ToolbarActionsTest, ComposeButtonsOpenTheirScreenAndLogTheListsPageViewAfter) {
    delegate_.messages = seed("Inbox", 2, {});
    app::ZPTracker::sharedInstance().setCurrentComposeSpaceId(app::kZPSpaceIDCompose);
    handler_->compose();
    EXPECT_EQ(app::ZPTracker::sharedInstance().currentComposeSpaceId(), 980770822u);
    handler_->reply();
    handler_->replyAll();
    handler_->forward();
    // Reply, reply all and forward take the first message of the selection, though two are
    // selected, while a new mail takes none.
    const std::vector<std::pair<ZPComposeKind, std::shared_ptr<ZPMessage>>> expected = {
        {ZPComposeKind::New, nullptr},
        {ZPComposeKind::Reply, delegate_.messages.front()},
        {ZPComposeKind::ReplyAll, delegate_.messages.front()},
        {ZPComposeKind::Forward, delegate_.messages.front()},
    };
    EXPECT_EQ(composed_, expected);
    ASSERT_EQ(presented_.size(), 4u);
    // The page view is logged when a compose screen has gone, not when it opens. Calling the four
    // stored callbacks plays the closings, one page view each.
    EXPECT_EQ(pageViews_, 0);
    for (auto& gone : whenGone_) gone();
    EXPECT_EQ(pageViews_, 4);
    EXPECT_TRUE(delegate_.calls.empty());

    // Nothing to answer: no screen.
    delegate_.messages.clear();
    // With an empty selection there is no first message to take, so the presses must end before a
    // screen is made; the count stays at the earlier 4.
    handler_->reply();
    handler_->forward();
    EXPECT_EQ(composed_.size(), 4u);
}

}  // namespace
}  // namespace pellam::test
