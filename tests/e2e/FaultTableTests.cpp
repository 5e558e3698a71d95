// Every action the engine sends, under every fault the services can show:
// the failure reaches the caller's callback, nothing local is lost or half
// applied, and once the fault is gone the same operation brings the store to
// the service's state. Each row starts a fresh world per fault and prints
// its row of the table; the whole table is printed when the run ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "e2e/EngineSteps.h"
#include "platform/foundation/Files.h"

namespace pellam::e2e {
namespace {

using testservice::Fault;
using testservice::TestService;

// ---- faults --------------------------------------------------------------

class FaultTable;

// How long the client waits for the reply the delay holds back. Nothing but
// that request is under way in the attempt that meets it, so the ceiling
// need only outlast a loopback request that is not held, its TLS handshake
// included, on a machine busy with many sanitized tests at once (where a
// handshake has taken over 2 s, and the held fault then met no request).
constexpr auto kDelayCellTimeoutCap = std::chrono::milliseconds(8000);

struct FaultCase {
    const char* name;
    // Arms the fault for the next request of that name.
    std::function<void(FaultTable&, const std::string& request)> arm;
    // A rejected cookie is refreshed and the request sent once more, a
    // controller call's or a file's: this fault ends in success.
    bool refreshedAway = false;
    // Ends the fault once the attempt that met it has failed and been
    // checked, before the request is let finish.
    std::function<void(FaultTable&)> end = nullptr;
};

const std::vector<FaultCase>& faults();

// ---- the table ------------------------------------------------------------

class Table {
  public:
    static Table& shared() {
        static Table table;
        return table;
    }
    void set(const std::string& action, const std::string& fault, const std::string& cell) {
        std::lock_guard lock(mutex_);
        if (!cells_.count(action)) order_.push_back(action);
        cells_[action][fault] = cell;
    }
    std::string render(const std::vector<std::string>& actions) {
        std::lock_guard lock(mutex_);
        std::string out = pad("action \\ fault", 16);
        for (const auto& f : faults()) out += pad(f.name, 11);
        out += "\n";
        for (const auto& a : actions) {
            out += pad(a, 16);
            for (const auto& f : faults()) {
                auto row = cells_.find(a);
                auto cell = row == cells_.end() ? nullptr : &row->second;
                out += pad(cell && cell->count(f.name) ? cell->at(f.name) : "-", 11);
            }
            out += "\n";
        }
        return out;
    }
    std::vector<std::string> actions() {
        std::lock_guard lock(mutex_);
        return order_;
    }
    // Why a cell shows what it shows, printed under the table.
    void note(const std::string& action, const std::string& fault, const std::string& reason) {
        std::lock_guard lock(mutex_);
        notes_[action + " / " + fault] = reason;
    }
    std::string renderNotes() {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& [cell, reason] : notes_) out += "  " + cell + ": " + reason + "\n";
        return out;
    }

