// Writing mail as a person does, on a phone and on a tablet: the list's
// compose button, reply, reply-all and forward from the message screen's
// toolbar (from a search hit too), drafts kept and gone on with, and
// sharing the app from the drawer. Each ends at the service: what it was
// asked to send (the action, the type, the recipients in order, the subject,
// the text and HTML parts, the message answered), and what it then holds.
// No web engine runs: the message screen's body and the quoted original are
// recorded, not drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Common/TypedBody.h"
#include "DataModel/PellamModel.h"
#include "DataModel/RecordAccessors.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageList/ZPMessageListCell.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "Toolbars/ZPMessageViewToolbarUtility.h"
#include "app/ZPComposeScreens.h"
#include "app/ZPViewControllerPresenter.h"
#include "e2e/AppScenario.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SearchDisplayController.h"

namespace pellam::test {
namespace {

using messagecompose::ZPMessageComposeViewController;
using Addresses = std::vector<std::string>;

// These constants both fill the fixtures and stand in the expected lists, which are compared as
// exact strings in exact order. A change of spelling or capitals here therefore changes what the
// screens have to hand on.
constexpr const char* kSam = "sam@pellam.test";
constexpr const char* kKimAddress = "kim@example.test";
constexpr const char* kJoAddress = "jo.park@example.test";

// One send or save request as the service received it.
struct Received {
    // The action is the request's name and the type its "type" parameter: the tests expect "n"
    // with SendMessage, "r" with Reply and "f" with Forward.
    std::string action, type;
    Addresses to, cc, bcc;
    std::string subject, text, html;
    // Optional, so that a request without the key can be told from one that sends an empty string:
    // a new message is checked to have neither.
    std::optional<std::string> oFid, oMid;
    std::vector<std::string> attachments;  // the references, in order
};

// Keeps the order of the list, which the tests compare. Anything that is not an array, such as the
// null that received() passes for a missing key, gives an empty list, and an entry without an
// email gives an empty string.
Addresses emails(const nlohmann::json& list) {
    Addresses out;
    if (list.is_array())
        for (const auto& r : list) out.push_back(r.value("email", ""));
    return out;
}

// Flattens the request's nested JSON into plain fields. A missing key becomes an empty string or
// list, so an incomplete request shows up as a failed comparison in the test that reads it and not
// as an exception here.
Received received(const testservice::RecordedRequest& request) {
    Received r;
    r.action = request.name;
    const auto& p = request.params;
    r.type = p.value("type", "");
    // The key is looked for first because indexing a const JSON object with a missing key is not
    // allowed. The conditional makes a temporary copy, which the const reference keeps alive to
    // the end of the function.
    const auto& m = p.contains("message") ? p["message"] : nlohmann::json::object();
    // The default is a null value, which emails() turns into an empty list.
    r.to = emails(m.value("to", nlohmann::json()));
    r.cc = emails(m.value("cc", nlohmann::json()));
    r.bcc = emails(m.value("bcc", nlohmann::json()));
    r.subject = m.value("subject", "");
    const auto& body = m.contains("simplebody") ? m["simplebody"] : nlohmann::json::object();
    r.text = body.value("text", "");
    r.html = body.value("html", "");
    // Gathers the references alone. A file's bytes are checked on the service's copy of the sent
    // message, not in the request.
    if (body.contains("attachment"))
        for (const auto& a : body["attachment"]) r.attachments.push_back(a.value("attachment", ""));
    // Set when the key is there, even if its value is empty; left unset otherwise.
    if (p.contains("oFid")) r.oFid = p["oFid"].get<std::string>();
    if (p.contains("oMid")) r.oMid = p["oMid"].get<std::string>();
    return r;
}

// The helpers for the screens, the list and the service that the answer and draft fixtures below
// build on. The parameter is the idiom, so a test body runs once as a phone and once as a tablet,
// and branches on pad() where the two differ.
class AppComposeTest : public AppScenarioTest, public ::testing::WithParamInterface<ui::UserInterfaceIdiom> {
  protected:
    bool pad() const { return GetParam() == ui::UserInterfaceIdiom::Pad; }

