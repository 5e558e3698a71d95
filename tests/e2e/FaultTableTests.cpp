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

#include "DataModel/ZPAttachment.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "e2e/EngineSteps.h"
#include "platform/foundation/Files.h"

namespace pellam::e2e {
namespace {

using testservice::Fault;
using testservice::TestService;

// ---- faults --------------------------------------------------------------

struct FaultCase {
    const char* name;
    // Arms the fault for the next request of that name.
    std::function<void(TestService&, const std::string& request)> arm;
    // The controller answers a rejected cookie by refreshing and sending once
    // more: for its actions this fault ends in success.
    bool refreshedAway = false;
    // The service did the work and only its reply was lost on the way: the
    // client cannot know, so a change it pushed may have been taken.
    bool servedAnyway = false;
};

const std::vector<FaultCase>& faults() {
    static const std::vector<FaultCase> all = {
        {"errorCode", [](TestService& s, const std::string& r) { s.injectFault(r, Fault::errorCode(2)); }},
        {"HTTP 503", [](TestService& s, const std::string& r) { s.injectFault(r, Fault::httpStatus(503)); }},
        {"non-JSON", [](TestService& s, const std::string& r) { s.injectFault(r, Fault::nonJson()); }},
        {"truncated", [](TestService& s, const std::string& r) { s.injectFault(r, Fault::truncatedBody()); },
         false, true},
        {"delay",
         [](TestService& s, const std::string& r) { s.injectFault(r, Fault::delayed(kDelayPastTimeout)); },
         false, true},
        {"dropped", [](TestService& s, const std::string& r) { s.injectFault(r, Fault::dropConnection()); }},
        {"cookies", [](TestService& s, const std::string&) { s.expireCookies(); }, true},
    };
    return all;
}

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

  private:
    static std::string pad(std::string s, std::size_t width) {
        s.resize(std::max(width, s.size() + 1), ' ');
        return s;
    }
    std::mutex mutex_;
    std::vector<std::string> order_;
    std::map<std::string, std::map<std::string, std::string>> cells_;
};

class PrintTable : public ::testing::Environment {
  public:
    void TearDown() override {
        const auto actions = Table::shared().actions();
        if (actions.empty()) return;
        std::printf("\nFaults survived (action x fault):\n%s", Table::shared().render(actions).c_str());
    }
};
const auto* const kPrintTable = ::testing::AddGlobalTestEnvironment(new PrintTable);

// ---- actions ----------------------------------------------------------------

class FaultTable;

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
    const FaultCase* fault = nullptr;  // the fault of the cell being run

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
        if (action.cannotTell.count(fault.name)) return "n/a";
        SCOPED_TRACE(std::string(action.name) + " under " + fault.name);
        this->fault = &fault;
        const int failedBefore = failuresSoFar();
        stopWorld();
        startWorld();
        signInAndCheckInbox();
        if (action.prepare) action.prepare(*this);
        if (failuresSoFar() > failedBefore) return "setup?";
        before = localView();
        serviceBefore = serviceView();
        const std::size_t refreshesBefore = service_->requestCount("pwtoken_login");

        fault.arm(*service_, action.request);
        auto outcome = action.run(*this);
        if (!waitFor(outcome, "the faulty attempt")) return "no callback";
        EXPECT_EQ(*outcome.calls, 1) << "the callback came more than once";
        if (action.callbackOnMain) {
            EXPECT_TRUE(*outcome.onMain) << "the callback came off the main queue";
        }

