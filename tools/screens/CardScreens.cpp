// The tablet's card screen as a user reaches it: rows checked in the
// message list put the checked messages on a card per sender in the pane
// beside it. The entries: many cards, scrolled a little (both shadows); a
// card's panel open with the offer of the sender's other messages; the same
// after taking them (the undo offer); the bulk confirmation strip over the
// toolbar; a card's confirmation over its row; the Starred folder's picture
// in place of cards; and the spinner over a selection too large to put on
// cards at once. Tablets only: a phone keeps the list's edit mode.
//
// The store is a temporary one of its own and the engine is offline, so no
// triage, check or event leaves the machine.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CardSelectionsView/ZPCardSelectionsViewController.h"
#include "Catalogue.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPEngineSettling.h"
#include "MessageList/ZPMessageListViewController.h"
#include "ScreenStore.h"
#include "app/RootViewController/ZPMainUICoordinatorPad.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Device.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/InterfaceRotation.h"
#include "platform/ui/Layer.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

constexpr const char* kBulkFolderID = "Receipts";
// Well past the 250 messages the screen puts on cards without a spinner.
constexpr int kBulkCount = 3000;

struct Sender {
    const char* name;
    const char* email;
};

// Fourteen senders: more cards than the pane shows upright.
const std::vector<Sender>& senders() {
    static const std::vector<Sender> all{
        {"Maja Lindqvist", "maja.lindqvist@fjord.example"},
        {"Northline Rail", "tickets@northline.example"},
        {"Priya Raman", "priya.raman@corvid.example"},
        {"Hannah Okafor", "hannah@okafor.example"},
        {"Dr. Amélie Fournier-Beaumont, Cabinet médical des Trois Rivières",
         "secretariat@troisrivieres.example"},
        {"GreenLeaf Bank", "alerts@greenleaf.example"},
        {"Carmen Delgado-Ruiz", "carmen@estudio-delgado.example"},
        {"Open Source Weekly", "digest@osweekly.example"},
        {"Li Wei", "li.wei@harbourlabs.example"},
        {"Mum", "mum@family.example"},
        {"Sam Whitfield", "sam@whitfield.example"},
        {"Conference Team", "team@devconf.example"},
        {"Ikram Benali", "ikram.b@atelier.example"},
        {"", "no-reply@parcels.example"},
    };
    return all;
}

// Maja has this many messages in the Inbox; the screens check two of them,
// so her card offers the other three.
constexpr int kMajaMessages = 5;

const char* const kSubjects[] = {"Saturday climbing: are we still on?",
                                 "Your e-ticket: Lyon Part-Dieu to Genève, 14 March",
                                 "Q3 budget draft v4 (final-final)",
                                 "Photos from the wedding",
                                 "Appointment confirmed",
                                 "Statement available",
                                 "Proposal for the spring exhibition",
                                 "This week: faster builds, safer parsers"};

// Seconds since the epoch, `minutesAgo` before 20 November 2026 at noon:
// fixed, so the pictures are the same on every run.
double receivedAt(int minutesAgo) {
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 10;
    day.tm_mday = 20;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    return static_cast<double>(std::mktime(&day)) - 60.0 * minutesAgo;
}

struct CardWorld {
    ScreenStore store;
    std::shared_ptr<ZPAccount> account;

    CardWorld(const std::string& name, bool withBulkFolder) : store(name) { seed(withBulkFolder); }

    std::shared_ptr<ZPMessage> insert(const ContextPtr& context, const std::shared_ptr<ZPFolder>& folder,
                                      const Sender& from, const std::string& mid, int minutesAgo, bool read,
                                      bool starred) {
        auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
        m->setMid(mid);
        m->setFid(folder->fid());
        m->setSubject(std::string(kSubjects[static_cast<std::size_t>(minutesAgo) % std::size(kSubjects)]));
        m->setSnippet(std::string("Just a short note about it."));
        m->setReceived(receivedAt(minutesAgo));
        m->setRetrieved(true);
        m->setIsRead(read);
        m->setFlagged(starred);
        m->setSender(ZPRecipient::zp_createRecipientWithEmail(
            std::string(from.email), *from.name ? std::optional<std::string>(from.name) : std::nullopt,
            context));
        m->setFolder(folder);
        return m;
    }

