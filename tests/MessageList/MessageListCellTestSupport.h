// Message records for the list's rows: a store in a fresh home with an
// account, its folders and a builder for messages in them, plus a delegate
// that records what the rows tell it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataModel/RecordsTestSupport.h"
#include "MessageList/ZPMessageListCell.h"
#include "platform/ui/TestDriver.h"

namespace pellam::test {

struct MessageSpec {
    std::string folder = kInboxFolderID;
    std::optional<std::string> senderName = std::string("Ann Lee");
    std::string senderEmail = "ann@example.com";
    std::optional<std::string> subject = std::string("Lunch on Friday");
    std::optional<std::string> snippet = std::string("Shall we meet at noon?");
    bool read = false;
    bool replied = false;
    bool forwarded = false;
    bool flagged = false;
    int attachments = 0;
    std::optional<std::string> srcFid;
    std::vector<std::string> to;
};

class MessageRowTest : public RecordsTest {
  protected:
    MessageRowTest() {
        context_ = mainContext();
        account_ = makeAccount(context_, "me@example.com");
        // System folders under the service's own names: the rows must show
        // the sidebar's titles, not these.
        for (const char* fid :
             {kInboxFolderID, kSentFolderID, kSpamFolderID, kTrashFolderID, kSearchFolderID}) {
            auto folder = makeFolder(account_, fid, true);
            folder->setName(std::string("svc-") + fid);
        }
        makeFolder(account_, "12", false)->setName(std::string("Receipts"));
        EXPECT_TRUE(context_->save().ok());
    }
    ~MessageRowTest() override { ZPMessageListCell::setListEditingQuery(nullptr); }

    std::shared_ptr<ZPMessage> message(const MessageSpec& spec) {
        auto folder = account_->zp_folderWithID(spec.folder);
        auto m = makeMessage(folder, "m" + std::to_string(++count_));
        m->setSender(makeRecipient(context_, spec.senderEmail, spec.senderName));
        for (const auto& to : spec.to) m->addToObject(makeRecipient(context_, to));
        m->setSubject(spec.subject);
        m->setSnippet(spec.snippet);
        m->setReceived(1773414000.0);
        m->setIsRead(spec.read);
        m->setReplied(spec.replied);
        m->setForwarded(spec.forwarded);
        m->setFlagged(spec.flagged);
        m->setSrcFid(spec.srcFid);
        for (int i = 0; i < spec.attachments; ++i) {
            auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context_);
            attachment->setName("file" + std::to_string(i) + ".pdf");
            m->addAttachmentsObject(attachment);
        }
        EXPECT_TRUE(context_->save().ok());
        return m;
    }

    ui::TestDriver driver_;
    ContextPtr context_;
    std::shared_ptr<ZPAccount> account_;
    int count_ = 0;
};

// What the rows told the list, in order: "+mid" for a check, "-mid" for an
// uncheck.
class RecordingEditDelegate : public MessageListCellEditSelectionDelegate {
  public:
    void didSelectCellForEditWithMessage(const std::shared_ptr<ZPMessage>& message) override {
        calls.push_back("+" + (message ? message->mid().value_or("?") : std::string("null")));
    }
    void didDeselectCellForEditWithMessage(const std::shared_ptr<ZPMessage>& message) override {
        calls.push_back("-" + (message ? message->mid().value_or("?") : std::string("null")));
    }
    std::vector<std::string> calls;
};

// The name of the image a button shows in a state ("" for none).
inline std::string imageName(const ui::ImagePtr& image) {
    return image ? image->name : std::string();
}

}  // namespace pellam::test
