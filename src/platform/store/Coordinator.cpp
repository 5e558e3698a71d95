/*
 * Opens a store file and shares it within the process: one writing connection, a pool of reading
 * ones, and the counters that hand out primary keys. Opening builds the table layouts from the
 * model, brings the file's schema up to date, then loads the key counters, and each step needs the
 * one before it. Later, readers borrow connections through leases that return them to the pool,
 * while writers go through a write lease. Commits report their inserted rows, and once enough have
 * gathered the planner statistics are renewed in the background.
 */
#include "platform/store/Coordinator.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/store/KeptCount.h"
#include "platform/store/Schema.h"
#include "platform/store/Sql.h"

namespace pellam::store {

namespace {

// Marks a file as this application's store ("Pell"), so a foreign SQLite
// file is recognised and left alone.
constexpr std::int64_t kApplicationId = 0x50656C6C;

// Returns the first column of the first row, or 0 when there is no row. SQLite reads NULL as
// integer 0, so max() over an empty table also gives 0.
Result<std::int64_t> queryInt(Connection& c, const std::string& sql) {
    auto st = c.prepare(sql);
    if (!st) return st.error();
    auto row = st->step();
    if (!row) return row.error();
    return *row ? st->columnInt(0) : 0;
}

}  // namespace

Coordinator::Coordinator(std::string path, const Model& model) : path_(std::move(path)), model_(model) {}

Coordinator::~Coordinator() = default;

Coordinator::ReadLease::~ReadLease() {
    // A lease that was moved from has no connection left to give back.
    if (!conn_) return;
    MutexLock lock(c_->readersMutex_);
    c_->idleReaders_.push_back(std::move(conn_));
}

namespace {
// Every coordinator alive, by file: a file has one writing connection in the
// process, so opening it again hands out the coordinator that has it. Never
// destroyed: a coordinator that a pool thread lets go while the process
// exits still takes itself out of the map.
Mutex& openStoresMutex() {
    static auto* m = new Mutex();
    return *m;
}
std::map<std::string, std::weak_ptr<Coordinator>>& openStores() REQUIRES(openStoresMutex()) {
    static auto* stores = new std::map<std::string, std::weak_ptr<Coordinator>>();
    return *stores;
}
// Resolves links and dot segments so that different spellings of a path give one key. The weak
// form also accepts a file that does not exist yet; if resolving fails, the path is used as given.
std::string fileKey(const std::string& path) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}
}  // namespace

Result<std::shared_ptr<Coordinator>> Coordinator::open(const std::string& path, const Model& model) {
    // Held through openFile as well, so two threads opening the same file cannot both create a
    // writing connection.
    MutexLock lock(openStoresMutex());
    const std::string key = fileKey(path);
    if (auto existing = openStores()[key].lock()) {
        // Models are compared by address, so an equal model built a second time is refused.
        if (&existing->model() == &model) return existing;
        LOG_ERROR("store {} is already open with model {}", path, existing->model().name());
        return storeError(kErrorCannotOpen, path + " is already open with another model");
    }
    auto opened = openFile(path, model);
    // Only a weak reference is kept, so the map does not hold the store open. After the last user
    // lets go, the next open finds an expired entry and replaces it.
    if (opened) openStores()[key] = *opened;
    return opened;
}

// Does the opening without looking for a coordinator that already exists; open does that and holds
// the lock. On any failure the half-built coordinator is released here.
Result<std::shared_ptr<Coordinator>> Coordinator::openFile(const std::string& path, const Model& model) {
    std::shared_ptr<Coordinator> c(new Coordinator(path, model));
    c->buildLayouts();
    auto conn = Connection::open(path, true, false);
    if (!conn) {
        LOG_ERROR("{}", conn.error().description);
        return conn.error();
    }
    c->writer_ = std::move(*conn);
    if (auto r = c->migrate(); !r) {
        LOG_ERROR("store {} cannot be opened: {}", path, r.error().description);
        return r.error();
    }
    if (auto r = c->loadKeyCounters(); !r) {
        LOG_ERROR("store {} cannot be opened: {}", path, r.error().description);
        return r.error();
    }
    // A store that never had statistics (an older one, or one filled before
    // they were kept) gets them now.
    {
        WriteLease w(*c);
        // The highest key of each entity stands in for its row count. It is an upper estimate, as
        // deleted rows leave gaps, but needs no scan of the tables.
        for (const auto& l : c->layouts_) c->rowsAtAnalysis_ += c->reservedMaximum(*l);
        auto stats = queryInt(*w, "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'");
        // ANALYZE creates sqlite_stat1, so its absence shows that statistics were never made. A
        // store without rows is left until didCommit has counted enough.
        if (stats && *stats == 0 && c->rowsAtAnalysis_ > 0) c->analyze(*w);
    }
    return c;
}

