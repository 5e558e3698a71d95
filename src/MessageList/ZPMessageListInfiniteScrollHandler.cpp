/*
 * Decides on each scroll whether the next page is due, and sends at most one request at a time.
 * fetchDataIfNeededForTableView runs the checks in order, marks the request as pending, and hands
 * it to requestDataForAccount; the reply runs the callbacks and then clears the mark. The search
 * handler keeps that flow and changes only the virtual steps: the row interval, the request sent
 * and the known total.
 */
#include "MessageList/ZPMessageListInfiniteScrollHandler.h"

#include <limits>

#include "DataModel/ZPFolder.h"
#include "app/Common/ZPDeviceInfo.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam {

namespace {

// Pages on slow devices are small and asked for only at the very end, so
// that scrolling there stays smooth; elsewhere pages are larger and asked
// for well before the end.
constexpr std::size_t kSmallBatchNumberOfInfos = 30;
constexpr std::size_t kNumberOfInfos = 100;
constexpr std::size_t kSmallBatchRowsBetweenRequests = 30;
constexpr std::size_t kRowsBetweenRequests = 75;
// Search hits show in taller rows, so fewer of them fill a screen.
constexpr std::size_t kSearchRowsBetweenRequests = 25;

}  // namespace

ZPMessageListInfiniteScrollHandler::ZPMessageListInfiniteScrollHandler()
    : ZPMessageListInfiniteScrollHandler(app::ZPDeviceInfo::isLaggardDevice()) {}

ZPMessageListInfiniteScrollHandler::ZPMessageListInfiniteScrollHandler(bool performRequestsInSmallBatches)
    : performRequestsInSmallBatches_(performRequestsInSmallBatches) {}

void ZPMessageListInfiniteScrollHandler::fetchDataIfNeededForTableView(
    ui::TableView& tableView, const AccountPtr& account, const FolderPtr& folderToCountIn,
    const FolderPtr& folderToFetchFrom, WillBeginFetchCallback willBeginFetch, DidFetchCallback didFetch) {
    // Scrolls during a pending request are ignored entirely; they do not update
    // previousLastVisibleRow_ either.
    if (requestInProgress_) return;
    const auto visible = tableView.indexPathsForVisibleRows();
    if (visible.empty()) return;
    const ui::IndexPath lastVisible = visible.back();
    const auto row = static_cast<std::size_t>(lastVisible.row);
    // Everything the service holds is loaded already.
    if (row + 1 == numberOfMessagesInFolder(folderToCountIn)) return;

    const std::size_t previous = previousLastVisibleRow_;
    // Stored before the direction test, so scrolling up lowers the mark. After 80 and then 60,
    // reaching 75 counts as scrolling down again and can ask for a page.
    previousLastVisibleRow_ = row;
    if (row < previous) return;  // scrolling up never asks for more

    // Also serves as the start index of the next page: with 100 rows loaded, row 99 is the last
    // and the request starts at 100.
    const auto rowsInSection = static_cast<std::size_t>(tableView.numberOfRowsInSection(lastVisible.section));
    const bool lastRow = row + 1 == rowsInSection;
    if (!shouldFetchMoreDataForLastVisibleRow(row, lastRow)) return;

    // Set before the request goes out, because a refused request can answer before
    // requestDataForAccount returns. Setting it afterwards would overwrite that reply's reset and
    // block all later pages.
    requestInProgress_ = true;
    if (willBeginFetch) willBeginFetch(lastRow);
    auto finish = [this, alive = std::weak_ptr<char>(alive_), processing = mailProcessingCallback(),
                   didFetch = std::move(didFetch)](bool success) {
        // The callbacks run even if the handler is gone, so they are captured up front and not
        // read through this. The flag is cleared last: a scroll caused by didFetch asks for
        // nothing, and the alive_ check still holds if didFetch drops the handler.
        if (processing) processing(success);
        if (didFetch) didFetch();
        if (alive.lock()) requestInProgress_ = false;
    };
    // The engine answers on the main queue, but a request it refuses at once
    // answers on the calling thread; the list's blocks touch its table, so
    // they always run on the main thread.
    requestDataForAccount(account, folderToFetchFrom, rowsInSection,
                          [finish = std::move(finish)](bool success) {
                              if (dispatch::isMainThread())
                                  finish(success);
                              else
                                  dispatch::Queue::main()->async([finish, success] { finish(success); });
                          });
}

std::size_t ZPMessageListInfiniteScrollHandler::numberOfRowsToScrollBetweenRequests() const {
    return performRequestsInSmallBatches_ ? kSmallBatchRowsBetweenRequests : kRowsBetweenRequests;
}

bool ZPMessageListInfiniteScrollHandler::shouldFetchMoreDataForLastVisibleRow(
    std::size_t row, bool lastVisibleRowIsLastRowInSection) const {
    if (performRequestsInSmallBatches_) return lastVisibleRowIsLastRowInSection;
    // The last visible row must land exactly on a multiple. At an interval of 75, row 150 asks and
    // row 151 does not, unless it is the last row. The interval comes from a virtual call, so
    // search uses 25 here.
    return lastVisibleRowIsLastRowInSection || row % numberOfRowsToScrollBetweenRequests() == 0;
}

void ZPMessageListInfiniteScrollHandler::requestDataForAccount(const AccountPtr& account,
                                                               const FolderPtr& folder,
                                                               std::size_t startIndex, Callback callback) {
    mailprocessing::ZPMailFetcher::listMessagesForAccount(
        account, folder, startIndex,
        performRequestsInSmallBatches_ ? kSmallBatchNumberOfInfos : kNumberOfInfos, std::move(callback));
}

// Gives 0 for a null folder and for a missing or negative total. The caller compares this with row
// + 1, which is at least 1, so an unknown size never stops the paging.
std::size_t ZPMessageListInfiniteScrollHandler::numberOfMessagesInFolder(const FolderPtr& folder) const {
    if (!folder) return 0;
    const auto total = folder->total().value_or(0);
    return total > 0 ? static_cast<std::size_t>(total) : 0;
}

std::size_t ZPMessageListSearchResultsInfiniteScrollHandler::numberOfRowsToScrollBetweenRequests() const {
    return kSearchRowsBetweenRequests;
}

void ZPMessageListSearchResultsInfiniteScrollHandler::requestDataForAccount(const AccountPtr& account,
                                                                            const FolderPtr& folder,
                                                                            std::size_t startIndex,
                                                                            Callback callback) {
    // Uses the query as it stands when the page is requested, and passes no page size, unlike the
    // folder request.
    mailprocessing::ZPMailFetcher::searchMessagesWithQuery(query_, account, folder, startIndex,
                                                           std::move(callback));
}

std::size_t ZPMessageListSearchResultsInfiniteScrollHandler::numberOfMessagesInFolder(
    const FolderPtr&) const {
    // No row number reaches this value, so the caller's end-of-folder test does not stop a search;
    // only the scroll position decides.
    return std::numeric_limits<std::size_t>::max();
}

}  // namespace pellam
