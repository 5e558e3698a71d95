// Checking a parsed predicate against the model, compiling it to SQL and
// evaluating it in memory. The two evaluations follow the same rules:
//   - a comparison with nil tests for no value ("= nil" holds only for no
//     value, "!= nil" only for a value); any other comparison that meets no
//     value is false, and NOT of it is true (the SQL is made two-valued
//     wherever a NOT could see SQL's NULL);
//   - numbers compare exactly across signed, unsigned and floating values;
//     unsigned 64-bit attributes are stored as the int64 of the same bits, so
//     their ordering goes through the shared comparison code;
//   - texts compare bytewise; with [c]/[d] and for BEGINSWITH, ENDSWITH,
//     CONTAINS and LIKE both sides go through the shared folding code;
//   - a key path through a to-many holds when any object it reaches does.
#include "platform/store/Predicate.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "platform/foundation/Log.h"
#include "platform/store/PredicateAst.h"

namespace pellam::store {

namespace {

using predicate_text::Op;
using predicate_text::Options;
using NodeKind = Predicate::Node::Kind;
using ExprKind = PredicateExpr::Kind;

// The classes of values that comparisons distinguish. Signed also covers booleans and the primary
// keys that stand for objects; Unsigned marks integers whose stored int64 may have to be read as
// 64 unsigned bits.
enum class Domain { Nil, Signed, Unsigned, Real, Text, Binary };

bool isNumeric(Domain d) {
    return d == Domain::Signed || d == Domain::Unsigned || d == Domain::Real;
}

// Nil goes with everything, because a comparison with nil asks whether a value is there and not
// what kind it is. The three number domains mix freely; texts and binary data meet only their own
// kind.
bool compatible(Domain a, Domain b) {
    if (a == Domain::Nil || b == Domain::Nil) return true;
    if (isNumeric(a) && isNumeric(b)) return true;
    return a == b;
}

const char* domainName(Domain d) {
    switch (d) {
        case Domain::Nil:
            return "nil";
        case Domain::Signed:
        case Domain::Unsigned:
            return "a number";
        case Domain::Real:
            return "a floating-point number";
        case Domain::Text:
            return "a text";
        case Domain::Binary:
            return "binary data";
    }
    return "";
}

bool isStringOp(Op op) {
    return op == Op::BeginsWith || op == Op::EndsWith || op == Op::Contains || op == Op::Like;
}

const char* opName(Op op) {
    switch (op) {
        case Op::BeginsWith:
            return "BEGINSWITH";
        case Op::EndsWith:
            return "ENDSWITH";
        case Op::Contains:
            return "CONTAINS";
        case Op::Like:
            return "LIKE";
        default:
            return "comparison";
    }
}

Domain attributeDomain(AttributeType t) {
    switch (t) {
        case AttributeType::String:
            return Domain::Text;
        case AttributeType::Integer:
        case AttributeType::Boolean:
            return Domain::Signed;
        case AttributeType::UInt64:
            return Domain::Unsigned;
        case AttributeType::Double:
            return Domain::Real;
        case AttributeType::Binary:
            return Domain::Binary;
    }
    return Domain::Nil;
}

Domain valueDomain(const Value& v) {
    if (std::holds_alternative<NoValue>(v)) return Domain::Nil;
    if (std::holds_alternative<bool>(v) || std::holds_alternative<std::int64_t>(v)) return Domain::Signed;
    // An unsigned constant that fits an int64 counts as Signed, so 5 compares natively with
    // ordinary integer columns. Only values from 2^63 upwards are Unsigned and need the handling
    // of reinterpreted bits.
    if (const auto* u = std::get_if<std::uint64_t>(&v))
        return *u <= static_cast<std::uint64_t>(INT64_MAX) ? Domain::Signed : Domain::Unsigned;
    if (std::holds_alternative<double>(v)) return Domain::Real;
    if (std::holds_alternative<std::string>(v)) return Domain::Text;
    return Domain::Binary;
}

// A key path checked against the model. No attribute: the path ends at an
// object (or is SELF), which stands for its primary key.
struct ResolvedPath {
    const AttributeDesc* attribute = nullptr;
    bool toMany = false;
    Domain domain() const { return attribute ? attributeDomain(attribute->type) : Domain::Signed; }
};

// Runs ahead of both the SQL compiler and the evaluator, which follow paths and take operands
// without repeating these tests. After it succeeds, key paths resolve, '&' has single integer
// operands and at most one side of a comparison goes through a to-many. It keeps references to the
// model and the format text, so both must outlive it; the callers use it as a temporary.
class Checker {
  public:
    Checker(const Model& model, const std::string& format) : model_(model), format_(format) {}

    Result<void> node(const Predicate::Node& n, const EntityDesc& entity) {
        if (n.kind != NodeKind::Compare) {
            for (const auto& c : n.children)
                if (auto r = node(*c, entity); !r) return r;
            return {};
        }
        return compare(n, entity);
    }

    // Walks the segments from the root entity, moving to the destination after each relationship.
    // An empty path (SELF) skips the loop and comes back without an attribute, which makes its
    // domain Signed like a primary key.
    Result<ResolvedPath> path(const PredicateExpr& e, const EntityDesc& root) const {
        ResolvedPath out;
        const EntityDesc* entity = &root;
        for (std::size_t i = 0; i < e.path.size(); ++i) {
            const std::string& seg = e.path[i];
            if (const AttributeDesc* a = entity->attribute(seg)) {
                // An attribute ends the walk: name.length fails here when name is an attribute, as
                // there is no entity in which to look up the second segment.
                if (i + 1 != e.path.size())
                    return fail(
                        kPredicateKeyPathError, e.pos,
                        "'" + seg + "' in key path '" + e.pathText() + "' is an attribute and has no keys");
                out.attribute = a;
                return out;
            }
            const RelationshipDesc* r = entity->relationship(seg);
            // A null destination covers two cases at once, a segment the entity does not know and
            // a relationship whose destination is not in the model.
            const EntityDesc* dest = r ? model_.find(r->destination) : nullptr;
            if (!dest)
                return fail(kPredicateKeyPathError, e.pos,
                            "entity " + entity->name + " has no attribute or relationship '" + seg +
                                "' (key path '" + e.pathText() + "')");
            // Once set, this stays set: a to-one that follows a to-many still reaches several
            // objects.
            out.toMany = out.toMany || r->toMany;
            entity = dest;
        }
        return out;
    }

  private:
    struct Info {
        Domain domain = Domain::Nil;
        bool toMany = false;
    };

    Error fail(long code, std::size_t pos, const std::string& what) const {
        return predicateError(code,
                              "predicate \"" + format_ + "\": " + what + " at offset " + std::to_string(pos));
    }

