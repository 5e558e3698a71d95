// One window of the message list's rows, sent to the service again so that
// rows changed elsewhere (read, starred, moved, deleted, or still without a
// body) catch up. The list queues these on a stack where an equal window
// waiting already moves to the top instead of going twice.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MailProcessing/ZPMailFetcher.h"

namespace pellam {

class ZPAccount;
class ZPFolder;
class ZPMessage;

class ZPRefreshMessagesRequest {
  public:
    using Callback = mailprocessing::ZPMailFetcher::Callback;

    ZPRefreshMessagesRequest(std::vector<std::shared_ptr<ZPMessage>> messages,
                             std::shared_ptr<ZPAccount> account, std::shared_ptr<ZPFolder> folder,
                             std::size_t startIndex, Callback callback);

    const std::vector<std::shared_ptr<ZPMessage>>& messages() const { return messages_; }
    const std::shared_ptr<ZPAccount>& account() const { return account_; }
    const std::shared_ptr<ZPFolder>& folder() const { return folder_; }
    std::size_t startIndex() const { return startIndex_; }
    const Callback& callback() const { return callback_; }
    void setCallback(Callback callback) { callback_ = std::move(callback); }
    // The messages' ids, taken when the request is made.
    const std::set<std::string>& mids() const { return mids_; }

    // Sends the window when it has messages, an account and a folder, and
    // answers whether it did; otherwise the callback is not called.
    bool execute() const;

    // The same window: start, account address, folder id and message ids.
    bool operator==(const ZPRefreshMessagesRequest& other) const;

  private:
    std::vector<std::shared_ptr<ZPMessage>> messages_;
    std::shared_ptr<ZPAccount> account_;
    std::shared_ptr<ZPFolder> folder_;
    std::size_t startIndex_;
    Callback callback_;
    std::set<std::string> mids_;
    std::string email_;
    std::string fid_;
};

}  // namespace pellam
