// The parsed form of a predicate, shared by the parser, the SQL compiler and
// the in-memory evaluation. Arguments are already substituted: a %@ became a
// constant or a list, a %K a key path.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/Predicate.h"
#include "platform/store/PredicateText.h"

namespace pellam::store {

struct PredicateExpr {
    enum class Kind {
        KeyPath,  // `path` from the object (empty: SELF, the object itself)
        Constant,
        List,    // only on the right of IN
        BitAnd,  // operands[0] & operands[1]
    };
    Kind kind = Kind::Constant;
    std::vector<std::string> path;
    Value value;
    std::vector<Value> list;
    std::vector<PredicateExpr> operands;
    std::size_t pos = 0;  // offset in the format, for error messages

    bool isNilConstant() const { return kind == Kind::Constant && !hasValue(value); }
    std::string pathText() const;  // "folder.fid", or "SELF"
};

struct Predicate::Node {
    enum class Kind { And, Or, Not, Compare };
    Kind kind = Kind::Compare;
    std::vector<std::shared_ptr<const Node>> children;  // And, Or: two or more; Not: one

    // Compare
    predicate_text::Op op = predicate_text::Op::Eq;
    bool in = false;  // `lhs IN rhs` (op is Eq then)
    predicate_text::Options options;
    PredicateExpr lhs;
    PredicateExpr rhs;
    std::size_t pos = 0;
    // IN with [c]/[d] over a list: its texts folded once, at parsing.
    std::vector<std::string> foldedList;
    // IN over a list, for the in-memory evaluation: its elements sorted by
    // kind once, at parsing (texts folded under [c]/[d]), so that each object
    // costs a binary search however long the list runs (a sync's lists of
    // message ids run to thousands).
    struct InIndex {
        std::vector<std::string> texts;
        std::vector<predicate_text::Number> numbers;
        std::vector<Bytes> bytes;
        // The first element of each kind of value, in list order: every
        // element of a kind passes or fails the model's checks alike, so
        // checking these finds the first element that fails.
        std::vector<std::size_t> firstOfEachKind;
    };
    InIndex inIndex;
};

// Parses a format with its arguments; errors name the offset of the problem.
Result<std::shared_ptr<const Predicate::Node>> parsePredicateFormat(std::string_view format,
                                                                    std::vector<PredicateArgument> args);

// The error values of this layer's predicates.
Error predicateError(long code, const std::string& message);
inline constexpr long kPredicateParseError = 1;
inline constexpr long kPredicateKeyPathError = 2;
inline constexpr long kPredicateTypeError = 3;

}  // namespace pellam::store
