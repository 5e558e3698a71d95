// Text encodings and digests shared by the service calls, the caches and the
// stored records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Types.h"

namespace pellam {

// Percent-encoding of a URL parameter: every UTF-8 byte except the ASCII
// letters, digits and "-", "_", ".", "~" becomes "%" and two upper-case
// hexadecimal digits; a blank becomes "%20". Text that is already encoded is
// encoded again ("%40" gives "%2540").
std::string percentEncode(std::string_view text);

// Form encoding of a query value: as percentEncode, but a blank becomes "+".
std::string formEncode(std::string_view text);

// Escapes only what may not appear in a URL: the characters kept by
// percentEncode and the URL delimiters "!*'();:@&=+$,/?%#[]" stay, everything
// else (blanks, quotes, non-ASCII bytes, ...) is percent-encoded. For a whole
// URL text; "%" is kept, so existing escapes stay as they are.
std::string percentEscapeURL(std::string_view text);

// Replaces every "%" escape. nullopt when an escape is malformed or the
// result is not UTF-8. "+" is left as it is.
std::optional<std::string> percentDecode(std::string_view text);

// Standard Base64 (alphabet "A"-"Z", "a"-"z", "0"-"9", "+", "/", padded with
// "="), on one line.
std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view text);
// nullopt for anything but well-formed, padded Base64 without line breaks.
std::optional<Bytes> base64Decode(std::string_view text);

// Lower-case hexadecimal digests.
std::string md5Hex(std::span<const std::uint8_t> bytes);
std::string md5Hex(std::string_view text);
std::string sha1Hex(std::span<const std::uint8_t> bytes);
std::string sha1Hex(std::string_view text);

// A new random UUID, upper-case hexadecimal groups with hyphens.
std::string makeUUID();

// "&" → "&amp;", "<" → "&lt;", ">" → "&gt;"; the inserted entities are not
// escaped again.
std::string htmlEscape(std::string_view text);
// The reverse, each entity of the input decoded once: "&amp;lt;" gives "&lt;".
std::string htmlUnescape(std::string_view text);

bool isValidUtf8(std::string_view text);

}  // namespace pellam
