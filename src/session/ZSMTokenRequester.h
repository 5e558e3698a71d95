// The first sign-in request: user name and password for a token.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "session/ZSMAuthenticationErrorCreator.h"
#include "session/ZSMConnectionWrapper.h"

namespace pellam::session {

// Both sign-in requests carry it, and the token line of the reply starts with it.
inline constexpr const char* kSignInSourceId = "ziosemail";
inline constexpr std::chrono::seconds kSignInRequestTimeout{30};

class TokenRequester;

class TokenRequesterDelegate {
  public:
    virtual ~TokenRequesterDelegate() = default;
    virtual void tokenRequesterDidSucceedWithToken(TokenRequester& requester, const std::string& token) = 0;
    virtual void tokenRequesterDidFailWithError(TokenRequester& requester, const SessionError& error) = 0;
};

class TokenRequester {
  public:
    virtual ~TokenRequester() = default;
    // Answers later through the delegate, or at once for an empty user name
    // or password.
    virtual void requestTokenWithUsername(const std::string& username, const std::string& password) = 0;
    virtual void disposePendingRequest() = 0;
};

class TokenRequesterFactory {
  public:
    virtual ~TokenRequesterFactory() = default;
    virtual std::unique_ptr<TokenRequester> createWithTokenRequesterDelegate(
        TokenRequesterDelegate* delegate) = 0;
};

class ZSMTokenRequester : public TokenRequester, private ConnectionWrapperDelegate {
  public:
    ZSMTokenRequester(std::shared_ptr<ConnectionWrapperFactory> connectionWrapperFactory,
                      std::shared_ptr<AuthenticationErrorCreator> errorCreator,
                      TokenRequesterDelegate* delegate);

    void requestTokenWithUsername(const std::string& username, const std::string& password) override;
    void disposePendingRequest() override;

    // The request URL; it carries the password, so it is never logged.
    static std::string tokenRequestURLWithUserID(const std::string& userID, const std::string& password);
    static std::string tokenPrefix();
    // Reads a token reply (whatever its HTTP status).
    SessionResult<std::string> tokenFromReply(const std::optional<Bytes>& data, long httpStatus) const;

  private:
    void connectionWrapperDidSucceedWithData(ConnectionWrapper& wrapper, const std::optional<Bytes>& data,
                                             const net::HttpResponse& response,
                                             const std::string& callbackData) override;
    void connectionWrapperDidFailWithData(ConnectionWrapper& wrapper, const Error& error,
                                          const std::optional<net::HttpResponse>& response,
                                          const std::string& callbackData) override;

    std::shared_ptr<ConnectionWrapperFactory> connectionWrapperFactory_;
    std::shared_ptr<AuthenticationErrorCreator> errorCreator_;
    TokenRequesterDelegate* delegate_;
    std::unique_ptr<ConnectionWrapper> connection_;
};

class ZSMTokenRequesterFactory : public TokenRequesterFactory {
  public:
    ZSMTokenRequesterFactory(std::shared_ptr<ConnectionWrapperFactory> connectionWrapperFactory,
                             std::shared_ptr<AuthenticationErrorCreator> errorCreator)
        : connectionWrapperFactory_(std::move(connectionWrapperFactory)),
          errorCreator_(std::move(errorCreator)) {}
    std::unique_ptr<TokenRequester> createWithTokenRequesterDelegate(
        TokenRequesterDelegate* delegate) override;

  private:
    std::shared_ptr<ConnectionWrapperFactory> connectionWrapperFactory_;
    std::shared_ptr<AuthenticationErrorCreator> errorCreator_;
};

// Shared by both requesters.
namespace signin {
// "https://" + the configured sign-in host.
std::string baseURL();
// Whole seconds since 1970, for the ".rand" value.
unsigned long randomValue();
// The body as text; the empty text for none.
std::string bodyText(const std::optional<Bytes>& data);
// The leading integer of a line, 0 when it does not start with a number.
long integerValue(const std::string& line);
net::HttpRequest makeRequest(std::string url);
}  // namespace signin

// Removes every white-space character of a user name.
class ZPLoginFormatter {
  public:
    static std::string formatUserName(const std::string& userName);
};

}  // namespace pellam::session
