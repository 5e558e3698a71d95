/*
 * Plays a mail web service over in-memory accounts: a password buys a token, the token buys a pair
 * of cookies, and the cookies find the Session under which JSON actions run. handleAction looks up
 * the session's account and passes it to one handler per action, or to one shared by several; the
 * helpers report bad input by throwing Refusal, which handleAction turns into an error envelope,
 * so they must run inside its try block. Handlers share the mailbox and the protocol rules, which
 * switch between variants of the reply format and behaviour. Uploads and attachment lookups go
 * around handleAction and report failure through their return values.
 */
#include "MailService.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "Text.h"

namespace pellam::testservice {

using nlohmann::json;

namespace {

// Both sign-in steps require this as src, and the token reply also uses it as the name in front of
// the token.
constexpr const char* kSourceId = "ziosemail";
// Compared as it stands, in percent-encoded form, with the fid a client sends; search replies hand
// it out in the same form.
constexpr const char* kSearchFid = "%40S%40Search";

// Refusals inside an action handler travel as this and become an error envelope.
struct Refusal {
    int code;
    std::string text;
};

// Being noreturn lets callers use a value right after the check that would have refused it,
// without an else branch.
[[noreturn]] void refuse(int code, std::string text) {
    throw Refusal{code, std::move(text)};
}

// A missing key and a p that is not an object both give null, so lookups can be chained, as in
// member(member(msg, "from"), "name"), with one check at the end. The result refers into p or to
// the static null, so p must outlive it.
const json& member(const json& p, const char* key) {
    static const json kNull;
    if (!p.is_object()) return kNull;
    auto it = p.find(key);
    return it == p.end() ? kNull : *it;
}

// An empty string is refused just like a missing or non-string value, so callers can rely on
// getting text.
std::string requireString(const json& p, const char* key) {
    const json& v = member(p, key);
    if (!v.is_string() || v.get<std::string>().empty())
        refuse(kErrorBadParams, std::string("Missing ") + key);
    return v.get<std::string>();
}

// A missing value means 0, while a negative number or a fraction is refused. The sign is checked
// as a signed number first, because converting -1 straight to size_t would give a huge count.
std::size_t count(const json& p, const char* key) {
    const json& v = member(p, key);
    if (v.is_null()) return 0;
    if (!v.is_number_integer() || v.get<long long>() < 0) refuse(kErrorBadParams, std::string("Bad ") + key);
    return v.get<std::size_t>();
}

// The whole list is checked before the caller sees any of it, so one bad entry refuses the request
// before a message is touched. Duplicates are kept and left to the handlers.
std::vector<std::string> requireMids(const json& p) {
    const json& v = member(p, "mid");
    if (!v.is_array() || v.empty()) refuse(kErrorBadParams, "mid must be a non-empty array");
    if (v.size() > kMaxMidsPerRequest) refuse(kErrorBadParams, "Too many mids");
    std::vector<std::string> mids;
    for (const auto& m : v) {
        if (!m.is_string()) refuse(kErrorBadParams, "mid must hold strings");
        mids.push_back(m.get<std::string>());
    }
    return mids;
}

// Refuses instead of returning null, so a handler can use the folder directly. Where an unknown
// folder is acceptable, the code calls a.folder itself.
Folder& requireFolder(Account& a, const std::string& fid) {
    Folder* f = a.folder(fid);
    if (!f) refuse(kErrorNotFound, "No such folder: " + fid);
    return *f;
}

json addressJson(const Address& a) {
    return {{"email", a.email}, {"name", a.name}};
}

json addressList(const std::vector<Address>& list) {
    // Starting from an explicit array makes an empty list come out as [] rather than null.
    json out = json::array();
    for (const auto& a : list) out.push_back(addressJson(a));
    return out;
}

// A missing list counts as empty, but one bad recipient refuses the whole request. key serves only
// the error text. A recipient without a name gets an empty one, while a name of another type is
// refused.
std::vector<Address> addressesFrom(const json& v, const char* key) {
    std::vector<Address> out;
    if (v.is_null()) return out;
    if (!v.is_array()) refuse(kErrorBadParams, std::string(key) + " must be an array");
    for (const auto& e : v) {
        const json& email = member(e, "email");
        if (!email.is_string() || email.get<std::string>().empty())
            refuse(kErrorBadParams, std::string("A recipient in ") + key + " has no email");
        const json& name = member(e, "name");
        if (!name.is_null() && !name.is_string()) refuse(kErrorBadParams, "A recipient name is not a string");
        out.push_back({email.get<std::string>(), name.is_string() ? name.get<std::string>() : ""});
    }
    return out;
}

// The order must match folderMeta, which tells clients where each column is. searchMessages builds
// a row of this shape by hand for its results, so a new column has to be added there as well.
json folderRow(const Folder& f) {
    return json::array({f.fid(), f.name(), f.unread(), f.count(), f.size(), f.system() ? 1 : 0});
}

// The client's map (name -> bit) over the double's default, checked.
json flagBitsFrom(const json& p) {
    json bits = defaultFlagBits();
    const json& given = member(p, "flagBits");
    if (given.is_null()) return bits;
    if (!given.is_object()) refuse(kErrorBadParams, "flagBits must be an object");
    for (const auto& [name, bit] : given.items()) {
        // Unknown names are skipped before their bit is looked at, so an odd value under an
        // unknown name does no harm.
        if (!bits.contains(name)) continue;
        // The flags are packed into 32 bits, so 31 is the highest position encodeFlags can shift
        // to.
        if (!bit.is_number_integer() || bit.get<long long>() < 0 || bit.get<long long>() > 31)
            refuse(kErrorBadParams, "flagBits holds a bad bit for " + name);
        bits[name] = bit;
    }
    return bits;
}

// Packs the flags at the positions in bits, which must hold all five names, as at() throws
// otherwise. With the default positions a read and flagged message gives 4 + 2 = 6; with the
// service's own positions, 7 and 9, it gives 128 + 512 = 640. Values are therefore comparable only
// when made with the same map.
std::uint32_t encodeFlags(const Message& m, const json& bits) {
    auto bit = [&](const char* name, bool on) { return on ? (1u << bits.at(name).get<unsigned>()) : 0u; };
    return bit("isReplied", m.replied) | bit("isFlagged", m.flagged) | bit("isRead", m.read) |
           bit("isForwarded", m.forwarded) | bit("hasAttachment", !m.attachments.empty());
}

// The client's "mid -> state bits" object, checked.
std::map<std::string, std::uint32_t> stateFrom(const json& v) {
    std::map<std::string, std::uint32_t> out;
    if (v.is_null()) return out;
    if (!v.is_object()) refuse(kErrorBadParams, "state mids must be an object");
    for (const auto& [mid, bits] : v.items()) {
        if (!bits.is_number_integer() || bits.get<long long>() < 0)
            refuse(kErrorBadParams, "Bad state bits for " + mid);
        out[mid] = bits.get<std::uint32_t>();
    }
    return out;
}

// Only the haystack is lowered here, so the caller must pass a needle that is already lowercase.
// An empty needle would match everything; searchMessages rules that out by requiring a query.
bool contains(const std::string& haystack, const std::string& needleLower) {
    return lowercase(haystack).find(needleLower) != std::string::npos;
}

bool anyAddressContains(const std::vector<Address>& list, const std::string& q) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Address& a) { return contains(a.email, q) || contains(a.name, q); });
}

