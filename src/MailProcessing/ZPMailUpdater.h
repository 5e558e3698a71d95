// Applies what the mail web service sends to the local store, and makes the
// engine's own updates to local messages.
//
// Every operation runs on the thread (or inside the perform block) of the
// context that holds the records it is given, and none of them saves except
// the composed-message form of updateMessage (a composed message is written
// and saved at once). The operations that apply a reply fail when the store
// does (a look-up or a new record that could not be made): the reply is then
// not wholly applied, and whoever applies it must not report it as applied.
// A row or value of the wrong shape is no failure: it is skipped and logged. Values reach records only
// through the property-update family, which checks each service value against the attribute's type, skips
// (and logs) one that does not fit, and writes nothing when the value is unchanged, so re-applying an
// unchanged reply leaves the context clean.
//
// Reply tables: a column map "meta" (name -> index) and rows (arrays); a
// cell is row[meta[name]] (index 0 when meta lacks the name, nothing past
// the row's end).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAttachmentInCompose.h"
#include "platform/foundation/Types.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectID.h"

namespace pellam {
class ZPAccount;
class ZPAttachment;
class ZPFolder;
class ZPMessage;
class ZPRecipient;
}  // namespace pellam

namespace pellam::mailprocessing {

inline constexpr const char* kZPMailUpdaterErrorDomain = "ZPMailUpdater";

class ZPMailUpdater {
  public:
    using json = nlohmann::json;
    using AccountPtr = std::shared_ptr<ZPAccount>;
    using FolderPtr = std::shared_ptr<ZPFolder>;
    using MessagePtr = std::shared_ptr<ZPMessage>;

    // ---- folder list and folder table ------------------------------------
    // {"meta", "folders": updated rows, "new": new rows, "del": fids}:
    // deleted folders first, then new rows, then updated rows.
    static Result<void> updateFolderList(const json& folderList, const AccountPtr& account);
    static Result<void> updateMailFoldersForAccount(const AccountPtr& account, const json& newFolders,
                                                    const json& updatedFolders, const json& deletedFolders,
                                                    const json& meta);
    // Deletes the account's folders with these ids (the records are deleted).
    static Result<void> deleteFolders(const json& fids, const AccountPtr& account);
    static Result<void> insertFolders(const json& newFolders, const json& updatedFolders,
                                      const AccountPtr& account, const json& meta);
    // {"meta", "info": one folder row}.
    static Result<void> updateFolder(const json& folderTable, const AccountPtr& account);
    // The folder the row names, created when missing; null when the row has
    // no usable "fid" (logged).
    static Result<FolderPtr> upsertFolderFromData(const json& row, const AccountPtr& account,
                                                  const json& meta);
    // The account's folder with this id, inserted (visible) when missing.
    static Result<FolderPtr> folderWithID(const std::string& fid, const AccountPtr& account);

    // ---- message-info table ----------------------------------------------
    // {"meta", "minfo": {"new", "mod", "del"}}: deletions, then modified
    // rows (flags only), then new rows. Messages the table does not name are
    // left as they are.
    static Result<void> updateMessageInfos(const json& minfos, const AccountPtr& account,
                                           const FolderPtr& folder, const json& flagMeta);
    static Result<void> updateMessagesForAccount(const AccountPtr& account, const FolderPtr& folder,
                                                 const json& newMessages, const json& updatedMessages,
                                                 const json& deletedMessages, const json& meta,
                                                 const json& flagMeta);
    // Takes the folder's retrieved messages with these ids out of the folder
    // (detached, not destroyed).
    static Result<void> deleteMessages(const json& mids, const AccountPtr& account, const FolderPtr& folder);
    // Modified rows: flags only, for messages the folder holds as retrieved.
    static Result<void> updateMessages(const json& rows, const AccountPtr& account, const FolderPtr& folder,
                                       const json& meta, const json& flagMeta);
    // New rows: the folder's retrieved message with the row's id is updated,
    // otherwise a new message is made in the folder.
    static Result<void> insertMessages(const json& rows, const AccountPtr& account, const FolderPtr& folder,
                                       const json& meta, const json& flagMeta);
    // "toEmail": the message's `to` becomes one new recipient with that address.
    static Result<void> setToFieldForPartialMessage(const MessagePtr& message, const json& row,
                                                    const json& meta);
    // The "snippet" cell, then the "message" cell as a full-message container.
    static Result<void> updateMessageWithFullMessageInMessageData(const MessagePtr& message, const json& row,
                                                                  const json& meta);
    static void updateMessageWithSnippetInMessageData(const MessagePtr& message, const json& row,
                                                      const json& meta);
    // attachment, flagged, forwarded, isRead, replied from the "flags" cell.
    static void updateFlagsForMessage(const MessagePtr& message, const json& row, const json& meta,
                                      const json& flagMeta);

