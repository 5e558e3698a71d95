// The one door through which the screens triage mail. Triage is local first:
// the change is applied to the message and folder records in the shared
// background context, saved and reported; it is then recorded with the
// syncer, which pushes it to the service and retries it. Only emptying a
// folder waits for the service before it reports, and deleting from the
// Outbox never reaches the service.
//
// Every operation returns at once; its store work runs on the concurrent
// ".TriagerQueue" inside the shared background context, so triage jobs run
// one after another against the store. Callbacks of the local operations run
// on that queue inside the context (they must not wait for work that needs
// the context); emptying a folder calls back on the main queue. Messages are
// records of the caller's context; only their count and identifiers are read
// on the calling thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/store/ObjectID.h"

namespace pellam {
class ZPFolder;
class ZPMessage;
}  // namespace pellam

namespace pellam::mailprocessing {

inline constexpr const char* kZPTriagerQueueSuffix = ".TriagerQueue";
// Selections larger than this are saved every kZPTriagerBatchSaveSize changes.
inline constexpr std::size_t kZPTriagerBatchSaveThreshold = 250;
inline constexpr std::size_t kZPTriagerBatchSaveSize = 125;

using ZPTriageCallback = std::function<void(bool success)>;
using ZPMessageList = std::vector<std::shared_ptr<ZPMessage>>;

class ZPMailTriager {
  public:
    // Made once; later calls do nothing.
    static void initializeTriagerQueue();
    static dispatch::QueuePtr queue();

    static void moveMessages(const ZPMessageList& messages, const std::string& toFolderWithID,
                             ZPTriageCallback callback);
    static void moveMessage(const std::shared_ptr<ZPMessage>& message, const std::string& toFolderWithID,
                            ZPTriageCallback callback);
    // The store only: nothing is recorded or pushed.
    static void locallyMoveMessages(const ZPMessageList& messages, const std::string& toFolderWithID);
    static void moveMessages(const ZPMessageList& messages, const std::string& toFolderWithID, bool localOnly,
                             ZPTriageCallback callback);

    static void trashMessages(const ZPMessageList& messages, ZPTriageCallback callback);
    static void trashMessage(const std::shared_ptr<ZPMessage>& message, ZPTriageCallback callback);
    static void spamMessages(const ZPMessageList& messages, ZPTriageCallback callback);
    static void spamMessage(const std::shared_ptr<ZPMessage>& message, ZPTriageCallback callback);

    static void permanentlyDeleteMessages(const ZPMessageList& messages, ZPTriageCallback callback);
    static void permanentlyDeleteMessage(const std::shared_ptr<ZPMessage>& message,
                                         ZPTriageCallback callback);

    static void markMessages(const ZPMessageList& messages, bool asRead, ZPTriageCallback callback);
    static void markMessage(const std::shared_ptr<ZPMessage>& message, bool asRead,
                            ZPTriageCallback callback);

    // Stars all when any is unstarred, else unstars all.
    static void changeMessagesFlagState(const ZPMessageList& messages, ZPTriageCallback callback);
    // The same, telling `decided` (on the triager queue, before the change is
    // stored, when any of the messages still exists) which it chose: true
    // to star. The choice is made from what the store holds when this
    // change's turn comes, after every change asked before it, so a second
    // tap that follows the first at once undoes it.
    static void changeMessagesFlagState(const ZPMessageList& messages, std::function<void(bool star)> decided,
                                        ZPTriageCallback callback);
    // Read target: any message unread; flag target: any message unstarred.
    // Each is written only through a pointer given. On the records' context.
    static void calculateMessagesTargetStates(const ZPMessageList& messages, bool* shouldMarkAsRead,
                                              bool* shouldMarkAsFlagged);

    // Hides the folder's messages at once and asks the service to empty it;
    // when the service refuses (or cannot be reached) they come back. The
    // callback (required) runs on the main queue.
    static void emptyFolder(const std::shared_ptr<ZPFolder>& folder, ZPTriageCallback callback);

    // Takes unsent messages out of the Outbox; nothing reaches the service.
    static void deleteOutboxMessages(const ZPMessageList& messages, ZPTriageCallback callback);

  private:
    struct Selection;
    // The opening every selection job shares: times the job under
    // `stopWatchName` and runs `body` on the triager queue, inside the shared
    // context, with the messages of `ids` that still exist (only those in a
    // folder when `filedOnly`), the folder of the first, its account and the
    // saver of the selection (its batch failures logged with
    // `batchSaveFailure`). Without a context the callback gets NO and `body`
    // does not run.
    static void onSelection(std::vector<store::ObjectID> ids, const std::string& stopWatchName,
                            const char* batchSaveFailure, bool filedOnly, ZPTriageCallback callback,
                            std::function<void(Selection&)> body);
};

}  // namespace pellam::mailprocessing
