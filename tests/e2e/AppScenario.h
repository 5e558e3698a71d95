// The whole application as a person meets it: a fresh world (home, loopback
// service, store), the application delegate launched with its own
// coordinators and screens, its windows shown in a real Qt Quick window on
// an X display (the test runs under scripts/with-xvfb), and the user's
// taps, drags and keys going in through the ui layer's test driver.
//
// After each step a scenario calls `checkpoint`: the real window is drawn
// and must not come out blank, the tree is dumped, the rows the message
// list shows must be the store's rows in the store's order, and, where the
// step left nothing to push, the store's folder must hold what the
// service's does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageList/ZPMessageListViewController.h"
#include "app/Login/LoginTestSupport.h"
#include "app/RootViewController/ZPMainUICoordinatorBase.h"
#include "platform/ui/Device.h"

namespace pellam::uiquick {
class QuickWindowHost;
}
namespace pellam::messageview {
class ZPMessageDetailViewController;
}
namespace pellam::ui {
class RecordingWebEngine;
}
namespace pellam::sidebar {
class ZorvelWebViewController;
}
namespace pellam::app {
class ZPMainUICoordinatorPad;
}
namespace pellam {
class ZPCardSelectionsViewController;
class ZPContactsListViewController;
class ZPMessageListCell;
}  // namespace pellam

namespace pellam::test {

// How long a spinner may turn before a test calls it a hang: past the
// client's own time-outs, with room for a loaded machine.
inline constexpr std::chrono::seconds kSpinnerLimit{45};

class AppScenarioTest : public LoginScreenTest {
  protected:
    AppScenarioTest();
    ~AppScenarioTest() override;
    void TearDown() override;

    // ---- the application ----------------------------------------------------
    // Launches the application with no session stored, in `idiom`, and shows
    // its window; returns once the sign-in screen has appeared. Whether the
    // splash was up when the launch returned is kept in `splashAtLaunch_`.
    void startSignedOut(ui::UserInterfaceIdiom idiom = ui::UserInterfaceIdiom::Phone);
    // Types the demo account's name and `password` into the sign-in screen
    // and taps Sign In; waits for the attempt to end.
    ::testing::AssertionResult signInThroughTheScreen(const std::string& password);
    // After a sign-in that worked: the Inbox shows with its first rows and
    // its check for mail over.
    ::testing::AssertionResult waitForInbox();

    // The three above: started, signed in as the demo user, the Inbox shown.
    void startAndSignIn(ui::UserInterfaceIdiom idiom = ui::UserInterfaceIdiom::Phone);
    // A folder chosen in the drawer: the drawer closed, the folder's check
    // for mail sent and over, its spinner gone.
    ::testing::AssertionResult showFolder(const std::string& name, const std::string& fid);

    app::ZPMainUICoordinatorBase& coordinator();
    ZPMessageListViewController& list();
    // The message list's check for mail is over and the engine has settled.
    ::testing::AssertionResult waitForList();
    // Runs the loop, the engine and the ui until `done` holds (30 s at most).
    bool waitUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(30));

    // ---- the user's hands ------------------------------------------------------
    // The visible view showing `text` (a label's text or a button's current
    // title) in the frontmost window that shows one; null when none does.
    ui::View* viewShowing(const std::string& text);
    // Taps the view showing `text` where the user would, once it shows (a
    // list's rows are laid out a turn after its data came, later still on a
    // loaded machine); false when none shows within waitUntil's limit.
    bool tapText(const std::string& text);
    // The drawer: opened with its button on the list's bar, a row tapped by
    // its folder's name.
    ::testing::AssertionResult openDrawer();
    ::testing::AssertionResult tapDrawerFolder(const std::string& name);
    // Opens the drawer (a screen one of its rows opened may leave it open
    // behind) and taps the row showing `title`, dragging the drawer up with
    // a finger until the row is wholly in sight.
    ::testing::AssertionResult tapDrawerRow(const std::string& title);
    // The contacts list a compose screen's contacts button presented; null
    // while none shows.
    static ZPContactsListViewController* contactsPicker(messagecompose::ZPMessageComposeViewController& c);
    // Taps the row of `name` in that list, once the list shows it, until
    // `shown` holds. A reload between finger down and up (a contacts sync
    // answering) takes the tap with the row, as on a device: the user taps
    // again, three times at most.
    ::testing::AssertionResult tapContactRow(messagecompose::ZPMessageComposeViewController& c,
                                             const std::string& name, const std::function<bool()>& shown);
    // A pull on the list past the refresh threshold, released.
    void pull();
    // The same, waiting for the check for mail it starts to end.
    ::testing::AssertionResult pullToRefresh();
    // The text of the drawer's row for a folder (its name, with a count
    // when it has one); empty when the drawer shows no such row.
    std::string drawerRow(const std::string& name);
    // A row of the list's table, as the user points at it.
    ui::Point rowCentre(int row);
    // A finger dragged across the row from right to left; its panel opens.
    ::testing::AssertionResult swipeOpen(int row);
    // The toolbar item's button, tapped.
    void tapBarItem(const ui::BarButtonItemPtr& item);
    // Ctrl+] (to the right) or Ctrl+[ (back to the left) on the window, as
    // the desktop turns the simulated device; waits for the window to take
    // the new shape.
    void turn(bool right);
    // Return pressed and let go on the real window, as the keyboard sends it.
    void pressReturn();
    // A notch of the mouse wheel on the real window over `at` (window
    // points), turned away from the user, or to the right with `sideways`.
    void turnWheel(ui::Point at, bool sideways);
    // What the user sees in front of the main screens: the presented
    // screen (inside its navigation container, when it has one); null when
    // none is presented.
    ui::ViewController* front();

