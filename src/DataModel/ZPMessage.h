// One message of a folder: a placeholder holding only its id (retrieved NO)
// or a message whose header is known (retrieved YES).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DataModel/RecordAccessors.h"

namespace pellam {

class ZPFolder;
class ZPRecipient;
class ZPAttachment;

// The id of a message whose service id is not known yet.
inline constexpr const char* kInvalidMid = "invalid";

// What msgType holds for an outgoing message: its compose type, with
// DraftSave set while a draft waits to be saved on the service.
enum ZPMessageType : std::uint64_t {
    kZPMessageTypeNew = 1,
    kZPMessageTypeReply = 2,
    kZPMessageTypeForward = 4,
    kZPMessageTypeDraftSave = 8,
};

class ZPMessage : public store::ManagedObject {
  public:
    ZP_STRING(mid, setMid, "mid")
    ZP_STRING(imid, setImid, "imid")
    ZP_STRING(fid, setFid, "fid")
    ZP_STRING(srcFid, setSrcFid, "srcFid")
    ZP_STRING(fromFid, setFromFid, "fromFid")
    ZP_STRING(refMid, setRefMid, "refMid")
    ZP_STRING(refFid, setRefFid, "refFid")
    ZP_STRING(subject, setSubject, "subject")
    ZP_STRING(snippet, setSnippet, "snippet")
    ZP_STRING(body, setBody, "body")
    ZP_STRING(bodyContentType, setBodyContentType, "bodyContentType")
    ZP_STRING(apparentlyTo, setApparentlyTo, "apparentlyTo")
    ZP_DOUBLE(received, setReceived, "received")
    ZP_INTEGER(size, setSize, "size")
    ZP_BOOL(isRead, setIsRead, "isRead")
    ZP_BOOL(flagged, setFlagged, "flagged")
    ZP_BOOL(replied, setReplied, "replied")
    ZP_BOOL(forwarded, setForwarded, "forwarded")
    ZP_BOOL(attachment, setAttachment, "attachment")
    ZP_BOOL(draft, setDraft, "draft")
    ZP_BOOL(sent, setSent, "sent")
    ZP_BOOL(retrieved, setRetrieved, "retrieved")
    ZP_BOOL(locallyDeleted, setLocallyDeleted, "locallyDeleted")
    ZP_BOOL(moved, setMoved, "moved")
    ZP_BOOL(readModified, setReadModified, "readModified")
    ZP_BOOL(flagModified, setFlagModified, "flagModified")
    ZP_UINT64(msgType, setMsgType, "msgType")
    // "new" is a C++ keyword: the accessor carries a trailing underscore.
    ZP_INTEGER(new_, setNew, "new")
    ZP_INTEGER(erased, setErased, "erased")
    ZP_INTEGER(addressbook, setAddressbook, "addressbook")
    ZP_INTEGER(parent, setParent, "parent")
    ZP_INTEGER(sendRetryCount, setSendRetryCount, "sendRetryCount")
    ZP_STRING(subject_no_html, setSubject_no_html, "subject_no_html")
    ZP_STRING(snippet_no_html, setSnippet_no_html, "snippet_no_html")
    ZP_STRING(from_no_html, setFrom_no_html, "from_no_html")
    ZP_STRING(to_no_html, setTo_no_html, "to_no_html")

    ZP_TO_ONE(ZPFolder, folder, setFolder, "folder")
    ZP_TO_ONE(ZPRecipient, sender, setSender, "sender")
    ZP_ORDERED_TO_MANY(ZPRecipient, to, To, "to")
    ZP_ORDERED_TO_MANY(ZPRecipient, cc, Cc, "cc")
    ZP_ORDERED_TO_MANY(ZPRecipient, bcc, Bcc, "bcc")
    ZP_ORDERED_TO_MANY(ZPRecipient, replyTo, ReplyTo, "replyTo")
    ZP_ORDERED_TO_MANY(ZPAttachment, attachments, Attachments, "attachments")

    static std::shared_ptr<ZPMessage> zp_insertNewMessageInManagedObjectContext(
        const std::shared_ptr<store::Context>& context);

    // To, then Cc recipients in order, without those whose stored address is
    // the signed-in user's id lower-cased.
    std::vector<std::shared_ptr<ZPRecipient>> zp_recipientsOtherThanCurrentUser() const;

    // Whether a value is no usable message id: no value, not a text, or the
    // text "invalid".
    static bool isInvalidMid(const store::Value& mid);
    static bool isInvalidMid(const std::optional<std::string>& mid);

    // The lower-case hexadecimal MD5 of this record's description, which is
    // unique per record for the life of the store.
    std::string zp_md5() const;
    std::string description() const;
};

}  // namespace pellam
