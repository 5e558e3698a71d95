// The schema built from a model: the columns and indexes each entity's table
// gets, defaults for rows that predate a column, and odd names.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/store/Schema.h"

using namespace pellam::store;

namespace {

struct Db {
    sqlite3* db = nullptr;
    Db() { sqlite3_open(":memory:", &db); }
    ~Db() { sqlite3_close(db); }
    void exec(const std::string& sql) const {
        char* err = nullptr;
        int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
        ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
    }
    std::vector<std::vector<std::string>> rows(const std::string& sql) const {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        // A failed prepare leaves st null, so the loop is skipped and the result is empty; the
        // EXPECT above has already recorded the failure.
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                auto* t = sqlite3_column_text(st, i);
                // Values are compared as text, so integer 42 reads as "42". A NULL turns into
                // "<null>", which keeps it apart from an empty string.
                row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return out;
    }
    // column name -> declared type
    std::map<std::string, std::string> columns(const std::string& table) const {
        std::map<std::string, std::string> out;
        for (auto& r : rows("SELECT name, type FROM pragma_table_info(" + quoted(table) + ")"))
            out[r[0]] = r[1];
        return out;
    }
    // index columns in order, for every index of the table
    std::set<std::string> indexedColumnLists(const std::string& table) const {
        // Holds column lists such as "folder_pk,retrieved,received", not index names. Two indexes
        // over the same columns would collapse into one entry.
        std::set<std::string> out;
        for (auto& idx : rows("SELECT name FROM pragma_index_list(" + quoted(table) + ")")) {
            std::string cols;
            for (auto& c : rows("SELECT name FROM pragma_index_info(" + quoted(idx[0]) + ") ORDER BY seqno"))
                cols += (cols.empty() ? "" : ",") + c[0];
            out.insert(cols);
        }
        return out;
    }
    static std::string quoted(const std::string& s) {
        std::string out = "'";
        // Doubles each single quote, so it's becomes 'it''s' and stays one SQL literal.
        for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    }
};

// Every kind of attribute and relationship the layout distinguishes.
Model makeModel() {
    Model m("Schema", 1);
    m.entity("Folder")
        .string("fid")
        .indexed()
        .integer("displayOrder")
        .toMany("messages", "Message", "folder");
    // The index folder_newest names the relationship "folder", which ends up as the column
    // folder_pk. The true beside "received" makes that column descending.
    m.entity("Message")
        .string("mid")
        .integer("size")
        .uint64("msgType")
        .real("received")
        .indexed()
        .boolean("retrieved")
        .binary("blob")
        .toOne("folder", "Folder", "messages")
        .toOne("sender", "Recipient", "sender")
        .orderedToMany("to", "Recipient", "to")
        .index("folder_newest", {{"folder"}, {"retrieved"}, {"received", true}});
    m.entity("Recipient").string("email").toOne("sender", "Message", "sender").toOne("to", "Message", "to");
    // Has to follow the last entity: Folder refers to Message, and Message to Recipient, before
    // those are declared.
    m.finalize();
    return m;
}

void apply(const Db& db, const Model& m) {
    // Runs the statements in the order given, one exec each, so a failure message shows the
    // statement that caused it.
    for (const auto& s : schemaStatements(m)) db.exec(s);
}

TEST(Schema, TablesFollowTheStorageLayout) {
    Model m = makeModel();
    Db db;
    apply(db, m);

    struct Case {
        std::string table;
        std::map<std::string, std::string> columns;
    };
    const Case cases[] = {
        {"Folder", {{"Z_PK", "INTEGER"}, {"fid", "TEXT"}, {"displayOrder", "INTEGER"}}},
        // The one-to-one sender: "Message" sorts before "Recipient", so the key is on Message.
        {"Message",
         {{"Z_PK", "INTEGER"},
          {"mid", "TEXT"},
          {"size", "INTEGER"},
          {"msgType", "INTEGER"},
          {"received", "REAL"},
          {"retrieved", "INTEGER"},
          {"blob", "BLOB"},
          {"folder_pk", "INTEGER"},
          {"sender_pk", "INTEGER"}}},
        // A child of an ordered to-many keeps its position next to its key.
        {"Recipient",
         {{"Z_PK", "INTEGER"}, {"email", "TEXT"}, {"to_pk", "INTEGER"}, {"to_order", "INTEGER"}}},
    };
    // Comparing whole maps also catches a surplus column, such as one made for the to-many
    // "messages" on Folder.
    for (const auto& c : cases) EXPECT_EQ(db.columns(c.table), c.columns) << c.table;
}

TEST(Schema, IndexesCoverForeignKeysAndIndexedAttributes) {
    Model m = makeModel();
    Db db;
    apply(db, m);
    EXPECT_EQ(db.indexedColumnLists("Folder"), (std::set<std::string>{"fid"}));
    // One index comes from the indexed attribute, two from the to-one keys and one from
    // folder_newest. folder_pk keeps its own index although folder_newest starts with it.
    EXPECT_EQ(db.indexedColumnLists("Message"),
              (std::set<std::string>{"received", "folder_pk", "sender_pk", "folder_pk,retrieved,received"}));
    // The ordered to-many gets a single index over key and position. The sender side adds none, as
    // its key column is on Message.
    EXPECT_EQ(db.indexedColumnLists("Recipient"), (std::set<std::string>{"to_pk,to_order"}));
}

// A folder's retrieved messages newest first, ties by key, as a page of the
// message list asks for them: read off the index, not sorted whole.
TEST(Schema, IndexOverSeveralColumnsServesAPageWithoutSorting) {
    Model m = makeModel();
    Db db;
    apply(db, m);
    std::string plan;
    for (auto& row :
         db.rows("EXPLAIN QUERY PLAN SELECT \"Z_PK\" FROM \"Message\" WHERE \"folder_pk\" = 1 AND "
                 "\"retrieved\" = 1 ORDER BY \"received\" DESC, \"Z_PK\" LIMIT 100 OFFSET 500"))
        plan += row.back() + "\n";
    EXPECT_NE(plan.find("Z_Message_folder_newest"), std::string::npos) << plan;
    // SQLite ends index entries with the rowid, here Z_PK, ascending. With received descending, a
    // forward walk gives exactly the requested order. An ascending received would have to be
    // walked backwards, giving ties in descending Z_PK, and SQLite would add a temporary B-tree to
    // sort them.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

TEST(Schema, IndexColumnsMustNameAnAttributeOrAKeyColumn) {
    // The last list starts with two valid columns, so checking only the first one wouldn't be
    // enough to reject it.
    const std::vector<std::vector<IndexColumn>> malformed = {
        {},              // no columns
        {{"colour"}},    // no such key
        {{"messages"}},  // a to-many has no column here
        {{"fid"}, {"displayOrder", true}, {"nothing"}},
    };
    for (std::size_t i = 0; i < malformed.size(); ++i) {
        const auto& columns = malformed[i];
        Model m("Malformed", 1);
        m.entity("Folder")
            .string("fid")
            .integer("displayOrder")
            .toMany("messages", "Message", "folder")
            .index("broken", columns);
        m.entity("Message").toOne("folder", "Folder", "messages");
        // Only finalize is inside the EXPECT_THROW, so the builder calls above must accept the bad
        // index and leave the error to finalize.
        EXPECT_THROW(m.finalize(), std::logic_error) << "case " << i;
    }
}

TEST(Schema, KeptCountKeysMustNameColumnsOnceEach) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        const char* secondName;  // a second kept count of this name, when not null
    };
    const Case malformed[] = {
        {"no keys", {}, nullptr},
        {"no such key", {"fid", "colour"}, nullptr},
        {"a to-many has no column here", {"messages"}, nullptr},
        {"a key named twice", {"fid", "displayOrder", "fid"}, nullptr},
        {"two kept counts of one name", {"fid"}, "byFid"},
    };
    for (const auto& c : malformed) {
        Model m("Malformed", 1);
        auto folder = m.entity("Folder");
        folder.string("fid")
            .integer("displayOrder")
            .toMany("messages", "Message", "folder")
            .keptCount("byFid", c.keys);
        // displayOrder is a valid key, so the repeated name "byFid" is all that's wrong in this
        // case.
        if (c.secondName) folder.keptCount(c.secondName, {"displayOrder"});
        m.entity("Message").toOne("folder", "Folder", "messages");
        EXPECT_THROW(m.finalize(), std::logic_error) << c.what;
    }
    // A to-one's key column and attributes of every kind are keys.
    Model good("Good", 1);
    good.entity("Folder").string("fid").toMany("messages", "Message", "folder");
    good.entity("Message")
        .boolean("retrieved")
        .real("received")
        .toOne("folder", "Folder", "messages")
        .keptCount("listed", {"folder", "retrieved", "received"});
    EXPECT_NO_THROW(good.finalize());
}