    Result<Info> info(const PredicateExpr& e, const EntityDesc& entity) const {
        switch (e.kind) {
            case ExprKind::KeyPath: {
                auto p = path(e, entity);
                if (!p) return p.error();
                return Info{p->domain(), p->toMany};
            }
            case ExprKind::Constant:
                // NaN is the one double that differs from itself. It has no place in the order of
                // numbers, so it is turned away before the two evaluations could treat it
                // differently.
                if (const auto* d = std::get_if<double>(&e.value); d && *d != *d)
                    return fail(kPredicateTypeError, e.pos,
                                "a value that is not a number (NaN) cannot be compared");
                return Info{valueDomain(e.value), false};
            case ExprKind::List:
                return fail(kPredicateTypeError, e.pos, "a list can only stand on the right of IN");
            case ExprKind::BitAnd: {
                // The result becomes Unsigned as soon as one operand is, since the top bit may
                // then survive. SqlCompiler::expr derives the domain of '&' by the same rule, and
                // the two must stay in step. A nil operand is rejected, as its domain is neither
                // of the integer ones.
                Info out{Domain::Signed, false};
                for (const auto& o : e.operands) {
                    auto i = info(o, entity);
                    if (!i) return i;
                    if (i->toMany)
                        return fail(kPredicateTypeError, o.pos, "'&' cannot take a to-many key path");
                    if (i->domain != Domain::Signed && i->domain != Domain::Unsigned)
                        return fail(kPredicateTypeError, o.pos,
                                    std::string("'&' takes integers, not ") + domainName(i->domain));
                    if (i->domain == Domain::Unsigned) out.domain = Domain::Unsigned;
                }
                return out;
            }
        }
        return Info{};
    }

    Result<void> matchable(const Predicate::Node& n, Domain l, Domain r, std::size_t pos) const {
        // Nil counts as a text here, so name BEGINSWITH nil passes the check and simply never
        // holds. The more specific messages come before the general one about domains, which would
        // otherwise hide them.
        const bool text = (l == Domain::Text || l == Domain::Nil) && (r == Domain::Text || r == Domain::Nil);
        if (isStringOp(n.op) && !text)
            return fail(kPredicateTypeError, pos, std::string(opName(n.op)) + " compares texts");
        if (n.options.any() && !text)
            return fail(kPredicateTypeError, pos, "the options [c] and [d] apply to texts only");
        if (!compatible(l, r))
            return fail(kPredicateTypeError, pos,
                        std::string("cannot compare ") + domainName(l) + " with " + domainName(r));
        return {};
    }

    Result<void> compare(const Predicate::Node& n, const EntityDesc& entity) const {
        auto l = info(n.lhs, entity);
        if (!l) return l.error();
        if (n.in) {
            if (n.rhs.kind == ExprKind::List) {
                // Looks only at the positions the list's index singles out, so a long list costs
                // no more than the kinds of value in it. Those positions have to include a missing
                // value, a NaN and each domain that occurs, or a bad element would get through.
                // The message counts from one, hence k + 1.
                for (const std::size_t k : n.inIndex.firstOfEachKind) {
                    const Value& v = n.rhs.list[k];
                    if (!hasValue(v))
                        return fail(kPredicateTypeError, n.rhs.pos,
                                    "element " + std::to_string(k + 1) + " of the IN list holds no value");
                    if (const auto* d = std::get_if<double>(&v); d && *d != *d)
                        return fail(kPredicateTypeError, n.rhs.pos, "the IN list holds a NaN");
                    if (auto r = matchable(n, l->domain, valueDomain(v), n.rhs.pos); !r) return r;
                }
                return {};
            }
            // IN nil is accepted for a left side of any domain; the compiler turns it into 0 and
            // the evaluator into false.
            if (n.rhs.isNilConstant()) return {};
            auto r = info(n.rhs, entity);
            if (!r) return r.error();
            if (n.rhs.kind != ExprKind::KeyPath || !r->toMany)
                return fail(kPredicateTypeError, n.rhs.pos,
                            "IN needs a list or a to-many key path on its right");
            // The right side is known to go through a to-many at this point, so the left one must
            // not: the SQL compiler opens the to-many path of one side only and takes the other as
            // a plain value.
            if (l->toMany) return fail(kPredicateTypeError, n.pos, "both sides of IN go through a to-many");
            return matchable(n, l->domain, r->domain, n.pos);
        }
        auto r = info(n.rhs, entity);
        if (!r) return r.error();
        if (l->toMany && r->toMany)
            return fail(kPredicateTypeError, n.pos, "only one side of a comparison may go through a to-many");
        return matchable(n, l->domain, r->domain, n.pos);
    }

