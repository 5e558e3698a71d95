// The one way JSON from outside is read: a service's reply, a file another
// run wrote, what a page hands over. The text is refused before anything is
// built from it when it is larger than its reader allows or nests deeper
// than kMaxJSONDepth (copying, comparing, writing out and walking a value
// recurse once per level, and a reply of a few hundred thousand opening
// brackets takes a thread's whole stack), and when it is not JSON (nor
// UTF-8). What a log may say of a reply is its summary: the whole of one may
// be megabytes, and holds the user's mail.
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
};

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