// Whole seconds, so messages sent within the same second carry equal times and a sort by time has
// to cope with ties.
double now() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

// The positions describe the rows folderRow builds, so the two must change together.
const json& folderMeta() {
    // Columns in an order of the double's own: clients must read them by name.
    static const json meta = {{"fid", 0},   {"fname", 1}, {"unread", 2},
                              {"total", 3}, {"size", 4},  {"core", 5}};
    return meta;
}

// The longer map adds one column at the end, 11, where minfoRow appends the message itself; the
// first eleven positions are the same in both. base has to be initialised before full, which
// copies it.
const json& messageMeta(bool withBody) {
    static const json base = {{"mid", 0},          {"imid", 1},          {"fromEmail", 2},    {"fromName", 3},
                              {"toEmail", 4},      {"subject", 5},       {"receivedDate", 6}, {"flags", 7},
                              {"sourceFolder", 8}, {"xapparentlyto", 9}, {"snippet", 10}};
    static const json full = [] {
        json j = base;
        j["message"] = 11;
        return j;
    }();
    return withBody ? full : base;
}

// Starting point for the client's own map in flagBitsFrom, so a client may override just some
// names. Searches use it unchanged, since they read no flagBits from the request.
const json& defaultFlagBits() {
    static const json bits = {
        {"isReplied", 0}, {"isFlagged", 1}, {"isRead", 2}, {"isForwarded", 3}, {"hasAttachment", 4}};
    return bits;
}

// mailHost_ and port_ go into thumbnail links, cookieDomain_ into the attributes of the cookies
// handed out.
MailService::MailService(std::string mailHost, std::string cookieDomain, int port)
    : mailHost_(std::move(mailHost)), cookieDomain_(std::move(cookieDomain)), port_(port) {}

// ---------------------------------------------------------------- sign-in

SignInReply MailService::tokenRequest(const std::string& src, const std::string& login,
                                      const std::string& password) {
    // Replies are plain text with the status on the first line; success adds a second line with
    // the token. Refusals travel in that status too, not as a thrown Refusal, because sign-in does
    // not pass through handleAction.
    if (src != kSourceId) return {std::to_string(kStatusAuthError) + "\r\n", {}};
    // An unknown login and a wrong password give the same status, so the reply does not tell which
    // of the two was wrong.
    Account* a = mailbox_.accountForLogin(login);
    if (!a || a->password != password) return {std::to_string(kStatusInvalidLogin) + "\r\n", {}};
    // Only the right password learns that the account is locked.
    if (a->lockedStatus != 0) return {std::to_string(a->lockedStatus) + "\r\n", {}};
    std::string token = randomHex(24);
    // The token is tied to the account's email, not to the login typed, so different logins of one
    // account lead to the same sessions. Earlier tokens stay valid until revokeTokens removes
    // them.
    tokens_.emplace_back(token, a->email);
    return {"0\r\n" + std::string(kSourceId) + "=" + token + "\r\n", {}};
}

// Exchanges a token for a new Q and T pair plus a crumb. The token is looked up and not used up,
// so a client can come back with it for new cookies until it is revoked. Lines end in "\n" here,
// whereas tokenRequest ends them in "\r\n".
SignInReply MailService::cookieRequest(const std::string& src, const std::string& token) {
    auto it = std::find_if(tokens_.begin(), tokens_.end(), [&](const auto& t) { return t.first == token; });
    if (src != kSourceId || token.empty() || it == tokens_.end())
        return {std::to_string(kStatusAuthError) + "\n", {}};
    Session s;
    s.email = it->second;
    s.token = token;
    // Cookie values carry "=" and "&" as the real ones do.
    s.q = "v=1&n=" + randomHex(12) + "&l=" + randomHex(4);
    s.t = "z=" + randomHex(16) + "&a=QQ";
    s.crumb = randomHex(8);
    s.wssid = randomHex(6);
    const std::string attrs = "; path=/; domain=" + cookieDomain_;
    SignInReply reply;
    reply.body = "0\ncrumb=" + s.crumb + "\n";
    if (rules_.cookiesInBody) reply.body += "Q=" + s.q + attrs + "\nT=" + s.t + attrs + "\n";
    // These values are not kept in the Session, and sessionForCookies looks at Q and T only, so
    // they serve to fill out the reply.
    for (const char* name : {"B", "F", "PH", "AO", "SSL"})
        reply.body += std::string(name) + "=" + randomHex(5) + attrs + "\n";
    // The loop runs over pointers to the two values and tells them apart by address, so it would
    // pick the right name even if both held the same text.
    for (const auto* c : {&s.q, &s.t})
        reply.setCookies.push_back((c == &s.q ? "Q=" : "T=") + *c + "; Domain=" + cookieDomain_ +
                                   "; Path=/; Secure");
    // A sign-in and a refresh are the same request: either retires what the
    // account held before.
    if (rules_.retireCookiesOnRefresh) retirePairs(s.email);
    // Added after the older pairs are retired, or the new session would be expired together with
    // them. The move empties s, so the reply has to be finished by now.
    sessions_.push_back(std::move(s));
    return reply;
}

