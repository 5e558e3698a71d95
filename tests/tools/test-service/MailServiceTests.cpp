// The double's replies as plain request -> reply functions, without HTTPS:
// sign-in, the cookie check, every controller action and the mailbox changes
// they make.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>

#include "MailService.h"
#include "Text.h"

namespace pellam::testservice {
namespace {

using nlohmann::json;

// Many expected values below come from these messages. By received time the order is m1 (300), s1
// (250), m2 (200), m3 (100). m1 is the one unread message, m2 carries the attachments and does not
// mention sam, and the other three do. The second account serves for delivery and for checks that
// accounts stay apart. Changing a flag, a time or an address here changes the expected lists of
// many tests.
json smallFixture() {
    return json::parse(R"({"accounts": [
      {"email": "alex@pellam.test", "password": "p w+d", "aliases": ["al@pellam.test"],
       "firstName": "Alex", "lastName": "Doe", "login": "alexd",
       "sendingAddresses": [{"email": "alex@pellam.test", "name": "Alex", "replyTo": ""},
                            {"email": "alt@pellam.test", "name": "Alt", "replyTo": "alex@pellam.test"}],
       "contacts": [{"id": 7, "displayname": "Sam", "fields": [{"type": "email", "value": "sam@pellam.test"}]}],
       "folders": [{"name": "Old Stuff"}],
       "messages": [
         {"folder": "Inbox", "mid": "m1", "subject": "one", "received": 300, "body": "first body",
          "from": {"email": "sam@pellam.test", "name": "Sam"}, "to": [{"email": "alex@pellam.test"}]},
         {"folder": "Inbox", "mid": "m2", "subject": "two", "received": 200, "read": true, "flagged": true,
          "from": {"email": "jo@example.test", "name": "Jo"}, "to": [{"email": "alex@pellam.test"}],
          "cc": [{"email": "kim@example.test", "name": "Kim"}],
          "attachments": [{"name": "p.png", "type": "image", "subtype": "png"},
                          {"name": "n.txt", "type": "text", "subtype": "plain", "text": "notes"}]},
         {"folder": "Inbox", "mid": "m3", "subject": "three", "received": 100, "read": true, "replied": true,
          "from": {"email": "sam@pellam.test"}, "to": [{"email": "alex@pellam.test"}]},
         {"folder": "Sent", "mid": "s1", "subject": "lunch with sam", "received": 250, "read": true,
          "from": {"email": "alex@pellam.test"}, "to": [{"email": "sam@pellam.test"}]}
       ]},
      {"email": "sam@pellam.test", "password": "pw"}
    ]})");
}

// Calls the service directly, on the small fixture and with one session already made. Each test
// gets a new service, so rules and mailbox changes do not carry over between tests.
class MailServiceTest : public ::testing::Test {
  protected:
    // These three values come back in replies: the host and port in thumbnail links, the domain in
    // the Set-Cookie text.
    MailServiceTest() : service("mail.pellam.test", ".pellam.test", 4443) {}

    // Trades the password for a token and the token for cookies. In "0\r\nziosemail=abc\r\n" at is
    // 3, the token starts at 13 and the line ends at 16, so its length is 16 - 3 - 10 = 3. The
    // session is read from the service's own list, not from the reply, so this also works when a
    // rule keeps Q and T out of the body. It is returned as a copy and stays usable after later
    // sign-ins.
    Session signIn(const std::string& login = "alex@pellam.test", const std::string& password = "p w+d") {
        const auto token = service.tokenRequest("ziosemail", login, password).body;
        const auto at = token.find("ziosemail=");
        EXPECT_NE(at, std::string::npos) << token;
        service.cookieRequest("ziosemail", token.substr(at + 10, token.find("\r\n", at) - at - 10));
        return service.sessions().back();
    }

    // Hands over the session member without a cookie check. A test acts as another sign-in by
    // assigning to session first.
    json call(const std::string& action, const json& params) {
        return service.handleAction(session, action, params);
    }

    // Looks in alex's account alone and dereferences the result unchecked, so fid must name an
    // existing folder. Ids are in percent-encoded form, such as "%40B%40Bulk".
    Folder& folder(const std::string& fid) {
        return *service.mailbox().account("alex@pellam.test")->folder(fid);
    }

    // The message rows of a reply, each as column name -> cell.
    static std::vector<json> rows(const json& reply, const char* part) {
        // Reads the parts under msgList, so it does not fit replies made under reply-paths=data;
        // tests of that rule read the parts themselves.
        const json& minfos = reply["data"]["msgList"]["minfos"];
        std::vector<json> out;
        for (const auto& row : minfos["minfo"][part]) {
            json named;
            // With meta {"mid": 0, "flags": 1} the row ["m1", 4] becomes {"mid": "m1", "flags":
            // 4}. at() throws when a row is shorter than meta says.
            for (const auto& [column, index] : minfos["meta"].items())
                named[column] = row.at(index.get<std::size_t>());
            out.push_back(named);
        }
        return out;
    }

    // Keeps the order of the rows, so comparing its result with a list also checks the sorting.
    static std::vector<std::string> mids(const std::vector<json>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r["mid"]);
        return out;
    }

    // Members are initialised in the order they are declared, and that order is needed: the
    // service must exist before the fixture is loaded into it, and the accounts must be there
    // before signIn() can succeed.
    MailService service;
    // The comma expression runs the load and yields true, which lets the load take its place
    // between the two other initialisers.
    bool loaded = (loadFixture(service.mailbox(), smallFixture()), true);
    Session session = signIn();
};

// ---------------------------------------------------------------- sign-in

TEST_F(MailServiceTest, TokenRepliesCarryStatusLineAndTokenLine) {
    // token says whether the reply is expected to hold a token line besides the status line.
    struct Case {
        std::string src, login, password, expectedStatus;
        bool token;
    };
    // A wrong password and an unknown login give the same status, 1212. A src other than the known
    // one gives 100, even with good credentials.
    const Case cases[] = {
        {"ziosemail", "alex@pellam.test", "p w+d", "0", true},
        {"ziosemail", "AL@pellam.test", "p w+d", "0", true},  // alias, any case
        {"ziosemail", "alex@pellam.test", "wrong", "1212", false},
        {"ziosemail", "nobody@pellam.test", "p w+d", "1212", false},
        {"other", "alex@pellam.test", "p w+d", "100", false},
    };
    for (const auto& c : cases) {
        const std::string body = service.tokenRequest(c.src, c.login, c.password).body;
        EXPECT_EQ(body.substr(0, body.find("\r\n")), c.expectedStatus) << c.login;
        EXPECT_EQ(body.find("\r\nziosemail=") != std::string::npos, c.token) << c.login;
        // Refusals end with a line break too, so a reader that splits on "\r\n" can treat both
        // kinds of reply alike.
        EXPECT_EQ(body.substr(body.size() - 2), "\r\n");
    }
}

TEST_F(MailServiceTest, CookieReplyGivesCrumbQTAndExemptionCookiesFreshForEachSignIn) {
    const auto token = service.tokenRequest("ziosemail", "alex@pellam.test", "p w+d").body;
    // Here the token line is the last one, so the final line break marks its end; the 10 is the
    // length of "ziosemail=".
    const std::string t =
        token.substr(token.find("ziosemail=") + 10, token.rfind("\r\n") - token.find("ziosemail=") - 10);
    // The second cookie request in this test, as the fixture made one when it was set up. That is
    // why the new values can be compared with those in session further down.
    const SignInReply reply = service.cookieRequest("ziosemail", t);
    ASSERT_EQ(reply.body.substr(0, 2), "0\n");
    EXPECT_EQ(reply.body.back(), '\n');  // so that appended Set-Cookie text starts a line
    const Session& s = service.sessions().back();
    // As the client reads a line: the text after the first "=" up to the first ";".
    for (const auto& [name, value] :
         std::map<std::string, std::string>{{"Q", s.q}, {"T", s.t}, {"crumb", s.crumb}}) {
        // The search starts with a line feed so that a name matches at the start of a line and not
        // inside another value. The line feed after the status "0" serves the first cookie line.
        const auto at = reply.body.find("\n" + name + "=");
        ASSERT_NE(at, std::string::npos) << name;
        // at is the line feed before the name. In "0\nQ=ab; x\n" it is 1 and the next one is at 9,
        // so the line is the 9 - 1 - 1 = 7 characters "Q=ab; x", of which "ab" is left after
        // cutting at the semicolon.
        const std::string line = reply.body.substr(at + 1, reply.body.find('\n', at + 1) - at - 1);
        const std::string rest = line.substr(line.find('=') + 1);
        EXPECT_EQ(rest.substr(0, rest.find(';')), value) << name;
    }
    for (const char* name : {"B=", "F=", "PH=", "AO=", "SSL="})
        EXPECT_NE(reply.body.find(std::string("\n") + name), std::string::npos) << name;
    // Q comes first and T second; the rule test further down relies on the same order.
    ASSERT_EQ(reply.setCookies.size(), 2u);
    EXPECT_EQ(reply.setCookies[0].rfind("Q=" + s.q + "; Domain=.pellam.test", 0), 0u);
    // Same account and same password, yet all three values must differ from those of the first
    // sign-in.
    EXPECT_NE(s.q, session.q);
    EXPECT_NE(s.t, session.t);
    EXPECT_NE(s.crumb, session.crumb);
    EXPECT_EQ(s.email, "alex@pellam.test");

    // An unknown token and an unknown src both give status 100, ended by a bare line feed where
    // the token reply uses "\r\n".
    EXPECT_EQ(service.cookieRequest("ziosemail", "unknown-token").body, "100\n");
    EXPECT_EQ(service.cookieRequest("other", t).body, "100\n");
}

