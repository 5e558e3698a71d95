// The refresh of the message list's rows on screen. Rows loaded earlier may
// be out of date (read, starred, moved or deleted elsewhere, or still without
// a body), so when the user's scrolling comes to rest the list asks the
// service again about a window of rows around the visible ones: each message
// at most once per 30 seconds, one request at a time, the newest window
// first. The list owns one of these and tells it what is on screen; this
// class keeps the waiting windows, the recently refreshed messages and the
// rest timer. Main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Common/ZPTimeSensitiveMutableSet.h"
#include "Common/ZPUniquingMutableStack.h"
#include "MessageList/ZPRefreshMessagesRequest.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/store/ObjectID.h"
#include "platform/ui/IndexPath.h"

namespace pellam {

class ZPAccount;
class ZPFolder;
class ZPMessage;

// The visible rows (in row order, one section) grown by `byNumberOfRows`
// more rows, half before and half after (the odd one after), pushed back
// inside rows 0 to `numberOfRowsInSection` - 1 where the window would run
// past either end. Nothing grows when there is nothing to add, no row, or
// every row is visible already.
std::vector<ui::IndexPath> widenWindowRepresentedByIndexPaths(const std::vector<ui::IndexPath>& indexPaths,
                                                              std::size_t byNumberOfRows,
                                                              std::size_t numberOfRowsInSection);

class ZPVisibleRowsRefresh {
  public:
    // A refreshed message is left out of later windows this long.
    static constexpr unsigned kSecondsBetweenRefreshesOfAMessage = 30;
    // The window holds the visible rows and this many times as many again.
    static constexpr std::size_t kWidening = 4;
    // How long scrolling must have come to rest before the rows are asked for.
    static constexpr std::chrono::milliseconds kRestDelay{500};

    using MessageAtRow = std::function<std::shared_ptr<ZPMessage>(std::size_t row)>;

    ZPVisibleRowsRefresh();
    ~ZPVisibleRowsRefresh();
    ZPVisibleRowsRefresh(const ZPVisibleRowsRefresh&) = delete;
    ZPVisibleRowsRefresh& operator=(const ZPVisibleRowsRefresh&) = delete;

    // Queues a window around the visible rows of the list (`rowCount` rows,
    // each row's message read through `messageAtRow`) and sends the newest
    // waiting window unless one is on its way. Does nothing when every
    // visible message was refreshed lately.
    void refreshVisibleMessages(const std::vector<ui::IndexPath>& visible, std::size_t rowCount,
                                const MessageAtRow& messageAtRow, const std::shared_ptr<ZPAccount>& account,
                                const std::shared_ptr<ZPFolder>& folder);
    // Sends the newest waiting window when no request is on its way; its
    // reply sends the next.
    void processPendingRefreshRequest();
    // Drops every waiting window (sign-out).
    void cancelPendingRefreshMessageCalls();

    bool refreshMessagesRequestInProgress() const { return refreshMessagesRequestInProgress_; }
    // The list clears it when it switches folders.
    void setRefreshMessagesRequestInProgress(bool inProgress) {
        refreshMessagesRequestInProgress_ = inProgress;
    }

    // The one-shot rest timer on the main queue: `block` runs once the
    // delay has passed unless the timer is scheduled again or invalidated
    // first.
    void scheduleAfterRest(std::function<void()> block);
    void invalidateTimer();
    bool isTimerScheduled() const { return timerScheduled_; }

  private:
    // Messages are remembered by their record's identity, which stays the
    // same however often the list's objects are made again, and keeps no
    // record alive.
    ZPTimeSensitiveMutableSet<store::ObjectID> recentlyRefreshedMessages_{64};
    ZPUniquingMutableStack<ZPRefreshMessagesRequest> pendingRefreshMessageRequests_{8};
    bool refreshMessagesRequestInProgress_ = false;
    // Which request's reply may start the next: a reply that comes after the
    // flag was cleared and another request went out leaves the queue alone.
    std::uint64_t requestSequence_ = 0;
    std::uint64_t timerSequence_ = 0;
    bool timerScheduled_ = false;
    // Replies and the timer check it before they touch this object.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace pellam
