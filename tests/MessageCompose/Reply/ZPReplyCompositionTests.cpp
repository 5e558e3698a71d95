// What the reply, reply-all and forward screens fill themselves with: the
// prefixed subject, the answer's recipients (reply-to in place of the
// sender, the user left out of reply-all whatever its capitals), the
// reference to a message answered in its folder or from a search hit, a
// reopened draft finding that message again, and the types and screens by
// message type.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/OutboxTestSupport.h"
#include "MessageCompose/Reply/ZPReplyComposition.h"

namespace pellam::messagecompose {
namespace {

using Infos = std::vector<ZPRecipientInfo>;

ZPRecipientInfo at(const std::string& email) {
    return ZPRecipientInfo(std::nullopt, email);
}

// ---- subject ----------------------------------------------------------------------------------

// The prefix test looks at the start of the lower-cased subject only; what
// the subject holds is never read as a placeholder of the format.
TEST(ReplySubject, PrefixedUnlessItStartsWithThePrefix) {
    struct Case {
        ZPSubjectPrefixKind kind;
        std::optional<std::string> subject;
        std::string expected;
    };
    const auto R = ZPSubjectPrefixKind::Reply;
    const auto F = ZPSubjectPrefixKind::Forward;
    for (const Case& c : {
             Case{R, "Lunch", "Re: Lunch"},
             Case{R, "re: Lunch", "re: Lunch"},
             Case{R, "RE:Lunch", "RE:Lunch"},
             Case{R, "rE: Lunch", "rE: Lunch"},
             Case{R, "Lunch (Re: Monday)", "Re: Lunch (Re: Monday)"},
             Case{R, " Re: Lunch", "Re:  Re: Lunch"},
             Case{R, "Fwd: Lunch", "Re: Fwd: Lunch"},
             Case{R, std::nullopt, "Re: "},
             Case{R, "", "Re: "},
             Case{R, "100% %@ done", "Re: 100% %@ done"},
             Case{F, "Lunch", "Fwd: Lunch"},
             Case{F, "FWD: Lunch", "FWD: Lunch"},
             Case{F, "Re: Lunch", "Fwd: Re: Lunch"},
             Case{F, std::nullopt, "Fwd: "},
         }) {
        SCOPED_TRACE(c.subject.value_or("(none)"));
        EXPECT_EQ(prefixedSubject(c.kind, c.subject), c.expected);
    }
}

TEST(ReplySubject, FormatsTakeThePrefixThenTheSubject) {
    struct Case {
        const char* format;
        const char* expected;
    };
    for (const Case& c : {
             Case{"%@ %@", "Re: a %@ b"},
             Case{"%2$@ (%1$@)", "a %@ b (Re:)"},
             Case{"%% %@ %@ %@", "% Re: a %@ b a %@ b"},
             Case{"%d %@", "%d Re:"},
             Case{"%", "%"},
         }) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(fillSubjectFormat(c.format, "Re:", "a %@ b"), c.expected);
    }
}

// ---- records ----------------------------------------------------------------------------------

class ReplyCompositionTest : public test::OutboxServiceTest {
  protected:
    std::shared_ptr<ZPFolder> folder(const std::string& fid) {
        auto f = account_->zp_folderWithID(fid);
        EXPECT_NE(f, nullptr) << fid;
        return f;
    }
    std::vector<std::shared_ptr<ZPRecipient>> recipients(const Infos& infos) {
        std::vector<std::shared_ptr<ZPRecipient>> out;
        for (const auto& info : infos)
            out.push_back(ZPRecipient::zp_createRecipientWithRecipientInfo(info, context_));
        return out;
    }
    // A retrieved message in a folder (inside context_).
    std::shared_ptr<ZPMessage> message(const std::string& fid, const std::string& mid) {
        auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context_);
        m->setMid(mid);
        m->setFid(fid);
        m->setRetrieved(true);
        m->setSubject("Lunch");
        folder(fid)->addMessagesObject(m);
        return m;
    }
    std::shared_ptr<ZPMessage> hit(const std::string& mid, const std::optional<std::string>& srcFid) {
        auto m = message(kSearchFolderID, mid);
        if (srcFid) m->setSrcFid(*srcFid);
        return m;
    }
    std::shared_ptr<ZPMessage> draftAnswering(const ZPMessageReference& reference) {
        auto d = message(kDraftFolderID, "draft-1");
        d->setDraft(true);
        d->setMsgType(kZPMessageTypeReply | kZPMessageTypeDraftSave);
        d->setRefFid(reference.refFid);
        d->setRefMid(reference.refMid);
        return d;
    }
    void save() { ASSERT_TRUE(context_->save()); }
};