    // The recording engine goes in before the app starts, so the screens built from then on use
    // it. A fatal failure in here leaves this function alone, which is why the tests wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    void start() {
        useRecordingWebEngine();
        ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));
    }

    // Gives the id under which the service holds the message. The tests use it to find the row,
    // the store's record and the original that an answer names.
    std::string deliver(testservice::Message m, const std::string& fid = kInboxFolderID) {
        return deliverOnService(fid, {std::move(m)}).front();
    }
    // A letter from Sam to the user and Kim, Jo in copy, with a file.
    std::string deliverLetter(const std::string& subject) {
        // The answer tests lean on these values. The user stands in To beside Kim, so a reply to
        // all has someone to leave out: Sam and Kim are expected in To and Jo in Cc. The one file
        // is what a forward has to carry over.
        testservice::Message m;
        m.from = {kSam, "Sam Reed"};
        m.to = {{kEmail, "Alex Doe"}, {kKimAddress, "Kim Lee"}};
        m.cc = {{kJoAddress, "Jo Park"}};
        m.subject = subject;
        m.body = "The original text.";
        m.attachments.push_back({"", "", "route.txt", "text", "plain", "A to B by the coast"});
        return deliver(std::move(m));
    }

    // ---- the compose screen ------------------------------------------------------------
    // On a tablet it comes as a page sheet, whatever its kind.
    std::shared_ptr<ZPMessageComposeViewController> waitForCompose() {
        // Hides the base fixture's function of the same name and adds the check of the style. The
        // check is not fatal, so the screen is still returned, and a null result is left for the
        // caller to test.
        auto shown = AppScenarioTest::waitForCompose();
        if (shown && pad()) {
            EXPECT_EQ(presented()->modalPresentationStyle(), ui::ModalPresentationStyle::PageSheet)
                << shown->className() << " is not shown as a page sheet";
        }
        return shown;
    }

    // The user's fingers and keys on the screen's fields.
    void typeAddresses(ZPMessageComposeTokenView& field, const Addresses& addresses) {
        // The tap gives the field the keyboard before the first address; Return then ends an
        // address, so that the next one starts a lozenge of its own. The function returns nothing
        // because the ASSERT macros need that, and callers wrap it to stop on its failures.
        driver_->tap(field.inputTextField());
        driver_->drain();
        for (const auto& address : addresses) {
            ASSERT_TRUE(driver_->type(address)) << "the field took no typing";
            driver_->key(ui::KeyPress::Key::Return);
            driver_->drain();
        }
    }
    void typeSubject(ZPMessageComposeViewController& c, const std::string& subject) {
        // The tap lands on the subject's outer view while the typing is taken by the text view
        // inside it. Waiting until that view is first responder keeps the first characters from
        // being sent before the editor is open.
        driver_->tap(c.subjectView());
        driver_->drain();
        ASSERT_TRUE(waitUntil([&] { return c.subjectDisplayTextView().isFirstResponder(); }))
            << "a tap on the subject did not open its editor";
        ASSERT_TRUE(driver_->type(subject));
        driver_->drain();
    }
    // Cancel, then the sheet's Save.
    void keepAsDraft(ZPMessageComposeViewController& c) {
        // The sheet comes up for a message that has changed, so something must have been typed
        // before this is called. It returns once compose has closed; whether the draft reached the
        // store and the service is for keptOnService() to wait for.
        tapBarItem(c.navigationItem().leftBarButtonItem());
        ASSERT_TRUE(c.draftActionSheet()) << "no sheet for a changed message";
        ASSERT_TRUE(tapText(localized("kSaveButtonTitle")));
        ASSERT_TRUE(waitForComposeClosed());
    }

    // ---- the message screen --------------------------------------------------------------
    messageview::ZPMessageDetailViewController& screen() {
        // A reference cannot say "none", so a missing screen throws, which the test framework
        // reports as a failure. Code that accepts there being no screen asks messageScreen()
        // first.
        auto* shown = messageScreen();
        if (!shown) throw std::logic_error("no message screen shows");
        return *shown;
    }
    // Takes the position from the store's rows of the folder now shown and hands it to openRow()
    // as the list's row, so the two must be in the same order. An id that is not there gives -1.
    int rowOf(const std::string& mid) {
        const auto rows = storeRows(list().currentFolderID());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].mid == mid) return static_cast<int>(i);
        return -1;
    }
    // The reply button, then the sheet's choice.
    std::shared_ptr<ZPMessageComposeViewController> answerFromToolbar(const std::string& choice) {
        // The checks here are EXPECTs because a function that returns a value cannot use ASSERT.
        // If the sheet or the button is missing the code goes on, and the caller is stopped by its
        // own test of the returned screen.
        tapBarItem(screen().messageViewToolbarUtility().replyBarButtonItem());
        EXPECT_TRUE(waitUntil([] { return !ui::ActionSheet::visibleActionSheets().empty(); }))
            << "no reply sheet";
        EXPECT_TRUE(tapText(choice)) << "the sheet offers no " << choice;
        driver_->drain();
        return waitForCompose();
    }
    // Searches the current folder for `text` and taps the first hit, which
    // must be `mid`'s copy in the search folder.
    void openSearchHit(const std::string& text, const std::string& mid) {
        // Opens the search without animation, so that the keys sent next find the search field
        // ready.
        auto& search = *list().searchDisplayController();
        search.setActive(true, false);
        driver_->drain();
        // Counted before the search is sent. The wait below looks at the results after this number
        // has risen, so rows left from an earlier search cannot pass for the answer to this one.
        const std::size_t searches = service_->requestCount("SearchMessages");
        // Selects what the field already holds, so that the paste replaces it and does not add to
        // it.
        driver_->key(ui::KeyPress::Key::SelectAll);
        ASSERT_TRUE(driver_->paste(text));
        ASSERT_TRUE(driver_->key(ui::KeyPress::Key::Return));
        ZPMessageListCell* hit = nullptr;
        // The cell is asked for again at each turn, because the table may rebuild its cells as
        // results arrive. The pointer used afterwards is the one from the turn that succeeded.
        ASSERT_TRUE(waitUntil([&] {
            if (service_->requestCount("SearchMessages") <= searches) return false;
            hit = dynamic_cast<ZPMessageListCell*>(
                search.searchResultsTableView().cellForRowAtIndexPath({0, 0}));
            return hit && hit->message() && hit->message()->mid() == mid;
        })) << "the search did not find "
            << mid;
        // Held on its own because the cell may show something else after the tap. The wait below
        // compares the opened screen's message with this very record.
        const auto copy = hit->message();
        // A hit has the mid of the original but lives in the search folder. That is what makes the
        // later checks of oFid worth having: an answer has to name the Inbox and not the folder of
        // the record on screen.
        ASSERT_EQ(copy->folder()->fid(), kSearchFolderID) << "the hit is not the search folder's copy";
        list().searchBar()->resignFirstResponder();
        driver_->drain();
        driver_->tap(*hit);
        driver_->drain();
        // Waits for the screen to have appeared as well as for its message, so that the next tap
        // on its toolbar does not fall into the middle of the transition.
        ASSERT_TRUE(waitUntil([&] {
            auto* s = messageScreen();
            return s && s->message() == copy && s->appearState() == ui::ViewController::AppearState::Appeared;
        })) << "the hit did not open";
    }

    // ---- the service -------------------------------------------------------------------
    std::vector<Received> sends() {
        // SaveMessage is left out, so keeping a draft does not move the counts that waitForSend()
        // works with. The requests stay in the order in which the service lists them, so the last
        // is the newest.
        std::vector<Received> out;
        for (const auto& r : service_->requests())
            if (r.name == "SendMessage" || r.name == "Reply" || r.name == "Forward")
                out.push_back(received(r));
        return out;
    }
    // Waits for the `count`-th send request and for its message in the
    // service's Sent; gives that request.
    Received waitForSend(std::size_t count, const std::string& subject) {
        // Three things must hold: enough requests, a message of that subject in the service's
        // Sent, and no row left in the app's Outbox. The first asks for at least `count`, so that
        // one send too many ends the wait and is then reported by the exact comparison below.
        EXPECT_TRUE(waitUntil([&] {
            return sends().size() >= count && !serviceMessage(kSentFolderID, subject).mid.empty() &&
                   storeRows(kOutboxFolderID).empty();
        })) << "send "
            << count << " (" << subject << ") never reached Sent; sends: " << sends().size();
        const auto all = sends();
        EXPECT_EQ(all.size(), count) << "a send went more than once";
        // The checks above do not stop the function, so the list may be empty here, and back() on
        // an empty list would be undefined.
        return all.empty() ? Received{} : all.back();
    }
    // Gives a copy, made while the mailbox is held. With several messages of the subject the last
    // one visited wins; with none the result is a default message, whose empty mid the waits read
    // as "not there yet".
    testservice::Message serviceMessage(const std::string& fid, const std::string& subject) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            testservice::Message found;
            mailbox.account(kEmail)->folder(fid)->forEach([&](const testservice::Message& m) {
                if (m.subject == subject) found = m;
            });
            return found;
        });
    }
    // Tells one message from two, which serviceMessage() cannot. The tests use it where a message
    // must be there once or must be gone.
    std::size_t serviceCount(const std::string& fid, const std::string& subject) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            std::size_t n = 0;
            mailbox.account(kEmail)->folder(fid)->forEach([&](const testservice::Message& m) {
                if (m.subject == subject) ++n;
            });
            return n;
        });
    }
    // The copy is taken inside the callback, so no pointer into the mailbox leaves it. An unknown
    // id gives a default message.
    testservice::Message serviceMessageByMid(const std::string& fid, const std::string& mid) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            const auto* m = mailbox.account(kEmail)->folder(fid)->find(mid);
            return m ? *m : testservice::Message{};
        });
    }
    // The app's side of serviceCount(): how many rows of the store's folder have the subject.
    std::size_t storeCount(const std::string& fid, const std::string& subject) {
        const auto rows = storeRows(fid);
        return static_cast<std::size_t>(
            std::count_if(rows.begin(), rows.end(), [&](const Row& r) { return r.subject == subject; }));
    }
};