    const Model& model_;
    const std::string& format_;
};

// ---------------------------------------------------------------- SQL

int opCode(Op op) {
    // textMatchFunction and numberMatchFunction cast this number back to Op, so the SQL text
    // carries the enum's own values.
    return static_cast<int>(op);
}

// Text operators yield an empty string, so compareFrag has to route them to pellam_text_match
// before it asks for an operator.
const char* sqlOperator(Op op) {
    switch (op) {
        case Op::Eq:
            return "=";
        case Op::Ne:
            return "<>";
        case Op::Lt:
            return "<";
        case Op::Le:
            return "<=";
        case Op::Gt:
            return ">";
        case Op::Ge:
            return ">=";
        default:
            return "";
    }
}

// The operator to use once the operands have changed places: 5 < x becomes x > 5. Equality and
// inequality are symmetric and stay. Text operators also come back unchanged although they are not
// symmetric, so callers must keep their operand order.
Op mirrored(Op op) {
    switch (op) {
        case Op::Lt:
            return Op::Gt;
        case Op::Le:
            return Op::Ge;
        case Op::Gt:
            return Op::Lt;
        case Op::Ge:
            return Op::Le;
        default:
            return op;
    }
}

// A piece of SQL with the values for its '?' marks in the order the marks appear. The remaining
// fields describe the expression as a value, and compareFrag picks its form of comparison from
// them; nullable says that the SQL may yield NULL.
struct Frag {
    std::string sql;
    std::vector<Value> binds;
    Domain domain = Domain::Nil;
    bool nullable = false;
    bool nilConstant = false;
    std::optional<Value> constant;  // the value when this is one bound constant
};

// Appends text and binds together, which keeps the nth '?' matched to the nth bind however
// fragments are nested. The domain, nullable and constant fields of the left operand stay and
// those of the right are dropped, so whoever builds a new value from pieces must set them again.
Frag& operator+=(Frag& a, const Frag& b) {
    a.sql += b.sql;
    a.binds.insert(a.binds.end(), b.binds.begin(), b.binds.end());
    return a;
}

Frag operator+(Frag a, const Frag& b) {
    // The compound assignment returns an lvalue reference, so without the move the accumulated
    // text and binds would be copied at each '+'.
    return std::move(a += b);
}

Frag text(std::string s) {
    Frag f;
    f.sql = std::move(s);
    return f;
}

// A constant as one '?' with the value SQLite compares it as: integers as
// int64 (unsigned ones above INT64_MAX as the int64 of the same bits, the
// way their attributes store them), booleans as 0/1.
Frag constantFrag(const Value& v) {
    Frag f;
    f.domain = valueDomain(v);
    if (f.domain == Domain::Nil) {
        f.sql = "NULL";
        f.nilConstant = true;
        return f;
    }
    f.sql = "?";
    // Keeps the value as given, before the cast below changes it: 18446744073709551615 is bound as
    // -1, and the sign test in nonNegativeSignedConstant must not see that -1.
    f.constant = v;
    if (const auto* b = std::get_if<bool>(&v)) {
        f.binds.push_back(std::int64_t{*b ? 1 : 0});
    } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
        f.binds.push_back(static_cast<std::int64_t>(*u));
    } else {
        f.binds.push_back(v);
    }
    return f;
}

bool nonNegativeSignedConstant(const Frag& f) {
    if (!f.constant || f.domain != Domain::Signed) return false;
    auto n = predicate_text::toNumber(*f.constant);
    return n && predicate_text::compareNumbers(*n, predicate_text::Number{}) >= 0;
}

// Whether SQLite's own comparison gives the exact numeric answer: it does for
// int64 and double, and for equality of two unsigned bit patterns.
bool nativeNumeric(const Frag& l, Op op, const Frag& r) {
    // An unsigned column holding 18446744073709551615 is stored as -1, so a native test against
    // the constant -1 would match wrongly, while one against 5 is exact because the bits agree.
    // Ordering fails natively too: 2^63 is stored as the smallest int64 and would sort below 0. A
    // signed column against an unsigned one may hold a negative value, so that pair also goes to
    // pellam_number_match.
    const bool lu = l.domain == Domain::Unsigned, ru = r.domain == Domain::Unsigned;
    if (!lu && !ru) return true;
    if (op != Op::Eq && op != Op::Ne) return false;
    if (lu && ru) return true;
    return lu ? nonNegativeSignedConstant(r) : nonNegativeSignedConstant(l);
}

Frag compareFrag(const Frag& l, Op op, const Frag& r, Options options, bool twoValued) {
    if (l.nilConstant || r.nilConstant) {
        // With nil on both sides nothing depends on the row, so the answer is a literal: nil = nil
        // is 1 and every other operator gives 0. With nil on one side, only = and != can hold.
        if (l.nilConstant && r.nilConstant) return text(op == Op::Eq ? "1" : "0");
        const Frag& other = l.nilConstant ? r : l;
        if (op == Op::Eq) return text("(") + other + text(" IS NULL)");
        if (op == Op::Ne) return text("(") + other + text(" IS NOT NULL)");
        return text("0");
    }
    // twoValued plays no part in this branch or the next, because both SQL functions return 0 when
    // an argument is NULL.
    if (isStringOp(op) || (options.any() && l.domain == Domain::Text)) {
        return text("pellam_text_match(" + std::to_string(opCode(op)) + ", " +
                    std::to_string(options.bits()) + ", ") +
               l + text(", ") + r + text(")");
    }
    // The 1 or 0 after each operand tells the function whether to read that integer's bits as
    // unsigned; SQLite itself passes on a plain int64.
    if (isNumeric(l.domain) && !nativeNumeric(l, op, r)) {
        return text("pellam_number_match(" + std::to_string(opCode(op)) + ", ") + l +
               text(l.domain == Domain::Unsigned ? ", 1, " : ", 0, ") + r +
               text(r.domain == Domain::Unsigned ? ", 1)" : ", 0)");
    }
    Frag f = text("(") + l + text(std::string(" ") + sqlOperator(op) + " ") + r + text(")");
    // For a row where x is NULL, x = 5 is NULL and so is its NOT, which would drop the row. IFNULL
    // makes the comparison 0 and the NOT 1. Where no NOT is above, the wrapper is left off: WHERE
    // treats NULL like 0, and a bare column can still use an index.
    if (twoValued && (l.nullable || r.nullable)) f = text("IFNULL(") + f + text(", 0)");
    return f;
}

// No parts give "()", which is not a valid condition; inList returns before that case.
Frag joinFrags(const std::vector<Frag>& parts, const char* sep) {
    Frag out = text("(");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.sql += sep;
        out += parts[i];
    }
    out.sql += ")";
    return out;
}

// The value an IN list holds for `element` when the left side has the
// domain `column`; none when no value of that domain can equal it.
std::optional<Value> inListKey(Domain column, const Value& element) {
    using K = predicate_text::Number::Kind;
    const auto n = predicate_text::toNumber(element);
    if (!n) return element;  // a text or bytes
    // The column holds reinterpreted bits, so the element is turned into the same form: 7 and 7.0
    // become 7, while -1 and 2.5 equal no unsigned number and are dropped. The upper bound is
    // 2^64, since casting a double that large to uint64 is undefined.
    if (column == Domain::Unsigned) {
        if (n->kind == K::Signed) return n->i >= 0 ? std::optional<Value>(n->i) : std::nullopt;
        if (n->kind == K::Unsigned) return Value(static_cast<std::int64_t>(n->u));
        if (n->d >= 0 && n->d < 18446744073709551616.0 && std::trunc(n->d) == n->d)
            return Value(static_cast<std::int64_t>(static_cast<std::uint64_t>(n->d)));
        return std::nullopt;
    }
    if (n->kind == K::Signed) return Value(n->i);
    if (n->kind == K::Real) return Value(n->d);
    if (n->u <= static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<std::int64_t>(n->u));
    // Above INT64_MAX only a double can hold the same number, when it holds
    // it exactly (SQLite compares integers with doubles exactly).
    const double d = static_cast<double>(n->u);
    // 2^63 converts to a double without loss and is kept. 2^63 + 1 rounds to 2^63, compares
    // unequal to the original and is dropped, as it would otherwise match a row holding the
    // rounded number.
    if (predicate_text::compareNumbers(*predicate_text::toNumber(d), *n) == 0) return Value(d);
    return std::nullopt;
}

// Turns a checked predicate into one WHERE expression plus the joins it needs. It dereferences
// relationships, destinations and inverses without testing them, so the Checker must have accepted
// the tree for the same entity and the model must be well formed.
class SqlCompiler {
  public:
    SqlCompiler(const Model& model, std::string rootAlias) : model_(model), root_(std::move(rootAlias)) {}

    // One FROM level: the root query, or the inside of an EXISTS. Conditions that go through the
    // same to-one share a single join through the map. joinSql grows in the order the joins are
    // made, so a later join can refer to the alias of an earlier one.
    struct Scope {
        std::string alias;
        const EntityDesc* entity = nullptr;
        std::map<std::string, std::string> joins;  // path prefix -> alias
        std::string joinSql;
    };

    Frag node(const Predicate::Node& n, Scope& scope, bool twoValued) {
        switch (n.kind) {
            case NodeKind::And:
            case NodeKind::Or: {
                std::vector<Frag> parts;
                for (const auto& c : n.children) parts.push_back(node(*c, scope, twoValued));
                return joinFrags(parts, n.kind == NodeKind::And ? " AND " : " OR ");
            }
            case NodeKind::Not:
                // From here down everything must yield 0 or 1, however deep; And and Or hand the
                // flag on, and nothing below resets it except the inside of an EXISTS.
                return text("(NOT ") + node(*n.children.front(), scope, true) + text(")");
            case NodeKind::Compare:
                return compare(n, scope, twoValued);
        }
        return text("0");
    }

