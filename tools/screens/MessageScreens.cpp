// The message screen as the coordinators show it: a row of the list tapped,
// on phones the screen pushed over the list, on tablets the message in the
// pane beside it. Each entry opens one message of the screens' own Inbox
// (or, for the draft, of the Draft folder): a plain-text body, an HTML body
// with a table and a quoted block, the recipients as lozenges (details
// shown, a setting every message shares) and as one line (hidden), a
// subject long enough to wrap, a body still downloading, a body that could
// not be downloaded, a draft with its continue-writing area, a message with
// more attachments than the strip shows, and the reply sheet open.
//
// The store is a temporary one of its own, installed as the process's
// before each screen; the engine is offline, so a missing body's "GetMessage"
// fails without reaching a network. For the downloading line the network
// check is held instead: the call waits for its answer, which comes (no
// network) only when the next screen is built, so the screen is caught
// while it waits as a user on a slow connection sees it.
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Catalogue.h"
#include "Contacts/ZPContactRepository.h"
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
#include "MessageScreens.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "ScreenStore.h"
#include "Toolbars/ZPMessageViewToolbarUtility.h"
#include "app/RootViewController/ZPMainUICoordinatorPad.h"
#include "app/RootViewController/ZPMainUICoordinatorPhone.h"
#include "platform/device/InMemoryAddressBook.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TouchInput.h"
#include "platform/ui/Transaction.h"

namespace pellam::screens {

namespace {

namespace fs = std::filesystem;
using namespace pellam::ui;
using messageview::ZPMessageDetailViewController;

constexpr const char* kEmail = kScreensEmail;

// ---- the messages ----------------------------------------------------------------

struct Person {
    const char* name;  // "" for an address alone
    const char* email;
};

constexpr Person kAlex{"Alex Doe", kEmail};

struct Attachment {
    const char* name;
    const char* mimeType;
    std::int64_t size;
};

struct Seed {
    const char* key;  // the message's id, and how a builder finds it
    const char* folder;
    Person from;
    std::vector<Person> to;
    std::vector<Person> cc;
    const char* subject;
    const char* snippet;
    // Nothing: the store has no body yet.
    std::optional<std::string> body;
    const char* contentType;
    // Days before the newest message, and the time of day.
    int daysAgo, hour, minute;
    bool read, starred;
    std::vector<Attachment> attachments;
    std::uint64_t msgType = 0;
};

constexpr const char* kPlainBody =
    "Hi Alex,\n"
    "\n"
    "I booked the wall from 10 to 12 on Saturday. Bring the long rope, mine is at the repair shop until "
    "next week & the shop says \"maybe Tuesday\".\n"
    "\n"
    "Plan:\n"
    "  - 10:00  warm-up on the <easy> wall\n"
    "  - 10:30  the new overhang (grades 6a to 6c)\n"
    "  - 11:45  coffee\n"
    "\n"
    "If it rains we still go, it is indoors after all.\n"
    "\n"
    "Maja\n"
    "-- \n"
    "Sent from my phone";

constexpr const char* kHtmlBody =
    R"(<div style="font-family:Helvetica,Arial,sans-serif;color:#222">
<h2 style="margin:0 0 8px;color:#0b4f8a">Your e-ticket is ready</h2>
<p>Booking reference <b>QX7K2P</b>. Please show the attached ticket on your phone or print it.</p>
<table style="border-collapse:collapse;width:100%;font-size:14px">
<tr style="background:#0b4f8a;color:#fff"><th style="text-align:left;padding:6px">Train</th>
<th style="text-align:left;padding:6px">From</th><th style="text-align:left;padding:6px">To</th></tr>
<tr><td style="padding:6px;border-bottom:1px solid #ccd">TGV 6571</td>
<td style="padding:6px;border-bottom:1px solid #ccd">Lyon Part-Dieu 08:04</td>
<td style="padding:6px;border-bottom:1px solid #ccd">Gen&egrave;ve 09:56</td></tr>
<tr><td style="padding:6px">Coach 12</td><td style="padding:6px">Seat 74 (window)</td>
<td style="padding:6px">2nd class</td></tr>
</table>
<div style="margin:14px 0;padding:10px 12px;background:#fff4d6;border-left:4px solid #e0a100">
<b>Good to know:</b> boarding closes two minutes before departure.</div>
<p>Have a good journey,<br>Northline Rail</p>
</div>)";

constexpr const char* kBudgetBody =
    R"(<p>Hi all,</p>
<p>Attached is the version with Marco's changes to travel. The totals on the second sheet now match
the summary; only the conference line is still an estimate.</p>
<blockquote style="margin:10px 0;padding:0 10px;border-left:3px solid #8a6ad0;color:#555">
On Monday, Marco wrote:<br>Could we move the Lisbon trip to Q4?</blockquote>
<p>Priya</p>)";