        const bool controllerAction = std::string(action.request) != "upload" &&
                                      std::string(action.request) != "download";
        if (fault.refreshedAway && controllerAction) {
            EXPECT_TRUE(outcome.succeeded()) << "a rejected cookie was not refreshed away";
            EXPECT_EQ(service_->requestCount("pwtoken_login"), refreshesBefore + 1) << "not one refresh";
        } else {
            EXPECT_FALSE(outcome.succeeded()) << "the fault was reported as success";
            if (action.afterFailure) action.afterFailure(*this);
            // The fault ends; a held request is let finish first.
            service_->clearFaults();
            EXPECT_TRUE(service_->waitUntilServed(action.request, kWait));
            if (fault.refreshedAway) {
                // Files come with the jar's cookies and are not refreshed on
                // their own: the next mail call refreshes them.
                auto check = checkMail();
                waitFor(check, "a check after the cookies expired");
            }
            outcome = action.retry ? action.retry(*this) : action.run(*this);
            if (!waitFor(outcome, "the attempt after the fault")) return "no callback";
            EXPECT_TRUE(outcome.succeeded()) << "the attempt after the fault failed";
        }
        if (outcome.succeeded() && action.afterSuccess) action.afterSuccess(*this);
        return failuresSoFar() > failedBefore ? "FAILED" : "survived";
    }
};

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
    if (!t.fault->servedAnyway) {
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
     [](FaultTable& t) { t.expectStoreMatchesService({"Inbox", "Receipts"}); }},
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
    {"download", "download",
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
         EXPECT_EQ(std::string(bytes->begin(), bytes->end()), t.serviceAttachmentData("Inbox", t.mid, "beach.png"));
     },
     false,
     {{"errorCode", "a 200 reply with a body is the file"}, {"non-JSON", "a 200 reply with a body is the file"}}},
};

// The pushes of triage changes. The change is made on the device with the
// fault armed, so the push it starts at once is the one that meets it; the
// attempt after the fault is the push the shell starts when the network is
// back.
const ActionCase kTriageActions[] = {
    {"MoveMessage", "MoveMessage",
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
         if (t.fault->servedAnyway) listReceipts(t);
         t.expectStoreMatchesService({"Inbox", "Receipts"});
         EXPECT_FALSE(t.localMid("Receipts", "Lunch?").empty()) << "the message is not in Receipts";
     },
     true, {}, [](FaultTable& t) { return pushAgain(t, "MoveMessage"); }},
    {"FlagMessage", "FlagMessage", [](FaultTable& t) { t.mid = t.localMid("Inbox", "Lunch?"); },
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
     true, {}, [](FaultTable& t) { return pushAgain(t, "FlagMessage"); }},
    {"DeleteMessage", "DeleteMessage", [](FaultTable& t) { t.mid = t.localMid("Inbox", "Weekly digest"); },
     [](FaultTable& t) {
         return triageAndPush(t, "DeleteMessage", [&] { return t.deleteForever("Inbox", t.mid); });
     },
     [](FaultTable& t) { changeKeptAndPending(t, [&](MailboxView& view) { view["Inbox"].erase(t.mid); }); },
     [](FaultTable& t) {
         t.expectStoreMatchesService({"Inbox"});
         EXPECT_TRUE(t.localMid("Inbox", "Weekly digest").empty()) << "the message is back";
     },
     true, {},
     [](FaultTable& t) {
         // After a lost reply the service has deleted it already and leaves
         // it out of its answers: each push spends a try until the change is
         // dropped.
         auto outcome = pushAgain(t, "DeleteMessage");
         for (auto tries = kZPLocallyModifiedMessageTTL; tries > 0 && t.fault->servedAnyway; --tries) {
             if (outcome.succeeded()) break;
             outcome = pushAgain(t, "DeleteMessage");
         }
         return outcome;
     }},
    {"EmptyFolder", "EmptyFolder", listReceipts, [](FaultTable& t) { return t.emptyFolder("Receipts"); },
     [](FaultTable& t) {
         storeUnchanged(t);
         if (!t.fault->servedAnyway) {
             EXPECT_EQ(t.serviceView(), t.serviceBefore) << "the service emptied it after all";
         }
     },
     [](FaultTable& t) {
         t.expectStoreMatchesService({"Inbox", "Receipts"});
         EXPECT_TRUE(t.localView()["Receipts"].empty());
     }},
};

INSTANTIATE_TEST_SUITE_P(Engine, FaultTable, ::testing::ValuesIn(kActions),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Triage, FaultTable, ::testing::ValuesIn(kTriageActions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellam::e2e