  private:
    using Leaf = std::function<Frag(const Frag&)>;

    // One counter serves the root and all nested scopes, so with root alias t the names t_1, t_2
    // and so on never repeat in a statement and an inner alias cannot hide an outer one.
    std::string newAlias() { return root_ + "_" + std::to_string(++counter_); }

    // Stops at the first segment that is no relationship, which in a checked path is the attribute
    // at its end.
    bool pathHasToMany(const PredicateExpr& e, const EntityDesc& root) const {
        if (e.kind != ExprKind::KeyPath) return false;
        const EntityDesc* entity = &root;
        for (const auto& seg : e.path) {
            const RelationshipDesc* r = entity->relationship(seg);
            if (!r) return false;
            if (r->toMany) return true;
            entity = model_.find(r->destination);
        }
        return false;
    }

    std::string join(Scope& scope, const std::string& key, const std::string& fromAlias,
                     const EntityDesc& from, const RelationshipDesc& rel, const EntityDesc& dest) {
        // A path used a second time gets the alias made the first time, so chat.name and chat.kind
        // read one joined row.
        auto it = scope.joins.find(key);
        if (it != scope.joins.end()) return it->second;
        const std::string alias = newAlias();
        const std::string pk = quoteIdentifier(kPrimaryKeyColumn);
        std::string on;
        // LEFT JOIN keeps the row when the to-one is empty. Its columns then read as NULL, which
        // is what lets chat.name = nil hold for an object without a chat.
        if (storesForeignKey(model_, from, rel)) {
            on = alias + "." + pk + " = " + fromAlias + "." + quoteIdentifier(foreignKeyColumn(rel));
        } else {
            // The other side of a one-to-one holds the key.
            const RelationshipDesc* inv = dest.relationship(rel.inverse);
            on = alias + "." + quoteIdentifier(foreignKeyColumn(*inv)) + " = " + fromAlias + "." + pk;
        }
        scope.joinSql += (scope.joinSql.empty() ? "" : " ") + std::string("LEFT JOIN ") +
                         quoteIdentifier(dest.name) + " " + alias + " ON " + on;
        scope.joins.emplace(key, alias);
        return alias;
    }

    // Follows `path` from `alias` (an `entity` row of `scope`): to-ones join
    // into the scope, a to-many opens an EXISTS whose own scope takes the
    // rest of the path. `leaf` makes the condition on the value reached.
    Frag walk(Scope& scope, const std::vector<std::string>& path, std::size_t from, std::string alias,
              const EntityDesc* entity, const Leaf& leaf) {
        // Starts empty in each walk, also in the one inside an EXISTS. Paths there are relative to
        // the to-many's target, and that scope has its own join map, so equal prefixes in two
        // scopes do not meet.
        std::string prefix;
        for (std::size_t i = from; i < path.size(); ++i) {
            const std::string& seg = path[i];
            if (const AttributeDesc* a = entity->attribute(seg)) {
                Frag col = text(alias + "." + quoteIdentifier(a->name));
                col.domain = attributeDomain(a->type);
                // Nullable in any case: the attribute may have no value, or the row may come from
                // a LEFT JOIN that found nothing.
                col.nullable = true;
                return leaf(col);
            }
            const RelationshipDesc* rel = entity->relationship(seg);
            const EntityDesc* dest = model_.find(rel->destination);
            if (rel->toMany) {
                Scope sub;
                sub.alias = newAlias();
                sub.entity = dest;
                // The inner walk has to run before the head is written, because it fills
                // sub.joinSql, which the head includes. The head itself contains no '?', so the
                // binds of the inner condition are already in the right order.
                Frag inner = walk(sub, path, i + 1, sub.alias, dest, leaf);
                const RelationshipDesc* inv = dest->relationship(rel->inverse);
                std::string head = "EXISTS (SELECT 1 FROM " + quoteIdentifier(dest->name) + " " + sub.alias +
                                   (sub.joinSql.empty() ? "" : " " + sub.joinSql) + " WHERE " + sub.alias +
                                   "." + quoteIdentifier(foreignKeyColumn(*inv)) + " = " + alias + "." +
                                   quoteIdentifier(kPrimaryKeyColumn) + " AND ";
                Frag f = text(std::move(head)) + inner + text(")");
                // EXISTS yields 0 or 1 and never NULL, so nullable stays false and a NOT around it
                // needs no IFNULL.
                f.domain = Domain::Signed;
                return f;
            }
            // A path that ends at a to-one with its own key column reads that column and saves the
            // join. When the key is on the other side, the walk joins and falls out of the loop to
            // the primary key below, NULL if there is no such object.
            if (i + 1 == path.size() && storesForeignKey(model_, *entity, *rel)) {
                Frag fk = text(alias + "." + quoteIdentifier(foreignKeyColumn(*rel)));
                fk.domain = Domain::Signed;
                fk.nullable = true;
                return leaf(fk);
            }
            // For chat.owner.name the map keys are "chat" and then "chat.owner"; the dot is added
            // after the join so that it becomes part of the next key only.
            prefix += seg;
            alias = join(scope, prefix, alias, *entity, *rel, *dest);
            prefix += ".";
            entity = dest;
        }
        // Reached by SELF, by the end of a to-many and by a one-to-one whose key the other table
        // holds.
        Frag pk = text(alias + "." + quoteIdentifier(kPrimaryKeyColumn));
        pk.domain = Domain::Signed;
        pk.nullable = true;
        return leaf(pk);
    }

    Frag expr(const PredicateExpr& e, Scope& scope) {
        switch (e.kind) {
            case ExprKind::KeyPath:
                // Hands the column back unchanged, which is right only for a path without a
                // to-many. With one, the bare value would become the condition inside the EXISTS,
                // so compare() sends such paths to walk() with a real condition.
                return walk(scope, e.path, 0, scope.alias, scope.entity, [](const Frag& f) { return f; });
            case ExprKind::Constant:
                return constantFrag(e.value);
            case ExprKind::BitAnd: {
                Frag a = expr(e.operands[0], scope), b = expr(e.operands[1], scope);
                Frag f = text("(") + a + text(" & ") + b + text(")");
                f.domain = (a.domain == Domain::Unsigned || b.domain == Domain::Unsigned) ? Domain::Unsigned
                                                                                          : Domain::Signed;
                f.nullable = a.nullable || b.nullable;
                return f;
            }
            case ExprKind::List:
                break;
        }
        return text("NULL");
    }