    // The Inbox: Maja's five messages first, then one to three of every
    // other sender's, some of them starred; Receipts: the large folder.
    void seed(bool withBulkFolder) {
        auto context = store.stack->zorvel_managedObjectContext();
        account = store.insertAccount();
        auto receipts = ZPFolder::zp_insertNewFolderInManagedObjectContext(context);
        receipts->setFid(std::string(kBulkFolderID));
        receipts->setName(std::string("Receipts"));
        receipts->setSystem(false);
        receipts->setVisible(true);
        receipts->setDisplayOrder(0);
        account->addFoldersObject(receipts);

        auto inbox = account->zp_folderWithID(kInboxFolderID);
        int n = 0, unread = 0;
        for (int i = 0; i < kMajaMessages; ++i, ++n)
            insert(context, inbox, senders()[0], "maja-" + std::to_string(i), 10 + 40 * i, i % 2 == 1, false);
        for (std::size_t s = 1; s < senders().size(); ++s) {
            for (std::size_t k = 0; k < 1 + s % 3; ++k, ++n) {
                const bool read = (s + k) % 3 != 0;
                if (!read) ++unread;
                insert(context, inbox, senders()[s], "inbox-" + std::to_string(s) + "-" + std::to_string(k),
                       30 + static_cast<int>(s * 7 + k * 90), read, (s + k) % 4 == 1);
            }
        }
        inbox->setTotal(n);
        inbox->setUnread(unread);

        for (int i = 0; withBulkFolder && i < kBulkCount; ++i)
            insert(context, receipts, senders()[1 + static_cast<std::size_t>(i) % 4],
                   "receipt-" + std::to_string(i), 60 * i, true, false);
        receipts->setTotal(kBulkCount);
        if (auto saved = context->save(); !saved)
            screenFault("the cards' store: %s\n", saved.error().description.c_str());
    }

    std::shared_ptr<ZPFolder> folder(const char* fid) { return account->zp_folderWithID(fid); }
};

// Each screen triages, checks the sender's other messages or trashes
// them: each starts from a store of its own, seeded afresh.
CardWorld*& current = *new CardWorld*(nullptr);

CardWorld& freshWorld(bool withBulkFolder) {
    static int made = 0;
    // Kept for the life of the process: the engine's queues may still name
    // the store while the tool ends.
    current = new CardWorld("cards-" + std::to_string(++made), withBulkFolder);
    return *current;
}

CardWorld& world() {
    return *current;
}

// Animations end, and their completions run, in the ui's frame pass.
void drainWithFrames(Window& window) {
    for (int i = 0; i < 5; ++i) {
        settleEngine();
        dispatch::drainMainQueue();
        runFramePass();
        window.layoutIfNeeded();
    }
}

// Lets the clock run `seconds` a frame at a time, or until `done` holds.
void runFor(Window& window, double seconds, const std::function<bool()>& done = {}) {
    for (double t = 0; t < seconds; t += 0.016) {
        if (done && done()) return;
        dispatch::Clock::advance(std::chrono::milliseconds(16));
        drainWithFrames(window);
    }
}

// The triager saves beside the main thread and answers on the main queue:
// the main queue is served in real time while the ui clock runs a frame at
// a time, until `done` holds (for at most 200 frames).
void waitFor(Window& window, const std::function<bool()>& done) {
    for (int frame = 0; frame < 200 && !done(); ++frame) {
        dispatch::PlainLoop::runUntil(done, std::chrono::milliseconds(10));
        if (done()) return;
        dispatch::Clock::advance(std::chrono::milliseconds(16));
        drainWithFrames(window);
    }
}

// The coordinator on screen lives until the next card screen replaces it.
// Never destroyed: its screens hold web views, which must not go after the
// application's Qt objects at exit.
std::shared_ptr<app::ZPMainUICoordinatorPad>& shown = *new std::shared_ptr<app::ZPMainUICoordinatorPad>();

// What the card screen does once the interface has turned (see afterTurn).
NotificationCenter::Token& turnObserver = *new NotificationCenter::Token(0);

void forgetTurn() {
    if (turnObserver) NotificationCenter::defaultCenter().removeObserver(turnObserver);
    turnObserver = 0;
}

// Turning the tablet closes a card's open panel, as it does for a user,
// who opens it again sideways. The tool turns the device after the screen is
// built; `before` runs as the device turns (the panel still open), `after`
// once the turn has ended, and the screen is then settled as built.
void afterTurn(Window& window, std::function<void()> before, std::function<void()> after) {
    forgetTurn();
    turnObserver = NotificationCenter::defaultCenter().addObserver(
        kDeviceOrientationDidChangeNotification, nullptr,
        [&window, before = std::move(before), after = std::move(after)](const Notification&) {
            forgetTurn();
            if (before) before();
            // The turn's length on the ui clock: the tool advances the clock
            // by it after turning, and this runs at its end.
            dispatch::Queue::main()->after(secondsToDuration(InterfaceRotation::quarterTurnDuration()),
                                           [&window, after] {
                                               after();
                                               window.layoutIfNeeded();
                                               stopAnimations(window);
                                           });
        });
}

