#include "MailProcessing/ZPClientStateManager.h"

#include <mutex>

#include "Common/ZPStopWatch.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "MailProcessing/EngineContext.h"
#include "MailProcessing/ZPDuplicateFolderRemover.h"
#include "MailProcessing/ZPEmailRetriever.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace pellam::mailprocessing {

using nlohmann::json;

namespace {

struct Shared {
    dispatch::QueuePtr queue;
};

// The manager's queue, made once, before the manager.
Shared& shared() {
    static Shared* s = [] {
        auto* made = new Shared;
        made->queue = dispatch::Queue::createConcurrent(Bundle::identifier() + kZPClientStateQueueSuffix);
        zorvel_associateSingleManagedObjectContextWithQueue(made->queue);
        return made;
    }();
    return *s;
}

bool isYes(const store::Value& v) {
    return std::holds_alternative<bool>(v) && std::get<bool>(v);
}

// What a build needs from the caller's records, read on the caller's side.
struct BuildInput {
    std::string email;
    std::string fid;
};

BuildInput readInput(const std::shared_ptr<ZPAccount>& account, const std::shared_ptr<ZPFolder>& folder) {
    BuildInput in;
    in.fid = kInboxFolderID;
    insideRecordContext(account, [&] { in.email = account->email().value_or(""); });
    insideRecordContext(folder, [&] {
        in.fid = folder->fid().value_or("");
        // Without an account the folder's own tells whose state it is.
        if (!account)
            if (auto owner = folder->account()) in.email = owner->email().value_or("");
    });
    return in;
}

Error queryFailure(const char* what, const Error& e) {
    return Error{e.domain, e.code, std::string("Failed to query ") + what + " state: " + e.description};
}

// The keys of the account's folders with this id (usually one).
Result<std::vector<store::Value>> folderKeys(const std::string& email, const std::string& folderID,
                                             store::Context& context) {
    auto predicate = store::Predicate::parse("fid = %@ and account.email = %@",
                                             {store::Value(folderID), store::Value(email)});
    if (!predicate) return queryFailure("message", predicate.error());
    store::FetchRequest request(datamodel::kEntityFolder);
    request.predicate = std::move(*predicate);
    request.resultType = store::FetchResultType::ObjectIDs;
    auto ids = context.execute(request);
    if (!ids) return queryFailure("message", ids.error());
    std::vector<store::Value> keys;
    for (const auto& id : ids->objectIDs) keys.emplace_back(id.primaryKey());
    return keys;
}

Error noContext() {
    return Error{kStoreErrorDomain, 0, "No store context to build the client state in"};
}

// A part of the state whose query failed goes out in its empty form, so the
// service never gets a malformed state: it only sends more than needed.
json orEmpty(Result<json> part, json empty, const std::string& fid) {
    if (part) return std::move(part).value();
    LOG_ERROR("{}; the client state of {} goes out without it", part.error().description, fid);
    return empty;
}

}  // namespace

ZPClientStateManager::ZPClientStateManager()
    : duplicateFolderRemover_(std::make_unique<ZPDuplicateFolderRemover>()) {}
ZPClientStateManager::~ZPClientStateManager() = default;

ZPClientStateManager& ZPClientStateManager::sharedInstance() {
    // Never destroyed: builds and removals may still run on its queue at exit.
    static ZPClientStateManager* manager = [] {
        shared();
        return new ZPClientStateManager();
    }();
    return *manager;
}

const dispatch::QueuePtr& ZPClientStateManager::queue() {
    return shared().queue;
}

void ZPClientStateManager::executeWithCheckMailClientStateForAccount(
    const std::shared_ptr<ZPAccount>& account, const std::shared_ptr<ZPFolder>& folder,
    std::size_t numberOfMessages, ZPClientStateCallback callback) {
    if (!callback) return;
    const BuildInput in = readInput(account, folder);
    queue()->async([this, in, numberOfMessages, callback = std::move(callback)] {
        ZPStopWatch stopWatch(kZPCheckMailClientStateStopWatchName);
        Result<json> fids = noContext(), mids = noContext();
        if (auto context = zorvel_managedObjectContext()) {
            context->performAndWait([&] {
                fids = clientStateForFoldersInAccountWithEmail(in.email, *context);
                mids = clientStateForMessagesWithEmail(in.email, in.fid, 0, numberOfMessages, *context);
            });
        }
        stopWatch.tick();
        queue()->async([fids = orEmpty(std::move(fids), json::array(), in.fid),
                        mids = orEmpty(std::move(mids), json::object(), in.fid), callback] {
            const std::size_t count = mids.size();
            callback(json{{kZPClientStateFidsKey, fids}, {kZPClientStateMidsKey, mids}}, count);
        });
    });
}

