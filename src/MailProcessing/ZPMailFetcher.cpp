#include "MailProcessing/ZPMailFetcher.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "Common/CollectionUtilities.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/EngineContext.h"
#include "MailProcessing/ZPClientStateManager.h"
#include "MailProcessing/ZPMailDeleter.h"
#include "MailProcessing/ZPMailUpdater.h"
#include "MailProcessing/ZPMailUpdaterSupport.h"
#include "NERIT/ZPNeritResultParser.h"
#include "platform/foundation/Log.h"

namespace pellam::mailprocessing {

using nerit::ZPNeritCallbackCreator;
using nerit::ZPNeritResultHandler;
using nerit::ZPNeritResultParser;
using nlohmann::json;

namespace {

// Ids and the folder's id, read on the caller's side before any hop: records
// never cross threads, their ids do.
struct Target {
    store::ObjectID accountID;
    store::ObjectID folderID;
    std::string fid = kInboxFolderID;  // a missing folder stands for the Inbox
};

// The account is the given one, or else the folder's own.
Target targetOf(const ZPMailFetcher::AccountPtr& account, const ZPMailFetcher::FolderPtr& folder) {
    Target t;
    insideRecordContext(account, [&] { t.accountID = account->objectID(); });
    insideRecordContext(folder, [&] {
        t.folderID = folder->objectID();
        t.fid = folder->fid().value_or("");
        if (t.accountID.isNull())
            if (auto owner = folder->account()) t.accountID = owner->objectID();
    });
    return t;
}

// The record in this context; null when there is none (any more).
template <typename T>
std::shared_ptr<T> lookUp(store::Context& context, const store::ObjectID& id) {
    if (id.isNull()) return nullptr;
    return std::dynamic_pointer_cast<T>(context.existingObjectWithID(id));
}

void failNow(const ZPMailFetcher::Callback& callback) {
    if (callback) callback(false);
}

Error applyFailure(std::string description) {
    return Error{kZPMailUpdaterErrorDomain, 0, std::move(description)};
}

Result<std::shared_ptr<ZPAccount>> accountIn(store::Context& context, const store::ObjectID& id,
                                             const char* what) {
    auto account = lookUp<ZPAccount>(context, id);
    if (!account) return applyFailure(std::string("No account to apply the ") + what + " to");
    return account;
}

// The steps of the result handlers, inside the handler's context. A failure
// means the reply was not (wholly) applied; rows of the wrong shape are no
// failure, the updater skips them.
Result<void> applyFolderList(const json& result, store::Context& context, const store::ObjectID& accountID) {
    const json folderList = ZPNeritResultParser::folderListFromResult(result);
    if (folderList.is_null()) return {};
    PELLAM_TRY_ASSIGN(auto account, accountIn(context, accountID, "folder list"));
    return ZPMailUpdater::updateFolderList(folderList, account);
}

// The received dates of the messages these ids name, as far as the folder
// holds them or the reply's rows give them.
Result<std::map<std::string, double>> knownDates(const std::shared_ptr<ZPFolder>& folder,
                                                 const std::vector<std::string>& ids, const json& minfos) {
    std::map<std::string, double> dates;
    auto held = folder->zp_messagesWithIDsByID(ids);
    if (!held)
        return applyFailure("The messages of folder " + folder->fid().value_or("") + " could not be read");
    for (const auto& [mid, message] : *held)
        if (auto received = message->received()) dates[mid] = *received;
    const json& meta = detail::orNull(zp_messageValueForStringKey(minfos, "meta"));
    const json& minfo = detail::orNull(zp_messageValueForStringKey(minfos, "minfo"));
    if (!detail::metaNames(meta, "mid") || !detail::metaNames(meta, "receivedDate") || !minfo.is_object())
        return dates;
    for (const char* part : {"new", "mod"}) {
        const json& rows = detail::orNull(zp_messageValueForStringKey(minfo, part));
        if (!rows.is_array()) continue;
        for (const auto& row : rows) {
            const json* mid = detail::cell(row, meta, "mid");
            const json* received = detail::cell(row, meta, "receivedDate");
            if (mid && mid->is_string() && received && received->is_number())
                dates[mid->get<std::string>()] = received->get<double>();
        }
    }
    return dates;
}

// The message-info table with only the deletions that are sure. A service
// may name as deleted every id of the state that is not in its id window
// (the newest numMid), though the folder still holds it further down: once k
// new messages arrive, the oldest k of the state fall out of the window. So
// an id named deleted is taken for gone only when the window cannot have
// missed it: the window was not full (the service's folder ended inside it),
// or the message is strictly newer than the oldest message of the window,
// so it would be inside it were it still there. An older one may just lie
// past the window and stays; the list page that reaches it settles it. A
// service that names only messages really gone loses nothing by this but
// the deletion of a message older than the whole window, which that page
// applies too. A reply without an id window, or one whose window size is
// not known here, is taken as it says.
Result<json> sureDeletions(json minfos, const json& windowMids, std::optional<std::size_t> numMid,
                           const std::shared_ptr<ZPFolder>& folder) {
    if (!minfos.is_object() || !windowMids.is_array() || !numMid || windowMids.size() < *numMid)
        return minfos;
    auto minfo = minfos.find("minfo");
    if (minfo == minfos.end() || !minfo->is_object() || !minfo->contains("del")) return minfos;
    const auto deleted = detail::textsOf((*minfo)["del"], "deleted message");
    if (deleted.empty()) return minfos;
    const auto window = detail::textsOf(windowMids, "message id");
    std::vector<std::string> ids = deleted;
    ids.insert(ids.end(), window.begin(), window.end());
    PELLAM_TRY_ASSIGN(auto dates, knownDates(folder, ids, minfos));
    std::optional<double> oldest;
    for (const auto& mid : window)
        if (auto it = dates.find(mid); it != dates.end())
            oldest = std::min(oldest.value_or(it->second), it->second);
    json sure = json::array();
    for (const auto& mid : deleted) {
        auto it = dates.find(mid);
        if (it == dates.end() || (oldest && it->second > *oldest))
            sure.push_back(mid);
        else
            LOG_INFO("Message {} may lie past the reply's id window; it stays in {}", mid,
                     folder->fid().value_or(""));
    }
    (*minfo)["del"] = std::move(sure);
    return minfos;
}

Result<void> applyMessageList(const json& result, store::Context& context, const store::ObjectID& accountID,
                              std::optional<std::size_t> numMid) {
    PELLAM_TRY_ASSIGN(auto account, accountIn(context, accountID, "message list"));
    const json folderTable = ZPNeritResultParser::folderFromResult(result);
    if (!folderTable.is_null()) PELLAM_TRY(ZPMailUpdater::updateFolder(folderTable, account));
    // The rows belong to the folder the reply names, which for a search is
    // the hidden search folder, not the one asked about.
    const json fid = ZPNeritResultParser::folderIDFromResult(result);
    if (!fid.is_string()) {
        LOG_WARN("A message list names no folder; its rows are not applied");
        return {};
    }
    auto folder = account->zp_folderWithID(fid.get<std::string>());
    if (!folder) {
        LOG_WARN("No folder {} to apply the message list to", fid.get<std::string>());
        return {};
    }
    PELLAM_TRY_ASSIGN(auto minfos,
                      sureDeletions(ZPNeritResultParser::minfosFromResult(result),
                                    ZPNeritResultParser::midsFromResult(result), numMid, folder));
    return ZPMailUpdater::updateMessageInfos(minfos, account, folder,
                                             ZPNeritResultParser::flagBitsFromResult(result));
}

// Search hits always go to the account's search folder, whatever folder the
// reply names: a service may name the folder searched, and its rows there
// would pose as that folder's messages and its counts as the folder's. The
// reply's folder row is applied only when it is the search folder's own.
Result<void> applySearchHits(const json& result, store::Context& context, const store::ObjectID& accountID) {
    PELLAM_TRY_ASSIGN(auto account, accountIn(context, accountID, "search results"));
    const json folderTable = ZPNeritResultParser::folderFromResult(result);
    const json fid = ZPNeritResultParser::folderIDFromResult(result);
    if (!folderTable.is_null() && fid == kSearchFolderID)
        PELLAM_TRY(ZPMailUpdater::updateFolder(folderTable, account));
    PELLAM_TRY_ASSIGN(auto searchFolder, ZPMailUpdater::folderWithID(kSearchFolderID, account));
    return ZPMailUpdater::updateMessageInfos(ZPNeritResultParser::minfosFromResult(result), account,
                                             searchFolder, ZPNeritResultParser::flagBitsFromResult(result));
}

Result<void> applyCheckMail(const json& result, store::Context& context, const store::ObjectID& accountID,
                            const store::ObjectID& folderID, std::optional<std::size_t> numMid) {
    // Placeholders go before the reply's rows are applied, so the folder
    // ends holding what the service reports.
    PELLAM_TRY(ZPMailDeleter::deleteNonRetrievedMessagesFromFolder(lookUp<ZPFolder>(context, folderID)));
    PELLAM_TRY(applyFolderList(result, context, accountID));
    return applyMessageList(result, context, accountID, numMid);
}

Result<void> applyFetchedMessages(const json& result, store::Context& context,
                                  const store::ObjectID& accountID, const store::ObjectID& folderID,
                                  const std::string& fid) {
    PELLAM_TRY_ASSIGN(auto account, accountIn(context, accountID, "fetched message"));
    auto folder = lookUp<ZPFolder>(context, folderID);
    if (!folder) folder = account->zp_folderWithID(fid);
    if (!folder) return applyFailure("No folder " + fid + " to apply the fetched message to");
    return ZPMailUpdater::updateMessages(ZPNeritResultParser::messagesFromResult(result), account, folder);
}

// The result handler the callback creator runs: one step inside the context,
// its failure logged here and answered as NO.
ZPNeritResultHandler handlerOf(std::function<Result<void>(const json&, store::Context&)> apply) {
    return [apply = std::move(apply)](const json& result, store::Context& context) {
        Result<void> applied;
        context.performAndWait([&] { applied = apply(result, context); });
        if (!applied) LOG_ERROR("The reply was not applied: {}", applied.error().description);
        return applied.ok();
    };
}

ZPNeritResultHandler listFoldersHandler(store::ObjectID accountID) {
    return handlerOf([accountID](const json& result, store::Context& context) {
        return applyFolderList(result, context, accountID);
    });
}

// `numMid`: how many ids the request asked for, when known.
ZPNeritResultHandler listMessagesHandler(store::ObjectID accountID, std::optional<std::size_t> numMid) {
    return handlerOf([accountID, numMid](const json& result, store::Context& context) {
        return applyMessageList(result, context, accountID, numMid);
    });
}

ZPNeritResultHandler searchHandler(store::ObjectID accountID) {
    return handlerOf([accountID](const json& result, store::Context& context) {
        return applySearchHits(result, context, accountID);
    });
}

ZPNeritResultHandler checkMailHandler(store::ObjectID accountID, store::ObjectID folderID,
                                      std::optional<std::size_t> numMid) {
    return handlerOf([accountID, folderID, numMid](const json& result, store::Context& context) {
        return applyCheckMail(result, context, accountID, folderID, numMid);
    });
}

ZPNeritResultHandler fetchMessageHandler(store::ObjectID accountID, store::ObjectID folderID,
                                         std::string fid) {
    return handlerOf([accountID, folderID, fid](const json& result, store::Context& context) {
        return applyFetchedMessages(result, context, accountID, folderID, fid);
    });
}

// Sends "ListMessages"; the caller has checked the arguments.
void sendListMessages(const Target& target, std::size_t startIndex, std::size_t numberOfInfos,
                      std::size_t numberOfMids, const json& clientState, long callPriority,
                      ZPMailFetcher::Callback callback) {
    const std::size_t numMid = std::max(startIndex + numberOfInfos, numberOfMids) + 1;
    auto apiCallback = ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
        std::move(callback), listMessagesHandler(target.accountID, numMid));
    ZPMailFetcher::emailRetrieverWithCallPriority(callPriority)
        ->listMessagesInFolder(target.fid, 0, numMid, startIndex, numberOfInfos, clientState,
                               std::move(apiCallback));
}

}  // namespace