// The list of `fid` on a tablet, with the pane beside it.
ZPMessageListViewController& showFolder(Window& window, const char* fid) {
    forgetTurn();
    discardAlertsAndActionSheets();
    if (shown) {
        shown->clearUIStateForLogout();
        settleEngine();
        dispatch::drainMainQueue();
        shown.reset();
    }
    CardWorld& w = freshWorld(std::string(fid) == kBulkFolderID);
    shown = std::static_pointer_cast<app::ZPMainUICoordinatorPad>(
        showCoordinator(window, UserInterfaceIdiom::Pad, w.folder(fid)));
    auto& list = *shown->messageListViewController();
    drainWithFrames(window);
    runFor(window, 0.7);
    return list;
}

ZPCardSelectionsViewController& cards() {
    return *shown->cardSelectionsViewController();
}

// Each card change comes from a worker through the main queue: the main
// queue is served (in real time) until every fill has ended.
void waitForCards() {
    if (!dispatch::PlainLoop::runUntil([] { return !cards().isAddingCards(); }, std::chrono::seconds(20)))
        screenFault("the cards were still filling after 20 s\n");
}

// The rows of these messages checked as a tap on each row's check box
// checks it, the cards filled, and the pane's fade and the screen's swipe
// demonstration run to their end.
void check(Window& window, ZPMessageListViewController& list,
           const std::vector<std::shared_ptr<ZPMessage>>& messages) {
    for (const auto& message : messages) {
        list.didSelectCellForEditWithMessage(message);
        waitForCards();
    }
    list.currentTableView().reloadData();
    drainWithFrames(window);
    runFor(window, 2.5);
}

std::vector<std::shared_ptr<ZPMessage>> inboxMessages(const std::function<bool(const std::string&)>& keep) {
    std::vector<std::shared_ptr<ZPMessage>> found;
    auto inbox = world().folder(kInboxFolderID);
    std::vector<std::string> mids;
    for (int i = 0; i < kMajaMessages; ++i) mids.push_back("maja-" + std::to_string(i));
    for (std::size_t s = 1; s < senders().size(); ++s)
        for (std::size_t k = 0; k < 1 + s % 3; ++k)
            mids.push_back("inbox-" + std::to_string(s) + "-" + std::to_string(k));
    for (const auto& mid : mids)
        if (keep(mid))
            if (auto m = inbox->zp_messageWithID(mid)) found.push_back(m);
    return found;
}

// Two of Maja's messages and one of a few other senders'.
std::vector<std::shared_ptr<ZPMessage>> someSenders() {
    return inboxMessages([](const std::string& mid) {
        return mid == "maja-0" || mid == "maja-2" || mid == "inbox-2-0" || mid == "inbox-3-0" ||
               mid == "inbox-3-1" || mid == "inbox-5-0";
    });
}

bool animating(const View& view) {
    if (!view.layer().animationKeys().empty()) return true;
    for (const auto& child : view.subviews())
        if (animating(*child)) return true;
    return false;
}

// What moves (the swipe demonstration, a panel's slide, the buttons
// popping out) runs to its end before the picture.
void finish(Window& window) {
    runFor(window, 4, [&window] { return !animating(window); });
    drainWithFrames(window);
    stopAnimations(window);
}

// A message of every sender checked, the cards scrolled a little.
void buildManyCards(Window& window, UserInterfaceIdiom) {
    auto& list = showFolder(window, kInboxFolderID);
    check(window, list, inboxMessages([](const std::string& mid) { return mid.ends_with("-0"); }));
    auto scrollDown = [] {
        TableView& table = cards().tableView();
        table.setContentOffset({0, ZPCardSelectionCell::kRowHeight * 0.6});
        cards().scrollViewDidScroll(table);
    };
    scrollDown();
    runFor(window, 0.5);
    finish(window);
    // The turn lays the table out anew at its new width.
    afterTurn(window, {}, scrollDown);
}

int rowOfSender(const char* email) {
    const auto& all = cards().cards();
    for (std::size_t row = 0; row < all.size(); ++row) {
        const auto& last = all[row]->lastMessage();
        const auto sender = last ? last->sender() : nullptr;
        if (sender && sender->email().value_or("") == email) return static_cast<int>(row);
    }
    return -1;
}

// Maja's card tapped: her panel opens with its buttons popped out.
bool openMajaPanel(Window& window) {
    const int row = rowOfSender(senders()[0].email);
    if (row < 0) {
        screenFault("Maja's card is not on the screen\n");
        return false;
    }
    auto& screen = cards();
    screen.cardSwipeController().showSwipeCellForCellAtIndexPath(
        {0, row}, screen.tableView(), screen.cards()[static_cast<std::size_t>(row)]);
    drainWithFrames(window);
    return true;
}

