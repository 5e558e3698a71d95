/*
 * Reads reply fields by walking fixed key paths, with null standing for whatever is missing. The
 * walk yields references into the reply, and the public readers return copies, so their results
 * outlive it. Error codes take a separate route: numbers and numeric text are squeezed into an int
 * so that a nonzero number stays nonzero, and resultHasError() rests on that.
 */
#include "NERIT/ZPNeritResultParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include "Common/CollectionUtilities.h"

namespace pellam::nerit {

using nlohmann::json;

namespace {

// Static, so the reference that valueAtPath() returns for a missing step stays valid after the
// call.
const json& nothing() {
    static const json null;
    return null;
}

// The value at a key path; null when any step is missing or not an object.
const json& valueAtPath(const json& root, std::initializer_list<const char*> path) {
    const json* node = &root;
    for (const char* key : path) {
        if (!node->is_object()) return nothing();
        auto it = node->find(key);
        if (it == node->end()) return nothing();
        node = &*it;
    }
    return *node;
}

// An explicit null under the first path counts as missing, but an empty array or object there is a
// value and wins.
json firstOf(const json& result, std::initializer_list<const char*> first,
             std::initializer_list<const char*> second) {
    const json& value = valueAtPath(result, first);
    return value.is_null() ? valueAtPath(result, second) : value;
}

constexpr int kMaxCode = std::numeric_limits<int>::max();
constexpr int kMinCode = std::numeric_limits<int>::min();

// Only the upper end can be passed: 3000000000 becomes 2147483647.
int clampedCode(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(kMaxCode) ? kMaxCode : static_cast<int>(value);
}

int clampedCode(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, kMinCode, kMaxCode));
}

int clampedCode(double value) {
    if (value == 0) return 0;
    // The range tests come before the cast, which is undefined for a value outside int. NaN
    // compares false with everything, so it is tested by name and reads as an error.
    if (std::isnan(value) || value >= kMaxCode) return kMaxCode;
    if (value <= kMinCode) return kMinCode;
    const auto rounded = static_cast<int>(std::lround(value));
    // 0.3 rounds to 0 and is returned as 1; -0.3 as -1.
    return rounded != 0 ? rounded : (value > 0 ? 1 : -1);
}

}  // namespace

int ZPNeritResultParser::errorCodeForResult(const json& result) {
    const json& code = valueAtPath(result, {"errorCode"});
    // Read as the service writes it; a code sent as text still counts, since
    // taking an error for success is the costly mistake here. For the same
    // reason a code too big for an int is pinned to its nearest end instead
    // of wrapping (2^32 would wrap to 0), and a fraction never rounds to 0.
    if (code.is_number_unsigned()) return clampedCode(code.get<std::uint64_t>());
    // is_number_integer() is true of unsigned values too, so the unsigned test has to come first;
    // a value above the int64 range would turn negative here.
    if (code.is_number_integer()) return clampedCode(code.get<std::int64_t>());
    if (code.is_number_float()) return clampedCode(code.get<double>());
    if (code.is_string()) {
        const auto& text = code.get_ref<const std::string&>();
        long long value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Digits too many for a long long are still consumed to the end, so they pass this test
        // and are pinned below by their sign. Empty text passes it too, matches neither case and
        // gives 0.
        if (end != text.data() + text.size()) return 0;
        if (ec == std::errc()) return clampedCode(static_cast<std::int64_t>(value));
        if (ec == std::errc::result_out_of_range) return text.starts_with('-') ? kMinCode : kMaxCode;
    }
    return 0;
}

// A null reply has code 0 and so counts as having no error.
bool ZPNeritResultParser::resultHasError(const json& result) {
    return errorCodeForResult(result) != 0;
}

json ZPNeritResultParser::folderFromResult(const json& result) {
    return firstOf(result, {"data", "msgList", "folder"}, {"data", "folder"});
}

json ZPNeritResultParser::folderIDFromResult(const json& result) {
    // Kept in a local because meta and info are references into it.
    const json folder = folderFromResult(result);
    const json& meta = valueAtPath(folder, {"meta"});
    const json& info = valueAtPath(folder, {"info"});
    // Indexing by number throws on a JSON value that is not an array. With "fid" 2 in "meta", a
    // three-cell row gives its last cell and a two-cell row gives null.
    if (!info.is_array()) return nullptr;
    const auto index = zorvel_unsignedIntegerValueForStringKey(meta, "fid");
    return index < info.size() ? info[index] : json();
}

json ZPNeritResultParser::folderListFromResult(const json& result) {
    return valueAtPath(result, {"data", "folderList"});
}

json ZPNeritResultParser::midsFromResult(const json& result) {
    return firstOf(result, {"data", "msgList", "mids"}, {"data", "mids"});
}

json ZPNeritResultParser::minfosFromResult(const json& result) {
    return firstOf(result, {"data", "msgList", "minfos"}, {"data", "minfos"});
}

json ZPNeritResultParser::flagBitsFromResult(const json& result) {
    return firstOf(result, {"data", "msgList", "flagBits"}, {"data", "flagBits"});
}

json ZPNeritResultParser::messagesFromResult(const json& result) {
    return valueAtPath(result, {"data", "messages"});
}

json ZPNeritResultParser::midFromResult(const json& result) {
    return valueAtPath(result, {"data", "mid"});
}

json ZPNeritResultParser::immutableMidFromResult(const json& result) {
    return valueAtPath(result, {"data", "imid"});
}

// Reads the same "data.mid" as midFromResult(); the new identifiers come from "data.newMid".
json ZPNeritResultParser::moveMessageMidsFromResult(const json& result) {
    return valueAtPath(result, {"data", "mid"});
}

json ZPNeritResultParser::moveMessageNewMidsFromResult(const json& result) {
    return valueAtPath(result, {"data", "newMid"});
}

}  // namespace pellam::nerit