std::shared_ptr<ZPEmailRetriever> ZPMailFetcher::emailRetriever() {
    return emailRetrieverWithCallPriority(kZPDefaultCallPriority);
}

std::shared_ptr<ZPEmailRetriever> ZPMailFetcher::emailRetrieverWithCallPriority(long callPriority) {
    return ZPEmailRetriever::create(callPriority);
}

void ZPMailFetcher::checkMailForAccount(const AccountPtr& account, const FolderPtr& folder,
                                        std::size_t numberOfMessages, Callback callback) {
    if (!account && !folder) return failNow(callback);
    const Target target = targetOf(account, folder);
    ZPClientStateManager::sharedInstance().executeWithCheckMailClientStateForAccount(
        account, folder, numberOfMessages,
        [target, numberOfMessages, callback = std::move(callback)](const json& state, std::size_t) {
            auto apiCallback = ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
                callback, checkMailHandler(target.accountID, target.folderID, numberOfMessages + 1));
            emailRetriever()->checkMailInFolder(target.fid, 0, numberOfMessages + 1, 0, numberOfMessages,
                                                state, std::move(apiCallback));
        });
}

void ZPMailFetcher::listMessagesForAccount(const AccountPtr& account, const FolderPtr& folder,
                                           std::size_t startIndex, std::size_t numberOfInfos,
                                           Callback callback) {
    if (!account && !folder) return failNow(callback);
    const Target target = targetOf(account, folder);
    ZPClientStateManager::sharedInstance().executeWithListMessagesClientStateForAccount(
        account, folder, startIndex, numberOfInfos,
        [target, startIndex, numberOfInfos, callback = std::move(callback)](const json& state, std::size_t) {
            sendListMessages(target, startIndex, numberOfInfos, numberOfInfos + 1, state, kZPListCallPriority,
                             callback);
        });
}