// ---- a new message -----------------------------------------------------------------------

TEST_P(AppComposeTest, ANewMessageFromTheListsComposeButtonReachesTheServiceAsTyped) {
    ASSERT_NO_FATAL_FAILURE(start());
    tapBarItem(list().navigationItem().rightBarButtonItem());
    auto c = waitForCompose();
    ASSERT_TRUE(c);
    // The plain compose screen and not one of its variants for replies, forwards or prefilled
    // mail, which the other tests tell apart in the same way.
    EXPECT_EQ(c->className(), "ZPMessageComposeViewController");
    ASSERT_NO_FATAL_FAILURE(typeAddresses(c->toTokenView(), {kKimAddress, kJoAddress}));
    // Cc and Bcc start folded, so they have to be opened before a tap can reach their fields.
    driver_->tap(c->expandCcBccButton());
    driver_->drain();
    ASSERT_NO_FATAL_FAILURE(typeAddresses(c->ccTokenView(), {kSam}));
    ASSERT_NO_FATAL_FAILURE(typeAddresses(c->bccTokenView(), {"hidden@example.test"}));
    // The subject has markup characters too. It is expected to arrive as typed, since escaping
    // belongs to the HTML part alone.
    ASSERT_NO_FATAL_FAILURE(typeSubject(*c, "Lunch: a<b & c"));
    // Text with what markup would take for its own.
    ASSERT_NO_FATAL_FAILURE(typeBody(*c, "a<b & c>d\n<b>not bold</b>\n\nbye"));
    // Read back from the field and used as the expected text from here on. The check after it asks
    // that the typed words are contained, not that they are everything, so the field may hold more
    // than was typed.
    const std::string typed = c->bodyFieldView().bodyText();
    EXPECT_NE(typed.find("a<b & c>d\n<b>not bold</b>\n\nbye"), std::string::npos) << typed;
    checkpoint("a new message written");

    ASSERT_NO_FATAL_FAILURE(tapSend(*c));
    ASSERT_TRUE(waitForComposeClosed());
    const Received sent = waitForSend(1, "Lunch: a<b & c");
    EXPECT_EQ(sent.action, "SendMessage");
    EXPECT_EQ(sent.type, "n");
    EXPECT_EQ(sent.to, (Addresses{kKimAddress, kJoAddress}));
    EXPECT_EQ(sent.cc, Addresses{kSam});
    EXPECT_EQ(sent.bcc, Addresses{"hidden@example.test"});
    EXPECT_EQ(sent.subject, "Lunch: a<b & c");
    EXPECT_EQ(sent.text, typed) << "the text part is not what was typed";
    // Both sides go through the app's own conversion, so this shows that the HTML part was made
    // from the typed text, but not that the conversion is right. The literal below covers that:
    // "<" becomes "&lt;", "&" becomes "&amp;", and the two line breaks before "bye" become two
    // "<br/>".
    EXPECT_EQ(sent.html, typedBodyHTML(typed));
    EXPECT_NE(sent.html.find("a&lt;b &amp; c&gt;d<br/>&lt;b&gt;not bold&lt;/b&gt;<br/><br/>bye"),
              std::string::npos)
        << sent.html;
    // Tests for presence, so even an empty folder or message id would count as naming one.
    EXPECT_FALSE(sent.oFid || sent.oMid) << "a new message names a message it answers";
    EXPECT_EQ(serviceMessage(kSentFolderID, "Lunch: a<b & c").body, typed);
    // The app's own copy is counted over both folders, so that it is neither lost nor doubled on
    // its way. waitForSend() has already seen the Outbox empty, so the one copy has to be in Sent.
    EXPECT_EQ(storeCount(kSentFolderID, "Lunch: a<b & c") + storeCount(kOutboxFolderID, "Lunch: a<b & c"),
              1u);
    checkpoint("the new message sent");
}

// ---- reply, reply-all and forward ---------------------------------------------------------

struct AnswerCase {
    // Used as the text to tap and also, in answerEachWay(), to single out the forward, so it has
    // to match the button's title exactly.
    const char* choice;     // the reply sheet's button
    const char* className;  // the screen it opens
    const char* action;     // what the service is asked
    const char* type;
    Addresses to, cc;  // as the screen fills them (a forward's: typed)
    const char* subject;
};

// Taken in this order against one original. The two replies share action, type and subject and
// differ in their recipients alone. The user is in the letter's To but in none of these lists,
// because a reply to all leaves the user out.
const AnswerCase kAnswers[] = {
    {"Reply", "ZPReplyMessageViewController", "Reply", "r", {kSam}, {}, "Re: Plans for Friday"},
    {"Reply All",
     "ZPReplyMessageViewController",
     "Reply",
     "r",
     {kSam, kKimAddress},
     {kJoAddress},
     "Re: Plans for Friday"},
    {"Forward", "ZPForwardMessageViewController", "Forward", "f", {kKimAddress}, {}, "Fwd: Plans for Friday"},
};

