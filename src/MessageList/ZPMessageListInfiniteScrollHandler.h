// Paging of the message list: as the user scrolls towards the end of the
// rows loaded so far, the next page of message infos is asked for, so the
// store (and with it the list) grows ahead of the user. One handler pages a
// folder; its subclass pages the server's search results. Each keeps at most
// one page request out at a time. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "MailProcessing/ZPMailFetcher.h"
#include "platform/ui/TableView.h"

namespace pellam {

class ZPAccount;
class ZPFolder;

class ZPMessageListInfiniteScrollHandler {
  public:
    using AccountPtr = std::shared_ptr<ZPAccount>;
    using FolderPtr = std::shared_ptr<ZPFolder>;
    using Callback = mailprocessing::ZPMailFetcher::Callback;
    // Told whether the last visible row is the table's last row, just before
    // a page is asked for (the list shows its footer spinner only then).
    using WillBeginFetchCallback = std::function<void(bool lastVisibleRowIsLastRow)>;
    using DidFetchCallback = std::function<void()>;

    // Small batches on the slow devices the shell names.
    ZPMessageListInfiniteScrollHandler();
    explicit ZPMessageListInfiniteScrollHandler(bool performRequestsInSmallBatches);
    virtual ~ZPMessageListInfiniteScrollHandler() = default;
    ZPMessageListInfiniteScrollHandler(const ZPMessageListInfiniteScrollHandler&) = delete;
    ZPMessageListInfiniteScrollHandler& operator=(const ZPMessageListInfiniteScrollHandler&) = delete;

    // Called on every scroll of `tableView`: asks for the page after the
    // rows the table holds when its last visible row calls for one.
    // `folderToCountIn` bounds the list (its size on the service);
    // `folderToFetchFrom` is the folder the page comes from. `didFetch` runs
    // on the main queue after the reply, whatever its outcome.
    void fetchDataIfNeededForTableView(ui::TableView& tableView, const AccountPtr& account,
                                       const FolderPtr& folderToCountIn, const FolderPtr& folderToFetchFrom,
                                       WillBeginFetchCallback willBeginFetch, DidFetchCallback didFetch);

    virtual std::size_t numberOfRowsToScrollBetweenRequests() const;
    virtual bool shouldFetchMoreDataForLastVisibleRow(std::size_t row,
                                                      bool lastVisibleRowIsLastRowInSection) const;
    // Sends the request for the page that starts at `startIndex`.
    virtual void requestDataForAccount(const AccountPtr& account, const FolderPtr& folder,
                                       std::size_t startIndex, Callback callback);
    // How many messages the folder holds on the service.
    virtual std::size_t numberOfMessagesInFolder(const FolderPtr& folder) const;
    // Told each page request's success before the did-fetch block; none here.
    virtual Callback mailProcessingCallback() const { return nullptr; }

    bool performRequestsInSmallBatches() const { return performRequestsInSmallBatches_; }
    void setPerformRequestsInSmallBatches(bool on) { performRequestsInSmallBatches_ = on; }
    bool requestInProgress() const { return requestInProgress_; }
    std::size_t previousLastVisibleRow() const { return previousLastVisibleRow_; }

  private:
    bool performRequestsInSmallBatches_;
    bool requestInProgress_ = false;
    std::size_t previousLastVisibleRow_ = 0;
    // Replies check it before they touch the handler: the list may drop a
    // handler (the search one) while its page is still on its way.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

class ZPMessageListSearchResultsInfiniteScrollHandler : public ZPMessageListInfiniteScrollHandler {
  public:
    using ZPMessageListInfiniteScrollHandler::ZPMessageListInfiniteScrollHandler;

    const std::string& query() const { return query_; }
    void setQuery(std::string query) { query_ = std::move(query); }

    std::size_t numberOfRowsToScrollBetweenRequests() const override;
    void requestDataForAccount(const AccountPtr& account, const FolderPtr& folder, std::size_t startIndex,
                               Callback callback) override;
    // The service never says how many hits there are: no end is known.
    std::size_t numberOfMessagesInFolder(const FolderPtr& folder) const override;

  private:
    std::string query_;
};

}  // namespace pellam
