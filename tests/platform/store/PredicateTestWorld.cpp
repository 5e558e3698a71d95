/*
 * Gives predicate tests one set of records in two forms, in memory and in a SQLite database.
 * Records are inserted and linked through World, writeDatabase copies them into tables, and
 * selectSql and selectMemory then run a predicate over each form and return sets of primary keys
 * to compare. The database is a snapshot, so records must be built, set and linked before it is
 * written. A wrong name given while building throws std::logic_error, while SQL and predicate
 * errors become non-fatal gtest failures.
 */
#include "platform/store/PredicateTestWorld.h"

#include <gtest/gtest.h>

#include "platform/store/StoreTestValues.h"

namespace pellam::store::testing {

// Built on the first call and shared after that. World and Record hold references to the model and
// its entity descriptions, so it has to outlive them, which the static storage ensures.
const Model& predicateTestModel() {
    static const Model model = [] {
        Model m("PredicateTest", 1);
        // The last argument of a relationship names its inverse on the other entity. Both
        // declarations must agree, because link follows that name to the parent's side and uses
        // what it finds there without a check.
        m.entity("Account")
            .string("email")
            .string("name")
            .uint64("featureFlags")
            .boolean("enableSig")
            .toMany("folders", "Folder", "account")
            .toMany("locallyModifiedMessages", "LocallyModifiedMessage", "account");
        m.entity("Folder")
            .string("fid")
            .string("name")
            .integer("total")
            .real("score")
            .boolean("isLocalFolder")
            .boolean("visible")
            .boolean("system")
            .toOne("account", "Account", "folders")
            .toMany("messages", "Message", "folder");
        m.entity("Message")
            .string("mid")
            .string("fid")
            .string("subject")
            .real("received")
            .integer("size")
            .uint64("msgType")
            .boolean("retrieved")
            .boolean("locallyDeleted")
            .boolean("moved")
            .boolean("flagged")
            .boolean("draft")
            .binary("thumb")
            .toOne("folder", "Folder", "messages")
            .toOne("sender", "Recipient", "sender")
            .orderedToMany("to", "Recipient", "to");
        // "to" is a to-one here and the ordered to-many on Message, so a recipient is attached
        // from its own side: link(recipient, "to", &message) appends it to the message's list.
        m.entity("Recipient")
            .string("email")
            .string("name")
            .toOne("sender", "Message", "sender")
            .toOne("to", "Message", "to");
        m.entity("LocallyModifiedMessage")
            .string("mid")
            .string("fid")
            .boolean("moved")
            .boolean("readModified")
            .boolean("flagModified")
            .boolean("locallyDeleted")
            .toOne("account", "Account", "locallyModifiedMessages");
        m.finalize();
        return m;
    }();
    return model;
}

// The name is not checked: an attribute the model lacks reads as NoValue, just like one left
// unset.
Value Record::attributeValue(const std::string& name) const {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? Value(NoValue{}) : it->second;
}

// Null both when the relationship was never linked and when it was linked to a null parent.
const PredicateSubject* Record::toOneTarget(const std::string& name) const {
    auto it = toOne_.find(name);
    return it == toOne_.end() ? nullptr : it->second;
}

// Copies because the stored vector has another element type. The order of linking is kept, and a
// relationship with no entry gives an empty list.
std::vector<const PredicateSubject*> Record::toManyTargets(const std::string& name) const {
    std::vector<const PredicateSubject*> out;
    auto it = toMany_.find(name);
    if (it != toMany_.end()) out.assign(it->second.begin(), it->second.end());
    return out;
}

// Returns the record so that calls can be chained. The name is checked against the entity first,
// so a misspelt attribute in a test throws instead of quietly reading as unset.
Record& Record::set(const std::string& attribute, Value v) {
    if (!entity_.attribute(attribute)) throw std::logic_error("no attribute " + attribute);
    if (hasValue(v)) {
        attributes_[attribute] = std::move(v);
    } else {
        // Erasing on NoValue keeps attributes_ free of empty entries, so describe lists only what
        // is set.
        attributes_.erase(attribute);
    }
    return *this;
}

namespace {

// Signed, unsigned and boolean attributes all fall to INTEGER, matching bindValue, which binds the
// three as 64-bit integers.
const char* columnType(AttributeType t) {
    switch (t) {
        case AttributeType::String:
            return "TEXT";
        case AttributeType::Double:
            return "REAL";
        case AttributeType::Binary:
            return "BLOB";
        default:
            return "INTEGER";
    }
}

// Parameter index i counts from 1, as SQLite does. The alternative held by the variant picks the
// branch, and whatever is not named explicitly is treated as bytes.
void bindValue(sqlite3_stmt* st, int i, const Value& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, NoValue>) {
                sqlite3_bind_null(st, i);
            } else if constexpr (std::is_same_v<T, bool>) {
                sqlite3_bind_int64(st, i, x ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                sqlite3_bind_int64(st, i, x);
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                // Keeps the bits, not the number: UINT64_MAX is stored as -1 and 2^63 as
                // INT64_MIN.
                sqlite3_bind_int64(st, i, static_cast<sqlite3_int64>(x));
            } else if constexpr (std::is_same_v<T, double>) {
                sqlite3_bind_double(st, i, x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                // SQLITE_TRANSIENT makes SQLite copy the bytes. writeDatabase binds temporaries
                // that are gone before the statement is stepped, so a borrowed pointer would
                // dangle.
                sqlite3_bind_text(st, i, x.data(), static_cast<int>(x.size()), SQLITE_TRANSIENT);
            } else if (x.empty()) {
                sqlite3_bind_zeroblob(st, i, 0);  // a null pointer would bind NULL
            } else {
                sqlite3_bind_blob(st, i, x.data(), static_cast<int>(x.size()), SQLITE_TRANSIENT);
            }
        },
        v);
}

struct StmtFinalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// On an error SQLite leaves st null, so the failure is recorded and the returned Stmt is empty;
// selectSql tests for that before binding.
Stmt prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "cannot prepare " << sql << ": " << sqlite3_errmsg(db);
    return Stmt(st);
}

}  // namespace

