// The comparison rules of predicates, written once: the in-memory evaluation
// calls them directly and the SQL calls them through the functions that
// registerPredicateSqlFunctions installs, so both sides fold text and compare
// numbers with the very same code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/store/Value.h"

namespace pellam::store::predicate_text {

enum class Op { Eq, Ne, Lt, Le, Gt, Ge, BeginsWith, EndsWith, Contains, Like };

struct Options {
    bool caseInsensitive = false;       // [c]
    bool diacriticInsensitive = false;  // [d]
    bool any() const { return caseInsensitive || diacriticInsensitive; }
    int bits() const { return (caseInsensitive ? 1 : 0) | (diacriticInsensitive ? 2 : 0); }
    static Options fromBits(int bits) { return Options{(bits & 1) != 0, (bits & 2) != 0}; }
};

// The form two texts are compared in under the options: with none, the text
// itself; otherwise canonically decomposed, marks dropped for [d], case
// folded for [c], then recomposed. Invalid UTF-8 is read with U+FFFD.
std::string fold(std::string_view text, Options options);

// `text op pattern` after folding both; LIKE takes * (any run of characters)
// and ? (one character), with \ making the next character literal.
bool textMatches(Op op, Options options, std::string_view text, std::string_view pattern);

// Whether `cmp` (<0, 0, >0) satisfies an ordering or equality operator.
bool holds(Op op, int cmp);

// A number as predicates compare it: exact across signed, unsigned and
// floating values (no rounding through double, no wrapping through int64).
struct Number {
    enum class Kind { Signed, Unsigned, Real } kind = Kind::Signed;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
};
// bool, int64, uint64 and double (not NaN); anything else is not a number.
std::optional<Number> toNumber(const Value& v);
int compareNumbers(const Number& a, const Number& b);
// The order compareNumbers gives, for sorting and searching.
inline bool numberLess(const Number& a, const Number& b) {
    return compareNumbers(a, b) < 0;
}

}  // namespace pellam::store::predicate_text
