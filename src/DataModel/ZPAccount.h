// The signed-in account: one record per e-mail address; every other record
// is scoped by that address.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataModel/RecordAccessors.h"
#include "platform/foundation/Types.h"
#include "platform/store/Context.h"

namespace pellam {

class ZPFolder;
class ZPMessage;
class ZPDisposableEmail;
class ZPLocallyModifiedMessage;
class ZPZorvelContact;

class ZPAccount : public store::ManagedObject {
  public:
    ZP_STRING(email, setEmail, "email")
    ZP_STRING(user, setUser, "user")
    ZP_STRING(name, setName, "name")
    ZP_STRING(firstName, setFirstName, "firstName")
    ZP_STRING(lastName, setLastName, "lastName")
    ZP_STRING(preferredName, setPreferredName, "preferredName")
    ZP_STRING(signature, setSignature, "signature")
    ZP_BOOL(enableSig, setEnableSig, "enableSig")
    ZP_INTEGER(serverSig, setServerSig, "serverSig")
    ZP_INTEGER(snippetLines, setSnippetLines, "snippetLines")
    ZP_BOOL(confirmDelete, setConfirmDelete, "confirmDelete")
    ZP_BOOL(confirmMarkAsSpam, setConfirmMarkAsSpam, "confirmMarkAsSpam")
    ZP_STRING(attachmentServer, setAttachmentServer, "attachmentServer")
    ZP_STRING(attachmentFarm, setAttachmentFarm, "attachmentFarm")
    ZP_STRING(attachmentIntl, setAttachmentIntl, "attachmentIntl")
    ZP_BOOL(hasBrellix, setHasBrellix, "hasBrellix")
    ZP_BOOL(enableDebuggingLog, setEnableDebuggingLog, "enableDebuggingLog")
    ZP_UINT64(featureFlags, setFeatureFlags, "featureFlags")
    ZP_UINT64(featureFlagCueShown, setFeatureFlagCueShown, "featureFlagCueShown")
    ZP_INTEGER(neritSystemError, setNeritSystemError, "neritSystemError")
    ZP_STRING(enableNot, setEnableNot, "enableNot")
    ZP_STRING(enableNotificationSound, setEnableNotificationSound, "enableNotificationSound")
    ZP_STRING(enableNotificationStatusBar, setEnableNotificationStatusBar, "enableNotificationStatusBar")
    ZP_STRING(enableNBotificationVibrate, setEnableNBotificationVibrate, "enableNBotificationVibrate")
    ZP_STRING(enableContactSync, setEnableContactSync, "enableContactSync")

    ZP_TO_MANY(ZPFolder, folders, Folders, "folders")
    ZP_TO_MANY(ZPDisposableEmail, disposableEmails, DisposableEmails, "disposableEmails")
    ZP_TO_MANY(ZPLocallyModifiedMessage, locallyModifiedMessages, LocallyModifiedMessages,
               "locallyModifiedMessages")
    ZP_TO_MANY(ZPZorvelContact, zorvelContacts, ZorvelContacts, "zorvelContacts")

    // A new account asks for no confirmation before delete or mark-as-spam.
    void awakeFromInsert() override;

    // ---- creation and look-up (any thread: they run inside the context) ----
    static std::shared_ptr<ZPAccount> zp_insertNewAccountInManagedObjectContext(
        const std::shared_ptr<store::Context>& context);
    // The account stored under exactly this address, or null (logged) when
    // there is none or the fetch fails; of several, the first. A caller that
    // is about to make the account when there is none (the first sign-in)
    // says so with Absence::Expected: then no account is not worth a warning.
    enum class Absence { Unexpected, Expected };
    static std::shared_ptr<ZPAccount> zp_fetchAccountWithEmailAddress(
        const std::string& email, const std::shared_ptr<store::Context>& context,
        Absence absence = Absence::Unexpected);
    // The account the application has signed in, in the main-queue context.
    // Main thread only.
    static std::shared_ptr<ZPAccount> currentAccountForMainQueue();

    // ---- queries (on this record's context queue) ------------------------
    std::shared_ptr<ZPFolder> zp_folderWithID(const std::string& fid);
    // Null when the fetch fails.
    std::optional<std::vector<std::shared_ptr<ZPFolder>>> zp_foldersWithIDs(
        const std::vector<std::string>& fids);
    std::map<std::string, std::shared_ptr<ZPFolder>> zp_foldersByID() const;
    std::vector<std::shared_ptr<ZPMessage>> zp_messagesInFolder(
        const std::shared_ptr<ZPFolder>& folder) const;
    std::map<std::string, std::shared_ptr<ZPMessage>> zp_messagesByIDInFolder(
        const std::shared_ptr<ZPFolder>& folder) const;
    // The signature, or the default one for this kind of device when it holds
    // no value (an empty signature stays empty).
    std::string getAccountSignature() const;
    // The debug-logs switch; no value reads as on.
    bool getEnabledLogs() const;

    // ---- removal: detaches, nothing is deleted or saved ---------------------
    void zp_removeAllDisposableEmails();
    void zp_removeAllMessages();

    // ---- system folders --------------------------------------------------
    // Inserts the known system folders the account lacks, corrects their
    // display order and saves; a failed save is logged and returned.
    Result<void> zp_insertKnownSystemFolders();
    void addFolderWithID(const std::string& fid, const std::string& name, bool visible, bool local,
                         const std::map<std::string, std::shared_ptr<ZPFolder>>& existingFoldersByID);
    void correctSystemFolderSortOrders();
    // Corrects the display orders and saves when that changed anything.
    Result<void> zp_correctSystemFolderSortOrder();

    std::shared_ptr<ZPAccount> self() { return std::static_pointer_cast<ZPAccount>(shared_from_this()); }
};

}  // namespace pellam
