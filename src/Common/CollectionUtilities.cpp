/*
 * Reads entries of JSON objects, treating a value that is not an object as one without entries.
 * The number reader turns what it cannot use into 0, which callers cannot tell from a stored 0;
 * the two pointer readers share one lookup and leave type checks to the caller.
 */
#include "Common/CollectionUtilities.h"

namespace pellam {

std::uint64_t zorvel_unsignedIntegerValueForStringKey(const nlohmann::json& dictionary,
                                                      const std::string& key) {
    if (!dictionary.is_object()) return 0;
    auto it = dictionary.find(key);
    if (it == dictionary.end()) return 0;
    // Must come before the signed test, which accepts unsigned numbers too: 18446744073709551615
    // read as signed would be -1 and end up as 0.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        return value < 0 ? 0 : static_cast<std::uint64_t>(value);
    }
    if (it->is_number_float()) {
        const auto value = it->get<double>();
        // Out of range (NaN included) reads as missing rather than overflowing.
        if (!(value >= 0 && value < 18446744073709551616.0)) return 0;
        // The fraction is dropped: 3.9 gives 3.
        return static_cast<std::uint64_t>(value);
    }
    return 0;
}

namespace {
// The pointer refers into the dictionary, so it must not outlive it. An entry holding JSON null
// still gives a pointer, not nullptr.
const nlohmann::json* entry(const nlohmann::json& dictionary, const std::string& key) {
    if (!dictionary.is_object()) return nullptr;
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &*it;
}
}  // namespace

const nlohmann::json* zp_folderValueForStringKey(const nlohmann::json& dictionary, const std::string& key) {
    return entry(dictionary, key);
}

const nlohmann::json* zp_messageValueForStringKey(const nlohmann::json& dictionary, const std::string& key) {
    return entry(dictionary, key);
}

}  // namespace pellam
