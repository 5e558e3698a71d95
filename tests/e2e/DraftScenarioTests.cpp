// Save a draft, edit it, send it: the compose screen's Save and Send as the
// shell calls them, against the loopback services, with the local store held
// up against the service's mailbox after each step.
#include <gtest/gtest.h>

#include "Common/TypedBody.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "e2e/EngineSteps.h"

namespace pellam::e2e {
namespace {

class DraftScenario : public EngineSteps {
  protected:
    // Every record of a local folder, whatever its state.
    std::size_t recordsIn(const std::string& fid) {
        std::size_t n = 0;
        auto context = freshContext();
        context->performAndWait([&] {
            auto a = ZPAccount::zp_fetchAccountWithEmailAddress(kUser, context);
            auto f = a ? a->zp_folderWithID(fid) : nullptr;
            n = f ? f->messages().size() : 0;
        });
        return n;
    }

    bool savedOnService(const store::ObjectID& id, const std::string& subject) {
        auto stored = storedMessage(id);
        if (!stored || (stored->msgType & kZPMessageTypeDraftSave) != 0) return false;
        auto there = serviceMessages(kDraftFolderID, subject);
        return there.size() == 1 && there[0].mid == stored->mid;
    }

    // The draft as the service holds it and as the store holds it must be
    // one message: the same ids, text and files.
    void expectDraftMatches(const store::ObjectID& id, const std::string& subject, const std::string& body,
                            const std::vector<std::pair<std::string, std::string>>& files) {
        auto stored = storedMessage(id);
        ASSERT_TRUE(stored) << "the draft left the store";
        EXPECT_EQ(stored->fid, kDraftFolderID);
        EXPECT_TRUE(stored->draft);
        EXPECT_TRUE(stored->retrieved);
        EXPECT_EQ(stored->subject, subject);
        EXPECT_EQ(stored->body, body);
        const auto drafts = serviceView()[kDraftFolderID];
        ASSERT_EQ(drafts.size(), 1u) << "the service holds other drafts than this one";
        auto there = serviceMessages(kDraftFolderID, subject);
        ASSERT_EQ(there.size(), 1u);
        EXPECT_EQ(stored->mid, there[0].mid) << "the store does not hold the service's id";
        EXPECT_EQ(stored->imid, there[0].imid);
        EXPECT_EQ(there[0].body, body);
        std::vector<std::pair<std::string, std::string>> onService;
        for (const auto& a : there[0].attachments) onService.emplace_back(a.name, a.data);
        EXPECT_EQ(onService, files);
        std::vector<std::string> names;
        for (const auto& [name, _] : files) names.push_back(name);
        EXPECT_EQ(stored->attachments, names);
        for (const auto& uploadId : stored->uploadIds)
            EXPECT_FALSE(uploadId.empty()) << "a file without upload id";
        expectStoreMatchesService({"Inbox", kDraftFolderID});
    }

    static ZPAttachmentInCompose file(const std::string& name, const std::string& data) {
        return ZPAttachmentInCompose::attachmentWithFilename(name, "", Bytes(data.begin(), data.end()));
    }

    void saveADraftEditItAndSendIt();

