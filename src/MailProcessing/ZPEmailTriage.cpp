/*
 * Turns message and folder ids into the JSON parameters of one mail service action and starts a
 * call for it. Each batch method checks its arguments and passes the parameters to a shared
 * helper; the single-message methods wrap their id in a list and take the same path, so checks and
 * parameter names live in one place. No state is kept between calls, and the local store is not
 * touched here.
 */
#include "MailProcessing/ZPEmailTriage.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/Log.h"

namespace pellam::mailprocessing {

using nlohmann::json;

namespace {

// Each request gets a call object of its own and nothing here orders two of them, so a caller that
// needs one change before another starts the second from the first one's callback.
void send(const char* action, const json& params, nerit::ZPNeritApiCallback callback) {
    nerit::ZPNeritApiCall::createApiCall()->invokeAction(action, params, std::move(callback));
}

}  // namespace

const char* flagTextForMark(ZPMessageMark mark) {
    switch (mark) {
        case ZPMessageMark::Flagged:
            return "flagged";
        case ZPMessageMark::Unflagged:
            return "unflagged";
        case ZPMessageMark::Read:
            return "read";
        case ZPMessageMark::Unread:
            return "unread";
    }
    // Reached only by a value outside the four enumerators, such as one cast from an int; the mark
    // request would then carry an empty flag.
    return "";
}

void ZPEmailTriage::batchMoveMessagesWithMids(const std::vector<std::string>& mids,
                                              const std::string& fromFolder, const std::string& toFolder,
                                              nerit::ZPNeritApiCallback callback) {
    if (fromFolder.empty() || toFolder.empty() || mids.empty()) {
        LOG_WARN(
            "Unable to move messages: parameters contain nil or empty value. mids=({}) fromFid={} toFid={}",
            fmt::join(mids, ", "), fromFolder, toFolder);
        return;
    }
    // One fid serves the whole batch, so messages from two folders need two calls. Mids a and b
    // from folder 2 to 5 give {"fid":"2","newFid":"5","mid":["a","b"]}.
    send(kZPMoveMessageAction, {{"fid", fromFolder}, {"newFid", toFolder}, {"mid", mids}},
         std::move(callback));
}

void ZPEmailTriage::batchMarkMessagesWithMids(const std::vector<std::string>& mids,
                                              const std::string& inFolder, ZPMessageMark as,
                                              nerit::ZPNeritApiCallback callback) {
    if (inFolder.empty() || mids.empty()) {
        LOG_WARN("Unable to mark messages: parameters contain nil or empty value. fid={} mids=({})", inFolder,
                 fmt::join(mids, ", "));
        return;
    }
    send(kZPFlagMessageAction, {{"fid", inFolder}, {"mid", mids}, {"flag", flagTextForMark(as)}},
         std::move(callback));
}

void ZPEmailTriage::permanentlyDeleteMessagesWithMids(const std::vector<std::string>& mids,
                                                      const std::string& inFolder,
                                                      nerit::ZPNeritApiCallback callback) {
    if (inFolder.empty() || mids.empty()) {
        LOG_WARN(
            "Unable to permanently delete messages: parameters contain nil or empty value. fid={} mids=({})",
            inFolder, fmt::join(mids, ", "));
        return;
    }
    send(kZPDeleteMessageAction, {{"fid", inFolder}, {"mid", mids}}, std::move(callback));
}

void ZPEmailTriage::permanentlyDeleteAllMessagesInFolder(const std::string& fid,
                                                         nerit::ZPNeritApiCallback callback) {
    if (fid.empty()) {
        LOG_WARN("Unable to permanently delete messages: parameters contain nil or empty value. fid={}", fid);
        return;
    }
    // The double braces matter: they make the object {"fid":"5"}, while a single pair would make
    // the array ["fid","5"].
    send(kZPEmptyFolderAction, {{"fid", fid}}, std::move(callback));
}

void ZPEmailTriage::moveMessageWithMid(const std::string& mid, const std::string& fromFolder,
                                       const std::string& toFolder, nerit::ZPNeritApiCallback callback) {
    // The service still gets a list, here of one mid.
    batchMoveMessagesWithMids({mid}, fromFolder, toFolder, std::move(callback));
}

void ZPEmailTriage::markMessageWithMid(const std::string& mid, const std::string& inFolder, ZPMessageMark as,
                                       nerit::ZPNeritApiCallback callback) {
    batchMarkMessagesWithMids({mid}, inFolder, as, std::move(callback));
}

}  // namespace pellam::mailprocessing