// Works in three passes: create all layouts, fill their slots, then resolve relationships. Each
// pass points into what the one before it built for other entities.
void Coordinator::buildLayouts() {
    for (const auto& e : model_.entities()) {
        auto l = std::make_unique<EntityLayout>();
        l->desc = e.get();
        l->table = quoteIdentifier(e->name);
        // This index is also the entity's place in keyCounters_, so layouts_ must keep its order.
        layoutIndex_[e.get()] = layouts_.size();
        layoutByName_[e->name] = layouts_.size();
        layouts_.push_back(std::move(l));
    }
    // Slots first (relationship access refers to other layouts' slots).
    for (auto& l : layouts_) {
        const EntityDesc& e = *l->desc;
        for (const auto& a : e.attributes) {
            // A slot's number is its position in the vector, so it is recorded before the push.
            // Two attributes and one ordered foreign key give attributes 0 and 1, key 2 and order
            // 3.
            l->attributeSlots[a.name] = l->slots.size();
            l->slots.push_back(Slot{Slot::Kind::Attribute, a.name, a.type, &a});
        }
        for (const auto& r : e.relationships) {
            if (!storesForeignKey(model_, e, r)) continue;
            // The destination's layout may have no slots yet, but its address is final because
            // layouts_ holds pointers. The destination must be in the model and have the inverse
            // relationship, which is read just below.
            StoredToOne s{
                &r,    layouts_[layoutByName_.at(r.destination)].get(),    l->slots.size(), std::nullopt,
                false, model_.find(r.destination)->relationship(r.inverse)};
            s.oneToOne = !s.inverse->toMany;
            l->slots.push_back(
                Slot{Slot::Kind::ForeignKey, foreignKeyColumn(r), AttributeType::Integer, nullptr});
            if (storesOrder(model_, r)) {
                s.orderSlot = l->slots.size();
                l->slots.push_back(Slot{Slot::Kind::Order, orderColumn(r), AttributeType::Integer, nullptr});
            }
            l->storedToOnes.push_back(s);
        }
        // The key comes first and the slots follow in order, so result column n + 1 belongs to
        // slot n.
        l->selectList = "t0." + quoteIdentifier(kPrimaryKeyColumn);
        for (const auto& s : l->slots) l->selectList += ", t0." + quoteIdentifier(s.column);
    }
    for (auto& l : layouts_) {
        // Relationships whose foreign key lies in this entity's own table come first; the loop
        // below takes the rest.
        for (std::size_t i = 0; i < l->storedToOnes.size(); ++i)
            l->relationships[l->storedToOnes[i].rel->name] = RelationshipAccess{
                RelationshipAccess::Kind::StoredToOne, l->storedToOnes[i].rel, l.get(), i, false};
        for (const auto& r : l->desc->relationships) {
            if (l->relationships.count(r.name)) continue;
            // The foreign key lies on the other side, so the access names the destination's layout
            // and the index of its to-one that is this relationship's inverse. The search has no
            // end check: it needs a model where one of the two sides stores the key.
            const EntityLayout* holder = layouts_[layoutByName_.at(r.destination)].get();
            std::size_t idx = 0;
            while (holder->storedToOnes[idx].rel->name != r.inverse) ++idx;
            l->relationships[r.name] = RelationshipAccess{
                r.toMany ? RelationshipAccess::Kind::ToMany : RelationshipAccess::Kind::DerivedToOne, &r,
                holder, idx, r.ordered};
        }
    }
    keyCounters_ = std::make_unique<std::atomic<std::int64_t>[]>(layouts_.size());
}

