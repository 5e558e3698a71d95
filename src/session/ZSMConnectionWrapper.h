// Sends one asynchronous request at a time and reports its end to a delegate
// on the queue that started it. Starting another request, or disposing of
// the current one, means the earlier one's result is never reported.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Types.h"
#include "platform/net/HttpClient.h"

namespace pellam::session {

class ConnectionWrapper;

class ConnectionWrapperDelegate {
  public:
    virtual ~ConnectionWrapperDelegate() = default;
    // `data` is none when the reply had no body.
    virtual void connectionWrapperDidSucceedWithData(ConnectionWrapper& wrapper,
                                                     const std::optional<Bytes>& data,
                                                     const net::HttpResponse& response,
                                                     const std::string& callbackData) = 0;
    // The transport's error, in the place of the data.
    virtual void connectionWrapperDidFailWithData(ConnectionWrapper& wrapper, const Error& error,
                                                  const std::optional<net::HttpResponse>& response,
                                                  const std::string& callbackData) = 0;
};

class ConnectionWrapper {
  public:
    virtual ~ConnectionWrapper() = default;
    virtual void executeWithRequest(net::HttpRequest request, std::string callbackData) = 0;
    virtual void disposeCurrentRequest() = 0;
};

class ConnectionWrapperFactory {
  public:
    virtual ~ConnectionWrapperFactory() = default;
    // The delegate is not owned and must outlive the wrapper.
    virtual std::unique_ptr<ConnectionWrapper> createWithConnectionWrapperDelegate(
        ConnectionWrapperDelegate* delegate) = 0;
    // The client the wrappers send with, for requests made synchronously.
    virtual const net::HttpClient& httpClient() const = 0;
};

class ZSMConnectionWrapper : public ConnectionWrapper {
  public:
    ZSMConnectionWrapper(const net::HttpClient& client, ConnectionWrapperDelegate* delegate);
    ~ZSMConnectionWrapper() override;

    void executeWithRequest(net::HttpRequest request, std::string callbackData) override;
    void disposeCurrentRequest() override;

  private:
    // One per request: the completion finds its wrapper through it only while
    // that request is still the current one.
    struct Ticket {
        ZSMConnectionWrapper* owner;
        std::string callbackData;
    };
    void complete(const Ticket& ticket, Result<net::HttpResponse> result);

    const net::HttpClient& client_;
    ConnectionWrapperDelegate* delegate_;
    std::shared_ptr<Ticket> current_;
};

class ZSMConnectionWrapperFactory : public ConnectionWrapperFactory {
  public:
    explicit ZSMConnectionWrapperFactory(const net::HttpClient& client = net::HttpClient::shared())
        : client_(client) {}
    std::unique_ptr<ConnectionWrapper> createWithConnectionWrapperDelegate(
        ConnectionWrapperDelegate* delegate) override;
    const net::HttpClient& httpClient() const override { return client_; }

  private:
    const net::HttpClient& client_;
};

// The queue the calling code runs on, or the main queue when it runs on none.
dispatch::QueuePtr currentQueueOrMain();

}  // namespace pellam::session