// Adds one shared walk through the three answers, so that the two tests below differ only in how
// they reach the message screen.
class AppAnswerTest : public AppComposeTest {
  protected:
    // From the message screen open on `mid` (or its search copy), each of
    // reply, reply-all and forward is written and sent: the service is
    // asked with the original's own folder and id, marks the original, and
    // takes a forward's files from it.
    void answerEachWay(const std::string& mid) {
        // The checkpoints hold the list to the store's folder: not while it
        // shows search hits.
        const bool searching = list().searchDisplayController()->isActive();
        // Starts at zero, so nothing may have been sent before the call. The closing check on the
        // total relies on that too.
        std::size_t count = 0;
        std::map<std::string, std::size_t> sentBySubject;  // reply and reply-all share theirs
        for (const auto& a : kAnswers) {
            SCOPED_TRACE(a.choice);
            // Each round starts from the message screen's toolbar, so the compose screen of the
            // round before has to be closed by then.
            auto c = answerFromToolbar(a.choice);
            ASSERT_TRUE(c);
            EXPECT_EQ(c->className(), a.className);
            EXPECT_EQ(c->subjectForSaving(), a.subject);
            // Made into a std::string because comparing two char pointers would compare addresses
            // and not the words.
            if (std::string(a.choice) == "Forward") {
                // A forward opens with the file already attached but with no recipient, so one is
                // typed; the replies keep the recipients that the screen filled in.
                EXPECT_EQ(c->attachments().collection()->attachmentData().size(), 1u)
                    << "the forward did not start with the original's file";
                ASSERT_NO_FATAL_FAILURE(typeAddresses(c->toTokenView(), {kKimAddress}));
            }
            ASSERT_NO_FATAL_FAILURE(typeBody(*c, std::string("Answer by ") + a.choice + " <ok>"));
            // Taken before the send, while the screen still exists, and compared below with the
            // text that the service received.
            const std::string typed = c->bodyFieldView().bodyText();
            if (!searching) checkpoint(std::string(a.choice) + " written");
            ASSERT_NO_FATAL_FAILURE(tapSend(*c));
            ASSERT_TRUE(waitForComposeClosed());
            // Reply and reply-all share a subject: wait for this one's own
            // request.
            ASSERT_TRUE(waitUntil([&] { return sends().size() > count; }));
            // The number of sends seen so far. The next round waits until there are more than
            // this, so it cannot take the request of the round before for its own.
            ++count;
            const Received sent = sends().back();
            EXPECT_EQ(sent.action, a.action);
            EXPECT_EQ(sent.type, a.type);
            EXPECT_EQ(sent.to, a.to);
            EXPECT_EQ(sent.cc, a.cc);
            EXPECT_EQ(sent.subject, a.subject);
            EXPECT_EQ(sent.text, typed);
            EXPECT_EQ(sent.html, typedBodyHTML(typed));
            // The original travels by its folder and id, which the two checks below look at, and
            // not as part of the typed text.
            EXPECT_EQ(sent.text.find("The original text."), std::string::npos)
                << "the original was copied into the text";
            // The Inbox in both tests, even when the screen shows the search folder's copy.
            EXPECT_EQ(sent.oFid, std::optional<std::string>(kInboxFolderID));
            EXPECT_EQ(sent.oMid, std::optional<std::string>(mid));
            if (std::string(a.choice) == "Forward") {
                ASSERT_EQ(sent.attachments.size(), 1u);
                EXPECT_EQ(sent.attachments[0].rfind(std::string("message://") + kInboxFolderID + "/", 0), 0u)
                    << sent.attachments[0];
            } else {
                EXPECT_TRUE(sent.attachments.empty()) << "a reply took the original's files";
            }
            // Accepted: in Sent, the Outbox empty.
            const std::size_t inSent = ++sentBySubject[a.subject];
            // Waits for exactly that number, so a second copy makes the wait fail just as a
            // missing one does. The empty Outbox shows that the app has finished with the message
            // too.
            ASSERT_TRUE(waitUntil([&] {
                return serviceCount(kSentFolderID, a.subject) == inSent && storeRows(kOutboxFolderID).empty();
            })) << "the answer never reached Sent";
        }
        // Looked at after all three answers, so it also shows that the forward did not take away
        // the mark left by the replies.
        const auto original = serviceMessageByMid(kInboxFolderID, mid);
        EXPECT_TRUE(original.replied) << "the service does not hold the original answered";
        EXPECT_TRUE(original.forwarded) << "the service does not hold the original forwarded";
        // The request held just a reference to the file. Its name and content in Sent show that
        // the service found the original's file through that reference.
        const auto forwarded = serviceMessage(kSentFolderID, "Fwd: Plans for Friday");
        ASSERT_EQ(forwarded.attachments.size(), 1u);
        EXPECT_EQ(forwarded.attachments[0].name, "route.txt");
        EXPECT_EQ(forwarded.attachments[0].data, "A to B by the coast");
        // One for each entry of kAnswers; a new entry there changes this number.
        EXPECT_EQ(sends().size(), 3u) << "an answer went twice (or was refused and sent again)";
    }
};

// The letter is delivered before the app starts, so the first load of the Inbox brings it. The
// reading screen's body load is finished by the test, as no web engine is there to do it.
TEST_P(AppAnswerTest, ReplyReplyAllAndForwardFromTheMessageScreenReachTheServiceAndMarkTheOriginal) {
    const std::string mid = deliverLetter("Plans for Friday");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(openRow(rowOf(mid)));
    finishBodyLoad();
    ASSERT_NO_FATAL_FAILURE(answerEachWay(mid));
    checkpoint("answered three ways");
}

// The same walk from a search hit. The search stays active throughout, so answerEachWay() leaves
// out its checkpoints and this test ends without one.
TEST_P(AppAnswerTest, AnswersToASearchHitNameTheHitsOwnFolder) {
    const std::string mid = deliverLetter("Plans for Friday");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openSearchHit("Plans", mid));
    finishBodyLoad();
    ASSERT_NO_FATAL_FAILURE(answerEachWay(mid));
}

// ---- whom a reply goes to -------------------------------------------------------------------

struct RecipientCase {
    // Printed with a failure through SCOPED_TRACE, so that the case can be told among those that
    // run in the same test.
    const char* name;
    testservice::Address from;
    std::vector<testservice::Address> to, cc, replyTo;
    // Has to lead to a wantSubject that no other case has: waitForSend() looks in Sent by subject,
    // and a repeated one would be satisfied by the earlier case's message.
    std::string subject;
    ZPComposeKind kind;
    // Compared in order as well as in content, so the answered address comes before the other
    // recipients.
    Addresses wantTo, wantCc;
    std::string wantSubject;
};