// Marks the account's sessions as expired but keeps them in the list; sessionForCookies skips
// them. Emails are compared without regard to case.
void MailService::retirePairs(const std::string& email) {
    for (auto& earlier : sessions_)
        if (lowercase(earlier.email) == lowercase(email)) earlier.expired = true;
}

// Q and T must both match the same live session; a Q from one sign-in with a T from another finds
// nothing. Repeated cookie names are allowed, since each Q is tried against each T. The result
// points into sessions_ and is null when no pair fits.
const Session* MailService::sessionForCookies(
    const std::vector<std::pair<std::string, std::string>>& cookies) const {
    for (const auto& [name, value] : cookies) {
        if (name != "Q") continue;
        for (const auto& s : sessions_) {
            if (s.expired || s.q != value) continue;
            for (const auto& [n2, v2] : cookies)
                if (n2 == "T" && v2 == s.t) return &s;
        }
    }
    return nullptr;
}

// An empty email expires the sessions of every account. Tokens are left alone, so a client can
// still get a new pair through cookieRequest, which allows testing a refresh separately from a
// full sign-in.
void MailService::expireCookies(const std::string& email) {
    for (auto& s : sessions_)
        if (email.empty() || lowercase(s.email) == lowercase(email)) s.expired = true;
}

// The counterpart to expireCookies: the tokens are erased, with an empty email meaning every
// account, but cookies already handed out keep working until they expire.
void MailService::revokeTokens(const std::string& email) {
    std::erase_if(tokens_,
                  [&](const auto& t) { return email.empty() || lowercase(t.second) == lowercase(email); });
}

// ---------------------------------------------------------------- envelope

json MailService::ok(const Session& s, json data) const {
    // Successful and refused replies both carry the session's wssid, so a client can read it from
    // either.
    return {{"errorCode", 0}, {"wssid", s.wssid}, {"data", std::move(data)}};
}

json MailService::error(const Session& s, int code, const std::string& text) const {
    // data is present as an empty object, so a client that reaches into it before looking at
    // errorCode finds the usual shape.
    return {{"errorCode", code}, {"errorString", text}, {"wssid", s.wssid}, {"data", json::object()}};
}

// The account is looked up again on each request, because a session can outlive it. Each path ends
// in an envelope or in refuse, including an unknown action. Nothing undoes what a handler changed
// before it threw, so checks belong ahead of changes.
json MailService::handleAction(const Session& session, const std::string& action, const json& params) {
    Account* a = mailbox_.account(session.email);
    if (!a) return error(session, kErrorCookie, "Account no longer exists");
    try {
        // An array gets past this check, but member finds nothing in it, so actions with required
        // fields refuse it as missing them.
        if (!params.is_object() && !params.is_array()) refuse(kErrorBadParams, "params is not JSON");
        if (action == "GetUserInfo") return getUserInfo(session, *a);
        if (action == "CheckMail") return listMessages(session, *a, params, true);
        if (action == "ListMessages") return listMessages(session, *a, params, false);
        if (action == "GetMessage") return getMessage(session, *a, params);
        if (action == "SearchMessages") return searchMessages(session, *a, params);
        if (action == "MoveMessage") return moveMessage(session, *a, params);
        if (action == "FlagMessage") return flagMessage(session, *a, params);
        if (action == "DeleteMessage") return deleteMessage(session, *a, params);
        if (action == "EmptyFolder") return emptyFolder(session, *a, params);
        // These four share validation and message building; send uses the action name again to
        // check the type and to choose between storing a draft and delivering.
        if (action == "SendMessage" || action == "Reply" || action == "Forward" || action == "SaveMessage")
            return send(session, *a, action, params);
        if (action == "SyncContacts") return syncContacts(session, *a, params);
        if (action == "SubscribePushNotification") return pushSubscription(session, *a, params, true);
        if (action == "UnsubscribePushNotification") return pushSubscription(session, *a, params, false);
        refuse(kErrorUnknownAction, "Unknown action: " + action);
    } catch (const Refusal& r) {
        return error(session, r.code, r.text);
    } catch (const json::exception& e) {
        // Catches what the JSON library throws, for instance on reading a value as the wrong type,
        // so that malformed input ends in an error reply and not in an exception for the caller.
        return error(session, kErrorBadParams, e.what());
    }
}

// ---------------------------------------------------------------- actions

json MailService::getUserInfo(const Session& s, Account& a) {
    // An explicit array, so an account without sending addresses reports [] rather than null.
    json froms = json::array();
    for (const auto& f : a.sendingAddresses)
        froms.push_back({{"email", f.email}, {"name", f.name}, {"replyTo", f.replyTo}});
    return ok(s, {{"em", a.email},
                  {"l", a.login},
                  {"f", a.farm},
                  {"hasBrellix", a.hasBrellix},
                  {"as", a.attachmentServer},
                  {"pn", a.displayName},
                  {"name", {{"first", a.firstName}, {"last", a.lastName}}},
                  {"intl", a.intl},
                  {"allFroms", froms}});
}

