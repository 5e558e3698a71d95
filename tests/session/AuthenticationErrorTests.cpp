// The two error domains: codes, fixed messages and what the user info holds.
#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "session/ZSMAuthenticationErrorCreator.h"

namespace pellam::session {
namespace {

// The tests pin what callers can rely on in an error from the creator: its domain, its code, a
// fixed message chosen by the code, and the optional extras. Expected messages are written out in
// full, so any change of wording fails here. The creator is const and the tests set nothing up on
// it, so each error depends only on the arguments of its call.
TEST(AuthenticationErrors, DomainsAreUnderTheApplicationIdentifier) {
    EXPECT_EQ(tokenErrorDomain(), Bundle::identifier() + ".ios.SessionManager.TokenErrorDomain");
    EXPECT_EQ(authenticationErrorDomain(),
              Bundle::identifier() + ".ios.SessionManager.AuthenticationErrorDomain");
}

// Several codes share a message, so callers must tell them apart by code. The last three rows, 5,
// 0 and -1, have no message of their own: they get the general "Authentication error" but keep the
// code they were given.
TEST(AuthenticationErrors, TokenErrorMessagesByCode) {
    const struct {
        long code;
        const char* message;
    } cases[] = {
        {-10002, "Error retrieving token"},
        {-10001, "Error authenticating with token"},
        {100, "Authentication error"},
        {200, "Authentication unavailable"},
        {1212, "Invalid user ID or password"},
        {1213, "Authentication unavailable"},
        {1214, "Authentication unavailable"},
        {1218, "Authentication unavailable"},
        {1221, "Unsupported Zorvel! ID"},
        {1235, "Invalid user ID or password"},
        {1236, "Authentication system is unavailable"},
        {1238, "Account cannot be registered to an underage user"},
        {2000, "Zorvel! ID is required"},
        {2001, "Password is required"},
        {5, "Authentication error"},
        {0, "Authentication error"},
        {-1, "Authentication error"},
    };
    const ZSMAuthenticationErrorCreator creator;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const SessionError error = creator.tokenErrorWithCode(c.code);
        EXPECT_EQ(error.domain, tokenErrorDomain());
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.description, c.message);
    }
}

TEST(AuthenticationErrors, AuthenticationErrorMessagesByCode) {
    const ZSMAuthenticationErrorCreator creator;
    EXPECT_EQ(creator.authenticationErrorWithCode(0).description,
              "Username and password are required, please try again.");
    // In this domain 0 has its own message, while 7 falls back to the general one.
    EXPECT_EQ(creator.authenticationErrorWithCode(7).description, "Authentication error");
    EXPECT_EQ(creator.authenticationErrorWithCode(7).domain, authenticationErrorDomain());
}

TEST(AuthenticationErrors, UserInfoHoldsOnlyWhatWasGiven) {
    const ZSMAuthenticationErrorCreator creator;
    // With no second argument, nothing may be filled in by default: no status, not even 0, and no
    // underlying error.
    const SessionError bare = creator.tokenErrorWithCode(1212);
    EXPECT_TRUE(bare.userInfo.empty());
    EXPECT_FALSE(bare.httpStatusCode());
    EXPECT_FALSE(bare.underlyingError);

    const SessionError withStatus = creator.tokenErrorWithCode(-10001, {{kHttpStatusCodeKey, 503}});
    EXPECT_EQ(withStatus.httpStatusCode(), 503);

    const Error transport{"pellam.net.http", 7, "Cannot connect to login.example"};
    // The transport error is carried inside the new one, whole and unchanged, beside the outer
    // code 3.
    const SessionError wrapped = creator.authenticationErrorWithCode(3, transport);
    // Asserted, not just expected, because the next line dereferences it.
    ASSERT_TRUE(wrapped.underlyingError);
    EXPECT_EQ(*wrapped.underlyingError, transport);
}

}  // namespace
}  // namespace pellam::session