    // Always one flat IN, however long the list: each element becomes the
    // value SQLite's own equality compares exactly with the column (texts
    // folded by the shared code under [c]/[d]), and an element that can
    // never equal a value of the column is left out.
    Frag inList(const Frag& l, const std::vector<Value>& list, const std::vector<std::string>& foldedList,
                Options options, bool twoValued) {
        const bool folded = options.any() && l.domain == Domain::Text;
        std::vector<Frag> items;
        for (std::size_t k = 0; k < list.size(); ++k) {
            // foldedList runs parallel to the list, so position k must mean the same element in
            // both.
            std::optional<Value> key = folded ? Value(foldedList[k]) : inListKey(l.domain, list[k]);
            if (!key) continue;
            Frag q = text("?");
            q.binds.push_back(std::move(*key));
            items.push_back(std::move(q));
        }
        // Happens for an empty list and when each element was dropped, such as an unsigned column
        // with IN {-1, 2.5}. The literal 0 is two-valued, so a NOT above it is true.
        if (items.empty()) return text("0");
        // The column is folded in SQL with the options the elements were folded with. pellam_fold
        // returns NULL for NULL, so the IFNULL below is needed in this case as well.
        const Frag lhs =
            folded ? text("pellam_fold(") + l + text(", " + std::to_string(options.bits()) + ")") : l;
        Frag f = text("(") + lhs + text(" IN ") + joinFrags(items, ", ") + text(")");
        if (twoValued && l.nullable) f = text("IFNULL(") + f + text(", 0)");
        return f;
    }

    Frag compare(const Predicate::Node& n, Scope& scope, bool twoValued) {
        if (n.in && n.rhs.isNilConstant()) return text("0");
        const bool lhsMany = pathHasToMany(n.lhs, *scope.entity);
        if (n.in && n.rhs.kind == ExprKind::List) {
            if (!lhsMany) return inList(expr(n.lhs, scope), n.rhs.list, n.foldedList, n.options, twoValued);
            return walk(scope, n.lhs.path, 0, scope.alias, scope.entity, [&](const Frag& value) {
                // False is right even under a NOT: the condition sits in the WHERE of an EXISTS,
                // which counts NULL as no match and gives 0 or 1 outside.
                return inList(value, n.rhs.list, n.foldedList, n.options, false);
            });
        }
        const bool rhsMany = pathHasToMany(n.rhs, *scope.entity);
        // C++ does not fix which of the two arguments is compiled first. That can change the alias
        // numbers but not the binds, which travel inside each fragment.
        if (!lhsMany && !rhsMany)
            return compareFrag(expr(n.lhs, scope), n.op, expr(n.rhs, scope), n.options, twoValued);
        // ANY: the other side is compiled here, the to-many side inside its
        // EXISTS, where no NULL can reach a NOT.
        const PredicateExpr& many = lhsMany ? n.lhs : n.rhs;
        // Compiled in the outer scope, so its joins belong to the outer query; the EXISTS is
        // correlated and may refer to their aliases.
        const Frag other = expr(lhsMany ? n.rhs : n.lhs, scope);
        const Op op = n.op;
        const Options options = n.options;
        // Puts the to-many value on the left where it can. With the to-many on the right, 5 <
        // items.size becomes size > 5 inside the EXISTS. A text operator keeps its written order,
        // since "abc" BEGINSWITH x is not x BEGINSWITH "abc".
        Leaf leaf = [&](const Frag& value) {
            if (lhsMany) return compareFrag(value, op, other, options, false);
            if (isStringOp(op)) return compareFrag(other, op, value, options, false);
            return compareFrag(value, mirrored(op), other, options, false);
        };
        return walk(scope, many.path, 0, scope.alias, scope.entity, leaf);
    }

    const Model& model_;
    std::string root_;
    int counter_ = 0;
};

// ---------------------------------------------------------------- memory

