/*
 * Converts hexadecimal text to bytes and bytes to Z64 text through C-style calls that report
 * failure by return value and errno. z64FromHexString sizes a buffer and calls ZI13N_zax_hexToZ64,
 * which decodes into a fixed stack array, checks the room the result needs and then encodes.
 * Decoding stops quietly at the first bad pair, so malformed input shows up as shorter output, not
 * as an error code from the decoder.
 */
#include "mobile_instrumentation/ZI13NZ64.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/foundation/Log.h"

namespace pellam::instrumentation {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
constexpr char kPad = '-';
constexpr std::size_t kMaxBytes = kZ64MaxHexCharacters / 2;

int hexValue(char c) {
    // tolower needs a value that fits unsigned char; a negative char passed straight in would be
    // undefined behaviour.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string hexOf(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

}  // namespace

std::size_t ZI13N_zax_z64encode_len(std::size_t n) {
    // Rounds up to whole groups of three: 16 bytes give 18 / 3 * 4 + 1 = 25, and 0 bytes still
    // need 1 for the terminator.
    return (n + 2) / 3 * 4 + 1;
}

int ZI13N_zax_fromHexBin(const char* hex, std::uint8_t* bytes, std::size_t* count) {
    if (hex == nullptr || bytes == nullptr || count == nullptr) {
        errno = EFAULT;
        return -1;
    }
    const std::size_t length = ::strnlen(hex, kZ64MaxHexCharacters + 1);
    const std::size_t usable = std::min(length, kZ64MaxHexCharacters);
    std::size_t made = 0;
    // The bound asks for a full pair: "4a6" yields the single byte 0x4A, and 62 characters fill
    // the 31 bytes exactly.
    for (std::size_t i = 0; i + 1 < usable; i += 2) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0) break;
        bytes[made++] = static_cast<std::uint8_t>(high * 16 + low);
    }
    *count = made;
    return 0;
}

int ZI13N_zax_toZ64Bin(const std::uint8_t* bytes, char* out, std::size_t count) {
    if (bytes == nullptr || out == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (count == 0) {
        out[0] = '\0';
        errno = EINVAL;
        return -2;
    }
    std::size_t o = 0;
    std::size_t i = 0;
    // Bytes 77, 97 and 110 split into the six-bit values 19, 22, 5 and 46, which read "TWFu".
    for (; i + 3 <= count; i += 3) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        out[o++] = kAlphabet[b0 >> 2];
        out[o++] = kAlphabet[((b0 & 3) << 4) + (b1 >> 4)];
        out[o++] = kAlphabet[((b1 & 15) << 2) + (b2 >> 6)];
        out[o++] = kAlphabet[b2 & 63];
    }
    // The missing low bits count as zero and pads bring the group to four characters: bytes 77 and
    // 97 give "TWE-", and a lone 255 gives "_w--".
    if (count - i == 2) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1];
        out[o++] = kAlphabet[b0 >> 2];
        out[o++] = kAlphabet[((b0 & 3) << 4) + (b1 >> 4)];
        out[o++] = kAlphabet[(b1 & 15) << 2];
        out[o++] = kPad;
    } else if (count - i == 1) {
        const unsigned b0 = bytes[i];
        out[o++] = kAlphabet[b0 >> 2];
        out[o++] = kAlphabet[(b0 & 3) << 4];
        out[o++] = kPad;
        out[o++] = kPad;
    }
    out[o] = '\0';
    return 0;
}

char* ZI13N_zax_hexToZ64(const char* hex, char* out, std::size_t outSize, std::size_t* outLength) {
    if (hex == nullptr || out == nullptr || outLength == nullptr || outSize == 0) {
        errno = EFAULT;
        return nullptr;
    }
    std::uint8_t bytes[kMaxBytes];
    std::size_t count = 0;
    if (ZI13N_zax_fromHexBin(hex, bytes, &count) != 0) {
        *outLength = 0;
        out[0] = '\0';
        return nullptr;
    }
    // Checked before encoding, because ZI13N_zax_toZ64Bin is not told the size of `out` and would
    // write past its end.
    if (ZI13N_zax_z64encode_len(count) > outSize) {
        *outLength = 0;
        out[0] = '\0';
        errno = ERANGE;
        return nullptr;
    }
    if (const int result = ZI13N_zax_toZ64Bin(bytes, out, count); result != 0) {
        // The bytes are raw binary, not a C string: only their count and their
        // hexadecimal form can be written without reading past them.
        LOG_ERROR("Invalid Z64=>Hex: {} bytes [{}], result {}", count, hexOf(bytes, count), result);
    }
    *outLength = std::strlen(out);
    return out;
}

std::string z64FromHexString(std::string_view hex) {
    // Cut at the first zero, where the decoder stops anyway, so the buffer is sized by what can be
    // read.
    const std::string text(hex.substr(0, hex.find('\0')));
    std::vector<char> buffer(ZI13N_zax_z64encode_len(text.size() / 2) + 1);
    std::size_t length = 0;
    if (ZI13N_zax_hexToZ64(text.c_str(), buffer.data(), buffer.size(), &length) == nullptr) return {};
    return std::string(buffer.data(), length);
}

}  // namespace pellam::instrumentation
