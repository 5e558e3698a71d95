/*
 * Turns a model into the SQL text that creates its SQLite schema, without running it.
 * schemaStatements puts the primary key table first, then each entity's table followed by its
 * indexes, and the kept count statements last. entityColumns and entityIndexStatements use the
 * same tests for stored foreign keys and positions, so the indexes on those name columns the table
 * has. Changing the tests in one of them means changing the other.
 */
#include "platform/store/Schema.h"

#include <cstdio>

#include "platform/store/KeptCount.h"

namespace pellam::store {

namespace {

std::string quoteText(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A quote inside the text is doubled, as SQL requires: it's is written 'it''s'.
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string hexBlob(const Bytes& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "X'";
    for (std::uint8_t byte : b) {
        // The high half of the byte comes first, so 0A FF gives X'0AFF'. Empty data gives X'', a
        // blob of length zero and not NULL.
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out + "'";
}

// The default is part of the model declared in code, never outside input;
// it is still written as a proper SQL literal.
std::string defaultLiteral(const Value& v) {
    struct Visitor {
        // entityColumns checks hasValue first, so no DEFAULT is written with this empty text after
        // it.
        std::string operator()(const NoValue&) const { return {}; }
        std::string operator()(bool b) const { return b ? "1" : "0"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        // Written as the signed integer with the same bits, matching Statement::bind: 2^64 - 1
        // becomes -1. SQLite would read a larger decimal literal than int64 holds as a floating
        // value and lose digits.
        std::string operator()(std::uint64_t u) const { return std::to_string(static_cast<std::int64_t>(u)); }
        std::string operator()(double d) const {
            char buf[40];
            // Seventeen significant digits are enough to read back the same double.
            std::snprintf(buf, sizeof buf, "%.17g", d);
            return buf;
        }
        std::string operator()(const std::string& s) const { return quoteText(s); }
        std::string operator()(const Bytes& b) const { return hexBlob(b); }
    };
    return std::visit(Visitor{}, v);
}

std::string indexName(const EntityDesc& entity, const std::string& column) {
    // Index names share one namespace in a SQLite database, so the entity's name is part of them:
    // column date of entity Note gives Z_Note_date.
    return quoteIdentifier("Z_" + entity.name + "_" + column);
}

}  // namespace

std::string sqlTypeName(AttributeType type) {
    switch (type) {
        case AttributeType::String:
            return "TEXT";
        case AttributeType::Integer:
        case AttributeType::UInt64:
        case AttributeType::Boolean:
            return "INTEGER";
        case AttributeType::Double:
            return "REAL";
        case AttributeType::Binary:
            return "BLOB";
    }
    return "BLOB";
}

std::vector<ColumnDef> entityColumns(const Model& model, const EntityDesc& entity) {
    std::vector<ColumnDef> cols;
    for (const auto& a : entity.attributes) {
        std::string decl = quoteIdentifier(a.name) + " " + sqlTypeName(a.type);
        if (hasValue(a.defaultValue)) decl += " DEFAULT " + defaultLiteral(a.defaultValue);
        cols.push_back({a.name, std::move(decl)});
    }
    for (const auto& r : entity.relationships) {
        if (!storesForeignKey(model, entity, r)) continue;
        cols.push_back({foreignKeyColumn(r), quoteIdentifier(foreignKeyColumn(r)) + " INTEGER"});
        // A position is added only beside its foreign key, since it orders records within one
        // parent.
        if (storesOrder(model, r))
            cols.push_back({orderColumn(r), quoteIdentifier(orderColumn(r)) + " INTEGER"});
    }
    return cols;
}

std::vector<std::string> entityIndexStatements(const Model& model, const EntityDesc& entity) {
    std::vector<std::string> out;
    const std::string table = quoteIdentifier(entity.name);
    for (const auto& a : entity.attributes)
        if (a.indexed)
            out.push_back("CREATE INDEX IF NOT EXISTS " + indexName(entity, a.name) + " ON " + table + " (" +
                          quoteIdentifier(a.name) + ")");
    for (const auto& r : entity.relationships) {
        if (!storesForeignKey(model, entity, r)) continue;
        std::string cols = quoteIdentifier(foreignKeyColumn(r));
        // With the position as second column, SQLite can read one parent's children from the index
        // already in order.
        if (storesOrder(model, r)) cols += ", " + quoteIdentifier(orderColumn(r));
        out.push_back("CREATE INDEX IF NOT EXISTS " + indexName(entity, foreignKeyColumn(r)) + " ON " +
                      table + " (" + cols + ")");
    }
    for (const auto& index : entity.indexes) {
        std::string cols;
        for (const auto& c : index.columns) {
            // A declared index may name a relationship, which has no column under its own name, so
            // its foreign key column stands in. Other keys are used as column names unchanged.
            const RelationshipDesc* r = entity.relationship(c.key);
            if (!cols.empty()) cols += ", ";
            cols += quoteIdentifier(r ? foreignKeyColumn(*r) : c.key) + (c.descending ? " DESC" : "");
        }
        out.push_back("CREATE INDEX IF NOT EXISTS " + indexName(entity, index.name) + " ON " + table + " (" +
                      cols + ")");
    }
    return out;
}

std::vector<std::string> schemaStatements(const Model& model) {
    std::vector<std::string> out;
    out.push_back(std::string("CREATE TABLE IF NOT EXISTS ") + quoteIdentifier(kPrimaryKeyTable) +
                  " (\"Z_ENTITY\" TEXT PRIMARY KEY, \"Z_MAX\" INTEGER NOT NULL)");
    for (const auto& e : model.entities()) {
        // IF NOT EXISTS goes by the name alone: a table already in the file keeps its columns,
        // even if the model has gained attributes since. The INTEGER PRIMARY KEY is SQLite's own
        // rowid, so look-ups by key need no further index.
        std::string sql = "CREATE TABLE IF NOT EXISTS " + quoteIdentifier(e->name) + " (" +
                          quoteIdentifier(kPrimaryKeyColumn) + " INTEGER PRIMARY KEY";
        for (const auto& c : entityColumns(model, *e)) sql += ", " + c.declaration;
        sql += ")";
        out.push_back(std::move(sql));
        // An index can only be created once its table exists, so these follow it directly.
        for (auto& s : entityIndexStatements(model, *e)) out.push_back(std::move(s));
    }
    // After every table: a trigger's body may name any of them.
    for (const auto& e : model.entities())
        for (const auto& kept : e->keptCounts)
            for (auto& s : keptCountStatements(model, *e, kept)) out.push_back(std::move(s));
    return out;
}

}  // namespace pellam::store