void ZPMailFetcher::listMessagesForAccount(const AccountPtr& account, const FolderPtr& folder,
                                           std::size_t startIndex, std::size_t numberOfInfos,
                                           std::size_t numberOfMids, const json& clientState,
                                           long callPriority, Callback callback) {
    if (!account && !folder) return failNow(callback);
    sendListMessages(targetOf(account, folder), startIndex, numberOfInfos, numberOfMids, clientState,
                     callPriority, std::move(callback));
}

void ZPMailFetcher::refreshMessages(const std::vector<std::shared_ptr<ZPMessage>>& messages,
                                    const AccountPtr& account, const FolderPtr& folder,
                                    std::size_t startIndex, Callback callback) {
    if ((!account && !folder) || messages.empty()) return failNow(callback);
    // Messages without a body are left out of the state, so the service
    // takes them for new and sends them again in full.
    std::set<std::string> withoutBody;
    for (const auto& message : messages)
        insideRecordContext(message, [&] {
            if (!message->body())
                if (auto mid = message->mid()) withoutBody.insert(*mid);
        });
    const Target target = targetOf(account, folder);
    const std::size_t count = messages.size();
    ZPClientStateManager::sharedInstance().executeWithListMessagesClientStateForAccount(
        account, folder, startIndex, count,
        [target, startIndex, count, withoutBody = std::move(withoutBody), callback = std::move(callback)](
            const json& state, std::size_t) {
            json reduced = state;
            for (const auto& mid : withoutBody) reduced.erase(mid);
            sendListMessages(target, startIndex, count, count + 1, reduced, kZPDefaultCallPriority, callback);
        });
}

