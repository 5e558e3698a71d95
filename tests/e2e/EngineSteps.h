// The engine's operations as a screen calls them, each giving an Outcome to
// wait for, and the look-ups the scenarios and the fault table share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MailProcessing/ZPMailSaver.h"
#include "e2e/EngineHarness.h"
#include "platform/foundation/Types.h"

namespace pellam {
class ZPAttachment;
class ZPMessage;
}  // namespace pellam

namespace pellam::e2e {

// What the store holds of one message, read in a fresh context.
struct StoredMessage {
    std::string mid;
    std::optional<std::string> body;
    std::vector<std::string> to;           // addresses
    std::vector<std::string> attachments;  // names, in order
    // The rest of what a composed message carries through the savers and
    // the folder processor.
    std::string fid, imid, subject;
    // The message a reply or forward answers, as the savers stored it.
    std::string refFid, refMid;
    std::uint64_t msgType = 0;
    bool sent = false, retrieved = false, draft = false;
    // Per attachment, in order: the bytes kept on this device for its upload
    // (none once it is gone), and the service's upload id.
    std::vector<std::optional<std::string>> keptData;
    std::vector<std::string> uploadIds;
};

class EngineSteps : public EngineHarness {
  public:
    Outcome checkMail(const std::string& fid = "Inbox", std::size_t numberOfMessages = 25);
    Outcome listMessages(const std::string& fid, std::size_t start = 0, std::size_t count = 25);
    Outcome fetchMessage(const std::string& fid, const std::string& mid);
    Outcome search(const std::string& query);
    // Downloads the named attachment of the message into the cache; the
    // outcome succeeds when bytes came back (they land in `data`).
    Outcome download(const std::string& fid, const std::string& mid, const std::string& name,
                     std::shared_ptr<std::optional<Bytes>> data = nullptr);

    // ---- triage -------------------------------------------------------------
    // Each waits for the local change (the triager's callback) and gives it.
    bool markRead(const std::string& fid, const std::string& mid, bool read);
    bool toggleStar(const std::string& fid, const std::string& mid);
    bool move(const std::string& fid, const std::string& mid, const std::string& toFid);
    bool deleteForever(const std::string& fid, const std::string& mid);
    Outcome emptyFolder(const std::string& fid);
    // The time to live of the pending change of a message; none when nothing
    // is pending for it.
    std::optional<std::int64_t> pendingTtl(const std::string& mid);
    // What the shell does when the network comes back: push every pending change.
    void pushPendingChanges();

    // ---- composing -------------------------------------------------------------
    // What the compose screen hands over: a new message from the user to Sam.
    mailprocessing::ZPComposedMail composedMail(const std::string& subject, const std::string& body);
    // The compose screen's Save and Send: hands the mail to the Draft saver or
    // the Outbox saver and gives the record's object id once the saver wrote
    // it (null when it never did). The saver starts its folder's pass.
    store::ObjectID saveDraft(mailprocessing::ZPComposedMail mail);
    store::ObjectID sendMail(mailprocessing::ZPComposedMail mail);
    // What the shell does when the network returns or a list shows the
    // folder: a pass over the Outbox, or over the Draft folder.
    void processOutbox();
    void processDrafts();
    // Waits until `request` has reached the service more than `before` times
    // and the folder processor is done with it: its background task closed
    // (the send or save callback ran) and what it queued after has run. The
    // outcome succeeds when `done` holds then.
    Outcome folderProcessorSettled(const std::string& request, std::size_t before,
                                   const std::function<bool()>& done);

    // Signs in and checks the Inbox; fails the test when either does not work.
    void signInAndCheckInbox();

    // The service id of the message with this subject in the folder, as the
    // store holds it; empty when there is none.
    std::string localMid(const std::string& fid, const std::string& subject);
    std::optional<StoredMessage> storedMessage(const std::string& fid, const std::string& mid);
    std::optional<StoredMessage> storedMessage(const store::ObjectID& id);
    // The messages of a service folder with this subject, newest first.
    std::vector<testservice::Message> serviceMessages(const std::string& fid, const std::string& subject,
                                                      const std::string& email = kUser);
    // The attachment record, in the main context.
    std::shared_ptr<ZPAttachment> attachment(const std::string& fid, const std::string& mid,
                                             const std::string& name);
    // The attachment's bytes as the service holds them.
    std::string serviceAttachmentData(const std::string& fid, const std::string& mid,
                                      const std::string& name);
};

}  // namespace pellam::e2e
