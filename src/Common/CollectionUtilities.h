// Safe access and mapping over the containers the reply readers and the
// engine pass around.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellam {

// The element, or nothing when the index is past the end.
template <typename T>
const T* zorvel_safeObjectAtIndex(const std::vector<T>& array, std::size_t index) {
    return index < array.size() ? &array[index] : nullptr;
}

// The entry's value as an unsigned integer; 0 when the key is missing or the
// entry is not a non-negative number. The reply readers read the column
// indexes of the service's "meta" maps with it.
std::uint64_t zorvel_unsignedIntegerValueForStringKey(const nlohmann::json& dictionary,
                                                      const std::string& key);

// The entry as it is, or nothing when the key is missing (typed reads of
// folder and message reply rows).
const nlohmann::json* zp_folderValueForStringKey(const nlohmann::json& dictionary, const std::string& key);
const nlohmann::json* zp_messageValueForStringKey(const nlohmann::json& dictionary, const std::string& key);

// The callback's result for each element, in order.
template <typename T, typename Callback>
auto zorvel_arrayByMappingElementsThroughCallback(const std::vector<T>& array, Callback&& callback) {
    std::vector<std::decay_t<std::invoke_result_t<Callback&, const T&>>> out;
    out.reserve(array.size());
    for (const auto& element : array) out.push_back(callback(element));
    return out;
}

// The set of the callback's results, leaving out those that are nothing.
template <typename T, typename Callback>
auto zorvel_setByMappingElementsThroughCallback(const std::set<T>& set, Callback&& callback) {
    using Result = typename std::decay_t<std::invoke_result_t<Callback&, const T&>>::value_type;
    std::set<Result> out;
    for (const auto& element : set) {
        if (auto mapped = callback(element)) out.insert(std::move(*mapped));
    }
    return out;
}

// [the elements the callback accepts, the others].
template <typename T, typename Callback>
std::array<std::set<T>, 2> zorvel_setsByPartitioningSetWithCallback(const std::set<T>& set,
                                                                    Callback&& callback) {
    std::array<std::set<T>, 2> out;
    for (const auto& element : set) out[callback(element) ? 0 : 1].insert(element);
    return out;
}

// Same keys, values mapped through the callback; entries it maps to nothing
// are left out.
template <typename K, typename V, typename Callback>
auto zorvel_dictionaryWithKeysByMappingObjectsThroughCallback(const std::map<K, V>& dictionary,
                                                              Callback&& callback) {
    using Result = typename std::decay_t<std::invoke_result_t<Callback&, const V&>>::value_type;
    std::map<K, Result> out;
    for (const auto& [key, value] : dictionary) {
        if (auto mapped = callback(value)) out.emplace(key, std::move(*mapped));
    }
    return out;
}

}  // namespace pellam