void ZPMailFetcher::fetchMessageForAccount(const AccountPtr& account, const FolderPtr& folder,
                                           const std::string& messageId, Callback callback) {
    if (!account && !folder) return failNow(callback);
    const Target target = targetOf(account, folder);
    // A search hit is asked for in the folder it really lives in: the search
    // folder is the client's own, and a service need not know it. The reply
    // still fills the hit's record.
    std::string askIn = target.fid;
    insideRecordContext(folder, [&] {
        if (!folder->isSearchFolder()) return;
        if (auto hit = folder->zp_messageWithID(messageId))
            if (auto src = hit->srcFid(); src && !src->empty()) askIn = *src;
    });
    auto apiCallback = ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
        std::move(callback), fetchMessageHandler(target.accountID, target.folderID, target.fid));
    emailRetriever()->getMessageWithMid(messageId, askIn, std::move(apiCallback));
}

void ZPMailFetcher::searchMessagesWithQuery(const std::string& query, const AccountPtr& account,
                                            const FolderPtr& folder, Callback callback) {
    searchMessagesWithQuery(query, account, folder, 0, std::move(callback));
}

void ZPMailFetcher::searchMessagesWithQuery(const std::string& query, const AccountPtr& account,
                                            const FolderPtr& folder, std::size_t startIndex,
                                            Callback callback) {
    if (query.empty() || (!account && !folder)) return failNow(callback);
    const Target target = targetOf(account, folder);
    auto apiCallback = ZPNeritCallbackCreator::neritApiCallbackWithMailProcessingCallback(
        std::move(callback), searchHandler(target.accountID));
    // Rows are asked for from the page's start: a service pages them by
    // startInfo, so a later page asked for from 0 would bring the first
    // hits again and never the ones past them.
    emailRetriever()->searchMessagesWithQuery(query, target.fid, ZPSearchFilter::All, ZPSearchType::Messages,
                                              0, startIndex + 101, startIndex, 100, true,
                                              std::move(apiCallback));
}

ZPNeritResultHandler ZPMailFetcher::checkMailResultHandlerForAccount(const AccountPtr& account,
                                                                     const FolderPtr& folder) {
    const Target target = targetOf(account, folder);
    return checkMailHandler(target.accountID, target.folderID, std::nullopt);
}

ZPNeritResultHandler ZPMailFetcher::listFoldersResultHandlerForAccount(const AccountPtr& account) {
    return listFoldersHandler(targetOf(account, nullptr).accountID);
}

ZPNeritResultHandler ZPMailFetcher::listMessagesResultHandlerForAccount(const AccountPtr& account) {
    return listMessagesHandler(targetOf(account, nullptr).accountID, std::nullopt);
}

ZPNeritResultHandler ZPMailFetcher::fetchMessageResultHandlerForAccount(const AccountPtr& account,
                                                                        const FolderPtr& folder) {
    const Target target = targetOf(account, folder);
    return fetchMessageHandler(target.accountID, target.folderID, target.fid);
}

}  // namespace pellam::mailprocessing