void buildPanel(Window& window, UserInterfaceIdiom) {
    auto& list = showFolder(window, kInboxFolderID);
    check(window, list, someSenders());
    openMajaPanel(window);
    runFor(window, 0.6);
    finish(window);
    afterTurn(window, {}, [&window] { openMajaPanel(window); });
}

void buildPanelAddedMore(Window& window, UserInterfaceIdiom) {
    auto& list = showFolder(window, kInboxFolderID);
    check(window, list, someSenders());
    if (openMajaPanel(window)) cards().cardSwipeController().selectMoreMessages();
    runFor(window, 0.6);
    finish(window);
    // Opened again, the panel offers what the card does not hold: the
    // messages taken are given back first, and taken again sideways.
    afterTurn(
        window, [] { cards().cardSwipeController().undoSelectMoreMessages(); },
        [&window] {
            if (openMajaPanel(window)) cards().cardSwipeController().selectMoreMessages();
        });
}

// Read tapped on the screen's toolbar: the strip covers the toolbar for a
// second. (After a bulk trash the pane leaves the cards for the next
// message at once, strip and all.) The picture is taken while it shows: the turn sideways takes less
// than that second.
void buildBulkConfirmation(Window& window, UserInterfaceIdiom) {
    auto& list = showFolder(window, kInboxFolderID);
    check(window, list, someSenders());
    auto& screen = cards();
    screen.markAsReadButtonClicked();
    const auto& strip = screen.confirmationView();
    waitFor(window, [&] { return strip->superview() == &screen.toolbarArea() && strip->alpha() == 1; });
    if (strip->superview() != &screen.toolbarArea()) screenFault("the confirmation strip did not show\n");
    // The strip fades in; it stays a second, the turn sideways takes 0.4 s
    // of it. Not settled: that would end the strip's own animation, and the
    // strip.
    runFor(window, 0.2);
}

// Trash tapped on Maja's panel: the panel closes and the confirmation stays
// over her card's row for a second.
void buildCardConfirmation(Window& window, UserInterfaceIdiom) {
    auto& list = showFolder(window, kInboxFolderID);
    check(window, list, someSenders());
    if (!openMajaPanel(window)) return;
    runFor(window, 0.6);
    auto& panel = cards().cardSwipeController();
    const auto confirmation = panel.confirmationView();
    panel.trashButtonClicked();
    waitFor(window, [&] { return confirmation->superview() == &cards().tableView(); });
    if (confirmation->superview() != &cards().tableView())
        screenFault("the card's confirmation did not show\n");
    runFor(window, 0.4);
}

// Starred shows messages of many folders: a checked row there shows the
// folder's picture instead of cards.
void buildStarred(Window& window, UserInterfaceIdiom) {
    auto& list = showFolder(window, kStarredFolderID);
    check(window, list, inboxMessages([](const std::string& mid) { return mid == "inbox-1-0"; }));
    finish(window);
}

// One row checked, then Select All over the large folder: the spinner
// covers the pane while the cards fill.
//
// The fill hands each message from a worker to the main queue and waits
// for it there, and the tool runs the main queue again after the screen is
// built (its drains, and sideways the turn), so the fill goes on while the
// picture is made. Nothing here can hold the main queue without holding the
// tool, so the selection is made far larger (kBulkCount) than the tool's
// drains get through: the spinner stays until the last card change. This
// is a bound in practice, not a guarantee; a picture without the spinner
// would show the fill had ended. Upright the pane shows the cards as they
// were when the fill began (the table reloads when it ends); sideways the
// turn reloads the table and shows the cards made so far.
void buildSpinner(Window& window, UserInterfaceIdiom) {
    auto& list = showFolder(window, kBulkFolderID);
    const auto first = world().folder(kBulkFolderID)->zp_messageWithID("receipt-0");
    check(window, list, {first});
    list.selectAllMessages();
    if (!cards().isAddingCards()) screenFault("the large selection filled at once\n");
}

}  // namespace

PELLAM_APP_TABLET_SCREEN("cards-many", buildManyCards);
PELLAM_APP_TABLET_SCREEN("cards-panel", buildPanel);
PELLAM_APP_TABLET_SCREEN("cards-panel-added-more", buildPanelAddedMore);
PELLAM_APP_TABLET_SCREEN("cards-bulk-confirmation", buildBulkConfirmation);
PELLAM_APP_TABLET_SCREEN("cards-card-confirmation", buildCardConfirmation);
PELLAM_APP_TABLET_SCREEN("cards-starred", buildStarred);
PELLAM_APP_TABLET_SCREEN("cards-spinner", buildSpinner);

}  // namespace pellam::screens
