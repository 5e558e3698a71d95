/*
 * Stateless conversions between raw bytes and the text forms used in URLs, form bodies, cookies
 * and Base64 fields. Form parsing is built on the percent decoder, with "+" read as a blank. The
 * parsers for URLs, forms and cookies are lenient, keeping or dropping malformed pieces without an
 * error, while Base64 decoding and the random generator throw std::runtime_error when they fail.
 */
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace pellam::testservice {

std::string lowercase(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string percentEncode(std::string_view s) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string percentDecode(std::string_view s, bool plusIsBlank) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A "%" without two hex digits after it is kept as it stands, so "100%" and "%zz" come out
        // unchanged. The bound needs two more characters: for "%41", i is 0 and 2 < 3 holds,
        // giving 4 * 16 + 1 = 65, "A".
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else if (s[i] == '+' && plusIsBlank) {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

std::map<std::string, std::string> parseForm(std::string_view s) {
    std::map<std::string, std::string> out;
    while (!s.empty()) {
        const auto amp = s.find('&');
        const std::string_view pair = s.substr(0, amp);
        const auto eq = pair.find('=');
        std::string key = percentDecode(pair.substr(0, eq), true);
        // A field without "=" gets an empty value. The pair is split before decoding, so "%3D" or
        // "%26" inside a value does not cut it.
        std::string value = eq == std::string_view::npos ? "" : percentDecode(pair.substr(eq + 1), true);
        if (!key.empty()) out.emplace(std::move(key), std::move(value));
        if (amp == std::string_view::npos) break;
        s.remove_prefix(amp + 1);
    }
    return out;
}

std::string base64Decode(std::string_view s) {
    std::string clean;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
    if (clean.size() % 4 != 0) throw std::runtime_error("Base64 text of a bad length");
    std::string out(clean.size() / 4 * 3, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) throw std::runtime_error("not Base64");
    // EVP_DecodeBlock counts padding as zero bytes, so they are cut off here: "QQ==" decodes to 3
    // bytes, pad is 2, and the one byte "A" remains.
    std::size_t pad = 0;
    if (!clean.empty() && clean.back() == '=') ++pad;
    if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

std::string base64Encode(std::string_view s) {
    // Every started group of 3 bytes takes 4 characters, and EVP_EncodeBlock also writes a
    // terminating NUL, hence the extra byte. For 4 input bytes that is 4 * 2 + 1 = 9, cut back to
    // n = 8 below.
    std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no random bytes");
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parseCookies(const std::vector<std::string>& headers) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& h : headers) {
        std::size_t pos = 0;
        while (pos <= h.size()) {
            auto end = h.find(';', pos);
            if (end == std::string::npos) end = h.size();
            std::string item = h.substr(pos, end - pos);
            const auto b = item.find_first_not_of(' ');
            item = b == std::string::npos ? "" : item.substr(b);
            const auto eq = item.find('=');
            // Pieces without "=" or with an empty name are dropped. Only the first "=" separates,
            // so a value may contain more of them.
            if (eq != std::string::npos && eq > 0) out.emplace_back(item.substr(0, eq), item.substr(eq + 1));
            pos = end + 1;
        }
    }
    return out;
}

}  // namespace pellam::testservice