// The value as the store keeps it for the attribute's type, so that memory
// and SQL see the same number (an unsigned attribute holds the bits of an
// int64, a double attribute turns integers into doubles).
Value asStored(const AttributeDesc& a, Value v) {
    // An object in memory may hold an int64 of -1 in an unsigned attribute; the column would be
    // read back as 18446744073709551615, so it is compared as that. The reverse cast does the same
    // for signed attributes.
    switch (a.type) {
        case AttributeType::UInt64:
            if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<std::uint64_t>(*i);
            if (const auto* b = std::get_if<bool>(&v)) return std::uint64_t{*b ? 1u : 0u};
            break;
        case AttributeType::Integer:
            if (const auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<std::int64_t>(*u);
            break;
        case AttributeType::Double:
            if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
            if (const auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*u);
            // SQLite stores a NaN as NULL, so in memory it has to count as no value too.
            if (const auto* d = std::get_if<double>(&v); d && *d != *d) return NoValue{};
            break;
        default:
            break;
    }
    return v;
}

bool matches(Op op, Options options, const Value& l, const Value& r) {
    // Holds for != as well: two missing values, or one, never match here. Tests for nil are
    // therefore decided in Evaluator::compare before this is called.
    if (!hasValue(l) || !hasValue(r)) return false;
    const auto* ls = std::get_if<std::string>(&l);
    const auto* rs = std::get_if<std::string>(&r);
    if (ls && rs) {
        if (isStringOp(op) || options.any()) return predicate_text::textMatches(op, options, *ls, *rs);
        // compare() may return any negative or positive number, while holds() is handed -1, 0 or
        // 1. std::string compares its bytes as unsigned, so the order is bytewise.
        const int c = ls->compare(*rs);
        return predicate_text::holds(op, c < 0 ? -1 : c > 0 ? 1 : 0);
    }
    if (isStringOp(op)) return false;
    const auto ln = predicate_text::toNumber(l), rn = predicate_text::toNumber(r);
    if (ln && rn) return predicate_text::holds(op, predicate_text::compareNumbers(*ln, *rn));
    const auto* lb = std::get_if<Bytes>(&l);
    const auto* rb = std::get_if<Bytes>(&r);
    if (lb && rb) return predicate_text::holds(op, *lb < *rb ? -1 : *rb < *lb ? 1 : 0);
    // Values of different kinds match under no operator, not even !=. This is also where an object
    // without a known key ends up when compared with a number.
    return false;
}

// Walks the same tree as SqlCompiler, but over live objects. Each side of a comparison becomes a
// list of values, and the comparison holds when some pair from the two lists matches; the class
// keeps no state between calls.
class Evaluator {
  public:
    bool node(const Predicate::Node& n, const PredicateSubject& s) const {
        switch (n.kind) {
            case NodeKind::And:
                for (const auto& c : n.children)
                    if (!node(*c, s)) return false;
                return true;
            case NodeKind::Or:
                for (const auto& c : n.children)
                    if (node(*c, s)) return true;
                return false;
            case NodeKind::Not:
                // Plain negation is enough, since compare() has no third result; this is the
                // behaviour that IFNULL reproduces in the SQL.
                return !node(*n.children.front(), s);
            case NodeKind::Compare:
                return compare(n, s);
        }
        return false;
    }

  private:
    // An object whose key is not known is still an object: it is not nil,
    // though it equals no key.
    static Value primaryKey(const PredicateSubject& s) {
        const auto pk = s.primaryKey();
        return pk ? Value(*pk) : Value(Bytes{});
    }

    void collect(const PredicateSubject* s, const std::vector<std::string>& path, std::size_t i,
                 std::vector<Value>& out) const {
        // A missing to-one ends the path with one missing value, whatever segments are left, just
        // as a LEFT JOIN without a match gives NULL. Hence chat.owner.name = nil holds when there
        // is no chat.
        if (!s) {
            out.emplace_back(NoValue{});
            return;
        }
        if (i == path.size()) {
            out.push_back(primaryKey(*s));
            return;
        }
        const EntityDesc& entity = s->entityDesc();
        if (const AttributeDesc* a = entity.attribute(path[i])) {
            out.push_back(asStored(*a, s->attributeValue(a->name)));
            return;
        }
        const RelationshipDesc* r = entity.relationship(path[i]);
        if (!r) {
            out.emplace_back(NoValue{});
        } else if (r->toMany) {
            // An empty to-many adds nothing to the list, so each comparison through it is false,
            // including = nil, in line with an EXISTS that finds no row.
            for (const PredicateSubject* t : s->toManyTargets(r->name)) collect(t, path, i + 1, out);
        } else {
            collect(s->toOneTarget(r->name), path, i + 1, out);
        }
    }

    // Gives the 64 bits that '&' works on. Signed numbers keep their two's complement form, and a
    // missing value yields none, which makes the whole '&' a missing value.
    static std::optional<std::uint64_t> bits(const Value& v) {
        if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<std::uint64_t>(*i);
        if (const auto* u = std::get_if<std::uint64_t>(&v)) return *u;
        if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
        return std::nullopt;
    }

    std::vector<Value> values(const PredicateExpr& e, const PredicateSubject& s) const {
        std::vector<Value> out;
        switch (e.kind) {
            case ExprKind::KeyPath:
                collect(&s, e.path, 0, out);
                break;
            case ExprKind::Constant:
                out.push_back(e.value);
                break;
            case ExprKind::List:
                break;
            case ExprKind::BitAnd: {
                // front() needs a value to be there. The Checker has refused to-many paths and
                // lists as operands of '&', and the expressions that remain produce exactly one
                // value each.
                const Value a = values(e.operands[0], s).front(), b = values(e.operands[1], s).front();
                const auto x = bits(a), y = bits(b);
                if (!x || !y) {
                    out.emplace_back(NoValue{});
                } else if (std::holds_alternative<std::uint64_t>(a) ||
                           std::holds_alternative<std::uint64_t>(b)) {
                    out.emplace_back(*x & *y);
                } else {
                    out.emplace_back(static_cast<std::int64_t>(*x & *y));
                }
                break;
            }
        }
        return out;
    }

    // What matches(Eq) would find walking the list: texts equal (folded
    // under [c]/[d], where only texts can match), numbers equal across their
    // kinds, bytes equal.
    static bool inList(const Predicate::Node& n, const Value& l) {
        // The binary searches depend on the index being sorted: texts and bytes by their own
        // order, numbers by numberLess. Under [c] or [d] the texts in it must have been folded
        // with the same options as the key computed here.
        const auto& index = n.inIndex;
        if (const auto* text = std::get_if<std::string>(&l)) {
            const std::string key = n.options.any() ? predicate_text::fold(*text, n.options) : *text;
            return std::binary_search(index.texts.begin(), index.texts.end(), key);
        }
        if (n.options.any()) return false;
        if (const auto* bytes = std::get_if<Bytes>(&l))
            return std::binary_search(index.bytes.begin(), index.bytes.end(), *bytes);
        if (const auto number = predicate_text::toNumber(l))
            return std::binary_search(index.numbers.begin(), index.numbers.end(), *number,
                                      predicate_text::numberLess);
        return false;
    }

    bool compare(const Predicate::Node& n, const PredicateSubject& s) const {
        const std::vector<Value> ls = values(n.lhs, s);
        if (n.in) {
            if (n.rhs.isNilConstant()) return false;
            if (n.rhs.kind == ExprKind::List) {
                for (const Value& l : ls)
                    if (inList(n, l)) return true;
                return false;
            }
            const std::vector<Value> rs = values(n.rhs, s);
            // Equality with one reached value is enough, so an empty to-many on the right makes IN
            // false.
            for (const Value& l : ls)
                for (const Value& r : rs)
                    if (matches(Op::Eq, n.options, l, r)) return true;
            return false;
        }
        // Must come before the general loop, because matches() is false as soon as a value is
        // missing and = nil could then never hold.
        if (n.lhs.isNilConstant() || n.rhs.isNilConstant()) {
            if (n.lhs.isNilConstant() && n.rhs.isNilConstant()) return n.op == Op::Eq;
            if (n.op != Op::Eq && n.op != Op::Ne) return false;
            // The equation covers both operators: for != it looks for a value that is there, for =
            // one that is missing. Through a to-many, a single such object is enough.
            for (const Value& v : n.lhs.isNilConstant() ? values(n.rhs, s) : ls)
                if (hasValue(v) == (n.op == Op::Ne)) return true;
            return false;
        }
        const std::vector<Value> rs = values(n.rhs, s);
        for (const Value& l : ls)
            for (const Value& r : rs)
                if (matches(n.op, n.options, l, r)) return true;
        return false;
    }
};

// ---------------------------------------------------------------- SQL functions

void textMatchFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Returning 0 and not NULL keeps the result two-valued, so compareFrag can put the call under
    // a NOT without a wrapper.
    if (sqlite3_value_type(argv[2]) == SQLITE_NULL || sqlite3_value_type(argv[3]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    auto textOf = [](sqlite3_value* v) {
        // The text is fetched before its length: sqlite3_value_text may convert the value, and
        // sqlite3_value_bytes then reports the size of the converted form. A null pointer is read
        // as an empty text.
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(v)));
    };
    const auto op = static_cast<Op>(sqlite3_value_int(argv[0]));
    const auto options = Options::fromBits(sqlite3_value_int(argv[1]));
    const std::string a(textOf(argv[2]));
    const std::string b(textOf(argv[3]));
    sqlite3_result_int(ctx, predicate_text::textMatches(op, options, a, b) ? 1 : 0);
}

// The same stored integer gives two numbers depending on the flag: -1 is -1 for a signed column
// and 18446744073709551615 for an unsigned one. NULL and non-numeric values give none, which the
// caller turns into 0.
std::optional<predicate_text::Number> sqlNumber(sqlite3_value* v, bool isUnsigned) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: {
            const sqlite3_int64 i = sqlite3_value_int64(v);
            return isUnsigned ? predicate_text::toNumber(static_cast<std::uint64_t>(i))
                              : predicate_text::toNumber(static_cast<std::int64_t>(i));
        }
        case SQLITE_FLOAT:
            return predicate_text::toNumber(sqlite3_value_double(v));
        default:
            return std::nullopt;
    }
}

