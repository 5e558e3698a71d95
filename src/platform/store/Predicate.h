// Predicates in the object store's text format, e.g.
//   "folder.account.email = %@ AND retrieved = YES"
// parsed once, then either compiled to SQL (arguments always bound, never
// spliced into the SQL text; key paths checked against the model) or
// evaluated in memory on objects that are not saved yet. The two evaluations
// must agree on every object.
//
// The format: comparisons = == != <> < <= > >= (=< and => too), IN (a list
// argument, a literal list {...}, or a to-many key path), BEGINSWITH,
// ENDSWITH, CONTAINS, LIKE (* any run, ? one character, \ escapes), each
// with [c] (case), [d] (diacritics) or [cd]; AND/&&, OR/||, NOT/!, with NOT
// binding tighter than AND and AND tighter than OR; parentheses; nil/NULL,
// YES/NO/TRUE/FALSE, numbers (decimal, 0x hex, floating), quoted texts with
// \ escapes (\n \t \r \0 \' \" \\ \uXXXX); %@ (a value or a list), %d (an
// integer), %K (a key path); key paths through to-ones; ANY/SOME, or a plain
// key path through a to-many, for "any object reached"; SELF; "a & b"
// (bitwise AND of integers); #name for a key named like a keyword.
//
// Meaning: "= nil" holds only for no value, "!= nil" only for a value; any
// other comparison that meets no value is false, and NOT of it true. Numbers
// compare exactly across bool, int64, uint64 and double; texts bytewise
// unless [c]/[d]. Comparing a text with a number (and the like) is an error.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Types.h"
#include "platform/store/Model.h"
#include "platform/store/Value.h"

struct sqlite3;

namespace pellam::store {

// A key path given as an argument for %K.
struct KeyPath {
    std::string path;
};

// What a %@ or %d (or %K) stands for: one value, a list (for IN), or a key path.
using PredicateArgument = std::variant<Value, std::vector<Value>, KeyPath>;

// An object as predicates see it in memory.
class PredicateSubject {
  public:
    virtual ~PredicateSubject() = default;
    virtual const EntityDesc& entityDesc() const = 0;
    virtual Value attributeValue(const std::string& name) const = 0;
    // Null when the relationship holds no object.
    virtual const PredicateSubject* toOneTarget(const std::string& name) const = 0;
    virtual std::vector<const PredicateSubject*> toManyTargets(const std::string& name) const = 0;
    // The object's primary key: what SELF, and a key path that ends at a
    // relationship, compare as ("folder = nil", "SELF IN %@" with keys).
    virtual std::optional<std::int64_t> primaryKey() const { return std::nullopt; }
};

// The SQL form of a predicate for a query whose root table has the alias
// given to toSql: JOIN clauses to add after the FROM (separated by spaces,
// empty when none; their aliases are the root alias with a suffix "_<n>"),
// the WHERE expression and the values to bind to its '?' placeholders, in
// order. Bindings are only int64, double, text and bytes: booleans become
// 0/1 and unsigned 64-bit values the int64 of the same bits, which is how
// unsigned attributes are stored.
struct SqlWhere {
    std::string joins;
    std::string where;
    std::vector<Value> bindings;
};

class Predicate {
  public:
    // A parse error (or an argument count that does not match) is an error
    // value with a message that names the problem and its position.
    static Result<Predicate> parse(std::string_view format, std::vector<PredicateArgument> args = {});

    const std::string& format() const;

    // Fails when a key path does not exist on `entity` or a value cannot be
    // compared with the attribute it meets.
    Result<SqlWhere> toSql(const Model& model, const EntityDesc& entity,
                           const std::string& rootAlias = "t0") const;

    // In-memory evaluation with the same meaning as the SQL (SQL NULL rules:
    // "= nil" holds only for no value; any other comparison with no value is
    // false).
    Result<bool> evaluate(const Model& model, const PredicateSubject& object) const;

    // Whether the answer for an object can change when another object
    // changes: a key path goes through a relationship, or reaches a to-many.
    // A to-one compared as itself ("folder = %@") is the object's own key.
    bool readsOtherObjects(const EntityDesc& entity) const;
    // The keys it reads of the objects its key paths reach from an object of
    // `entity`, by their entity; none when a path goes through a to-many
    // (which reads any change of its members).
    std::optional<std::map<const EntityDesc*, std::set<std::string>>> keysReadOfOtherObjects(
        const Model& model, const EntityDesc& entity) const;

    // The keys of a predicate that is nothing but plain equalities of a key
    // of the object itself with a value (or nil), joined by AND: "folder =
    // %@ AND retrieved = YES AND locallyDeleted = nil" gives folder,
    // retrieved, locallyDeleted, in order. Anything else (OR, NOT, another
    // operator, [c], IN, a path, two keys compared) gives nothing.
    std::optional<std::vector<std::string>> equalityKeys() const;

    // For a predicate that is an AND of terms, where the terms that read
    // through one to-one read nothing but that object's keys ("folder.fid =
    // %@ AND folder.account.email = %@ AND retrieved = YES"): the same with
    // those terms replaced by the one object they select ("folder = <key>
    // AND retrieved = YES"), which `find` is asked for with the terms on that
    // object's own entity ("fid = %@ AND account.email = %@"). None when the
    // predicate has no such terms or `find` gives no key (no object or more
    // than one). The store can then read the rows straight off the
    // relationship's index instead of joining and sorting them all.
    using FindOne = std::function<std::optional<std::int64_t>(const EntityDesc& destination,
                                                              const Predicate& onDestination)>;
    std::optional<Predicate> withToOneFound(const Model& model, const EntityDesc& entity,
                                            const FindOne& find) const;

    struct Node;

  private:
    std::shared_ptr<const Node> root_;
    std::string format_;
};

// Functions the compiled SQL may call (pellam_text_match, pellam_fold,
// pellam_number_match: the folding, LIKE and exact number comparison that
// the in-memory evaluation uses). Every connection that runs predicate SQL
// registers them once.
void registerPredicateSqlFunctions(sqlite3* db);

}  // namespace pellam::store
