// The four service operations that change messages on the server: move,
// mark (read, unread, starred, unstarred), delete for good and empty a
// folder. Each only turns ids into the action's parameters and hands them to
// a new web-service call; the reply reaches the caller's callback alone.
// A request with a missing argument is logged and sends nothing: its
// callback is never called, so a caller that waits must not ask with empty
// lists.
#pragma once

#include <string>
#include <vector>

#include "NERIT/ZPNeritApiCall.h"

namespace pellam::mailprocessing {

// What "FlagMessage" sets, with the "flag" text the service takes for each.
enum class ZPMessageMark : int { Flagged = 0, Unflagged = 1, Read = 2, Unread = 3 };

inline constexpr const char* kZPMoveMessageAction = "MoveMessage";
inline constexpr const char* kZPFlagMessageAction = "FlagMessage";
inline constexpr const char* kZPDeleteMessageAction = "DeleteMessage";
inline constexpr const char* kZPEmptyFolderAction = "EmptyFolder";

const char* flagTextForMark(ZPMessageMark mark);

class ZPEmailTriage : public nerit::ZPNeritApiCallBase {
  public:
    void batchMoveMessagesWithMids(const std::vector<std::string>& mids, const std::string& fromFolder,
                                   const std::string& toFolder, nerit::ZPNeritApiCallback callback);
    void batchMarkMessagesWithMids(const std::vector<std::string>& mids, const std::string& inFolder,
                                   ZPMessageMark as, nerit::ZPNeritApiCallback callback);
    void permanentlyDeleteMessagesWithMids(const std::vector<std::string>& mids, const std::string& inFolder,
                                           nerit::ZPNeritApiCallback callback);
    void permanentlyDeleteAllMessagesInFolder(const std::string& fid, nerit::ZPNeritApiCallback callback);
    void moveMessageWithMid(const std::string& mid, const std::string& fromFolder,
                            const std::string& toFolder, nerit::ZPNeritApiCallback callback);
    void markMessageWithMid(const std::string& mid, const std::string& inFolder, ZPMessageMark as,
                            nerit::ZPNeritApiCallback callback);
};

}  // namespace pellam::mailprocessing
