// The fetcher against services that settle the protocol's open questions in
// other ways than the kindest: which ids a list reply names as deleted, where
// it puts its parts and which flag bits its rows use.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FetcherTestSupport.h"
#include "MailProcessing/ZPMailFetcher.h"

namespace pellam::mailprocessing {
namespace {

using nlohmann::json;
using testservice::ProtocolRules;

class FetcherRulesTest : public test::EngineServiceTest {
  protected:
    using Op = std::function<void(ZPMailFetcher::Callback)>;

    // Only the named rules change; the rest stay as the suite runs them.
    void setRules(const std::string& rules) {
        service_->setRules(ProtocolRules::parse(rules, service_->rules()));
    }

    bool run(const Op& op) {
        auto box = std::make_shared<std::optional<Outcome>>();
        op(recorder(box));
        auto outcome = waitForCallback(box);
        return outcome && outcome->success;
    }

    bool check(std::size_t n) {
        return run([&](auto cb) { ZPMailFetcher::checkMailForAccount(account_, folder("Inbox"), n, cb); });
    }
    bool list(std::size_t start, std::size_t infos) {
        return run([&](auto cb) {
            ZPMailFetcher::listMessagesForAccount(account_, folder("Inbox"), start, infos, cb);
        });
    }

    // The Inbox's messages as the main context sees them, by id; a second
    // record with one id fails the test.
    std::map<std::string, std::shared_ptr<ZPMessage>> held() {
        std::map<std::string, std::shared_ptr<ZPMessage>> byID;
        for (const auto& m : folder("Inbox")->messages()) {
            const std::string mid = m->mid().value_or("");
            EXPECT_FALSE(byID.count(mid)) << "two records hold " << mid;
            byID[mid] = m;
        }
        return byID;
    }
    std::vector<std::string> heldMids() {
        std::vector<std::string> mids;
        for (const auto& [mid, m] : held()) mids.push_back(mid);
        return mids;
    }
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    // The service's Inbox: `n` generated messages, the newest at `newest`,
    // one minute apart.
    void fillServiceInbox(std::size_t n, double newest, std::uint32_t seed = 1) {
        service_->withMailbox([&](testservice::Mailbox& mailbox) {
            testservice::GeneratorOptions options;
            options.messages = n;
            options.newest = newest;
            options.seed = seed;
            options.attachmentEvery = 3;
            testservice::generateMessages(mailbox, *mailbox.account(kEmail), options);
            return 0;
        });
    }
    void clearServiceInbox() {
        service_->withMailbox([&](testservice::Mailbox& mailbox) {
            mailbox.account(kEmail)->folder("Inbox")->clear();
            return 0;
        });
    }
    void deleteOnService(const std::string& mid) {
        service_->withMailbox([&](testservice::Mailbox& mailbox) {
            return mailbox.account(kEmail)->folder("Inbox")->remove(mid).has_value();
        });
    }
};

// New mail pushes the oldest messages of the client's state out of the
// service's id window. Whatever the service names as deleted, no message the
// service still holds may leave the folder, and the messages it no longer
// holds must leave once a check or a page covers them.
TEST_F(FetcherRulesTest, NewMailDropsNoMessageAndTrueDeletionsApplyUnderEveryDeletionRule) {
    for (const char* rule : {"deletions=all", "deletions=issued", "deletions=window"}) {
        SCOPED_TRACE(rule);
        setRules(rule);
        for (const auto& m : folder("Inbox")->messages()) folder("Inbox")->removeMessagesObject(m);
        save();
        clearServiceInbox();
        fillServiceInbox(20, 1.7e9);
        const auto first = serviceMids("Inbox");  // A0 (newest) .. A19

        // The client holds all twenty: the check's ten, then the next page.
        ASSERT_TRUE(check(10));
        ASSERT_TRUE(list(10, 10));
        ASSERT_TRUE(runMainUntil([&] { return heldMids() == sorted(first); }));
        // The user deleted A7 here; the service has not heard of it yet.
        held().at(first[7])->setLocallyDeleted(true);
        save();

        // Three new messages arrive; A2 (inside the checked window) and A15
        // (past it) are deleted elsewhere.
        fillServiceInbox(3, 1.7e9 + 600, 2);
        deleteOnService(first[2]);
        deleteOnService(first[15]);

        // The check's window of eleven ids now ends at A8: A9 lies past it,
        // though the service still holds it.
        ASSERT_TRUE(check(10));
        ASSERT_TRUE(runMainUntil([&] { return !held().count(first[2]) && held().size() == 22; }))
            << "held " << held().size();
        auto now = held();
        for (std::size_t i : {0, 1, 3, 7, 8, 9, 10, 15, 19})
            EXPECT_TRUE(now.count(first[i])) << "A" << i << " dropped out of the folder";
        EXPECT_EQ(now.at(first[7])->locallyDeleted(), true) << "the pending removal was lost";

        // The next page covers the rest of the folder: A15 goes too.
        ASSERT_TRUE(list(10, 10));
        ASSERT_TRUE(runMainUntil([&] { return !held().count(first[15]); }));
        EXPECT_EQ(heldMids(), sorted(serviceMids("Inbox")));
    }
}

// Every part of a list reply where the service puts it, with flags in the
// bits the service chose: checks, pages and refreshes must decode them.
class FetcherReplyShapeTest : public FetcherRulesTest, public ::testing::WithParamInterface<const char*> {
  protected:
    struct Flags {
        bool read, flagged, replied, forwarded, attachment;
        bool operator==(const Flags&) const = default;
    };