TEST_P(AppComposeTest, RepliesGoToWhomTheUserExpects) {
    // The last of the user's two forms has other capitals, to show that the user's own address is
    // recognised whatever its case.
    const testservice::Address sam{kSam, "Sam Reed"}, kim{kKimAddress, "Kim Lee"}, jo{kJoAddress, "Jo Park"};
    const testservice::Address me{kEmail, "Alex Doe"}, meShouting{"ALEX@Pellam.TEST", "Alex Doe"};
    const testservice::Address desk{"desk@example.test", "Help Desk"}, help{"help@example.test", "Help"};
    // A row reads: sender, To, Cc and Reply-To of the original, its subject, the kind of reply,
    // then the expected To, Cc and subject. Take "Ticket 8": Sam wrote to the user and Kim with Jo
    // in copy, and asks for replies to the desk. A reply to all goes to the desk and Kim, with Jo
    // in Cc; Sam is replaced and the user left out.
    const RecipientCase cases[] = {
        {"a prefix in other capitals keeps the subject",
         sam,
         {me},
         {},
         {},
         "RE: Lunch",
         ZPComposeKind::Reply,
         {kSam},
         {},
         "RE: Lunch"},
        {"a prefix further on gets a new one",
         sam,
         {me},
         {},
         {},
         "Lunch Re: menu",
         ZPComposeKind::Reply,
         {kSam},
         {},
         "Re: Lunch Re: menu"},
        {"the user in To in other capitals is left out",
         sam,
         {meShouting, kim},
         {jo},
         {},
         "Team",
         ZPComposeKind::ReplyAll,
         {kSam, kKimAddress},
         {kJoAddress},
         "Re: Team"},
        {"the user in Cc in other capitals is left out",
         sam,
         {kim},
         {jo, meShouting},
         {},
         "Copied",
         ZPComposeKind::ReplyAll,
         {kSam, kKimAddress},
         {kJoAddress},
         "Re: Copied"},
        {"a reply-to is answered in place of the sender",
         sam,
         {me},
         {},
         {desk, help},
         "Ticket 7",
         ZPComposeKind::Reply,
         {"desk@example.test", "help@example.test"},
         {},
         "Re: Ticket 7"},
        {"a reply-to for everyone too",
         sam,
         {me, kim},
         {jo},
         {desk},
         "Ticket 8",
         ZPComposeKind::ReplyAll,
         {"desk@example.test", kKimAddress},
         {kJoAddress},
         "Re: Ticket 8"},
        {"empty To and Cc leave the sender",
         sam,
         {},
         {},
         {},
         "Blind",
         ZPComposeKind::ReplyAll,
         {kSam},
         {},
         "Re: Blind"},
        {"a sender under a long top-level domain",
         {"team@studio.agency", "Studio"},
         {me},
         {},
         {},
         "Brief",
         ZPComposeKind::Reply,
         {"team@studio.agency"},
         {},
         "Re: Brief"},
        {"a sender under an encoded domain",
         {"info@example.xn--p1ai", "Info"},
         {me},
         {},
         {},
         "Hello",
         ZPComposeKind::Reply,
         {"info@example.xn--p1ai"},
         {},
         "Re: Hello"},
        {"the user as sender answers the user",
         me,
         {kim},
         {},
         {},
         "Mine",
         ZPComposeKind::Reply,
         {kEmail},
         {},
         "Re: Mine"},
        {"the user as sender and in To: once",
         me,
         {me, kim},
         {},
         {},
         "Mine too",
         ZPComposeKind::ReplyAll,
         {kEmail, kKimAddress},
         {},
         "Re: Mine too"},
    };
    // Parallel to `cases`: the id at index i belongs to the case at index i, so a case must not be
    // skipped while delivering.
    std::vector<std::string> mids;
    for (const auto& c : cases) {
        testservice::Message m;
        m.from = c.from;
        m.to = c.to;
        m.cc = c.cc;
        m.replyTo = c.replyTo;
        m.subject = c.subject;
        m.body = "About " + c.subject;
        // Without a recipient the fixture would make the user one.
        if (m.to.empty() && m.cc.empty()) m.bcc = {me};
        // All the originals are delivered before the app starts, so the one load at the start
        // brings them and no refresh is needed between cases.
        mids.push_back(deliver(std::move(m)));
    }
    ASSERT_NO_FATAL_FAILURE(start());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // The record comes from the Inbox by its id and not from a row on screen, so a case does
        // not depend on the list's order or on scrolling.
        const auto inbox = accountRecord()->zp_folderWithID(kInboxFolderID);
        const auto message = inbox ? inbox->zp_messageWithID(mids[i]) : nullptr;
        ASSERT_TRUE(message) << "the store lacks the message";
        // What the reply toolbar does with its choice.
        app::ZPViewControllerPresenter::presentWithNavigationContainerForViewController(
            app::makeComposeScreen(c.kind, message), {});
        auto screen = waitForCompose();
        ASSERT_TRUE(screen);
        // Nothing is typed: what is sent is what the screen filled in by itself, so the recipients
        // and the subject below are its own work.
        ASSERT_NO_FATAL_FAILURE(tapSend(*screen));
        ASSERT_TRUE(waitForComposeClosed());
        // One send for each case, so the case at index i waits for send i + 1: the first for 1,
        // the second for 2. A send that went twice would upset this count at once.
        const Received sent = waitForSend(i + 1, c.wantSubject);
        // The same request for a reply to all; the difference lies in the recipients.
        EXPECT_EQ(sent.action, "Reply");
        EXPECT_EQ(sent.to, c.wantTo);
        EXPECT_EQ(sent.cc, c.wantCc);
        EXPECT_EQ(sent.subject, c.wantSubject);
        EXPECT_EQ(sent.oMid, std::optional<std::string>(mids[i]));
    }
}

// ---- drafts ---------------------------------------------------------------------------------