constexpr const char* kProposalBody =
    "Looks great overall. Two small things: the lighting budget seems low for the north wall, and the "
    "floor plan still shows the old stairs.\n\nCarmen";

constexpr const char* kPhotosBody =
    "<p>Finally sorted through them! Here are the ones with you and Sam, the rest are in the shared "
    "album.</p><p>Hannah</p>";

constexpr const char* kDraftBody =
    "<p>Hi Li,</p><p>Here is the signed form. I could not find the second page, could you send it "
    "again?</p>";

const std::vector<Seed>& seeds() {
    static const std::vector<Seed> all{
        {"plain",
         kInboxFolderID,
         {"Maja Lindqvist", "maja.lindqvist@fjord.example"},
         {kAlex},
         {},
         "Saturday climbing: are we still on?",
         "I booked the wall from 10 to 12 on Saturday. Bring the long rope",
         kPlainBody,
         "text/plain; charset=utf-8",
         0,
         9,
         42,
         false,
         true,
         {}},
        {"html",
         kInboxFolderID,
         {"Northline Rail", "tickets@northline.example"},
         {kAlex},
         {},
         "Your e-ticket: Lyon Part-Dieu to Genève, 14 March",
         "Booking reference QX7K2P. Please show the attached ticket on your phone",
         kHtmlBody,
         "text/html; charset=utf-8",
         0,
         8,
         15,
         false,
         false,
         {{"ticket-QX7K2P.pdf", "application/pdf", 182400}}},
        {"recipients",
         kInboxFolderID,
         {"Priya Raman", "priya.raman@corvid.example"},
         {kAlex, {"Marco Bellini", "marco.bellini@corvid.example"}},
         {{"Dr. Amélie Fournier-Beaumont", "amelie.fournier-beaumont@troisrivieres.example"},
          {"", "finance-team@corvid.example"}},
         "Q3 budget draft v4 (final-final)",
         "Attached is the version with Marco's changes to travel. The totals on the second sheet",
         kBudgetBody,
         "text/html",
         0,
         6,
         30,
         true,
         false,
         {}},
        {"long-subject",
         kInboxFolderID,
         {"Carmen Delgado-Ruiz", "carmen@estudio-delgado.example"},
         {kAlex},
         {{"Sam Whitfield", "sam@whitfield.example"}},
         "Re: Re: Fwd: Proposal for the spring exhibition at the harbour warehouse, second floor, with the "
         "revised floor plan and the lighting budget",
         "Looks great overall. Two small things: the lighting budget seems low for the north wall, and",
         kProposalBody,
         "text/plain",
         1,
         14,
         12,
         true,
         false,
         {}},
        {"downloading",
         kInboxFolderID,
         {"Open Source Weekly", "digest@osweekly.example"},
         {kAlex},
         {},
         "This week: faster builds, safer parsers",
         "In this issue: a deep dive into incremental linking, fuzzing a JSON parser, and",
         std::nullopt,
         nullptr,
         1,
         7,
         0,
         true,
         false,
         {}},
        {"failed",
         kInboxFolderID,
         {"GreenLeaf Bank", "alerts@greenleaf.example"},
         {kAlex},
         {},
         "Statement available",
         "Your February statement is ready to view.",
         std::nullopt,
         nullptr,
         2,
         11,
         20,
         true,
         false,
         {}},
        {"attachments",
         kInboxFolderID,
         {"Hannah Okafor", "hannah@okafor.example"},
         {kAlex},
         {},
         "Photos from the wedding",
         "Finally sorted through them! Here are the ones with you and Sam, the rest are in the",
         kPhotosBody,
         "text/html",
         3,
         16,
         47,
         true,
         true,
         {{"IMG_2041.jpg", "image/jpeg", 2411724},
          {"IMG_2047.jpg", "image/jpeg", 2205113},
          {"IMG_2052.jpg", "image/jpeg", 1988210},
          {"seating-plan.pdf", "application/pdf", 96256},
          {"speech-final-really-final-version.docx",
           "application/vnd.openxmlformats-officedocument."
           "wordprocessingml.document",
           31744},
          {"playlist.txt", "text/plain", 2048},
          {"IMG_2060.jpg", "image/jpeg", 2650112}}},
        {"draft",
         kDraftFolderID,
         {"Alex Doe", kEmail},
         {{"Li Wei", "li.wei@harbourlabs.example"}},
         {},
         "Re: Lab access form",
         "Hi Li, Here is the signed form. I could not find the second page",
         kDraftBody,
         "text/html",
         0,
         7,
         5,
         true,
         false,
         {{"access-form-signed.pdf", "application/pdf", 143360}},
         kZPMessageTypeReply},
    };
    return all;
}