// The full form of a message, used by getMessage and by minfoRow when bodies are asked for.
// Attachments are listed with links and sizes, not with their data, which a client fetches
// separately through the id in the link.
json MailService::container(const Message& m) const {
    json attach = json::array();
    for (const auto& at : m.attachments) {
        json e = {{"pid", at.pid},          {"name", at.name}, {"origLink", downloadUri(at)},
                  {"size", at.data.size()}, {"type", at.type}, {"subtype", at.subtype}};
        // Only images get a thumbnail link; for other types the member is absent rather than
        // empty.
        if (at.type == "image") e["thumbLink"] = thumbnailUrl(at);
        attach.push_back(std::move(e));
    }
    json header = {
        {"subject", m.subject}, {"from", json::array({addressJson(m.from)})}, {"to", addressList(m.to)}};
    // Empty lists are left out, as a missing member tells the client "none".
    if (!m.cc.empty()) header["cc"] = addressList(m.cc);
    if (!m.bcc.empty()) header["bcc"] = addressList(m.bcc);
    if (!m.replyTo.empty()) header["replyto"] = addressList(m.replyTo);
    return {{"mid", m.mid},
            {"content-type", m.contentType},
            {"body", m.body},
            {"attach", attach},
            {"header", header}};
}

json MailService::minfoRow(const Message& m, const std::string& sourceFid, const json& flagBits,
                           bool withBody) const {
    // Values must stay in the order messageMeta gives. toEmail holds just the first recipient, or
    // "" when there is none, and the snippet column is an object with one member, not a bare
    // string.
    json row = json::array({m.mid, m.imid, m.from.email, m.from.name, m.to.empty() ? "" : m.to.front().email,
                            m.subject, m.received, encodeFlags(m, flagBits), sourceFid, m.apparentlyTo,
                            json{{"snippet", m.snippet()}}});
    // Appended last so that it lands on index 11, the column messageMeta adds for bodies.
    if (withBody) row.push_back(container(m));
    return row;
}

namespace {

// The bit positions the double gives the flags when it chooses them itself:
// fixed, and none of them where a client would put it.
const json& serviceFlagBitPositions() {
    // Unlike the default positions throughout: a client that assumes its own positions instead of
    // reading the reply's flagBits will decode the wrong flags.
    static const json bits = {
        {"isReplied", 12}, {"isFlagged", 9}, {"isRead", 7}, {"isForwarded", 13}, {"hasAttachment", 3}};
    return bits;
}

// The bits a reply's rows use and name in its flagBits: the ones the client
// asked for, or the service's own.
json replyFlagBits(const ProtocolRules& rules, const json& asked) {
    return rules.serviceFlagBits ? serviceFlagBitPositions() : asked;
}

// Where a list or search reply's parts go: under data.msgList or right
// under data.
json listReplyData(const ProtocolRules& rules, json msgList) {
    if (rules.replyPaths == ProtocolRules::ReplyPaths::Data) return msgList;
    return {{"msgList", std::move(msgList)}};
}

// The state mids a list reply names as deleted.
json deletedStateMids(const ProtocolRules& rules, const Mailbox& mailbox, const Folder& folder,
                      const std::map<std::string, std::uint32_t>& state, const json& windowMids) {
    // Say the state names a, b and c, the folder holds a and b, c was never issued and the
    // requested window shows only a. AllMissing reports c, Issued reports nothing, and Window
    // reports b and c, even though b still exists.
    std::set<std::string> inWindow;
    for (const auto& mid : windowMids) inWindow.insert(mid.get<std::string>());
    json deleted = json::array();
    for (const auto& [mid, bits] : state) {
        bool gone = false;
        switch (rules.deletions) {
            case ProtocolRules::Deletions::AllMissing:
                gone = !folder.find(mid);
                break;
            case ProtocolRules::Deletions::Issued:
                gone = mailbox.issued(mid) && !folder.find(mid);
                break;
            case ProtocolRules::Deletions::Window:
                gone = !inWindow.count(mid);
                break;
        }
        if (gone) deleted.push_back(mid);
    }
    return deleted;
}

}  // namespace

