// Saving: every change of the context in one transaction, then the did-save
// notification that other contexts merge.
#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/store/ContextInternal.h"
#include "platform/store/Layout.h"
#include "platform/store/Schema.h"
#include "platform/store/Sql.h"

namespace pellam::store {

// What one save writes, each list in key order.
struct SaveSet {
    // The strong pointers keep the objects alive from collecting until settleSaved has run.
    std::vector<ObjectPtr> inserted, updated, deleted;
};

namespace {

// Foreign key and order slots have no attribute and so never count as having a default.
bool hasSchemaDefault(const Slot& slot) {
    return slot.attribute != nullptr && hasValue(slot.attribute->defaultValue);
}

}  // namespace

// Change state is settled only after the commit. If writing fails, the error returns early and
// changed_ still holds everything, so the save can be tried again.
Result<void> Context::save() {
    checkInside("save");
    processPendingChanges();
    if (changed_.empty()) return {};
    SaveSet changes = collectSaveSet();
    PELLAM_TRY(writeSaveSet(changes));
    settleSaved(changes);
    return {};
}

// Sorts each changed object into at most one list. The deletion mark is tested first, so an object
// both inserted and deleted is not inserted; an object with no mark and no dirty slot is left out.
SaveSet Context::collectSaveSet() const {
    SaveSet set;
    for (const auto& [id, o] : changed_) {
        if (o->deleted_)
            set.deleted.push_back(o);
        else if (o->inserted_)
            set.inserted.push_back(o);
        else if (o->dirtyCount_)
            set.updated.push_back(o);
    }
    auto byKey = [](const ObjectPtr& a, const ObjectPtr& b) { return a->id_ < b->id_; };
    std::sort(set.inserted.begin(), set.inserted.end(), byKey);
    std::sort(set.updated.begin(), set.updated.end(), byKey);
    std::sort(set.deleted.begin(), set.deleted.end(), byKey);
    return set;
}

Result<void> Context::writeSaveSet(const SaveSet& set) {
    // The lease is held until the function returns, so the whole transaction and didCommit run
    // under it.
    Coordinator::WriteLease w(*coordinator_);
    // IMMEDIATE takes SQLite's write lock at the start, so a conflict with another writer shows up
    // here and not halfway through the rows.
    if (auto r = w->exec("BEGIN IMMEDIATE"); !r) {
        LOG_ERROR("save failed: {}", r.error().description);
        return r;
    }
    auto written = writeRows(*w, set);
    // The commit result replaces the write result, so a failed commit takes the same rollback path
    // as a failed row.
    if (written) written = w->exec("COMMIT");
    if (!written) {
        (void)w->exec("ROLLBACK");
        LOG_ERROR("save failed, nothing was written: {}", written.error().description);
        return written;
    }
    coordinator_->didCommit(*w, set.inserted.size());
    return {};
}

// The first failure skips the remaining steps and writeSaveSet rolls back. The key maxima belong
// to the same transaction, so new rows and the record of their keys are stored together.
Result<void> Context::writeRows(Connection& w, const SaveSet& set) {
    PELLAM_TRY(writeInserts(w, set.inserted));
    PELLAM_TRY(writeUpdates(w, set.updated));
    PELLAM_TRY(writeDeletes(w, set.deleted));
    return writeKeyMaxima(w, set.inserted);
}

Result<void> Context::writeInserts(Connection& w, const std::vector<ObjectPtr>& inserted) {
    // Inserts name only the columns that hold a value, and the columns with a
    // schema default (so that a default cleared to no value stays no value);
    // rows of one shape share a statement.
    std::string shape, sql;
    const EntityLayout* shapeLayout = nullptr;
    for (const auto& o : inserted) {
        const EntityLayout& l = *o->layout_;
        // One character per slot, '1' for a column that is named. With three slots, a value in
        // slot 0 and a default on slot 2, the shape is 101 and the statement names the key and
        // columns 0 and 2.
        std::string next(o->values_.size(), '0');
        for (std::size_t i = 0; i < o->values_.size(); ++i)
            if (hasValue(o->values_[i]) || hasSchemaDefault(l.slots[i])) next[i] = '1';
        // The layout is compared as well, since two entities can have the same pattern of slots.
        // It starts as null, so the first object always builds a statement.
        if (&l != shapeLayout || next != shape) {
            shapeLayout = &l;
            shape = std::move(next);
            std::string cols = quoteIdentifier(kPrimaryKeyColumn), marks = "?";
            for (std::size_t i = 0; i < shape.size(); ++i)
                if (shape[i] == '1') {
                    cols += ", " + quoteIdentifier(l.slots[i].column);
                    marks += ", ?";
                }
            sql = "INSERT INTO " + l.table + " (" + cols + ") VALUES (" + marks + ")";
        }
        PELLAM_TRY_ASSIGN(auto st, w.prepare(sql));
        st.bind(1, o->id_.primaryKey());
        // Parameter 1 is the key, so values start at 2. They must be bound in the slot order in
        // which the columns were named.
        int n = 2;
        for (std::size_t i = 0; i < o->values_.size(); ++i)
            if (shape[i] == '1') st.bind(n++, o->values_[i]);
        PELLAM_TRY(st.run());
    }
    return {};
}

// Sets only the dirty columns, so values another context saved in other columns survive. Each
// object needs at least one dirty slot, which collectSaveSet ensures; otherwise the SET list would
// be empty.
Result<void> Context::writeUpdates(Connection& w, const std::vector<ObjectPtr>& updated) {
    for (const auto& o : updated) {
        const EntityLayout& l = *o->layout_;
        std::string sql = "UPDATE " + l.table + " SET ";
        bool first = true;
        for (std::size_t i = 0; i < o->values_.size(); ++i)
            if (o->dirty_[i]) {
                sql += (first ? "" : ", ") + quoteIdentifier(l.slots[i].column) + " = ?";
                first = false;
            }
        sql += " WHERE " + quoteIdentifier(kPrimaryKeyColumn) + " = ?";
        PELLAM_TRY_ASSIGN(auto st, w.prepare(sql));
        // The second pass follows the same dirty slots as the first, so marks and values line up.
        // With slots 0 and 2 dirty they take parameters 1 and 2, and the key takes 3.
        int n = 1;
        for (std::size_t i = 0; i < o->values_.size(); ++i)
            if (o->dirty_[i]) st.bind(n++, o->values_[i]);
        st.bind(n, o->id_.primaryKey());
        PELLAM_TRY(st.run());
        // SQLite counts a matched row even when its values stay the same, so zero means that no
        // row has this key. The save goes on with the other objects.
        if (sqlite3_changes(w.db()) == 0)
            LOG_WARN("{} was deleted from the store by another context; its changes are dropped",
                     o->id_.description());
    }
    return {};
}

// A row that is already gone is no error: the statement then deletes nothing and still succeeds.
Result<void> Context::writeDeletes(Connection& w, const std::vector<ObjectPtr>& deleted) {
    for (const auto& o : deleted) {
        PELLAM_TRY_ASSIGN(auto st, w.prepare("DELETE FROM " + o->layout_->table + " WHERE " +
                                             quoteIdentifier(kPrimaryKeyColumn) + " = ?"));
        st.bind(1, o->id_.primaryKey());
        PELLAM_TRY(st.run());
    }
    return {};
}

Result<void> Context::writeKeyMaxima(Connection& w, const std::vector<ObjectPtr>& inserted) {
    // The highest key handed out per entity, so that a later run never hands
    // one out again.
    std::unordered_set<const EntityLayout*> entities;
    // The set reduces the objects to one statement per entity, however many rows were inserted.
    for (const auto& o : inserted) entities.insert(o->layout_);
    for (const EntityLayout* l : entities) {
        PELLAM_TRY_ASSIGN(
            auto st,
            w.prepare(std::string("INSERT INTO ") + quoteIdentifier(kPrimaryKeyTable) +
                      " (\"Z_ENTITY\", \"Z_MAX\") VALUES (?, ?) ON CONFLICT(\"Z_ENTITY\") DO UPDATE SET "
                      "\"Z_MAX\" = max(\"Z_MAX\", excluded.\"Z_MAX\")"));
        st.bind(1, l->desc->name);
        // This is the highest key reserved so far, which may belong to an object not yet saved.
        // The upsert keeps the larger number: with 40 stored and 37 reserved, 40 stays.
        st.bind(2, coordinator_->reservedMaximum(*l));
        PELLAM_TRY(st.run());
    }
    return {};
}

// Runs after the commit: makes the saved state the new baseline of each object and tells other
// contexts what was written.
void Context::settleSaved(const SaveSet& set) {
    ContextDidSaveInfo saved;
    // Serves as the identity of the store; mergeChangesFromContextDidSave compares it with its own
    // coordinator.
    saved.store = coordinator_.get();
    pendingMembers_.clear();  // every pending member is stored now
    auto settle = [](ManagedObject& o) {
        o.inserted_ = false;
        o.dirty_.clear();
        o.originals_.clear();
        o.dirtyCount_ = 0;
        std::fill(o.indexedOwner_.begin(), o.indexedOwner_.end(), 0);
    };
    saved.inserted.reserve(set.inserted.size());
    for (const auto& o : set.inserted) {
        saved.inserted.push_back(o->id_);
        settle(*o);
    }
    for (const auto& o : set.updated) {
        saved.updated.push_back(o->id_);
        // The changed keys must be read before settle, which clears the dirty marks.
        saved.updatedKeys.emplace(o->id_, o->changedKeys());
        settle(*o);
    }
    for (const auto& o : set.deleted) {
        saved.deleted.push_back(o->id_);
        invalidate(*o);
    }
    changed_.clear();
    pendingMembers_.clear();
    ++generation_;
    center_.post(kContextDidSaveNotification, this, std::move(saved));
}

}  // namespace pellam::store
