/*
 * Converts text and bytes to and from the forms used in URLs, Base64, hexadecimal digests and
 * HTML, and makes random UUIDs. The public functions are mostly thin: the three percent encoders
 * share encodeKeeping, the digests share digestHex, and the two HTML functions share replaceOnce
 * with opposite tables. Text overloads view their characters as bytes and call the byte version.
 * Malformed input to percentDecode or base64Decode gives nullopt, whereas a failure inside OpenSSL
 * throws. The only state is constant tables, so calls don't affect each other.
 */
#include "platform/foundation/Encoding.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace pellam {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Borrows the characters without copying, so the span must not outlive the text.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

bool isURLDelimiter(unsigned char c) {
    return c != 0 &&
           std::string_view("!*'();:@&=+$,/?%#[]").find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte, so a character of several UTF-8 bytes gives several escapes: "é" (C3 A9)
// becomes "%C3%A9". The reserved size is only a lower bound, since an escape takes three
// characters.
std::string encodeKeeping(std::string_view text, bool blankAsPlus, bool keepDelimiters = false) {
    std::string out;
    out.reserve(text.size());
    // The bytes must be unsigned: where char is signed, one above 0x7F would be negative and c >>
    // 4 would index outside the digit table.
    for (const unsigned char c : text) {
        if (isUnreserved(c) || (keepDelimiters && isURLDelimiter(c))) {
            out += static_cast<char>(c);
        } else if (c == ' ' && blankAsPlus) {
            out += '+';
        } else {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 0xF];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The inverse of kBase64Alphabet. "=" gives -1 like any foreign character, which is how
// base64Decode refuses misplaced padding.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string hexLower(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const auto b : bytes) {
        out += kLowerHex[b >> 4];
        out += kLowerHex[b & 0xF];
    }
    return out;
}

std::string digestHex(const EVP_MD* md, std::span<const std::uint8_t> bytes) {
    // The buffer fits the longest digest OpenSSL has; `length` tells how much was filled, 16 bytes
    // for MD5 (32 digits) and 20 for SHA-1 (40 digits).
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, md, nullptr) != 1)
        throw std::runtime_error("OpenSSL digest failed");
    return hexLower({digest.data(), length});
}

// Replaces the entities of `table` in one pass, so that replaced text is
// never looked at again.
template <std::size_t N>
std::string replaceOnce(std::string_view text,
                        const std::array<std::pair<std::string_view, std::string_view>, N>& table) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        // The first matching entry wins. An entry with an empty left side would match everywhere
        // without advancing, so tables must not hold one.
        for (const auto& [from, to] : table) {
            // Near the end substr() returns fewer characters, so a cut-off entity such as "&am"
            // doesn't match and is copied as it is.
            if (text.substr(i, from.size()) == from) {
                out += to;
                i += from.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

}  // namespace

std::string percentEncode(std::string_view text) {
    return encodeKeeping(text, false);
}
std::string formEncode(std::string_view text) {
    return encodeKeeping(text, true);
}
std::string percentEscapeURL(std::string_view text) {
    return encodeKeeping(text, false, true);
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The second digit sits at i + 2 and must exist: "%41" (size 3) passes, "%4" (size 2) is
        // refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step skips the "%".
        i += 2;
    }
    // Checked on the whole result, because one character may be spread over several escapes.
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // The exact length, rounded up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (n > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (n > 2) group |= bytes[i + 2];
        // n bytes fill n + 1 digits and "=" fills the rest. The single byte "M" (0x4D) makes the
        // group 0x4D0000, whose first two digits are 19 and 16, so the result is "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kBase64Alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

std::string base64Encode(std::string_view text) {
    return base64Encode(bytesOf(text));
}

std::optional<Bytes> base64Decode(std::string_view text) {
    // Empty text passes this test and decodes to no bytes, not to nullopt.
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding counts only in the last group and only in its last two places. In "ab=c" one "="
        // is counted, but the third character is still looked up and refused.
        const std::size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int v = k < 4 - padding ? base64Value(text[i + k]) : 0;
            if (v < 0) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        // Each "=" stands for one byte less: one leaves two bytes in the group, two leave one.
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

std::string md5Hex(std::span<const std::uint8_t> bytes) {
    return digestHex(EVP_md5(), bytes);
}
std::string md5Hex(std::string_view text) {
    return md5Hex(bytesOf(text));
}
std::string sha1Hex(std::span<const std::uint8_t> bytes) {
    return digestHex(EVP_sha1(), bytes);
}
std::string sha1Hex(std::string_view text) {
    return sha1Hex(bytesOf(text));
}

std::string makeUUID() {
    std::array<std::uint8_t, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("No random bytes");
    // Keeps the low four bits and fixes the high ones, so 0xAB becomes 0x4B and the third group
    // starts with "4".
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    // Fixes the top two bits to 10, so the fourth group starts with 8, 9, A or B.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kUpperHex[b[i] >> 4];
        out += kUpperHex[b[i] & 0xF];
    }
    return out;
}

std::string htmlEscape(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kEscapes{
        {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}}};
    return replaceOnce(text, kEscapes);
}

std::string htmlUnescape(std::string_view text) {
    // Other entities, such as "&quot;", are not in the table and pass through unchanged.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kUnescapes{
        {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}}};
    return replaceOnce(text, kUnescapes);
}

// The lead byte tells how many continuation bytes follow; their bits are gathered into a code
// point, whose value is then checked too. A continuation byte in lead position matches no pattern
// and fails. Empty text is valid.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else
            return false;
        // i + extra is the index of the sequence's last byte, so text that ends inside a character
        // is refused before any read past the end.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // Refuses values written longer than needed, such as C0 80 for 0 (two bytes start at
        // 0x80), values above the Unicode range and UTF-16 surrogates.
        if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace pellam