// Serves both actions; checkMail changes how the state is read and adds the folder comparison. Two
// independent pages are taken from the folder: startInfo and numInfo choose the messages compared
// with the state, startMid and numMid the plain list of ids. Nothing is changed, so a refusal at
// any point leaves the mailbox as it was.
json MailService::listMessages(const Session& s, Account& a, const json& p, bool checkMail) {
    const json& fidValue = member(p, "fid");
    if (!fidValue.is_null() && !fidValue.is_string()) refuse(kErrorBadParams, "fid must be a string");
    // A missing fid means the inbox. An empty string is not treated as missing here and goes to
    // the folder lookup.
    const std::string fid = fidValue.is_string() ? fidValue.get<std::string>() : "Inbox";
    Folder& folder = requireFolder(a, fid);
    // The client's own positions are kept for reading its state, while rowBits further down is
    // what the reply's rows use. The two differ when the rules let the service choose.
    const json flagBits = flagBitsFrom(p);
    // Anything but a JSON true counts as false; a wrong type is not refused here.
    const bool withBody = member(p, "fetchMsgBody").is_boolean() && member(p, "fetchMsgBody").get<bool>();
    const std::size_t startMid = count(p, "startMid"), numMid = count(p, "numMid");
    const std::size_t startInfo = count(p, "startInfo"), numInfo = count(p, "numInfo");

    const json& stateValue = member(p, "state");
    if (!stateValue.is_null() && !stateValue.is_object()) refuse(kErrorBadParams, "state must be an object");
    // CheckMail wraps the message states with the folder ids; ListMessages
    // sends the message states alone. A check's state is either empty (the
    // client holds nothing) or has both parts in their own form: a client
    // that sends half a state, or a part of the wrong kind, is told so.
    if (checkMail && stateValue.is_object() && !stateValue.empty()) {
        if (!member(stateValue, "fids").is_array()) refuse(kErrorBadParams, "state fids must be an array");
        for (const auto& f : member(stateValue, "fids"))
            if (!f.is_string()) refuse(kErrorBadParams, "state fids must hold strings");
        if (!member(stateValue, "mids").is_object()) refuse(kErrorBadParams, "state mids must be an object");
    }
    // With no state at all this ends up null, stateFrom gives an empty map, and each message in
    // the page is reported as new.
    const json& midsValue = checkMail ? member(stateValue, "mids") : stateValue;
    const auto state = stateFrom(midsValue);
    const json rowBits = replyFlagBits(rules_, flagBits);

    json added = json::array(), modified = json::array();
    // A message absent from the state is new, one whose flags differ is modified, and one with
    // equal flags is left out. With default positions, a state of 4 (read) against a message now
    // read and flagged, 6, gives a modified row. Such rows never include the body, so they are one
    // column shorter than the meta when bodies were asked for.
    for (const Message* m : folder.window(startInfo, numInfo)) {
        auto it = state.find(m->mid);
        if (it == state.end())
            added.push_back(minfoRow(*m, folder.fid(), rowBits, withBody));
        else if (it->second != encodeFlags(*m, flagBits))  // the state uses the client's positions
            modified.push_back(minfoRow(*m, folder.fid(), rowBits, false));
    }
    json mids = json::array();
    for (const Message* m : folder.window(startMid, numMid)) mids.push_back(m->mid);
    // Takes the id page built just above, because the Window rule judges the state against it.
    const json deleted = deletedStateMids(rules_, mailbox_, folder, state, mids);

    json data = listReplyData(rules_, {{"folder", {{"meta", folderMeta()}, {"info", folderRow(folder)}}},
                                       {"minfos",
                                        {{"meta", messageMeta(withBody)},
                                         {"minfo", {{"new", added}, {"mod", modified}, {"del", deleted}}}}},
                                       {"flagBits", rowBits},
                                       {"mids", mids}});
    if (checkMail) {
        std::set<std::string> known;
        // Iterating over a missing fids runs zero times, so a client without state sees each
        // folder as new.
        for (const auto& f : member(stateValue, "fids")) known.insert(f.get<std::string>());
        json updated = json::array(), fresh = json::array(), gone = json::array();
        // A folder the client already knows is sent as updated whether or not its counts changed;
        // the client is left to compare.
        for (const auto& f : a.folders) (known.count(f->fid()) ? updated : fresh).push_back(folderRow(*f));
        for (const auto& fidKnown : known)
            if (!a.folder(fidKnown)) gone.push_back(fidKnown);
        data["folderList"] = {{"meta", folderMeta()}, {"folders", updated}, {"new", fresh}, {"del", gone}};
    }
    return ok(s, std::move(data));
}

namespace {

// The folder holding a triage or fetch request's message: the folder the
// request named, or, when it named the search folder and the rules take that
// for the message's own folder, whichever folder holds the mid.
Folder* holderOf(Account& a, Folder* named, const std::string& mid) {
    // A named folder is returned without checking that it holds the mid, so callers still have to
    // look the message up and handle its absence.
    if (named) return named;
    for (auto& f : a.folders)
        if (f->find(mid)) return f.get();
    return nullptr;
}

// The folder "fid" names. The search folder holds nothing on the service:
// it is refused unless the rules take it for the message's own folder, in
// which case none is given and each mid is looked up where it lives.
Folder* namedFolder(Account& a, const json& p, bool searchFolderAsSource) {
    // A null result is not an error: it tells the caller to find each message's folder with
    // holderOf. An unknown folder is refused here and never comes back as null.
    const std::string fid = requireString(p, "fid");
    if (fid == kSearchFid) {
        if (!searchFolderAsSource) refuse(kErrorNotFound, "No such folder: " + fid);
        return nullptr;
    }
    return &requireFolder(a, fid);
}

}  // namespace

// Fetching a message leaves its read flag alone; a client marks it with FlagMessage.
json MailService::getMessage(const Session& s, Account& a, const json& p) {
    Folder* named = namedFolder(a, p, rules_.searchFolderAsSource);
    const std::string mid = requireString(p, "mid");
    Folder* folder = holderOf(a, named, mid);
    const Message* m = folder ? folder->find(mid) : nullptr;
    if (!m) refuse(kErrorNotFound, "No such message: " + mid);
    return ok(s, {{"messages", json::array({container(*m)})}});
}

