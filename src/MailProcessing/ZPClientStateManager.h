// What the client already holds, told to the service with each check and
// listing so that it answers with differences (new rows, modified rows,
// deleted ids) instead of whole lists:
//   check mail: {"fids": [the account's non-local folder ids],
//                "mids": {mid: state bits} for the folder's n newest retrieved messages}
//   list:       the "mids" object alone, for one window of the folder.
//
// Builds run on the concurrent client-state queue, each doing its store work
// inside the background context of that queue, and call back on the same
// queue in a job of their own. Removing duplicate folders runs on that queue
// as a barrier, so it never overlaps a build.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Types.h"
#include "platform/store/Context.h"

namespace pellam {
class ZPAccount;
class ZPFolder;
}  // namespace pellam

namespace pellam::mailprocessing {

class ZPDuplicateFolderRemover;

// The part after the application's identifier of the client-state queue's label.
inline constexpr const char* kZPClientStateQueueSuffix = ".ClientStateQueue";
inline constexpr const char* kZPCheckMailClientStateStopWatchName = "CheckMailClientStateBuilding";
inline constexpr const char* kZPMessageListClientStateStopWatchName = "MessageListClientStateBuilding";
inline constexpr const char* kZPClientStateFidsKey = "fids";
inline constexpr const char* kZPClientStateMidsKey = "mids";

// The state, and the number of entries in its "mids" object.
using ZPClientStateCallback = std::function<void(const nlohmann::json& state, std::size_t numberOfMids)>;

class ZPClientStateManager {
  public:
    static ZPClientStateManager& sharedInstance();
    // The concurrent client-state queue (made with the manager).
    static const dispatch::QueuePtr& queue();

    ZPClientStateManager(const ZPClientStateManager&) = delete;
    ZPClientStateManager& operator=(const ZPClientStateManager&) = delete;

    // The records must belong to the caller's context; a null folder stands
    // for the account's "Inbox". Without a callback nothing happens. The
    // callback gets {"fids": [...], "mids": {...}} on the client-state queue;
    // a part whose query failed is sent in its empty form and logged, so the
    // service never gets a malformed state.
    void executeWithCheckMailClientStateForAccount(const std::shared_ptr<ZPAccount>& account,
                                                   const std::shared_ptr<ZPFolder>& folder,
                                                   std::size_t numberOfMessages,
                                                   ZPClientStateCallback callback);
    // The "mids" object of the newest-first window [startIndex, startIndex + numberOfMessages)
    // of the folder's retrieved messages; a count of 0 bounds nothing.
    void executeWithListMessagesClientStateForAccount(const std::shared_ptr<ZPAccount>& account,
                                                      const std::shared_ptr<ZPFolder>& folder,
                                                      std::size_t startIndex, std::size_t numberOfMessages,
                                                      ZPClientStateCallback callback);

    // Inside the context's queue.
    Result<nlohmann::json> clientStateForFoldersInAccountWithEmail(const std::string& email,
                                                                   store::Context& context);
    Result<nlohmann::json> clientStateForMessagesWithEmail(const std::string& email,
                                                           const std::string& folderID,
                                                           std::size_t fetchOffset, std::size_t fetchLimit,
                                                           store::Context& context);

    // Removes the account's duplicate folders, as a barrier on the
    // client-state queue; returns at once. The folder id is not used.
    static void removeDuplicateFolderForAccount(const std::shared_ptr<ZPAccount>& account,
                                                const std::string& currentFolderID);
    void removeDuplicateFoldersForAccount(const std::shared_ptr<ZPAccount>& account,
                                          const std::string& currentFolderID);

    ZPDuplicateFolderRemover& duplicateFolderRemover() { return *duplicateFolderRemover_; }

  private:
    ZPClientStateManager();
    ~ZPClientStateManager();

    std::unique_ptr<ZPDuplicateFolderRemover> duplicateFolderRemover_;
};

}  // namespace pellam::mailprocessing
