// The folders every account has whatever the service lists, their fixed
// display order and their sidebar titles.
#include <array>
#include <unordered_map>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace pellam {

namespace {

struct KnownFolder {
    const char* fid;
    const char* name;
    bool visible;
    bool local;
};

// In the order they are checked and inserted.
constexpr std::array<KnownFolder, 11> kKnownSystemFolders = {{
    {kInboxFolderID, "Inbox", true, false},
    {kDraftFolderID, "Draft", true, false},
    {kOutboxFolderID, "Outbox", true, true},
    {kSentFolderID, "Sent", true, false},
    {kSpamFolderID, "Spam", true, false},
    {kTrashFolderID, "Trash", true, false},
    {kContactsFolderID, "Contacts", true, true},
    {kConversationsFolderID, "Conversations", false, true},
    {kChatsFolderID, kChatsFolderID, false, true},
    {kSearchFolderID, kSearchFolderID, false, true},
    {kStarredFolderID, "Starred", true, true},
}};

// Lies beyond the listed orders 0 to 7, so system folders without a place of their own, such as
// Chats and Search, sort after the others.
constexpr std::int64_t kUnorderedSystemFolderPosition = 99;

const std::unordered_map<std::string, std::int64_t>& displayOrders() {
    static const std::unordered_map<std::string, std::int64_t> orders = {
        {kInboxFolderID, 0}, {kStarredFolderID, 1}, {kDraftFolderID, 2}, {kOutboxFolderID, 3},
        {kSentFolderID, 4},  {kSpamFolderID, 5},    {kTrashFolderID, 6}, {kContactsFolderID, 7},
    };
    return orders;
}

// Chats and Search have no entry, so displayNameOnSidebar shows their stored name.
const std::unordered_map<std::string, const char*>& sidebarTitleKeys() {
    static const std::unordered_map<std::string, const char*> keys = {
        {kInboxFolderID, "kInboxSideBarTitle"},
        {kSpamFolderID, "kSpamSideBarTitle"},
        {kSentFolderID, "kSentSideBarTitle"},
        {kTrashFolderID, "kTrashSideBarTitle"},
        {kDraftFolderID, "kDraftsSideBarTitle"},
        {kContactsFolderID, "kContactsSideBarTitle"},
        {kConversationsFolderID, "kConversationsSideBarTitle"},
        {kOutboxFolderID, "kOutboxSideBarTitle"},
        {kStarredFolderID, "kStarredFolderTitle"},
    };
    return keys;
}

// A missing context becomes an error rather than a silent success, so the caller can tell that
// nothing was saved.
Result<void> saveContextOf(ZPAccount& account) {
    auto context = account.managedObjectContext();
    if (!context) return Error{"pellam.records", 1, "the account belongs to no context"};
    return context->save();
}

}  // namespace

Result<void> ZPAccount::zp_insertKnownSystemFolders() {
    // One snapshot serves the whole loop. It does not see folders added on the way, which does no
    // harm because each id stands in the table once.
    const auto existing = zp_foldersByID();
    for (const auto& known : kKnownSystemFolders)
        addFolderWithID(known.fid, known.name, known.visible, known.local, existing);
    // Runs before the save, so new folders and corrected orders are written together.
    correctSystemFolderSortOrders();
    auto saved = saveContextOf(*this);
    if (!saved) LOG_ERROR("Failed to insert known system folders: {}", saved.error().description);
    return saved;
}

void ZPAccount::addFolderWithID(const std::string& fid, const std::string& name, bool visible, bool local,
                                const std::map<std::string, std::shared_ptr<ZPFolder>>& existingFoldersByID) {
    // A folder that is already there is left untouched, even if its name or visibility differs
    // from the table.
    if (existingFoldersByID.count(fid)) return;
    auto folder = ZPFolder::zp_insertNewFolderInManagedObjectContext(managedObjectContext());
    if (!folder) return;
    folder->setFid(fid);
    folder->setName(name);
    folder->setVisible(visible);
    folder->setIsLocalFolder(local);
    // Needed by later steps: both the order correction and the sidebar title pass over folders
    // without this flag. No display order is set here; the correction changes one only if the
    // record already holds a value.
    folder->setSystem(true);
    addFoldersObject(folder);
}

void ZPAccount::correctSystemFolderSortOrders() {
    for (auto& folder : folders()) {
        // An unset flag also differs from true, so such folders are skipped like ordinary ones.
        if (folder->system() != true) continue;
        const auto current = folder->displayOrder();
        if (!current) continue;  // only a value that is there is corrected
        std::int64_t order = kUnorderedSystemFolderPosition;
        if (auto fid = folder->fid()) {
            auto it = displayOrders().find(*fid);
            if (it != displayOrders().end()) order = it->second;
        }
        // Writing only on a difference keeps the context free of needless changes, which the
        // hasChanges test in zp_correctSystemFolderSortOrder relies on to skip the save. Spam at 2
        // is set to 5, while Spam at 5 is not touched.
        if (*current != order) folder->setDisplayOrder(order);
    }
}

Result<void> ZPAccount::zp_correctSystemFolderSortOrder() {
    correctSystemFolderSortOrders();
    auto context = managedObjectContext();
    // The test covers the whole context, so changes that were pending before the call are saved
    // too, even if no order was corrected. Without a context the result is success.
    if (!context || !context->hasChanges()) return {};
    auto saved = context->save();
    if (!saved) LOG_ERROR("Failed to insert known system folders: {}", saved.error().description);
    return saved;
}

std::string ZPFolder::displayNameOnSidebar() const {
    // The title is chosen by id, not by name, and only for system folders: an ordinary folder with
    // a known id still shows its own name.
    if (system() == true) {
        if (auto id = fid()) {
            auto it = sidebarTitleKeys().find(*id);
            if (it != sidebarTitleKeys().end()) return Bundle::main().localizedString(it->second);
        }
    }
    return name().value_or("");
}

}  // namespace pellam