// Checks that the file may be used, works out what is missing, then changes the schema in one
// transaction. A failing statement there rolls back the ones before it.
Result<void> Coordinator::migrate() {
    Connection& c = *writer_;
    // Reading the header first: a file that is no database at all fails here,
    // before anything could be written to it.
    auto tables = queryInt(c, "SELECT count(*) FROM sqlite_master");
    if (!tables) return tables.error();
    auto appId = queryInt(c, "PRAGMA application_id");
    if (!appId) return appId.error();
    auto version = queryInt(c, "PRAGMA user_version");
    if (!version) return version.error();
    // A file without tables is accepted whatever its id and gets ours below. One with tables must
    // already carry it.
    if (*tables > 0 && *appId != kApplicationId)
        return storeError(kErrorNotAStore, path_ + " is a database of another application");

    {
        // SQLite answers with the mode now in force and may keep the old one without an error, so
        // the returned text is compared. The block ends the statement before the next one runs.
        auto mode = c.prepare("PRAGMA journal_mode=WAL");
        if (!mode) return mode.error();
        auto row = mode->step();
        if (!row || !*row ||
            reinterpret_cast<const char*>(sqlite3_column_text(mode->raw(), 0)) != std::string("wal"))
            return storeError(kErrorCannotOpen, path_ + ": the store cannot use write-ahead logging");
    }
    // With write-ahead logging, a power loss may cost the latest commits but does not corrupt the
    // file. The setting belongs to the connection, so it is made on every open.
    if (auto r = c.exec("PRAGMA synchronous=NORMAL"); !r) return r;

    // What is missing: tables, indexes, columns.
    std::vector<std::string> work;
    for (const auto& l : layouts_) {
        std::set<std::string> existing;
        auto st = c.prepare("SELECT name FROM pragma_table_info(?)");
        if (!st) return st.error();
        // The name is bound as a value here, so it is the plain entity name and not the quoted
        // l->table.
        st->bind(1, l->desc->name);
        for (;;) {
            auto row = st->step();
            if (!row) return row.error();
            if (!*row) break;
            existing.insert(reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0)));
        }
        if (existing.empty()) continue;  // created by the schema statements
        for (const auto& col : entityColumns(model_, *l->desc))
            if (!existing.count(col.name))
                work.push_back("ALTER TABLE " + l->table + " ADD COLUMN " + col.declaration);
    }
    // A kept count whose table or one of whose triggers is missing (a file
    // from before it was declared, or one that lost a piece) counts again
    // from the rows, once its pieces are back.
    std::vector<std::string> recount;
    for (const auto& l : layouts_)
        for (const auto& kept : l->desc->keptCounts) {
            const auto names = keptCountSchemaNames(*l->desc, kept);
            // The four marks must match the number of names. Since schema names are unique, a
            // count equal to names.size() means that every piece is there.
            auto st = c.prepare("SELECT count(*) FROM sqlite_master WHERE name IN (?, ?, ?, ?)");
            if (!st) return st.error();
            for (std::size_t i = 0; i < names.size(); ++i) st->bind(static_cast<int>(i + 1), names[i]);
            auto row = st->step();
            if (!row) return row.error();
            if (*row && st->columnInt(0) == static_cast<std::int64_t>(names.size())) continue;
            for (auto& s : keptCountRebuildStatements(model_, *l->desc, kept))
                recount.push_back(std::move(s));
        }
    // Taken from the count made before anything was created; it decides whether the application id
    // is written and what is logged.
    bool fresh = *tables == 0;
    // The schema statements run on every open: they are no-ops on a complete
    // file and restore an index or table that is missing.
    if (*version > model_.version())
        LOG_WARN("store {} was written by a newer model (version {}, ours {})", path_, *version,
                 model_.version());

    if (auto r = c.exec("BEGIN IMMEDIATE"); !r) return r;
    // The result of ROLLBACK is dropped so that the caller gets the error that caused it.
    auto fail = [&](Error e) -> Result<void> {
        (void)c.exec("ROLLBACK");
        return e;
    };
    if (fresh)
        if (auto r = c.exec("PRAGMA application_id=" + std::to_string(kApplicationId)); !r)
            return fail(r.error());
    // Missing columns are added before the schema statements, so that whatever those create can
    // refer to them.
    for (const auto& s : work)
        if (auto r = c.exec(s); !r) return fail(r.error());
    for (const auto& s : schemaStatements(model_))
        if (auto r = c.exec(s); !r) return fail(r.error());
    if (!recount.empty() && !fresh) LOG_INFO("store {}: kept counts counted again from the rows", path_);
    for (const auto& s : recount)
        if (auto r = c.exec(s); !r) return fail(r.error());
    // The version is only ever raised. A file at 9 opened with a model at 7 stays at 9, after the
    // warning above.
    if (*version < model_.version()) {
        if (!fresh)
            LOG_INFO("store {} migrated from model version {} to {}", path_, *version, model_.version());
        if (auto r = c.exec("PRAGMA user_version=" + std::to_string(model_.version())); !r)
            return fail(r.error());
    }
    return c.exec("COMMIT");
}