void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        // NULL is passed through so that a missing text is not mistaken for an empty one, which an
        // IN list may contain.
        sqlite3_result_null(ctx);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string folded = predicate_text::fold(
        std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))),
        Options::fromBits(sqlite3_value_int(argv[1])));
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because the folded string is
    // destroyed when this function returns.
    sqlite3_result_text64(ctx, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Arguments are the operator, the left number, its unsigned flag, the right number and its flag,
// in the order compareFrag writes them.
void numberMatchFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto op = static_cast<Op>(sqlite3_value_int(argv[0]));
    const auto a = sqlNumber(argv[1], sqlite3_value_int(argv[2]) != 0);
    const auto b = sqlNumber(argv[3], sqlite3_value_int(argv[4]) != 0);
    sqlite3_result_int(ctx,
                       a && b && predicate_text::holds(op, predicate_text::compareNumbers(*a, *b)) ? 1 : 0);
}

}  // namespace

// Only the syntax is settled here; whether the key paths exist is checked later, when toSql or
// evaluate knows the entity. The format text is copied, since the caller's view may not live as
// long as the predicate.
Result<Predicate> Predicate::parse(std::string_view format, std::vector<PredicateArgument> args) {
    auto root = parsePredicateFormat(format, std::move(args));
    if (!root) {
        LOG_WARN("{}", root.error().description);
        return root.error();
    }
    Predicate p;
    p.root_ = std::move(root.value());
    p.format_ = std::string(format);
    return p;
}

const std::string& Predicate::format() const {
    return format_;
}

Result<SqlWhere> Predicate::toSql(const Model& model, const EntityDesc& entity,
                                  const std::string& rootAlias) const {
    if (!root_) return predicateError(kPredicateParseError, "an empty predicate has no SQL form");
    // Must succeed before compiling, as the compiler follows relationships without null checks.
    // The check is repeated on each call because one predicate may be used with different
    // entities.
    if (auto ok = Checker(model, format_).node(*root_, entity); !ok) {
        LOG_WARN("{}", ok.error().description);
        return ok.error();
    }
    SqlCompiler compiler(model, rootAlias);
    SqlCompiler::Scope scope;
    scope.alias = rootAlias;
    scope.entity = &entity;
    // No NOT is above the root, so NULL may stand for false here and comparisons stay in their
    // plain form.
    Frag where = compiler.node(*root_, scope, false);
    // The joins contain no '?', so the binds belong to the WHERE text alone and the caller can
    // place the joins before it without shifting them.
    return SqlWhere{std::move(scope.joinSql), std::move(where.sql), std::move(where.binds)};
}

Result<bool> Predicate::evaluate(const Model& model, const PredicateSubject& object) const {
    if (!root_) return predicateError(kPredicateParseError, "an empty predicate cannot be evaluated");
    // Checks against the object's own entity, so the same predicate can succeed for one object and
    // give an error for another of a different entity.
    if (auto ok = Checker(model, format_).node(*root_, object.entityDesc()); !ok) {
        LOG_WARN("{}", ok.error().description);
        return ok.error();
    }
    return Evaluator().node(*root_, object);
}

namespace {

// A path of two or more segments has to leave the object, as an attribute can only come last. A
// single segment leaves it only when it is a to-many; a lone to-one counts as the object's own
// value, and so does SELF. The operands cover paths inside '&'.
bool exprReadsOthers(const PredicateExpr& e, const EntityDesc& entity) {
    if (e.kind == PredicateExpr::Kind::KeyPath) {
        if (e.path.size() > 1) return true;
        if (e.path.size() == 1)
            if (const auto* r = entity.relationship(e.path.front()); r && r->toMany) return true;
    }
    for (const auto& o : e.operands)
        if (exprReadsOthers(o, entity)) return true;
    return false;
}

bool nodeReadsOthers(const Predicate::Node& n, const EntityDesc& entity) {
    if (n.kind != Predicate::Node::Kind::Compare) {
        for (const auto& c : n.children)
            if (nodeReadsOthers(*c, entity)) return true;
        return false;
    }
    return exprReadsOthers(n.lhs, entity) || exprReadsOthers(n.rhs, entity);
}

}  // namespace

namespace {

// The first components of the key paths an expression reads, with whether
// the path goes further than that component.
void firstComponents(const PredicateExpr& e, std::vector<std::pair<std::string, bool>>& out) {
    if (e.kind == PredicateExpr::Kind::KeyPath && !e.path.empty())
        out.emplace_back(e.path.front(), e.path.size() > 1);
    for (const auto& o : e.operands) firstComponents(o, out);
}

void firstComponents(const Predicate::Node& n, std::vector<std::pair<std::string, bool>>& out) {
    if (n.kind != Predicate::Node::Kind::Compare) {
        for (const auto& c : n.children) firstComponents(*c, out);
        return;
    }
    firstComponents(n.lhs, out);
    firstComponents(n.rhs, out);
}

void dropFirstComponent(PredicateExpr& e) {
    if (e.kind == PredicateExpr::Kind::KeyPath && !e.path.empty()) e.path.erase(e.path.begin());
    for (auto& o : e.operands) dropFirstComponent(o);
}

// Rebuilds each level as a copy, since the nodes are shared with the predicate they come from and
// must not change under it. Copying a node also carries along its IN list and index, so only the
// paths differ.
std::shared_ptr<const Predicate::Node> withoutFirstComponent(const Predicate::Node& n) {
    auto copy = std::make_shared<Predicate::Node>(n);
    if (n.kind != Predicate::Node::Kind::Compare) {
        for (auto& c : copy->children) c = withoutFirstComponent(*c);
    } else {
        dropFirstComponent(copy->lhs);
        dropFirstComponent(copy->rhs);
    }
    return copy;
}

// A single term is returned as it is, without an And around it. Callers pass at least one term; an
// empty list would produce an And without children.
std::shared_ptr<const Predicate::Node> allOf(std::vector<std::shared_ptr<const Predicate::Node>> terms) {
    if (terms.size() == 1) return terms.front();
    auto node = std::make_shared<Predicate::Node>();
    node->kind = Predicate::Node::Kind::And;
    node->children = std::move(terms);
    return node;
}

}  // namespace