class AppDraftTest : public AppComposeTest {
  protected:
    // The store's records of the Draft folder with that subject.
    std::vector<store::ObjectID> draftRecords(const std::string& subject) {
        // A fresh context reads what has been saved, whatever the screens' context still holds.
        // Object ids are returned and not the records, because an id can still be used after the
        // context is gone.
        return inFreshContext([&](const ContextPtr& context) {
            std::vector<store::ObjectID> out;
            store::FetchRequest request(datamodel::kEntityMessage);
            // The subject and the folder id go in as values for the two placeholders, in that
            // order, so a subject with quotes or operators in it is not read as part of the
            // predicate.
            request.predicate =
                store::Predicate::parse("subject = %@ AND folder.fid = %@",
                                        {store::Value(subject), store::Value(std::string(kDraftFolderID))})
                    .value();
            auto fetched = context->fetch(request);
            // A fetch that fails gives the same empty list as one that finds nothing.
            if (fetched)
                for (const auto& object : *fetched) out.push_back(object->objectID());
            return out;
        });
    }
    ::testing::AssertionResult keptOnService(const std::string& subject, const std::string& text) {
        // The draft must be on the service once with this text, be one record in the store, and
        // have the same id on both sides. The cheap count comes first, and the check for a single
        // record comes before front(), which needs one.
        const auto keptOnce = [&] {
            if (serviceCount(kDraftFolderID, subject) != 1) return false;
            const auto there = serviceMessage(kDraftFolderID, subject);
            const auto here = draftRecords(subject);
            if (there.body != text || here.size() != 1) return false;
            // The screens' own context has heard of the service's id too.
            const auto shown = recordCast<ZPMessage>(mainContext()->objectWithID(here.front()));
            return shown && shown->mid() == there.mid;
        };
        if (waitUntil(keptOnce)) return ::testing::AssertionSuccess();
        // The mailbox and the store are read again for the message, so it tells how things stood
        // once the wait had run out. Returning an AssertionResult lets ASSERT_TRUE print it.
        return ::testing::AssertionFailure()
               << "the draft \"" << subject
               << "\" is not kept once: " << serviceCount(kDraftFolderID, subject)
               << " on the service holding \"" << serviceMessage(kDraftFolderID, subject).body << "\", "
               << draftRecords(subject).size() << " here; typed \"" << text << "\"";
    }
    // Back to the list on a phone (the message screen pushed over it).
    void backToTheList() {
        // A tablet shows the list beside the message, and a phone without a message screen is
        // already there, so both have nothing to do.
        if (pad() || !messageScreen()) return;
        const auto& back = screen().navigationItem().leftBarButtonItem();
        // The back button is a bar item around a view of its own, and that view is what gets
        // tapped.
        ASSERT_TRUE(back && back->customView());
        driver_->tap(*back->customView());
        driver_->drain();
        ASSERT_TRUE(waitUntil(
            [&] { return coordinator().topNavigationController()->topViewController() == &list(); }));
        driver_->drain();
    }
    // The Drafts list's row of that subject, gone on with: a phone's row
    // opens compose, a tablet's shows the draft in the pane, whose
    // continue-writing area opens it.
    std::shared_ptr<ZPMessageComposeViewController> reopen(const std::string& subject) {
        // Stays -1 when no row has the subject, and the function then gives up with null, as it
        // cannot use ASSERT. If several rows match, the last is taken.
        int row = -1;
        const auto rows = storeRows(kDraftFolderID);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].subject == subject) row = static_cast<int>(i);
        EXPECT_GE(row, 0) << "the Drafts list has no " << subject;
        if (row < 0) return nullptr;
        if (pad()) {
            EXPECT_TRUE(openRow(row));
            // The pane's page has to be there before its load can be finished; the
            // continue-writing area is looked for after that.
            EXPECT_TRUE(waitUntil([&] { return !shownPage().empty(); }));
            finishBodyLoad();
            EXPECT_FALSE(screen().continueWritingView().isHidden()) << "no continue-writing area";
            driver_->tap(screen().continueWritingView());
        } else {
            // The table gives no cell for a row that is scrolled out of view. The check does not
            // stop the function, so the null is tested again before the tap.
            auto* cell = list().tableView().cellForRowAtIndexPath({0, row});
            EXPECT_TRUE(cell) << "row " << row << " is not on screen";
            if (!cell) return nullptr;
            driver_->tap(*cell);
        }
        driver_->drain();
        return waitForCompose();
    }
    // The draft whose text holds `query`, found by a search of Drafts and
    // gone on with from the hit: a phone's hit opens compose, a tablet's
    // shows the draft in the pane with its continue-writing area.
    std::shared_ptr<ZPMessageComposeViewController> reopenFoundBySearch(const std::string& query,
                                                                        const std::string& subject) {
        // The same steps as openSearchHit(), but the hit is known by its subject, as the caller
        // has no id for the draft, and what opens depends on the idiom.
        auto& search = *list().searchDisplayController();
        search.setActive(true, false);
        driver_->drain();
        // As there, results are looked at once the number of searches has risen, so the hits for
        // the reply's draft cannot pass for those of the forward's.
        const std::size_t searches = service_->requestCount("SearchMessages");
        driver_->key(ui::KeyPress::Key::SelectAll);
        EXPECT_TRUE(driver_->paste(query));
        EXPECT_TRUE(driver_->key(ui::KeyPress::Key::Return));
        ZPMessageListCell* hit = nullptr;
        const bool found = waitUntil([&] {
            if (service_->requestCount("SearchMessages") <= searches) return false;
            hit = dynamic_cast<ZPMessageListCell*>(
                search.searchResultsTableView().cellForRowAtIndexPath({0, 0}));
            return hit && hit->message() && hit->message()->subject() == subject;
        });
        EXPECT_TRUE(found) << "the search did not find the draft " << subject;
        if (!found) return nullptr;
        const auto copy = hit->message();
        EXPECT_EQ(copy->folder()->fid(), kSearchFolderID);
        list().searchBar()->resignFirstResponder();
        driver_->drain();
        driver_->tap(*hit);
        driver_->drain();
        if (pad()) {
            // messageScreen() is asked first because screen() throws while the pane is still
            // empty.
            EXPECT_TRUE(waitUntil([&] { return messageScreen() && screen().message() == copy; }))
                << "the hit did not open in the pane";
            EXPECT_TRUE(waitUntil([&] { return !shownPage().empty(); }));
            finishBodyLoad();
            driver_->tap(screen().continueWritingView());
            driver_->drain();
        }
        return waitForCompose();
    }
    // Reply and forward from the message screen shown, each kept as a
    // draft; then each gone on with from Drafts (its row, or a search hit)
    // and sent.
    void keepAnswersThenSendThem(const std::string& mid, bool reopenBySearch);
};