void ZPClientStateManager::executeWithListMessagesClientStateForAccount(
    const std::shared_ptr<ZPAccount>& account, const std::shared_ptr<ZPFolder>& folder,
    std::size_t startIndex, std::size_t numberOfMessages, ZPClientStateCallback callback) {
    if (!callback) return;
    const BuildInput in = readInput(account, folder);
    queue()->async([this, in, startIndex, numberOfMessages, callback = std::move(callback)] {
        ZPStopWatch stopWatch(kZPMessageListClientStateStopWatchName);
        Result<json> mids = noContext();
        if (auto context = zorvel_managedObjectContext()) {
            context->performAndWait([&] {
                mids =
                    clientStateForMessagesWithEmail(in.email, in.fid, startIndex, numberOfMessages, *context);
            });
        }
        stopWatch.tick();
        queue()->async([mids = orEmpty(std::move(mids), json::object(), in.fid), callback] {
            callback(mids, mids.size());
        });
    });
}

Result<json> ZPClientStateManager::clientStateForFoldersInAccountWithEmail(const std::string& email,
                                                                           store::Context& context) {
    auto predicate = store::Predicate::parse(
        "account.email = %@ and (isLocalFolder = NO || isLocalFolder = nil)", {store::Value(email)});
    if (!predicate) return queryFailure("folder", predicate.error());
    store::FetchRequest request(datamodel::kEntityFolder);
    request.predicate = std::move(*predicate);
    request.resultType = store::FetchResultType::Dictionaries;
    request.propertiesToFetch = {"fid"};
    auto rows = context.execute(request);
    if (!rows) return queryFailure("folder", rows.error());
    json fids = json::array();
    for (const auto& row : rows->dictionaries) {
        const auto& fid = row.at("fid");
        // A folder without an id cannot be named to the service.
        if (std::holds_alternative<std::string>(fid)) fids.push_back(std::get<std::string>(fid));
    }
    return fids;
}

Result<json> ZPClientStateManager::clientStateForMessagesWithEmail(const std::string& email,
                                                                   const std::string& folderID,
                                                                   std::size_t fetchOffset,
                                                                   std::size_t fetchLimit,
                                                                   store::Context& context) {
    // The folders with that id in the account first, then their messages by
    // the folders' keys: the store reads a page of one folder off its
    // (folder, retrieved, received) index, where a condition through the
    // folder's id would sort the whole folder for every page.
    PELLAM_TRY_ASSIGN(auto folders, folderKeys(email, folderID, context));
    auto predicate = store::Predicate::parse("folder IN %@ and retrieved = YES", {std::move(folders)});
    if (!predicate) return queryFailure("message", predicate.error());
    store::FetchRequest request(datamodel::kEntityMessage);
    request.predicate = std::move(*predicate);
    request.sortDescriptors = {{"received", false}};
    request.fetchLimit = fetchLimit;
    request.fetchOffset = fetchOffset;
    // Plain rows rather than a dictionary each: a big folder's state is
    // built on every check.
    request.resultType = store::FetchResultType::Values;
    request.propertiesToFetch = {"mid", "replied", "flagged", "isRead", "forwarded", "attachment"};
    auto rows = context.execute(request);
    if (!rows) return queryFailure("message", rows.error());
    json mids = json::object();
    auto& byMid = mids.get_ref<json::object_t&>();
    for (auto& row : rows->values) {
        if (!std::holds_alternative<std::string>(row[0])) continue;
        const auto bits = ZPEmailRetriever::generateStateBitsWithReplied(
            isYes(row[1]), isYes(row[2]), isYes(row[3]), isYes(row[4]), isYes(row[5]));
        // A later row with the same id replaces the earlier one.
        byMid.insert_or_assign(std::get<std::string>(std::move(row[0])), bits);
    }
    return mids;
}

void ZPClientStateManager::removeDuplicateFolderForAccount(const std::shared_ptr<ZPAccount>& account,
                                                           const std::string& currentFolderID) {
    sharedInstance().removeDuplicateFoldersForAccount(account, currentFolderID);
}

void ZPClientStateManager::removeDuplicateFoldersForAccount(const std::shared_ptr<ZPAccount>& account,
                                                            const std::string& /*currentFolderID*/) {
    if (!account) return;
    const store::ObjectID accountID = account->objectID();
    // A barrier: builds already running finish first, later ones wait, so no
    // state is ever built from a half-repaired folder list.
    queue()->barrierAsync([this, accountID] {
        auto context = zorvel_managedObjectContext();
        if (!context) {
            LOG_ERROR("No store context to remove duplicate folders in");
            return;
        }
        auto removed =
            duplicateFolderRemover_->removeDuplicateFolderForAccountWithObjectID(accountID, context);
        if (!removed)
            LOG_ERROR("{}", removed.error().description);
        else if (*removed)
            LOG_INFO("Duplicate folders were detected and removed.");
    });
}

}  // namespace pellam::mailprocessing
