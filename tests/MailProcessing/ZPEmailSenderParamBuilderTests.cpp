/*
 * Checks the JSON parameters built from a stored message for sending or saving it. The builder
 * works in layers: an attachment becomes a reference, a message becomes an object with recipients,
 * subject, body parts and those attachments, and the outer parameters add the type and the ids of
 * related messages. The fixture supplies one complete Outbox message, and each test changes only
 * the part it is about. Optional parts that are empty are mostly left out as keys, and a message
 * without a sender gives null.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DataModel/RecordsTestSupport.h"
#include "MailProcessing/ZPEmailSenderParamBuilder.h"

namespace pellam::test {
namespace {

using mailprocessing::ZPEmailSenderParamBuilder;
using nlohmann::json;

class ParamBuilderTest : public RecordsTest {
  protected:
    ParamBuilderTest() {
        context = mainContext();
        account = makeAccount(context, "alex@pellam.test");
        outbox = makeFolder(account, kOutboxFolderID);
        // This mid returns in the attachment cases that refer to the saved draft copy, so a change
        // here must be made in their expected references too.
        message = makeMessage(outbox, "0123456789abcdef0123456789abcdef", false);
        message->setSender(makeRecipient(context, "alex@pellam.test", ""));
        message->setSubject("Plans");
        message->setBody("<b>Hi</b>");
    }

    std::shared_ptr<ZPAttachment> addAttachment(std::optional<std::string> uploadId,
                                                std::optional<std::string> partId) {
        auto a = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
        a->setUploadId(std::move(uploadId));
        a->setPartId(std::move(partId));
        // The link to the message is needed: a part's reference is built from the message's
        // refFid, refMid and mid, and jsonForAttachment is given only the attachment.
        message->addAttachmentsObject(a);
        return a;
    }

    ContextPtr context;
    std::shared_ptr<ZPAccount> account;
    std::shared_ptr<ZPFolder> outbox;
    std::shared_ptr<ZPMessage> message;
};

TEST_F(ParamBuilderTest, MessageObjectCarriesRecipientsSubjectAndTheBody) {
    message->addToObject(makeRecipient(context, "sam@pellam.test", "Sam"));
    message->addToObject(makeRecipient(context, "jo@example.test"));
    message->addBccObject(makeRecipient(context, "boss@example.test", "Boss"));

    const json m = ZPEmailSenderParamBuilder::jsonForMessage(*message);
    // An empty name is sent as "", whereas a recipient created without one, such as jo below, has
    // no "name" key at all.
    EXPECT_EQ(m["from"], json({{"email", "alex@pellam.test"}, {"name", ""}}));
    EXPECT_EQ(m["to"],
              json::parse(R"([{"email":"sam@pellam.test","name":"Sam"},{"email":"jo@example.test"}])"));
    EXPECT_FALSE(m.contains("cc")) << "an empty Cc is left out, not sent as []";
    EXPECT_EQ(m["bcc"], json::parse(R"([{"email":"boss@example.test","name":"Boss"}])"));
    EXPECT_EQ(m["subject"], "Plans");
    EXPECT_EQ(m["simplebody"], json({{"text", "<b>Hi</b>"}, {"html", "<b>Hi</b>"}}))
        << "a body compose did not write goes as it is in both parts";
}

// Compose keeps the typed text in one HTML form: the HTML part is that form,
// the text part what was typed.
TEST_F(ParamBuilderTest, TheTextPartOfATypedBodyIsTheTypedText) {
    const struct {
        const char* stored;
        const char* text;
    } cases[] = {
        {"a &lt; b", "a < b"},
        {"x &amp; y", "x & y"},
        {"&lt;b&gt;x&lt;/b&gt;", "<b>x</b>"},
        {"one<br/><br/><br/>two", "one\n\n\ntwo"},
        {"Grüße  und  mehr", "Grüße  und  mehr"},
        {"", ""},
    };
    // In the text part each <br/> becomes one line break, so three give "\n\n\n", and entities
    // become their characters, so "&lt;b&gt;" reads "<b>". Repeated spaces and non-ASCII letters
    // stay, and the HTML part is the stored form unchanged.
    for (const auto& c : cases) {
        message->setBody(std::string(c.stored));
        const json m = ZPEmailSenderParamBuilder::jsonForMessage(*message);
        EXPECT_EQ(m["simplebody"]["text"], c.text) << c.stored;
        EXPECT_EQ(m["simplebody"]["html"], c.stored) << c.stored;
    }
}

TEST_F(ParamBuilderTest, NoRecipientsStillSendsAnEmptyToAndNoSubjectAnEmptyOne) {
    message->setSubject(std::nullopt);
    const json m = ZPEmailSenderParamBuilder::jsonForMessage(*message);
    // "to" and "subject" are present even when empty, unlike "cc", "bcc" and "attachment", which
    // are dropped.
    EXPECT_EQ(m["to"], json::array());
    EXPECT_EQ(m["subject"], "");
    EXPECT_FALSE(m.contains("cc"));
    EXPECT_FALSE(m.contains("bcc"));
    EXPECT_FALSE(m["simplebody"].contains("attachment"));
}

TEST_F(ParamBuilderTest, WithoutSenderThereAreNoParameters) {
    message->setSender(nullptr);
    // The result is null rather than an object without "from", and the outer call passes that on
    // instead of wrapping it with a type.
    EXPECT_TRUE(ZPEmailSenderParamBuilder::jsonForMessage(*message).is_null());
    EXPECT_TRUE(ZPEmailSenderParamBuilder::jsonParamForMessage(*message, "n", std::nullopt, false).is_null());
}

TEST_F(ParamBuilderTest, AttachmentReferences) {
    struct Case {
        const char* what;
        std::optional<std::string> uploadId, partId, refFid, refMid;
        std::optional<std::string> expected;  // nothing: no "attachment" key
    };
    const Case cases[] = {
        {"upload id", "u7", std::nullopt, std::nullopt, std::nullopt, "upload://u7"},
        {"upload id wins over part id", "u7", "2", "Inbox", "1_1", "upload://u7"},
        {"forwarded part: only the mid is escaped", std::nullopt, "2", "Inbox", "1_42_AB+c/00ff",
         "message://Inbox/1_42_AB%2Bc%2F00ff/2"},
        // Waiting in the Outbox, which the service does not know: the saved
        // copy is in its Draft folder.
        {"re-edited draft: its saved copy in Draft", std::nullopt, "3", std::nullopt, std::nullopt,
         "message://Draft/0123456789abcdef0123456789abcdef/3"},
        {"empty reference ids count as none", std::nullopt, "3", "", "",
         "message://Draft/0123456789abcdef0123456789abcdef/3"},
        {"folder id goes as stored", "", "1", "Travel%202027", "m 1", "message://Travel%202027/m%201/1"},
        {"neither", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        message->setRefFid(c.refFid);
        message->setRefMid(c.refMid);
        auto a = addAttachment(c.uploadId, c.partId);
        const json j = ZPEmailSenderParamBuilder::jsonForAttachment(*a);
        EXPECT_EQ(j["disposition"], "attachment");
        // With neither id there is nothing to refer to, so the key is missing while the
        // disposition is still sent.
        if (c.expected)
            EXPECT_EQ(j.value("attachment", ""), *c.expected);
        else
            EXPECT_FALSE(j.contains("attachment")) << j.dump();
        // The message is shared by all cases, so each one takes its attachment off again.
        message->removeAttachmentsObject(a);
    }
}

TEST_F(ParamBuilderTest, AttachmentsGoInTheRecordsOrder) {
    addAttachment("first", std::nullopt);
    addAttachment("second", std::nullopt);
    const json list = ZPEmailSenderParamBuilder::jsonForMessage(*message)["simplebody"]["attachment"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["attachment"], "upload://first");
    EXPECT_EQ(list[1]["attachment"], "upload://second");
}

TEST_F(ParamBuilderTest, TypeReferenceIdsAndOldMid) {
    message->setRefFid("Inbox");
    message->setRefMid("1_42");
    struct Case {
        const char* type;
        std::optional<std::string> oldMid;
        bool includeRef;
        json expectedExtras;  // the keys besides "message"
    };
    // The reference ids are set on the message throughout, yet oFid and oMid appear only where
    // includeRef is true. An empty oldMid is treated like none and adds no key.
    const Case cases[] = {
        {"n", std::nullopt, false, {{"type", "n"}}},
        {"r", std::nullopt, true, {{"type", "r"}, {"oFid", "Inbox"}, {"oMid", "1_42"}}},
        {"s", "0123", true, {{"type", "s"}, {"oFid", "Inbox"}, {"oMid", "1_42"}, {"oldMid", "0123"}}},
        {"s", "", false, {{"type", "s"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        json params =
            ZPEmailSenderParamBuilder::jsonParamForMessage(*message, c.type, c.oldMid, c.includeRef);
        ASSERT_TRUE(params.contains("message"));
        // With "message" taken out, the whole rest is compared, so an unexpected extra key fails
        // the case too.
        params.erase("message");
        EXPECT_EQ(params, c.expectedExtras);
    }
}

}  // namespace
}  // namespace pellam::test