// Follows one draft through its whole life. The counts of save and delete requests are exact, so
// an extra save or a second delete fails the test even when the folders end up right.
TEST_P(AppDraftTest, ADraftKeptReopenedEditedKeptAgainAndSentLeavesDraftOnce) {
    ASSERT_NO_FATAL_FAILURE(start());
    tapBarItem(list().navigationItem().rightBarButtonItem());
    auto c = waitForCompose();
    ASSERT_TRUE(c);
    ASSERT_NO_FATAL_FAILURE(typeAddresses(c->toTokenView(), {kKimAddress}));
    ASSERT_NO_FATAL_FAILURE(typeSubject(*c, "Trip plan"));
    ASSERT_NO_FATAL_FAILURE(typeBody(*c, "Day 1: sea & <sand>."));
    // The text as it was when first kept. The service, the store and the reopened screen are all
    // held to it.
    const std::string first = c->bodyFieldView().bodyText();
    ASSERT_NO_FATAL_FAILURE(keepAsDraft(*c));
    ASSERT_TRUE(keptOnService("Trip plan", first));
    // The identity of the store's record. Later steps compare with it to show that going on with a
    // draft changes this record and does not make another. front() is allowed because
    // keptOnService() has just seen exactly one.
    const auto record = draftRecords("Trip plan").front();
    EXPECT_EQ(received(service_->requests("SaveMessage").back()).text, first);

    // Gone on with from Drafts: the same record, its text as typed.
    ASSERT_TRUE(showFolder(localized("kDraftsSideBarTitle"), kDraftFolderID));
    c = reopen("Trip plan");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->className(), "ZPMessageComposeViewController");
    ASSERT_TRUE(c->currentMessage());
    // The screen works on the kept record itself, so keeping it again can update it in place.
    EXPECT_EQ(c->currentMessage()->objectID(), record);
    EXPECT_EQ(c->bodyFieldView().bodyText(), first);
    EXPECT_EQ(c->subjectForSaving(), "Trip plan");
    ASSERT_NO_FATAL_FAILURE(typeBody(*c, "\nDay 2: hills."));
    // The whole text after the addition, and so the new expected value for keeping, reopening and
    // sending.
    const std::string second = c->bodyFieldView().bodyText();
    checkpoint("the draft gone on with");
    ASSERT_NO_FATAL_FAILURE(keepAsDraft(*c));
    ASSERT_TRUE(keptOnService("Trip plan", second));
    EXPECT_EQ(draftRecords("Trip plan"), std::vector<store::ObjectID>{record})
        << "keeping again made a record";
    // One save for each of the two times the draft was kept; opening it and typing in it make
    // none.
    EXPECT_EQ(service_->requestCount("SaveMessage"), 2u);
    // A tablet has the draft in the pane beneath the compose sheet, so the pane has to load it
    // again with the added line.
    if (pad()) {
        // The pane shows the kept draft as it now is.
        EXPECT_TRUE(waitUntil([&] {
            return messageScreen() && screen().message() && screen().message()->objectID() == record &&
                   shownPage().find("Day 2: hills.") != std::string::npos;
        })) << "the pane does not show the kept draft: "
            << shownPage();
    }
    checkpoint("the draft kept again", Compare::ScreenStoreAndService);

    // Sent: out of Draft once, into Sent.
    c = reopen("Trip plan");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bodyFieldView().bodyText(), second);
    ASSERT_NO_FATAL_FAILURE(tapSend(*c));
    ASSERT_TRUE(waitForComposeClosed());
    // The first send, though two saves went before it: saves are not counted as sends.
    const Received sent = waitForSend(1, "Trip plan");
    EXPECT_EQ(sent.action, "SendMessage");
    EXPECT_EQ(sent.to, Addresses{kKimAddress});
    EXPECT_EQ(sent.text, second);
    // The draft must be gone on the service and in the store, and a delete request must have been
    // made. The wait asks for at least one, and the exact count after it catches a second.
    ASSERT_TRUE(waitUntil([&] {
        return serviceCount(kDraftFolderID, "Trip plan") == 0 && draftRecords("Trip plan").empty() &&
               service_->requestCount("DeleteMessage") >= 1;
    })) << "the sent draft stayed in Draft";
    EXPECT_EQ(service_->requestCount("DeleteMessage"), 1u);
    EXPECT_EQ(serviceCount(kSentFolderID, "Trip plan"), 1u);
    EXPECT_EQ(service_->requestCount("SaveMessage"), 2u) << "the send kept the draft again";
    if (pad()) {
        // The pane leaves the draft that went.
        EXPECT_TRUE(waitUntil([&] {
            return !messageScreen() || !screen().message() || screen().message()->objectID() != record;
        })) << "the pane still shows the sent draft";
    }
    // A refresh asks the service for the folder again. If the draft were still listed there, it
    // would come back into the store now.
    ASSERT_TRUE(pullToRefresh());
    EXPECT_EQ(storeCount(kDraftFolderID, "Trip plan"), 0u) << "the sent draft came back into Drafts";
    checkpoint("the draft sent", Compare::ScreenStoreAndService);
}

// Both answers are written and kept before either is sent, so the two drafts exist side by side
// and each must find its own screen, text and original. The second loop repeats the checks of
// answerEachWay(), now with a stop in Drafts between writing and sending.
void AppDraftTest::keepAnswersThenSendThem(const std::string& mid, bool reopenBySearch) {
    struct Kept {
        const char* choice;
        const char* subject;
        const char* className;
        const char* action;
        const char* type;
        // Empty in the table below. The first loop fills it with the text that was kept, and the
        // second compares the reopened draft with it.
        std::string text;
    };
    Kept kept[] = {
        {"Reply", "Re: Plans for Friday", "ZPReplyMessageViewController", "Reply", "r", {}},
        {"Forward", "Fwd: Plans for Friday", "ZPForwardMessageViewController", "Forward", "f", {}},
    };
    // Taken by reference, since the text is stored into the entry; with a copy the second loop
    // would find it empty.
    for (auto& k : kept) {
        SCOPED_TRACE(k.choice);
        auto c = answerFromToolbar(k.choice);
        ASSERT_TRUE(c);
        if (std::string(k.choice) == "Forward") {
            ASSERT_NO_FATAL_FAILURE(typeAddresses(c->toTokenView(), {kKimAddress}));
        }
        ASSERT_NO_FATAL_FAILURE(typeBody(*c, std::string("Kept ") + k.choice + " a<b"));
        k.text = c->bodyFieldView().bodyText();
        ASSERT_NO_FATAL_FAILURE(keepAsDraft(*c));
        // Waited for before the next answer is started, so a draft is on the service, and can be
        // searched for, by the time the second loop needs it.
        ASSERT_TRUE(keptOnService(k.subject, k.text));
    }
    // The search is closed first so that the list is a folder's list again before another folder
    // is shown.
    if (list().searchDisplayController()->isActive()) {
        list().searchDisplayController()->setActive(false, false);
        ASSERT_TRUE(waitForList());
    }
    ASSERT_NO_FATAL_FAILURE(backToTheList());
    ASSERT_TRUE(showFolder(localized("kDraftsSideBarTitle"), kDraftFolderID));
    // Counts the sends of this function alone: the reply waits for send 1 and the forward for send
    // 2. Keeping them as drafts added none.
    std::size_t count = 0;
    for (const auto& k : kept) {
        SCOPED_TRACE(std::string("reopened ") + k.choice);
        // The query, such as "Kept Reply", stands in the draft's body and not in its subject, so
        // the hit has to come from the text. It also differs between the two drafts, so the first
        // hit is the right one.
        auto c = reopenBySearch ? reopenFoundBySearch(std::string("Kept ") + k.choice, k.subject)
                                : reopen(k.subject);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->className(), k.className);
        // Checked for a draft opened from its row. One opened from a hit was reached through the
        // search folder's copy, so its folder is not held to this.
        if (!reopenBySearch) {
            ASSERT_TRUE(c->currentMessage());
            EXPECT_EQ(c->currentMessage()->folder()->fid(), kDraftFolderID);
        }
        // The original found again, under the text.
        const auto& quoted = ui::RecordingWebEngine::of(c->bodyFieldView().bodyWebView()).loads;
        ASSERT_FALSE(quoted.empty()) << "no quoted original";
        // (An original read only as a search hit keeps its body with the
        // hit, not in its folder's record: the quoted view may be empty.)
        if (!reopenBySearch) {
            EXPECT_NE(quoted.back().html.find("The original text."), std::string::npos)
                << "the reopened draft did not find its original";
        }
        EXPECT_EQ(c->bodyFieldView().bodyText(), k.text) << "the draft's own text did not come back";
        // The draft has to remember which message it answers through being kept, closed and opened
        // again. Without these two ids it could not be sent as a reply or forward of the original.
        EXPECT_EQ(c->refFid(), std::optional<std::string>(kInboxFolderID));
        EXPECT_EQ(c->refMid(), std::optional<std::string>(mid));
        // The text is changed once more before the send, so that sending the kept version in place
        // of the edited one would be noticed.
        ASSERT_NO_FATAL_FAILURE(typeBody(*c, " Sent."));
        const std::string typed = c->bodyFieldView().bodyText();
        ASSERT_NO_FATAL_FAILURE(tapSend(*c));
        ASSERT_TRUE(waitForComposeClosed());
        const Received sent = waitForSend(++count, k.subject);
        EXPECT_EQ(sent.action, k.action);
        EXPECT_EQ(sent.type, k.type);
        EXPECT_EQ(sent.text, typed);
        EXPECT_EQ(sent.oFid, std::optional<std::string>(kInboxFolderID));
        EXPECT_EQ(sent.oMid, std::optional<std::string>(mid));
        // waitForSend() looks at Sent and the Outbox alone, so the draft's removal from the
        // service needs a wait of its own.
        ASSERT_TRUE(waitUntil([&] { return serviceCount(kDraftFolderID, k.subject) == 0; }))
            << "the sent draft stayed on the service";
        // Puts the Drafts list back, so that the next round opens its search from the same state
        // as this one did.
        if (reopenBySearch) {
            list().searchDisplayController()->setActive(false, false);
            ASSERT_TRUE(waitForList());
        }
    }
    const auto original = serviceMessageByMid(kInboxFolderID, mid);
    EXPECT_TRUE(original.replied);
    EXPECT_TRUE(original.forwarded);
    const auto forwarded = serviceMessage(kSentFolderID, "Fwd: Plans for Friday");
    // The file was taken over when the forward was started. Finding it here shows that it outlived
    // being kept as a draft, reopened and sent.
    ASSERT_EQ(forwarded.attachments.size(), 1u) << "the forward lost the original's file";
    EXPECT_EQ(forwarded.attachments[0].data, "A to B by the coast");
}