// Collects the matching messages from the folders in scope, sorts them newest first and then cuts
// the two pages out of the sorted list. Counts in the reply cover all hits, not just the page
// returned.
json MailService::searchMessages(const Session& s, Account& a, const json& p) {
    // Lowered once here, as contains expects of its needle.
    const std::string query = lowercase(requireString(p, "query"));
    // A type or filter that is missing or not a string falls back to its default, whereas an
    // unknown string is refused below.
    const std::string type =
        member(p, "type").is_string() ? member(p, "type").get<std::string>() : "messages";
    const std::string filter =
        member(p, "filter").is_string() ? member(p, "filter").get<std::string>() : "all";
    static const std::set<std::string> kTypes = {"messages", "documents", "photos", "chats"};
    static const std::set<std::string> kFilters = {"all", "from", "to", "subject", "flagged", "unread"};
    if (!kTypes.count(type)) refuse(kErrorBadParams, "Bad search type " + type);
    if (!kFilters.count(filter)) refuse(kErrorBadParams, "Bad search filter " + filter);
    const bool withBody = member(p, "fetchMsgBody").is_boolean() && member(p, "fetchMsgBody").get<bool>();
    const std::size_t startMid = count(p, "startMid"), numMid = count(p, "numMid");
    const std::size_t startInfo = count(p, "startInfo"), numInfo = count(p, "numInfo");

    // from, to and subject narrow the fields searched; flagged and unread search the same fields
    // as "all" and add a condition on the message. "to" covers Cc recipients too, and Bcc
    // recipients are not searched under any filter.
    auto matchesText = [&](const Message& m) {
        if (filter == "from") return contains(m.from.email, query) || contains(m.from.name, query);
        if (filter == "to") return anyAddressContains(m.to, query) || anyAddressContains(m.cc, query);
        if (filter == "subject") return contains(m.subject, query);
        const bool any = contains(m.subject, query) || contains(m.body, query) ||
                         contains(m.from.email, query) || contains(m.from.name, query) ||
                         anyAddressContains(m.to, query) || anyAddressContains(m.cc, query);
        if (filter == "flagged") return any && m.flagged;
        if (filter == "unread") return any && !m.read;
        return any;
    };
    // One fitting attachment is enough, so a message with a picture and a document is found under
    // both types. "chats" is accepted as a type but matches nothing, which gives an empty result
    // instead of an error.
    auto matchesType = [&](const Message& m) {
        auto hasImage = std::any_of(m.attachments.begin(), m.attachments.end(),
                                    [](const auto& x) { return x.type == "image"; });
        auto hasOther = std::any_of(m.attachments.begin(), m.attachments.end(),
                                    [](const auto& x) { return x.type != "image"; });
        if (type == "photos") return hasImage;
        if (type == "documents") return hasOther;
        return type == "messages";
    };
    // Points at messages inside the folders, which holds up because the search changes no folder
    // while the hits are in use.
    struct Hit {
        const Message* m;
        const Folder* f;
    };
    // The folder searched: the one "fid" names, unless the rules search
    // every folder; none named means every folder too.
    const json& fidValue = member(p, "fid");
    if (!fidValue.is_null() && !fidValue.is_string()) refuse(kErrorBadParams, "fid must be a string");
    const bool allScope = rules_.searchScope == ProtocolRules::SearchScope::All;
    const Folder* searched = nullptr;
    if (fidValue.is_string() && !fidValue.get<std::string>().empty()) {
        const std::string fid = fidValue.get<std::string>();
        // When every folder is searched anyway, an unknown fid is tolerated and leaves searched
        // null; otherwise it is refused. In the first case the fid matters only for the folder
        // named in the reply.
        searched = allScope ? a.folder(fid) : &requireFolder(a, fid);
    }
    const bool everyFolder = !searched || allScope;
    std::vector<Hit> hits;
    for (const auto& f : a.folders)
        if (everyFolder || f.get() == searched)
            f->forEach([&](const Message& m) {
                if (matchesType(m) && matchesText(m)) hits.push_back({&m, f.get()});
            });
    // Messages with equal times keep the order in which the folders were walked, so paging through
    // the same results stays consistent from one request to the next.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& x, const Hit& y) { return x.m->received > y.m->received; });

    const json flagBits = replyFlagBits(rules_, defaultFlagBits());
    json rows = json::array(), mids = json::array();
    std::size_t unread = 0, size = 0;
    // The counts are added up before the page tests, so they cover hits outside the page. With
    // startInfo 20 and numInfo 10, rows 20 to 29 are sent. Testing i >= startInfo first keeps the
    // unsigned subtraction from wrapping, and avoiding startInfo + numInfo means a huge count
    // cannot overflow.
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const Message& m = *hits[i].m;
        unread += m.read ? 0 : 1;
        size += m.size();
        if (i >= startInfo && i - startInfo < numInfo)
            rows.push_back(minfoRow(m, hits[i].f->fid(), flagBits, withBody));
        if (i >= startMid && i - startMid < numMid) mids.push_back(m.mid);
    }
    // The results are listed as the client's hidden search folder, or as the
    // folder searched, with the search's counts either way; each row's
    // sourceFolder says where the message really is.
    const bool namesSearched =
        rules_.searchReplyFolder == ProtocolRules::SearchReplyFolder::Searched && searched;
    const std::string fid = namesSearched ? searched->fid() : kSearchFid;
    const std::string name = namesSearched ? searched->name() : kSearchFid;
    const bool system = namesSearched ? searched->system() : true;
    // Same column order as folderRow, but with the unread count, total and size of the hits.
    const json info = json::array({fid, name, unread, hits.size(), size, system ? 1 : 0});
    // A search takes no state, so each row goes under "new" while "mod" and "del" stay empty.
    return ok(s, listReplyData(
                     rules_, {{"folder", {{"meta", folderMeta()}, {"info", info}}},
                              {"minfos",
                               {{"meta", messageMeta(withBody)},
                                {"minfo", {{"new", rows}, {"mod", json::array()}, {"del", json::array()}}}}},
                              {"flagBits", flagBits},
                              {"mids", mids}}));
}

// The reply's two lists run in parallel: the entry in newMid belongs to the one at the same index
// in mid. A message that cannot be found yields "invalid" in its place and the rest still move. A
// mid named twice moves once and is invalid the second time.
json MailService::moveMessage(const Session& s, Account& a, const json& p) {
    Folder& from = requireFolder(a, requireString(p, "fid"));
    Folder& to = requireFolder(a, requireString(p, "newFid"));
    const auto mids = requireMids(p);
    json oldMids = json::array(), newMids = json::array();
    for (const auto& mid : mids) {
        oldMids.push_back(mid);
        // Within one folder nothing moves and the id is kept. Going through remove and add would
        // hand out a new id for no change.
        if (&from == &to) {
            newMids.push_back(from.find(mid) ? mid : "invalid");
            continue;
        }
        auto m = from.remove(mid);
        if (!m) {
            newMids.push_back("invalid");
            continue;
        }
        // A message gets a new id in its new folder; its immutable id stays.
        m->mid = mailbox_.newMid();
        newMids.push_back(m->mid);
        to.add(std::move(*m));
    }
    return ok(s, {{"mid", oldMids}, {"newMid", newMids}});
}