    // The body parts of the last request of that name.
    std::pair<std::string, std::string> textAndHtml(const std::string& request) {
        const auto requests = service_->requests(request);
        if (requests.empty()) return {};
        const auto& body = requests.back().params["message"]["simplebody"];
        return {body.value("text", "?"), body.value("html", "?")};
    }
    // Sent: the record in Sent, once in the service's Sent, its saved copy
    // gone from the service's Draft.
    bool sentFromDraft(const store::ObjectID& id, const std::string& subject) {
        auto stored = storedMessage(id);
        return stored && stored->sent && serviceMessages(kSentFolderID, subject).size() == 1 &&
               serviceMessages(kDraftFolderID, subject).empty();
    }
};

// A service that uses an upload up with the request that names it refuses
// the edit's save and the send while they name the file saved before; each
// is made again at once with the file uploaded afresh.
void DraftScenario::saveADraftEditItAndSendIt() {
    const bool singleUse = service_->rules().singleUseUploads;
    signInAndCheckInbox();
    const std::string route = "A to B by the coast";
    const std::string packing = "Hat, map, water";

    // Saved: the saver starts the Draft pass, which uploads the file first.
    auto first = composedMail("Trip plan", "First ideas.");
    first.attachmentData["compose-1"] = file("route.txt", route);
    const auto id = saveDraft(first);
    ASSERT_TRUE(id);
    ASSERT_TRUE(runMainUntil([&] { return savedOnService(id, "Trip plan"); }))
        << "the draft never reached the service's Draft folder";
    expectDraftMatches(id, "Trip plan", "First ideas.", {{"route.txt", route}});
    const std::string firstMid = storedMessage(id)->mid;
    ASSERT_EQ(service_->requestCount("SaveMessage"), 1u);
    EXPECT_EQ(service_->requestCount("upload"), 1u);

    // Edited: new text and a second file; the first file keeps its upload.
    auto edit = composedMail("Trip plan, day by day", "Day 1: sea. Day 2: hills.");
    edit.messageManagedObjectID = id;
    edit.attachmentData["compose-1"] = file("route.txt", route);
    edit.attachmentData["compose-2"] = file("packing.txt", packing);
    EXPECT_EQ(saveDraft(edit), id) << "the edit made a new record";
    ASSERT_TRUE(runMainUntil([&] { return savedOnService(id, "Trip plan, day by day"); }))
        << "the edited draft never reached the service";
    expectDraftMatches(id, "Trip plan, day by day", "Day 1: sea. Day 2: hills.",
                       {{"route.txt", route}, {"packing.txt", packing}});
    EXPECT_EQ(service_->requests("SaveMessage").back().params["oldMid"], firstMid)
        << "the second save does not replace the first copy";
    EXPECT_EQ(service_->requestCount("SaveMessage"), singleUse ? 3u : 2u);
    EXPECT_EQ(service_->requestCount("upload"), singleUse ? 3u : 2u)
        << "a file uploaded before was uploaded again";
    const std::string savedMid = storedMessage(id)->mid;
    EXPECT_NE(savedMid, firstMid);

    // Sent: through the Outbox into Sent; the service's saved copy goes.
    auto send = edit;
    send.callback = nullptr;
    EXPECT_EQ(sendMail(send), id) << "sending made a new record";
    const std::string subject = "Trip plan, day by day";
    ASSERT_TRUE(runMainUntil([&] {
        auto stored = storedMessage(id);
        return stored && stored->sent && serviceMessages("Sent", subject).size() == 1 &&
               serviceView()[kDraftFolderID].empty() && !pendingTtl(savedMid);
    })) << "the draft was not sent, or its saved copy stayed on the service";
    const auto sent = serviceMessages("Sent", subject);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "Day 1: sea. Day 2: hills.");
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& a : sent[0].attachments) files.emplace_back(a.name, a.data);
    EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{{"route.txt", route},
                                                                       {"packing.txt", packing}}));
    EXPECT_EQ(serviceMessages("Inbox", subject, kFriend).size(), 1u) << "Sam did not get it once";
    EXPECT_EQ(service_->requestCount("SendMessage"), singleUse ? 2u : 1u);
    EXPECT_EQ(service_->requestCount("SaveMessage"), singleUse ? 3u : 2u) << "the send saved the draft again";
    EXPECT_EQ(service_->requestCount("upload"), singleUse ? 5u : 2u) << "the send uploaded a file again";
    ASSERT_EQ(service_->requestCount("DeleteMessage"), 1u);
    EXPECT_EQ(service_->requests("DeleteMessage")[0].params["mid"], nlohmann::json::array({savedMid}));

    auto stored = storedMessage(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fid, kSentFolderID);
    EXPECT_EQ(recordsIn(kDraftFolderID), 0u) << "the draft stayed in the local Draft folder";
    EXPECT_EQ(recordsIn(kOutboxFolderID), 0u) << "the sent draft stayed in the Outbox";
    expectStoreMatchesService({"Inbox", kDraftFolderID});

    // The lists of Sent and Draft, as the user opens them, hold what the
    // service holds: the message once in Sent, no draft.
    auto sentList = checkMail(kSentFolderID);
    ASSERT_TRUE(waitFor(sentList, "check Sent") && sentList.succeeded());
    auto draftList = checkMail(kDraftFolderID);
    ASSERT_TRUE(waitFor(draftList, "check Draft") && draftList.succeeded());
    expectStoreMatchesService({"Inbox", kDraftFolderID, kSentFolderID});
    EXPECT_EQ(recordsIn(kDraftFolderID), 0u);
}

