// Z64: the component's compact, URL-safe text form of bytes given as
// hexadecimal text. Like Base64, three bytes become four characters, but
// with the alphabet "A-Z a-z 0-9 . _" and "-" as the pad. The page-view id
// is the Z64 form of an MD5 digest's hexadecimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellam::instrumentation {

// At most this many hexadecimal characters (31 bytes) are read.
inline constexpr std::size_t kZ64MaxHexCharacters = 62;

// The buffer size the Z64 form of `n` bytes needs: its characters and the
// terminating zero.
std::size_t ZI13N_zax_z64encode_len(std::size_t n);

// Hexadecimal text to bytes (`bytes` holds at least 31): reads pairs of
// digits, either case, up to the first pair that is not one, drops an odd
// last digit. 0, or -1 with errno EFAULT when an argument is missing.
int ZI13N_zax_fromHexBin(const char* hex, std::uint8_t* bytes, std::size_t* count);

// Bytes to Z64, zero-terminated (`out` holds ZI13N_zax_z64encode_len(count)).
// 0; -1 with EFAULT when a buffer is missing; -2 with EINVAL and an empty
// output when `count` is 0.
int ZI13N_zax_toZ64Bin(const std::uint8_t* bytes, char* out, std::size_t count);

// Hexadecimal text to Z64 in `out` (of `outSize` characters); stores the
// output's length. Answers `out`, or null with errno set: EFAULT for a
// missing argument, ERANGE when `out` is too small. A text that yields no
// byte gives the empty output and a logged error line.
char* ZI13N_zax_hexToZ64(const char* hex, char* out, std::size_t outSize, std::size_t* outLength);

// The Z64 form of a hexadecimal text.
std::string z64FromHexString(std::string_view hex);

}  // namespace pellam::instrumentation