TEST_F(MailServiceTest, CookieCheckNeedsTheMatchingPairUntilExpired) {
    using Cookies = std::vector<std::pair<std::string, std::string>>;
    // The result is a pointer to the matching session, or null when the cookies belong to none.
    EXPECT_NE(service.sessionForCookies({{"Q", session.q}, {"T", session.t}}), nullptr);
    // Jar cookies may come along with the explicit pair.
    EXPECT_NE(service.sessionForCookies({{"B", "x"}, {"Q", "stale"}, {"Q", session.q}, {"T", session.t}}),
              nullptr);
    // A second session of the same account, needed to show that Q and T must come from one
    // sign-in.
    const Session other = signIn();
    // In turn: Q alone, T alone, Q and T of two different sessions, and the two values swapped.
    // Every value here is a real one, so a check that looked at Q or T separately would let some
    // of them through.
    for (const Cookies& bad :
         {Cookies{{"Q", session.q}}, Cookies{{"T", session.t}}, Cookies{{"Q", session.q}, {"T", other.t}},
          Cookies{{"Q", session.t}, {"T", session.q}}})
        EXPECT_EQ(service.sessionForCookies(bad), nullptr);

    // Expires by account, not by session: the pairs of both sign-ins are refused afterwards.
    // Tokens are left alone, which the refresh below needs.
    service.expireCookies("alex@pellam.test");
    EXPECT_EQ(service.sessionForCookies({{"Q", session.q}, {"T", session.t}}), nullptr);
    EXPECT_EQ(service.sessionForCookies({{"Q", other.q}, {"T", other.t}}), nullptr);
    // The token still refreshes; the new pair is accepted.
    service.cookieRequest("ziosemail", session.token);
    // Copied out of the list, and the pair is checked against the service, as the refresh must add
    // a session that works.
    const Session fresh = service.sessions().back();
    EXPECT_NE(service.sessionForCookies({{"Q", fresh.q}, {"T", fresh.t}}), nullptr);

    // Once tokens are revoked the same token that just refreshed gets status 100, and nothing
    // short of a new password sign-in helps.
    service.revokeTokens();
    EXPECT_EQ(service.cookieRequest("ziosemail", session.token).body, "100\n");
}

