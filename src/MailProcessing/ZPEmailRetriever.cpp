/*
 * Turns typed arguments into the JSON parameters of the four mail requests and sends them. The
 * public request methods have their parameters built, the two listing ones by a shared builder,
 * and pass them with an action name to send, which makes a new call for each request. The state
 * bits made here are also what the client state manager stores under each message id, so the masks
 * in the header and the positions in flagBits describe one layout and have to change together.
 */
#include "MailProcessing/ZPEmailRetriever.h"

namespace pellam::mailprocessing {

using nlohmann::json;

const char* searchTypeName(ZPSearchType type) {
    switch (type) {
        case ZPSearchType::Messages:
            return "messages";
        case ZPSearchType::Documents:
            return "documents";
        case ZPSearchType::Photos:
            return "photos";
        case ZPSearchType::Chats:
            return "chats";
    }
    // Reached only by a value outside the enumerators, such as a cast integer, which then searches
    // messages.
    return "messages";
}

const char* searchFilterName(ZPSearchFilter filter) {
    switch (filter) {
        case ZPSearchFilter::All:
            return "all";
        case ZPSearchFilter::From:
            return "from";
        case ZPSearchFilter::To:
            return "to";
        case ZPSearchFilter::Subject:
            return "subject";
        case ZPSearchFilter::Flagged:
            return "flagged";
        case ZPSearchFilter::Unread:
            return "unread";
    }
    // As above, a value outside the enumerators falls back, here to no narrowing by filter.
    return "all";
}

std::shared_ptr<ZPEmailRetriever> ZPEmailRetriever::create(long callPriority) {
    auto retriever = std::make_shared<ZPEmailRetriever>();
    retriever->setCallPriority(callPriority);
    return retriever;
}

// These are bit positions, while the kZPStateBit constants are masks: isForwarded at 3 matches 1
// << 3 = 8. If one side changed alone, the service would be told a layout other than the one the
// client's states use.
const json& ZPEmailRetriever::flagBits() {
    // The JSON library reads a list of pairs that each begin with a string as an object, so this
    // is one object with five keys, not an array.
    static const json bits = {
        {"isReplied", 0}, {"isFlagged", 1}, {"isRead", 2}, {"isForwarded", 3}, {"hasAttachment", 4}};
    return bits;
}

// A message that is replied and read gives 1 | 4 = 5; all five flags give 31, none gives 0. The
// arguments are five plain bools, so a swapped pair still compiles and silently yields wrong bits;
// the client state manager fetches its columns in this same order.
std::uint32_t ZPEmailRetriever::generateStateBitsWithReplied(bool replied, bool flagged, bool read,
                                                             bool forwarded, bool hasAttachment) {
    return (replied ? kZPStateBitReplied : 0) | (flagged ? kZPStateBitFlagged : 0) |
           (read ? kZPStateBitRead : 0) | (forwarded ? kZPStateBitForwarded : 0) |
           (hasAttachment ? kZPStateBitAttachment : 0);
}

// The mid window and the info window are passed on as given, with no check of one against the
// other. A page of 100 infos sends fetchAllSnippets as 1, one of 101 sends 0.
json ZPEmailRetriever::buildListMessagesParamsInFolder(const std::string& fid, std::size_t startMidIndex,
                                                       std::size_t numberOfMids, std::size_t startInfoIndex,
                                                       std::size_t numberOfInfos, const json& state) {
    return {{"fid", fid},
            {"flagBits", flagBits()},
            {"addSnippet", true},
            {"fetchMsgBody", true},
            {"startMid", startMidIndex},
            {"numMid", numberOfMids},
            {"startInfo", startInfoIndex},
            {"numInfo", numberOfInfos},
            // Snippets for every row only while the page is small.
            {"fetchAllSnippets", numberOfInfos < 101 ? 1 : 0},
            {"state", state.is_null() ? json::object() : state}};
}

// Unlike the listing parameters, these carry neither state nor flagBits, and the caller chooses
// fetchMsgBody, which a listing fixes at true.
json ZPEmailRetriever::buildSearchMessagesParams(const std::string& query, const std::string& fid,
                                                 ZPSearchFilter filter, ZPSearchType type,
                                                 std::size_t startMidIndex, std::size_t numberOfMids,
                                                 std::size_t startInfoIndex, std::size_t numberOfInfos,
                                                 bool fetchMsgBody) {
    return {{"query", query},
            {"type", searchTypeName(type)},
            {"filter", searchFilterName(filter)},
            {"fetchMsgBody", fetchMsgBody},
            {"startMid", startMidIndex},
            {"numMid", numberOfMids},
            {"startInfo", startInfoIndex},
            {"numInfo", numberOfInfos},
            {"fid", fid}};
}

// The priority is read at the time of each request, so changing it on the retriever counts from
// the next request on.
void ZPEmailRetriever::send(const std::string& action, const json& params,
                            nerit::ZPNeritApiCallback callback) {
    auto call = nerit::ZPNeritApiCall::createApiCall();
    call->setCallPriority(callPriority());
    call->invokeAction(action, params, std::move(callback));
}

// Differs from listMessagesInFolder only in the action. The state goes out unchanged, so its shape
// is up to the caller: here the object with both "fids" and "mids".
void ZPEmailRetriever::checkMailInFolder(const std::string& fid, std::size_t startMidIndex,
                                         std::size_t numberOfMids, std::size_t startInfoIndex,
                                         std::size_t numberOfInfos, const json& state,
                                         nerit::ZPNeritApiCallback callback) {
    send(kZPCheckMailAction,
         buildListMessagesParamsInFolder(fid, startMidIndex, numberOfMids, startInfoIndex, numberOfInfos,
                                         state),
         std::move(callback));
}

// The state expected here is the bare "mids" object for the window, without the "fids" and "mids"
// wrapper a check uses.
void ZPEmailRetriever::listMessagesInFolder(const std::string& fid, std::size_t startMidIndex,
                                            std::size_t numberOfMids, std::size_t startInfoIndex,
                                            std::size_t numberOfInfos, const json& state,
                                            nerit::ZPNeritApiCallback callback) {
    send(kZPListMessagesAction,
         buildListMessagesParamsInFolder(fid, startMidIndex, numberOfMids, startInfoIndex, numberOfInfos,
                                         state),
         std::move(callback));
}

void ZPEmailRetriever::getMessageWithMid(const std::string& mid, const std::string& fid,
                                         nerit::ZPNeritApiCallback callback) {
    send(kZPGetMessageAction, json{{"fid", fid}, {"mid", mid}}, std::move(callback));
}

void ZPEmailRetriever::searchMessagesWithQuery(const std::string& query, const std::string& fid,
                                               ZPSearchFilter filter, ZPSearchType type,
                                               std::size_t startMidIndex, std::size_t numberOfMids,
                                               std::size_t startInfoIndex, std::size_t numberOfInfos,
                                               bool fetchMsgBody, nerit::ZPNeritApiCallback callback) {
    send(kZPSearchMessagesAction,
         buildSearchMessagesParams(query, fid, filter, type, startMidIndex, numberOfMids, startInfoIndex,
                                   numberOfInfos, fetchMsgBody),
         std::move(callback));
}

}  // namespace pellam::mailprocessing
