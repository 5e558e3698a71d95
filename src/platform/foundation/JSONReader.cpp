#include "platform/foundation/JSONReader.h"

#include <algorithm>

namespace pellam {

namespace {

constexpr std::size_t kSummaryKeys = 8;
constexpr std::size_t kSummaryKeyBytes = 40;

Error readerError(JSONReaderErrorCode code, std::string description) {
    return Error{kJSONReaderErrorDomain, code, std::move(description)};
}

// A key as a log line may hold it: short, and nothing that could start a
// line of its own or be taken for the log's own marks.
std::string printableKey(const std::string& key) {
    std::string out;
    for (std::size_t i = 0; i < key.size() && i < kSummaryKeyBytes; ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (key.size() > kSummaryKeyBytes) out += "...";
    return out;
}

const char* kindOf(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object:
            return "an object";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return "null";
        default:
            return "a number";
    }
}

}  // namespace

Result<nlohmann::json> readJSON(std::string_view text, std::size_t maxBytes, std::size_t maxDepth) {
    if (text.size() > maxBytes)
        return readerError(kJSONReaderTooLarge, "The reply of " + std::to_string(text.size()) +
                                                    " bytes is larger than the " + std::to_string(maxBytes) +
                                                    " bytes allowed.");
    // Measured before anything is built, so a text refused costs no more
    // than its measuring.
    const std::size_t maxBuilt = std::max(kJSONBuiltBytesFloor, text.size() * kJSONBuiltBytesPerByte);
    const JSONMeasure measure = measureJSON(text, maxDepth, maxBuilt);
    if (!measure.withinDepth)
        return readerError(kJSONReaderNestedTooDeeply,
                           "The reply nests deeper than " + std::to_string(maxDepth) + " levels.");
    if (!measure.withinCost)
        return readerError(kJSONReaderTooManyValues,
                           "The reply of " + std::to_string(text.size()) +
                               " bytes holds too many values: read, it would take more than the " +
                               std::to_string(maxBuilt) + " bytes allowed.");
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The reader's own message quotes the text it choked on, which may be
        // anything the server sent; the position is enough.
        return readerError(kJSONReaderNotJSON, "The reply is not JSON (error " + std::to_string(e.id) +
                                                   " at byte " + std::to_string(e.byte) + ").");
    } catch (const nlohmann::json::exception& e) {
        // A number too large for a double is refused with an error of its own
        // kind; such a reply is as unreadable as any other.
        return readerError(kJSONReaderNotJSON, "The reply is not JSON (error " + std::to_string(e.id) + ").");
    }
}

std::string jsonSummary(const nlohmann::json& value, std::optional<std::size_t> bytes) {
    std::string out = kindOf(value);
    if (bytes) out += " of " + std::to_string(*bytes) + " bytes";
    if (value.is_array()) out += ", " + std::to_string(value.size()) + " elements";
    if (!value.is_object()) return out;
    out += value.empty() ? ", no keys" : ", keys ";
    std::size_t shown = 0;
    for (const auto& item : value.items()) {
        if (shown == kSummaryKeys) {
            out += " and " + std::to_string(value.size() - shown) + " more";
            break;
        }
        out += (shown == 0 ? "" : ", ") + printableKey(item.key());
        ++shown;
    }
    return out;
}

}  // namespace pellam