// Targets are printed by key alone, because following them could loop forever: both sides of a
// one-to-one point at each other.
std::string Record::describe() const {
    std::string out = entity_.name + "#" + std::to_string(pk_) + " {";
    for (const auto& [k, v] : attributes_) out += " " + k + "=" + testvalues::describe(v);
    for (const auto& [k, r] : toOne_)
        if (r) out += " " + k + "->#" + std::to_string(r->pk_);
    return out + " }";
}

void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << (err ? err : "?");
        sqlite3_free(err);
    }
}

// One counter numbers the records of all entities, so a key belongs to a single record in the
// world and a mix-up between entities shows up in a test.
Record& World::insert(const std::string& entity) {
    const EntityDesc* e = model_.find(entity);
    if (!e) throw std::logic_error("no entity " + entity);
    auto& list = records_[entity];
    // Each record has its own allocation, so the returned reference and the pointers stored by
    // link stay valid when the vector grows.
    list.push_back(std::make_unique<Record>(*e, nextPk_++));
    return *list.back();
}

void World::link(Record& child, const std::string& toOne, Record* parent) {
    const RelationshipDesc* rel = child.entity_.relationship(toOne);
    if (!rel || rel->toMany) throw std::logic_error("no to-one " + toOne);
    child.toOne_[toOne] = parent;
    if (!parent) return;
    const RelationshipDesc* inv = parent->entity_.relationship(rel->inverse);
    if (inv->toMany) {
        // The position in this list is the order that writeDatabase stores for an ordered
        // relationship.
        parent->toMany_[inv->name].push_back(&child);
    } else {
        parent->toOne_[inv->name] = &child;
    }
}

// The shared empty list lets an entity without records return a reference too; writeDatabase
// relies on this to create its table and insert nothing.
const std::vector<std::unique_ptr<Record>>& World::records(const std::string& entity) const {
    static const std::vector<std::unique_ptr<Record>> none;
    auto it = records_.find(entity);
    return it == records_.end() ? none : it->second;
}