// Seconds since the epoch, `daysAgo` days before 20 November 2026 at
// `hour`:`minute` local time: fixed, so the pictures are the same on every
// run.
double receivedAt(int daysAgo, int hour, int minute) {
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 10;
    day.tm_mday = 20 - daysAgo;
    day.tm_hour = hour;
    day.tm_min = minute;
    day.tm_isdst = -1;
    return static_cast<double>(std::mktime(&day));
}

std::shared_ptr<ZPRecipient> recipient(const ContextPtr& context, const Person& person) {
    return ZPRecipient::zp_createRecipientWithEmail(
        std::string(person.email), *person.name ? std::optional<std::string>(person.name) : std::nullopt,
        context);
}

// ---- the network check, held or answered ---------------------------------------------

// The answers the network check owes while it is held; each goes (no
// network) when the check is released.
class HeldNetworkCheck {
  public:
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    // Every answer owed is given, on a background queue as the check gives
    // them; later checks answer at once.
    void release() {
        std::vector<std::function<void(bool)>> owed;
        {
            std::lock_guard lock(mutex_);
            held_ = false;
            owed.swap(owed_);
        }
        for (auto& answer : owed) dispatch::Queue::global()->async([answer] { answer(false); });
    }
    void check(std::function<void(bool)> answer) {
        {
            std::lock_guard lock(mutex_);
            if (held_) {
                owed_.push_back(std::move(answer));
                return;
            }
        }
        answer(false);
    }

  private:
    std::mutex mutex_;
    bool held_ = false;
    std::vector<std::function<void(bool)>> owed_;
};

HeldNetworkCheck& networkCheck() {
    static auto* check = new HeldNetworkCheck();
    return *check;
}

// ---- the store ---------------------------------------------------------------------------

struct MessageWorld : ScreenStore {
    MessageWorld()
        : ScreenStore("message",
                      [](std::function<void(bool)> answer) { networkCheck().check(std::move(answer)); }) {
        seed();
    }

    void seed() {
        auto context = stack->zorvel_managedObjectContext();
        auto account = insertAccount();
        for (const Seed& s : seeds()) {
            auto folder = account->zp_folderWithID(s.folder);
            auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
            m->setMid(std::string(s.key));
            m->setFid(std::string(s.folder));
            m->setSubject(std::string(s.subject));
            m->setSnippet(std::string(s.snippet));
            m->setReceived(receivedAt(s.daysAgo, s.hour, s.minute));
            m->setRetrieved(true);
            if (s.body) {
                m->setBody(*s.body);
                m->setBodyContentType(std::string(s.contentType));
            }
            m->setSender(recipient(context, s.from));
            for (const Person& p : s.to) m->addToObject(recipient(context, p));
            for (const Person& p : s.cc) m->addCcObject(recipient(context, p));
            m->setAttachment(!s.attachments.empty());
            int part = 1;
            for (const Attachment& a : s.attachments) {
                auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
                attachment->setName(std::string(a.name));
                attachment->setMimeType(std::string(a.mimeType));
                attachment->setPartId(std::to_string(++part));
                attachment->setSize(a.size);
                m->addAttachmentsObject(attachment);
            }
            if (s.msgType) {
                m->setDraft(true);
                m->setMsgType(s.msgType);
            }
            m->setFolder(folder);
        }
        // Saved before the flags are set: a folder finds its messages in the
        // store.
        if (auto saved = context->save(); !saved)
            screenFault("the message screens' store: %s\n", saved.error().description.c_str());
        restore();
    }

