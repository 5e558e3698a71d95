// The sign-in service's answer to the token request: a status line, the crumb
// and the cookies, in the body and in Set-Cookie headers. The input is the
// body, optionally followed by a NUL byte and the Set-Cookie header's value.
#include <algorithm>
#include <memory>
#include <optional>

#include "FuzzSupport.h"
#include "session/ZSMAuthenticationErrorCreator.h"
#include "session/ZSMCookieCrumbRequester.h"

using namespace pellam::session;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pellam::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ZSMCookieCrumbRequester requester(nullptr, std::make_shared<ZSMAuthenticationErrorCreator>(),
                                                   nullptr);
    const auto* end = data + size;
    const auto* nul = std::find(data, end, 0);

    pellam::net::HttpResponse response;
    response.status = 200;
    std::optional<pellam::Bytes> body;
    if (nul != data) body = pellam::Bytes(data, nul);
    if (nul != end) response.headers.emplace_back("Set-Cookie", std::string(nul + 1, end));

    const auto account = requester.accountInfoFromURLResponse(response, body, "token");
    if (account) {
        pellam::fuzz::require(!account->qCookie().empty() && !account->tCookie().empty(),
                              "signed in without both session cookies");
        pellam::fuzz::require(account->token() == "token", "the account lost its token");
    } else {
        pellam::fuzz::require(account.error().domain == tokenErrorDomain(),
                              "a failure outside the token domain");
        pellam::fuzz::require(account.error().code != 0, "a failure with status 0");
    }
    return 0;
}