// Columns run in a fixed order: primary key, attributes, then for each stored relationship its
// foreign key and, if ordered, its position. The INSERT names no columns, so creating, counting
// placeholders and binding must all keep to that order.
Db World::writeDatabase() const {
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    Db db(raw);
    // SQL functions belong to a connection, so each new database needs them registered before a
    // statement using them is prepared.
    registerPredicateSqlFunctions(db.get());
    for (const auto& entity : model_.entities()) {
        std::string create = "CREATE TABLE " + quoteIdentifier(entity->name) + " (" +
                             quoteIdentifier(kPrimaryKeyColumn) + " INTEGER PRIMARY KEY";
        std::vector<std::string> columns;
        for (const auto& a : entity->attributes) {
            create += ", " + quoteIdentifier(a.name) + " " + columnType(a.type);
            columns.push_back(a.name);
        }
        std::vector<const RelationshipDesc*> keys;
        for (const auto& r : entity->relationships) {
            if (!storesForeignKey(model_, *entity, r)) continue;
            create += ", " + quoteIdentifier(foreignKeyColumn(r)) + " INTEGER";
            if (storesOrder(model_, r)) create += ", " + quoteIdentifier(orderColumn(r)) + " INTEGER";
            keys.push_back(&r);
        }
        exec(db.get(), create + ")");
        // Index names are shared by the whole database. The entity prefix keeps Folder's "account"
        // apart from LocallyModifiedMessage's.
        for (const RelationshipDesc* r : keys)
            exec(db.get(), "CREATE INDEX " + quoteIdentifier(entity->name + "_" + r->name) + " ON " +
                               quoteIdentifier(entity->name) + " (" + quoteIdentifier(foreignKeyColumn(*r)) +
                               ")");

        // Two attributes and one ordered relationship give five placeholders: key, two attributes,
        // foreign key and position.
        std::string insert = "INSERT INTO " + quoteIdentifier(entity->name) + " VALUES (?";
        for (std::size_t i = 0; i < columns.size(); ++i) insert += ", ?";
        for (const RelationshipDesc* r : keys) insert += storesOrder(model_, *r) ? ", ?, ?" : ", ?";
        Stmt st = prepare(db.get(), insert + ")");
        for (const auto& rec : records(entity->name)) {
            int i = 1;
            // The statement is reused for each record, and SQLite refuses new bindings on a
            // stepped statement until it is reset. Old bindings survive the reset, so missing
            // values are bound as NULL explicitly.
            sqlite3_reset(st.get());
            sqlite3_bind_int64(st.get(), i++, rec->pk_);
            for (const auto& c : columns) bindValue(st.get(), i++, rec->attributeValue(c));
            for (const RelationshipDesc* r : keys) {
                const Record* target = rec->toOne_.count(r->name) ? rec->toOne_.at(r->name) : nullptr;
                if (target)
                    sqlite3_bind_int64(st.get(), i++, target->pk_);
                else
                    sqlite3_bind_null(st.get(), i++);
                if (storesOrder(model_, *r)) {
                    std::int64_t pos = -1;
                    if (target) {
                        // The position is the zero-based index among the parent's children: 0 for
                        // the first recipient linked, 1 for the second. link fills both sides, so
                        // the record is in this list.
                        const auto& siblings = target->toMany_.at(r->inverse);
                        pos = std::find(siblings.begin(), siblings.end(), rec.get()) - siblings.begin();
                    }
                    if (target)
                        sqlite3_bind_int64(st.get(), i++, pos);
                    else
                        sqlite3_bind_null(st.get(), i++);
                }
            }
            if (sqlite3_step(st.get()) != SQLITE_DONE)
                ADD_FAILURE() << "insert: " << sqlite3_errmsg(db.get());
        }
    }
    return db;
}

std::set<std::int64_t> World::selectSql(sqlite3* db, const std::string& entity, const Predicate& p,
                                        std::string* sqlOut) const {
    // A set drops row order and repeated keys, so neither counts when results are compared.
    std::set<std::int64_t> out;
    // The alias given here must be the one used for the table in the FROM clause below.
    auto where = p.toSql(model_, *model_.find(entity), "t0");
    if (!where) {
        ADD_FAILURE() << p.format() << ": " << where.error().description;
        return out;
    }
    const std::string sql = "SELECT t0." + quoteIdentifier(kPrimaryKeyColumn) + " FROM " +
                            quoteIdentifier(entity) + " t0 " + where->joins + " WHERE " + where->where;
    // Handed out before preparing, so a test can print the statement even when SQLite rejects it.
    if (sqlOut) *sqlOut = sql;
    Stmt st = prepare(db, sql);
    if (!st) return out;
    for (std::size_t i = 0; i < where->bindings.size(); ++i)
        bindValue(st.get(), static_cast<int>(i + 1), where->bindings[i]);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) out.insert(sqlite3_column_int64(st.get(), 0));
    // The loop stops at the first code that is not a row; anything but SQLITE_DONE is an error
    // raised while running.
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return out;
}

// Stops at the first record whose evaluation fails, records the failure and returns the keys
// gathered so far.
std::set<std::int64_t> World::selectMemory(const std::string& entity, const Predicate& p) const {
    std::set<std::int64_t> out;
    for (const auto& rec : records(entity)) {
        auto r = p.evaluate(model_, *rec);
        if (!r) {
            ADD_FAILURE() << p.format() << ": " << r.error().description;
            return out;
        }
        if (*r) out.insert(rec->pk_);
    }
    return out;
}

}  // namespace pellam::store::testing
