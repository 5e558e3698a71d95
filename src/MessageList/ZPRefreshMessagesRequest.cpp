/*
 * Packs a run of messages with the account, folder, start row and callback for one fetch, and
 * hands them to the mail fetcher when executed. Equality rests on copies made in the constructor
 * and leaves the callback out, so two requests can be equal and still answer different callers.
 */
#include "MessageList/ZPRefreshMessagesRequest.h"

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"

namespace pellam {

ZPRefreshMessagesRequest::ZPRefreshMessagesRequest(std::vector<std::shared_ptr<ZPMessage>> messages,
                                                   std::shared_ptr<ZPAccount> account,
                                                   std::shared_ptr<ZPFolder> folder, std::size_t startIndex,
                                                   Callback callback)
    : messages_(std::move(messages)),
      account_(std::move(account)),
      folder_(std::move(folder)),
      startIndex_(startIndex),
      callback_(std::move(callback)) {
    // The identities are read now, on the main queue the records live on, so
    // that comparing two waiting requests later reads no record.
    for (const auto& message : messages_)
        if (message) mids_.insert(message->mid().value_or(""));
    if (account_) email_ = account_->email().value_or("");
    if (folder_) fid_ = folder_->fid().value_or("");
}

bool ZPRefreshMessagesRequest::execute() const {
    if (messages_.empty() || !account_ || !folder_) return false;
    mailprocessing::ZPMailFetcher::refreshMessages(messages_, account_, folder_, startIndex_, callback_);
    return true;
}

// The ids are a set, so order and repeats do not count: messages a, b and b, a match when the rest
// does.
bool ZPRefreshMessagesRequest::operator==(const ZPRefreshMessagesRequest& other) const {
    if (this == &other) return true;
    return startIndex_ == other.startIndex_ && email_ == other.email_ && fid_ == other.fid_ &&
           mids_ == other.mids_;
}

}  // namespace pellam