TEST(Schema, PrimaryKeyIsTheRowIdAndStatementsCanRunAgain) {
    Model m = makeModel();
    Db db;
    apply(db, m);
    db.exec("INSERT INTO \"Folder\" (\"Z_PK\", \"fid\") VALUES (42, 'Inbox')");
    // The second run must neither fail on existing tables nor replace them: the Folder row
    // inserted in between has to survive.
    apply(db, m);  // opening an existing store runs them again
    // Reading 42 back as rowid shows that Z_PK is an alias of the rowid and not a separate column.
    EXPECT_EQ(db.rows("SELECT rowid, fid FROM \"Folder\""),
              (std::vector<std::vector<std::string>>{{"42", "Inbox"}}));
    EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE name = 'Z_PRIMARYKEY'").size(), 1u);
}

TEST(Schema, DefaultsFillRowsThatDoNotWriteTheColumn) {
    Model m("Defaults", 1);
    m.entity("Thing")
        .string("tag")
        .attribute("label", AttributeType::String, std::string("it's"))
        .attribute("order", AttributeType::Integer, std::int64_t{1})
        .attribute("flag", AttributeType::Boolean, false)
        .attribute("mask", AttributeType::UInt64, std::uint64_t{0xFFFFFFFFFFFFFFFFull})
        .attribute("ratio", AttributeType::Double, 0.25)
        .attribute("raw", AttributeType::Binary, pellam::Bytes{0x00, 0xAB});
    m.finalize();
    Db db;
    apply(db, m);
    // Writes only tag, so the other values read below can come only from the column defaults.
    db.exec("INSERT INTO \"Thing\" (\"tag\") VALUES ('x')");
    // SQLite integers are signed 64-bit, so the mask with all 64 bits set reads back as -1. The
    // blob goes through hex to show that its leading zero byte survives.
    EXPECT_EQ(db.rows("SELECT label, \"order\", flag, mask, ratio, hex(raw) FROM \"Thing\""),
              (std::vector<std::vector<std::string>>{{"it's", "1", "0", "-1", "0.25", "00AB"}}));
    // A column without a default stays NULL: no value, not 0 or NO.
    EXPECT_EQ(db.rows("SELECT tag IS NULL FROM \"Thing\"")[0][0], "0");
}

TEST(Schema, NamesThatAreKeywordsOrHoldQuotesAreQuoted) {
    Model m("Odd", 1);
    // "Group", "select", "order" and "from" are SQL keywords, and we"ird holds the character that
    // delimits identifiers, so it must be doubled inside the quotes.
    m.entity("Group").string("select").indexed().string("we\"ird").toMany("order", "Item", "group");
    m.entity("Item").string("from").toOne("group", "Group", "order");
    m.finalize();
    Db db;
    apply(db, m);
    EXPECT_EQ(db.columns("Group"), (std::map<std::string, std::string>{
                                       {"Z_PK", "INTEGER"}, {"select", "TEXT"}, {"we\"ird", "TEXT"}}));
    EXPECT_EQ(db.columns("Item"), (std::map<std::string, std::string>{
                                      {"Z_PK", "INTEGER"}, {"from", "TEXT"}, {"group_pk", "INTEGER"}}));
}

}  // namespace
