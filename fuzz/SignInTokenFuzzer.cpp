// The sign-in service's answer to the password request: status line, then
// "ziosemail=<token>". Whatever the body, the reader gives a token or an
// error of the token domain, never both and never an empty token.
#include <memory>
#include <optional>

#include "FuzzSupport.h"
#include "session/ZSMAuthenticationErrorCreator.h"
#include "session/ZSMTokenRequester.h"

using namespace pellam::session;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pellam::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ZSMTokenRequester requester(nullptr, std::make_shared<ZSMAuthenticationErrorCreator>(),
                                             nullptr);
    std::optional<pellam::Bytes> body;
    if (size > 0) body = pellam::Bytes(data, data + size);
    const auto token = requester.tokenFromReply(body, 200);
    if (token) {
        pellam::fuzz::require(!token->empty(), "an empty token counted as success");
    } else {
        pellam::fuzz::require(token.error().domain == tokenErrorDomain(),
                              "a failure outside the token domain");
        pellam::fuzz::require(token.error().code != 0, "a failure with status 0");
    }
    return 0;
}
