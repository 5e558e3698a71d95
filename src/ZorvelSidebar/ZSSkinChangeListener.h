// What a skinned view holds to follow skin changes: a handler called on the
// main queue each time the skin changes, for as long as the listener lives
// or until it stops.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "ZorvelSidebar/ZSImageAsset.h"
#include "platform/foundation/NotificationCenter.h"

namespace pellam::sidebar {

class ZSSkinChangeListener {
  public:
    using Handler = std::function<void()>;

    ZSSkinChangeListener();
    ~ZSSkinChangeListener();
    ZSSkinChangeListener(const ZSSkinChangeListener&) = delete;
    ZSSkinChangeListener& operator=(const ZSSkinChangeListener&) = delete;

    // Stores the handler and listens for the skin change notification from
    // any sender, delivered on the main queue; a second call replaces the
    // first. True when a handler is stored.
    bool beginListeningWithHandler(Handler handler);
    void stopListening();

    bool isListening() const { return token_.has_value(); }
    const Handler& skinChangedHandler() const { return state_->handler; }

  private:
    // Shared with deliveries that wait on the main queue, so that one
    // arriving after the listener is gone finds nothing to call.
    struct State {
        Handler handler;
    };
    std::shared_ptr<State> state_;
    std::optional<NotificationCenter::Token> token_;
};

}  // namespace pellam::sidebar
