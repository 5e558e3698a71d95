// One mail folder of the account: a folder of the service or one that exists
// only on the device.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataModel/RecordAccessors.h"

namespace pellam {

class ZPAccount;
class ZPMessage;

// The folder ids the kind tests and the system-folder table know.
inline constexpr const char* kInboxFolderID = "Inbox";
inline constexpr const char* kDraftFolderID = "Draft";
inline constexpr const char* kOutboxFolderID = "zp__Outbox";
inline constexpr const char* kSentFolderID = "Sent";
inline constexpr const char* kSpamFolderID = "%40B%40Bulk";
inline constexpr const char* kTrashFolderID = "Trash";
inline constexpr const char* kContactsFolderID = "zp__Contacts";
inline constexpr const char* kConversationsFolderID = "zp__Conversations";
inline constexpr const char* kChatsFolderID = "%40C%40Chats";
inline constexpr const char* kSearchFolderID = "%40S%40Search";
inline constexpr const char* kStarredFolderID = "zp__Starred";

class ZPFolder : public store::ManagedObject {
  public:
    ZP_STRING(fid, setFid, "fid")
    ZP_STRING(name, setName, "name")
    ZP_INTEGER(total, setTotal, "total")
    ZP_INTEGER(unread, setUnread, "unread")
    ZP_INTEGER(size, setSize, "size")
    ZP_BOOL(system, setSystem, "system")
    ZP_BOOL(visible, setVisible, "visible")
    ZP_BOOL(isLocalFolder, setIsLocalFolder, "isLocalFolder")
    ZP_INTEGER(displayOrder, setDisplayOrder, "displayOrder")
    ZP_BOOL(locallyDeleted, setLocallyDeleted, "locallyDeleted")
    ZP_BOOL(dirty, setDirty, "dirty")
    ZP_BOOL(isNew, setIsNew, "isNew")
    ZP_BOOL(renamed, setRenamed, "renamed")
    ZP_INTEGER(last_update_time_millis, setLast_update_time_millis, "last_update_time_millis")

    ZP_TO_ONE(ZPAccount, account, setAccount, "account")
    ZP_TO_MANY(ZPMessage, messages, Messages, "messages")

    static std::shared_ptr<ZPFolder> zp_insertNewFolderInManagedObjectContext(
        const std::shared_ptr<store::Context>& context);

    // ---- message look-ups (on this record's context queue) ---------------
    // Only retrieved messages match; of several with one id, the first.
    std::shared_ptr<ZPMessage> zp_messageWithID(const std::string& mid);
    // Empty when the fetch fails.
    std::vector<std::shared_ptr<ZPMessage>> zp_messagesWithSender(const std::string& email);
    // Of two records with one id the later one in the fetch wins; nothing
    // when the fetch fails.
    std::optional<std::map<std::string, std::shared_ptr<ZPMessage>>> zp_messagesWithIDsByID(
        const std::vector<std::string>& mids);

    // ---- kinds (exact, case-sensitive ids) -------------------------------
    bool isSentFolder() const { return fid() == kSentFolderID; }
    bool isDraftFolder() const { return fid() == kDraftFolderID; }
    bool isOutboxFolder() const { return fid() == kOutboxFolderID; }
    bool isSearchFolder() const { return fid() == kSearchFolderID; }
    bool isStarredFolder() const { return fid() == kStarredFolderID; }

    // The localized title of a known system folder, else the folder's name.
    std::string displayNameOnSidebar() const;
};

}  // namespace pellam