    // Whether every service message of the Inbox is held once, with the
    // service's flags; `report` says what differs.
    bool flagsMatchService(bool report = false) {
        const auto there = service_->withMailbox([&](testservice::Mailbox& mailbox) {
            std::map<std::string, Flags> byID;
            mailbox.account(kEmail)->folder("Inbox")->forEach([&](const testservice::Message& m) {
                byID[m.mid] = {m.read, m.flagged, m.replied, m.forwarded, !m.attachments.empty()};
            });
            return byID;
        });
        auto here = held();
        bool same = here.size() == there.size();
        if (!same && report) ADD_FAILURE() << "held " << here.size() << ", the service has " << there.size();
        for (const auto& [mid, flags] : there) {
            auto it = here.find(mid);
            const bool match =
                it != here.end() &&
                Flags{it->second->isRead().value_or(false), it->second->flagged().value_or(false),
                      it->second->replied().value_or(false), it->second->forwarded().value_or(false),
                      it->second->attachment().value_or(false)} == flags;
            if (!match && report)
                ADD_FAILURE() << mid << (it == here.end() ? " is not held" : " has other flags");
            same = same && match;
        }
        return same;
    }
    void expectFlagsMatchServiceSoon(const char* after) {
        SCOPED_TRACE(after);
        if (!runMainUntil([&] { return flagsMatchService(); })) flagsMatchService(true);
    }

    // Flips the read and star marks of the newest `n` messages on the service.
    void flipOnService(std::size_t n) {
        service_->withMailbox([&](testservice::Mailbox& mailbox) {
            auto* inbox = mailbox.account(kEmail)->folder("Inbox");
            for (const auto* m : inbox->window(0, n)) {
                auto* changed = inbox->find(m->mid);
                changed->read = !changed->read;
                changed->flagged = !changed->flagged;
            }
            return 0;
        });
    }
};

TEST_P(FetcherReplyShapeTest, ChecksPagesAndRefreshesDecodeTheReply) {
    setRules(GetParam());
    clearServiceInbox();
    fillServiceInbox(12, 1.7e9);

    ASSERT_TRUE(check(12));
    expectFlagsMatchServiceSoon("a first check");

    flipOnService(4);
    ASSERT_TRUE(check(12));
    expectFlagsMatchServiceSoon("a check with modified rows");

    flipOnService(8);
    ASSERT_TRUE(list(0, 12));
    expectFlagsMatchServiceSoon("a page");

    // A refresh of the rows on screen, two of them without a body.
    flipOnService(12);
    auto byID = held();
    std::vector<std::shared_ptr<ZPMessage>> onScreen;
    const auto mids = serviceMids("Inbox");
    for (const auto& mid : mids) onScreen.push_back(byID.at(mid));
    byID.at(mids[3])->setBody(std::nullopt);
    byID.at(mids[5])->setBody(std::nullopt);
    save();
    ASSERT_TRUE(
        run([&](auto cb) { ZPMailFetcher::refreshMessages(onScreen, account_, folder("Inbox"), 0, cb); }));
    ASSERT_TRUE(runMainUntil([&] { return held().at(mids[3])->body() && held().at(mids[5])->body(); }));
    expectFlagsMatchServiceSoon("a refresh");
}

INSTANTIATE_TEST_SUITE_P(Rules, FetcherReplyShapeTest,
                         ::testing::Values("reply-paths=data,service-flag-bits=no",
                                           "reply-paths=msglist,service-flag-bits=yes",
                                           "reply-paths=data,service-flag-bits=yes"));

}  // namespace
}  // namespace pellam::mailprocessing
