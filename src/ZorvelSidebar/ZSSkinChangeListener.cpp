/*
 * Turns skin change notifications into calls of one stored handler on the main thread. The
 * observer block holds only a weak reference to the shared state, so a delivery still queued when
 * the listener is destroyed finds nothing and returns. Starting, and stopping an active
 * registration, must happen on the main thread.
 */
#include "ZorvelSidebar/ZSSkinChangeListener.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

ZSSkinChangeListener::ZSSkinChangeListener() : state_(std::make_shared<State>()) {}

ZSSkinChangeListener::~ZSSkinChangeListener() {
    stopListening();
}

bool ZSSkinChangeListener::beginListeningWithHandler(Handler handler) {
    PELLAM_UI_CHECK_MAIN("a skin listener");
    // Drops the earlier registration first; overwriting its token would leave that observer in
    // place, and one skin change would call the handler twice.
    stopListening();
    state_->handler = std::move(handler);
    std::weak_ptr<State> weak = state_;
    token_ = NotificationCenter::defaultCenter().addObserver(kZorvelSidebarSkinChangeNotification, nullptr,
                                                             [weak](const Notification&) {
                                                                 auto run = [weak] {
                                                                     auto state = weak.lock();
                                                                     if (!state) return;
                                                                     // A copy: the handler may end the
                                                                     // listener it belongs to.
                                                                     auto handler = state->handler;
                                                                     // Releases the state before the call, so the running
                                                                     // handler does not prolong its life.
                                                                     state.reset();
                                                                     if (handler) handler();
                                                                 };
                                                                 // A post on the main thread runs the handler before
                                                                 // the post returns; others are queued.
                                                                 if (dispatch::isMainThread()) {
                                                                     run();
                                                                 } else {
                                                                     dispatch::Queue::main()->async(run);
                                                                 }
                                                             });
    return static_cast<bool>(state_->handler);
}

void ZSSkinChangeListener::stopListening() {
    // An idle listener returns before the thread check.
    if (!token_) return;
    PELLAM_UI_CHECK_MAIN("a skin listener");
    NotificationCenter::defaultCenter().removeObserver(*token_);
    token_.reset();
}

}  // namespace pellam::sidebar