    // Each screen starts from the seeds' read and star flags and folder
    // counts, whatever an earlier screen's opening changed.
    void restore() {
        auto context = stack->zorvel_managedObjectContext();
        for (const char* fid : {kInboxFolderID, kDraftFolderID}) {
            auto folder = records->account->zp_folderWithID(fid);
            int total = 0, unread = 0;
            for (const Seed& s : seeds()) {
                if (std::string(s.folder) != fid) continue;
                auto m = folder->zp_messageWithID(s.key);
                if (!m) continue;
                m->setIsRead(s.read);
                m->setFlagged(s.starred);
                ++total;
                if (!s.read) ++unread;
            }
            folder->setTotal(total);
            folder->setUnread(unread);
        }
        if (auto saved = context->save(); !saved)
            screenFault("the message screens' store: %s\n", saved.error().description.c_str());
    }

    std::shared_ptr<ZPMessage> message(const char* key) {
        for (const Seed& s : seeds())
            if (std::string(s.key) == key)
                return records->account->zp_folderWithID(s.folder)->zp_messageWithID(key);
        return nullptr;
    }
};

MessageWorld& world() {
    // Kept for the life of the process: the engine's queues may still name
    // the store while the tool ends.
    static MessageWorld* w = new MessageWorld();
    w->install();
    return *w;
}

// ---- showing a message -------------------------------------------------------------------

// The coordinator on screen lives until the next message screen replaces it.
// Never destroyed: its screens hold web views, which must not go after the
// application's Qt objects at exit.
std::shared_ptr<app::ZPMainUICoordinatorBase>& shown = *new std::shared_ptr<app::ZPMainUICoordinatorBase>();

void tapAt(Window& window, Point at) {
    TouchInput touch(std::static_pointer_cast<View>(window.shared_from_this()));
    touch.began(0, at);
    dispatch::Clock::advance(std::chrono::milliseconds(80));
    touch.ended(0, at);
}

// Whoever shows the messages: an address book that knows Priya, so that
// the details show a known contact's lozenge beside the unknown ones.
void installShell() {
    static const auto book = [] {
        auto made = std::make_shared<device::InMemoryAddressBook>();
        device::AddressBookPerson priya;
        priya.givenName = "Priya";
        priya.familyName = "Raman";
        priya.compositeName = "Priya Raman";
        priya.emailAddresses = {{std::string("work"), "priya.raman@corvid.example"}};
        made->addCard(std::move(priya));
        return made;
    }();
    auto& repository = ZPContactRepository::sharedInstance();
    if (repository.addressBook() != book) repository.setAddressBook(book);
}

