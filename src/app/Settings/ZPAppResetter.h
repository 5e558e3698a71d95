// Erases everything the client keeps locally for mail: every record of the
// store and the attachment cache. The engine's worker queues are fenced
// first, with barriers nested one inside the other, so no engine job touches
// the store or the cache while they are wiped.
//
// The fence is put up from a queue of its own, never from the main thread:
// an engine job that runs when the fence goes up may still need the main
// thread (its main-queue store context, a block it waits for there), and
// the fence waits for that job. A main thread blocked on the fence would
// wait for the job that waits for it. So the main loop keeps turning, under
// the splash, until the callback comes.
//
// Each reset uses a new resetter.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DataModel/ContextAccess.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::app {

// The store's entities the sweep empties after the accounts are deleted, in
// this order.
inline constexpr const char* kZPAppResetSweptEntities[] = {
    "DisposableEmail", "LocallyModifiedMessage",
    "ZorvelContact",   "ZorvelContactEmail",
    "Folder",          "Message",
    "Recipient",       "Attachment",
};

// What a reset needs of the application delegate, which owns the screens and
// the session. All on the main thread.
class ZPAppResetDelegate {
  public:
    virtual ~ZPAppResetDelegate() = default;
    // Covers the interface for the time of the wipe: any modal screen goes
    // and the splash is presented, both without animation.
    virtual void presentSplashForReset() = 0;
    // The full sign-out: the session and the current account go.
    virtual void logoutCurrentUser() = 0;
    // The splash goes and the sign-in screen shows.
    virtual void dismissSplashAndShowLoginUI() = 0;
};

// One of the queues the fence holds, with the name its log lines give.
struct ZPAppResetFencedQueue {
    std::string name;
    dispatch::QueuePtr queue;
};

class ZPAppResetter : public std::enable_shared_from_this<ZPAppResetter> {
  public:
    using Callback = std::function<void(bool success)>;

    // The reset the user asks for, on the main thread: the splash covers the
    // screens, the user is signed out, and in the next turn of the main
    // queue the wipe starts; when it is done the sign-in screen shows,
    // whatever the result.
    static void resetApp(const std::shared_ptr<ZPAppResetDelegate>& delegate);

    // The engine's eight worker queues, in the order the fence takes them,
    // each asked of its owner.
    static std::vector<ZPAppResetFencedQueue> engineQueues();

    static std::shared_ptr<ZPAppResetter> create();

    // Returns at once. The fence goes up on a queue of its own; with every
    // queue held the merge monitor stops, the store and the attachment
    // cache are cleared, every context forgets its objects and the monitor
    // starts again. The callback (may be empty) is queued on the main queue
    // with whether both clears succeeded.
    void resetAppWithCallback(Callback callback);

    // The steps, inside the fence. Each reports success; a failed one never
    // stops the ones after it.
    //
    // Deletes every account and then sweeps each entity of the list above,
    // in the shared background store context.
    // A store without accounts has nothing to lose: that is a success, and
    // the sweep runs as always.
    bool clearCoreData();
    // Removes the attachment cache folder with everything in it. A folder
    // that is not there holds nothing: that is a success.
    bool clearAttachmentCache();
    // Deletes every record of the entity left in the context, inside it.
    static void removeOrphanRecordInEntityWithName(const std::string& entity, const ContextPtr& context);

  private:
    ZPAppResetter() = default;
    void fenceAndWipe(const std::vector<ZPAppResetFencedQueue>& queues, std::size_t index);
    void wipe();

    bool storeCleared_ = false;
    bool attachmentCacheCleared_ = false;
};

}  // namespace pellam::app
