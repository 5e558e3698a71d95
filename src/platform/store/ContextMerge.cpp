// Bringing a context in step: rollback, refresh, reset, the objects-did-
// change notification, and merging another context's save.
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/store/ContextInternal.h"
#include "platform/store/Layout.h"

namespace pellam::store {

// Puts each changed object back as it was before its unsaved changes: an insert is dropped, an
// edit gets its original values, a deletion is taken back. Pending changes are posted first, so
// observers see the edits and their undoing as two separate notifications.
void Context::rollback() {
    checkInside("rollback");
    processPendingChanges();
    // The map is moved out so that changed_ is already empty while the objects are put back. The
    // clear() matters because a moved-from container has no guaranteed content.
    auto changed = std::move(changed_);
    changed_.clear();
    for (auto& [id, o] : changed) {
        if (o->inserted_) {
            unprocessedDeleted_.insert(id);
            invalidate(*o);
            continue;
        }
        // dirty_ can be empty on an object without recorded edits, so this is checked before it is
        // indexed by slot.
        if (!o->dirty_.empty())
            for (std::size_t i = 0; i < o->values_.size(); ++i)
                if (o->dirty_[i]) o->values_[i] = std::move(o->originals_[i]);
        // A deletion taken back is announced as an insertion. The id also enters the updated set
        // below, but processPendingChanges filters it there, so object 7 is posted as inserted
        // only.
        if (o->deleted_) unprocessedInserted_.insert(id);
        o->deleted_ = false;
        clearChangeState(*o);
        unprocessedUpdated_.insert(id);
    }
    pendingMembers_.clear();
    ++generation_;
    processPendingChanges();
}

void Context::refreshObject(const ObjectPtr& object, bool mergeChanges) {
    checkInside("refreshObject");
    if (!object || object->context() != this || object->inserted_) return;
    // Without merging nothing is read here: edits and a deletion mark are dropped and the object
    // becomes a fault with no values.
    if (!mergeChanges) {
        if (object->dirtyCount_ || object->deleted_) {
            clearChangeState(*object);
            object->deleted_ = false;
            changed_.erase(object->id_);
            unprocessedUpdated_.insert(object->id_);
        }
        object->state_ = ManagedObject::State::Fault;
        object->values_.clear();
        ++generation_;
        return;
    }
    auto rows = loadRows(*object->layout_, {object->id_.primaryKey()});
    if (!rows) {
        LOG_ERROR("refreshing {} failed: {}", object->id_.description(), rows.error().description);
        return;
    }
    // The read worked but the row is gone from the store, so the object is treated as deleted. Its
    // id waits in unprocessedDeleted_ for the next processPendingChanges.
    if (rows->empty()) {
        unprocessedDeleted_.insert(object->id_);
        invalidate(*object);
        return;
    }
    applyRow(*object, std::move(rows->front().values), true);
    ++generation_;
}

// Detaches every object still alive and forgets all unsaved changes without writing them. Objects
// that callers still hold stay valid memory but are marked Gone and have no context.
void Context::reset() {
    checkInside("reset");
    for (auto& [id, weak] : registry_)
        if (auto o = weak.lock()) {
            o->ctx_.store(nullptr, std::memory_order_release);
            o->state_ = ManagedObject::State::Gone;
            o->values_.clear();
            o->dirty_.clear();
            o->originals_.clear();
            o->dirtyCount_ = 0;
            o->batch_.reset();
            o->memberCache_.clear();
        }
    registry_.clear();
    changed_.clear();
    pendingMembers_.clear();
    unprocessedInserted_.clear();
    unprocessedUpdated_.clear();
    unprocessedDeleted_.clear();
    ++generation_;
    // The unprocessed sets were just cleared, so observers get this one flag in place of lists of
    // ids.
    ObjectsDidChangeInfo info;
    info.invalidatedAll = true;
    center_.post(kContextObjectsDidChangeNotification, this, info);
}

// Folds the changes since the last call into one notification. An id that was updated and also
// inserted or deleted is left out of the updated list; with nothing pending, nothing is posted.
void Context::processPendingChanges() {
    checkInside("processPendingChanges");
    if (unprocessedInserted_.empty() && unprocessedUpdated_.empty() && unprocessedDeleted_.empty()) return;
    ObjectsDidChangeInfo info;
    info.inserted.assign(unprocessedInserted_.begin(), unprocessedInserted_.end());
    info.deleted.assign(unprocessedDeleted_.begin(), unprocessedDeleted_.end());
    for (const auto& id : unprocessedUpdated_)
        if (!unprocessedInserted_.count(id) && !unprocessedDeleted_.count(id)) info.updated.push_back(id);
    // Emptied before posting, so a change made by an observer starts a new batch and a nested call
    // does not post this one again.
    unprocessedInserted_.clear();
    unprocessedUpdated_.clear();
    unprocessedDeleted_.clear();
    center_.post(kContextObjectsDidChangeNotification, this, info);
}

// Takes over what another context saved to the same store. Notifications with other content, from
// another store or from this context itself are ignored.
void Context::mergeChangesFromContextDidSave(const Notification& didSave) {
    checkInside("mergeChangesFromContextDidSave");
    const auto* info = std::any_cast<ContextDidSaveInfo>(&didSave.userInfo);
    if (!info || info->store != coordinator_.get() || didSave.object == this) return;
    // This context's own changes go out first, apart from the merged ones.
    processPendingChanges();

    ObjectsDidChangeInfo out;
    for (const auto& id : info->deleted) {
        if (auto o = registered(id)) {
            invalidate(*o);
            o->deleted_ = true;
        }
        out.deleted.push_back(id);
    }
    // Registered objects take the saved values, except what this context
    // changed itself; their rows load together, per entity.
    std::unordered_map<const EntityLayout*, std::vector<ObjectPtr>> toRefresh;
    // Only loaded objects need new values. A fault holds none, and an object inserted here has no
    // stored row yet.
    auto collect = [&](const std::vector<ObjectID>& ids) {
        for (const auto& id : ids)
            if (auto o = registered(id); o && !o->inserted_ && o->state_ == ManagedObject::State::Loaded)
                toRefresh[o->layout_].push_back(std::move(o));
    };
    collect(info->updated);
    collect(info->inserted);
    for (auto& [layout, objects] : toRefresh) {
        std::vector<std::int64_t> pks;
        for (const auto& o : objects) pks.push_back(o->id_.primaryKey());
        auto rows = loadRows(*layout, pks);
        if (!rows) {
            LOG_ERROR("merge could not read {}: {}", layout->desc->name, rows.error().description);
            // A failed read leaves this entity's objects as they were; the other entities are
            // still merged.
            continue;
        }
        // The pointers lead into rows, which must stay unchanged until the loop below has moved
        // the values out.
        std::unordered_map<std::int64_t, Row*> byPk;
        for (auto& r : *rows) byPk[r.pk] = &r;
        for (const auto& o : objects) {
            auto it = byPk.find(o->id_.primaryKey());
            // The row was deleted after the save being merged, so the object is reported as
            // deleted too.
            if (it == byPk.end()) {
                invalidate(*o);
                o->deleted_ = true;
                out.deleted.push_back(o->id_);
                continue;
            }
            applyRow(*o, std::move(it->second->values), true);
        }
    }
    // The saved ids are passed on in full, including those of objects this context has not
    // registered.
    out.inserted = info->inserted;
    out.updated = info->updated;
    out.updatedKeys = info->updatedKeys;
    ++generation_;
    center_.post(kContextObjectsDidChangeNotification, this, out);
}

}  // namespace pellam::store
