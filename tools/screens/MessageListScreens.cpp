// The message list on the store and the engine, as the coordinators place it
// (on phones under the top navigation controller, on tablets in the master
// column beside the detail pane): a lived-in Inbox, an empty Trash, the
// Inbox pulled past the refresh threshold and held there, a search with its
// hits from several folders, and a folder of 30,000 messages scrolled to
// its middle. The account and its folders are the local run's demo account
// (alex@pellam.test with Receipts and Travel 2027); the messages are the
// screens' own, more of them than its mailbox holds. The store is a
// temporary one installed as the process's; the engine and the list are
// offline, so nothing reaches a network.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "LoopbackHosts.h"
#include "MailProcessing/ZPEngineSettling.h"
#include "MessageList/ZPMessageListViewController.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "ScreenStore.h"
#include "app/Common/ZPNavigationController.h"
#include "app/RootViewController/ZPMainUICoordinatorPad.h"
#include "app/RootViewController/ZPMainUICoordinatorPhone.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Layer.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TouchInput.h"
#include "platform/ui/Transaction.h"

namespace pellam::screens {

namespace {

namespace fs = std::filesystem;
using namespace pellam::ui;

constexpr const char* kEmail = kScreensEmail;
constexpr const char* kTravelFolderID = "Travel%202027";
constexpr const char* kReceiptsFolderID = "Receipts";
constexpr int kBigFolderCount = 30000;

// Seconds since the epoch, `daysAgo` days before today at `hour`:`minute`
// local time. Today's times are taken as minutes before now (the earlier the
// hour, the longer ago), so that they stay today and in order however early
// in the day the tool runs.
double localTime(int daysAgo, int hour, int minute) {
    const std::time_t now = std::chrono::system_clock::to_time_t(dispatch::Clock::wallNow());
    std::tm day{};
    localtime_r(&now, &day);
    const int nowMinutes = day.tm_hour * 60 + day.tm_min;
    day.tm_mday -= daysAgo;
    int minutes = hour * 60 + minute;
    if (daysAgo == 0) {
        const int ago = (24 * 60 - minutes) / 12;
        minutes = std::max(nowMinutes - ago, (24 * 60 - ago) / 60);
        minutes = std::min(minutes, nowMinutes);
    }
    day.tm_hour = minutes / 60;
    day.tm_min = minutes % 60;
    day.tm_sec = 0;
    day.tm_isdst = -1;
    return static_cast<double>(std::mktime(&day));
}

struct Seed {
    const char* name;
    const char* email;
    const char* subject;
    const char* snippet;
    int daysAgo, hour, minute;
    bool read, replied, forwarded, starred;
    std::vector<const char*> attachments;
};

// The Inbox: what a week of mail looks like, newest first.
const std::vector<Seed>& inboxSeeds() {
    static const std::vector<Seed> seeds{
        {"Maja Lindqvist",
         "maja.lindqvist@fjord.example",
         "Saturday climbing: are we still on?",
         "I booked the wall from 10 to 12. Bring the long rope, mine is at the repair shop until",
         0,
         9,
         42,
         false,
         false,
         false,
         true,
         {}},
        {"Northline Rail",
         "tickets@northline.example",
         "Your e-ticket: Lyon Part-Dieu to Genève, 14 March",
         "Booking reference QX7K2P. Please show the attached ticket on your phone or print it before",
         0,
         8,
         15,
         false,
         false,
         false,
         false,
         {"ticket-QX7K2P.pdf"}},
        {"Dr. Amélie Fournier-Beaumont, Cabinet médical des Trois Rivières",
         "secretariat@troisrivieres.example",
         "Appointment confirmed",
         "Your appointment on Thursday at 16:30 is confirmed. Please arrive ten",
         0,
         7,
         58,
         true,
         true,
         false,
         false,
         {}},
        {"Tom", "tom@pellam.test", "ok", "sounds good", 0, 7, 3, true, false, false, false, {}},
        {"Priya Raman",
         "priya.raman@corvid.example",
         "Q3 budget draft v4 (final-final)",
         "Attached is the version with Marco's changes to travel. The totals on the second sheet",
         0,
         6,
         30,
         true,
         false,
         true,
         true,
         {"Q3-budget-v4.xlsx", "notes.docx"}},
        {"",
         "no-reply@parcels.example",
         "Your parcel is out for delivery",
         "Expected between 13:00 and 15:00. Track it live or change the delivery",
         1,
         18,
         5,
         false,
         false,
         false,
         false,
         {}},
        {"Hannah Okafor",
         "hannah@okafor.example",
         "Photos from the wedding",
         "Finally sorted through them! Here are the ones with you and Sam, the rest are in the",
         1,
         16,
         47,
         true,
         true,
         false,
         true,
         {"IMG_2041.jpg", "IMG_2047.jpg", "IMG_2052.jpg"}},
        {"GreenLeaf Bank",
         "alerts@greenleaf.example",
         "Statement available",
         "Your February statement is ready to view.",
         1,
         11,
         20,
         true,
         false,
         false,
         false,
         {}},
        {"Jonas",
         "jonas.weber@mailbox.example",
         " ",
         "Forgot to write a subject, sorry. The keys are under the blue pot by the door.",
         1,
         9,
         2,
         false,
         false,
         false,
         false,
         {}},
        {"Carmen Delgado-Ruiz",
         "carmen@estudio-delgado.example",
         "Re: Re: Fwd: Proposal for the spring exhibition at the harbour warehouse, second floor, with the "
         "revised floor plan and the lighting budget",
         "Looks great overall. Two small things: the lighting budget seems low for the north wall, and",
         3,
         14,
         12,
         true,
         true,
         false,
         false,
         {"floorplan-rev3.pdf"}},
        {"Open Source Weekly",
         "digest@osweekly.example",
         "This week: faster builds, safer parsers",
         "In this issue: a deep dive into incremental linking, fuzzing a JSON parser, and",
         3,
         7,
         0,
         true,
         false,
         false,
         false,
         {}},
        {"Li Wei",
         "li.wei@harbourlabs.example",
         "Lab access form",
         "Could you sign the attached form and send it back by Friday?",
         4,
         10,
         33,
         true,
         false,
         true,
         false,
         {"access-form.pdf"}},
        {"Mum",
         "mum@family.example",
         "Sunday lunch",
         "Dad is making the lamb. Come at one if you can.",
         5,
         20,
         10,
         true,
         true,
         false,
         true,
         {}},
        {"Sam Whitfield",
         "sam@whitfield.example",
         "Re: flat viewing",
         "The landlord said Tuesday at 6 works. I'll meet you outside the bakery.",
         6,
         12,
         45,
         true,
         true,
         false,
         false,
         {}},
        {"Conference Team",
         "team@devconf.example",
         "Your talk has been accepted!",
         "Congratulations! We are delighted to let you know that your proposal",
         9,
         15,
         0,
         false,
         false,
         false,
         true,
         {"speaker-guide.pdf"}},
        {"Ikram Benali",
         "ikram.b@atelier.example",
         "Invoice 2031-044",
         "Please find the invoice for the February work attached. Payment within 30 days.",
         14,
         9,
         5,
         true,
         false,
         true,
         false,
         {"invoice-2031-044.pdf"}},
        {"Patrick O'Sullivan",
         "patrick@osullivan.example",
         "Book club: next pick",
         "How about the lighthouse one? It is short enough that Greg might actually finish it.",
         31,
         19,
         30,
         true,
         false,
         false,
         false,
         {}},
        {"Ana", "ana@pellam.test", "Hi", "Are you around this week?", 45, 8, 0, true, true, false, false, {}},
        {"Residents' Association of Upper Kingsbridge Road and Surrounding Streets",
         "committee@kingsbridge.example",
         "AGM minutes and the new recycling rota",
         "Thank you to everyone who came. The minutes and the rota for the next six months are",
         120,
         18,
         0,
         true,
         false,
         false,
         false,
         {"minutes.pdf", "rota.xlsx"}},
        {"Yuki Tanaka",
         "yuki.tanaka@kumo.example",
         "Happy new year!",
         "Wishing you a wonderful year ahead. Let's finally do that hiking trip.",
         400,
         10,
         0,
         true,
         true,
         false,
         true,
         {}},
    };
    return seeds;
}

// A server search for "invoice": hits in the search folder, each naming its
// folder.
struct Hit {
    const char* source;
    Seed seed;
};
const std::vector<Hit>& searchHits() {
    static const std::vector<Hit> hits{
        {kInboxFolderID,
         {"Ikram Benali",
          "ikram.b@atelier.example",
          "Invoice 2031-044",
          "Please find the invoice for the February work attached. Payment within 30 days. Bank details "
          "are on the second page of the invoice as usual.",
          14,
          9,
          5,
          true,
          false,
          true,
          false,
          {"invoice-2031-044.pdf"}}},
        {kSentFolderID,
         {"Ikram Benali",
          "ikram.b@atelier.example",
          "Re: Invoice 2031-039",
          "Paid today, thanks. Could the next invoice name the project number as well?",
          40,
          11,
          0,
          true,
          false,
          false,
          false,
          {}}},
        {kReceiptsFolderID,
         {"Harbour Hardware",
          "shop@harbourhw.example",
          "Your invoice for order 88213",
          "Thank you for shopping with us. Your invoice is attached.",
          60,
          13,
          0,
          false,
          false,
          false,
          false,
          {"invoice-88213.pdf"}}},
        {kTrashFolderID,
         {"Billing",
          "billing@cloudbox.example",
          "Invoice available: March",
          "Your invoice for March is ready.",
          2,
          6,
          0,
          true,
          false,
          false,
          false,
          {}}},
        {kTravelFolderID,
         {"Hotel Lakeside Reservations Department",
          "reservations@lakeside.example",
          "Your invoice for 3 to 5 May (second copy)",
          "As asked, the invoice for your stay is attached once more.",
          200,
          9,
          0,
          true,
          false,
          false,
          true,
          {}}},
    };
    return hits;
}

std::shared_ptr<ZPMessage> insertMessage(const ContextPtr& context, const std::shared_ptr<ZPFolder>& folder,
                                         const Seed& s, const std::string& mid) {
    auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
    m->setMid(mid);
    m->setSubject(std::string(s.subject));
    m->setSnippet(std::string(s.snippet));
    m->setReceived(localTime(s.daysAgo, s.hour, s.minute));
    m->setIsRead(s.read);
    m->setReplied(s.replied);
    m->setForwarded(s.forwarded);
    m->setFlagged(s.starred);
    m->setRetrieved(true);
    m->setSender(ZPRecipient::zp_createRecipientWithEmail(
        std::string(s.email), *s.name ? std::optional<std::string>(s.name) : std::nullopt, context));
    m->addToObject(
        ZPRecipient::zp_createRecipientWithEmail(std::string(kEmail), std::string("Alex Doe"), context));
    m->setAttachment(!s.attachments.empty());
    int part = 1;
    for (const char* name : s.attachments) {
        auto a = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
        a->setName(std::string(name));
        a->setPartId(std::to_string(++part));
        a->setSize(48000 + part * 1000);
        m->addAttachmentsObject(a);
    }
    m->setFolder(folder);
    return m;
}

// The store, the account and the offline environment, made once and
// installed again before each screen (another screen may have put its own
// store in place).
struct ListWorld : ScreenStore {
    bool bigFolderFilled = false;
    bool searchHitsFound = false;