    // ---- the message screen ---------------------------------------------------
    // Web views made from now on get the recording engine: no page is drawn
    // or run, the test plays the page's side. Undone when the test ends.
    void useRecordingWebEngine();
    // The message screen the user sees: the phone's screen on top of the
    // list, or the tablet's message or draft screen in the detail pane;
    // null when none shows.
    messageview::ZPMessageDetailViewController* messageScreen();
    // A row of the list tapped; waits until the message screen shows that
    // row's message.
    ::testing::AssertionResult openRow(int row);
    // The recording engine behind the shown screen's body.
    ui::RecordingWebEngine& bodyEngine();
    // The page the body view was last given ("" when none).
    std::string shownPage();
    // The page's side of the last load: it finishes and the body's height
    // script answers `height`.
    void finishBodyLoad(double height = 600);
    // The store forgets a message's body, as for a row listed without it:
    // the message screen must fetch it.
    void forgetStoredBody(const std::string& mid);
    // The application quits and starts again in the same home, signed in:
    // a new delegate and new screens, the Inbox shown.
    void restart();

    // ---- the compose screen ----------------------------------------------------
    // The compose screen on top of what is presented over the main screens.
    std::shared_ptr<messagecompose::ZPMessageComposeViewController> compose();
    // Waits until a compose screen has appeared in its window; none after
    // the wait (and a failure).
    std::shared_ptr<messagecompose::ZPMessageComposeViewController> waitForCompose();
    ::testing::AssertionResult waitForComposeClosed();

    // ---- what the screen, the store and the service hold -----------------------
    struct Row {
        std::string mid;
        std::string subject;
        bool operator==(const Row&) const = default;
    };
    // The rows the list's table shows now, top to bottom, read from the cells.
    std::vector<Row> rowsOnScreen();
    // The same with each row's place in the table.
    std::vector<std::pair<int, Row>> placedRowsOnScreen();
    // The store's messages of a folder, newest first (what the list orders by).
    std::vector<Row> storeRows(const std::string& fid);
    // The service's messages of a folder, newest first.
    std::vector<Row> serviceRows(const std::string& fid);
    std::size_t serviceUnread(const std::string& fid);
    // Whether the service's folder holds a message of that subject (a moved
    // message has a new id there), and then whether it is starred.
    std::optional<bool> serviceStarredBySubject(const std::string& fid, const std::string& subject);
    // A message's record in the store, read by a context of its own: its
    // folder and whether it is starred; nothing when the store has none.
    struct StoredMessage {
        std::string fid;
        bool flagged = false;
    };
    std::optional<StoredMessage> storedMessage(const std::string& mid);
    // The store's unread count for a folder, as its record keeps it.
    std::optional<long long> storeUnread(const std::string& fid);
    // Every text the tree of the frontmost windows shows (visible labels,
    // button titles, text fields' text), in tree order.
    std::vector<std::string> textsOnScreen();
    bool showsText(const std::string& text);

    // The changes made here that the service has not yet heard of.
    std::size_t pendingChanges();
    static store::FetchRequest pendingRequest();
    // Waits until every change is pushed; a change whose push the engine
    // left for later goes with the next check for mail, which the user
    // starts with a pull (as many as it takes, five at most).
    ::testing::AssertionResult allPushed();

