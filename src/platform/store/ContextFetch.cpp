// Fetching: a request becomes one SQL statement over the stored rows, and
// this context's unsaved objects answer for themselves on top of it.
#include <algorithm>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/store/ContextInternal.h"
#include "platform/store/Layout.h"
#include "platform/store/Schema.h"
#include "platform/store/Sql.h"

namespace pellam::store {

namespace {

// Ranks a value by kind: 0 for no value, 1 for bools and numbers, 2 for text, 3 for bytes.
// compareInStoreOrder looks at this rank first, so the contents of two different kinds are never
// compared with each other.
int storageClass(const Value& v) {
    if (!hasValue(v)) return 0;
    if (std::holds_alternative<std::string>(v)) return 2;
    if (std::holds_alternative<Bytes>(v)) return 3;
    return 1;
}

// Returns true with i set for a bool or an integer, and false with d set for a double. The value
// must be of storage class 1, because std::get throws when the variant holds something other than
// a double at that point.
bool numeric(const Value& v, std::int64_t& i, double& d) {
    if (auto* b = std::get_if<bool>(&v)) {
        i = *b;
        return true;
    }
    if (auto* n = std::get_if<std::int64_t>(&v)) {
        i = *n;
        return true;
    }
    if (auto* u = std::get_if<std::uint64_t>(&v)) {
        i = static_cast<std::int64_t>(*u);
        return true;
    }
    d = std::get<double>(v);
    return false;
}

}  // namespace

// Stands in for the ORDER BY of the fetch statement when addPendingCandidates sorts stored rows
// and pending objects together, so the two must agree. Kind decides first: a missing value comes
// before 7, 7 before "a", and "a" before any bytes. Two missing values are equal.
int compareInStoreOrder(const Value& a, const Value& b) {
    int ca = storageClass(a), cb = storageClass(b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
    if (ca == 1) {
        std::int64_t ia = 0, ib = 0;
        double da = 0, db = 0;
        bool aInt = numeric(a, ia, da), bInt = numeric(b, ib, db);
        // Two integers are compared as integers, without a detour through floating point that
        // could round large ones. A bool counts as 0 or 1, so true equals 1.
        if (aInt && bInt) return ia < ib ? -1 : ia > ib ? 1 : 0;
        // With a double on either side both go through long double: integer 2 against 2.5 gives x
        // < y and so -1.
        long double x = aInt ? static_cast<long double>(ia) : da,
                    y = bInt ? static_cast<long double>(ib) : db;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // memcmp compares unsigned bytes over the shared length, and when that part is equal the
    // shorter one goes first: "ab" against "abc" agrees on 2 bytes, then 2 < 3 gives -1. No locale
    // or case folding takes part, so "Z" sorts before "a".
    auto bytesCompare = [](const void* p, std::size_t n, const void* q, std::size_t m) {
        int c = std::memcmp(p, q, std::min(n, m));
        if (c) return c < 0 ? -1 : 1;
        return n < m ? -1 : n > m ? 1 : 0;
    };
    if (ca == 2) {
        const auto& x = std::get<std::string>(a);
        const auto& y = std::get<std::string>(b);
        return bytesCompare(x.data(), x.size(), y.data(), y.size());
    }
    const auto& x = std::get<Bytes>(a);
    const auto& y = std::get<Bytes>(b);
    return bytesCompare(x.data(), x.size(), y.data(), y.size());
}

// ==== fetch =================================================================

Result<std::vector<ObjectPtr>> Context::fetch(FetchRequest request) {
    checkInside("fetch");
    request.resultType = FetchResultType::Objects;
    auto r = execute(request);
    if (!r) return r.error();
    return std::move(r->objects);
}

Result<std::vector<ObjectID>> Context::fetchObjectIDs(FetchRequest request) {
    checkInside("fetchObjectIDs");
    request.resultType = FetchResultType::ObjectIDs;
    auto r = execute(request);
    if (!r) return r.error();
    return std::move(r->objectIDs);
}

Result<std::size_t> Context::count(FetchRequest request) {
    checkInside("count");
    request.resultType = FetchResultType::Count;
    auto r = execute(request);
    if (!r) return r.error();
    return r->count;
}

// Calls executeLocked itself because execute has no way to ask for the sort values, and so has to
// clear the pins and log a failure on its own. In the result, values[i] belongs to objectIDs[i].
Result<FetchResult> Context::fetchObjectIDsWithSortValues(FetchRequest request) {
    checkInside("fetchObjectIDsWithSortValues");
    request.resultType = FetchResultType::ObjectIDs;
    auto result = executeLocked(request, true);
    pins_.clear();
    if (!result) LOG_ERROR("fetch of {} failed: {}", request.entityName, result.error().description);
    return result;
}

// The result lines up with ids position by position, so an id that yields no object leaves a null
// in its place. The faults share one FaultBatch: the first of them to be read makes fireFault load
// the group together.
std::vector<ObjectPtr> Context::objectsInOneBatch(const std::vector<ObjectID>& ids) {
    checkInside("objectsInOneBatch");
    std::vector<ObjectPtr> objects;
    objects.reserve(ids.size());
    std::shared_ptr<FaultBatch> batch;
    for (const auto& id : ids) {
        ObjectPtr o = objectWithID(id);
        if (o && o->state_ == ManagedObject::State::Fault) {
            if (!batch) batch = std::make_shared<FaultBatch>();
            batch->objects.push_back(o);
            o->batch_ = batch;
        }
        objects.push_back(std::move(o));
    }
    return objects;
}

Result<FetchResult> Context::execute(const FetchRequest& request) {
    checkInside("execute");
    auto result = executeLocked(request);
    // Pinned objects are let go only once the result has been built, and on failure as well, so
    // that no fetch leaves them held.
    pins_.clear();
    if (!result) LOG_ERROR("fetch of {} failed: {}", request.entityName, result.error().description);
    return result;
}

// The request resolved against the model, and what this context adds to it.
struct FetchPlan {
    explicit FetchPlan(const FetchRequest& r) : req(r) {}

    // A reference, so the plan must not outlive the request it was made from.
    const FetchRequest& req;
    bool withSortValues = false;  // identifiers: each with its sort values
    const EntityLayout* layout = nullptr;
    // Entry i belongs to req.sortDescriptors[i]; the statement and the sort in memory both pair
    // them by index.
    std::vector<std::size_t> sortSlots;
    std::vector<std::size_t> propertySlots;  // dictionaries and values only
    SqlWhere where;
    // This context's unsaved objects of the entity, by key: they answer for
    // themselves instead of their stored rows.
    std::vector<ObjectPtr> pending;
    // Holds the keys of deleted objects too, which is how their stored rows are kept out of the
    // result before the save.
    std::unordered_set<std::int64_t> pendingKeys;
    bool fullRows = false;                // objects are loaded whole with the fetch
    // The sort slots come first, then the property slots. With 2 sort keys and 3 properties a
    // candidate's values[0..1] are for sorting and values[2..4] are the properties.
    std::vector<std::size_t> extraSlots;  // columns after Z_PK when rows are not loaded whole

    bool propertyResults() const {
        return req.resultType == FetchResultType::Dictionaries || req.resultType == FetchResultType::Values;
    }
    // The store alone can count.
    bool countOnly() const { return req.resultType == FetchResultType::Count && pending.empty(); }
};

// One row of the result before it takes its final form. Either values was read from the store, or
// pending is set and values stays empty, in which case readers go to the object's own values_ by
// slot.
struct FetchCandidate {
    std::int64_t pk;
    std::vector<Value> values;  // full row, or the extra slots
    // Not owning: the plan's pending list keeps the object alive, so the plan has to live as long
    // as its candidates.
    ManagedObject* pending = nullptr;
};

namespace {

// The statement that reads the stored side of a fetch: its rows in the
// requested order, or their count when the store alone can count.
std::string fetchSql(const FetchPlan& plan) {
    const EntityLayout& layout = *plan.layout;
    const FetchRequest& req = plan.req;
    std::string select;
    if (plan.countOnly()) {
        select = "count(*)";
    } else if (plan.fullRows) {
        // readStoredRows counts on the key in column 0 and the slots after it in layout order.
        select = layout.selectList;
    } else {
        select = "t0." + quoteIdentifier(kPrimaryKeyColumn);
        for (auto s : plan.extraSlots) select += ", t0." + quoteIdentifier(layout.slots[s].column);
    }
    std::string sql = "SELECT " + select + " FROM " + layout.table + " t0";
    if (!plan.where.joins.empty()) sql += " " + plan.where.joins;
    if (!plan.where.where.empty()) sql += " WHERE " + plan.where.where;
    if (plan.countOnly()) return sql;
    sql += " ORDER BY ";
    for (std::size_t i = 0; i < plan.sortSlots.size(); ++i)
        sql += "t0." + quoteIdentifier(layout.slots[plan.sortSlots[i]].column) +
               (req.sortDescriptors[i].ascending ? " ASC, " : " DESC, ");
    // The key settles ties, so equal sort values still give one fixed order and pages do not
    // overlap or shift between runs. The sort in addPendingCandidates ends with the same rule.
    sql += "t0." + quoteIdentifier(kPrimaryKeyColumn);
    if (plan.pending.empty()) {
        // The store does the paging only when nothing is pending. OFFSET needs a LIMIT before it,
        // and -1 means no limit: offset 20 without a limit becomes "LIMIT -1 OFFSET 20".
        if (req.fetchLimit || req.fetchOffset)
            sql += " LIMIT " +
                   std::to_string(req.fetchLimit ? static_cast<long long>(req.fetchLimit) : -1LL) +
                   " OFFSET " + std::to_string(req.fetchOffset);
    } else if (req.fetchLimit) {
        // Pending objects leave the stored rows: enough rows to stand in.
        sql += " LIMIT " + std::to_string(req.fetchOffset + req.fetchLimit + plan.pending.size());
    }
    return sql;
}

// Binds the predicate's values to the statement of the fetch.
Result<Statement> prepareFetch(Connection& reader, const FetchPlan& plan) {
    auto st = reader.prepare(fetchSql(plan));
    if (!st) return st.error();
    // Placeholders are numbered from 1, the bindings from 0. The predicate's bindings must be in
    // the order in which their placeholders appear in the statement.
    for (std::size_t i = 0; i < plan.where.bindings.size(); ++i)
        st->bind(static_cast<int>(i + 1), plan.where.bindings[i]);
    return st;
}

}  // namespace

// The order of the steps matters: planFetch finds the layout that collectPending filters by, and
// countOnly needs the pending list. A failure in any step ends the fetch with that error, with no
// partial result.
Result<FetchResult> Context::executeLocked(const FetchRequest& req, bool withSortValues) {
    FetchPlan plan(req);
    plan.withSortValues = withSortValues;
    if (auto r = planFetch(plan); !r) return r.error();
    collectPending(plan);
    if (plan.countOnly()) return countStored(plan);
    auto candidates = readStoredRows(plan);
    if (!candidates) return candidates.error();
    if (!plan.pending.empty())
        if (auto r = addPendingCandidates(plan, *candidates); !r) return r.error();
    return makeFetchResult(plan, std::move(*candidates));
}

// Turns names into slots before any SQL is written, so an unknown entity, sort key or property
// comes back as an error instead of a failing statement.
Result<void> Context::planFetch(FetchPlan& plan) const {
    const FetchRequest& req = plan.req;
    plan.layout = coordinator_->layout(req.entityName);
    if (!plan.layout) return storeError(kErrorUnknownEntity, "no entity \"" + req.entityName + "\"");
    const EntityLayout& layout = *plan.layout;

    for (const auto& sd : req.sortDescriptors) {
        auto it = layout.attributeSlots.find(sd.key);
        if (it == layout.attributeSlots.end())
            return storeError(kErrorUnknownKey,
                              req.entityName + " has no attribute \"" + sd.key + "\" to sort by");
        plan.sortSlots.push_back(it->second);
    }
    if (plan.propertyResults()) {
        // An empty property list means each attribute of the entity; foreign keys and other slots
        // without an attribute are left out.
        if (req.propertiesToFetch.empty())
            for (std::size_t i = 0; i < layout.slots.size(); ++i)
                if (layout.slots[i].attribute) plan.propertySlots.push_back(i);
        for (const auto& p : req.propertiesToFetch) {
            auto it = layout.attributeSlots.find(p);
            if (it == layout.attributeSlots.end())
                return storeError(kErrorUnknownKey,
                                  req.entityName + " has no attribute \"" + p + "\" to fetch");
            plan.propertySlots.push_back(it->second);
        }
    }
    if (req.predicate) {
        // The alias must be the "t0" that fetchSql gives the table.
        auto w = req.predicate->toSql(coordinator_->model(), *layout.desc, "t0");
        if (!w) return w.error();
        plan.where = std::move(*w);
    }
    // A batch size above 0 asks for objects as faults, so their rows are not read here but later,
    // batch by batch.
    plan.fullRows = req.resultType == FetchResultType::Objects && req.fetchBatchSize == 0;
    plan.extraSlots = plan.sortSlots;
    if (plan.propertyResults())
        plan.extraSlots.insert(plan.extraSlots.end(), plan.propertySlots.begin(), plan.propertySlots.end());
    return {};
}

void Context::collectPending(FetchPlan& plan) const {
    if (!plan.req.includesPendingChanges) return;
    // Takes changed objects of exactly this entity, compared by layout pointer. Deleted ones are
    // taken as well: they add no candidate later but must still hide their stored row.
    for (const auto& [id, o] : changed_)
        if (o->layout_ == plan.layout) {
            plan.pending.push_back(o);
            plan.pendingKeys.insert(id.primaryKey());
        }
    std::sort(plan.pending.begin(), plan.pending.end(), [](const ObjectPtr& a, const ObjectPtr& b) {
        return a->id_.primaryKey() < b->id_.primaryKey();
    });
}

Result<FetchResult> Context::countStored(const FetchPlan& plan) const {
    auto reader = coordinator_->reader();
    if (!reader) return reader.error();
    auto st = prepareFetch(**reader, plan);
    if (!st) return st.error();
    auto row = st->step();
    // Only the error is checked, because count(*) without grouping yields exactly one row.
    if (!row) return row.error();
    FetchResult fr;
    fr.count = static_cast<std::size_t>(st->columnInt(0));
    return fr;
}

Result<std::vector<FetchCandidate>> Context::readStoredRows(const FetchPlan& plan) const {
    const EntityLayout& layout = *plan.layout;
    std::vector<FetchCandidate> cands;
    auto reader = coordinator_->reader();
    if (!reader) return reader.error();
    auto st = prepareFetch(**reader, plan);
    if (!st) return st.error();
    for (;;) {
        auto more = st->step();
        if (!more) return more.error();
        if (!*more) break;
        FetchCandidate c{st->columnInt(0), {}, nullptr};
        // The object answers for itself in addPendingCandidates, or not at all if it is deleted,
        // so its stored row must not appear beside it.
        if (plan.pendingKeys.count(c.pk)) continue;
        if (plan.fullRows) {
            c.values.reserve(layout.slots.size());
            // Column 0 is the key, so slot s sits in column s + 1.
            for (std::size_t s = 0; s < layout.slots.size(); ++s)
                c.values.push_back(st->column(static_cast<int>(s + 1), layout.slots[s].type));
        } else {
            c.values.reserve(plan.extraSlots.size());
            for (std::size_t s = 0; s < plan.extraSlots.size(); ++s)
                c.values.push_back(
                    st->column(static_cast<int>(s + 1), layout.slots[plan.extraSlots[s]].type));
        }
        cands.push_back(std::move(c));
    }
    return cands;
}

Result<void> Context::addPendingCandidates(const FetchPlan& plan, std::vector<FetchCandidate>& cands) const {
    const FetchRequest& req = plan.req;
    for (const auto& o : plan.pending) {
        if (o->deleted_ || o->state_ != ManagedObject::State::Loaded) continue;
        if (req.predicate) {
            // The predicate runs on the values in memory, so an unsaved change can bring an object
            // into the result or take it out.
            auto match = req.predicate->evaluate(coordinator_->model(), *o);
            if (!match) return match.error();
            if (!*match) continue;
        }
        cands.push_back(FetchCandidate{o->id_.primaryKey(), {}, o.get()});
    }
    // The store sorted and paged its rows without the pending objects: the
    // whole list is sorted and paged again here.
    auto sortValue = [&](const FetchCandidate& c, std::size_t i) -> const Value& {
        if (c.pending) return c.pending->values_[plan.sortSlots[i]];
        return plan.fullRows ? c.values[plan.sortSlots[i]] : c.values[i];
    };
    std::stable_sort(cands.begin(), cands.end(), [&](const FetchCandidate& a, const FetchCandidate& b) {
        for (std::size_t i = 0; i < plan.sortSlots.size(); ++i) {
            int c = compareInStoreOrder(sortValue(a, i), sortValue(b, i));
            if (c) return req.sortDescriptors[i].ascending ? c < 0 : c > 0;
        }
        return a.pk < b.pk;
    });
    // The statement left the offset out when there were pending objects, so it is applied once,
    // here. With 25 candidates, offset 20 and limit 10, from is 20 and to is min(25, 30) = 25,
    // which leaves 5. An offset past the end gives an empty list.
    std::size_t from = std::min(req.fetchOffset, cands.size());
    std::size_t to = req.fetchLimit ? std::min(cands.size(), from + req.fetchLimit) : cands.size();
    cands = std::vector<FetchCandidate>(
        std::make_move_iterator(cands.begin() + static_cast<std::ptrdiff_t>(from)),
        std::make_move_iterator(cands.begin() + static_cast<std::ptrdiff_t>(to)));
    return {};
}

// Takes the candidates by value so that their values can be moved into the result. By now they are
// sorted and paged, and their order is the order of the result.
FetchResult Context::makeFetchResult(const FetchPlan& plan, std::vector<FetchCandidate> cands) {
    const EntityLayout& layout = *plan.layout;
    const std::size_t sortCount = plan.sortSlots.size();
    FetchResult fr;
    switch (plan.req.resultType) {
        case FetchResultType::Count:
            fr.count = cands.size();
            break;
        case FetchResultType::ObjectIDs:
            for (const auto& c : cands) fr.objectIDs.emplace_back(layout.desc, c.pk);
            if (!plan.withSortValues) break;
            fr.values.reserve(cands.size());
            for (auto& c : cands) {
                std::vector<Value> row;
                if (c.pending) {
                    row.reserve(sortCount);
                    for (auto slot : plan.sortSlots) row.push_back(c.pending->values_[slot]);
                } else {
                    // For identifiers the extra slots are just the sort slots, so the row already
                    // is the list of sort values.
                    row = std::move(c.values);
                    row.resize(sortCount);
                }
                fr.values.push_back(std::move(row));
            }
            break;
        case FetchResultType::Dictionaries:
            for (const auto& c : cands) {
                Dictionary d;
                // Keyed by the column name from the layout. The + sortCount steps over the sort
                // values that stand before the properties in a stored row.
                for (std::size_t i = 0; i < plan.propertySlots.size(); ++i)
                    d[layout.slots[plan.propertySlots[i]].column] =
                        c.pending ? c.pending->values_[plan.propertySlots[i]] : c.values[sortCount + i];
                fr.dictionaries.push_back(std::move(d));
            }
            break;
        case FetchResultType::Values:
            fr.values.reserve(cands.size());
            for (auto& c : cands) {
                std::vector<Value> row;
                if (c.pending) {
                    row.reserve(plan.propertySlots.size());
                    for (auto slot : plan.propertySlots) row.push_back(c.pending->values_[slot]);
                } else {
                    row = std::move(c.values);
                    // Drops the leading sort values, which were read only for ordering: with 2
                    // sort keys and 3 properties, 5 values become 3.
                    row.erase(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(sortCount));
                }
                fr.values.push_back(std::move(row));
            }
            break;
        case FetchResultType::Objects:
            fr.objects = objectsFor(plan, std::move(cands));
            break;
    }
    return fr;
}

// Turns candidates into this context's own objects, reusing one that is already registered.
// Without full rows the faults are split into batches of fetchBatchSize: 45 faults with size 20
// make batches of 20, 20 and 5.
std::vector<ObjectPtr> Context::objectsFor(const FetchPlan& plan, std::vector<FetchCandidate> cands) {
    std::vector<ObjectPtr> objects;
    std::shared_ptr<FaultBatch> batch;
    std::vector<ObjectPtr> firstBatch;
    const std::size_t batchSize = plan.req.fetchBatchSize;
    for (auto& c : cands) {
        if (c.pending) {
            objects.push_back(c.pending->shared_from_this());
            continue;
        }
        ObjectPtr o = objectFor(*plan.layout, c.pk);
        if (plan.fullRows) {
            // Values come from the store; an object's own changes stay.
            applyRow(*o, std::move(c.values), true);
        } else if (o->state_ == ManagedObject::State::Fault) {
            if (!batch || batch->objects.size() >= batchSize) batch = std::make_shared<FaultBatch>();
            batch->objects.push_back(o);
            o->batch_ = batch;
            if (objects.size() < batchSize) firstBatch.push_back(o);
        }
        objects.push_back(std::move(o));
    }
    // Loading one fault loads its whole batch through fireFault, so the start of the list is ready
    // to read when the fetch returns.
    if (!firstBatch.empty()) firstBatch.front()->ensureLoaded();
    return objects;
}

}  // namespace pellam::store