  private:
    static std::string pad(std::string s, std::size_t width) {
        s.resize(std::max(width, s.size() + 1), ' ');
        return s;
    }
    std::mutex mutex_;
    std::vector<std::string> order_;
    std::map<std::string, std::map<std::string, std::string>> cells_;
    std::map<std::string, std::string> notes_;
};

class PrintTable : public ::testing::Environment {
  public:
    void TearDown() override {
        const auto actions = Table::shared().actions();
        if (actions.empty()) return;
        std::printf("\nFaults survived (action x fault):\n%s", Table::shared().render(actions).c_str());
        const std::string notes = Table::shared().renderNotes();
        if (!notes.empty()) std::printf("Notes:\n%s", notes.c_str());
    }
};
const auto* const kPrintTable = ::testing::AddGlobalTestEnvironment(new PrintTable);

// ---- actions ----------------------------------------------------------------

// One row: how to bring the world to where the action is due, start it,
// check what a failed attempt must leave, and check the state it reaches.
struct ActionCase {
    const char* name;
    const char* request;  // the service request the fault is put on
    std::function<void(FaultTable&)> prepare;
    std::function<Outcome(FaultTable&)> run;
    // After a failed attempt: local work kept, nothing half applied.
    std::function<void(FaultTable&)> afterFailure;
    // After a successful attempt: the service's state reached.
    std::function<void(FaultTable&)> afterSuccess;
    // Whether the callback comes on the main queue.
    bool callbackOnMain = true;
    // Faults the action cannot tell from a good reply, with the reason.
    std::map<std::string, std::string> cannotTell = {};
    // The attempt after the fault, when it is not the same as the first.
    std::function<Outcome(FaultTable&)> retry = nullptr;
    // Faults after which the service may have acted on a request whose reply
    // the client never read, with the reason. Nothing in the protocol lets
    // the client ask whether it did, so the next attempt repeats the request:
    // the cell runs all the same, and reports the repeat (a row's checks let
    // a second copy through only here).
    std::map<std::string, std::string> knownLimit = {};
};

void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultTable : public EngineSteps, public ::testing::WithParamInterface<ActionCase> {
  public:
    // The store as it stood before the faulty attempt.
    MailboxView before;
    MailboxView serviceBefore;
    std::string mid;  // the message the row works on, where there is one
    // The composed message a row sends or saves, and its text.
    store::ObjectID record;
    std::string subject, body;
    // The fault of the cell under way, and what the cell shows in place of
    // "survived" when it passes (a known limit that showed).
    std::string faultName;
    std::string cellNote;

    // Whether the service may have acted on the request the client saw fail.
    bool serviceMayHaveActed() const { return GetParam().knownLimit.count(faultName) != 0; }

    int failuresSoFar() {
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += result->GetTestPartResult(i).failed() ? 1 : 0;
        return failed;
    }

    // One cell of the row: a fresh world, the fault, the attempt, the checks,
    // the fault gone, the attempt again, the checks.
    std::string runCell(const ActionCase& action, const FaultCase& fault) {
        if (action.cannotTell.count(fault.name)) {
            Table::shared().note(action.name, fault.name, action.cannotTell.at(fault.name));
            return "n/a";
        }
        if (action.knownLimit.count(fault.name))
            Table::shared().note(action.name, fault.name, action.knownLimit.at(fault.name));
        SCOPED_TRACE(std::string(action.name) + " under " + fault.name);
        faultName = fault.name;
        cellNote.clear();
        record = {};
        const int failedBefore = failuresSoFar();
        stopWorld();
        startWorld();
        signInAndCheckInbox();
        if (action.prepare) action.prepare(*this);
        if (failuresSoFar() > failedBefore) return "setup?";
        before = localView();
        serviceBefore = serviceView();
        const std::size_t refreshesBefore = service_->requestCount("pwtoken_login");

        fault.arm(*this, action.request);
        auto outcome = action.run(*this);
        if (!waitFor(outcome, "the faulty attempt")) return "no callback";
        EXPECT_EQ(*outcome.calls, 1) << "the callback came more than once";
        if (action.callbackOnMain) {
            EXPECT_TRUE(*outcome.onMain) << "the callback came off the main queue";
        }

        // Files too: an upload or download answered 401 refreshes the
        // cookies as a call does and goes once more.
        if (fault.refreshedAway) {
            EXPECT_TRUE(outcome.succeeded()) << "a rejected cookie was not refreshed away";
            EXPECT_EQ(service_->requestCount("pwtoken_login"), refreshesBefore + 1) << "not one refresh";
        } else {
            EXPECT_FALSE(outcome.succeeded()) << "the fault was reported as success";
            if (action.afterFailure) action.afterFailure(*this);
            // The fault ends; a held request is let finish first.
            if (fault.end) fault.end(*this);
            service_->clearFaults();
            EXPECT_TRUE(service_->waitUntilServed(action.request, kWait));
            outcome = action.retry ? action.retry(*this) : action.run(*this);
            if (!waitFor(outcome, "the attempt after the fault")) return "no callback";
            EXPECT_TRUE(outcome.succeeded()) << "the attempt after the fault failed";
        }
        if (outcome.succeeded() && action.afterSuccess) action.afterSuccess(*this);
        if (failuresSoFar() > failedBefore) return "FAILED";
        return cellNote.empty() ? "survived" : cellNote;
    }
};

// ---- faults, continued ----------------------------------------------------------

// The delay: the request is held until the client has given up on it (its
// ceiling lowered for the attempt, so it gives up soon), and the service acts
// on it only then, as on a reply that comes too late. Holding rather than
// sleeping leaves no race between the reply and the client's time-out.
void armDelay(FaultTable& t, const std::string& request) {
    t.setRequestTimeoutCap(kDelayCellTimeoutCap);
    t.service_->injectFault(request, Fault::held());
}

void endDelay(FaultTable& t) {
    t.setRequestTimeoutCap(kRequestTimeoutCap);
    t.service_->releaseHeld();
}

const std::vector<FaultCase>& faults() {
    static const std::vector<FaultCase> all = {
        {"errorCode",
         [](FaultTable& t, const std::string& r) { t.service_->injectFault(r, Fault::errorCode(2)); }},
        {"HTTP 503",
         [](FaultTable& t, const std::string& r) { t.service_->injectFault(r, Fault::httpStatus(503)); }},
        {"non-JSON",
         [](FaultTable& t, const std::string& r) { t.service_->injectFault(r, Fault::nonJson()); }},
        {"truncated",
         [](FaultTable& t, const std::string& r) { t.service_->injectFault(r, Fault::truncatedBody()); }},
        {"delay", armDelay, false, endDelay},
        {"dropped",
         [](FaultTable& t, const std::string& r) { t.service_->injectFault(r, Fault::dropConnection()); }},
        {"cookies", [](FaultTable& t, const std::string&) { t.service_->expireCookies(); }, true},
    };
    return all;
}

TEST_P(FaultTable, EveryFaultIsReportedAndSurvived) {
    const ActionCase& action = GetParam();
    std::string row = std::string(action.name) + ":";
    for (const auto& fault : faults()) {
        const std::string cell = runCell(action, fault);
        Table::shared().set(action.name, fault.name, cell);
        row += std::string(" ") + fault.name + "=" + cell;
    }
    std::printf("%s\n", row.c_str());
}

// Changes on the service that a check or listing must bring.
void changeInboxOnService(FaultTable& t) {
    t.service_->withMailbox([](testservice::Mailbox& mailbox) {
        auto* a = mailbox.account(kUser);
        auto* inbox = a->folder("Inbox");
        testservice::Message fresh;
        fresh.from = {kFriend, "Sam Rivera"};
        fresh.to = {{kUser, ""}};
        fresh.subject = "Fresh news";
        fresh.body = "Just in.";
        fresh.received = 1796000400;
        mailbox.deliver(*inbox, std::move(fresh));
        inbox->forEach([&](const testservice::Message& m) {
            if (m.subject == "Lunch?") const_cast<testservice::Message&>(m).read = true;
        });
        std::string digest;
        inbox->forEach([&](const testservice::Message& m) {
            if (m.subject == "Weekly digest") digest = m.mid;
        });
        inbox->remove(digest);
        a->addFolder("Projects", "Projects", false);
        return 0;
    });
}

void storeUnchanged(FaultTable& t) {
    EXPECT_EQ(t.localView(), t.before) << "a failed attempt changed the store";
}

// ---- triage pushes ----------------------------------------------------------

using mailprocessing::kZPLocallyModifiedMessageTTL;

// A push of the row's change has settled once its request reached the service
// and then either the service accepted it (the pending record goes) or the
// attempt failed (its time to live fell below `ttlBefore`). The request is
// what says the record exists: it is recorded before it is pushed, and until
// then "no record" would look like an accepted push.
Outcome settled(FaultTable& t, const std::string& request, std::size_t requestsBefore,
                std::int64_t ttlBefore) {
    const bool done = t.runMainUntil([&] {
        if (t.service_->requestCount(request) <= requestsBefore) return false;
        auto ttl = t.pendingTtl(t.mid);
        return !ttl || *ttl < ttlBefore;
    });
    EXPECT_TRUE(done) << "the push of " << t.mid << " never settled";
    Outcome outcome;
    outcome.callback()(done && !t.pendingTtl(t.mid));
    return outcome;
}

// Makes the change on the device, which pushes it at once, and waits for
// that push.
Outcome triageAndPush(FaultTable& t, const std::string& request, const std::function<bool()>& change) {
    const auto sent = t.service_->requestCount(request);
    EXPECT_TRUE(change()) << "the local change failed";
    return settled(t, request, sent, kZPLocallyModifiedMessageTTL);
}

// What the shell does when the fault is gone: push what is pending.
Outcome pushAgain(FaultTable& t, const std::string& request) {
    const auto sent = t.service_->requestCount(request);
    const auto ttl = t.pendingTtl(t.mid);
    EXPECT_TRUE(ttl) << "nothing pending to push again";
    t.pushPendingChanges();
    return settled(t, request, sent, ttl.value_or(kZPLocallyModifiedMessageTTL));
}

// After a failed push: the store holds the change and nothing else, the
// change is pending with one try spent, and the service did not take it
// (unless it did the work and only the reply was lost).
void changeKeptAndPending(FaultTable& t, const std::function<void(MailboxView&)>& change) {
    auto expected = t.before;
    change(expected);
    EXPECT_EQ(t.localView(), expected) << "the local change was undone or half applied";
    EXPECT_EQ(t.pendingTtl(t.mid), kZPLocallyModifiedMessageTTL - 1)
        << "the pending change went or its time to live did not fall by one";
    if (!t.serviceMayHaveActed()) {
        EXPECT_EQ(t.serviceView(), t.serviceBefore) << "the service took it after all";
    }
}

void listReceipts(FaultTable& t) {
    auto listed = t.listMessages("Receipts");
    ASSERT_TRUE(t.waitFor(listed, "list Receipts"));
    ASSERT_TRUE(listed.succeeded());
}

const ActionCase kActions[] = {
    {"CheckMail", "CheckMail", changeInboxOnService, [](FaultTable& t) { return t.checkMail(); },
     storeUnchanged, [](FaultTable& t) { t.expectStoreMatchesService({"Inbox"}); }},
    {"ListMessages", "ListMessages",
     [](FaultTable& t) {
         t.service_->withMailbox([](testservice::Mailbox& mailbox) {
             testservice::Message m;
             m.from = {"shop@example.test", "Shop"};
             m.to = {{kUser, ""}};
             m.subject = "Your refund";
             m.received = 1795000500;
             mailbox.deliver(*mailbox.account(kUser)->folder("Receipts"), std::move(m));
             return 0;
         });
     },
     [](FaultTable& t) { return t.listMessages("Receipts"); }, storeUnchanged,
     [](FaultTable& t) {
         t.expectStoreMatchesService({"Inbox", "Receipts"});
     }},
    {"GetMessage", "GetMessage",
     [](FaultTable& t) {
         // A message held without its body, as a listing without bodies
         // leaves it: the fetch is what brings the body.
         t.mid = t.localMid("Inbox", "Holiday photos");
         auto context = t.freshContext();
         context->performAndWait([&] {
             auto m = ZPAccount::zp_fetchAccountWithEmailAddress(kUser, context)
                          ->zp_folderWithID("Inbox")
                          ->zp_messageWithID(t.mid);
             ASSERT_TRUE(m);
             m->setBody(std::nullopt);
             ASSERT_TRUE(context->save());
         });
     },
     [](FaultTable& t) { return t.fetchMessage("Inbox", t.mid); },
     [](FaultTable& t) {
         auto m = t.storedMessage("Inbox", t.mid);
         ASSERT_TRUE(m) << "the message went";
         EXPECT_FALSE(m->body) << "a failed fetch wrote a body";
         EXPECT_EQ(m->attachments, (std::vector<std::string>{"beach.png", "plan.txt"}));
         storeUnchanged(t);
     },
     [](FaultTable& t) {
         auto m = t.storedMessage("Inbox", t.mid);
         ASSERT_TRUE(m);
         EXPECT_EQ(m->body, "Two files for you.");
         EXPECT_EQ(m->to, std::vector<std::string>{kUser});
         EXPECT_EQ(m->attachments, (std::vector<std::string>{"beach.png", "plan.txt"}));
     }},
    {"SearchMessages", "SearchMessages", nullptr, [](FaultTable& t) { return t.search("lunch"); },
     [](FaultTable& t) {
         storeUnchanged(t);
         EXPECT_FALSE(t.storedMessage("%40S%40Search", t.localMid("Inbox", "Lunch?")))
             << "a failed search filled the search folder";
     },
     [](FaultTable& t) {
         auto found = t.storedMessage("%40S%40Search", t.localMid("Inbox", "Lunch?"));
         EXPECT_TRUE(found) << "the search result is not in the search folder";
     }},
    {"download",
     "download",
     [](FaultTable& t) { t.mid = t.localMid("Inbox", "Holiday photos"); },
     [](FaultTable& t) { return t.download("Inbox", t.mid, "beach.png"); },
     [](FaultTable& t) {
         auto a = t.attachment("Inbox", t.mid, "beach.png");
         ASSERT_TRUE(a);
         EXPECT_FALSE(mailprocessing::ZPAttachmentFilesystemCache::sharedInstance().attachmentCached(a))
             << "a failed download was cached";
         EXPECT_EQ(a->mimeType(), "image/png");
     },
     [](FaultTable& t) {
         auto a = t.attachment("Inbox", t.mid, "beach.png");
         ASSERT_TRUE(a);
         auto& cache = mailprocessing::ZPAttachmentFilesystemCache::sharedInstance();
         ASSERT_TRUE(cache.attachmentCached(a));
         auto bytes = readFile(cache.filePathForAttachment(a));
         ASSERT_TRUE(bytes);
         EXPECT_EQ(std::string(bytes->begin(), bytes->end()),
                   t.serviceAttachmentData("Inbox", t.mid, "beach.png"));
     },
     false,
     {{"errorCode", "a 200 reply with a body is the file"},
      {"non-JSON", "a 200 reply with a body is the file"}}},
};

// The pushes of triage changes. The change is made on the device with the
// fault armed, so the push it starts at once is the one that meets it; the
// attempt after the fault is the push the shell starts when the network is
// back.

// The faults after which the service did the work and only its reply was
// lost (cut off, or read past the timeout), each with the same reason.
std::map<std::string, std::string> replyLost(const std::string& reason) {
    return {{"truncated", reason}, {"delay", reason}};
}

const ActionCase kTriageActions[] = {
    {"MoveMessage",
     "MoveMessage",
     [](FaultTable& t) {
         listReceipts(t);
         t.mid = t.localMid("Inbox", "Lunch?");
     },
     [](FaultTable& t) {
         return triageAndPush(t, "MoveMessage", [&] { return t.move("Inbox", t.mid, "Receipts"); });
     },
     [](FaultTable& t) {
         changeKeptAndPending(t, [&](MailboxView& view) {
             view["Receipts"][t.mid] = view["Inbox"][t.mid];
             view["Inbox"].erase(t.mid);
         });
     },
     [](FaultTable& t) {
         // A lost reply took the message's new id with it: the service holds
         // the message under an id the store has not heard of, and the next
         // listing of the folder brings it.
         if (t.serviceMayHaveActed()) listReceipts(t);
         t.expectStoreMatchesService({"Inbox", "Receipts"});
         EXPECT_FALSE(t.localMid("Receipts", "Lunch?").empty()) << "the message is not in Receipts";
     },
     true,
     {},
     [](FaultTable& t) { return pushAgain(t, "MoveMessage"); },
     replyLost("the service moves it and its reply with the new id is lost; the push after finds no such "
               "message in the Inbox and drops the change, and the next listing of Receipts brings the id")},
    {"FlagMessage",
     "FlagMessage",
     [](FaultTable& t) { t.mid = t.localMid("Inbox", "Lunch?"); },
     [](FaultTable& t) {
         return triageAndPush(t, "FlagMessage", [&] { return t.markRead("Inbox", t.mid, true); });
     },
     [](FaultTable& t) {
         changeKeptAndPending(t, [&](MailboxView& view) { view["Inbox"][t.mid].read = true; });
     },
     [](FaultTable& t) {
         t.expectStoreMatchesService({"Inbox"});
         EXPECT_TRUE(t.localView()["Inbox"][t.mid].read) << "the message is not read";
     },
     true,
     {},
     [](FaultTable& t) { return pushAgain(t, "FlagMessage"); },
     replyLost("the service marks it and its reply is lost; the push after marks it again, to no effect")},
    {"DeleteMessage",
     "DeleteMessage",
     [](FaultTable& t) { t.mid = t.localMid("Inbox", "Weekly digest"); },
     [](FaultTable& t) {
         return triageAndPush(t, "DeleteMessage", [&] { return t.deleteForever("Inbox", t.mid); });
     },
     [](FaultTable& t) { changeKeptAndPending(t, [&](MailboxView& view) { view["Inbox"].erase(t.mid); }); },
     [](FaultTable& t) {
         t.expectStoreMatchesService({"Inbox"});
         EXPECT_TRUE(t.localMid("Inbox", "Weekly digest").empty()) << "the message is back";
     },
     true,
     {},
     [](FaultTable& t) {
         // After a lost reply the service has deleted it already and leaves
         // it out of its answers: each push spends a try until the change is
         // dropped.
         auto outcome = pushAgain(t, "DeleteMessage");
         for (auto tries = kZPLocallyModifiedMessageTTL; tries > 0 && t.serviceMayHaveActed(); --tries) {
             if (outcome.succeeded()) break;
             outcome = pushAgain(t, "DeleteMessage");
         }
         return outcome;
     },
     replyLost("the service deletes it and its reply is lost; the answers to the pushes after leave it out, "
               "each spends a try, and the change is dropped with its tries")},
    {"EmptyFolder",
     "EmptyFolder",
     listReceipts,
     [](FaultTable& t) { return t.emptyFolder("Receipts"); },
     [](FaultTable& t) {
         storeUnchanged(t);
         if (!t.serviceMayHaveActed()) {
             EXPECT_EQ(t.serviceView(), t.serviceBefore) << "the service emptied it after all";
         }
     },
     [](FaultTable& t) {
         t.expectStoreMatchesService({"Inbox", "Receipts"});
         EXPECT_TRUE(t.localView()["Receipts"].empty());
     },
     true,
     {},
     nullptr,
     replyLost("the service empties it and its reply is lost; the messages come back on the device until the "
               "attempt after empties it again")},
};

INSTANTIATE_TEST_SUITE_P(Engine, FaultTable, ::testing::ValuesIn(kActions),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Triage, FaultTable, ::testing::ValuesIn(kTriageActions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- outgoing: sends, draft saves and their uploads ---------------------------
//
// A row composes a message as the compose screen does and hands it to a saver,
// whose pass makes the faulty request; the attempt after the fault is the
// pass the shell starts later (network back, list shown). The folder
// processor reports to no caller: a pass is settled once its request reached
// the service and its callback closed the pass's background task.

constexpr const char* kSendBody = "See you there.";

// The record of the row's message; fails the test when it is gone.
StoredMessage recordOf(FaultTable& t) {
    auto stored = t.storedMessage(t.record);
    EXPECT_TRUE(stored) << "the composed message left the store";
    return stored.value_or(StoredMessage{});
}

bool isSent(FaultTable& t) {
    auto stored = t.storedMessage(t.record);
    return stored && stored->sent;
}

bool draftSaved(FaultTable& t, const std::string& previousMid) {
    auto stored = t.storedMessage(t.record);
    return stored && (stored->msgType & kZPMessageTypeDraftSave) == 0 && stored->mid != previousMid;
}

// Hands `mail` to the Outbox saver; settled once `request` went.
Outcome sendThroughOutbox(FaultTable& t, mailprocessing::ZPComposedMail mail, const std::string& request) {
    t.subject = mail.subject;
    t.body = mail.body;
    const std::size_t before = t.service_->requestCount(request);
    t.record = t.sendMail(std::move(mail));
    return t.folderProcessorSettled(request, before, [&t] { return isSent(t); });
}

Outcome outboxPassAgain(FaultTable& t) {
    const std::size_t before = t.service_->requestCount(t.GetParam().request);
    t.processOutbox();
    return t.folderProcessorSettled(t.GetParam().request, before, [&t] { return isSent(t); });
}

// The message waits in the Outbox as it was composed, its new files (those
// with data here; a part of a stored message has none) kept on this device
// until they are up, and the service holds no copy of it.
void waitsInOutbox(FaultTable& t, const std::vector<std::pair<std::string, std::string>>& files) {
    const auto stored = recordOf(t);
    EXPECT_EQ(stored.fid, kOutboxFolderID);
    EXPECT_FALSE(stored.sent) << "a failed send was taken for sent";
    EXPECT_FALSE(stored.retrieved);
    EXPECT_EQ(stored.subject, t.subject);
    EXPECT_EQ(stored.body, t.body);
    EXPECT_EQ(stored.to, std::vector<std::string>{kFriend});
    ASSERT_EQ(stored.attachments.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(stored.attachments[i], files[i].first);
        // Up already, or a part the service holds: no local copy is needed.
        if (!stored.uploadIds[i].empty() || files[i].second.empty()) continue;
        EXPECT_EQ(stored.keptData[i], files[i].second) << "the file waiting for upload is gone";
    }
    storeUnchanged(t);
    if (!t.serviceMayHaveActed()) {
        EXPECT_TRUE(t.serviceMessages(kSentFolderID, t.subject).empty()) << "the service sent it after all";
        EXPECT_TRUE(t.serviceMessages("Inbox", t.subject, kFriend).empty()) << "Sam got it after all";
    }
}

// The record went to Sent; the service holds it once in Sent with its files
// (twice where the fault hid an accepted send), Sam once in his Inbox; and
// after a look at Sent the store holds what the service holds.
void landedInSent(FaultTable& t, const std::vector<std::pair<std::string, std::string>>& files) {
    const auto stored = recordOf(t);
    EXPECT_EQ(stored.fid, kSentFolderID);
    EXPECT_TRUE(t.runMainUntil([&] {
        auto outbox = t.folder(kOutboxFolderID);
        return outbox && outbox->messages().empty();
    })) << "the sent message stayed in the Outbox";
    const auto copies = t.serviceMessages(kSentFolderID, t.subject);
    const std::size_t allowed = t.serviceMayHaveActed() ? 2 : 1;
    EXPECT_GE(copies.size(), 1u) << "not in Sent on the service";
    EXPECT_LE(copies.size(), allowed) << "sent more than once";
    if (copies.size() == 2) t.cellNote = "2 in Sent";
    EXPECT_EQ(t.serviceMessages("Inbox", t.subject, kFriend).size(), copies.size());
    for (const auto& copy : copies) {
        EXPECT_EQ(copy.body, t.body);
        std::vector<std::pair<std::string, std::string>> there;
        for (const auto& a : copy.attachments) there.emplace_back(a.name, a.data);
        EXPECT_EQ(there, files);
    }
    auto sent = t.checkMail(kSentFolderID);
    ASSERT_TRUE(t.waitFor(sent, "check Sent"));
    EXPECT_TRUE(sent.succeeded());
    t.expectStoreMatchesService({"Inbox", kSentFolderID});
}

// Whether the service marked the row's original message replied or forwarded.
bool originalMarked(FaultTable& t, bool forwarded) {
    return t.service_->withMailbox([&](testservice::Mailbox& mailbox) {
        const auto* m = mailbox.account(kUser)->folder("Inbox")->find(t.mid);
        return m && (forwarded ? m->forwarded : m->replied);
    });
}

const std::string kNotes = "Meet at noon.";
const std::vector<std::pair<std::string, std::string>> kNoteFiles = {{"notes.txt", kNotes}};
const std::vector<std::pair<std::string, std::string>> kNoFiles = {};

mailprocessing::ZPComposedMail newMail(FaultTable& t) {
    return t.composedMail("Plans for Friday", kSendBody);
}

mailprocessing::ZPComposedMail answerTo(FaultTable& t, ZPMessageType type, const std::string& subject) {
    auto mail = t.composedMail(subject, kSendBody);
    mail.messageType = type;
    mail.refFid = "Inbox";
    mail.refMid = t.mid;
    return mail;
}

// The draft the save row edits: saved once on the service, with a file.
void savedDraft(FaultTable& t) {
    auto mail = t.composedMail("Packing list", "Hat.");
    mail.attachmentData["compose-1"] =
        ZPAttachmentInCompose::attachmentWithFilename("notes.txt", "", Bytes(kNotes.begin(), kNotes.end()));
    const std::size_t before = t.service_->requestCount("SaveMessage");
    t.record = t.saveDraft(std::move(mail));
    auto saved = t.folderProcessorSettled("SaveMessage", before, [&t] { return draftSaved(t, ""); });
    ASSERT_TRUE(saved.succeeded()) << "the first save of the draft failed";
    t.mid = recordOf(t).mid;
}

// The subjects of the drafts the service holds.
std::vector<std::string> serviceDrafts(FaultTable& t) {
    std::vector<std::string> out;
    const auto view = t.serviceView();
    if (auto drafts = view.find(kDraftFolderID); drafts != view.end())
        for (const auto& [mid, m] : drafts->second) out.push_back(m.subject);
    return out;
}

Outcome draftPassAgain(FaultTable& t) {
    const std::size_t before = t.service_->requestCount("SaveMessage");
    const std::string previous = t.mid;
    t.processDrafts();
    return t.folderProcessorSettled("SaveMessage", before,
                                    [&t, previous] { return draftSaved(t, previous); });
}

const char* const kRepliedLate =
    "the service acts on the request and then its reply is lost (read past the timeout, or cut off); the "
    "client cannot ask whether it acted, so the next pass sends it again";

const ActionCase kOutgoingActions[] = {
    {"SendMessage",
     "SendMessage",
     nullptr,
     [](FaultTable& t) { return sendThroughOutbox(t, newMail(t), "SendMessage"); },
     [](FaultTable& t) { waitsInOutbox(t, kNoFiles); },
     [](FaultTable& t) { landedInSent(t, kNoFiles); },
     true,
     {},
     outboxPassAgain,
     {{"truncated", kRepliedLate}, {"delay", kRepliedLate}}},
    {"Reply",
     "Reply",
     [](FaultTable& t) { t.mid = t.localMid("Inbox", "Lunch?"); },
     [](FaultTable& t) {
         return sendThroughOutbox(t, answerTo(t, kZPMessageTypeReply, "Re: Lunch?"), "Reply");
     },
     [](FaultTable& t) {
         waitsInOutbox(t, kNoFiles);
         if (!t.serviceMayHaveActed()) {
             EXPECT_FALSE(originalMarked(t, false)) << "marked replied, not sent";
         }
     },
     [](FaultTable& t) {
         landedInSent(t, kNoFiles);
         EXPECT_TRUE(originalMarked(t, false)) << "the original is not marked replied on the service";
     },
     true,
     {},
     outboxPassAgain,
     {{"truncated", kRepliedLate}, {"delay", kRepliedLate}}},
    {"Forward",
     "Forward",
     [](FaultTable& t) { t.mid = t.localMid("Inbox", "Holiday photos"); },
     [](FaultTable& t) {
         // With the original's picture, by its part on the service.
         auto mail = answerTo(t, kZPMessageTypeForward, "Fwd: Holiday photos");
         auto picture = t.attachment("Inbox", t.mid, "beach.png");
         EXPECT_TRUE(picture && picture->partId()) << "the original's picture has no part id";
         mail.attachmentData["compose-1"] = ZPAttachmentInCompose::attachmentWithFilename(
             "beach.png", picture ? picture->partId().value_or("") : "", {});
         return sendThroughOutbox(t, std::move(mail), "Forward");
     },
     [](FaultTable& t) {
         waitsInOutbox(t, {{"beach.png", ""}});
         if (!t.serviceMayHaveActed()) {
             EXPECT_FALSE(originalMarked(t, true)) << "marked forwarded, not sent";
         }
     },
     [](FaultTable& t) {
         landedInSent(t, {{"beach.png", t.serviceAttachmentData("Inbox", t.mid, "beach.png")}});
         EXPECT_TRUE(originalMarked(t, true)) << "the original is not marked forwarded on the service";
     },
     true,
     {},
     outboxPassAgain,
     {{"truncated", kRepliedLate}, {"delay", kRepliedLate}}},
    {"upload",
     "upload",
     nullptr,
     [](FaultTable& t) {
         auto mail = newMail(t);
         mail.attachmentData["compose-1"] = ZPAttachmentInCompose::attachmentWithFilename(
             "notes.txt", "", Bytes(kNotes.begin(), kNotes.end()));
         return sendThroughOutbox(t, std::move(mail), "upload");
     },
     [](FaultTable& t) {
         waitsInOutbox(t, kNoteFiles);
         EXPECT_EQ(t.service_->requestCount("SendMessage"), 0u) << "sent before its file was up";
     },
     [](FaultTable& t) { landedInSent(t, kNoteFiles); },
     true,
     {},
     outboxPassAgain},
    {"SaveMessage",
     "SaveMessage",
     savedDraft,
     [](FaultTable& t) {
         // The saved draft, edited: its file is up already, so the save is
         // the one request of the pass.
         auto mail = t.composedMail("Packing list, final", "Hat, map, water.");
         mail.messageManagedObjectID = t.record;
         mail.attachmentData["compose-1"] = ZPAttachmentInCompose::attachmentWithFilename(
             "notes.txt", "", Bytes(kNotes.begin(), kNotes.end()));
         t.subject = mail.subject;
         t.body = mail.body;
         const std::size_t before = t.service_->requestCount("SaveMessage");
         const std::string previous = t.mid;
         EXPECT_EQ(t.saveDraft(std::move(mail)), t.record) << "the edit made a new record";
         return t.folderProcessorSettled("SaveMessage", before,
                                         [&t, previous] { return draftSaved(t, previous); });
     },
     [](FaultTable& t) {
         // The edit stays, still marked for saving, under the id of the copy
         // the service holds; that copy is the one from before the edit.
         const auto stored = recordOf(t);
         EXPECT_EQ(stored.fid, kDraftFolderID);
         EXPECT_NE(stored.msgType & kZPMessageTypeDraftSave, 0u) << "no longer marked for saving";
         EXPECT_EQ(stored.mid, t.mid) << "the draft lost the id of its saved copy";
         EXPECT_EQ(stored.subject, t.subject);
         EXPECT_EQ(stored.body, t.body);
         EXPECT_EQ(stored.attachments, std::vector<std::string>{"notes.txt"});
         EXPECT_EQ(stored.keptData, std::vector<std::optional<std::string>>{kNotes}) << "the file went";
         EXPECT_EQ(t.localView()["Inbox"], t.before["Inbox"]);
         if (!t.serviceMayHaveActed()) {
             EXPECT_EQ(serviceDrafts(t), std::vector<std::string>{"Packing list"}) << "the service took it";
         }
     },
     [](FaultTable& t) {
         const auto stored = recordOf(t);
         const auto drafts = serviceDrafts(t);
         const std::size_t allowed = t.serviceMayHaveActed() ? 2 : 1;
         EXPECT_GE(drafts.size(), 1u);
         EXPECT_LE(drafts.size(), allowed) << "the service holds more than one copy of the draft";
         if (drafts.size() == 2) t.cellNote = "2 drafts";
         for (const auto& subject : drafts) EXPECT_EQ(subject, t.subject);
         auto copies = t.serviceMessages(kDraftFolderID, t.subject);
         ASSERT_FALSE(copies.empty());
         EXPECT_EQ(copies.front().mid, stored.mid) << "the store does not hold the service's id";
         EXPECT_EQ(copies.front().body, t.body);
         ASSERT_EQ(copies.front().attachments.size(), 1u);
         EXPECT_EQ(copies.front().attachments[0].data, kNotes);
         if (drafts.size() == 1) t.expectStoreMatchesService({"Inbox", kDraftFolderID});
         auto listed = t.checkMail(kDraftFolderID);
         ASSERT_TRUE(t.waitFor(listed, "check Draft"));
         EXPECT_TRUE(listed.succeeded());
         t.expectStoreMatchesService({"Inbox", kDraftFolderID});
     },
     true,
     {},
     draftPassAgain,
     {{"truncated",
       "the service replaces the saved copy and then its reply is lost (cut off); the next save "
       "names the copy that is gone, so the service keeps two"},
      {"delay",
       "the service replaces the saved copy after the client gave up waiting; the next save names "
       "the copy that is gone, so the service keeps two"}}},
};

INSTANTIATE_TEST_SUITE_P(Outgoing, FaultTable, ::testing::ValuesIn(kOutgoingActions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellam::e2e
