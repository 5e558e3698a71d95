/*
 * Builds a problem report and uploads it from a background queue, then gives the outcome to the
 * caller on the main queue. The report's fields become the query of the address, while the comment
 * and, if wanted, the size-limited logs become parts of a multipart body. A missing host, a failed
 * transfer and an unwelcome status all end in the same Result, which is logged on failure before
 * the completion gets it.
 */
#include "app/Settings/ZPReportProblemSender.h"

#include <fstream>
#include <utility>

#include "NERIT/ZPURLParameterEncoder.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/net/Multipart.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::app {

namespace {

// Text the encoder cannot handle becomes an empty value, so its key is still sent.
std::string encoded(const std::string& text) {
    return nerit::ZPURLParameterEncoder::encodeURLParameter(text).value_or("");
}

}  // namespace

// Joins the files in the order given until maxBytes is reached, so earlier files take precedence.
// With a limit of 100 and files of 70 and 50 bytes, the result is the whole first file and the
// first 30 bytes of the second.
Bytes readProblemReportLogs(const std::vector<std::filesystem::path>& files, std::size_t maxBytes) {
    Bytes logs;
    for (const auto& path : files) {
        if (logs.size() >= maxBytes) break;
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened is skipped, and the others are still read.
        if (!in) continue;
        Bytes contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) continue;
        const auto room = maxBytes - logs.size();
        if (contents.size() > room) contents.resize(room);
        logs.insert(logs.end(), contents.begin(), contents.end());
    }
    return logs;
}

net::HttpRequest makeProblemReportRequest(const ZPProblemReport& report, const std::string& reportHost,
                                          std::size_t maxLogBytes) {
    // The keys the report service files a report under; "r", the comment,
    // travels in the body.
    const std::vector<std::pair<std::string, std::string>> query = {
        {"intl", report.language},
        {"f", "debug_log.txt"},
        {"bn", report.bundleVersion},
        {"vid", "512"},
        {"ctg", "1"},
        {"sctg", "1"},
    };
    std::string url = "https://" + reportHost + "/upload?";
    // Each pair is followed by "&", the last one too, so the address ends in "ctg=1&sctg=1&".
    for (const auto& [key, value] : query) url += encoded(key) + "=" + encoded(value) + "&";

    std::vector<net::MultipartPart> parts;
    // The comment part has no file name, which makes it a plain form field; the log part below
    // names one and is sent as a file.
    parts.push_back({"r", std::nullopt, "text/plain; charset=utf-8",
                     Bytes(report.comment.begin(), report.comment.end())});
    if (report.includeLogs)
        parts.push_back(
            {"logs", "debug_log.txt", "text/plain", readProblemReportLogs(report.logFiles, maxLogBytes)});
    auto body = net::makeMultipartBody(parts);

    net::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.setHeader("Content-Type", body.contentType);
    request.setHeader("Accept-Encoding", "gzip");
    request.body = std::move(body.bytes);
    request.timeout = kZPReportProblemTimeout;
    request.useCookieStore = false;
    // The logs go up as a file does; the service answers in a line.
    request.pace = net::HttpPace::transfer;
    request.maxResponseBytes = kZPReportProblemMaxReplyBytes;
    return request;
}

void sendProblemReport(ZPProblemReport report, std::function<void(Result<void>)> completion) {
    // The host is read on the calling thread, so a change made after this call does not affect a
    // report already queued.
    auto host = net::ServiceHosts::current().reportHost;
    dispatch::Queue::global(dispatch::Priority::Background)
        ->async([report = std::move(report), host = std::move(host), completion = std::move(completion)] {
            Result<void> outcome = Result<void>{};
            // Without a host no request is built and no log file is read; the caller gets an error
            // in the usual way.
            if (host.empty()) {
                outcome = Error{net::kHttpErrorDomain, net::kHttpErrorMalformedURL, "No problem-report host"};
            } else {
                auto reply = net::HttpClient::shared().send(makeProblemReportRequest(report, host));
                if (!reply) {
                    outcome = reply.error();
                } else if (reply->status < 200 || reply->status > 299) {
                    // The HTTP status doubles as the error code: a 503 gives code 503. Anything
                    // outside 200 to 299 counts as failure, including a redirect status that comes
                    // back as the reply.
                    outcome = Error{net::kHttpErrorDomain, reply->status,
                                    "The report service answered HTTP " + std::to_string(reply->status)};
                }
            }
            if (!outcome)
                LOG_ERROR("Error in ReportProblem URLConnection.\nError: {}", outcome.error().description);
            // The completion may be empty, which is checked on the main queue just before the
            // call.
            dispatch::Queue::main()->async([completion, outcome] {
                if (completion) completion(outcome);
            });
        });
}

}  // namespace pellam::app
