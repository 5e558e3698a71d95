// What a user does in a day, against the loopback services: each scenario
// starts from a fresh application home, and after each step the local store
// is held up against the service's mailbox.
#include <gtest/gtest.h>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MailProcessing/ZPMailSaver.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "e2e/EngineSteps.h"
#include "platform/foundation/Files.h"
#include "platform/net/CookieStorage.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"

namespace pellam::e2e {
namespace {

class Scenario : public EngineSteps {
  protected:
    std::optional<std::string> jarCookie(const std::string& name) {
        for (const auto& c : net::CookieStorage::sharedStorage().cookies())
            if (c.name == name) return c.value;
        return std::nullopt;
    }
    testservice::Session lastServiceSession() {
        return service_->withService([](testservice::MailService& s) { return s.sessions().back(); });
    }
};

void deliver(testservice::TestService& service, const std::string& fid, const std::string& subject,
             double received) {
    service.withMailbox([&](testservice::Mailbox& mailbox) {
        testservice::Message m;
        m.from = {kFriend, "Sam Rivera"};
        m.to = {{kUser, "Alex Doe"}};
        m.subject = subject;
        m.body = subject + ", in full.";
        m.received = received;
        mailbox.deliver(*mailbox.account(kUser)->folder(fid), std::move(m));
        return 0;
    });
}

TEST_F(Scenario, CheckMailThenOpenTheFolderList) {
    ASSERT_TRUE(signIn());
    auto checked = checkMail();
    ASSERT_TRUE(waitFor(checked, "check mail"));
    EXPECT_TRUE(checked.succeeded());
    EXPECT_TRUE(*checked.onMain);
    expectStoreMatchesService({"Inbox"});
    // The screen's own context sees the new rows without asking again.
    EXPECT_EQ(folder("Inbox")->messages().size(), 3u);

    // The folder list came with the check: the user's own folder is there
    // with its name, and opening it lists its messages.
    auto receipts = folder("Receipts");
    ASSERT_TRUE(receipts);
    EXPECT_EQ(receipts->name(), "Receipts");
    auto listed = listMessages("Receipts");
    ASSERT_TRUE(waitFor(listed, "list Receipts"));
    EXPECT_TRUE(listed.succeeded());
    expectStoreMatchesService({"Inbox", "Receipts"});

    // The service moves on: a new message, one read elsewhere, one deleted,
    // a new folder. The next check brings all of it.
    deliver(*service_, "Inbox", "Fresh news", 1796000400);
    service_->withMailbox([](testservice::Mailbox& mailbox) {
        auto* a = mailbox.account(kUser);
        auto* inbox = a->folder("Inbox");
        std::string digest;
        inbox->forEach([&](const testservice::Message& m) {
            if (m.subject == "Weekly digest") digest = m.mid;
            if (m.subject == "Lunch?") const_cast<testservice::Message&>(m).read = true;
        });
        inbox->remove(digest);
        a->addFolder("Projects", "Projects", false);
        return 0;
    });
    auto again = checkMail();
    ASSERT_TRUE(waitFor(again, "the second check"));
    EXPECT_TRUE(again.succeeded());
    expectStoreMatchesService({"Inbox", "Receipts"});
}

TEST_F(Scenario, FetchAMessageWithAttachmentsAndDownloadThem) {
    signInAndCheckInbox();
    const std::string mid = localMid("Inbox", "Holiday photos");
    ASSERT_FALSE(mid.empty());
    auto fetched = fetchMessage("Inbox", mid);
    ASSERT_TRUE(waitFor(fetched, "fetch the message"));
    EXPECT_TRUE(fetched.succeeded());
    auto stored = storedMessage("Inbox", mid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->body, "Two files for you.");
    EXPECT_EQ(stored->to, std::vector<std::string>{kUser});
    ASSERT_EQ(stored->attachments, (std::vector<std::string>{"beach.png", "plan.txt"}));

    auto& cache = mailprocessing::ZPAttachmentFilesystemCache::sharedInstance();
    for (const std::string name : {"beach.png", "plan.txt"}) {
        SCOPED_TRACE(name);
        auto data = std::make_shared<std::optional<Bytes>>();
        auto downloaded = download("Inbox", mid, name, data);
        ASSERT_TRUE(waitFor(downloaded, "the download"));
        ASSERT_TRUE(downloaded.succeeded());
        const std::string expected = serviceAttachmentData("Inbox", mid, name);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(std::string((*data)->begin(), (*data)->end()), expected);
        // Served from the cache from now on.
        auto record = attachment("Inbox", mid, name);
        EXPECT_TRUE(cache.attachmentCached(record));
        auto file = readFile(cache.filePathForAttachment(record));
        ASSERT_TRUE(file);
        EXPECT_EQ(std::string(file->begin(), file->end()), expected);
        const std::size_t downloads = service_->requestCount("download");
        EXPECT_EQ(cache.urlOfAttachment(record), cache.urlForAttachmentInFilesystem(record));
        EXPECT_EQ(service_->requestCount("download"), downloads) << "a cached file was downloaded again";
    }
    expectStoreMatchesService({"Inbox"});
}

TEST_F(Scenario, CookiesExpireMidwayAndOneRefreshCarriesEverythingOn) {
    signInAndCheckInbox();
    const std::string mid = localMid("Inbox", "Holiday photos");
    const auto oldQ = sessionManager().currentAccount()->qCookie();
    const std::size_t refreshes = service_->requestCount("pwtoken_login");
    service_->expireCookies();

    deliver(*service_, "Inbox", "After the expiry", 1796000500);
    auto checked = checkMail();
    ASSERT_TRUE(waitFor(checked, "check mail with expired cookies"));
    EXPECT_TRUE(checked.succeeded());
    expectStoreMatchesService({"Inbox"});
    EXPECT_EQ(service_->requestCount("pwtoken_login"), refreshes + 1);
    EXPECT_NE(sessionManager().currentAccount()->qCookie(), oldQ);
    EXPECT_EQ(jarCookie("Q"), sessionManager().currentAccount()->qCookie()) << "the jar kept the old cookie";

    // Everything after it runs on the new cookies, files included.
    auto listed = listMessages("Receipts");
    auto fetched = fetchMessage("Inbox", mid);
    ASSERT_TRUE(waitFor(listed, "list") && waitFor(fetched, "fetch"));
    EXPECT_TRUE(listed.succeeded());
    EXPECT_TRUE(fetched.succeeded());
    auto downloaded = download("Inbox", mid, "plan.txt");
    ASSERT_TRUE(waitFor(downloaded, "download"));
    EXPECT_TRUE(downloaded.succeeded());
    EXPECT_EQ(service_->requestCount("pwtoken_login"), refreshes + 1) << "more than one refresh";
    expectStoreMatchesService({"Inbox", "Receipts"});
}

TEST_F(Scenario, SignOutAndSignInAgain) {
    signInAndCheckInbox();
    const auto before = localView();
    const std::string q = sessionManager().currentAccount()->qCookie();
    signOut();
    EXPECT_FALSE(sessionManager().currentAccount());
    // Nothing is left for the next launch to restore, nor any of the secrets.
    EXPECT_FALSE(session::ZSMAccountInfoRepositoryWithKeychain(keychain_).restoreFromRepository());
    for (const auto& item : keychain_->items())
        EXPECT_EQ(std::string(item.data.begin(), item.data.end()).find(q), std::string::npos);
    EXPECT_FALSE(jarCookie("Q"));
    EXPECT_FALSE(jarCookie("T"));

    // Without a session nothing reaches the service, and the store stays.
    deliver(*service_, "Inbox", "While signed out", 1796000600);
    const std::size_t sent = service_->requestCount("CheckMail");
    auto refused = checkMail();
    ASSERT_TRUE(waitFor(refused, "check mail while signed out"));
    EXPECT_FALSE(refused.succeeded());
    EXPECT_EQ(service_->requestCount("CheckMail"), sent);
    EXPECT_EQ(localView(), before);

    ASSERT_TRUE(signIn());
    auto checked = checkMail();
    ASSERT_TRUE(waitFor(checked, "check mail after signing in again"));
    EXPECT_TRUE(checked.succeeded());
    expectStoreMatchesService({"Inbox"});
}

TEST_F(Scenario, TriageWhileOfflineReachesTheServiceWhenTheNetworkReturns) {
    signInAndCheckInbox();
    auto listed = listMessages("Receipts");
    ASSERT_TRUE(waitFor(listed, "list Receipts") && listed.succeeded());
    const std::string lunch = localMid("Inbox", "Lunch?");
    const std::string photos = localMid("Inbox", "Holiday photos");
    const std::string digest = localMid("Inbox", "Weekly digest");
    const auto serviceBefore = serviceView();

    setNetworkReachable(false);
    ASSERT_TRUE(markRead("Inbox", lunch, true));
    ASSERT_TRUE(toggleStar("Inbox", photos));
    ASSERT_TRUE(move("Inbox", digest, "Receipts"));
    // The store shows it all at once; nothing reached the service.
    auto local = localView();
    EXPECT_TRUE(local["Inbox"][lunch].read);
    EXPECT_TRUE(local["Inbox"][photos].flagged);
    EXPECT_EQ(local["Inbox"].count(digest), 0u);
    EXPECT_EQ(local["Receipts"].size(), 2u);
    // Each change is recorded and its push fails on the client, costing one
    // try. Both happen after the triage callback, so wait for them: a push
    // asked for while an attempt is still failing finds the change in flight
    // and leaves it alone.
    const auto triedOnce = [&] {
        for (const auto& mid : {lunch, photos, digest})
            if (pendingTtl(mid) != mailprocessing::kZPLocallyModifiedMessageTTL - 1) return false;
        return true;
    };
    EXPECT_TRUE(runMainUntil(triedOnce)) << "the offline changes are not pending after one failed try";
    EXPECT_EQ(serviceView(), serviceBefore);

    setNetworkReachable(true);
    pushPendingChanges();
    EXPECT_TRUE(runMainUntil([&] {
        return !pendingTtl(lunch) && !pendingTtl(photos) && !pendingTtl(digest);
    })) << "pending changes are left after the network came back";
    // The move's reply gave the message its new id: the store already holds
    // what the service holds, before any check.
    expectStoreMatchesService({"Inbox", "Receipts"});
    auto checked = checkMail();
    ASSERT_TRUE(waitFor(checked, "check mail") && checked.succeeded());
    expectStoreMatchesService({"Inbox", "Receipts"});
    EXPECT_EQ(service_->requestCount("FlagMessage"), 2u) << "a change was pushed more than once";
    EXPECT_EQ(service_->requestCount("MoveMessage"), 1u) << "a change was pushed more than once";
}

TEST_F(Scenario, AReplyWithAnAttachmentGoesThroughTheOutboxIntoSent) {
    signInAndCheckInbox();
    const std::string lunch = localMid("Inbox", "Lunch?");
    mailprocessing::ZPComposedMail mail;
    mail.accountObjectID = account()->objectID();
    mail.messageType = kZPMessageTypeReply;
    mail.refFid = "Inbox";
    mail.refMid = lunch;
    mail.fromEmail = kUser;
    mail.toRecipientInfos = {ZPRecipientInfo(std::string("Sam Rivera"), kFriend)};
    mail.subject = "Re: Lunch?";
    mail.body = "Noon works. Menu attached.";
    const std::string menu = "Soup, bread, pie";
    mail.attachmentData["compose-1"] =
        ZPAttachmentInCompose::attachmentWithFilename("menu.txt", "", Bytes(menu.begin(), menu.end()));
    auto saved = std::make_shared<std::atomic<bool>>(false);
    mail.callback = [saved](const Result<store::ObjectID>& id) { *saved = id.ok(); };
    mailprocessing::ZPOutboxSaver::create(std::move(mail))->saveMail();

    auto sentOnService = [&] {
        return service_->withMailbox([](testservice::Mailbox& mailbox) {
            const testservice::Message* found = nullptr;
            mailbox.account(kUser)->folder("Sent")->forEach([&](const testservice::Message& m) {
                if (m.subject == "Re: Lunch?") found = &m;
            });
            return found ? std::optional<testservice::Message>(*found) : std::nullopt;
        });
    };
    ASSERT_TRUE(runMainUntil([&] { return saved->load() && sentOnService().has_value(); }))
        << "the reply never reached Sent on the service";
    const auto sent = *sentOnService();
    ASSERT_EQ(sent.attachments.size(), 1u);
    EXPECT_EQ(sent.attachments[0].name, "menu.txt");
    EXPECT_EQ(sent.attachments[0].data, menu);
    EXPECT_EQ(service_->requestCount("Reply"), 1u);
    EXPECT_EQ(service_->requestCount("upload"), 1u);
    EXPECT_TRUE(runMainUntil([&] {
        auto outbox = folder("zp__Outbox");
        return outbox && outbox->messages().empty();
    })) << "the sent reply stayed in the Outbox";

    // The service marked the original replied and delivered the reply; the
    // next checks bring both, and Sent holds exactly what the service holds.
    auto inbox = checkMail();
    ASSERT_TRUE(waitFor(inbox, "check the Inbox") && inbox.succeeded());
    auto sentList = checkMail("Sent");
    ASSERT_TRUE(waitFor(sentList, "check Sent") && sentList.succeeded());
    expectStoreMatchesService({"Inbox", "Sent"});
}

}  // namespace
}  // namespace pellam::e2e
