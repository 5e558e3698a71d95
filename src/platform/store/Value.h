// A stored value: every attribute may hold no value, so "no value", NO and 0
// stay three different things all the way through save, fetch and merge.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/foundation/Types.h"

namespace pellam::store {

struct NoValue {
    bool operator==(const NoValue&) const = default;
};

using Value = std::variant<NoValue, bool, std::int64_t, std::uint64_t, double, std::string, Bytes>;

inline bool hasValue(const Value& v) {
    return !std::holds_alternative<NoValue>(v);
}

}  // namespace pellam::store
