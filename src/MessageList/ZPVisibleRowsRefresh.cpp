#include "MessageList/ZPVisibleRowsRefresh.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "DataModel/ZPMessage.h"
#include "platform/foundation/Log.h"

namespace pellam {

std::vector<ui::IndexPath> widenWindowRepresentedByIndexPaths(const std::vector<ui::IndexPath>& indexPaths,
                                                              std::size_t byNumberOfRows,
                                                              std::size_t numberOfRowsInSection) {
    if (indexPaths.empty() || byNumberOfRows == 0 || numberOfRowsInSection == 0 ||
        indexPaths.size() == numberOfRowsInSection)
        return indexPaths;
    const auto n = static_cast<std::int64_t>(byNumberOfRows);
    const auto t = static_cast<std::int64_t>(numberOfRowsInSection);
    const std::int64_t first = indexPaths.front().row;
    const std::int64_t last = indexPaths.back().row;
    const int section = indexPaths.front().section;

    const std::int64_t half = n / 2;
    std::int64_t after = half + n % 2;
    std::int64_t start = first - half;
    // Rows that do not fit before the first row go after the last one.
    const bool shortBefore = start < 0;
    if (shortBefore) {
        after += half - first;
        start = 0;
    }
    std::int64_t end = last + after;
    // Rows that do not fit after the last row go before the first one,
    // unless the window already starts at row 0.
    if (end >= t) {
        const std::int64_t excess = end - t + 1;
        if (!shortBefore) start = std::max<std::int64_t>(0, start - excess);
        end = t - 1;
    }

    std::vector<ui::IndexPath> window;
    window.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, end - start + 1)));
    for (std::int64_t row = start; row < first; ++row)
        window.push_back(ui::IndexPath{section, static_cast<int>(row)});
    for (const auto& p : indexPaths)
        if (window.empty() || window.back() < p) window.push_back(p);
    for (std::int64_t row = last + 1; row <= end; ++row)
        window.push_back(ui::IndexPath{section, static_cast<int>(row)});
    return window;
}

ZPVisibleRowsRefresh::ZPVisibleRowsRefresh() = default;

ZPVisibleRowsRefresh::~ZPVisibleRowsRefresh() = default;

void ZPVisibleRowsRefresh::refreshVisibleMessages(const std::vector<ui::IndexPath>& visible,
                                                  std::size_t rowCount, const MessageAtRow& messageAtRow,
                                                  const std::shared_ptr<ZPAccount>& account,
                                                  const std::shared_ptr<ZPFolder>& folder) {
    // The row's message unless it was refreshed lately (or the row has none).
    auto staleMessageAt = [&](const ui::IndexPath& p) -> std::shared_ptr<ZPMessage> {
        if (p.row < 0 || static_cast<std::size_t>(p.row) >= rowCount) return nullptr;
        auto message = messageAtRow(static_cast<std::size_t>(p.row));
        if (!message || recentlyRefreshedMessages_.containsObject(message->objectID())) return nullptr;
        return message;
    };

    std::vector<ui::IndexPath> stale;
    for (const auto& p : visible)
        if (staleMessageAt(p)) stale.push_back(p);
    if (stale.empty()) return;

    const auto window = widenWindowRepresentedByIndexPaths(stale, kWidening * stale.size(), rowCount);
    // The service is asked for a run of rows by its first row and length, so
    // the request starts at the first row that needs it and runs to the last
    // one, taking along any row refreshed lately in between: a request that
    // started at the window's first row would ask for rows refreshed lately
    // and miss as many at the end, which would still count as refreshed.
    auto firstStale =
        std::find_if(window.begin(), window.end(), [&](const auto& p) { return staleMessageAt(p); });
    if (firstStale == window.end()) return;
    auto lastStale =
        std::find_if(window.rbegin(), window.rend(), [&](const auto& p) { return staleMessageAt(p); });
    std::vector<std::shared_ptr<ZPMessage>> messages;
    std::vector<store::ObjectID> ids;
    for (int row = firstStale->row; row <= lastStale->row; ++row) {
        auto message = messageAtRow(static_cast<std::size_t>(row));
        if (!message) continue;
        ids.push_back(message->objectID());
        messages.push_back(std::move(message));
    }

    auto remember = [this, alive = std::weak_ptr<char>(alive_), ids = std::move(ids)](bool success) {
        // A failed window is asked for again the next time scrolling rests.
        if (!success || !alive.lock()) return;
        for (const auto& id : ids)
            recentlyRefreshedMessages_.addObject(id, kSecondsBetweenRefreshesOfAMessage);
    };
    pendingRefreshMessageRequests_.push(ZPRefreshMessagesRequest(std::move(messages), account, folder,
                                                                 static_cast<std::size_t>(firstStale->row),
                                                                 std::move(remember)));
    processPendingRefreshRequest();
}

void ZPVisibleRowsRefresh::processPendingRefreshRequest() {
    while (!refreshMessagesRequestInProgress_) {
        auto request = pendingRefreshMessageRequests_.pop();
        if (!request) return;
        refreshMessagesRequestInProgress_ = true;
        const std::uint64_t sequence = ++requestSequence_;
        auto original = request->callback();
        auto finish = [this, alive = std::weak_ptr<char>(alive_), sequence, original](bool success) {
            if (original) original(success);
            if (!alive.lock() || sequence != requestSequence_) return;
            refreshMessagesRequestInProgress_ = false;
            processPendingRefreshRequest();
        };
        // The engine answers on the main queue; the queue of windows lives
        // there, so a reply from anywhere else is moved there first.
        request->setCallback([finish = std::move(finish)](bool success) {
            if (dispatch::isMainThread())
                finish(success);
            else
                dispatch::Queue::main()->async([finish, success] { finish(success); });
        });
        if (request->execute()) return;
        // Nothing went out (no account or folder any more), so no reply will
        // end this request: end it here as failed and go on with the next,
        // rather than blocking every later window until the folder changes.
        LOG_INFO("A refresh window of {} rows from row {} had nothing to send; it ends as failed",
                 request->messages().size(), request->startIndex());
        ++requestSequence_;
        refreshMessagesRequestInProgress_ = false;
        if (original) original(false);
    }
}

void ZPVisibleRowsRefresh::cancelPendingRefreshMessageCalls() {
    pendingRefreshMessageRequests_.removeAllObjects();
}

void ZPVisibleRowsRefresh::scheduleAfterRest(std::function<void()> block) {
    const std::uint64_t sequence = ++timerSequence_;
    timerScheduled_ = true;
    dispatch::Queue::main()->after(
        kRestDelay, [this, alive = std::weak_ptr<char>(alive_), sequence, block = std::move(block)] {
            // A later schedule or an invalidation since makes this one void.
            if (!alive.lock() || sequence != timerSequence_) return;
            timerScheduled_ = false;
            if (block) block();
        });
}

void ZPVisibleRowsRefresh::invalidateTimer() {
    ++timerSequence_;
    timerScheduled_ = false;
}

}  // namespace pellam