// What the two cookie rules change: whether a new cookie request retires the
// account's earlier pairs, and whether Q and T come in the body as well as in
// the Set-Cookie headers.
TEST_F(MailServiceTest, CookieRulesRetireEarlierPairsAndKeepQTOutOfTheBody) {
    // The two rules are switched together, so each case fixes both: earlier pairs live on with Q
    // and T in the body, or are retired with Q and T sent in the headers alone.
    const struct {
        const char* rules;
        bool earlierPairsGood;
        bool qtInBody;
    } cases[] = {
        {"retire-cookies=no,cookies-in-body=yes", true, true},
        {"retire-cookies=yes,cookies-in-body=no", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        service.setRules(ProtocolRules::parse(c.rules));
        // Made after setRules, because the rules have to be in force for the sign-in whose pair
        // may be retired.
        const Session first = signIn();
        // A bystander: its pair must survive alex's refresh under both rules, which shows that
        // retiring is done per account.
        const Session sam = signIn("sam@pellam.test", "pw");
        // A refresh: the same token once more.
        const SignInReply reply = service.cookieRequest("ziosemail", first.token);
        const Session fresh = service.sessions().back();

        EXPECT_EQ(service.sessionForCookies({{"Q", first.q}, {"T", first.t}}) != nullptr, c.earlierPairsGood);
        EXPECT_NE(service.sessionForCookies({{"Q", fresh.q}, {"T", fresh.t}}), nullptr);
        EXPECT_NE(service.sessionForCookies({{"Q", sam.q}, {"T", sam.t}}), nullptr)
            << "another account's pair was retired";

        EXPECT_EQ(reply.body.find("\nQ=") != std::string::npos, c.qtInBody) << reply.body;
        EXPECT_EQ(reply.body.find("\nT=") != std::string::npos, c.qtInBody) << reply.body;
        // The crumb and the other cookies are not touched by the rule and stay in the body, as do
        // both Set-Cookie values below.
        EXPECT_NE(reply.body.find("\ncrumb=" + fresh.crumb + "\n"), std::string::npos);
        EXPECT_NE(reply.body.find("\nSSL="), std::string::npos);
        ASSERT_EQ(reply.setCookies.size(), 2u);
        EXPECT_EQ(reply.setCookies[0].rfind("Q=" + fresh.q + ";", 0), 0u);
        EXPECT_EQ(reply.setCookies[1].rfind("T=" + fresh.t + ";", 0), 0u);
    }
}

// ---------------------------------------------------------------- envelope

TEST_F(MailServiceTest, RefusalsAreErrorEnvelopes) {
    // params is sent as it stands, including null where no JSON object arrived.
    struct Case {
        const char* action;
        json params;
        int code;
    };
    // The braces matter here: {"m1"} makes a JSON array with one id, while a plain "m1" is a
    // string, and the MoveMessage case with the string is refused for that reason. An empty id
    // list, a bit position of 40 and a negative count are bad parameters, whereas a well-formed
    // name of something that does not exist is "not found".
    const Case cases[] = {
        {"NoSuchAction", json::object(), kErrorUnknownAction},
        {"CheckMail", nullptr, kErrorBadParams},  // params that were not JSON
        {"CheckMail", {{"fid", "Nope"}}, kErrorNotFound},
        {"CheckMail", {{"fid", "Inbox"}, {"state", "x"}}, kErrorBadParams},
        // A check's state is empty or whole: both parts, each of its own kind.
        {"CheckMail", {{"fid", "Inbox"}, {"state", {{"mids", json::object()}}}}, kErrorBadParams},
        {"CheckMail", {{"fid", "Inbox"}, {"state", {{"fids", json::array()}}}}, kErrorBadParams},
        {"CheckMail",
         {{"fid", "Inbox"}, {"state", {{"fids", nullptr}, {"mids", json::object()}}}},
         kErrorBadParams},
        {"CheckMail",
         {{"fid", "Inbox"}, {"state", {{"fids", {"Inbox", 3}}, {"mids", json::object()}}}},
         kErrorBadParams},
        {"CheckMail",
         {{"fid", "Inbox"}, {"state", {{"fids", json::array()}, {"mids", json::array()}}}},
         kErrorBadParams},
        {"CheckMail", {{"fid", "Inbox"}, {"numInfo", -1}}, kErrorBadParams},
        {"CheckMail", {{"fid", "Inbox"}, {"flagBits", {{"isRead", 40}}}}, kErrorBadParams},
        {"GetMessage", {{"fid", "Inbox"}, {"mid", "nope"}}, kErrorNotFound},
        {"MoveMessage", {{"fid", "Inbox"}, {"newFid", "Nope"}, {"mid", {"m1"}}}, kErrorNotFound},
        {"MoveMessage", {{"fid", "Inbox"}, {"newFid", "Trash"}, {"mid", "m1"}}, kErrorBadParams},
        {"FlagMessage", {{"fid", "Inbox"}, {"mid", {"m1"}}, {"flag", "starred"}}, kErrorBadParams},
        {"DeleteMessage", {{"fid", "Inbox"}, {"mid", json::array()}}, kErrorBadParams},
        {"EmptyFolder", json::object(), kErrorBadParams},
        {"SearchMessages", {{"query", "x"}, {"filter", "nope"}}, kErrorBadParams},
        {"SyncContacts", json::object(), kErrorBadParams},
        {"SubscribePushNotification", {{"deviceId", "AB#xqbpuu"}}, kErrorBadParams},
    };
    for (const auto& c : cases) {
        const json reply = call(c.action, c.params);
        // The envelope is the same for each refusal: a number in errorCode and a text in
        // errorString. The wording of the text is left open here.
        EXPECT_EQ(reply["errorCode"], c.code) << c.action << " " << c.params;
        EXPECT_TRUE(reply["errorString"].is_string());
    }
    // Nothing was changed by the refused triage.
    EXPECT_NE(folder("Inbox").find("m1"), nullptr);
}

// The ids "0" to "9999" exist in no folder, and the request still succeeds, since flagging skips
// unknown ids. The limit is thus on how many are named, not on how many are found; the 10001st
// tips it over.
TEST_F(MailServiceTest, AtMostTenThousandMidsPerRequest) {
    json mids = json::array();
    for (int i = 0; i < 10000; ++i) mids.push_back(std::to_string(i));
    EXPECT_EQ(call("FlagMessage", {{"fid", "Inbox"}, {"mid", mids}, {"flag", "read"}})["errorCode"], 0);
    mids.push_back("one-more");
    EXPECT_EQ(call("FlagMessage", {{"fid", "Inbox"}, {"mid", mids}, {"flag", "read"}})["errorCode"],
              kErrorBadParams);
}

// ---------------------------------------------------------------- user info, contacts, push

TEST_F(MailServiceTest, GetUserInfoAnswersThePrimaryAddressEvenForAnAliasSignIn) {
    // Replaces the fixture's session, so that call() below acts for the alias sign-in.
    session = signIn("al@pellam.test");
    const json reply = call("GetUserInfo", json::object());
    ASSERT_EQ(reply["errorCode"], 0);
    const json& d = reply["data"];
    EXPECT_EQ(d["em"], "alex@pellam.test");
    EXPECT_EQ(d["l"], "alexd");
    EXPECT_EQ(d["name"], json({{"first", "Alex"}, {"last", "Doe"}}));
    // Built from the first and last name of the fixture, joined by a blank.
    EXPECT_EQ(d["pn"], "Alex Doe");
    // For these members the kind of value is checked and not the value itself, so the service may
    // answer what it likes there.
    EXPECT_TRUE(d["hasBrellix"].is_boolean());
    for (const char* key : {"f", "as", "intl"}) EXPECT_TRUE(d[key].is_string()) << key;
    ASSERT_EQ(d["allFroms"].size(), 2u);
    // The order of the fixture's sending addresses is kept, and replyTo comes through with them.
    EXPECT_EQ(d["allFroms"][1],
              json({{"email", "alt@pellam.test"}, {"name", "Alt"}, {"replyTo", "alex@pellam.test"}}));
}

TEST_F(MailServiceTest, SyncContactsAndPushSubscriptions) {
    // The contactsync member has to be there even when it is empty; the refusal test sends none
    // and gets a bad-parameters code.
    const json contacts = call("SyncContacts", {{"contactsync", json::object()}});
    ASSERT_EQ(contacts["errorCode"], 0);
    ASSERT_EQ(contacts["data"]["contactsync"]["contacts"].size(), 1u);
    EXPECT_EQ(contacts["data"]["contactsync"]["contacts"][0]["id"], 7);

    const json params = {
        {"deviceId", "0A1B#xqbpuu"}, {"userEmail", "alex@pellam.test"}, {"deviceType", "ios"}};
    EXPECT_EQ(call("SubscribePushNotification", params)["errorCode"], 0);
    EXPECT_EQ(call("SubscribePushNotification", params)["errorCode"], 0);
    // A reference to the live list, so the same name shows the state after subscribing and again
    // after unsubscribing.
    auto& subs = service.mailbox().account("alex@pellam.test")->pushSubscriptions;
    EXPECT_EQ(subs, std::vector<json>{params});  // a device is subscribed once
    EXPECT_EQ(call("UnsubscribePushNotification", params)["errorCode"], 0);
    EXPECT_TRUE(subs.empty());
}

// ---------------------------------------------------------------- check mail and listing

TEST_F(MailServiceTest, CheckMailReplyHasFolderListFolderTableFlagBitsAndRows) {
    // The state holds one folder that exists and one that does not, so the reply has to sort the
    // folders three ways: Inbox as known, "Gone" as deleted and the rest as new. Just three of the
    // five flag names are given a position, numMid covers the whole folder, and numInfo is one
    // less than the number of messages.
    const json reply =
        call("CheckMail", {{"fid", "Inbox"},
                           {"flagBits", {{"isReplied", 5}, {"isFlagged", 6}, {"isRead", 7}}},
                           {"addSnippet", true},
                           {"fetchMsgBody", true},
                           {"startMid", 0},
                           {"numMid", 3},
                           {"startInfo", 0},
                           {"numInfo", 2},
                           {"fetchAllSnippets", 1},
                           {"state", {{"fids", {"Inbox", "Gone"}}, {"mids", json::object()}}}});
    ASSERT_EQ(reply["errorCode"], 0) << reply;
    const json& list = reply["data"]["folderList"];
    std::vector<std::string> fresh, updated;
    // Folder rows are arrays as well, with a meta table of their own that gives the index of fid.
    for (const auto& row : list["new"]) fresh.push_back(row[list["meta"]["fid"].get<int>()]);
    for (const auto& row : list["folders"]) updated.push_back(row[list["meta"]["fid"].get<int>()]);
    EXPECT_EQ(updated, std::vector<std::string>{"Inbox"});
    // Ids are percent-encoded: the fixture's "Old Stuff" is "Old%20Stuff" here. The fixture's
    // folder follows the built-in ones.
    EXPECT_EQ(fresh, (std::vector<std::string>{"Draft", "Sent", "%40B%40Bulk", "Trash", "Old%20Stuff"}));
    EXPECT_EQ(list["del"], json({"Gone"}));

    const json& table = reply["data"]["msgList"]["folder"];
    // The folder table has one info row, and meta gives the index of a column in it.
    auto cell = [&](const char* column) { return table["info"][table["meta"][column].get<int>()]; };
    EXPECT_EQ(cell("fid"), "Inbox");
    EXPECT_EQ(cell("fname"), "Inbox");
    EXPECT_EQ(cell("total"), 3);
    // m1 is the one message in the Inbox without the read flag.
    EXPECT_EQ(cell("unread"), 1);
    EXPECT_EQ(cell("core"), 1);
    EXPECT_GT(cell("size").get<int>(), 0);

    // The client's bit positions are used and echoed; names it left out keep the default.
    const json& bits = reply["data"]["msgList"]["flagBits"];
    EXPECT_EQ(bits["isReplied"], 5);
    EXPECT_EQ(bits["hasAttachment"], 4);
    // The id list follows numMid and so names m3, though numInfo keeps its row out of the reply.
    EXPECT_EQ(reply["data"]["msgList"]["mids"], json({"m1", "m2", "m3"}));

    const auto added = rows(reply, "new");
    ASSERT_EQ(mids(added), (std::vector<std::string>{"m1", "m2"}));  // newest first, numInfo of them
    const json& m2 = added[1];
    // The client moved two of these bits and left hasAttachment at its default of 4: 64 + 128 + 16
    // = 208.
    EXPECT_EQ(m2["flags"], (1 << 6) | (1 << 7) | (1 << 4));  // flagged, read, attachment
    EXPECT_EQ(m2["fromEmail"], "jo@example.test");
    EXPECT_EQ(m2["fromName"], "Jo");
    EXPECT_EQ(m2["toEmail"], "alex@pellam.test");
    EXPECT_EQ(m2["sourceFolder"], "Inbox");
    EXPECT_EQ(m2["receivedDate"], 200);
    EXPECT_TRUE(m2["imid"].is_string());
    EXPECT_TRUE(m2["snippet"]["snippet"].is_string());
    // The message column is there because fetchMsgBody was true.
    EXPECT_EQ(m2["message"]["mid"], "m2");
}

TEST_F(MailServiceTest, ListMessagesAnswersDifferencesAgainstTheClientState) {
    // Service holds m1 (unread, bits 0), m2 (flagged+read+attachment, 22), m3 (read+replied, 5).
    struct Case {
        const char* what;
        json state;
        std::size_t startInfo, numInfo;
        std::vector<std::string> added, modified, deleted;
    };
    // No flagBits are sent, so the default positions hold: replied 0, flagged 1, read 2,
    // attachment 4. That makes m2 2 + 4 + 16 = 22 and m3 1 + 4 = 5. Rows are compared only inside
    // the window of startInfo and numInfo, but a state id the folder lacks is deleted wherever the
    // window lies. A window past the end gives empty lists and no error.
    const Case cases[] = {
        {"empty state: the whole window is new", json::object(), 0, 3, {"m1", "m2", "m3"}, {}, {}},
        {"matching state: nothing", {{"m1", 0}, {"m2", 22}, {"m3", 5}}, 0, 3, {}, {}, {}},
        {"changed bits: modified", {{"m1", 4}, {"m2", 22}, {"m3", 5}}, 0, 3, {}, {"m1"}, {}},
        {"unknown mid: deleted", {{"m1", 0}, {"gone", 4}}, 0, 1, {}, {}, {"gone"}},
        {"window: only rows inside it", {{"m1", 0}}, 1, 1, {"m2"}, {}, {}},
        {"a held mid outside the window is not deleted", {{"m3", 0}}, 0, 1, {"m1"}, {}, {}},
        {"window past the end", json::object(), 5, 10, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // ListMessages takes the ids and their bits directly as its state, while CheckMail wants
        // them under "mids" beside "fids".
        const json reply = call("ListMessages", {{"fid", "Inbox"},
                                                 {"fetchMsgBody", false},
                                                 {"startMid", 0},
                                                 {"numMid", 4},
                                                 {"startInfo", c.startInfo},
                                                 {"numInfo", c.numInfo},
                                                 {"state", c.state}});
        ASSERT_EQ(reply["errorCode"], 0) << c.what;
        EXPECT_FALSE(reply["data"].contains("folderList")) << c.what;
        EXPECT_EQ(mids(rows(reply, "new")), c.added) << c.what;
        EXPECT_EQ(mids(rows(reply, "mod")), c.modified) << c.what;
        EXPECT_EQ(reply["data"]["msgList"]["minfos"]["minfo"]["del"].get<std::vector<std::string>>(),
                  c.deleted)
            << c.what;
        EXPECT_FALSE(reply["data"]["msgList"]["minfos"]["meta"].contains("message")) << "no bodies asked for";
    }
}

// The state's 0 for m1 matches, so m1 is not sent. The 6 for m2 is flagged and read without the
// attachment bit; the service has 22, so m2 counts as modified. m3 is missing from the state and
// is new.
TEST_F(MailServiceTest, CheckMailReadsMessageStatesInsideTheStateObject) {
    const json reply =
        call("CheckMail", {{"fid", "Inbox"},
                           {"numInfo", 3},
                           {"state", {{"fids", {"Inbox"}}, {"mids", {{"m1", 0}, {"m2", 6}}}}}});
    EXPECT_EQ(mids(rows(reply, "new")), std::vector<std::string>{"m3"});
    EXPECT_EQ(mids(rows(reply, "mod")), std::vector<std::string>{"m2"});
}

TEST_F(MailServiceTest, ChangesShowUpInTheNextCheck) {
    // Matches the fixture exactly, so whatever the check reports comes from the two changes made
    // below.
    const json state = {{"fids", {"Inbox"}}, {"mids", {{"m1", 0}, {"m2", 22}, {"m3", 5}}}};
    const json params = {{"fid", "Inbox"}, {"numInfo", 3}, {"state", state}};
    ASSERT_EQ(call("FlagMessage", {{"fid", "Inbox"}, {"mid", {"m1"}}, {"flag", "read"}})["errorCode"], 0);
    ASSERT_EQ(call("DeleteMessage", {{"fid", "Inbox"}, {"mid", {"m3"}}})["errorCode"], 0);
    const json reply = call("CheckMail", params);
    const auto modified = rows(reply, "mod");
    ASSERT_EQ(mids(modified), std::vector<std::string>{"m1"});
    // Reading m1 sets bit 2 and nothing else: 1 << 2 = 4.
    EXPECT_EQ(modified[0]["flags"], 4);
    EXPECT_EQ(reply["data"]["msgList"]["minfos"]["minfo"]["del"], json({"m3"}));
}

// What a list reply names as deleted, under each rule. The folder holds m1
// and m3 after m2's deletion; the state also names an id the double never
// issued (a client's own temporary id), and the id window reaches only m1.
TEST_F(MailServiceTest, DeletionsFollowTheRule) {
    ASSERT_EQ(call("DeleteMessage", {{"fid", "Inbox"}, {"mid", {"m2"}}})["errorCode"], 0);
    // The state still holds the deleted m2, so each rule has one true deletion to report beside
    // the two doubtful ids, m3 and "local-temp".
    const json state = {{"m1", 0}, {"m2", 22}, {"m3", 5}, {"local-temp", 0}};
    struct Case {
        const char* rules;
        std::size_t numMid;
        std::vector<std::string> deleted;
    };
    // With numMid 1 the id window holds m1 alone. "all" names what the folder lacks, so m3 is
    // spared; "issued" also spares "local-temp"; "window" names whatever the window does not show,
    // and so m3 as well. With numMid 3 the window reaches m3, and it drops off the list again.
    const Case cases[] = {
        {"deletions=all", 1, {"local-temp", "m2"}},
        {"deletions=issued", 1, {"m2"}},
        {"deletions=window", 1, {"local-temp", "m2", "m3"}},
        {"deletions=window", 3, {"local-temp", "m2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rules) + " numMid " + std::to_string(c.numMid));
        service.setRules(ProtocolRules::parse(c.rules));
        for (const char* action : {"CheckMail", "ListMessages"}) {
            // The two actions must agree on deletions; they differ just in where the ids stand
            // within the state.
            const bool check = std::string(action) == "CheckMail";
            const json reply =
                call(action, {{"fid", "Inbox"},
                              {"startMid", 0},
                              {"numMid", c.numMid},
                              {"startInfo", 0},
                              {"numInfo", 1},
                              {"state", check ? json{{"fids", {"Inbox"}}, {"mids", state}} : state}});
            ASSERT_EQ(reply["errorCode"], 0) << action;
            auto deleted = reply["data"]["msgList"]["minfos"]["minfo"]["del"].get<std::vector<std::string>>();
            // The order of deleted ids is not part of the check, so they are sorted to match the
            // expected lists, which are written in sorted order.
            std::sort(deleted.begin(), deleted.end());
            EXPECT_EQ(deleted, c.deleted) << action;
        }
    }
    // Ids handed out later count as issued too: a moved message's old id.
    service.setRules(ProtocolRules::parse("deletions=issued"));
    const json moved = call("MoveMessage", {{"fid", "Inbox"}, {"newFid", "Trash"}, {"mid", {"m1"}}});
    // The id m1 was given in Trash. Moving the message back to Inbox gives it yet another, so this
    // one is no longer in any folder though the service handed it out.
    const std::string newMid = moved["data"]["newMid"][0];
    ASSERT_EQ(call("MoveMessage", {{"fid", "Trash"}, {"newFid", "Inbox"}, {"mid", {newMid}}})["errorCode"],
              0);
    // The bits sent with the id do not matter here, because there is no message left to compare
    // them with.
    const json reply = call("ListMessages", {{"fid", "Trash"}, {"numMid", 5}, {"state", {{newMid, 4}}}});
    EXPECT_EQ(reply["data"]["msgList"]["minfos"]["minfo"]["del"], json({newMid}));
}

TEST_F(MailServiceTest, ReplyPathsFollowTheRule) {
    struct Case {
        const char* rules;
        const char* at;  // the member of data that holds the parts; empty: data itself
    };
    const Case cases[] = {{"reply-paths=msglist", "msgList"}, {"reply-paths=data", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        service.setRules(ProtocolRules::parse(c.rules));
        for (const char* action : {"CheckMail", "ListMessages"}) {
            // startMid, startInfo and state are left out: the check and the listing then begin at
            // the newest message and treat every row as new.
            const json reply = call(action, {{"fid", "Inbox"}, {"numMid", 4}, {"numInfo", 3}});
            ASSERT_EQ(reply["errorCode"], 0) << action;
            const json& data = reply["data"];
            // *c.at is the first character of the name, which is zero for the empty string, and
            // then data itself holds the parts.
            const json& parts = *c.at ? data.at(c.at) : data;
            EXPECT_EQ(parts["mids"], json({"m1", "m2", "m3"})) << action;
            EXPECT_EQ(parts["folder"]["info"][parts["folder"]["meta"]["fid"].get<int>()], "Inbox") << action;
            EXPECT_EQ(parts["minfos"]["minfo"]["new"].size(), 3u) << action;
            EXPECT_TRUE(parts["flagBits"].is_object()) << action;
            EXPECT_EQ(data.contains("msgList"), *c.at != 0) << action;
            EXPECT_EQ(data.contains("mids"), *c.at == 0) << action;
            // The folder list stays directly under data with either rule, and CheckMail alone
            // sends it.
            EXPECT_EQ(data.contains("folderList"), std::string(action) == "CheckMail") << action;
        }
    }
}

// m2 is flagged, read and has attachments. The rows' flags use the bits the
// reply names; the client's state is read with the client's own bits, so a
// state that matches the message gives no modified row under either rule.
TEST_F(MailServiceTest, FlagBitsFollowTheRule) {
    // These are the default positions too. The search at the end sends no flagBits, so it can be
    // held to the same expected bits as the lists even when the client's positions are in use.
    const json asked = {
        {"isReplied", 0}, {"isFlagged", 1}, {"isRead", 2}, {"isForwarded", 3}, {"hasAttachment", 4}};
    struct Case {
        const char* rules;
        json bits;
    };
    const Case cases[] = {
        {"service-flag-bits=no", asked},
        {"service-flag-bits=yes",
         {{"isReplied", 12}, {"isFlagged", 9}, {"isRead", 7}, {"isForwarded", 13}, {"hasAttachment", 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        service.setRules(ProtocolRules::parse(c.rules));
        // startInfo 1 and numInfo 1 leave a window with just the second newest message, m2, so
        // each reply has one row at most to judge.
        auto list = [&](const json& state) {
            return call("ListMessages", {{"fid", "Inbox"},
                                         {"flagBits", asked},
                                         {"numMid", 4},
                                         {"startInfo", 1},
                                         {"numInfo", 1},
                                         {"state", state}});
        };
        const json fresh = list(json::object());
        EXPECT_EQ(fresh["data"]["msgList"]["flagBits"], c.bits);
        // For m2 this adds up to 2 + 4 + 16 = 22 with the client's positions and to 512 + 128 + 8
        // = 648 with the service's own.
        const auto bit = [&](const char* name) { return 1u << c.bits[name].get<unsigned>(); };
        const auto added = rows(fresh, "new");
        ASSERT_EQ(mids(added), std::vector<std::string>{"m2"});
        EXPECT_EQ(added[0]["flags"], bit("isFlagged") | bit("isRead") | bit("hasAttachment"));

        // 22 in the client's bits matches m2. If the service read the state with its own positions
        // under the second rule, m2 would wrongly show up as modified here.
        EXPECT_TRUE(rows(list({{"m2", 1 << 1 | 1 << 2 | 1 << 4}}), "mod").empty());
        // 4 + 16 = 20 leaves out the flagged bit, so the row has to come back, with its flags in
        // the positions the reply names.
        const auto modified = rows(list({{"m2", 1 << 2 | 1 << 4}}), "mod");
        ASSERT_EQ(mids(modified), std::vector<std::string>{"m2"});
        EXPECT_EQ(modified[0]["flags"], bit("isFlagged") | bit("isRead") | bit("hasAttachment"));

        // Search hits use the same bits as list rows.
        const json search = call("SearchMessages", {{"query", "two"}, {"startInfo", 0}, {"numInfo", 10}});
        EXPECT_EQ(search["data"]["msgList"]["flagBits"], c.bits);
        const auto hits = rows(search, "new");
        ASSERT_EQ(mids(hits), std::vector<std::string>{"m2"});
        EXPECT_EQ(hits[0]["flags"], bit("isFlagged") | bit("isRead") | bit("hasAttachment"));
    }
}

// ---------------------------------------------------------------- full messages

TEST_F(MailServiceTest, GetMessageGivesTheFullContainer) {
    // m2 is the richest message of the fixture: it has a cc, an image and a text file, so one
    // request covers the optional parts.
    const json reply = call("GetMessage", {{"fid", "Inbox"}, {"mid", "m2"}});
    ASSERT_EQ(reply["errorCode"], 0);
    ASSERT_EQ(reply["data"]["messages"].size(), 1u);
    const json& m = reply["data"]["messages"][0];
    EXPECT_EQ(m["mid"], "m2");
    EXPECT_TRUE(m["content-type"].is_string());
    EXPECT_TRUE(m["body"].is_string());
    EXPECT_EQ(m["header"]["subject"], "two");
    // The fixture gives this recipient no name; the reply has an empty string in its place.
    EXPECT_EQ(m["header"]["to"], json::array({{{"email", "alex@pellam.test"}, {"name", ""}}}));
    EXPECT_EQ(m["header"]["cc"], json::array({{{"email", "kim@example.test"}, {"name", "Kim"}}}));
    EXPECT_FALSE(m["header"].contains("bcc"));  // none: left out
    ASSERT_EQ(m["attach"].size(), 2u);
    const json& image = m["attach"][0];
    const json& text = m["attach"][1];
    EXPECT_EQ(image["name"], "p.png");
    EXPECT_EQ(image["type"], "image");
    EXPECT_EQ(image["subtype"], "png");
    // The part id tells the attachments of one message apart; sending or saving later names an
    // attachment by folder, message and part.
    EXPECT_NE(image["pid"], text["pid"]);
    // The size in bytes of the fixture's text "notes".
    EXPECT_EQ(text["size"], 5);
    // The download link is a path without a host, unlike the thumbnail link, which is a full
    // address.
    EXPECT_EQ(image["origLink"].get<std::string>().rfind("/zp/download?", 0), 0u);
    // The thumbnail link already has a query and names the host and port.
    EXPECT_EQ(image["thumbLink"].get<std::string>().rfind("http://mail.pellam.test:4443/zp/thumbnail?", 0),
              0u);
    EXPECT_FALSE(text.contains("thumbLink"));

    // Downloads by the link's id.
    const std::string link = image["origLink"];
    // Everything after "aid=" is taken, so this relies on aid being the last parameter of the
    // link. The id is percent-encoded in the link and has to be decoded before the lookup.
    const StoredAttachment* a =
        service.attachment("alex@pellam.test", percentDecode(link.substr(link.find("aid=") + 4), false));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->data, tinyPng());
    // The lookup is bound to the account: a valid id asked for by another account gives null.
    EXPECT_EQ(service.attachment("sam@pellam.test", a->id), nullptr);  // not someone else's
}

// ---------------------------------------------------------------- search

TEST_F(MailServiceTest, SearchListsHitsOfEveryFolderAsTheSearchFolder) {
    // Both rules are set openly, so that the expected lists do not hang on the defaults.
    ProtocolRules rules;
    rules.searchScope = ProtocolRules::SearchScope::All;
    rules.searchReplyFolder = ProtocolRules::SearchReplyFolder::SearchFolder;
    service.setRules(rules);
    struct Case {
        const char* query;
        const char* filter;
        const char* type;
        std::vector<std::string> hits;
    };
    // "SAM" shows that case is ignored. "from" drops s1, where sam is the recipient. "to" also
    // looks at cc, which is where m2 has kim. "o" occurs in several messages, but m2 is the
    // flagged one. m2 has an image and a text file, so it is found both as photos and as
    // documents, and m1, without attachments, as neither.
    const Case cases[] = {
        {"SAM", "all", "messages", {"m1", "s1", "m3"}},  // newest first, across folders
        {"sam", "from", "messages", {"m1", "m3"}},
        {"kim", "to", "messages", {"m2"}},
        {"lunch", "subject", "messages", {"s1"}},
        {"o", "flagged", "messages", {"m2"}},
        {"sam", "unread", "messages", {"m1"}},
        {"two", "all", "photos", {"m2"}},
        {"two", "all", "documents", {"m2"}},
        {"one", "all", "photos", {}},
        {"one", "all", "chats", {}},
    };
    // The request names Inbox every time, and hits from Sent are still expected, as the scope rule
    // is All.
    for (const auto& c : cases) {
        const json reply = call("SearchMessages", {{"query", c.query},
                                                   {"type", c.type},
                                                   {"filter", c.filter},
                                                   {"fetchMsgBody", true},
                                                   {"startMid", 0},
                                                   {"numMid", 101},
                                                   {"startInfo", 0},
                                                   {"numInfo", 100},
                                                   {"fid", "Inbox"}});
        ASSERT_EQ(reply["errorCode"], 0) << c.query;
        EXPECT_EQ(mids(rows(reply, "new")), c.hits) << c.query << " " << c.filter << " " << c.type;
        const json& table = reply["data"]["msgList"]["folder"];
        EXPECT_EQ(table["info"][table["meta"]["fid"].get<int>()], "%40S%40Search");
    }
    // The reply's folder is the search folder, so sourceFolder is what tells where a hit really
    // lies.
    const json reply = call("SearchMessages", {{"query", "lunch"}, {"startInfo", 0}, {"numInfo", 10}});
    EXPECT_EQ(rows(reply, "new").at(0)["sourceFolder"], "Sent");
}

TEST_F(MailServiceTest, SearchScopeAndTheFolderTheReplyNamesFollowTheRules) {
    using Scope = ProtocolRules::SearchScope;
    using Named = ProtocolRules::SearchReplyFolder;
    // replyFid and replyName are what the reply's folder table should show, which depends on named
    // and on whether a fid was sent.
    struct Case {
        Scope scope;
        Named named;
        json fid;  // null: none sent
        std::vector<std::string> hits;
        std::string replyFid, replyName;
    };
    // Scope decides where to look and named decides what the reply calls itself, and the two work
    // separately: All with Searched finds hits everywhere and still answers "Inbox". Without a fid
    // even the Folder scope looks through every folder, and the reply falls back to the search
    // folder. Under All an unknown folder such as "Nope" does no harm when the search folder is
    // named.
    const Case cases[] = {
        {Scope::Folder, Named::SearchFolder, "Inbox", {"m1", "m3"}, "%40S%40Search", "%40S%40Search"},
        {Scope::Folder, Named::SearchFolder, "Sent", {"s1"}, "%40S%40Search", "%40S%40Search"},
        {Scope::Folder, Named::Searched, "Sent", {"s1"}, "Sent", "Sent"},
        {Scope::Folder, Named::Searched, nullptr, {"m1", "s1", "m3"}, "%40S%40Search", "%40S%40Search"},
        {Scope::All, Named::SearchFolder, "Sent", {"m1", "s1", "m3"}, "%40S%40Search", "%40S%40Search"},
        {Scope::All, Named::Searched, "Inbox", {"m1", "s1", "m3"}, "Inbox", "Inbox"},
        {Scope::All, Named::SearchFolder, "Nope", {"m1", "s1", "m3"}, "%40S%40Search", "%40S%40Search"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fid.dump() + (c.scope == Scope::All ? " all" : " folder") +
                     (c.named == Named::Searched ? " searched" : " search"));
        ProtocolRules rules;
        rules.searchScope = c.scope;
        rules.searchReplyFolder = c.named;
        service.setRules(rules);
        json params = {
            {"query", "sam"}, {"startMid", 0}, {"numMid", 101}, {"startInfo", 0}, {"numInfo", 100}};
        // A null fid is left out of the request altogether; it is not sent as null.
        if (!c.fid.is_null()) params["fid"] = c.fid;
        const json reply = call("SearchMessages", params);
        ASSERT_EQ(reply["errorCode"], 0) << reply;
        EXPECT_EQ(mids(rows(reply, "new")), c.hits);
        EXPECT_EQ(reply["data"]["msgList"]["mids"].get<std::vector<std::string>>(), c.hits);
        const json& table = reply["data"]["msgList"]["folder"];
        auto cell = [&](const char* column) { return table["info"][table["meta"][column].get<int>()]; };
        EXPECT_EQ(cell("fid"), c.replyFid);
        EXPECT_EQ(cell("fname"), c.replyName);
        // The search's counts, whichever folder is named: m1 is the one unread hit.
        EXPECT_EQ(cell("total"), c.hits.size());
        // Counts how often m1 is among the hits, so it is 1 where the search reached the Inbox and
        // 0 for a search of Sent.
        EXPECT_EQ(cell("unread"), std::count(c.hits.begin(), c.hits.end(), "m1"));
        for (const auto& row : rows(reply, "new"))
            EXPECT_EQ(row["sourceFolder"], row["mid"] == "s1" ? "Sent" : "Inbox") << row["mid"];
    }
    // A folder search of a folder the service lacks is refused.
    ProtocolRules folderScope;
    // The same "Nope" that passed under All is refused here, since this scope has to find the
    // folder to search it.
    folderScope.searchScope = Scope::Folder;
    service.setRules(folderScope);
    EXPECT_EQ(call("SearchMessages", {{"query", "sam"}, {"fid", "Nope"}})["errorCode"], kErrorNotFound);
}

TEST_F(MailServiceTest, SearchPagesRowsByStartInfoAndIdsByStartMid) {
    ProtocolRules rules;
    rules.searchScope = ProtocolRules::SearchScope::All;
    service.setRules(rules);
    // rows and mids are cut from the same hits by two separate windows. {0, 2, 2, 100} gives the
    // ids m1 and s1 but the row of m3, so a row can come back whose id is not in the list.
    // Starting at 3, just past the last hit, gives empty lists and no error.
    struct Case {
        std::size_t startMid, numMid, startInfo, numInfo;
        std::vector<std::string> rows, mids;
    };
    // Hits of "sam", newest first: m1, s1, m3.
    const Case cases[] = {
        {0, 101, 0, 100, {"m1", "s1", "m3"}, {"m1", "s1", "m3"}},
        {0, 3, 1, 1, {"s1"}, {"m1", "s1", "m3"}},
        {0, 2, 2, 100, {"m3"}, {"m1", "s1"}},
        {1, 1, 0, 2, {"m1", "s1"}, {"s1"}},
        {3, 10, 3, 10, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.startMid) + "+" + std::to_string(c.numMid) + " / " +
                     std::to_string(c.startInfo) + "+" + std::to_string(c.numInfo));
        const json reply = call("SearchMessages", {{"query", "sam"},
                                                   {"startMid", c.startMid},
                                                   {"numMid", c.numMid},
                                                   {"startInfo", c.startInfo},
                                                   {"numInfo", c.numInfo}});
        ASSERT_EQ(reply["errorCode"], 0);
        EXPECT_EQ(mids(rows(reply, "new")), c.rows);
        EXPECT_EQ(reply["data"]["msgList"]["mids"].get<std::vector<std::string>>(), c.mids);
    }
}

TEST_F(MailServiceTest, SearchRepliesPutTheirPartsWhereTheRulesSay) {
    struct Case {
        ProtocolRules::ReplyPaths paths;
        std::vector<std::string> dataKeys;
    };
    // The JSON object gives its keys in sorted order, so the expected names have to be listed
    // alphabetically. There is no folderList in a search reply under either rule.
    const Case cases[] = {
        {ProtocolRules::ReplyPaths::MsgList, {"msgList"}},
        {ProtocolRules::ReplyPaths::Data, {"flagBits", "folder", "mids", "minfos"}},
    };
    for (const auto& c : cases) {
        ProtocolRules rules;
        rules.replyPaths = c.paths;
        service.setRules(rules);
        const json reply =
            call("SearchMessages",
                 {{"query", "lunch"}, {"startMid", 0}, {"numMid", 11}, {"startInfo", 0}, {"numInfo", 10}});
        ASSERT_EQ(reply["errorCode"], 0);
        std::vector<std::string> keys;
        for (const auto& [key, value] : reply["data"].items()) keys.push_back(key);
        EXPECT_EQ(keys, c.dataKeys);
        const json& parts =
            c.paths == ProtocolRules::ReplyPaths::Data ? reply["data"] : reply["data"]["msgList"];
        EXPECT_EQ(parts["mids"], json({"s1"}));
        EXPECT_EQ(parts["minfos"]["minfo"]["new"].size(), 1u);
    }
}

// ---------------------------------------------------------------- triage

TEST_F(MailServiceTest, TheSearchFolderStandsForAMessagesOwnFolderOnlyWhenTheRulesSaySo) {
    struct Case {
        const char* action;
        json params;  // with the search folder's id
        // Whether the service's copy changed as asked.
        std::function<bool()> applied;
    };
    // The order counts in the second pass, where changes add up: DeleteMessage stands last because
    // it removes s1, which the flag and GetMessage cases need. The id "unknown" is skipped by
    // flagging and deleting and does not make them fail.
    const Case cases[] = {
        {"FlagMessage",
         {{"fid", "%40S%40Search"}, {"mid", {"m1", "s1", "unknown"}}, {"flag", "flagged"}},
         [&] { return folder("Inbox").find("m1")->flagged && folder("Sent").find("s1")->flagged; }},
        {"FlagMessage",
         {{"fid", "%40S%40Search"}, {"mid", {"m1"}}, {"flag", "read"}},
         [&] { return folder("Inbox").find("m1")->read; }},
        {"GetMessage", {{"fid", "%40S%40Search"}, {"mid", "s1"}}, [] { return true; }},
        {"DeleteMessage",
         {{"fid", "%40S%40Search"}, {"mid", {"s1", "m3", "unknown"}}},
         [&] { return !folder("Sent").find("s1") && !folder("Inbox").find("m3"); }},
    };
    // Refused first, so the mailbox is still the fixture's when each is refused.
    for (const bool asSource : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.action) + " " + c.params.dump() + (asSource ? " as source" : ""));
            ProtocolRules rules;
            rules.searchFolderAsSource = asSource;
            service.setRules(rules);
            const json reply = call(c.action, c.params);
            if (!asSource) {
                EXPECT_EQ(reply["errorCode"], kErrorNotFound);
                // Counts and flags are still those of the fixture, so a refusal must come before
                // any part of the change is made.
                EXPECT_EQ(folder("Inbox").count(), 3u);
                EXPECT_EQ(folder("Sent").count(), 1u);
                EXPECT_FALSE(folder("Inbox").find("m1")->flagged || folder("Inbox").find("m1")->read);
                continue;
            }
            ASSERT_EQ(reply["errorCode"], 0) << reply;
            EXPECT_TRUE(c.applied());
            if (std::string(c.action) == "DeleteMessage") {
                // Names what was really deleted, in the order asked, though the two messages came
                // from different folders.
                EXPECT_EQ(reply["data"]["mid"], json({"s1", "m3"}));
            }
            if (std::string(c.action) == "GetMessage") {
                // The subject is that of s1, so the message was found in Sent without the request
                // naming that folder.
                EXPECT_EQ(reply["data"]["messages"][0]["header"]["subject"], "lunch with sam");
            }
        }
    }
    // A mid no folder holds is still unknown.
    ProtocolRules rules;
    rules.searchFolderAsSource = true;
    service.setRules(rules);
    // GetMessage asks for one message, so an unknown id is an error here, where flagging and
    // deleting just pass over it.
    EXPECT_EQ(call("GetMessage", {{"fid", "%40S%40Search"}, {"mid", "unknown"}})["errorCode"],
              kErrorNotFound);
}

TEST_F(MailServiceTest, MoveGivesNewMidsInOrderAndInvalidForUnknownOnes) {
    // Copied before the move, because afterwards the Inbox no longer holds m2.
    const std::string imid = folder("Inbox").find("m2")->imid;
    const json reply =
        call("MoveMessage", {{"fid", "Inbox"}, {"newFid", "Trash"}, {"mid", {"m2", "nope", "m1"}}});
    ASSERT_EQ(reply["errorCode"], 0);
    const auto oldMids = reply["data"]["mid"].get<std::vector<std::string>>();
    const auto newMids = reply["data"]["newMid"].get<std::vector<std::string>>();
    // The two lists run in parallel: the new id of oldMids[i] is newMids[i]. The unknown id keeps
    // its place, with "invalid" beside it, so that the later entries do not slip by one.
    EXPECT_EQ(oldMids, (std::vector<std::string>{"m2", "nope", "m1"}));
    ASSERT_EQ(newMids.size(), 3u);
    EXPECT_EQ(newMids[1], "invalid");
    EXPECT_NE(newMids[0], "m2");
    EXPECT_NE(newMids[0], newMids[2]);
    EXPECT_EQ(folder("Inbox").find("m2"), nullptr);
    // The lookup by new id has to succeed before the next two lines may dereference its result.
    ASSERT_NE(folder("Trash").find(newMids[0]), nullptr);
    EXPECT_EQ(folder("Trash").find(newMids[0])->imid, imid);  // the immutable id stays
    EXPECT_EQ(folder("Trash").find(newMids[0])->attachments.size(), 2u);
}

TEST_F(MailServiceTest, FlagDeleteAndEmptyFolder) {
    struct Case {
        const char* flag;
        // A pointer to a member, so that one loop can check flagged or read through ->*.
        bool Message::*field;
        bool value;
    };
    // Each setting is followed by its opposite. Neither message is flagged at the start, so
    // "unflagged" would prove nothing if "flagged" had not been applied just before it.
    const Case flags[] = {{"flagged", &Message::flagged, true},
                          {"unflagged", &Message::flagged, false},
                          {"read", &Message::read, true},
                          {"unread", &Message::read, false}};
    for (const auto& c : flags) {
        const json reply =
            call("FlagMessage", {{"fid", "Inbox"}, {"mid", {"m1", "m3", "unknown"}}, {"flag", c.flag}});
        EXPECT_EQ(reply["errorCode"], 0) << c.flag;
        EXPECT_EQ(folder("Inbox").find("m1")->*c.field, c.value) << c.flag;
        EXPECT_EQ(folder("Inbox").find("m3")->*c.field, c.value) << c.flag;
    }

    const json deleted = call("DeleteMessage", {{"fid", "Inbox"}, {"mid", {"m1", "unknown"}}});
    EXPECT_EQ(deleted["data"]["mid"], json({"m1"}));  // only what was deleted
    // m2 and m3 are left, so the emptying below has something to remove.
    EXPECT_EQ(folder("Inbox").count(), 2u);

    EXPECT_EQ(call("EmptyFolder", {{"fid", "Inbox"}})["errorCode"], 0);
    EXPECT_EQ(folder("Inbox").count(), 0u);
    // Emptying touches the named folder alone; the fixture's message in Sent stays.
    EXPECT_EQ(folder("Sent").count(), 1u);
}

// ---------------------------------------------------------------- send and save

json message(const std::string& to, const std::string& subject, json attachments = nullptr) {
    // Builds a message the way a client composes one. An empty recipient gives an empty "to" list,
    // which sending refuses and saving accepts. Without attachments the key is left out and not
    // sent as null.
    json body = {{"text", "Body of " + subject}, {"html", "Body of " + subject}};
    if (!attachments.is_null()) body["attachment"] = attachments;
    json m = {{"from", {{"email", "alex@pellam.test"}, {"name", ""}}},
              {"to", to.empty() ? json::array() : json::array({{{"email", to}, {"name", "Sam"}}})},
              {"subject", subject},
              {"simplebody", body}};
    return m;
}

TEST_F(MailServiceTest, SendPutsTheMessageInSentAndDeliversToAccountsOfTheDouble) {
    const std::string upload = service.upload("alex@pellam.test", "a.pdf", "application/pdf", "PDF");
    // Two ways to name an attachment: an uploaded file by its id, and a part of an existing
    // message as folder, message id and part id. The second one takes n.txt from m2, whose text is
    // "notes".
    json m = message("sam@pellam.test", "hello",
                     json::array({{{"attachment", "upload://" + upload}, {"disposition", "attachment"}},
                                  {{"attachment", "message://Inbox/" + percentEncode("m2") + "/" +
                                                      folder("Inbox").find("m2")->attachments[1].pid},
                                   {"disposition", "attachment"}}}));
    // Added to prove that the delivered copy does not reveal it; the address belongs to no account
    // of the service, and the send succeeds all the same.
    m["bcc"] = json::array({{{"email", "hidden@example.test"}}});
    const json reply = call("SendMessage", {{"type", "n"}, {"message", m}});
    ASSERT_EQ(reply["errorCode"], 0) << reply;

    // The fixture's s1 and the new one. The id in the reply is that of the copy in Sent.
    ASSERT_EQ(folder("Sent").count(), 2u);
    const Message* sent = folder("Sent").find(reply["data"]["mid"]);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->subject, "hello");
    EXPECT_TRUE(sent->read);
    ASSERT_EQ(sent->attachments.size(), 2u);
    EXPECT_EQ(sent->attachments[0].data, "PDF");
    // The content type given at upload is split at the slash into type and subtype.
    EXPECT_EQ(sent->attachments[0].type + "/" + sent->attachments[0].subtype, "application/pdf");
    EXPECT_EQ(sent->attachments[1].data, "notes");

    Folder& samInbox = *service.mailbox().account("sam@pellam.test")->folder("Inbox");
    ASSERT_EQ(samInbox.count(), 1u);
    // window(0, 1) gives the newest message, and the count checked above makes sure there is one.
    const Message& received = *samInbox.window(0, 1)[0];
    EXPECT_EQ(received.subject, "hello");
    EXPECT_FALSE(received.read);
    EXPECT_TRUE(received.bcc.empty());
    // Sender and recipient hold separate copies, each with its own id and read flag, so a change
    // to one does not show in the other.
    EXPECT_NE(received.mid, sent->mid);
    EXPECT_EQ(received.attachments.size(), 2u);
}

TEST_F(MailServiceTest, ReplyAndForwardMarkTheOriginal) {
    // oFid and oMid name the message being answered. The type letter has to fit the action: "r"
    // here and "f" for the forward below.
    ASSERT_EQ(call("Reply", {{"type", "r"},
                             {"message", message("sam@pellam.test", "re")},
                             {"oFid", "Inbox"},
                             {"oMid", "m1"}})["errorCode"],
              0);
    ASSERT_EQ(call("Forward", {{"type", "f"},
                               {"message", message("sam@pellam.test", "fw")},
                               {"oFid", "Inbox"},
                               {"oMid", "m2"}})["errorCode"],
              0);
    EXPECT_TRUE(folder("Inbox").find("m1")->replied);
    // The two marks are separate: answering must not set the forwarded flag.
    EXPECT_FALSE(folder("Inbox").find("m1")->forwarded);
    EXPECT_TRUE(folder("Inbox").find("m2")->forwarded);
}

TEST_F(MailServiceTest, SendRefusals) {
    struct Case {
        const char* what;
        const char* action;
        json params;
        int code;
    };
    // Complete and valid except for the sender, so the refusal can have no other cause.
    json foreignFrom = message("sam@pellam.test", "x");
    foreignFrom["from"]["email"] = "mallory@example.test";
    // Each request is wrong in one respect. The unknown part is number 9 of m1, a message that
    // exists but has no attachments. Faults in the request itself give bad parameters, and
    // references that lead nowhere give "not found".
    const Case cases[] = {
        {"type does not fit the action",
         "SendMessage",
         {{"type", "r"}, {"message", message("sam@pellam.test", "x")}},
         kErrorBadParams},
        {"no recipients", "SendMessage", {{"type", "n"}, {"message", message("", "x")}}, kErrorBadParams},
        {"from not the account's", "SendMessage", {{"type", "n"}, {"message", foreignFrom}}, kErrorBadParams},
        {"unknown upload",
         "SendMessage",
         {{"type", "n"},
          {"message", message("sam@pellam.test", "x", json::array({{{"attachment", "upload://zz"}}}))}},
         kErrorNotFound},
        {"unknown part",
         "SendMessage",
         {{"type", "n"},
          {"message",
           message("sam@pellam.test", "x", json::array({{{"attachment", "message://Inbox/m1/9"}}}))}},
         kErrorNotFound},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.action, c.params)["errorCode"], c.code) << c.what;
    // The one message is the fixture's s1. An attachment that cannot be found must therefore stop
    // the send before anything is stored.
    EXPECT_EQ(folder("Sent").count(), 1u);  // nothing was sent
}

TEST_F(MailServiceTest, SavedDraftsAreReplacedByOldMidAndKeepTheirAttachments) {
    const std::string upload = service.upload("alex@pellam.test", "a.txt", "text/plain", "draft file");
    // A draft without recipients may be saved; the first save sends a temporary id.
    json first =
        call("SaveMessage",
             {{"type", "s"},
              {"message", message("", "draft 1", json::array({{{"attachment", "upload://" + upload}}}))},
              {"oldMid", "0123456789abcdef0123456789abcdef"}});
    // The oldMid sent here belongs to no draft, and the save must still succeed; there is simply
    // nothing to replace.
    ASSERT_EQ(first["errorCode"], 0) << first;
    const std::string mid1 = first["data"]["mid"];
    EXPECT_TRUE(first["data"]["imid"].is_string());
    ASSERT_EQ(folder("Draft").count(), 1u);
    // Read now, since the first copy is gone after the second save.
    const std::string pid = folder("Draft").find(mid1)->attachments.at(0).pid;

    // The second save names the first copy's attachment by its part.
    json second = call(
        "SaveMessage",
        {{"type", "s"},
         {"message",
          message("sam@pellam.test", "draft 2",
                  json::array({{{"attachment", "message://Draft/" + percentEncode(mid1) + "/" + pid}}}))},
         {"oldMid", mid1}});
    // The new draft takes its attachment from the copy it replaces, so the service has to read the
    // file before it removes the old draft. In the other order this save would fail.
    ASSERT_EQ(second["errorCode"], 0) << second;
    const std::string mid2 = second["data"]["mid"];
    EXPECT_NE(mid2, mid1);
    // Still one draft: the save put the new copy in place of the old one, under a new id.
    ASSERT_EQ(folder("Draft").count(), 1u);
    EXPECT_EQ(folder("Draft").find(mid1), nullptr);
    const Message* draft = folder("Draft").find(mid2);
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(draft->subject, "draft 2");
    ASSERT_EQ(draft->attachments.size(), 1u);
    // The content of the original upload, carried over from one draft to the next by reference to
    // the part alone.
    EXPECT_EQ(draft->attachments[0].data, "draft file");
}

TEST_F(MailServiceTest, SingleUseUploadsAreUsedUpByTheSendOrSaveThatIsTaken) {
    // Each case does two requests: a first one that may use up the upload, then a plain send
    // naming the same upload, whose code tells whether it was still there.
    struct Case {
        const char* what;
        bool singleUse;
        const char* firstAction;
        bool firstWithRecipient;  // a send without one is refused
        bool firstNamesAnUnknownUpload;
        int firstCode;
        int laterCode;  // of a send naming the upload afterwards
    };
    // An upload is used up by success alone. In the case with another, unknown upload, the good
    // one stands first in the list and is found before the request fails, yet it must remain
    // usable; taking uploads while going through the list would break this. A save counts as a use
    // even though it has no recipient.
    const Case cases[] = {
        {"sent, single use", true, "SendMessage", true, false, 0, kErrorNotFound},
        {"replied, single use", true, "Reply", true, false, 0, kErrorNotFound},
        {"saved, single use", true, "SaveMessage", false, false, 0, kErrorNotFound},
        {"refused send, single use", true, "SendMessage", false, false, kErrorBadParams, 0},
        {"refused for another upload, single use", true, "SendMessage", true, true, kErrorNotFound, 0},
        {"sent, reusable", false, "SendMessage", true, false, 0, 0},
        {"saved, reusable", false, "SaveMessage", false, false, 0, 0},
    };
    // The type letter each action insists on; a wrong one would be refused before the upload rule
    // came into play.
    static const std::map<std::string, std::string> kLetters = {
        {"SendMessage", "n"}, {"Reply", "r"}, {"SaveMessage", "s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.setRules(
            ProtocolRules::parse(c.singleUse ? "single-use-uploads=yes" : "single-use-uploads=no"));
        // A new upload for each case, so that none depends on what the one before has used up.
        const std::string upload = service.upload("alex@pellam.test", "a.txt", "text/plain", "file");
        json attachments =
            json::array({{{"attachment", "upload://" + upload}, {"disposition", "attachment"}}});
        if (c.firstNamesAnUnknownUpload) attachments.push_back({{"attachment", "upload://zz"}});
        json first = {
            {"type", kLetters.at(c.firstAction)},
            {"message", message(c.firstWithRecipient ? "sam@pellam.test" : "", c.what, attachments)}};
        // A reply also has to name the message it answers; the comma keeps both assignments under
        // the one condition.
        if (std::string(c.firstAction) == "Reply") first["oFid"] = "Inbox", first["oMid"] = "m1";
        EXPECT_EQ(call(c.firstAction, first)["errorCode"], c.firstCode);

        const json later = call(
            "SendMessage", {{"type", "n"},
                            {"message", message("sam@pellam.test", "later",
                                                json::array({{{"attachment", "upload://" + upload}}}))}});
        EXPECT_EQ(later["errorCode"], c.laterCode) << later;
        if (c.laterCode == kErrorNotFound) {
            // The text names this very upload, so the "not found" cannot have come from something
            // else in the request.
            EXPECT_EQ(later.value("errorString", ""), "No such upload: upload://" + upload);
        }
    }
}

// ---------------------------------------------------------------- fixtures and generator

TEST(MailboxFixture, BadDocumentsAreRefused) {
    // In turn: a list where an object is needed, an account without an address, the same address
    // twice in different case, and a message in a folder that does not exist.
    const char* const bad[] = {
        R"([])",
        R"({"accounts": [{"password": "x"}]})",
        R"({"accounts": [{"email": "a@b"}, {"email": "A@b"}]})",
        R"({"accounts": [{"email": "a@b", "messages": [{"folder": "Nope"}]}]})",
    };
    for (const char* text : bad) {
        Mailbox m;
        // The texts must be valid JSON: a parse error throws a different type and would fail the
        // check instead of passing for a refused fixture.
        EXPECT_THROW(loadFixture(m, json::parse(text)), std::runtime_error) << text;
    }
    Mailbox m;
    EXPECT_THROW(loadFixtureFile(m, "/nonexistent/fixture.json"), std::runtime_error);
}

TEST(MailboxFixture, DemoFixtureLoads) {
    Mailbox m;
    // The path is joined from two string literals, so the macro has to be defined as a quoted
    // string.
    loadFixtureFile(m, PELLAM_TEST_SERVICE_FIXTURES "/demo.json");
    ASSERT_EQ(m.accounts().size(), 2u);
    Account* alex = m.account("alex@pellam.test");
    ASSERT_NE(alex, nullptr);
    EXPECT_GT(alex->folder("Inbox")->count(), 0u);
    // Folders are looked up by their encoded id, here that of "Travel 2027".
    EXPECT_NE(alex->folder("Travel%202027"), nullptr);
    // The very same object is expected, not an equal copy.
    EXPECT_EQ(m.accountForLogin("alex.doe@pellam.test"), alex);

    // What the demo's letters say they carry is what they carry: each names
    // every attachment by its file name.
    for (Account* account : {alex, m.account("sam@pellam.test")}) {
        for (const auto& folder : account->folders) {
            folder->forEach([&](const Message& msg) {
                // Messages without attachments pass through this loop unchecked. An attachment
                // added to the demo needs its file name in the letter's text, or this fails.
                for (const auto& a : msg.attachments)
                    EXPECT_NE(msg.body.find(a.name), std::string::npos)
                        << '"' << msg.subject << "\" does not say it carries " << a.name << ": " << msg.body;
            });
        }
    }
}

// The times are printed and not checked, so a slow machine cannot fail the test; what is checked
// is order, ids and counts.
TEST(MailboxGenerator, LargeMailboxIsOrderedNewestFirstWithUniqueIds) {
    Mailbox m;
    Account& a = m.addAccount("big@pellam.test", "pw");
    GeneratorOptions g;
    g.messages = 100000;
    // One message in a thousand, which gives the 100000 / 1000 = 100 with attachments counted
    // below.
    g.attachmentEvery = 1000;
    const auto begin = std::chrono::steady_clock::now();
    generateMessages(m, a, g);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
            .count();
    std::cout << "[ measured ] 100000 messages generated in " << ms << " ms\n";

    Folder& inbox = *a.folder("Inbox");
    ASSERT_EQ(inbox.count(), 100000u);
    // A page from the middle, to show that the order holds there and not just at the top.
    const auto page = inbox.window(50000, 3);
    ASSERT_EQ(page.size(), 3u);
    EXPECT_GT(page[0]->received, page[1]->received);
    EXPECT_NE(page[0]->mid, page[1]->mid);
    // Finding a message by id has to work for one deep in the folder.
    EXPECT_NE(inbox.find(page[2]->mid), nullptr);
    std::size_t withAttachment = 0;
    inbox.forEach([&](const Message& msg) { withAttachment += msg.attachments.empty() ? 0 : 1; });
    EXPECT_EQ(withAttachment, 100u);

    // A check of the newest hundred against an empty state, on the big mailbox.
    MailService service("mail.pellam.test", ".pellam.test", 4443);
    // The service has a mailbox of its own, so the account is generated there once more with the
    // same options.
    generateMessages(service.mailbox(), service.mailbox().addAccount("big@pellam.test", "pw"), g);
    const auto token = service.tokenRequest("ziosemail", "big@pellam.test", "pw").body;
    // The first "=" ends "ziosemail=", as the status line has none. The token is taken as 48
    // characters without looking for the line end, so a token of another length would break this
    // line while signIn() above would still work.
    service.cookieRequest("ziosemail", token.substr(token.find('=') + 1, 48));
    const auto checkBegin = std::chrono::steady_clock::now();
    const json reply = service.handleAction(service.sessions().back(), "CheckMail",
                                            {{"fid", "Inbox"},
                                             {"fetchMsgBody", true},
                                             {"numMid", 101},
                                             {"numInfo", 100},
                                             {"state", json::object()}});
    std::cout << "[ measured ] CheckMail of 100 on 100000 messages in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       checkBegin)
                     .count()
              << " ms\n";
    ASSERT_EQ(reply["errorCode"], 0);
    // The folder holds 100000 messages, all of them new to an empty state, and numInfo alone
    // limits the rows to 100.
    EXPECT_EQ(reply["data"]["msgList"]["minfos"]["minfo"]["new"].size(), 100u);

    // The same seed gives the same mailbox.
    Mailbox again;
    // g is unchanged, so the seed is the same as for m. One message in the middle is compared, by
    // its subject.
    generateMessages(again, again.addAccount("big@pellam.test", "pw"), g);
    EXPECT_EQ(again.account("big@pellam.test")->folder("Inbox")->window(777, 1)[0]->subject,
              inbox.window(777, 1)[0]->subject);
}

}  // namespace
}  // namespace pellam::testservice