    ListWorld() : ScreenStore("list") { seed(); }

    void seed() {
        auto context = stack->zorvel_managedObjectContext();
        auto account = insertAccount();
        std::int64_t order = 0;
        for (const auto& [fid, name] :
             {std::pair{kReceiptsFolderID, "Receipts"}, std::pair{kTravelFolderID, "Travel 2027"}}) {
            auto folder = ZPFolder::zp_insertNewFolderInManagedObjectContext(context);
            folder->setFid(std::string(fid));
            folder->setName(std::string(name));
            folder->setSystem(false);
            folder->setVisible(true);
            folder->setDisplayOrder(order++);
            account->addFoldersObject(folder);
        }
        auto inbox = account->zp_folderWithID(kInboxFolderID);
        int unread = 0, n = 0;
        for (const Seed& s : inboxSeeds()) {
            insertMessage(context, inbox, s, "inbox-" + std::to_string(n++));
            if (!s.read) ++unread;
        }
        inbox->setTotal(n);
        inbox->setUnread(unread);
        account->zp_folderWithID(kTrashFolderID)->setTotal(0);
        if (auto saved = context->save(); !saved)
            screenFault("the list's store: %s\n", saved.error().description.c_str());
    }

    // 30,000 messages in Travel 2027, in one private context and one save,
    // as a page of arrivals comes in; the list's context merges it.
    void fillBigFolder() {
        if (bigFolderFilled) return;
        bigFolderFilled = true;
        const auto archiveID = records->account->zp_folderWithID(kTravelFolderID)->objectID();
        auto context =
            stack->zorvel_createManagedObjectContextWithConcurrencyType(store::ConcurrencyType::PrivateQueue);
        const char* senders[] = {"Maja Lindqvist",
                                 "Priya Raman",
                                 "Build Robot",
                                 "Hannah Okafor",
                                 "Li Wei",
                                 "Residents' Association of Upper Kingsbridge Road",
                                 "Tom"};
        const double newest = localTime(30, 12, 0);
        context->performAndWait([&] {
            auto archive = zorvel_safeObjectWithID<ZPFolder>(context, archiveID);
            for (int i = 0; i < kBigFolderCount; ++i) {
                auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
                m->setMid("archive-" + std::to_string(i));
                m->setSubject("Weekly report #" + std::to_string(kBigFolderCount - i));
                m->setSnippet("Numbers for week " + std::to_string(kBigFolderCount - i) +
                              ": everything within the expected range.");
                // Three hours apart, newest first at row 0.
                m->setReceived(newest - 3.0 * 3600 * i);
                m->setIsRead(i % 7 != 3);
                m->setFlagged(i % 11 == 5);
                m->setReplied(i % 5 == 1);
                m->setRetrieved(true);
                m->setSender(ZPRecipient::zp_createRecipientWithEmail(std::string("reports@pellam.test"),
                                                                      std::string(senders[i % 7]), context));
                m->setFolder(archive);
            }
            archive->setTotal(kBigFolderCount);
            archive->setUnread(kBigFolderCount / 7);
            if (auto saved = context->save(); !saved)
                screenFault("the big folder: %s\n", saved.error().description.c_str());
        });
        settleEngine();
    }

