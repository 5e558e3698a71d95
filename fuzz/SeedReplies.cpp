// Writes seed inputs for the fuzz targets from the test service's own replies
// to the demo mailbox: sign-in answers, cookie answers and the envelopes of
// every action the engine sends. Usage: pellam-fuzz-seeds <corpus folder>.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MailService.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace pellam::testservice;

namespace {

// Set once in main before the first write, since each seed's folder is resolved under it.
fs::path root;

// Everything but letters, digits and hyphens in the name becomes an underscore, so a message id
// holding a slash cannot lead out of the folder: "GetMessage-a/b" is stored as
// "service-GetMessage-a_b". Names that differ only in replaced characters share one file, and the
// later write wins.
void write(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path folder = root / target;
    fs::create_directories(folder);
    std::string file = "service-" + name;
    for (char& c : file)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    // Binary mode and the string's own length keep CRLF pairs and NUL bytes exactly as the fuzz
    // target must see them.
    std::ofstream(folder / file, std::ios::binary) << bytes;
}

std::string joined(const std::vector<std::string>& values, const std::string& separator) {
    std::string out;
    for (const auto& v : values) out += (out.empty() ? "" : separator) + v;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <corpus folder>\n";
        return 2;
    }
    root = argv[1];
    MailService service("mail.pellam.test", ".pellam.test", 4443);
    loadFixtureFile(service.mailbox(), std::string(PELLAM_TEST_SERVICE_FIXTURES) + "/demo.json");

    const auto granted = service.tokenRequest("ziosemail", "alex@pellam.test", "secret");
    write("signin_token", "granted", granted.body);
    write("signin_token", "wrong-password", service.tokenRequest("ziosemail", "alex@pellam.test", "x").body);
    write("signin_token", "wrong-source", service.tokenRequest("other", "alex@pellam.test", "secret").body);

    // The token runs from the first "=" to the next CRLF. In "0\r\nziosemail=abc\r\n" the "=" is
    // at 12, so at is 13, the CRLF is at 16 and three characters are taken.
    const auto at = granted.body.find('=') + 1;
    const std::string token = granted.body.substr(at, granted.body.find("\r\n", at) - at);
    const auto cookies = service.cookieRequest("ziosemail", token);
    // The header folded as the client reads it, after a NUL that ends the body.
    write("cookie_crumb", "granted", cookies.body + '\0' + joined(cookies.setCookies, ", "));
    // Without a NUL the cookie target adds no Set-Cookie header, so this seed leaves it the body
    // alone.
    write("cookie_crumb", "body-only", cookies.body);
    write("cookie_crumb", "unknown-token", service.cookieRequest("ziosemail", "nope").body);

    // Byte 0 picks the URL that answered (0: the mail host, 1: the sign-in host).
    write("set_cookie", "mail-host", std::string(1, '\0') + joined(cookies.setCookies, "\n"));
    // Collects the body's lines from the first "Q=" line to the end, one header value per line.
    // start rests on the newline before a line, and the copy keeps the newline after it:
    // "x\nQ=1\nT=2\n" gives "Q=1\nT=2\n". A newline that ends the body stops the loop.
    std::string bodyLines;
    for (std::size_t start = cookies.body.find("\nQ="); start != std::string::npos;) {
        const auto end = cookies.body.find('\n', start + 1);
        bodyLines += cookies.body.substr(start + 1, end - start);
        start = end == std::string::npos || end + 1 >= cookies.body.size() ? std::string::npos : end;
    }
    write("set_cookie", "signin-host", std::string(1, '\1') + bodyLines);

    // back() needs at least one session, so the sign-in requests above must come first.
    const Session session = service.sessions().back();
    const json inboxState = {{"fids", {"Inbox", "Sent", "Gone"}}, {"mids", {{"gone-mid", 4}}}};
    // A list of pairs and not a map, because CheckMail appears twice and the order gives the file
    // numbers.
    const std::vector<std::pair<std::string, json>> actions = {
        {"GetUserInfo", json::object()},
        {"CheckMail", {{"fid", "Inbox"}, {"numMid", 50}, {"numInfo", 25}}},
        {"CheckMail", {{"fid", "Inbox"}, {"numMid", 50}, {"numInfo", 25}, {"state", inboxState}}},
        {"ListMessages", {{"fid", "Inbox"}, {"startInfo", 1}, {"numInfo", 2}, {"fetchMsgBody", true}}},
        {"GetMessage", {{"fid", "Inbox"}, {"mid", "missing"}}},
        {"SearchMessages", {{"query", "pellam"}, {"numInfo", 10}}},
        {"MoveMessage", {{"fid", "Inbox"}, {"destFid", "Trash"}, {"mid", json::array()}}},
        {"NoSuchAction", json::object()},
    };
    // The number keeps repeated actions apart: the two CheckMail replies become 1-CheckMail and
    // 2-CheckMail.
    int n = 0;
    for (const auto& [action, params] : actions) {
        write("reply_envelope", std::to_string(n++) + "-" + action,
              service.handleAction(session, action, params).dump());
    }
    // A message fetched by its real id, with its attachments.
    const json list = service.handleAction(session, "ListMessages", {{"fid", "Inbox"}, {"numMid", 5}});
    for (const auto& mid : list["data"]["msgList"]["mids"])
        write("reply_envelope", "GetMessage-" + mid.get<std::string>(),
              service.handleAction(session, "GetMessage", {{"fid", "Inbox"}, {"mid", mid}}).dump());
    return 0;
}