// Starts each counter at the larger of the highest key in the table and the kept maximum. If keys
// up to 50 were used and rows 43 to 50 deleted, the table says 42 but the kept 50 wins, so the
// next key is 51.
Result<void> Coordinator::loadKeyCounters() {
    Connection& c = *writer_;
    for (std::size_t i = 0; i < layouts_.size(); ++i) {
        auto maxPk = queryInt(c, "SELECT max(" + std::string(quoteIdentifier(kPrimaryKeyColumn)) + ") FROM " +
                                     layouts_[i]->table);
        if (!maxPk) return maxPk.error();
        auto st = c.prepare(std::string("SELECT \"Z_MAX\" FROM ") + quoteIdentifier(kPrimaryKeyTable) +
                            " WHERE \"Z_ENTITY\" = ?");
        if (!st) return st.error();
        st->bind(1, layouts_[i]->desc->name);
        auto row = st->step();
        if (!row) return row.error();
        std::int64_t kept = *row ? st->columnInt(0) : 0;
        keyCounters_[i].store(std::max(*maxPk, kept));
    }
    return {};
}

// Returns null for an entity that is not in this model, unlike the key functions below, whose at()
// throws.
const EntityLayout* Coordinator::layout(const EntityDesc* entity) const {
    auto it = layoutIndex_.find(entity);
    return it == layoutIndex_.end() ? nullptr : layouts_[it->second].get();
}

const EntityLayout* Coordinator::layout(const std::string& entityName) const {
    auto it = layoutByName_.find(entityName);
    return it == layoutByName_.end() ? nullptr : layouts_[it->second].get();
}

ObjectID Coordinator::reserveObjectID(const EntityLayout& entity) {
    std::size_t i = layoutIndex_.at(entity.desc);
    // fetch_add returns the old value, so a counter at 50 gives key 51. It is atomic, so threads
    // can reserve keys without a lock and get different ones; an object that is not saved leaves a
    // gap.
    return ObjectID(entity.desc, keyCounters_[i].fetch_add(1) + 1);
}

std::int64_t Coordinator::reservedMaximum(const EntityLayout& entity) const {
    return keyCounters_[layoutIndex_.at(entity.desc)].load();
}

// Hands out an idle connection or opens a new one when none is left, so the pool grows to the
// largest number of leases held at once.
Result<Coordinator::ReadLease> Coordinator::reader() {
    {
        // The mutex covers only the pool; opening a file happens after it is released and does not
        // hold up other readers.
        MutexLock lock(readersMutex_);
        if (!idleReaders_.empty()) {
            auto conn = std::move(idleReaders_.back());
            idleReaders_.pop_back();
            return ReadLease(*this, std::move(conn));
        }
    }
    auto conn = Connection::open(path_, false, false);
    if (!conn) return conn.error();
    // Makes SQLite refuse writes on this connection. The setting lasts, so a pooled connection
    // needs no second call.
    if (auto r = (*conn)->exec("PRAGMA query_only=1"); !r) return r.error();
    return ReadLease(*this, std::move(*conn));
}

// Called with the write lease held, which guards the counters here and in the background job.
void Coordinator::didCommit(Connection&, std::size_t rows) {
    rowsSinceAnalysis_ += static_cast<std::int64_t>(rows);
    // Waits until the inserted rows match the number at the last analysis, but at least 1000. With
    // 200 rows then, it takes 1000 more; with 5000, another 5000.
    if (analysisScheduled_ || rowsSinceAnalysis_ < std::max<std::int64_t>(1000, rowsAtAnalysis_)) return;
    // Not on the saving thread: the save returns now, the statistics follow.
    analysisScheduled_ = true;
    // The job holds a weak reference, so a waiting analysis does not keep the store open.
    dispatch::Queue::global(dispatch::Priority::Background)->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // Waits for other writers, including the save that scheduled this. Declared inside the
            // block, it is released before self can drop the last reference.
            WriteLease w(*self);
            self->analysisScheduled_ = false;
            self->analyze(*w);
        }
    });
}

void Coordinator::analyze(Connection& writer) {
    // A sample per index is enough for the planner and keeps this quick.
    auto r = writer.exec("PRAGMA analysis_limit=1000");
    if (r) r = writer.exec("ANALYZE");
    // Failure costs only the statistics. The counts stay as they are, so a later commit schedules
    // another try.
    if (!r) {
        LOG_WARN("statistics of {} not renewed: {}", path_, r.error().description);
        return;
    }
    // The new base counts inserts only; deletions do not lower it. After 5000 and 5000 more, the
    // next analysis waits for 10000.
    rowsAtAnalysis_ += rowsSinceAnalysis_;
    rowsSinceAnalysis_ = 0;
}

}  // namespace pellam::store
