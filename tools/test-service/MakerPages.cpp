/*
 * Builds small HTML pages for unlocking an account, asking for password recovery, help and
 * browsing, and applies the posted forms to the Mailbox. Showing the unlock form stores a fresh
 * challenge in challenges_, which the matching post consumes. A refused post answers with the same
 * form and a notice; an accepted one clears the lock or records the request, then redirects with
 * the account's primary address in solvedFor.
 */
#include "MakerPages.h"

#include <algorithm>
#include <cctype>

#include "Text.h"

namespace pellam::testservice {

namespace {

// Both strings go into the markup as they are, so callers have to pass text that is already valid
// HTML.
std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width\"><title>" +
           title + "</title></head><body><h1>" + title + "</h1>" + body + "</body></html>\n";
}

// Empty text gives no element at all, so a form's first showing has no "notice" id to find.
std::string notice(const std::string& text) {
    return text.empty() ? "" : "<p id=\"notice\">" + text + "</p>";
}

std::string valueOf(const std::map<std::string, std::string>& form, const std::string& key) {
    auto it = form.find(key);
    return it == form.end() ? "" : it->second;
}

PageReply redirect(const std::string& location, const std::string& account) {
    PageReply r;
    r.status = 302;
    r.location = location;
    r.body = page("Moved", "<a href=\"" + location + "\">Continue</a>");
    r.solvedFor = account;
    return r;
}

}  // namespace

PageReply MakerPages::unlockPage() {
    return unlockForm("");
}

// Each showing, also one after a refusal, adds its own challenge, so forms open side by side can
// be solved independently.
PageReply MakerPages::unlockForm(const std::string& text) {
    const std::string id = randomHex(8);
    // Letters only, so the word reads the same wherever it is typed.
    std::string word;
    // Maps the digits 0-9 to a-j and a-f to k-p: "3f0a" becomes "dpak".
    for (char c : randomHex(4)) word += static_cast<char>('a' + (c >= 'a' ? c - 'a' + 10 : c - '0'));
    challenges_[id] = word;
    PageReply r;
    r.body = page("Unlock your account",
                  notice(text) +
                      "<form id=\"unlock\" method=\"post\" action=\"/unlock\">"
                      "<p><label>Account <input id=\"login\" name=\"login\"></label></p>"
                      "<p>Type the word <b id=\"challenge\">" +
                      word +
                      "</b></p>"
                      "<p><input id=\"answer\" name=\"answer\"></p>"
                      "<input type=\"hidden\" id=\"challenge-id\" name=\"challenge\" value=\"" +
                      id +
                      "\">"
                      "<p><button id=\"send\" type=\"submit\">Unlock</button></p></form>");
    return r;
}

PageReply MakerPages::solveUnlock(Mailbox& mailbox, const std::map<std::string, std::string>& form) {
    auto challenge = challenges_.find(valueOf(form, "challenge"));
    // Has to be worked out before the erase, which invalidates the iterator.
    const bool answered = challenge != challenges_.end() && challenge->second == valueOf(form, "answer");
    // Spends the challenge whether the answer was right or wrong, and also when the account then
    // turns out to be unknown, so an id gets one try.
    if (challenge != challenges_.end()) challenges_.erase(challenge);
    if (!answered) return unlockForm("That was not the word. Try this one.");
    Account* account = mailbox.accountForLogin(valueOf(form, "login"));
    if (!account) return unlockForm("There is no such account.");
    // Lifts the lock only; the password is neither asked for nor changed.
    account->lockedStatus = 0;
    return redirect(mobilePortalUrl_, account->email);
}

PageReply MakerPages::forgotPage() const {
    return forgotForm("");
}

PageReply MakerPages::forgotForm(const std::string& text) const {
    PageReply r;
    r.body = page("Forgot your password?",
                  notice(text) +
                      "<form id=\"forgot\" method=\"post\" action=\"/forgot\">"
                      "<p><label>Account <input id=\"login\" name=\"login\"></label></p>"
                      "<p><button id=\"send\" type=\"submit\">Send me a link</button></p></form>"
                      "<p><a id=\"help\" href=\"/help\">Help</a></p>");
    return r;
}