// The folder, the mids and the flag are all checked before the loop, so a refused request changes
// nothing. Mids that are not found are skipped silently, and the empty reply does not tell the
// client about them.
json MailService::flagMessage(const Session& s, Account& a, const json& p) {
    Folder* named = namedFolder(a, p, rules_.searchFolderAsSource);
    const auto mids = requireMids(p);
    const std::string flag = requireString(p, "flag");
    if (flag != "flagged" && flag != "unflagged" && flag != "read" && flag != "unread")
        refuse(kErrorBadParams, "Bad flag " + flag);
    for (const auto& mid : mids) {
        Folder* folder = holderOf(a, named, mid);
        Message* m = folder ? folder->find(mid) : nullptr;
        if (!m) continue;
        // Sets the flag to the requested value rather than toggling it, so repeating a request is
        // harmless.
        if (flag == "flagged" || flag == "unflagged")
            m->flagged = flag == "flagged";
        else
            m->read = flag == "read";
    }
    return ok(s, json::object());
}

// Removes messages outright, without passing them through another folder. The reply names only the
// mids actually removed, so a missing one shows by its absence, and a mid listed twice is reported
// once.
json MailService::deleteMessage(const Session& s, Account& a, const json& p) {
    Folder* named = namedFolder(a, p, rules_.searchFolderAsSource);
    json deleted = json::array();
    for (const auto& mid : requireMids(p))
        if (Folder* folder = holderOf(a, named, mid); folder && folder->remove(mid)) deleted.push_back(mid);
    return ok(s, {{"mid", deleted}});
}

json MailService::emptyFolder(const Session& s, Account& a, const json& p) {
    // Any folder the account has can be emptied, and emptying one that is already empty succeeds
    // too.
    requireFolder(a, requireString(p, "fid")).clear();
    return ok(s, json::object());
}

// Handles drafts and the three ways of sending. The message is first checked and built in full,
// attachments included, and only then are folders and uploads changed, so a refusal during that
// first part leaves the account untouched.
json MailService::send(const Session& s, Account& a, const std::string& action, const json& p) {
    static const std::map<std::string, std::string> kTypes = {
        {"SendMessage", "n"}, {"Reply", "r"}, {"Forward", "f"}, {"SaveMessage", "s"}};
    const bool save = action == "SaveMessage";
    // The request states its kind twice, by action and by a letter in type, and both must agree: a
    // Reply has to carry "r".
    if (requireString(p, "type") != kTypes.at(action)) refuse(kErrorBadParams, "type does not fit " + action);
    const json& msg = member(p, "message");
    if (!msg.is_object()) refuse(kErrorBadParams, "Missing message");
    // A missing from gives null, in which requireString finds no email, so both cases are refused
    // the same way.
    const std::string fromEmail = requireString(member(msg, "from"), "email");
    if (!a.ownsAddress(fromEmail))
        refuse(kErrorBadParams, "Not a sending address of the account: " + fromEmail);
    // to must be present as an array even when empty; cc and bcc may be left out, as addressesFrom
    // treats null as no recipients.
    if (!member(msg, "to").is_array()) refuse(kErrorBadParams, "to must be an array");
    if (!member(msg, "subject").is_string()) refuse(kErrorBadParams, "Missing subject");
    const json& body = member(msg, "simplebody");
    if (!member(body, "text").is_string() || !member(body, "html").is_string())
        refuse(kErrorBadParams, "simplebody needs text and html");

    Message m;
    const json& fromName = member(member(msg, "from"), "name");
    m.from = {fromEmail, fromName.is_string() ? fromName.get<std::string>() : ""};
    m.to = addressesFrom(member(msg, "to"), "to");
    m.cc = addressesFrom(member(msg, "cc"), "cc");
    m.bcc = addressesFrom(member(msg, "bcc"), "bcc");
    // A draft may still lack recipients. For sending, one in any of the three lists is enough.
    if (!save && m.to.empty() && m.cc.empty() && m.bcc.empty()) refuse(kErrorBadParams, "No recipients");
    m.subject = member(msg, "subject").get<std::string>();
    m.body = member(body, "text").get<std::string>();
    m.contentType = "text/html";
    m.received = now();
    // Applies to the copy kept in the sender's folder; delivered copies are set back to unread
    // below.
    m.read = true;

    // Attachments are resolved before anything changes, since a draft's
    // attachments may point at the copy this save replaces.
    const json& attachments = member(body, "attachment");
    if (!attachments.is_null() && !attachments.is_array())
        refuse(kErrorBadParams, "attachment must be an array");
    // The uploads this request names; used up once it is accepted, when the
    // rules say so.
    std::set<std::string> namedUploads;
    for (const auto& e : attachments.is_array() ? attachments : json::array()) {
        const std::string ref = requireString(e, "attachment");
        StoredAttachment copy;
        if (ref.rfind("upload://", 0) == 0) {
            auto it = a.uploads.find(ref.substr(9));
            if (it == a.uploads.end() || it->second.usedUp) refuse(kErrorNotFound, "No such upload: " + ref);
            // Only noted here and not marked yet, so one request may name the same upload twice,
            // and a later refusal does not spend it.
            namedUploads.insert(it->first);
            // "image/png" becomes type "image" and subtype "png". Without a slash the whole text
            // is the type and the subtype is empty.
            const auto slash = it->second.contentType.find('/');
            copy.name = it->second.name;
            copy.type = it->second.contentType.substr(0, slash);
            copy.subtype = slash == std::string::npos ? "" : it->second.contentType.substr(slash + 1);
            copy.data = it->second.data;
        } else if (ref.rfind("message://", 0) == 0) {
            // message://<fid>/<percent-encoded mid>/<part id>
            const std::string rest = ref.substr(10);
            // The first and last slashes delimit the mid. In "Inbox/ab%2Fc/2" they are at 5 and
            // 12, so the folder is Inbox, the mid is "ab%2Fc" before decoding, and the part is 2.
            // Equal positions mean a single slash, hence a missing part.
            const auto s1 = rest.find('/'), s2 = rest.rfind('/');
            if (s1 == std::string::npos || s1 == s2)
                refuse(kErrorBadParams, "Bad attachment reference " + ref);
            // The folder id is looked up as written, and only the mid is decoded.
            Folder* f = a.folder(rest.substr(0, s1));
            const Message* src =
                f ? f->find(percentDecode(rest.substr(s1 + 1, s2 - s1 - 1), false)) : nullptr;
            const std::string pid = rest.substr(s2 + 1);
            const StoredAttachment* part = nullptr;
            if (src)
                for (const auto& x : src->attachments)
                    if (x.pid == pid) part = &x;
            if (!part) refuse(kErrorNotFound, "No such attachment part: " + ref);
            copy = *part;
            // The data is copied but the source's ids are dropped, so the new message's part does
            // not pass for the part of the message it came from.
            copy.id.clear();
            copy.pid.clear();
        } else {
            refuse(kErrorBadParams, "Bad attachment reference " + ref);
        }
        m.attachments.push_back(std::move(copy));
    }

    if (save) {
        // Looked up first because it can refuse, which must happen before uploads are spent and
        // the old draft is removed.
        Folder& drafts = requireFolder(a, "Draft");
        useUpUploads(a, namedUploads);
        const json& oldMid = member(p, "oldMid");
        // Saving again replaces the draft: the old copy goes and a new one is delivered, so the
        // client has to take over the mid in the reply. An oldMid that is no longer there is
        // ignored.
        if (oldMid.is_string()) drafts.remove(oldMid.get<std::string>());
        const Message& saved = mailbox_.deliver(drafts, std::move(m));
        return ok(s, {{"mid", saved.mid}, {"imid", saved.imid}});
    }

    // A reply or forward marks the message it answers.
    if (action != "SendMessage" && member(p, "oFid").is_string() && member(p, "oMid").is_string())
        if (Folder* of = a.folder(member(p, "oFid").get<std::string>()))
            if (Message* original = of->find(member(p, "oMid").get<std::string>()))
                (action == "Reply" ? original->replied : original->forwarded) = true;

    // Delivery to the double's own accounts: one copy per account, unread,
    // without the Bcc list.
    std::set<Account*> delivered;
    // The set holds accounts, not addresses, so someone listed in both To and Cc, or under two
    // addresses of one account, still gets a single copy. Recipients without an account here are
    // skipped without an error.
    for (const auto* list : {&m.to, &m.cc, &m.bcc})
        for (const auto& r : *list)
            if (Account* rcpt = mailbox_.accountForLogin(r.email); rcpt && delivered.insert(rcpt).second) {
                // Each recipient gets a copy of m, which therefore must not be moved away until
                // this loop is done.
                Message copy = m;
                copy.mid.clear();
                copy.imid.clear();
                copy.read = false;
                copy.bcc.clear();
                for (auto& x : copy.attachments) x.id.clear(), x.pid.clear();
                mailbox_.deliver(requireFolder(*rcpt, "Inbox"), std::move(copy));
            }
    // Comes last because it moves m. The sender's copy keeps the Bcc list that the delivered
    // copies lost.
    const Message& sent = mailbox_.deliver(requireFolder(a, "Sent"), std::move(m));
    useUpUploads(a, namedUploads);
    return ok(s, {{"mid", sent.mid}, {"imid", sent.imid}});
}