TEST_F(DraftScenario, SaveADraftEditItAndSendIt) {
    saveADraftEditItAndSendIt();
}

TEST_F(DraftScenario, SaveADraftEditItAndSendItToAServiceThatUsesUploadsUp) {
    service_->setRules(testservice::ProtocolRules::parse("single-use-uploads=yes", service_->rules()));
    saveADraftEditItAndSendIt();
}

// A draft saved elsewhere (on the web, another device) comes with a look at
// Draft; the user goes on writing it here and sends it without saving it
// first. The service's saved copy must go as it does for a draft saved here,
// or it comes back into Draft with the next look.
TEST_F(DraftScenario, ADraftSavedElsewhereIsReopenedAndSent) {
    const std::string subject = "Saved on the web";
    service_->withMailbox([&](testservice::Mailbox& mailbox) {
        testservice::Message m;
        m.from = {kUser, "Alex Doe"};
        m.to = {{kFriend, "Sam Rivera"}};
        m.subject = subject;
        m.body = "Half a thought";
        m.received = 1796000700;
        m.read = true;
        mailbox.deliver(*mailbox.account(kUser)->folder(kDraftFolderID), std::move(m));
        return 0;
    });
    signInAndCheckInbox();
    auto drafts = checkMail(kDraftFolderID);
    ASSERT_TRUE(waitFor(drafts, "check Draft") && drafts.succeeded());
    expectStoreMatchesService({"Inbox", kDraftFolderID});
    const std::string mid = localMid(kDraftFolderID, subject);
    ASSERT_FALSE(mid.empty());

    auto send = composedMail(subject, "Half a thought, finished here.");
    send.messageManagedObjectID = folder(kDraftFolderID)->zp_messageWithID(mid)->objectID();
    const auto id = sendMail(send);
    EXPECT_EQ(id, send.messageManagedObjectID) << "sending made a new record";
    ASSERT_TRUE(runMainUntil([&] {
        auto stored = storedMessage(id);
        return stored && stored->sent && serviceMessages(kSentFolderID, subject).size() == 1 &&
               service_->requestCount("DeleteMessage") == 1 && !pendingTtl(mid);
    })) << "the draft was not sent, or its saved copy was never deleted";
    EXPECT_EQ(serviceMessages(kSentFolderID, subject)[0].body, "Half a thought, finished here.");
    EXPECT_TRUE(serviceView()[kDraftFolderID].empty()) << "the saved copy stayed on the service";
    EXPECT_EQ(recordsIn(kDraftFolderID), 0u);

    auto again = checkMail(kDraftFolderID);
    ASSERT_TRUE(waitFor(again, "check Draft again") && again.succeeded());
    EXPECT_EQ(localMid(kDraftFolderID, subject), "") << "the sent draft came back into Draft";
    auto sent = checkMail(kSentFolderID);
    ASSERT_TRUE(waitFor(sent, "check Sent") && sent.succeeded());
    expectStoreMatchesService({"Inbox", kDraftFolderID, kSentFolderID});
}

