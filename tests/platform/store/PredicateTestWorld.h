// A small world of records for predicate tests: the same objects held in
// memory (as PredicateSubjects) and written with raw SQLite into tables laid
// out the way the store lays them out, so a predicate can be run both ways.
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/store/Model.h"
#include "platform/store/Predicate.h"

namespace pellam::store::testing {

// Account -< Folder -< Message; Message -- sender -- Recipient (one to one);
// Message -<< to (ordered) Recipient; Account -< LocallyModifiedMessage.
const Model& predicateTestModel();

class Record : public PredicateSubject {
  public:
    Record(const EntityDesc& entity, std::int64_t pk) : entity_(entity), pk_(pk) {}

    const EntityDesc& entityDesc() const override { return entity_; }
    Value attributeValue(const std::string& name) const override;
    const PredicateSubject* toOneTarget(const std::string& name) const override;
    std::vector<const PredicateSubject*> toManyTargets(const std::string& name) const override;
    std::optional<std::int64_t> primaryKey() const override { return pk_; }

    Record& set(const std::string& attribute, Value v);
    std::string describe() const;

  private:
    friend class World;
    const EntityDesc& entity_;
    std::int64_t pk_;
    std::map<std::string, Value> attributes_;
    std::map<std::string, Record*> toOne_;
    std::map<std::string, std::vector<Record*>> toMany_;
};

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

class World {
  public:
    explicit World(const Model& model) : model_(model) {}

    Record& insert(const std::string& entity);
    // Sets a to-one and its inverse (appended to a to-many, or the other
    // side of a one-to-one).
    void link(Record& child, const std::string& toOne, Record* parent);
    const std::vector<std::unique_ptr<Record>>& records(const std::string& entity) const;

    // An in-memory database holding these records, with the predicate
    // functions registered.
    Db writeDatabase() const;

    // Primary keys of the records of `entity` that the predicate selects
    // through SQL (`sql` receives the statement) and in memory. A predicate
    // that fails to compile or evaluate adds a test failure.
    std::set<std::int64_t> selectSql(sqlite3* db, const std::string& entity, const Predicate& p,
                                     std::string* sql = nullptr) const;
    std::set<std::int64_t> selectMemory(const std::string& entity, const Predicate& p) const;

  private:
    const Model& model_;
    std::map<std::string, std::vector<std::unique_ptr<Record>>> records_;
    std::int64_t nextPk_ = 1;
};

// Runs SQL without results; fails the test on an error.
void exec(sqlite3* db, const std::string& sql);

}  // namespace pellam::store::testing
