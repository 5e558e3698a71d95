/*
 * Sends a request through the HTTP client and passes its outcome to the delegate, using a ticket
 * to tell the current request from earlier ones. The wrapper holds the only lasting reference to
 * the ticket and the completion a weak one, so dropping it silences the reply.
 */
#include "session/ZSMConnectionWrapper.h"

namespace pellam::session {

dispatch::QueuePtr currentQueueOrMain() {
    if (dispatch::Queue* queue = dispatch::Queue::current()) return queue->shared_from_this();
    return dispatch::Queue::main();
}

ZSMConnectionWrapper::ZSMConnectionWrapper(const net::HttpClient& client, ConnectionWrapperDelegate* delegate)
    : client_(client), delegate_(delegate) {}

ZSMConnectionWrapper::~ZSMConnectionWrapper() {
    disposeCurrentRequest();
}

void ZSMConnectionWrapper::executeWithRequest(net::HttpRequest request, std::string callbackData) {
    disposeCurrentRequest();
    current_ = std::make_shared<Ticket>(Ticket{this, std::move(callbackData)});
    std::weak_ptr<Ticket> ticket = current_;
    client_.sendAsync(std::move(request), currentQueueOrMain(), [ticket](Result<net::HttpResponse> result) {
        // A request that was replaced or disposed of reports nothing.
        if (auto held = ticket.lock()) held->owner->complete(*held, std::move(result));
    });
}

// Stops the reporting only; the send itself is not cancelled here.
void ZSMConnectionWrapper::disposeCurrentRequest() {
    current_.reset();
}

void ZSMConnectionWrapper::complete(const Ticket& ticket, Result<net::HttpResponse> result) {
    // The delegate may start the next request from its callback: keep this
    // one's ticket alive until the call returns.
    const auto keep = current_;
    // Copied so the delegate's reference does not depend on the ticket.
    const std::string callbackData = ticket.callbackData;
    if (!result) {
        delegate_->connectionWrapperDidFailWithData(*this, result.error(), std::nullopt, callbackData);
        return;
    }
    const net::HttpResponse& response = *result;
    std::optional<Bytes> data;
    // An empty body becomes none. The HTTP status is not examined, so a 404 reply also arrives as
    // a success.
    if (!response.body.empty()) data = response.body;
    delegate_->connectionWrapperDidSucceedWithData(*this, data, response, callbackData);
}

std::unique_ptr<ConnectionWrapper> ZSMConnectionWrapperFactory::createWithConnectionWrapperDelegate(
    ConnectionWrapperDelegate* delegate) {
    return std::make_unique<ZSMConnectionWrapper>(client_, delegate);
}

}  // namespace pellam::session