// What the user typed reaches the service as typed: the text part is the
// typed text and the HTML part its one markup form, for the kept draft and
// for the send, and the kept body gives the typed text back to a reopened
// draft.
TEST_F(DraftScenario, TypedTextIsKeptAndSentAsTyped) {
    struct Case {
        const char* name;
        std::string typed;
    };
    const Case cases[] = {
        {"a less-than sign", "a<b"},
        {"an ampersand", "x & y"},
        {"markup typed as text", "<b>x</b>"},
        {"entities typed as text", "&amp; &lt;br/&gt;"},
        {"three line breaks", "one\n\n\nfour"},
        {"a signature only", "\n\n-- \nSent from my phone"},
        {"non-ASCII", "Gr\u00fc\u00dfe aus \u6771\u4eac \u2713"},
        {"nothing", ""},
    };
    signInAndCheckInbox();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string subject = "Typed " + std::to_string(i);
        auto mail = composedMail(subject, typedBodyHTML(c.typed));
        const auto id = saveDraft(mail);
        ASSERT_TRUE(id);
        ASSERT_TRUE(runMainUntil([&] { return savedOnService(id, subject); })) << "the draft was never kept";
        EXPECT_EQ(textAndHtml("SaveMessage"), std::make_pair(c.typed, typedBodyHTML(c.typed)));
        const auto stored = storedMessage(id);
        ASSERT_TRUE(stored && stored->body);
        EXPECT_EQ(typedTextOfBodyHTML(*stored->body), std::optional<std::string>(c.typed))
            << "a reopened draft would not show what was typed: " << *stored->body;

        mail.messageManagedObjectID = id;
        EXPECT_EQ(sendMail(mail), id);
        ASSERT_TRUE(runMainUntil([&] { return sentFromDraft(id, subject); })) << "the draft was never sent";
        EXPECT_EQ(textAndHtml("SendMessage"), std::make_pair(c.typed, typedBodyHTML(c.typed)));
        EXPECT_EQ(serviceMessages(kSentFolderID, subject)[0].body, c.typed);
    }
    EXPECT_EQ(service_->requestCount("SendMessage"), std::size(cases));
    EXPECT_EQ(recordsIn(kDraftFolderID), 0u);
}

// A kept reply names its original to the service, keeps that reference
// through a look at Draft (which lists the service's copy) and goes as a
// reply that marks the original.
TEST_F(DraftScenario, AKeptReplyKeepsItsOriginalThroughALookAtDraftAndGoesAsAReply) {
    const std::string question = service_->withMailbox([&](testservice::Mailbox& mailbox) {
        testservice::Message m;
        m.from = {kFriend, "Sam Rivera"};
        m.to = {{kUser, "Alex Doe"}};
        m.subject = "Question";
        m.body = "Coming on Friday?";
        m.received = 1796000800;
        return mailbox.deliver(*mailbox.account(kUser)->folder("Inbox"), std::move(m)).mid;
    });
    signInAndCheckInbox();
    ASSERT_EQ(localMid("Inbox", "Question"), question);

    auto reply = composedMail("Re: Question", typedBodyHTML("Yes, at eight."));
    reply.messageType = kZPMessageTypeReply;
    reply.refFid = "Inbox";
    reply.refMid = question;
    const auto id = saveDraft(reply);
    ASSERT_TRUE(id);
    ASSERT_TRUE(runMainUntil([&] { return savedOnService(id, "Re: Question"); }));
    auto drafts = checkMail(kDraftFolderID);
    ASSERT_TRUE(waitFor(drafts, "check Draft") && drafts.succeeded());
    auto stored = storedMessage(id);
    ASSERT_TRUE(stored) << "the look at Draft dropped the kept reply";
    EXPECT_EQ(recordsIn(kDraftFolderID), 1u);
    EXPECT_NE(stored->msgType & kZPMessageTypeReply, 0u) << "the kept reply would reopen as a new message";
    EXPECT_EQ(stored->refFid, "Inbox");
    EXPECT_EQ(stored->refMid, question);

    reply.messageManagedObjectID = id;
    reply.body = typedBodyHTML("Yes, at eight. See you.");
    EXPECT_EQ(sendMail(reply), id);
    ASSERT_TRUE(runMainUntil([&] { return sentFromDraft(id, "Re: Question"); })) << "the reply never went";
    ASSERT_EQ(service_->requestCount("Reply"), 1u);
    const nlohmann::json sent = service_->requests("Reply")[0].params;
    EXPECT_EQ(sent.value("type", ""), "r");
    EXPECT_EQ(sent.value("oFid", ""), "Inbox");
    EXPECT_EQ(sent.value("oMid", ""), question);
    EXPECT_EQ(service_->requestCount("DeleteMessage"), 1u) << "the kept copy did not leave Draft once";
    EXPECT_TRUE(serviceMessages("Inbox", "Question")[0].replied) << "the original is not marked answered";
    EXPECT_EQ(recordsIn(kDraftFolderID), 0u);
}

}  // namespace
}  // namespace pellam::e2e
