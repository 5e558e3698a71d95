// What the compose screen hands to the Outbox and draft savers, read back
// from the record they store, and when the screen closes: only once the
// saver reported the message stored, never twice for one message, and not
// at all when the device could not store it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Common/AttachmentLocalCache.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageCompose/ZPReplyMessageViewController.h"
#include "MessageList/MessageListTestSupport.h"
#include "MessageList/ZPMessageListDelegates.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "support/DiskFaults.h"

namespace pellam {
namespace {

using messagecompose::ZPForwardMessageViewController;
using messagecompose::ZPMessageComposeViewController;
using messagecompose::ZPReplyMessageViewController;
using testservice::Fault;

// The session's user, spelt unlike the account's stored address, so a
// record shows which of the two it was given.
constexpr const char* kSessionUser = "Alex@Pellam.test";

// Serves as the records environment of these tests: all but the user's address comes from
// SignedIn, and SetUp hands it the fixture's account. A record whose sender reads kSessionUser was
// therefore given the session's address and not the account's.
class SessionUser : public test::SignedIn {
  public:
    std::optional<std::string> currentUserID() override { return kSessionUser; }
};

// What a tablet's detail pane was told, in order.
class RecordingSelection : public ZPMessageListViewSelectionDelegate {
  public:
    // Holds "show " with a message's mid, and "first" for a jump to the first message. The other
    // two callbacks do nothing, so a call to them neither appears here nor fails a comparison.
    std::vector<std::string> heard;
    void messageListViewDidSelectMessageForDisplay(const std::shared_ptr<ZPMessage>& message) override {
        heard.push_back("show " + message->mid().value_or(""));
    }
    void loadFirstMessageOnSharedDetailsViewController() override { heard.push_back("first"); }
    void refreshFlagStateAndUnreadInSharedDetailsViewController() override {}
    void showEmptyStateForSharedDetailsViewController() override {}
};

// A tablet for as long as it lives.
struct PadIdiom {
    // The idiom sits on the one shared device object, so the destructor puts it back: a failed
    // ASSERT leaves the test early, and the next test would otherwise still run as a tablet.
    PadIdiom() { ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad); }
    ~PadIdiom() { ui::Device::currentDevice().setUserInterfaceIdiom(std::nullopt); }
};

// A saver's queue kept busy until released, so a save waits behind it.
class BlockedQueue {
  public:
    explicit BlockedQueue(const dispatch::QueuePtr& queue) : queue_(queue) {
        // The block captures its own shared_ptr to the flag and not this object, because the
        // destructor sets the flag without waiting for the block to end. A save queued later is
        // held back only as long as the queue runs one block at a time, in order.
        queue_->async([released = released_] {
            while (!released->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    // Releasing here as well means that a test which leaves early through an ASSERT does not keep
    // the queue spinning for the tests after it; a second release changes nothing.
    ~BlockedQueue() { release(); }
    void release() { released_->store(true); }

  private:
    dispatch::QueuePtr queue_;
    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

// A message record as it was stored.
struct Stored {
    // The fields are plain values copied out of a record, so they can be compared once the context
    // that fetched it is done. The id is kept to reopen, compare or delete the record through
    // another context.
    store::ObjectID id;
    std::string fid, subject, body, refFid, refMid, from;
    std::uint64_t type = 0;
    std::vector<std::string> to, cc, bcc;
    // composeId, name, size of each attachment
    std::vector<std::tuple<std::string, std::string, std::int64_t>> attachments;
};

// Tests here take a compose screen through the steps of a user and then read the store: present or
// presentNew opens it over the message list, typeSubject, typeBody, tapSend and keep act on it,
// closes waits for it to go, and storedIn reads the Outbox or Draft folder.
class ComposeSaveTest : public test::MessageListTest {
  protected:
    void SetUp() override {
        test::DiskFaults::install();
        MessageListTest::SetUp();
        // The base class's SetUp runs first because the account given to the new environment is
        // the one the base class holds. The environment is then replaced before a compose screen
        // is made.
        auto environment = std::make_shared<SessionUser>();
        environment->account = account_;
        environment_ = environment;
        setRecordsEnvironment(environment_);
        // Logged compose actions and device events land in the same events_ list, so a test counts
        // the name it wants and may find others among them. The hooks capture this, which is why
        // TearDown takes them out again before the fixture goes.
        ZPMessageComposeViewController::setShell(
            {.logComposeAction = [this](const std::string& event,
                                        std::uint32_t) { events_.push_back(event); },
             .logScreenView = [](std::uint32_t) {},
             .sendDeviceEvent = [this](const std::string& name) { events_.push_back(name); }});
        // What the savers store stays where they stored it: the service
        // answers no send and no draft save while a test looks.
        service_->injectFault("SendMessage", Fault::held(1000));
        service_->injectFault("SaveMessage", Fault::held(1000));
    }

    void TearDown() override {
        // The faults go before anything is closed or drained, so that the clean-up below does not
        // itself run into a full disk or a held answer.
        test::DiskFaults::clear();
        service_->clearFaults();
        service_->releaseHeld();
        while (ui::AlertView::visibleAlert())
            ui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0, false);
        for (const auto& sheet : ui::ActionSheet::visibleActionSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        if (navigation().presentedViewController()) navigation().dismissViewControllerAnimated(false);
        driver_->drain();
        list_->setSelectionDelegate(nullptr);
        ZPMessageComposeViewController::setShell({});
        MessageListTest::TearDown();
    }

    ui::ViewController& navigation() { return *list_->navigationController(); }
    // The compose screen is presented on the list's navigation controller, so whether that
    // controller presents something stands for whether the screen is open.
    bool composeShows() { return navigation().presentedViewController() != nullptr; }

    template <typename Screen>
    std::shared_ptr<Screen> present(std::shared_ptr<Screen> screen) {
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
        // a function that has a result. The screen goes inside a navigation controller of its own,
        // whose bar carries its buttons. The caller gets the same screen back and can still read
        // it after it has closed.
        EXPECT_TRUE(navigation().presentViewController(std::make_shared<ui::NavigationController>(screen),
                                                       false, {}));
        driver_->drain();
        EXPECT_TRUE(screen->isViewLoaded());
        return screen;
    }
    std::shared_ptr<ZPMessageComposeViewController> presentNew() {
        return present(std::make_shared<ZPMessageComposeViewController>());
    }

    // ---- what the user does ---------------------------------------------------------------
    void typeBody(ZPMessageComposeViewController& screen, const std::string& text) {
        // A failed ASSERT in a helper returns from the helper only, and the test goes on. Pasting
        // adds to the text already there, so tests that need an exact body empty it first with
        // setupBodyText("").
        ASSERT_TRUE(screen.bodyFieldView().becomeFirstResponder());
        ASSERT_TRUE(driver_->paste(text));
    }
    void typeSubject(ZPMessageComposeViewController& screen, const std::string& text) {
        // Tapping the subject opens its text view, and the drain lets that happen before the
        // paste. Giving up focus afterwards ends the edit, so the screen's own subject is up to
        // date when the next step reads it.
        screen.tappedOnSubject();
        driver_->drain();
        ASSERT_TRUE(driver_->paste(text));
        screen.subjectDisplayTextView().resignFirstResponder();
        driver_->drain();
    }
    void tapSend(ZPMessageComposeViewController& screen) {
        ASSERT_NE(screen.sendButton(), nullptr);
        driver_->tap(*screen.sendButton());
        driver_->drain();
    }
    // Cancel, then the draft sheet's Save.
    void keep(ZPMessageComposeViewController& screen) {
        // cancel() has to bring up the draft sheet, so callers change the message first. Button 1
        // is checked by its title before the tap, so that a new order of the buttons fails here
        // and does not press something else.
        screen.cancel();
        driver_->drain();
        const auto& sheet = screen.draftActionSheet();
        ASSERT_TRUE(sheet && sheet->isVisible());
        ASSERT_EQ(sheet->buttonTitleAtIndex(1), localized("kSaveButtonTitle"));
        tapSheetButton(*sheet, 1);
    }
    void tapSheetButton(ui::ActionSheet& sheet, int index) {
        auto* button = sheet.buttonForIndex(index);
        ASSERT_NE(button, nullptr) << index;
        ASSERT_NE(driver_->tap(*button), nullptr) << index;
        driver_->drain();
    }
    // Waits, because the saver answers from its own queue and the screen closes only once that
    // answer has come through the main queue. False means it was still open when the wait ran out.
    bool closes() {
        return until([&] { return !composeShows(); });
    }
    // Closes the screen unsaved; an address left typed in it raises the
    // field's own alert on the way, which goes too.
    void closeUnsaved() {
        navigation().dismissViewControllerAnimated(false);
        driver_->drain();
        while (ui::AlertView::visibleAlert())
            ui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0, false);
        driver_->drain();
    }

    // ---- the store ---------------------------------------------------------------------------
    std::vector<Stored> storedIn(const std::string& fid) {
        // A fresh context sees what has reached the store, not changes still unsaved in the main
        // context. The account's email is part of the condition, so a folder with the same fid in
        // another account adds nothing, and the records come with the oldest first.
        return inFreshContext([&](const ContextPtr& context) {
            store::FetchRequest request(datamodel::kEntityMessage);
            request.predicate =
                store::Predicate::parse("folder.fid = %@ AND folder.account.email = %@",
                                        {store::Value(fid), store::Value(std::string(kEmail))})
                    .value();
            request.sortDescriptors = {{"received", true}};
            std::vector<Stored> out;
            for (const auto& m : recordsCast<ZPMessage>(context->fetch(request).value())) {
                Stored s;
                s.id = m->objectID();
                s.fid = m->fid().value_or("");
                s.subject = m->subject().value_or("<none>");
                s.body = m->body().value_or("<none>");
                s.refFid = m->refFid().value_or("");
                s.refMid = m->refMid().value_or("");
                s.from = m->sender() ? m->sender()->email().value_or("") : "";
                s.type = m->msgType().value_or(0);
                for (const auto& r : m->to()) s.to.push_back(r->email().value_or(""));
                for (const auto& r : m->cc()) s.cc.push_back(r->email().value_or(""));
                for (const auto& r : m->bcc()) s.bcc.push_back(r->email().value_or(""));
                // A size that was not stored reads as -1, which keeps it apart from the 0 of an
                // empty file.
                for (const auto& a : m->attachments())
                    s.attachments.emplace_back(a->composeId().value_or(""), a->name().value_or(""),
                                               a->size().value_or(-1));
                out.push_back(std::move(s));
            }
            return out;
        });
    }
    std::shared_ptr<ZPMessage> inMainContext(const store::ObjectID& id) {
        // Record objects belong to the context that fetched them, so the id is what crosses over;
        // a screen made from the result works on the main context's own object.
        return recordCast<ZPMessage>(mainContext()->existingObjectWithID(id));
    }
    // A message of the account, in the store only.
    std::shared_ptr<ZPMessage> storeMessage(const std::string& fid, const std::string& mid,
                                            std::optional<std::string> srcFid = std::nullopt) {
        auto context = mainContext();
        auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
        message->setMid(mid);
        message->setFid(fid);
        // srcFid is given for a message in the search folder: it names the folder the message was
        // found in, and the references of a reply or forward are expected to use it.
        message->setSrcFid(std::move(srcFid));
        message->setSubject(std::string("Plans"));
        message->setBody(std::string("See you"));
        message->setRetrieved(true);
        message->setReceived(1.7e9);
        message->setSender(ZPRecipient::zp_createRecipientWithEmail("bo@pellam.test", "Bo", context));
        folder(fid)->addMessagesObject(message);
        EXPECT_TRUE(context->save().ok());
        return message;
    }

    std::vector<std::string> events_;
};

// ---- the hand-over, as stored ----------------------------------------------------------------

TEST_F(ComposeSaveTest, EachScreenHandsItsMessageToTheOutboxAsTheUserWroteIt) {
    auto inInbox = storeMessage("Inbox", "m-inbox");
    storeMessage("Inbox", "m-hit");
    // The hit repeats the mid of the Inbox message but sits in the search folder, with "Inbox" as
    // its source. A reference to "Inbox" and "m-hit" therefore shows that the source was used and
    // not the folder the hit was opened from.
    auto hit = storeMessage(kSearchFolderID, "m-hit", "Inbox");
    auto kept = storeMessage(kDraftFolderID, "m-draft");
    kept->setMsgType(kZPMessageTypeNew);
    ASSERT_TRUE(mainContext()->save().ok());

    struct Case {
        std::string what;
        // A function and not a finished screen, so that each screen is made only when its row
        // runs, from the records as the rows before have left them.
        std::function<std::shared_ptr<ZPMessageComposeViewController>()> make;
        std::uint64_t type;
        std::string refFid, refMid;
        // The draft the send must move to the Outbox, when one.
        std::optional<store::ObjectID> edits;
        // Marked on the original once stored.
        std::shared_ptr<ZPMessage> original;
    };
    const std::vector<Case> cases = {
        {"a new message", [] { return std::make_shared<ZPMessageComposeViewController>(); }, 1, "", "",
         std::nullopt, nullptr},
        {"a reply", [&] { return ZPReplyMessageViewController::initReplyWithRepliedMessage(inInbox); }, 2,
         "Inbox", "m-inbox", std::nullopt, inInbox},
        {"a reply to all",
         [&] { return ZPReplyMessageViewController::initReplyAllWithRepliedMessage(inInbox); }, 2, "Inbox",
         "m-inbox", std::nullopt, nullptr},
        {"a reply to a search hit: its own folder, not the search's",
         [&] { return ZPReplyMessageViewController::initReplyWithRepliedMessage(hit); }, 2, "Inbox", "m-hit",
         std::nullopt, nullptr},
        {"a forward of a search hit",
         [&] { return ZPForwardMessageViewController::initWithForwardedMessage(hit); }, 4, "Inbox", "m-hit",
         std::nullopt, nullptr},
        {"a forward", [&] { return ZPForwardMessageViewController::initWithForwardedMessage(inInbox); }, 4,
         "Inbox", "m-inbox", std::nullopt, nullptr},
        {"an edited draft", [&] { return std::make_shared<ZPMessageComposeViewController>(kept); }, 1, "", "",
         kept->objectID(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = present(c.make());
        // The type is 1 for a new message, 2 for a reply or reply to all and 4 for a forward. It
        // is checked before the send as well as in the stored record, so a failure shows whether
        // the screen or the saver got it wrong.
        EXPECT_EQ(screen->messageTypeForSaving(), c.type);
        // Replies come with the sender in To: the table's own recipients
        // replace them, so every row hands over the same fields.
        for (auto* field : {&screen->toTokenView(), &screen->ccTokenView()})
            while (!field->lozenges().empty()) field->deleteLozenge(*field->lozenges().front());
        // Neither To nor Bcc is filled in alphabetical order ("cy" before "ann", "ed" before
        // "al"), so a store that sorted the recipients or lost their order would fail the
        // comparisons below.
        screen->toTokenView().addLozengeWithEmailText("cy@pellam.test", "Cy");
        screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
        screen->ccTokenView().addLozengeWithEmail("di@pellam.test");
        screen->bccTokenView().addLozengeWithEmail("ed@pellam.test");
        screen->bccTokenView().addLozengeWithEmail("al@pellam.test");
        screen->setMessageSubject("Lunch");
        // A reply or forward may open with text already in its body; emptying it makes the stored
        // body the typed text alone.
        screen->bodyFieldView().setupBodyText("");
        typeBody(*screen, "Noon?\nAt <Mo's> & co");
        // The key given here is what the stored record later carries as its composeId, and the
        // four bytes are the size expected in the rows that do not edit a draft.
        screen->attachments().collection()->setValueForKey(
            ZPAttachmentInCompose::attachmentWithFilename("menu.txt", "", Bytes{'s', 'o', 'u', 'p'}),
            "menu_1.0");
        tapSend(*screen);
        ASSERT_TRUE(closes());

        const auto outbox = storedIn(kOutboxFolderID);
        ASSERT_EQ(outbox.size(), 1u);
        const Stored& s = outbox.front();
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.refFid, c.refFid);
        EXPECT_EQ(s.refMid, c.refMid);
        EXPECT_EQ(s.from, kSessionUser);
        EXPECT_EQ(s.to, (std::vector<std::string>{"cy@pellam.test", "ann@pellam.test"}));
        EXPECT_EQ(s.cc, (std::vector<std::string>{"di@pellam.test"}));
        EXPECT_EQ(s.bcc, (std::vector<std::string>{"ed@pellam.test", "al@pellam.test"}));
        EXPECT_EQ(s.subject, "Lunch");
        // The line break becomes a br element, the angle brackets and the ampersand are escaped,
        // and the apostrophe stays. Order matters: escaping after the line breaks were turned
        // would escape the br element too, and the reader would see it as text.
        EXPECT_EQ(s.body, "Noon?<br/>At &lt;Mo's&gt; &amp; co");
        ASSERT_EQ(s.attachments.size(), 1u);
        EXPECT_EQ(std::get<0>(s.attachments.front()), "menu_1.0");
        EXPECT_EQ(std::get<1>(s.attachments.front()), "menu.txt");
        // An attachment added to an edited draft is written by the engine's
        // update, which leaves its size to the upload.
        if (!c.edits) {
            EXPECT_EQ(std::get<2>(s.attachments.front()), 4);
        }
        if (c.edits) {
            // The same id and an empty Draft folder together show a move: a copy would leave the
            // draft behind or give the Outbox record a new id.
            EXPECT_EQ(s.id, *c.edits) << "the draft itself is sent";
            EXPECT_TRUE(storedIn(kDraftFolderID).empty());
        }
        if (c.original) {
            // The object in the main context may still hold values from before the send.
            // Refreshing it with false drops them, so that replied is read from the store.
            mainContext()->refreshObject(c.original, false);
            EXPECT_TRUE(c.original->replied().value_or(false)) << "the original is marked";
        }

        // The next row starts with an empty Outbox.
        inFreshContext([&](const ContextPtr& context) {
            context->deleteObject(context->existingObjectWithID(s.id));
            ASSERT_TRUE(context->save().ok());
        });
        driver_->drain();
    }
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "send_mail"), std::ptrdiff_t(cases.size()));
}

TEST_F(ComposeSaveTest, AKeptMessageIsStoredInDraftWithItsTypeAndNoSubjectForThePlaceholder) {
    auto inInbox = storeMessage("Inbox", "m-inbox");
    auto screen = present(ZPForwardMessageViewController::initWithForwardedMessage(inInbox));
    // Forward's subject is filled in: clearing it leaves the placeholder.
    screen->setMessageSubject("");
    // A cleared subject shows the placeholder's words in the same label as a real one, and the tag
    // is what tells the two apart. The stored subject below must be "" and not those words.
    ASSERT_EQ(screen->subjectLabel().tag(), messagecompose::kSubjectLabelTagPlaceholder);
    screen->bccTokenView().addLozengeWithEmail("ed@pellam.test");
    keep(*screen);
    ASSERT_TRUE(closes());

    const auto drafts = storedIn(kDraftFolderID);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].subject, "");
    // The low three bits carry the kind of message, 1, 2 or 4, and a kept draft may have other
    // bits set beside them, so only these three are compared: 4 is a forward.
    EXPECT_EQ(drafts[0].type & 7u, 4u);
    EXPECT_EQ(drafts[0].refFid, "Inbox");
    EXPECT_EQ(drafts[0].refMid, "m-inbox");
    EXPECT_EQ(drafts[0].from, kSessionUser);
    EXPECT_TRUE(drafts[0].to.empty());
    EXPECT_EQ(drafts[0].bcc, std::vector<std::string>{"ed@pellam.test"});
    EXPECT_EQ(screen->messageManagedObjectID(), drafts[0].id);
    EXPECT_TRUE(storedIn(kOutboxFolderID).empty());
}

// ---- the body, kept and reopened ----------------------------------------------------------------

TEST_F(ComposeSaveTest, AKeptBodyReopensAsTyped) {
    // The signature holds characters that HTML has to escape, and a new message opens with it in
    // the body, so the last row takes it through the same round trip as typed text.
    account_->setEnableSig(true);
    account_->setSignature(std::string("Alex <a@b> & co"));
    ASSERT_TRUE(mainContext()->save().ok());
    struct Case {
        // "<signature>" in typed is a marker and not text to type: that row leaves the body as it
        // opened. An empty string types nothing either, but there the body is emptied first.
        std::string what, typed;
        // The stored form, where the row pins it.
        std::optional<std::string> html;
    };
    const std::vector<Case> cases = {
        {"a less-than sign", "a<b", "a&lt;b"},
        {"an ampersand", "x & y", "x &amp; y"},
        {"markup typed as text", "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"three line breaks", "one\n\n\ntwo", "one<br/><br/><br/>two"},
        {"non-ASCII", "Grüße, 東京 — ok", "Grüße, 東京 — ok"},
        {"nothing typed", "", ""},
        {"the signature only", "<signature>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = presentNew();
        screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
        if (c.typed != "<signature>") {
            screen->bodyFieldView().setupBodyText("");
            if (!c.typed.empty()) typeBody(*screen, c.typed);
        }
        // What the field shows now is the measure for the reopened draft, so the test covers both
        // directions, from text to stored HTML and back. "a<b" is stored with its sign escaped,
        // and the reopened field must show "a<b" again.
        const std::string shown = screen->bodyFieldView().bodyText();
        if (c.typed == "<signature>") {
            ASSERT_NE(shown.find("Alex <a@b> & co"), std::string::npos);
        }
        keep(*screen);
        ASSERT_TRUE(closes());

        const auto drafts = storedIn(kDraftFolderID);
        ASSERT_EQ(drafts.size(), 1u);
        if (c.html) {
            EXPECT_EQ(drafts[0].body, *c.html);
        }
        // Line breaks are stored as br elements alone; a raw newline left beside one could come
        // back as a second break.
        EXPECT_EQ(drafts[0].body.find('\n'), std::string::npos);

        auto reopened =
            present(std::make_shared<ZPMessageComposeViewController>(inMainContext(drafts[0].id)));
        EXPECT_EQ(reopened->bodyFieldView().bodyText(), shown);
        closeUnsaved();
        inFreshContext([&](const ContextPtr& context) {
            context->deleteObject(context->existingObjectWithID(drafts[0].id));
            ASSERT_TRUE(context->save().ok());
        });
        driver_->drain();
    }
}

// ---- checks and alerts ----------------------------------------------------------------------------

TEST_F(ComposeSaveTest, SendIsRefusedWhileAnAddressCannotBeDeliveredToAndTheSubjectAlertCanSendAnyway) {
    struct Case {
        std::string what;
        bool typoInTo;
        // What is done about the typo once Send named it: nothing, or a tap
        // on its lozenge and the reason alert's Remove.
        bool removeTypo;
        int subjectAnswer;  // 0 stays, 1 sends
    };
    // The rows stop at different points. While the typo stands, the row ends before the subject
    // alert, so its subjectAnswer goes unused. Once the typo is removed, or where there is none,
    // the empty subject is the next thing that holds up Send.
    const std::vector<Case> cases = {
        {"an undeliverable address: named, nothing sent", true, false, 1},
        {"an undeliverable address removed: sent to the others", true, true, 1},
        {"no subject, Cancel", false, false, 0},
        {"no subject, Send", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = presentNew();
        screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
        screen->ccTokenView().addLozengeWithEmail("di@pellam.test");
        typeBody(*screen, "hi");
        if (c.typoInTo) {
            ASSERT_TRUE(screen->toTokenView().becomeFirstResponder());
            // The text is pasted without a Return or a comma after it, so it is still being typed
            // when Send is tapped; the send has to take it up and refuse it.
            ASSERT_TRUE(driver_->paste("bo at pellam"));
            tapSend(*screen);
            const auto refused = ui::AlertView::visibleAlert();
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->title(), localized("kUndeliverableRecipientsTitle"));
            EXPECT_NE(refused->message().find("\"bo at pellam\""), std::string::npos) << refused->message();
            ASSERT_EQ(refused->numberOfButtons(), 1);
            ASSERT_TRUE(driver_->tapAlertButton(0));
            EXPECT_TRUE(composeShows());
            EXPECT_TRUE(storedIn(kOutboxFolderID).empty());
            EXPECT_EQ(screen->undeliverableAddresses(), std::vector<std::string>{"bo at pellam"});
            if (!c.removeTypo) {
                // Sending again changes nothing while it stands.
                tapSend(*screen);
                ASSERT_TRUE(ui::AlertView::visibleAlert());
                EXPECT_EQ(ui::AlertView::visibleAlert()->title(), localized("kUndeliverableRecipientsTitle"));
                closeUnsaved();
                EXPECT_TRUE(storedIn(kOutboxFolderID).empty());
                continue;
            }
            driver_->tap(*screen->toTokenView().lozenges().back());
            driver_->drain();
            const auto reason = ui::AlertView::visibleAlert();
            ASSERT_TRUE(reason) << "no reason on tap";
            EXPECT_EQ(reason->title(), "bo at pellam");
            EXPECT_EQ(reason->message(), localized("kAddressFaultShape"));
            ASSERT_TRUE(driver_->tapAlertButton(2));  // Remove
            EXPECT_TRUE(screen->undeliverableAddresses().empty());
        }
        tapSend(*screen);
        const auto alert = ui::AlertView::visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), localized("kNoSubjectTitle"));
        EXPECT_EQ(alert->message(), localized("kEmptySubjectFound"));
        ASSERT_TRUE(driver_->tapAlertButton(c.subjectAnswer));

        if (c.subjectAnswer == 0) {
            EXPECT_TRUE(composeShows());
            EXPECT_FALSE(ui::AlertView::visibleAlert());
            EXPECT_TRUE(storedIn(kOutboxFolderID).empty());
            EXPECT_EQ(screen->bodyFieldView().bodyText(), "hi");
            closeUnsaved();
            continue;
        }
        EXPECT_FALSE(ui::AlertView::visibleAlert()) << "no second alert";
        ASSERT_TRUE(closes());
        const auto outbox = storedIn(kOutboxFolderID);
        ASSERT_EQ(outbox.size(), 1u);
        EXPECT_EQ(outbox[0].to, std::vector<std::string>{"ann@pellam.test"});
        EXPECT_EQ(outbox[0].cc, std::vector<std::string>{"di@pellam.test"});
        EXPECT_EQ(outbox[0].subject, "");
        inFreshContext([&](const ContextPtr& context) {
            context->deleteObject(context->existingObjectWithID(outbox[0].id));
            ASSERT_TRUE(context->save().ok());
        });
        driver_->drain();
    }
}

// What leaves for the savers: a domain typed in its own script in its ASCII
// form (the lozenge keeps what was typed); an address that cannot be
// delivered to, kept in a draft exactly as written; and the address still
// being typed when Cancel is tapped, which makes the message changed and is
// kept with it.
TEST_F(ComposeSaveTest, AddressesReachTheSaversAsTheyLeaveTheClient) {
    {
        SCOPED_TRACE("sent");
        auto screen = presentNew();
        ASSERT_TRUE(screen->toTokenView().becomeFirstResponder());
        ASSERT_TRUE(driver_->paste("info@müller.de, admin@пример.рф"));
        ASSERT_EQ(screen->toTokenView().lozenges().size(), 2u);
        // The lozenge's name keeps the address as it was typed, while the stored one below has its
        // domain in ASCII: "müller.de" becomes "xn--mller-kva.de". The part before the at sign is
        // the same in both.
        EXPECT_EQ(screen->toTokenView().lozenges()[0]->recipientInfo().name,
                  std::optional<std::string>("info@müller.de"));
        screen->setMessageSubject("IDN");
        tapSend(*screen);
        ASSERT_TRUE(closes());
        const auto outbox = storedIn(kOutboxFolderID);
        ASSERT_EQ(outbox.size(), 1u);
        EXPECT_EQ(outbox[0].to,
                  (std::vector<std::string>{"info@xn--mller-kva.de", "admin@xn--e1afmkfd.xn--p1ai"}));
    }
    {
        SCOPED_TRACE("kept");
        auto screen = presentNew();
        // Send would be refused for this address, but a draft takes it unchanged, and the reopened
        // draft lists it as undeliverable again.
        screen->toTokenView().addLozengeWithEmail("o'brien@example");
        screen->expandCcBcc();
        driver_->drain();
        ASSERT_TRUE(screen->ccTokenView().becomeFirstResponder());
        ASSERT_TRUE(driver_->paste("bob@example.com"));  // no Return, no comma
        keep(*screen);
        ASSERT_TRUE(closes());
        const auto drafts = storedIn(kDraftFolderID);
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_EQ(drafts[0].to, std::vector<std::string>{"o'brien@example"});
        EXPECT_EQ(drafts[0].cc, std::vector<std::string>{"bob@example.com"});

        auto reopened =
            present(std::make_shared<ZPMessageComposeViewController>(inMainContext(drafts[0].id)));
        EXPECT_EQ(reopened->undeliverableAddresses(), std::vector<std::string>{"o'brien@example"});
        ASSERT_EQ(reopened->ccTokenView().lozenges().size(), 1u);
        EXPECT_EQ(reopened->ccTokenView().lozenges()[0]->email(), "bob@example.com");
        closeUnsaved();
    }
    {
        SCOPED_TRACE("only an address typed");
        auto screen = presentNew();
        // With the body emptied, the address still being typed is the only thing entered, so
        // nothing else can be the reason for the draft sheet.
        screen->bodyFieldView().setupBodyText("");
        ASSERT_TRUE(screen->toTokenView().becomeFirstResponder());
        ASSERT_TRUE(driver_->paste("kim@example.com"));
        screen->cancel();
        driver_->drain();
        EXPECT_TRUE(screen->draftActionSheet() && screen->draftActionSheet()->isVisible())
            << "a typed address alone counted as no change";
        closeUnsaved();
    }
}

// ---- the resize sheet ---------------------------------------------------------------------------

TEST_F(ComposeSaveTest, OnlyAnAttachmentOfOneMebibyteOrMoreBringsUpTheResizeSheet) {
    struct Case {
        std::string what;
        std::size_t size;
        bool keep;
        std::optional<int> tag;  // the sheet's, when one comes up
    };
    // One mebibyte is 1024 times 1024, or 1048576 bytes, so the first two rows stand on either
    // side of the limit, and the limit itself already counts as large. The tag tells whether the
    // sheet came up for a send or for a keep.
    const std::vector<Case> cases = {
        {"one byte short, sent", 1048575, false, std::nullopt},
        {"exactly 1 MiB, sent", 1048576, false, messagecompose::kResizeBeforeSendActionSheetTag},
        {"exactly 1 MiB, kept", 1048576, true, messagecompose::kResizeBeforeDraftActionSheetTag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = presentNew();
        screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
        screen->setMessageSubject("Scan");
        // Neither the name nor the content is that of a picture: the size alone brings up the
        // sheet.
        screen->attachments().collection()->setValueForKey(
            ZPAttachmentInCompose::attachmentWithFilename("scan.bin", "", Bytes(c.size, 7)), "scan_1.0");
        // Rows with a sheet run this twice: cancelling the sheet drops the send or keep
        // altogether, so it has to be started again from its button.
        const auto act = [&] {
            if (c.keep)
                keep(*screen);
            else
                tapSend(*screen);
        };
        act();
        const std::string folder = c.keep ? kDraftFolderID : kOutboxFolderID;
        if (c.tag) {
            auto sheet = screen->resizeImageActionSheet();
            ASSERT_TRUE(sheet && sheet->isVisible());
            EXPECT_EQ(sheet->tag(), *c.tag);
            // Cancelling it neither sends nor closes.
            tapSheetButton(*sheet, sheet->cancelButtonIndex());
            EXPECT_TRUE(composeShows());
            EXPECT_FALSE(screen->resizeImageActionSheet());
            EXPECT_TRUE(storedIn(folder).empty());
            act();
            sheet = screen->resizeImageActionSheet();
            ASSERT_TRUE(sheet && sheet->isVisible());
            // The title is checked so that the tap is sure to choose the actual size. That choice
            // leaves the bytes alone, which is why the stored size must equal c.size.
            ASSERT_EQ(sheet->buttonTitleAtIndex(2), localized("kPictureResizerActualSize"));
            tapSheetButton(*sheet, 2);
        } else {
            EXPECT_FALSE(screen->resizeImageActionSheet());
        }
        ASSERT_TRUE(closes());
        const auto stored = storedIn(folder);
        ASSERT_EQ(stored.size(), 1u);
        ASSERT_EQ(stored[0].attachments.size(), 1u);
        EXPECT_EQ(std::get<2>(stored[0].attachments[0]), std::int64_t(c.size)) << "unchanged";
        inFreshContext([&](const ContextPtr& context) {
            context->deleteObject(context->existingObjectWithID(stored[0].id));
            ASSERT_TRUE(context->save().ok());
        });
        driver_->drain();
    }
}

// ---- when the screen closes ---------------------------------------------------------------------

TEST_F(ComposeSaveTest, TheScreenClosesOnlyOnceTheMessageIsStoredAndASecondTapStoresNothingMore) {
    for (const bool draft : {false, true}) {
        SCOPED_TRACE(draft ? "keep" : "send");
        auto screen = presentNew();
        screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
        screen->setMessageSubject(draft ? "Kept" : "Sent");
        const std::string folder = draft ? kDraftFolderID : kOutboxFolderID;
        // Holds up the saver this row uses before the tap, so that the screen can be looked at in
        // the middle of a save. It is local to the row, so a failed ASSERT releases the queue too.
        BlockedQueue saver(draft ? mailprocessing::ZPFolderProcessor::saveDraftQueue()
                                 : mailprocessing::ZPFolderProcessor::messageSendQueue());
        if (draft)
            keep(*screen);
        else
            tapSend(*screen);
        ASSERT_TRUE(screen->isSaving());
        // The work shows: a spinner beside Send, both buttons off, and past
        // half a second the busy overlay over the whole screen.
        ASSERT_TRUE(screen->savingSpinner());
        EXPECT_TRUE(screen->savingSpinner()->isAnimating());
        EXPECT_EQ(screen->navigationItem().rightBarButtonItems().size(), 2u);
        EXPECT_FALSE(screen->navigationItem().leftBarButtonItem()->isEnabled());
        // The overlay is due after half a second. At 0.4 seconds it must be absent, and the twelve
        // steps of 0.05 below bring the time to 1.0, where it must show.
        driver_->advance(0.4);
        EXPECT_FALSE(screen->isSavingOverlayShown());
        // While the save waits the screen stays, and no tap starts another.
        for (int i = 0; i < 12; ++i) driver_->advance(0.05);
        EXPECT_TRUE(screen->isSavingOverlayShown());
        EXPECT_TRUE(composeShows());
        EXPECT_FALSE(screen->navigationItem().rightBarButtonItem()->isEnabled());
        // These calls go past the disabled buttons straight to the screen's methods, so the
        // methods themselves have to refuse while a save is running.
        screen->send();
        screen->saveDraft();
        screen->cancel();
        driver_->drain();
        EXPECT_TRUE(composeShows());
        EXPECT_TRUE(ui::ActionSheet::visibleActionSheets().empty());

        saver.release();
        // The wait ends at whichever comes first, the screen closing or the record appearing. If
        // the screen closed ahead of the store, the count on the next line would be 0 and fail.
        ASSERT_TRUE(until([&] { return !composeShows() || !storedIn(folder).empty(); }));
        EXPECT_EQ(storedIn(folder).size(), 1u) << "stored by the time the screen goes";
        ASSERT_TRUE(closes());
        driver_->drain();
        // Read again after everything has been drained, when a second save started by the extra
        // calls would have left its record.
        const auto stored = storedIn(folder);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_TRUE(storedIn(draft ? kOutboxFolderID : kDraftFolderID).empty());
        inFreshContext([&](const ContextPtr& context) {
            context->deleteObject(context->existingObjectWithID(stored[0].id));
            ASSERT_TRUE(context->save().ok());
        });
    }
}

TEST_F(ComposeSaveTest, AFailedLocalSaveKeepsTheScreenAndItsTextWithAnAlertAndSendWorksAgain) {
    for (const bool draft : {false, true}) {
        SCOPED_TRACE(draft ? "keep" : "send");
        auto screen = presentNew();
        screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
        typeSubject(*screen, "Report");
        typeBody(*screen, "All <done>");
        {
            // The full disk lasts only for this block; the reads of the store and the second send
            // after it need one that works.
            test::DiskFaultScope full;
            test::DiskFaults::fillStore();
            if (draft)
                keep(*screen);
            else
                tapSend(*screen);
            ASSERT_TRUE(until([&] { return ui::AlertView::visibleAlert() != nullptr; }));
            // Shows that a write to the store really failed, so the alert is not there for some
            // other refusal.
            EXPECT_GT(test::DiskFaults::storeFailures(), 0);
        }
        EXPECT_EQ(ui::AlertView::visibleAlert()->message(), localized(messagecompose::kComposeSaveFailedKey));
        EXPECT_TRUE(composeShows());
        // The screen must be back as it was before the tap: no save running, no overlay or moving
        // spinner, a single item on the right, Cancel enabled, and the body, subject and recipient
        // untouched, so that the user can try again without retyping.
        EXPECT_FALSE(screen->isSaving());
        EXPECT_FALSE(screen->isSavingOverlayShown());
        EXPECT_FALSE(screen->savingSpinner() && screen->savingSpinner()->isAnimating());
        EXPECT_EQ(screen->navigationItem().rightBarButtonItems().size(), 1u);
        EXPECT_TRUE(screen->navigationItem().leftBarButtonItem()->isEnabled());
        EXPECT_EQ(screen->bodyFieldView().bodyText(), "All <done>");
        EXPECT_EQ(screen->subjectForSaving(), "Report");
        EXPECT_EQ(screen->toTokenView().lozenges().size(), 1u);
        EXPECT_TRUE(storedIn(kOutboxFolderID).empty());
        EXPECT_TRUE(storedIn(kDraftFolderID).empty());
        ASSERT_TRUE(driver_->tapAlertButton(0));

        EXPECT_TRUE(screen->navigationItem().rightBarButtonItem()->isEnabled());
        // Both rounds try again with Send, the one that first kept a draft too, so the record is
        // looked for in the Outbox each time.
        tapSend(*screen);
        ASSERT_TRUE(closes());
        const auto outbox = storedIn(kOutboxFolderID);
        ASSERT_EQ(outbox.size(), 1u);
        EXPECT_EQ(outbox[0].body, "All &lt;done&gt;");
        EXPECT_EQ(outbox[0].subject, "Report");
        inFreshContext([&](const ContextPtr& context) {
            context->deleteObject(context->existingObjectWithID(outbox[0].id));
            ASSERT_TRUE(context->save().ok());
        });
        driver_->drain();
    }
}

// A forward whose carried file has gone from this device (the service holds
// no part of it, and its kept copy was removed) cannot be stored: the alert
// names the file instead of the general failure and offers to remove it;
// removed, the message goes as the user asked, without it. Cancel keeps
// everything as it was.
TEST_F(ComposeSaveTest, ACarriedFileThatHasGoneIsNamedAndRemovingItLetsTheMessageGo) {
    for (const bool draft : {false, true}) {
        SCOPED_TRACE(draft ? "keep" : "send");
        auto original = storeMessage("Inbox", draft ? "m-kept" : "m-sent");
        for (const char* name : {"notes.txt", "plan.pdf"}) {
            auto a = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(mainContext());
            a->setName(std::string(name));
            a->setMimeType(std::string("text/plain"));
            // The ids differ between the two rounds, so the copy of notes.txt cached in the first
            // cannot stand in for the one the second needs.
            a->setComposeId(std::string(name) + (draft ? "-kept" : "-sent"));
            original->addAttachmentsObject(a);
        }
        ASSERT_TRUE(mainContext()->save().ok());
        // Only the first file's copy is still here.
        const std::string kept = std::string("notes.txt") + (draft ? "-kept" : "-sent");
        // With notes.txt cached and plan.pdf not, one of the two files is missing, and the alert
        // has to name that one and leave the other out.
        ASSERT_TRUE(AttachmentLocalCache::cacheDataLocally(kept, Bytes{'n'}).ok());
        auto screen = present(ZPForwardMessageViewController::initWithForwardedMessage(original));
        screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
        // Both files come along into the forward, the missing one included: its loss comes to
        // light only when the message is to be stored.
        ASSERT_EQ(screen->attachments().collection()->attachmentData().size(), 2u);

        const auto attempt = [&] {
            if (draft)
                keep(*screen);
            else
                tapSend(*screen);
            ASSERT_TRUE(until([&] { return ui::AlertView::visibleAlert() != nullptr; }));
        };
        attempt();
        auto alert = ui::AlertView::visibleAlert();
        EXPECT_EQ(alert->title(), localized(messagecompose::kCarriedFileGoneTitleKey));
        EXPECT_NE(alert->message().find("\"plan.pdf\""), std::string::npos) << alert->message();
        EXPECT_EQ(alert->message().find("notes.txt"), std::string::npos) << alert->message();
        ASSERT_EQ(alert->numberOfButtons(), 2);
        EXPECT_EQ(alert->buttonTitleAtIndex(1), localized(messagecompose::kRemoveAttachmentButtonTitleKey));
        // Return cancels: removing drops what was attached, and sends.
        EXPECT_EQ(alert->defaultButtonIndex(), alert->cancelButtonIndex());
        // Return presses the default button, which is Cancel here. Nothing is stored and both
        // attachments stay, so the next attempt meets the same alert.
        ASSERT_TRUE(driver_->key(ui::KeyPress::Key::Return));
        ASSERT_TRUE(until([&] { return ui::AlertView::visibleAlert() == nullptr; }));
        EXPECT_TRUE(composeShows());
        EXPECT_EQ(screen->attachments().collection()->attachmentData().size(), 2u);
        EXPECT_TRUE(storedIn(draft ? kDraftFolderID : kOutboxFolderID).empty());

        attempt();
        // One tap is enough: removing the file carries on with the send or keep that had been
        // stopped, without the user asking for it again.
        ASSERT_TRUE(driver_->tapAlertButton(1));  // Remove Attachment
        ASSERT_TRUE(closes());
        const auto stored = storedIn(draft ? kDraftFolderID : kOutboxFolderID);
        ASSERT_EQ(stored.size(), 1u);
        ASSERT_EQ(stored[0].attachments.size(), 1u);
        EXPECT_EQ(std::get<1>(stored[0].attachments[0]), "notes.txt");
        inFreshContext([&](const ContextPtr& context) {
            context->deleteObject(context->existingObjectWithID(stored[0].id));
            ASSERT_TRUE(context->save().ok());
        });
        driver_->drain();
    }
}

TEST_F(ComposeSaveTest, TheKeptDraftsIdReachesTheScreenOnTheMainQueue) {
    auto screen = presentNew();
    screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
    // The save waits until the tap is over, so it cannot be answered on
    // the main queue the tap drains.
    BlockedQueue saver(mailprocessing::ZPFolderProcessor::saveDraftQueue());
    keep(*screen);
    ASSERT_TRUE(screen->isSaving());
    // Once the saver's queue has run past the save, its answer has been
    // given; the screen hears it only when the main queue runs.
    std::atomic<bool> past{false};
    // Queued behind the save on the same queue, this block sets the flag only after the save has
    // run, given that the queue works through its blocks in order.
    mailprocessing::ZPFolderProcessor::saveDraftQueue()->async([&] { past = true; });
    saver.release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The wait only sleeps. Driving the screen here would run the main queue and deliver the
    // answer, and the check below that no id has arrived yet would fail or prove nothing.
    while (!past && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(past);
    EXPECT_FALSE(screen->messageManagedObjectID()) << "written off the main queue";
    ASSERT_TRUE(closes());
    const auto drafts = storedIn(kDraftFolderID);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(screen->messageManagedObjectID(), drafts[0].id);
}

TEST_F(ComposeSaveTest, KeepingAReopenedDraftTwiceLeavesOneRecord) {
    auto screen = presentNew();
    screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
    typeBody(*screen, "first");
    keep(*screen);
    ASSERT_TRUE(closes());
    const auto first = storedIn(kDraftFolderID);
    ASSERT_EQ(first.size(), 1u);

    for (const std::string more : {" second", " third"}) {
        SCOPED_TRACE(more);
        // Each round opens the record of the first keep again, and its id must stay the same: a
        // keep that inserted a new record would leave two drafts or give the screen another id.
        auto reopened = present(std::make_shared<ZPMessageComposeViewController>(inMainContext(first[0].id)));
        ASSERT_TRUE(reopened->isDraft());
        typeBody(*reopened, more);
        reopened->ccTokenView().addLozengeWithEmail("di@pellam.test");
        keep(*reopened);
        ASSERT_TRUE(closes());
        EXPECT_EQ(reopened->messageManagedObjectID(), first[0].id);
        const auto drafts = storedIn(kDraftFolderID);
        ASSERT_EQ(drafts.size(), 1u);
        EXPECT_EQ(drafts[0].id, first[0].id);
        // A reopened draft's caret is at the start of its text.
        EXPECT_EQ(drafts[0].body.rfind(more, 0), 0u) << drafts[0].body;
        EXPECT_EQ(drafts[0].to, std::vector<std::string>{"ann@pellam.test"});
    }
    // Both rounds add the same Cc address, and the draft ends up holding it twice: duplicates are
    // not taken out on the way to the store.
    EXPECT_EQ(storedIn(kDraftFolderID)[0].cc, (std::vector<std::string>{"di@pellam.test", "di@pellam.test"}));
}

// ---- the tablet's detail pane ----------------------------------------------------------------------

TEST_F(ComposeSaveTest, OnATabletThePaneLeavesASentDraftAndShowsTheSelectionAgainAfterKeeping) {
    const PadIdiom pad;
    environment_->pad = true;
    RecordingSelection pane;
    list_->setSelectionDelegate(&pane);
    auto inInbox = seed("Inbox", 2, {});
    show("Inbox");
    list_->setSelectedMessage(inInbox[1]);
    const std::string selected = inInbox[1]->mid().value_or("");

    struct Case {
        std::string what;
        bool editsDraft, keeps;
        std::vector<std::string> heard;
    };
    // Only sending an edited draft moves the pane to the first message, since that draft has left
    // the Draft folder and can no longer be shown there. A new message that is sent tells the pane
    // nothing, and a keep of either kind shows the selected message once.
    const std::vector<Case> cases = {
        {"a new message sent", false, false, {}},
        {"an edited draft sent", true, false, {"first"}},
        {"a new message kept", false, true, {"show " + selected}},
        {"an edited draft kept", true, true, {"show " + selected}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<ZPMessageComposeViewController> screen;
        if (c.editsDraft) {
            auto kept = storeMessage(kDraftFolderID, "m-draft-" + c.what.substr(0, 3));
            kept->setMsgType(kZPMessageTypeNew | kZPMessageTypeDraftSave);
            kept->setDraft(true);
            ASSERT_TRUE(mainContext()->save().ok());
            screen = present(std::make_shared<ZPMessageComposeViewController>(kept));
        } else {
            screen = presentNew();
        }
        screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
        screen->setMessageSubject("Pane");
        // Opening the screen may already have told the pane something, so the log is emptied just
        // before the tap.
        pane.heard.clear();
        if (c.keeps)
            keep(*screen);
        else
            tapSend(*screen);
        ASSERT_TRUE(closes());
        driver_->drain();
        EXPECT_EQ(pane.heard, c.heard);
    }

    // Without a folder on the list, keeping tells the pane nothing.
    list_->setCurrentFolder(nullptr);
    driver_->drain();
    auto screen = presentNew();
    screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
    pane.heard.clear();
    keep(*screen);
    ASSERT_TRUE(closes());
    driver_->drain();
    EXPECT_TRUE(pane.heard.empty());
}

TEST_F(ComposeSaveTest, OnAPhoneNothingIsToldToADetailPane) {
    RecordingSelection pane;
    list_->setSelectionDelegate(&pane);
    seed("Inbox", 1, {});
    show("Inbox");
    // Sending an edited draft is the case that makes a tablet's pane load the first message;
    // without the tablet idiom the same steps must tell it nothing.
    auto kept = storeMessage(kDraftFolderID, "m-draft");
    auto screen = present(std::make_shared<ZPMessageComposeViewController>(kept));
    screen->setMessageSubject("Phone");
    screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
    tapSend(*screen);
    ASSERT_TRUE(closes());
    driver_->drain();
    EXPECT_TRUE(pane.heard.empty());
}

}  // namespace
}  // namespace pellam

// ---- pictures ---------------------------------------------------------------------------------------

// Last: Qt's keyword macros would clash with names in the headers above.
#include <QImage>

#include "platform/uigfx/QtImage.h"

namespace pellam {
namespace {

ui::ImagePtr testPicture(int width, int height) {
    QImage pixels(width, height, QImage::Format_ARGB32);
    pixels.fill(qRgba(40, 120, 200, 128));
    return ui::imageFromQImage(pixels);
}

// The photo library as the person answers it.
struct ScriptedChooser : ui::ImageChooser {
    // The callback is kept and not called at once, so the test decides when the answer comes, as
    // with a person who takes time to choose. A new request replaces the one kept here.
    std::function<void(ui::ImageChoice)> pending;
    int asked = 0;
    void choosePicture(std::function<void(ui::ImageChoice)> done) override {
        ++asked;
        pending = std::move(done);
    }
};

// Keeping waits behind the overlay while a picture is still being prepared,
// then keeps the draft with it; a picture that fails lets the keep go on
// without it.
TEST_F(ComposeSaveTest, KeepingWaitsForAPicturesDataAndKeepsItWithTheDraft) {
    struct Case {
        const char* what;
        bool fails;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"its data comes", false, {"beach.png"}},
        {"it fails", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = presentNew();
        screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
        screen->setMessageSubject("Beach");
        // The id returned for the pending picture is how its data or its failure is matched to it
        // later.
        const std::string id = screen->attachments().addPendingPicture(testPicture(40, 30));
        keep(*screen);
        driver_->drain();
        EXPECT_TRUE(composeShows()) << "waits for the picture";
        EXPECT_TRUE(storedIn(kDraftFolderID).empty());
        if (c.fails) {
            screen->attachments().pictureFailed(id);
        } else {
            screen->attachments().setImageDataForAttachment(testPicture(40, 30), id, "beach.png");
        }
        // There is no second tap: the end of the picture's preparation, good or bad, is what lets
        // the waiting keep go on.
        ASSERT_TRUE(closes());
        const auto drafts = storedIn(kDraftFolderID);
        ASSERT_EQ(drafts.size(), 1u);
        std::vector<std::string> names;
        for (const auto& attachment : drafts[0].attachments) names.push_back(std::get<1>(attachment));
        EXPECT_EQ(names, c.names);
        inFreshContext([&](const ContextPtr& context) {
            context->deleteObject(context->existingObjectWithID(drafts[0].id));
            ASSERT_TRUE(context->save().ok());
        });
        driver_->drain();
    }
}

// The attach button's sheet and what each answer of the photo library
// becomes: a ".png" stays PNG under its name, anything else is JPEG under a
// ".jpg" name; a file that gives no picture is told to the person and
// leaves nothing pending; a cancel leaves nothing. The camera is not there,
// so "Take Photo" is not offered.
TEST_F(ComposeSaveTest, PicturesFromTheLibraryByWhatTheChooserAnswers) {
    auto chooser = std::make_shared<ScriptedChooser>();
    // The chooser is set for the picker as a whole and not for one screen, so it would outlast the
    // test; the last line takes it out again.
    ui::ImagePickerController::setChooser(chooser);
    struct Case {
        const char* what;
        ui::ImageChoice answer;
        std::optional<std::string> stored;  // the entry's name
        std::uint8_t firstByte = 0;
        bool told = false;
    };
    const auto picked = [](const char* name) {
        return ui::ImageChoice::picture({testPicture(40, 30), std::string("file:///p/") + name, name});
    };
    // 0x89 is the first byte of a PNG file and 0xff that of a JPEG, so the byte shows which format
    // was written, whatever the name says. "drawing.PNG" shows that the ending is read without
    // regard to case, the HEIC gets ".jpg", and "hill.jpeg" keeps the ending it has.
    const Case cases[] = {
        {"a PNG", picked("drawing.PNG"), "drawing.PNG", 0x89},
        {"a HEIC", picked("IMG_0001.heic"), "IMG_0001.jpg", 0xff},
        {"a JPEG", picked("hill.jpeg"), "hill.jpeg", 0xff},
        {"a file that is no picture",
         ui::ImageChoice::failed(ui::ImagePickerFailureReason::NotAPicture, "notes.png"), std::nullopt, 0,
         true},
        {"cancelled", ui::ImageChoice::cancelled(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = presentNew();
        screen->toTokenView().addLozengeWithEmail("ann@pellam.test");
        driver_->drain();
        ASSERT_NE(driver_->tap(screen->attachButton()), nullptr);
        driver_->drain();
        auto* sheet = screen->cameraActionSheet();
        ASSERT_TRUE(sheet && sheet->isVisible());
        // Finds a button by its title, so the test does not depend on the order of the buttons; -1
        // means the choice is not offered.
        const auto indexOf = [&](const char* key) {
            for (int i = 0; i < sheet->numberOfButtons(); ++i)
                if (sheet->buttonTitleAtIndex(i) == localized(key)) return i;
            return -1;
        };
        EXPECT_EQ(sheet->title(), "");
        EXPECT_EQ(sheet->tag(), messagecompose::kCameraActionSheetTag);
        EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), localized("kCancelButtonTitle"));
        EXPECT_EQ(indexOf("kTakePhotoButtonTitle"), -1) << "no camera here";
        EXPECT_EQ(sheet->numberOfButtons(), 2);
        ASSERT_GE(indexOf("kChooseFromLibraryButtonTitle"), 0);
        tapSheetButton(*sheet, indexOf("kChooseFromLibraryButtonTitle"));
        ASSERT_EQ(chooser->asked, 1);
        chooser->asked = 0;
        auto answer = std::move(chooser->pending);
        answer(c.answer);
        driver_->drain();

        // Whatever the answer was, nothing may stay pending: a leftover entry would make a later
        // keep wait for data that is not coming.
        EXPECT_FALSE(screen->attachments().hasPendingAttachments());
        EXPECT_TRUE(screen->sendButton()->isEnabled());
        const auto& entries = screen->attachments().collection()->attachmentData();
        if (c.stored) {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries.begin()->second.filename(), *c.stored);
            EXPECT_EQ(entries.begin()->second.data().at(0), c.firstByte);
            EXPECT_EQ(screen->attachmentView().numberOfThumbnails(), 1u);
        } else {
            EXPECT_TRUE(entries.empty());
            EXPECT_EQ(screen->attachmentView().numberOfThumbnails(), 0u);
        }
        const auto alert = ui::AlertView::visibleAlert();
        // Of these answers only the file that is no picture brings an alert; a cancel is the
        // person's own choice and ends silently.
        EXPECT_EQ(alert != nullptr, c.told);
        if (alert) {
            EXPECT_EQ(alert->title(), localized("kPictureNotAddedTitle"));
            alert->dismissWithClickedButtonIndex(0, false);
        }
        closeUnsaved();
    }
    ui::ImagePickerController::setChooser(nullptr);
}

}  // namespace
}  // namespace pellam
