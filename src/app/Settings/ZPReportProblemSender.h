// Builds and sends one problem report. The report goes over HTTPS with the
// peer's certificate checked, carries no session cookies (the report
// service needs no sign-in, and the cookies would let anyone who reads the
// report act as the user), and has the comment in its body, never in the
// URL, where proxies and server logs keep it. The body is multipart: the
// comment as the field "r", and, when the user lets logs go along, the log
// files, newest first, as one file part "debug_log.txt", cut at
// kZPReportProblemMaxLogBytes so that a long log history cannot make the
// upload unbounded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Types.h"
#include "platform/net/HttpClient.h"

namespace pellam::app {

inline constexpr std::size_t kZPReportProblemMaxLogBytes = 4 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kZPReportProblemTimeout{30'000};
inline constexpr std::size_t kZPReportProblemMaxReplyBytes = 64 * 1024;

struct ZPProblemReport {
    std::string comment;
    bool includeLogs = true;
    // In the order they go into the body; unreadable files are skipped.
    std::vector<std::filesystem::path> logFiles;
    std::string language;       // the user's first preferred language
    std::string bundleVersion;  // the application's build
};

// The report's request for the report host; no network. `maxLogBytes`
// caps the log bytes taken from the files, in order.
net::HttpRequest makeProblemReportRequest(const ZPProblemReport& report, const std::string& reportHost,
                                          std::size_t maxLogBytes = kZPReportProblemMaxLogBytes);

// The log files' contents, one after the other, at most `maxBytes`.
Bytes readProblemReportLogs(const std::vector<std::filesystem::path>& files, std::size_t maxBytes);

// Sends the report on a background queue and calls `completion` on the
// main queue with whether the service took it (a 2xx reply).
void sendProblemReport(ZPProblemReport report, std::function<void(Result<void>)> completion);

}  // namespace pellam::app