// The list of the message's folder on screen, its row tapped and the
// message screen settled. With `holdNetwork` the network check is held
// from the tap on, so a fetch the screen starts waits.
ZPMessageDetailViewController* openMessage(Window& window, UserInterfaceIdiom idiom, const char* key,
                                           bool showDetails, bool holdNetwork = false) {
    discardAlertsAndActionSheets();
    if (shown) {
        shown->clearUIStateForLogout();
        settleEngine();
        shown.reset();
    }
    // What the previous screen's fetch waited for: there is no network.
    networkCheck().release();
    MessageWorld& w = world();
    settleEngine();
    dispatch::drainMainQueue();
    w.restore();
    installShell();
    UserDefaults::standard().setBool(showDetails, messageview::kUserDefaultsMessageViewShowDetailsKey);

    const auto message = w.message(key);
    shown = showCoordinator(window, idiom, message->folder());
    auto& list = *shown->messageListViewController();
    drainAll(window);
    runAnimations(window);

    if (holdNetwork) networkCheck().hold();
    TableView& table = list.currentTableView();
    const auto path = list.indexPathOfMessage(message);
    if (!path) {
        screenFault("the message \"%s\" is not in its list\n", key);
        return nullptr;
    }
    list.scrollToIndexPath(*path, table);
    window.layoutIfNeeded();
    const bool draft = ZPMessageDetailViewController::messageIsDraft(*message);
    if (draft && idiom != UserInterfaceIdiom::Pad) {
        // A phone's list opens a Draft row in compose; the message screen
        // shows a draft when the coordinator is asked for it.
        shown->showMessageDetailViewWithMessage(message);
    } else {
        const Rect row = table.convertRectToView(table.rectForRowAtIndexPath(*path), &window);
        tapAt(window, {row.origin.x + row.size.width / 2, row.origin.y + row.size.height / 2});
    }
    runAnimations(window);

    ZPMessageDetailViewController* screen = nullptr;
    if (auto* pad = dynamic_cast<app::ZPMainUICoordinatorPad*>(shown.get())) {
        screen = draft ? pad->sharedMessageDetailsDraftsViewController().get()
                       : pad->sharedMessageDetailViewController().get();
    } else {
        screen = dynamic_cast<ZPMessageDetailViewController*>(
            shown->topNavigationController()->topViewController());
    }
    if (!screen || screen->message() != message) {
        screenFault("the message \"%s\" did not open\n", key);
        return nullptr;
    }
    return screen;
}

void finish(Window& window) {
    drainAll(window);
    stopAnimations(window);
}

// A screen of one message opened from the list, as it settles.
BuildScreen openedMessage(const char* key, bool showDetails, bool holdNetwork = false) {
    return [key, showDetails, holdNetwork](Window& window, UserInterfaceIdiom idiom) {
        openMessage(window, idiom, key, showDetails, holdNetwork);
        finish(window);
    };
}

// The reply button tapped: the sheet of reply, reply all and forward. The
// sheet has a window of its own; the picture shows it over the screen.
void buildReplySheet(Window& window, UserInterfaceIdiom idiom) {
    auto* screen = openMessage(window, idiom, "recipients", false);
    if (!screen) return;
    finish(window);
    const auto& item = screen->messageViewToolbarUtility().replyBarButtonItem();
    View* button = item ? item->customView().get() : nullptr;
    if (!button || !button->window()) {
        screenFault("the reply button is not on screen\n");
        return;
    }
    const Rect frame = button->convertRectToView(button->bounds(), &window);
    Transaction::begin();
    Transaction::setDisableActions(true);
    tapAt(window, {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
    Transaction::commit();
    drainAll(window);
    const auto& sheet = screen->messageViewToolbarUtility().replyActionSheet();
    if (!sheet || !screen->messageViewToolbarUtility().actionSheetIsVisible()) {
        screenFault("the reply sheet did not open\n");
        return;
    }
    if (View* sheetWindow = sheet->window()) {
        const auto views = sheetWindow->subviews();
        for (const auto& v : views) window.addSubview(v);
    }
    stopAnimations(window);
}

}  // namespace

ZPMessageDetailViewController* openMessageScreen(Window& window, UserInterfaceIdiom idiom, const char* key) {
    return openMessage(window, idiom, key, false);
}

void settleMessageScreen(Window& window) {
    runAnimations(window);
}

PELLAM_APP_SCREEN("message-plain-text", openedMessage("plain", false));
PELLAM_APP_SCREEN("message-html", openedMessage("html", false));
PELLAM_APP_SCREEN("message-details-shown", openedMessage("recipients", true));
PELLAM_APP_SCREEN("message-details-hidden", openedMessage("recipients", false));
PELLAM_APP_SCREEN("message-long-subject", openedMessage("long-subject", true));
PELLAM_APP_SCREEN("message-downloading", openedMessage("downloading", false, true));
PELLAM_APP_SCREEN("message-download-failed", openedMessage("failed", false));
PELLAM_APP_SCREEN("message-draft", openedMessage("draft", false));
PELLAM_APP_SCREEN("message-attachments", openedMessage("attachments", false));
PELLAM_APP_SCREEN("message-reply-sheet", buildReplySheet);

}  // namespace pellam::screens