// Reply goes to the reply-to addresses when there are any, else the sender;
// reply-all adds To and Cc in order without the user (other capitals too,
// but only the whole address), never Bcc, and keeps the first entries even
// when they are the user's own.
TEST_F(ReplyCompositionTest, RecipientsOfReplyAndReplyAll) {
    const std::string user = kEmail;  // "alex@pellam.test"
    const ZPRecipientInfo bo("Bo", "bo@example.test");
    struct Case {
        const char* what;
        ZPRecipientInfo sender;
        Infos to, cc, bcc, replyTo;
        std::optional<std::string> userID;
        Infos replyTo_, allTo, allCc;
    };
    const Case cases[] = {
        {"plain",
         bo,
         {at(user), at("cy@example.test")},
         {at("dee@example.test")},
         {},
         {},
         user,
         {bo},
         {bo, at("cy@example.test")},
         {at("dee@example.test")}},
        {"the user in To with other capitals",
         bo,
         {at("Alex@Pellam.TEST"), at("cy@example.test")},
         {},
         {},
         {},
         user,
         {bo},
         {bo, at("cy@example.test")},
         {}},
        {"the user in Cc with other capitals, user id capitalised",
         bo,
         {},
         {at("dee@example.test"), at("ALEX@pellam.test")},
         {},
         {},
         "Alex@Pellam.test",
         {bo},
         {bo},
         {at("dee@example.test")}},
        {"only the whole address is the user's",
         bo,
         {at(" alex@pellam.test"), at("alex@pellam.test.example")},
         {},
         {},
         {},
         user,
         {bo},
         {bo, at(" alex@pellam.test"), at("alex@pellam.test.example")},
         {}},
        {"reply-to in place of the sender",
         bo,
         {at(user), at("cy@example.test")},
         {at("dee@example.test")},
         {},
         {ZPRecipientInfo("List", "list@example.test"), at("owner@example.test")},
         user,
         {ZPRecipientInfo("List", "list@example.test"), at("owner@example.test")},
         {ZPRecipientInfo("List", "list@example.test"), at("owner@example.test"), at("cy@example.test")},
         {at("dee@example.test")}},
        {"empty To and Cc", bo, {}, {}, {}, {}, user, {bo}, {bo}, {}},
        {"Bcc is never answered", bo, {}, {}, {at("eve@example.test")}, {}, user, {bo}, {bo}, {}},
        {"the user as sender", at(user), {bo}, {}, {}, {}, user, {at(user)}, {at(user), bo}, {}},
        {"sent by the user to the user", at(user), {at(user)}, {}, {}, {}, user, {at(user)}, {at(user)}, {}},
        {"no signed-in user leaves everyone in",
         bo,
         {at(user)},
         {},
         {},
         {},
         std::nullopt,
         {bo},
         {bo, at(user)},
         {}},
    };
    context_->performAndWait([&] {
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto m = message(kInboxFolderID, "m" + std::to_string(n++));
            m->setSender(ZPRecipient::zp_createRecipientWithRecipientInfo(c.sender, context_));
            m->setTo(recipients(c.to));
            m->setCc(recipients(c.cc));
            m->setBcc(recipients(c.bcc));
            m->setReplyTo(recipients(c.replyTo));
            EXPECT_EQ(replyRecipients(*m), (ZPReplyRecipients{c.replyTo_, {}}));
            EXPECT_EQ(replyAllRecipients(*m, c.userID), (ZPReplyRecipients{c.allTo, c.allCc}));
        }
    });
}

