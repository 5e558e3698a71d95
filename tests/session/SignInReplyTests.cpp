// Reading the two sign-in replies line by line, and the form of the two
// request URLs. The same replies go over HTTPS in SessionManagerTests.
#include <gtest/gtest.h>

#include "session/ZSMCookieCrumbRequester.h"
#include "session/ZSMTokenRequester.h"

namespace pellam::session {
namespace {

// An empty text becomes nullopt, so the row with "" stands for a reply without a body, not for a
// body of length zero.
std::optional<Bytes> body(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return Bytes(text.begin(), text.end());
}

auto connections() {
    return std::make_shared<ZSMConnectionWrapperFactory>();
}
auto errors() {
    return std::make_shared<ZSMAuthenticationErrorCreator>();
}

// A row's token chooses the branch: when it is set, the row's code is not looked at. The rows
// expect a nonzero number on the first line to come back as the error code, and -10002 when that
// line reads 0 but no usable token follows.
TEST(TokenReply, StatusAndTokenLines) {
    const struct {
        const char* name;
        const char* body;
        long httpStatus;
        const char* token;  // null: an error with `code`
        long code;
    } cases[] = {
        {"token after the status", "0\r\nziosemail=abc=def\r\n", 200, "abc=def", 0},
        {"token line anywhere", "0\r\nother=1\r\nmore\r\nziosemail=tok\r\n", 200, "tok", 0},
        {"last token line wins", "0\r\nziosemail=first\r\nziosemail=second", 200, "second", 0},
        {"status alone", "0\r\n", 200, nullptr, -10002},
        {"empty token", "0\r\nziosemail=\r\n", 200, nullptr, -10002},
        {"no body", "", 200, nullptr, -10002},
        {"status line not a number reads 0", "ok\r\nziosemail=tok\r\n", 200, "tok", 0},
        {"service status wins over a token", "1212\r\nziosemail=tok\r\n", 200, nullptr, 1212},
        {"HTTP status is not judged", "0\r\nziosemail=tok\r\n", 500, "tok", 0},
        {"lines split at CR LF only", "0\nziosemail=tok\n", 200, nullptr, -10002},
    };
    // The delegate can be null because tokenFromReply hands its result back as a return value.
    ZSMTokenRequester requester(connections(), errors(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto token = requester.tokenFromReply(body(c.body), c.httpStatus);
        if (c.token) {
            // ASSERT rather than EXPECT, since the next line dereferences the result. A failed
            // ASSERT ends the whole test, so the rows after it do not run.
            ASSERT_TRUE(token.ok()) << token.error().code;
            EXPECT_EQ(*token, c.token);
        } else {
            ASSERT_FALSE(token.ok());
            EXPECT_EQ(token.error().domain, tokenErrorDomain());
            EXPECT_EQ(token.error().code, c.code);
            // The HTTP status travels with the error even though it does not decide the outcome:
            // the row with 500 still yields its token.
            EXPECT_EQ(token.error().httpStatusCode(), c.httpStatus);
        }
    }
}

// In rows with a nonzero code the last three pointers are null, so they may be compared with
// strings only after code has been found to be 0.
struct CookieCase {
    const char* name;
    const char* body;
    std::vector<std::string> setCookies;
    long code;  // 0: success with the values below
    const char* crumb;
    const char* q;
    const char* t;
};

// A name ends at the first equals sign and a value at the first semicolon: "Q=v=1&n=2;x" gives Q
// the value "v=1&n=2". Body and headers are merged by name, so with Q and T in the body and only Q
// in a header, Q is "header" and T stays "body".
TEST(CookieReply, StatusCookieAndCrumbLines) {
    const CookieCase cases[] = {
        {"all in the body", "0\ncrumb=cr\nQ=q1; path=/\nT=t1\n", {}, 0, "cr", "q1", "t1"},
        {"value up to the first semicolon, = kept",
         "0\ncrumb=c=r\nQ=v=1&n=2;x\nT=z=3&a=QQ;path=/\n",
         {},
         0,
         "c=r",
         "v=1&n=2",
         "z=3&a=QQ"},
        {"later lines override", "0\nQ=old\nQ=new\nT=t\n", {}, 0, "", "new", "t"},
        {"cookies from Set-Cookie with attributes",
         "0\ncrumb=cr\n",
         {"Q=qv=1; path=/; expires=Thu, 01 Jan 2037 00:00:00 GMT", "T=tv; path=/"},
         0,
         "cr",
         "qv=1",
         "tv"},
        {"Set-Cookie after a body without a final line break",
         "0\ncrumb=cr",
         {"Q=qv; path=/", "T=tv; path=/"},
         0,
         "cr",
         "qv",
         "tv"},
        {"Set-Cookie values without attributes", "0\ncrumb=cr\n", {"Q=qv", "T=tv"}, 0, "cr", "qv", "tv"},
        {"Set-Cookie wins over the body", "0\nQ=body\nT=body\n", {"Q=header"}, 0, "", "header", "body"},
        {"no crumb line signs in with an empty crumb", "0\nQ=q\nT=t\n", {}, 0, "", "q", "t"},
        {"no T", "0\ncrumb=c\nQ=q\n", {}, -10001, nullptr, nullptr, nullptr},
        {"empty Q", "0\nQ=\nT=t\n", {}, -10001, nullptr, nullptr, nullptr},
        {"service status", "1236\nQ=q\nT=t\n", {}, 1236, nullptr, nullptr, nullptr},
    };
    ZSMCookieCrumbRequester requester(connections(), errors(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        net::HttpResponse response;
        // The error branch expects this 201 back from httpStatusCode(), and the rows with code 0
        // succeed under it too.
        response.status = 201;
        // Two cookies become two separate Set-Cookie entries, not one joined value.
        for (const auto& value : c.setCookies) response.headers.emplace_back("Set-Cookie", value);
        // The token argument has to reappear unchanged in the account. The user ID stays empty, as
        // no row supplies one.
        auto account = requester.accountInfoFromURLResponse(response, body(c.body), "the-token");
        if (c.code == 0) {
            ASSERT_TRUE(account.ok()) << account.error().code;
            EXPECT_EQ(account->crumb(), c.crumb);
            EXPECT_EQ(account->qCookie(), c.q);
            EXPECT_EQ(account->tCookie(), c.t);
            EXPECT_EQ(account->token(), "the-token");
            EXPECT_EQ(account->userID(), "");
        } else {
            ASSERT_FALSE(account.ok());
            EXPECT_EQ(account.error().domain, tokenErrorDomain());
            EXPECT_EQ(account.error().code, c.code);
            EXPECT_EQ(account.error().httpStatusCode(), 201);
        }
    }
}

// BX and Y must be dropped, and BX shows that a name has to match whole, not just begin with B. Q
// and T are missing from the expected set as well, though the reply carries both.
TEST(CookieReply, ExemptionCookiesAreTheFiveNamedOnes) {
    ZSMCookieCrumbRequester requester(connections(), errors(), nullptr);
    net::HttpResponse response;
    const auto account = requester.accountInfoFromURLResponse(
        response, body("0\nQ=q\nT=t\nB=b1; path=/\nF=f1\nPH=ph1\nAO=ao1\nSSL=ssl1\nBX=no\nY=no\n"), "k");
    ASSERT_TRUE(account.ok());
    const ZSMAccountInfo::Cookies expected = {
        {"B", "b1"}, {"F", "f1"}, {"PH", "ph1"}, {"AO", "ao1"}, {"SSL", "ssl1"}};
    EXPECT_EQ(account->exemptionCookies(), expected);
}

// A raw & in the password would end the passwd parameter early, so it must become %26. The letter
// ü is two bytes in UTF-8 and so gives two escapes, %C3%BC.
TEST(SignInURLs, ValuesAreFormEncoded) {
    const std::string tokenURL = ZSMTokenRequester::tokenRequestURLWithUserID("a b:c", "p&w=1 ü");
    // The search text stops at ".rand=" because the value after it is not fixed by the test.
    EXPECT_NE(tokenURL.find("/config/pwtoken_get?src=ziosemail&login=a+b%3Ac&passwd=p%26w%3D1+%C3%BC&.rand="),
              std::string::npos)
        << tokenURL;
    // A bare + would be read as a blank in form encoding, so the one in the token has to become
    // %2B.
    const std::string cookieURL = ZSMCookieCrumbRequester::tokenAuthenticationURLForToken("t/k+n");
    EXPECT_NE(cookieURL.find("/config/pwtoken_login?src=ziosemail&token=t%2Fk%2Bn&.rand="), std::string::npos)
        << cookieURL;
}

// No loop is run between the request and the check, so the error must arrive inside the call
// itself. With both values empty the expected code is 2000, so the user name is judged before the
// password.
TEST(SignInURLs, EmptyInputFailsAtOnceWithoutARequest) {
    struct Delegate : TokenRequesterDelegate {
        std::optional<SessionError> error;
        void tokenRequesterDidSucceedWithToken(TokenRequester&, const std::string&) override {
            ADD_FAILURE();
        }
        void tokenRequesterDidFailWithError(TokenRequester&, const SessionError& e) override { error = e; }
    };
    const struct {
        const char* user;
        const char* password;
        long code;
    } cases[] = {{"", "pw", 2000}, {"", "", 2000}, {"user", "", 2001}};
    for (const auto& c : cases) {
        // A new delegate for each row keeps one row's error from satisfying the next. It is
        // declared before the requester that points to it, and so outlives it.
        Delegate delegate;
        ZSMTokenRequester requester(connections(), errors(), &delegate);
        requester.requestTokenWithUsername(c.user, c.password);
        ASSERT_TRUE(delegate.error) << "answered at once";
        EXPECT_EQ(delegate.error->code, c.code);
    }
}

// White space goes from the middle as well as from both ends, and tabs and line breaks count like
// blanks.
TEST(LoginFormatter, RemovesEveryWhiteSpace) {
    EXPECT_EQ(ZPLoginFormatter::formatUserName(" a b\tc\nd "), "abcd");
}

}  // namespace
}  // namespace pellam::session