    // How long a checkpoint lets what moves come to rest before it looks.
    static constexpr double kSettleSeconds = 1.0;
    enum class Compare { ScreenAndStore, ScreenStoreAndService };
    // Draws the real window and checks the picture is not blank; dumps the
    // tree; compares the list's rows on screen with the store (and, with
    // ScreenStoreAndService, the store's folder with the service's). Failures
    // name the step.
    void checkpoint(const std::string& step, Compare compare = Compare::ScreenAndStore);

    // Messages made on the service only, a second apart, newest last; gives
    // their mids. Received from `firstReceived` (seconds since 1970), or by
    // default from a day ago or after the newest message of the folder,
    // whichever is later.
    std::vector<std::string> deliverOnService(const std::string& fid, int count,
                                              const std::string& subjectPrefix, double firstReceived = 0);
    // The messages as given, made on the service only, a second apart from
    // after the newest of the folder (or a day ago), newest last; a message
    // without a sender or a recipient is from Sam Reed to the demo user.
    // Their mids.
    std::vector<std::string> deliverOnService(const std::string& fid,
                                              std::vector<testservice::Message> messages);
    // A folder of the demo account on the service (and only there, until the
    // client fetches its folders).
    void addServiceFolder(const std::string& fid, const std::string& name);

    // ---- answering and what the service is asked to send -------------------------
    // The message screen's reply button, then the sheet's `choice` ("Reply",
    // "Reply All", "Forward"): the compose screen it opens, or null (and a
    // failure) when none does.
    std::shared_ptr<messagecompose::ZPMessageComposeViewController> answerFromToolbar(
        const std::string& choice);
    // Each address typed into the field and ended with the return key.
    void typeAddresses(ZPMessageComposeTokenView& field, const std::vector<std::string>& addresses);
    // Typed at the end of the body; a line feed is the return key.
    void typeBody(messagecompose::ZPMessageComposeViewController& screen, const std::string& text);
    // The screen's Send, tapped; it must be on.
    void tapSend(messagecompose::ZPMessageComposeViewController& screen);
    // One send, reply or forward request as the service received it.
    struct SentRequest {
        std::string action, type;
        std::vector<std::string> to, cc, bcc;
        std::string subject, text, html;
        std::optional<std::string> oFid, oMid;
        std::vector<std::string> attachments;  // the references, in order
    };
    static SentRequest sentRequest(const testservice::RecordedRequest& request);
    // The SendMessage, Reply and Forward requests the service has had, in order.
    std::vector<SentRequest> sentRequests();
    // The service's messages of that subject in a folder: how many, and the
    // last of them (an empty one when none).
    std::size_t serviceCount(const std::string& fid, const std::string& subject);
    testservice::Message serviceMessage(const std::string& fid, const std::string& subject);
    // The mid of the message the message screen shows ("" when none).
    std::string shownMid();
    // The place of the message among the list's rows, as the store orders
    // them (-1 when not there): a phone's list is out of sight under the
    // message screen.
    int rowOf(const std::string& mid);
    // The phone's message screen left by its back button: the list on top.
    ::testing::AssertionResult backToTheList();

    // ---- the drawer's links --------------------------------------------------------
    // The sheet on screen, its button titled `title` tapped; the sheet gone.
    ::testing::AssertionResult chooseInSheet(const std::string& title);
    // The footer's terms line, dragged into sight and tapped.
    ::testing::AssertionResult tapFooterTerms();
    // The sidebar's browser once it is the top view on `url`, the drawer
    // closed over it; null when it never is.
    std::shared_ptr<sidebar::ZorvelWebViewController> browserOn(const std::string& url);

    // ---- the tablet's cards ------------------------------------------------------------
    app::ZPMainUICoordinatorPad& padCoordinator();
    ZPCardSelectionsViewController& cards();
    // The detail pane shows the cards.
    bool cardsShown();
    // Every card's fill has ended.
    bool cardsSettled();
    // The list's cell showing `mid`, when one is on screen.
    ZPMessageListCell* cellOf(const std::string& mid);
    // The row's check box tapped, as the user checks or unchecks a row.
    ::testing::AssertionResult toggleRow(const std::string& mid);
    // Each card as "name:count:mid,mid,…" in card order.
    std::vector<std::string> cardsOnScreen();
    static std::string cardLine(const std::string& name, const std::vector<std::string>& newestFirst);
    // Taps OK on the bulk warning when one shows.
    void acceptBulkWarning();
    // The confirmation strip covers the cards' toolbar.
    bool confirmationShows();
    // Whether the service's Inbox holds `mid` read.
    bool serviceRead(const std::string& mid);

    std::unique_ptr<uiquick::QuickWindowHost> host_;
    bool splashAtLaunch_ = false;
    int checkpoints_ = 0;
    bool recordingWebEngine_ = false;
};

}  // namespace pellam::test
