/*
 * Builds a multipart/form-data body in memory from a list of parts. The part headers are made
 * first, then boundaries are drawn until one occurs in neither headers nor data, and only then are
 * the bytes put together. The boundary is returned with the body because the request's
 * Content-Type has to name the same one.
 */
#include "platform/net/Multipart.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace pellam::net {
namespace {

// Sixteen random bytes become 32 hex digits, high half first, so 0xa7 gives "a7". With the
// 16-character prefix that makes 48, within the 70 that multipart allows.
std::string randomBoundary() {
    unsigned char random[16];
    if (RAND_bytes(random, sizeof random) != 1)
        throw std::runtime_error("no random bytes for a multipart boundary");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string boundary = "pellam-boundary-";
    for (unsigned char b : random) {
        boundary += kHex[b >> 4];
        boundary += kHex[b & 15];
    }
    return boundary;
}

bool contains(const Bytes& haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// A content type goes into a header line as it is; line breaks would start
// a new header, so they are dropped.
std::string headerValue(const std::string& value) {
    std::string out;
    for (char c : value)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

void append(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// A percent sign is left as it is, so a"b and a%22b both come out as a%22b.
std::string escapeMultipartName(const std::string& name) {
    std::string out;
    for (char c : name) {
        switch (c) {
            case '"':
                out += "%22";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

MultipartBody makeMultipartBody(const std::vector<MultipartPart>& parts) {
    return makeMultipartBody(parts, randomBoundary);
}

MultipartBody makeMultipartBody(const std::vector<MultipartPart>& parts,
                                const std::function<std::string()>& nextBoundary) {
    // Finished before a boundary is chosen, because the clash check has to cover the headers too;
    // headers[i] belongs to parts[i].
    std::vector<std::string> headers;
    headers.reserve(parts.size());
    for (const auto& p : parts) {
        std::string h = "Content-Disposition: form-data; name=\"" + escapeMultipartName(p.name) + "\"";
        // A file name that is set but empty still writes filename="", which marks the part as a
        // file.
        if (p.fileName) h += "; filename=\"" + escapeMultipartName(*p.fileName) + "\"";
        h += "\r\n";
        if (!p.contentType.empty()) h += "Content-Type: " + headerValue(p.contentType) + "\r\n";
        headers.push_back(std::move(h));
    }
    std::string boundary;
    // A collision with 128 random bits needs data made to contain this very
    // boundary; drawing again is cheap.
    for (;;) {
        // The loop ends only when a boundary fits, so nextBoundary must not repeat a clashing one
        // for ever. An empty string clashes with every header.
        boundary = nextBoundary();
        const bool clash =
            std::any_of(parts.begin(), parts.end(),
                        [&](const auto& p) { return contains(p.data, boundary); }) ||
            std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return contains(h, boundary); });
        if (!clash) break;
    }
    MultipartBody body;
    body.boundary = boundary;
    body.contentType = "multipart/form-data; boundary=" + boundary;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The second line break makes the blank line that ends the part's headers.
        append(body.bytes, "--" + boundary + "\r\n" + headers[i] + "\r\n");
        body.bytes.insert(body.bytes.end(), parts[i].data.begin(), parts[i].data.end());
        // This line break belongs to the next delimiter, not to the data, so data without a final
        // newline arrives unchanged.
        append(body.bytes, "\r\n");
    }
    // With no parts, this closing delimiter is the whole body.
    append(body.bytes, "--" + boundary + "--\r\n");
    return body;
}

}  // namespace pellam::net