// Replaces conditions on one to-one's target by a comparison with that target's key. From
// chat.kind = 1 AND chat.peer = 5 AND read = 0 it asks `find` for a Chat with kind = 1 AND peer =
// 5; if the key is 42, the result is chat = 42 AND read = 0. Other matching targets would be lost,
// so `find` must give a key only when there is no second one. Without a key, or when the shape
// does not fit, the result is nullopt and the caller keeps the original predicate.
std::optional<Predicate> Predicate::withToOneFound(const Model& model, const EntityDesc& entity,
                                                   const FindOne& find) const {
    if (!root_) return std::nullopt;
    std::vector<std::shared_ptr<const Node>> terms;
    // Only the top level is split; an And nested below it is treated as one term.
    if (root_->kind == Node::Kind::And)
        terms = root_->children;
    else
        terms = {root_};
    std::string relationship;
    std::vector<std::shared_ptr<const Node>> through, rest;
    for (const auto& term : terms) {
        std::vector<std::pair<std::string, bool>> reads;
        firstComponents(*term, reads);
        std::optional<std::string> via;
        bool others = false;
        for (const auto& [first, further] : reads) {
            // A path counts as going through the relationship only if it continues beyond its
            // first segment. The first term that qualifies fixes the relationship, so in chat.kind
            // = 1 AND sender.age = 2 the chat term is taken out and the sender term stays.
            if (further && (!via || *via == first) && (relationship.empty() || relationship == first))
                via = first;
            else
                others = true;
        }
        // A term that reads the object and something else stays, and then
        // the check below finds the relationship read outside the object.
        if (via && !others) {
            relationship = *via;
            through.push_back(term);
        } else {
            rest.push_back(term);
        }
    }
    if (through.empty()) return std::nullopt;
    // The relationship must not be read by the other terms either.
    for (const auto& term : rest) {
        std::vector<std::pair<std::string, bool>> reads;
        firstComponents(*term, reads);
        // In chat.kind = 1 AND chat.size = limit the second term reads both the chat and the
        // object itself, so it stays in `rest` and ends the attempt here.
        for (const auto& r : reads)
            if (r.first == relationship) return std::nullopt;
    }
    const auto* r = entity.relationship(relationship);
    // Terms through a to-many may each be met by a different object, so one key cannot stand for
    // all of them.
    if (!r || r->toMany) return std::nullopt;
    const EntityDesc* destination = model.find(r->destination);
    if (!destination) return std::nullopt;

    std::vector<std::shared_ptr<const Node>> stripped;
    for (const auto& term : through) stripped.push_back(withoutFirstComponent(*term));
    Predicate onDestination;
    onDestination.root_ = allOf(std::move(stripped));
    // The altered format only labels the predicate in messages; the root is set directly, and this
    // text is not meant to be parsed.
    onDestination.format_ = format_ + " (on " + r->destination + ")";
    const auto key = find(*destination, onDestination);
    if (!key) return std::nullopt;

    auto equal = std::make_shared<Node>();
    equal->kind = Node::Kind::Compare;
    equal->op = Op::Eq;
    equal->lhs.kind = PredicateExpr::Kind::KeyPath;
    equal->lhs.path = {relationship};
    equal->rhs.kind = PredicateExpr::Kind::Constant;
    equal->rhs.value = Value(*key);
    // The stripped terms are not added back, because the found object has already been matched
    // against them; the key comparison takes their place at the front.
    rest.insert(rest.begin(), equal);
    Predicate out;
    out.root_ = allOf(std::move(rest));
    out.format_ = format_ + " (" + relationship + " found)";
    return out;
}

bool Predicate::readsOtherObjects(const EntityDesc& entity) const {
    return root_ && nodeReadsOthers(*root_, entity);
}

namespace {

using KeysRead = std::map<const EntityDesc*, std::set<std::string>>;

// Records under each entity a path enters which key is read there: chat.owner.name adds "owner" to
// the chat's entity and "name" to the owner's. The first segment is not recorded, since it belongs
// to the starting entity. Stepping through a to-many, or naming one on its own, gives false.
bool exprKeysRead(const PredicateExpr& e, const Model& model, const EntityDesc& entity, KeysRead& out) {
    if (e.kind == PredicateExpr::Kind::KeyPath) {
        const EntityDesc* at = &entity;
        for (std::size_t i = 0; i + 1 < e.path.size(); ++i) {
            const auto* r = at->relationship(e.path[i]);
            if (!r || r->toMany) return false;
            at = model.find(r->destination);
            if (!at) return false;
            out[at].insert(e.path[i + 1]);
        }
        if (e.path.size() == 1)
            if (const auto* r = entity.relationship(e.path.front()); r && r->toMany) return false;
    }
    for (const auto& o : e.operands)
        if (!exprKeysRead(o, model, entity, out)) return false;
    return true;
}

bool nodeKeysRead(const Predicate::Node& n, const Model& model, const EntityDesc& entity, KeysRead& out) {
    if (n.kind != Predicate::Node::Kind::Compare) {
        for (const auto& c : n.children)
            if (!nodeKeysRead(*c, model, entity, out)) return false;
        return true;
    }
    return exprKeysRead(n.lhs, model, entity, out) && exprKeysRead(n.rhs, model, entity, out);
}

}  // namespace

std::optional<KeysRead> Predicate::keysReadOfOtherObjects(const Model& model,
                                                          const EntityDesc& entity) const {
    // An empty map means that no other object is read, which also holds for an empty predicate. On
    // nullopt, what was gathered up to the failure is thrown away, so callers must not take
    // nullopt for "reads nothing".
    KeysRead out;
    if (root_ && !nodeKeysRead(*root_, model, entity, out)) return std::nullopt;
    return out;
}

namespace {

// Accepts a tree of Ands whose leaves each compare one key of the object with a constant, written
// either way round. One different leaf, an Or or a Not fails the whole tree, and `keys` may then
// be partly filled. Options are refused because a folded match can hold for several different
// stored texts.
bool collectEqualityKeys(const Predicate::Node& n, std::vector<std::string>& keys) {
    using Kind = Predicate::Node::Kind;
    if (n.kind == Kind::And) {
        for (const auto& c : n.children)
            if (!collectEqualityKeys(*c, keys)) return false;
        return true;
    }
    if (n.kind != Kind::Compare || n.op != Op::Eq || n.in || n.options.any()) return false;
    // Exactly one segment: SELF has none, and a longer path reads another object.
    auto oneKey = [](const PredicateExpr& e) { return e.kind == ExprKind::KeyPath && e.path.size() == 1; };
    auto constant = [](const PredicateExpr& e) { return e.kind == ExprKind::Constant; };
    if (oneKey(n.lhs) && constant(n.rhs)) {
        keys.push_back(n.lhs.path.front());
        return true;
    }
    if (constant(n.lhs) && oneKey(n.rhs)) {
        keys.push_back(n.rhs.path.front());
        return true;
    }
    return false;
}

}  // namespace

// The keys come in the order of the terms, and a key compared twice is listed twice.
std::optional<std::vector<std::string>> Predicate::equalityKeys() const {
    std::vector<std::string> keys;
    if (!root_ || !collectEqualityKeys(*root_, keys)) return std::nullopt;
    return keys;
}

// SQLite keeps such functions per connection, so this has to run on each connection before it
// executes SQL from toSql. Names and argument counts must agree with the calls that compareFrag
// and inList write. DETERMINISTIC holds because the results depend on the arguments alone;
// INNOCUOUS lets SQLite also accept the functions in triggers and views when the schema is not
// trusted.
void registerPredicateSqlFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(db, "pellam_text_match", 4, flags, nullptr, textMatchFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "pellam_fold", 2, flags, nullptr, foldFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "pellam_number_match", 5, flags, nullptr, numberMatchFunction, nullptr,
                               nullptr, nullptr);
}

}  // namespace pellam::store
