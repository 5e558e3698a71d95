// Predicate texts as callers write them, with their arguments. A text that
// parses must compile to SQL that SQLite accepts, and the SQL and the
// in-memory evaluation must agree on a record holding the same values.
//
// Input: byte 0 picks the entity and how many arguments follow the text (and
// which ones), byte 1 which attributes of the record hold no value; the rest
// is the predicate text.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataModel/PellamModel.h"
#include "FuzzSupport.h"
#include "platform/store/Predicate.h"
#include "platform/store/Schema.h"
#include "platform/store/Sql.h"

using namespace pellam::store;

namespace {

constexpr std::array<const char*, 3> kEntities = {"Message", "Folder", "Recipient"};

// One record of the entity with only attributes set: its relationships reach
// nothing, in memory as in the table.
class Record : public PredicateSubject {
  public:
    Record(const EntityDesc& entity, std::map<std::string, Value> values)
        : entity_(entity), values_(std::move(values)) {}
    const EntityDesc& entityDesc() const override { return entity_; }
    Value attributeValue(const std::string& name) const override {
        auto it = values_.find(name);
        return it == values_.end() ? Value(NoValue{}) : it->second;
    }
    const PredicateSubject* toOneTarget(const std::string&) const override { return nullptr; }
    std::vector<const PredicateSubject*> toManyTargets(const std::string&) const override { return {}; }
    std::optional<std::int64_t> primaryKey() const override { return 1; }

  private:
    const EntityDesc& entity_;
    std::map<std::string, Value> values_;
};

// Values chosen to sit where SQL and C++ part ways: case and accents, the
// top bit of unsigned numbers, negative and fractional numbers, empty texts.
Value sampleValue(AttributeType type, std::size_t i) {
    switch (type) {
        case AttributeType::String: {
            static const char* kTexts[] = {"Alex", "alex", "\xc3\xa9t\xc3\xa9", "", "a*b?c", "%@"};
            return std::string(kTexts[i % std::size(kTexts)]);
        }
        case AttributeType::Integer:
            return static_cast<std::int64_t>(i % 3 == 0 ? -5 : static_cast<std::int64_t>(i));
        case AttributeType::UInt64:
            return i % 2 ? std::uint64_t{0xFFFFFFFFFFFFFFF0ull} : std::uint64_t{6};
        case AttributeType::Double:
            return i % 2 ? 1.5 : -0.0;
        case AttributeType::Boolean:
            return i % 2 == 0;
        case AttributeType::Binary:
            return pellam::Bytes{0x00, 0x41};
    }
    return NoValue{};
}

std::vector<PredicateArgument> arguments(std::uint8_t selector) {
    static const std::array<PredicateArgument, 6> kPool = {
        PredicateArgument{Value(std::string("alex"))},
        PredicateArgument{Value(std::int64_t{5})},
        PredicateArgument{std::vector<Value>{Value(std::int64_t{1}), Value(std::string("Alex"))}},
        PredicateArgument{KeyPath{"subject"}},
        PredicateArgument{Value(NoValue{})},
        PredicateArgument{Value(std::uint64_t{0xFFFFFFFFFFFFFFF0ull})},
    };
    std::vector<PredicateArgument> out;
    const std::size_t count = selector & 3;
    for (std::size_t i = 0; i < count; ++i) out.push_back(kPool[(selector / 4 + i) % kPool.size()]);
    return out;
}

struct Database {
    std::unique_ptr<Connection> connection;
    Database() {
        auto opened = Connection::open(":memory:", true, false);
        pellam::fuzz::require(static_cast<bool>(opened), "cannot open an in-memory database");
        connection = std::move(*opened);
        for (const auto& statement : schemaStatements(pellam::datamodel::pellamModel()))
            pellam::fuzz::require(static_cast<bool>(connection->exec(statement)),
                                  "the schema does not build");
    }
};

// SQLite's parser holds about a hundred open constructs; a predicate nested
// past that (legal for the predicate parser, which allows deeper nesting) is
// refused by SQLite with this error, which the store reports to the caller.
bool isNestingLimit(sqlite3* db) {
    const std::string message = sqlite3_errmsg(db);
    return message == "parser stack overflow" || message.starts_with("Expression tree is too large");
}

// A statement of its own, not the connection's cache: every input makes new
// SQL. Null when SQLite refuses the nesting.
std::optional<Statement> prepareOnce(Connection& connection, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(connection.db(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        if (isNestingLimit(connection.db())) return std::nullopt;
        std::fprintf(stderr, "SQL rejected: %s\n%s\n", sqlite3_errmsg(connection.db()), sql.c_str());
        pellam::fuzz::fail("compiled SQL does not prepare");
    }
    return Statement(stmt, &connection, true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pellam::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Model& model = pellam::datamodel::pellamModel();
    const EntityDesc& entity = *model.find(kEntities[(data[0] >> 5) % kEntities.size()]);
    const auto predicate =
        Predicate::parse(pellam::fuzz::text(data + 2, size - 2), arguments(data[0] & 0x1f));
    if (!predicate) return 0;

    std::map<std::string, Value> values;
    for (std::size_t i = 0; i < entity.attributes.size(); ++i)
        if (!((data[1] >> (i % 8)) & 1))
            values[entity.attributes[i].name] = sampleValue(entity.attributes[i].type, i);
    const Record record(entity, values);

    const auto where = predicate->toSql(model, entity, "t0");
    const auto inMemory = predicate->evaluate(model, record);
    if (!where || !inMemory) return 0;

    static Database database;
    Connection& connection = *database.connection;
    const std::string table = quoteIdentifier(entity.name);
    pellam::fuzz::require(static_cast<bool>(connection.exec("DELETE FROM " + table)),
                          "cannot clear the table");
    std::string columns = quoteIdentifier(kPrimaryKeyColumn), placeholders = "1";
    for (const auto& [name, value] : values) {
        columns += ", " + quoteIdentifier(name);
        placeholders += ", ?";
    }
    {
        auto insert = prepareOnce(
            connection, "INSERT INTO " + table + " (" + columns + ") VALUES (" + placeholders + ")");
        pellam::fuzz::require(insert.has_value(), "cannot prepare the insert");
        int index = 1;
        for (const auto& [name, value] : values) insert->bind(index++, value);
        pellam::fuzz::require(static_cast<bool>(insert->run()), "cannot insert the record");
    }

    auto select = prepareOnce(connection, "SELECT t0." + quoteIdentifier(kPrimaryKeyColumn) + " FROM " +
                                              table + " t0 " + where->joins + " WHERE " + where->where);
    if (!select) return 0;
    for (std::size_t i = 0; i < where->bindings.size(); ++i)
        select->bind(static_cast<int>(i + 1), where->bindings[i]);
    const auto selected = select->step();
    if (!selected) {
        std::fprintf(stderr, "SQL failed: %s\n", selected.error().description.c_str());
        pellam::fuzz::fail("compiled SQL fails to run");
    }
    if (*selected != *inMemory) {
        std::fprintf(stderr, "SQL says %d, memory says %d for: %s\n", *selected, *inMemory,
                     predicate->format().c_str());
        pellam::fuzz::fail("SQL and in-memory evaluation disagree");
    }
    return 0;
}
