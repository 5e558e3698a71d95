// Short spellings of stored values for tables of test cases, and the text a
// failing case shows of its values and of its predicate with its arguments,
// so that a failure names the row that failed.
#pragma once

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/store/Predicate.h"
#include "platform/store/Value.h"

namespace pellam::store::testvalues {

inline Value s(const char* text) {
    return std::string(text);
}
inline Value i(std::int64_t v) {
    return v;
}
inline Value u(std::uint64_t v) {
    return v;
}

// Each kind written so that it cannot pass for another: 8 (integer), 8u
// (unsigned), 8.0 (double), YES, nil, 'text', <01 02> (bytes).
inline std::string describe(const Value& v) {
    std::ostringstream out;
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, NoValue>) {
                out << "nil";
            } else if constexpr (std::is_same_v<T, bool>) {
                out << (x ? "YES" : "NO");
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out << x;
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                out << x << 'u';
            } else if constexpr (std::is_same_v<T, double>) {
                std::ostringstream d;
                d << std::setprecision(17) << x;
                const std::string text = d.str();
                const bool plain = std::isfinite(x) && text.find_first_of(".e") == std::string::npos;
                out << text << (plain ? ".0" : "");
            } else if constexpr (std::is_same_v<T, std::string>) {
                out << '\'' << x << '\'';
            } else {
                out << '<' << std::hex << std::setfill('0');
                for (std::size_t n = 0; n < x.size(); ++n) out << (n ? " " : "") << std::setw(2) << int{x[n]};
                out << '>';
            }
        },
        v);
    return out.str();
}

// A list shows its first elements and its length: some lists of the tables
// hold thousands.
inline std::string describe(const std::vector<Value>& list) {
    constexpr std::size_t kShown = 6;
    std::string out = "{";
    for (std::size_t n = 0; n < list.size() && n < kShown; ++n) out += (n ? ", " : "") + describe(list[n]);
    if (list.size() > kShown) out += ", ... " + std::to_string(list.size()) + " in all";
    return out + "}";
}

inline std::string describe(const PredicateArgument& arg) {
    if (const auto* v = std::get_if<Value>(&arg)) return describe(*v);
    if (const auto* list = std::get_if<std::vector<Value>>(&arg)) return describe(*list);
    return "%K " + std::get<KeyPath>(arg).path;
}

// The predicate as written, with its arguments in order.
inline std::string describePredicate(std::string_view format, const std::vector<PredicateArgument>& args) {
    std::string out = "\"" + std::string(format) + "\"";
    if (args.empty()) return out;
    out += " with ";
    for (std::size_t n = 0; n < args.size(); ++n) out += (n ? ", " : "") + describe(args[n]);
    return out;
}

}  // namespace pellam::store::testvalues