// The request must carry a contactsync object, but its content does not affect the reply, which
// holds the account's whole contact list.
json MailService::syncContacts(const Session& s, Account& a, const json& p) {
    if (!member(p, "contactsync").is_object()) refuse(kErrorBadParams, "Missing contactsync");
    return ok(s, {{"contactsync", {{"contacts", a.contacts}}}});
}

json MailService::pushSubscription(const Session& s, Account& a, const json& p, bool subscribe) {
    const std::string device = requireString(p, "deviceId");
    // Called only for the refusal when the value is missing; the results are not needed.
    requireString(p, "userEmail");
    requireString(p, "deviceType");
    // Any earlier entry for the device is dropped first, so a device has at most one subscription
    // and subscribing again replaces it. Unsubscribing an unknown device succeeds. Stored entries
    // are sure to have a deviceId, because requireString checked it before they were added.
    std::erase_if(a.pushSubscriptions, [&](const json& x) { return x["deviceId"] == device; });
    if (subscribe) a.pushSubscriptions.push_back(p);
    return ok(s, json::object());
}

// Marks uploads as used rather than erasing them, and only under the single-use rule. at() would
// throw on an unknown id, so ids must come from lookups in the same account, as send's do.
void MailService::useUpUploads(Account& a, const std::set<std::string>& ids) {
    if (!rules_.singleUseUploads) return;
    for (const auto& id : ids) a.uploads.at(id).usedUp = true;
}

// ---------------------------------------------------------------- files

std::string MailService::upload(const std::string& email, const std::string& name,
                                const std::string& contentType, const std::string& data) {
    Account* a = mailbox_.account(email);
    // An empty id stands for an unknown account; the caller has to check for it, as no Refusal is
    // thrown here.
    if (!a) return {};
    std::string id = mailbox_.newUploadId();
    // The last value is usedUp, so an upload starts out available to send. An empty content type
    // gets a generic one, which send can still split at the slash.
    a->uploads[id] = {name, contentType.empty() ? "application/octet-stream" : contentType, data, false};
    return id;
}

// Null covers both an unknown account and an unknown id. Looking only within the given account
// keeps one user's id from opening another's attachment.
const StoredAttachment* MailService::attachment(const std::string& email, const std::string& id) {
    Account* a = mailbox_.account(email);
    return a ? a->attachment(id) : nullptr;
}

// A path without host, which the client resolves against the address it already uses, whereas
// thumbnailUrl gives a full URL. The id is encoded so that it stays a single query value.
std::string MailService::downloadUri(const StoredAttachment& a) const {
    return "/zp/download?aid=" + percentEncode(a.id);
}

std::string MailService::thumbnailUrl(const StoredAttachment& a) const {
    // Handed out as http, as the real service does; the client asks over https.
    return "http://" + mailHost_ + ":" + std::to_string(port_) + "/zp/thumbnail?aid=" + percentEncode(a.id);
}

}  // namespace pellam::testservice