TEST_P(AppDraftTest, ReplyAndForwardDraftsGoOnInTheirOwnScreensAndSendAsAnswers) {
    const std::string mid = deliverLetter("Plans for Friday");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(openRow(rowOf(mid)));
    finishBodyLoad();
    ASSERT_NO_FATAL_FAILURE(keepAnswersThenSendThem(mid, false));
    // Possible here because no search is active at the end, so the list on screen can be compared
    // with the store's folder.
    checkpoint("the answers sent from Drafts", Compare::ScreenStoreAndService);
}

// The letter is opened as a search hit, and the drafts are found by a search too. The original is
// still expected to be named by the Inbox's id.
TEST_P(AppDraftTest, DraftsOfAnswersToASearchHitNameTheHitsOwnFolder) {
    const std::string mid = deliverLetter("Plans for Friday");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openSearchHit("Plans", mid));
    finishBodyLoad();
    ASSERT_NO_FATAL_FAILURE(keepAnswersThenSendThem(mid, true));
}

// ---- sharing the app ----------------------------------------------------------------------

TEST_P(AppComposeTest, ShareThisAppFromTheDrawerOpensTheFilledScreenAndSendsIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(tapDrawerRow("Share This App"));
    // The drawer's row leads to a sheet of ways to share, which has to be up before its Email
    // button can be tapped.
    ASSERT_TRUE(waitUntil([] { return !ui::ActionSheet::visibleActionSheets().empty(); }));
    ASSERT_TRUE(tapText("Email"));
    driver_->drain();
    auto c = waitForCompose();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->className(), "ZPPrepopulatedMessageComposeViewController");
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << "the user was told mail cannot be sent";
    // The text and the subject depend on the idiom. They are taken from the app's own strings, so
    // a change of wording does not break the test.
    const std::string body = localized(pad() ? "kShareAppEmailBodyPad" : "kShareAppEmailBodyPhone");
    const std::string subject = localized(pad() ? "kShareAppEmailSubjectPad" : "kShareAppEmailSubjectPhone");
    EXPECT_EQ(c->subjectForSaving(), subject);
    EXPECT_EQ(c->bodyFieldView().bodyText(), body);
    // The screen comes with text and subject but nobody to send to, so an address is typed before
    // the send.
    EXPECT_TRUE(c->toTokenView().lozenges().empty());
    ASSERT_NO_FATAL_FAILURE(typeAddresses(c->toTokenView(), {kKimAddress}));
    checkpoint("sharing the app by mail");
    ASSERT_NO_FATAL_FAILURE(tapSend(*c));
    ASSERT_TRUE(waitForComposeClosed());
    const Received sent = waitForSend(1, subject);
    EXPECT_EQ(sent.action, "SendMessage");
    EXPECT_EQ(sent.type, "n");
    EXPECT_EQ(sent.to, Addresses{kKimAddress});
    EXPECT_EQ(sent.subject, subject);
    // Nothing was added to the prefilled text, so the localized string itself must arrive, with no
    // additions around it.
    EXPECT_EQ(sent.text, body);
    EXPECT_EQ(sent.html, typedBodyHTML(body));
}

// Names the runs in place of the framework's default numbers. Such names may hold letters and
// digits, and no two parameters of a suite may share one.
const auto kComposeIdiomName = [](const ::testing::TestParamInfo<ui::UserInterfaceIdiom>& info) {
    return info.param == ui::UserInterfaceIdiom::Pad ? std::string("Tablet") : std::string("Phone");
};
// A parameterised suite runs nothing until it is instantiated, and a derived fixture is a suite of
// its own: the two below need their own lines, and do not run this one's tests again. The shared
// prefix does not clash, because the suite's name is part of the full test name.
INSTANTIATE_TEST_SUITE_P(Idioms, AppComposeTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         kComposeIdiomName);
INSTANTIATE_TEST_SUITE_P(Idioms, AppAnswerTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         kComposeIdiomName);
INSTANTIATE_TEST_SUITE_P(Idioms, AppDraftTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         kComposeIdiomName);

}  // namespace
}  // namespace pellam::test