PageReply MakerPages::sendRecovery(Mailbox& mailbox, const std::map<std::string, std::string>& form) {
    Account* account = mailbox.accountForLogin(valueOf(form, "login"));
    if (!account) return forgotForm("There is no such account.");
    // Adds one entry per accepted request, so asking twice lists the account twice. A login by
    // alias is recorded under the primary address, and a lock on the account stays.
    recoveryMails_.push_back(account->email);
    return redirect(homePageUrl_, account->email);
}

PageReply MakerPages::helpPage() const {
    PageReply r;
    r.body = page("Help", "<p>Ask the maker.</p>");
    return r;
}

namespace {

// What the page's own script can read of its cookies: their names, sorted.
constexpr const char* kBrowseScriptCookies =
    "<p id=\"script-cookies\"></p><script>document.getElementById('script-cookies').textContent = "
    "document.cookie.split('; ').map(function (c) { return c.split('=')[0]; })"
    ".filter(function (n) { return n; }).sort().join(' ');</script>";
// Two addresses, a copy, a subject and a two-line body (as written in the
// attribute).
constexpr const char* kBrowseMailLink =
    "mailto:help@pellam.test,desk@pellam.test?cc=boss@pellam.test&amp;subject=Browse%20help"
    "&amp;body=Line%201%0D%0ALine%202";

}  // namespace

// Lists cookie names without their values. "Q=1; T=2; b@d=3" is cut at the semicolons and gives "Q
// T", because "b@d" fails the token test. A name sent twice is listed twice.
PageReply MakerPages::browsePage(const std::string& cookieHeader) const {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < cookieHeader.size()) {
        std::size_t end = cookieHeader.find(';', start);
        if (end == std::string::npos) end = cookieHeader.size();
        std::string pair = cookieHeader.substr(start, end - start);
        // For a blank pair find_first_not_of gives npos, so the erase empties it and the token
        // test drops it.
        pair.erase(0, pair.find_first_not_of(' '));
        const std::string name = pair.substr(0, pair.find('='));
        // Names are tokens; anything else is not shown, so nothing a
        // request sends can add markup to the page.
        const bool token = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            // The cast is needed because isalnum is undefined for negative values, which bytes
            // above 127 become where char is signed.
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
        });
        if (token) names.push_back(name);
        start = end + 1;
    }
    // The page's script sorts and joins its names the same way, so the two paragraphs can be
    // compared: an HttpOnly cookie shows in this one but not in the script's.
    std::sort(names.begin(), names.end());
    std::string listed;
    for (const std::string& name : names) listed += (listed.empty() ? "" : " ") + name;
    PageReply r;
    // The links differ in where they lead: /help in place, in a new window or in a frame, and
    // file, zvmail, mailto and tel addresses that whatever shows the page has to handle.
    r.body = page("Browse", "<p id=\"cookies\">" + listed + "</p>" + kBrowseScriptCookies +
                                "<p><a id=\"help\" href=\"/help\">Help</a> "
                                "<a id=\"file\" href=\"file:///etc/hostname\">A file</a> "
                                "<a id=\"app\" href=\"zvmail://inbox\">An app</a></p>"
                                "<p><a id=\"mail\" href=\"" +
                                kBrowseMailLink +
                                "\">Write</a> <a id=\"phone\" href=\"tel:+15555550100\">Call</a> "
                                "<a id=\"new-window\" href=\"/help\" target=\"_blank\">Help apart</a> "
                                "<button id=\"add-frame\" onclick=\"var f = document.createElement('iframe');"
                                " f.src = '/help'; document.body.appendChild(f)\">A frame</button></p>");
    return r;
}

}  // namespace pellam::testservice
