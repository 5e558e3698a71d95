// What the maker's sign-in and mail web services answer, without the HTTP
// around it: sign-in sessions, the controller's actions, uploads and
// downloads over one Mailbox. The HTTPS front (TestService) calls these; tests
// may call them directly as plain request -> reply functions.
//
// Not thread-safe: the caller holds one lock around every call.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Mailbox.h"
#include "ProtocolRules.h"

namespace pellam::testservice {

// Error codes of the envelope that the double uses for its own refusals.
// The client only tells 0, 401 and 550 apart from "any other".
inline constexpr int kErrorCookie = 401;
inline constexpr int kErrorNotFound = 2;   // folder, message, upload or part unknown
inline constexpr int kErrorBadParams = 4;  // params missing, of the wrong kind or too many ids
inline constexpr int kErrorUnknownAction = 9;
inline constexpr std::size_t kMaxMidsPerRequest = 10000;

// Sign-in status codes the double answers with.
inline constexpr int kStatusAuthError = 100;      // bad source id or unknown token
inline constexpr int kStatusInvalidLogin = 1212;  // unknown user or wrong password

struct SignInReply {
    std::string body;
    std::vector<std::string> setCookies;  // Set-Cookie header values
};

struct Session {
    std::string email;  // the account
    std::string token;
    std::string q, t, crumb;
    std::string wssid;
    bool expired = false;
};

class MailService {
  public:
    MailService(std::string mailHost, std::string cookieDomain, int port);

    Mailbox& mailbox() { return mailbox_; }
    const ProtocolRules& rules() const { return rules_; }
    void setRules(const ProtocolRules& rules) { rules_ = rules; }
    void setPort(int port) { port_ = port; }

    // "/config/pwtoken_get": query values already decoded.
    SignInReply tokenRequest(const std::string& src, const std::string& login, const std::string& password);
    // "/config/pwtoken_login".
    SignInReply cookieRequest(const std::string& src, const std::string& token);

    // The session the cookies belong to; none when they are unknown or expired.
    const Session* sessionForCookies(const std::vector<std::pair<std::string, std::string>>& cookies) const;
    // Makes every current Q/T pair (of one account, or of all when empty)
    // rejected from now on; the sign-in token stays good for a refresh.
    void expireCookies(const std::string& email = {});
    // Makes the tokens of an account (or all) unknown, so a refresh fails too.
    void revokeTokens(const std::string& email = {});
    const std::vector<Session>& sessions() const { return sessions_; }

    // One controller action for a signed-in account; answers the envelope.
    nlohmann::json handleAction(const Session& session, const std::string& action,
                                const nlohmann::json& params);

    // "/zp/upload": stores the file and answers its id.
    std::string upload(const std::string& email, const std::string& name, const std::string& contentType,
                       const std::string& data);
    // Downloads by the attachment's service id.
    const StoredAttachment* attachment(const std::string& email, const std::string& id);

    // The addresses the service gives out; they name the host and port the
    // client reached it under.
    std::string downloadUri(const StoredAttachment& a) const;
    std::string thumbnailUrl(const StoredAttachment& a) const;

  private:
    // Makes every Q/T pair the account holds rejected from now on (the
    // "retire-cookies" rule, at each cookie request).
    void retirePairs(const std::string& email);

    nlohmann::json ok(const Session& s, nlohmann::json data) const;
    nlohmann::json error(const Session& s, int code, const std::string& text) const;

    nlohmann::json getUserInfo(const Session& s, Account& a);
    nlohmann::json listMessages(const Session& s, Account& a, const nlohmann::json& p, bool checkMail);
    nlohmann::json getMessage(const Session& s, Account& a, const nlohmann::json& p);
    nlohmann::json searchMessages(const Session& s, Account& a, const nlohmann::json& p);
    nlohmann::json moveMessage(const Session& s, Account& a, const nlohmann::json& p);
    nlohmann::json flagMessage(const Session& s, Account& a, const nlohmann::json& p);
    nlohmann::json deleteMessage(const Session& s, Account& a, const nlohmann::json& p);
    nlohmann::json emptyFolder(const Session& s, Account& a, const nlohmann::json& p);
    nlohmann::json send(const Session& s, Account& a, const std::string& action, const nlohmann::json& p);
    // Under singleUseUploads, forgets the uploads an accepted send or save named.
    void useUpUploads(Account& a, const std::set<std::string>& ids);
    nlohmann::json syncContacts(const Session& s, Account& a, const nlohmann::json& p);
    nlohmann::json pushSubscription(const Session& s, Account& a, const nlohmann::json& p, bool subscribe);

    nlohmann::json container(const Message& m) const;
    nlohmann::json minfoRow(const Message& m, const std::string& sourceFid, const nlohmann::json& flagBits,
                            bool withBody) const;

    Mailbox mailbox_;
    ProtocolRules rules_;
    std::string mailHost_;
    std::string cookieDomain_;
    int port_;
    std::vector<std::pair<std::string, std::string>> tokens_;  // token -> account
    std::vector<Session> sessions_;
};

// The meta (column -> index) of the tables the double sends.
const nlohmann::json& folderMeta();
const nlohmann::json& messageMeta(bool withBody);
// Flag bits the double uses when the client names none.
const nlohmann::json& defaultFlagBits();

}  // namespace pellam::testservice
