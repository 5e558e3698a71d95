// The one way JSON from outside is read: a service's reply, a file another
// run wrote, what a page hands over. The text is refused before anything is
// built from it when it is larger than its reader allows, when it nests
// deeper than kMaxJSONDepth (copying, comparing, writing out and walking a
// value recurse once per level, and a reply of a few hundred thousand
// opening brackets takes a thread's whole stack), when it would take more
// than kJSONBuiltBytesPerByte times its own size in memory (a reply within
// its cap of nothing but `[{},{},...]` would take gigabytes), and when it is
// not JSON (nor UTF-8). What a log may say of a reply is its summary: the
// whole of one may be megabytes, and holds the user's mail.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/JSONDepth.h"
#include "platform/foundation/Types.h"

namespace pellam {

inline constexpr const char* kJSONReaderErrorDomain = "pellam.json";
enum JSONReaderErrorCode : long {
    kJSONReaderNotJSON = 1,
    kJSONReaderNestedTooDeeply = 2,
    kJSONReaderTooLarge = 3,
    kJSONReaderTooManyValues = 4,
};

// What a text may take in memory, from its reading to its freeing, per byte
// of it (measureJSON's estimate, which errs high). The service's largest
// replies take far less: a message list, its rows of header fields with
// bodies, about 6 bytes a byte; a contact list of short fields, or a list of
// message ids, 8 to 11. Only a text of little else than tiny values (`{}`,
// `[]`, `0`, `null`, `""`, one-letter keys) comes to 16 and beyond: such a
// text is no reply of the service's, and read it could take gigabytes.
// The bound is on the cost, not on a count of values: values differ in cost
// by more than the text tells (an empty object takes four times what a zero
// does), and what matters is the memory. It grows with the text, as the
// caller's cap on bytes already says how large a reply it expects.
inline constexpr std::size_t kJSONBuiltBytesPerByte = 16;
// Any text may take this much, however short: a reply of a few bytes costs
// more than sixteen times them, and this much is never a burden.
inline constexpr std::size_t kJSONBuiltBytesFloor = 1024 * 1024;

// The value the text holds, or why there is none. The error's description
// says which limit was passed, or where the text stops being JSON; it never
// quotes the text.
Result<nlohmann::json> readJSON(std::string_view text, std::size_t maxBytes,
                                std::size_t maxDepth = kMaxJSONDepth);

// One line on a value, for a log: its kind, its size as read (when known)
// and, for an object, its first few keys (each cut short, anything
// unprintable in them shown as "?"). Never the values.
std::string jsonSummary(const nlohmann::json& value, std::optional<std::size_t> bytes = std::nullopt);

}  // namespace pellam