    // What a server search leaves in the account's search folder.
    void findSearchHits() {
        if (searchHitsFound) return;
        searchHitsFound = true;
        auto context = stack->zorvel_managedObjectContext();
        auto search = records->account->zp_folderWithID(kSearchFolderID);
        int n = 0;
        for (const Hit& h : searchHits()) {
            auto m = insertMessage(context, search, h.seed, "hit-" + std::to_string(n++));
            m->setSrcFid(std::string(h.source));
        }
        (void)context->save();
    }

    std::shared_ptr<ZPFolder> folder(const char* fid) { return records->account->zp_folderWithID(fid); }
};

ListWorld& world() {
    // Kept for the life of the process: the engine's queues may still name
    // the store while the tool ends.
    static ListWorld* w = new ListWorld();
    w->install();
    return *w;
}

// The coordinator on screen lives until the next list screen replaces it.
// Never destroyed: its screens may hold web views, which must not go after
// the application's Qt objects at exit.
std::shared_ptr<app::ZPMainUICoordinatorBase>& shown = *new std::shared_ptr<app::ZPMainUICoordinatorBase>();
std::unique_ptr<TouchInput> heldTouch;

ZPMessageListViewController& showFolder(Window& window, UserInterfaceIdiom idiom, const char* fid) {
    heldTouch.reset();
    if (shown) {
        shown->clearUIStateForLogout();
        settleEngine();
        shown.reset();
    }
    ListWorld& w = world();
    shown = showCoordinator(window, idiom, w.folder(fid));
    auto& list = *shown->messageListViewController();
    drainAll(window);
    return list;
}

void finish(Window& window) {
    drainAll(window);
    stopAnimations(window);
}

void buildInbox(Window& window, UserInterfaceIdiom idiom) {
    showFolder(window, idiom, kInboxFolderID);
    finish(window);
}

void buildEmpty(Window& window, UserInterfaceIdiom idiom) {
    showFolder(window, idiom, kTrashFolderID);
    finish(window);
}

// A finger down on the list and drawn down past the threshold, still held:
// the strip says to let go.
void buildPulled(Window& window, UserInterfaceIdiom idiom) {
    auto& list = showFolder(window, idiom, kInboxFolderID);
    TableView& table = list.tableView();
    auto root = std::static_pointer_cast<View>(window.shared_from_this());
    heldTouch = std::make_unique<TouchInput>(root);
    const Rect frame = table.convertRectToView(table.bounds(), &window);
    const Point from{frame.origin.x + frame.size.width / 2, frame.origin.y + 40};
    const double distance = 260;
    heldTouch->began(0, from);
    constexpr int kSteps = 26;
    for (int i = 1; i <= kSteps; ++i) {
        dispatch::Clock::advance(std::chrono::milliseconds(16));
        heldTouch->moved(0, {from.x, from.y + distance * i / kSteps});
        dispatch::drainMainQueue();
        window.layoutIfNeeded();
    }
    stopAnimations(window);
}

// The search display over the Inbox with the hits a search for "invoice"
// brought back.
void buildSearching(Window& window, UserInterfaceIdiom idiom) {
    auto& list = showFolder(window, idiom, kInboxFolderID);
    world().findSearchHits();
    // The bar is at the top of the list, where the user taps it.
    list.tableView().setContentOffset({0, 0});
    list.searchBar()->setText("invoice");
    list.searchDisplayController()->setActive(true, false);
    drainAll(window);
    list.recreateFetchedResultsControllerForSearch();
    finish(window);
}

void buildBigFolder(Window& window, UserInterfaceIdiom idiom) {
    world().fillBigFolder();
    auto& list = showFolder(window, idiom, kTravelFolderID);
    TableView& table = list.tableView();
    const double rowHeight = table.rowHeight();
    table.setContentOffset({0, (table.tableHeaderView() ? table.tableHeaderView()->frame().size.height : 0) +
                                   rowHeight * (kBigFolderCount / 2) - 7});
    finish(window);
}

// Three rows checked: the edit-mode bar, and on phones the triage toolbar.
ZPMessageListViewController& checkRows(Window& window, UserInterfaceIdiom idiom,
                                       std::initializer_list<int> rows) {
    auto& list = showFolder(window, idiom, kInboxFolderID);
    // The tool's window has no drawer to present through: the picker goes
    // over the window's screen as the app's presenter would put it.
    ZPToolbarActions::setShell(
        {.makeComposeScreen = {},
         .present =
             [&window, idiom](ui::ViewControllerPtr screen, std::function<void()>) {
                 auto container = std::make_shared<app::ZPNavigationController>(screen);
                 if (idiom == UserInterfaceIdiom::Pad)
                     container->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
                 window.rootViewController()->presentViewController(container, false);
             },
         .checkReachability = {},
         .logEvent = {},
         .logMessageListPageView = {}});
    for (int row : rows)
        if (auto* cell = dynamic_cast<ZPMessageListCell*>(list.tableView().cellForRowAtIndexPath({0, row})))
            cell->selectForEdit();
    drainAll(window);
    return list;
}

void buildEditMode(Window& window, UserInterfaceIdiom idiom) {
    checkRows(window, idiom, {0, 2, 3});
    finish(window);
}

// A finger drawn from right to left across the second row and lifted: the
// row is off to the left and its panel of buttons shows.
void buildSwiped(Window& window, UserInterfaceIdiom idiom) {
    auto& list = showFolder(window, idiom, kInboxFolderID);
    TableView& table = list.tableView();
    const Rect row = table.convertRectToView(table.rectForRowAtIndexPath({0, 1}), &window);
    auto root = std::static_pointer_cast<View>(window.shared_from_this());
    TouchInput touch(root);
    const double y = row.origin.y + row.size.height / 2;
    const double startX = row.origin.x + row.size.width - 20;
    touch.began(0, {startX, y});
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i) {
        dispatch::Clock::advance(std::chrono::milliseconds(16));
        touch.moved(0, {startX - (row.size.width - 60) * i / kSteps, y});
        dispatch::drainMainQueue();
    }
    touch.ended(0, {row.origin.x + 40, y});
    // The slide runs its course.
    for (int i = 0; i < 30; ++i) {
        dispatch::Clock::advance(std::chrono::milliseconds(16));
        dispatch::drainMainQueue();
        window.layoutIfNeeded();
    }
    finish(window);
}

// The first row tapped: on phones the message's screen pushed over the
// list, with the way back to it, on tablets the message beside the list.
void buildOpenedMessage(Window& window, UserInterfaceIdiom idiom) {
    auto& list = showFolder(window, idiom, kInboxFolderID);
    TableView& table = list.tableView();
    const Rect row = table.convertRectToView(table.rectForRowAtIndexPath({0, 0}), &window);
    auto root = std::static_pointer_cast<View>(window.shared_from_this());
    TouchInput touch(root);
    const Point at{row.origin.x + row.size.width / 2, row.origin.y + row.size.height / 2};
    touch.began(0, at);
    dispatch::Clock::advance(std::chrono::milliseconds(80));
    touch.ended(0, at);
    // The push runs its course.
    for (int i = 0; i < 40; ++i) {
        dispatch::Clock::advance(std::chrono::milliseconds(16));
        drainAll(window);
    }
    finish(window);
}

// Rows checked and Move tapped: the folders they can go to, under what is
// moved (how many, or the one message's subject).
void showMovePicker(Window& window, UserInterfaceIdiom idiom, std::initializer_list<int> rows) {
    auto& list = checkRows(window, idiom, rows);
    list.moveToFolder();
    for (int i = 0; i < 40; ++i) {
        dispatch::Clock::advance(std::chrono::milliseconds(16));
        drainAll(window);
    }
    finish(window);
}

void buildMovePicker(Window& window, UserInterfaceIdiom idiom) {
    showMovePicker(window, idiom, {1, 2});
}

void buildMovePickerOne(Window& window, UserInterfaceIdiom idiom) {
    showMovePicker(window, idiom, {1});
}

// One row checked and Delete tapped with the account asking first.
void buildDeleteConfirmation(Window& window, UserInterfaceIdiom idiom) {
    discardAlertsAndActionSheets();
    auto& list = checkRows(window, idiom, {0});
    finish(window);
    const auto account = list.currentAccount();
    account->setConfirmDelete(true);
    // Shown without animation, so the picture is the settled one.
    Transaction::begin();
    Transaction::setDisableActions(true);
    list.trashMessage();
    Transaction::commit();
    account->setConfirmDelete(false);
    // The alert has a window of its own; the picture shows it over the list.
    const auto alert = AlertView::visibleAlert();
    if (View* alertWindow = alert ? alert->window() : nullptr) {
        const auto views = alertWindow->subviews();
        for (const auto& v : views) window.addSubview(v);
    }
}

}  // namespace

PELLAM_APP_SCREEN("list-edit-mode", buildEditMode);
PELLAM_APP_SCREEN("list-swiped-row", buildSwiped);
PELLAM_APP_SCREEN("list-move-picker", buildMovePicker);
PELLAM_APP_SCREEN("list-move-picker-one", buildMovePickerOne);
PELLAM_APP_SCREEN("list-delete-confirmation", buildDeleteConfirmation);
PELLAM_APP_SCREEN("list-inbox", buildInbox);
PELLAM_APP_SCREEN("list-opened-message", buildOpenedMessage);
PELLAM_APP_SCREEN("list-empty", buildEmpty);
PELLAM_APP_SCREEN("list-pulled", buildPulled);
PELLAM_APP_SCREEN("list-searching", buildSearching);
PELLAM_APP_SCREEN("list-30k-middle", buildBigFolder);

}  // namespace pellam::screens