    // ---- full-message content --------------------------------------------
    // A "GetMessage" reply: containers applied to the folder's retrieved
    // messages with their "mid"; others are ignored.
    static Result<void> updateMessages(const json& containers, const AccountPtr& account,
                                       const FolderPtr& folder);
    // {"content-type", "body", "attach", "header": {"subject", "bcc", "cc",
    // "replyto", "to"}}. A present "attach" replaces the attachments; a
    // header member that is missing empties that relation.
    static Result<void> updateMessage(const MessagePtr& message, const json& container);
    // New attachment records for the qualifying elements; nothing for a
    // missing (null) array.
    static Result<std::optional<std::vector<std::shared_ptr<ZPAttachment>>>> orderSetOfAttachmensFromArray(
        const json& array, const ContextPtr& context);
    // New recipient records for the qualifying elements; nothing for a
    // missing (null) array.
    static Result<std::optional<std::vector<std::shared_ptr<ZPRecipient>>>> orderSetOfRecipientsFromArray(
        const json& array, const ContextPtr& context);
    // When meta names indexKey, the cell's member indexSubKey (an array)
    // replaces the attachments; nothing when the member is absent.
    static Result<void> insertAttachmentsForMessage(const MessagePtr& message, const json& row,
                                                    const json& meta, const std::string& indexKey,
                                                    const std::string& indexSubKey);

    // ---- local updates ---------------------------------------------------
    // Retrieved and sent, and moved to "Sent".
    static void updateSentMessage(const MessagePtr& message);
    // Into the account's folder with this id; nothing when the message is
    // already there or the account has no such folder.
    static void moveMessage(const MessagePtr& message, const std::string& fid);
    // Writes a composed message: recipients, subject, body, received = now,
    // and its attachments (kept while their compose id stays in the data,
    // others deleted, new ones added oldest first with their data cached).
    // Saves the message's context; the cached files of the attachments that
    // left go once that save is through, and stay when it fails.
    static void updateMessage(const MessagePtr& message,
                              const std::vector<std::shared_ptr<ZPRecipient>>& toRecipients,
                              const std::vector<std::shared_ptr<ZPRecipient>>& ccRecipients,
                              const std::vector<std::shared_ptr<ZPRecipient>>& bccRecipients,
                              const std::optional<std::string>& subject,
                              const std::optional<std::string>& body,
                              const std::map<std::string, ZPAttachmentInCompose>& attachmentData);
    // Inside the given context; neither saves.
    static void updateUploadedAttachmentObjectID(const store::ObjectID& attachmentID,
                                                 const std::string& uploadID, const ContextPtr& context);
    // Inside the calling thread's context of the engine's store.
    static void updateAttachmentObjectID(const store::ObjectID& attachmentID, const std::string& composeID);

    // ---- property-update family ------------------------------------------
    // Each answers whether it wrote. A value of the wrong kind for the
    // attribute is skipped and logged at error level.
    //
    // A text that differs from the current value (no value differs).
    static bool updateStringPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                             const json& newValue);
    // A number that differs from the current value once converted to the
    // attribute's type; one that does not fit the type is skipped.
    static bool updateNumberPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                             const json& newValue);
    // A boolean (or number, non-zero is YES) whose truth differs from the
    // current value's; no value counts as NO.
    static bool updateBoolPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                           const json& newValue);
    // From a row: the cell of column indexKey (its member indexKey when the
    // cell is an object); nothing when meta does not name the column.
    static bool updateStringPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                             const json& data, const json& meta, const std::string& indexKey);
    // As above, with the cell's member indexSubKey.
    static bool updateStringPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                             const json& data, const json& meta, const std::string& indexKey,
                                             const std::string& indexSubKey);
    static bool updateNumberPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                             const json& data, const json& meta, const std::string& indexKey);
    // Bit flagMeta[flagIndexKey] (0 when missing, 0 to 31) of the cell's
    // unsigned value.
    static bool updateFlagPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                           const json& data, const json& meta, const std::string& indexKey,
                                           const json& flagMeta, const std::string& flagIndexKey);
};

}  // namespace pellam::mailprocessing