// A search hit is referenced in the folder it lives in, so the service gets
// a folder it knows; a hit that names none keeps the search folder.
TEST_F(ReplyCompositionTest, ReferenceOfAMessageAndOfASearchHit) {
    context_->performAndWait([&] {
        EXPECT_EQ(referenceOfMessage(*message(kInboxFolderID, "m1")), (ZPMessageReference{"Inbox", "m1"}));
        EXPECT_EQ(referenceOfMessage(*hit("m2", std::string(kSentFolderID))),
                  (ZPMessageReference{"Sent", "m2"}));
        EXPECT_EQ(referenceOfMessage(*hit("m3", std::nullopt)), (ZPMessageReference{kSearchFolderID, "m3"}));
    });
}

// A reopened draft finds what it answers in its folder; answered from a
// search hit, in the folder the hit came from, or the hit itself when that
// folder never listed it (also for a draft that still names the search
// folder); a message erased or deleted since is not found.
TEST_F(ReplyCompositionTest, AReopenedDraftFindsTheMessageItAnswers) {
    context_->performAndWait([&] {
        auto original = message(kInboxFolderID, "m1");
        auto draft = draftAnswering(referenceOfMessage(*original));
        save();
        EXPECT_EQ(referencedMessageOfDraft(*draft), original);

        // The hit of a message the Inbox also holds: the Inbox record.
        draft->setRefFid(referenceOfMessage(*hit("m1", std::string(kInboxFolderID))).refFid);
        save();
        EXPECT_EQ(referencedMessageOfDraft(*draft), original);

        // A hit the Inbox never listed.
        auto onlyHit = hit("m2", std::string(kInboxFolderID));
        auto fromSearch = referenceOfMessage(*onlyHit);
        draft->setRefFid(fromSearch.refFid);
        draft->setRefMid(fromSearch.refMid);
        save();
        EXPECT_EQ(referencedMessageOfDraft(*draft), onlyHit);

        // A draft kept before hits were referenced by their folder.
        draft->setRefFid(kSearchFolderID);
        save();
        EXPECT_EQ(referencedMessageOfDraft(*draft), onlyHit);

        // The same id from another folder is another message.
        draft->setRefFid(kSentFolderID);
        save();
        EXPECT_EQ(referencedMessageOfDraft(*draft), nullptr);

        // Deleted by the user in its folder: gone, though the search still
        // lists it.
        draft->setRefFid(kInboxFolderID);
        draft->setRefMid("m1");
        original->setLocallyDeleted(true);
        save();
        EXPECT_EQ(referencedMessageOfDraft(*draft), nullptr) << "deleted by the user";

        auto erased = message(kInboxFolderID, "m3");
        draft->setRefMid("m3");
        save();
        ASSERT_EQ(referencedMessageOfDraft(*draft), erased);
        context_->deleteObject(erased);
        save();
        EXPECT_EQ(referencedMessageOfDraft(*draft), nullptr) << "erased";

        draft->setRefMid(std::string());
        EXPECT_EQ(referencedMessageOfDraft(*draft), nullptr) << "no reference";
    });
}

// ---- message types ----------------------------------------------------------------------------

TEST(ReplyMessageTypes, SavedTypeAndTheScreenADraftGoesOnIn) {
    EXPECT_EQ(messageTypeForSaving(ZPComposeKind::New), 1u);
    EXPECT_EQ(messageTypeForSaving(ZPComposeKind::Reply), 2u);
    EXPECT_EQ(messageTypeForSaving(ZPComposeKind::ReplyAll), 2u);
    EXPECT_EQ(messageTypeForSaving(ZPComposeKind::Forward), 4u);

    struct Case {
        std::optional<std::uint64_t> type;
        ZPComposeKind kind;
    };
    for (const Case& c :
         {Case{std::nullopt, ZPComposeKind::New}, Case{0, ZPComposeKind::New}, Case{1, ZPComposeKind::New},
          Case{8, ZPComposeKind::New}, Case{9, ZPComposeKind::New}, Case{2, ZPComposeKind::Reply},
          Case{2 | 8, ZPComposeKind::Reply}, Case{4, ZPComposeKind::Forward},
          Case{4 | 8, ZPComposeKind::Forward}, Case{2 | 4, ZPComposeKind::Forward}}) {
        SCOPED_TRACE(c.type ? std::to_string(*c.type) : "none");
        EXPECT_EQ(composeKindOfDraft(c.type), c.kind);
    }
}

}  // namespace
}  // namespace pellam::messagecompose
