// A fetch kept live on one context. After every change the context reports
// (its own processPendingChanges and saves, merges, rollback, reset) the
// controller tells its delegate what moved: will-change, each section
// inserted or deleted, each object inserted, deleted, moved or updated with
// its old and new index paths, then did-change. It lives on the context's
// queue, like the objects it hands out.
//
// A list may hold a whole folder, so a change costs what the changed objects
// cost: each one's old place is found from the sort values kept for it, its
// new place from its values now, without reading the rest again. Only a
// reset, a bounded request (limit, offset), a request that ignores pending
// changes, a very large change, or a change to other objects that the
// predicate or the section key path reads through a relationship make the
// controller fetch everything again and compare.
//
// With a fetchBatchSize the controller keeps identifiers and sort values
// only; objects are made and loaded a batch at a time, around the index
// asked for. fetchedObjects() and sections() hand out every object (still
// loading a batch at a time, as they are touched); a long list asks
// objectAtIndexPath and numberOfObjects instead.
//
// Without sections, a list with a fetchBatchSize over a context without
// unsaved changes reads only its first batch and its count at first, so
// that the first screen of a long list costs what it costs in a short one.
// The rest of its identifiers come from the same moment of the store (a
// read transaction kept open until then) when a row beyond the first batch
// is asked for, or an object outside it, when a change touches objects
// that may lie beyond it, or after a run of changes (the open read keeps the
// store's log from being reused); a change within the first batch is worked
// out there.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/FetchWindow.h"

namespace pellam::store {

struct IndexPath {
    std::size_t section = 0;
    std::size_t item = 0;
    bool operator==(const IndexPath&) const = default;
};

enum class ChangeType { Insert, Delete, Move, Update };

struct SectionInfo {
    std::string name;
    std::vector<ObjectPtr> objects;
};

class FetchedResultsController;

class FetchedResultsControllerDelegate {
  public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    virtual void controllerDidChangeSection(FetchedResultsController&, const SectionInfo&,
                                            std::size_t /*index*/, ChangeType) {}
    // Insert: only newIndexPath; Delete: only indexPath; Move and Update: both.
    virtual void controllerDidChangeObject(FetchedResultsController&, const ObjectPtr&,
                                           std::optional<IndexPath> /*indexPath*/, ChangeType,
                                           std::optional<IndexPath> /*newIndexPath*/) {}
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
};

class FetchedResultsController {
  public:
    // With a section key path (an attribute, or a path through to-one
    // relationships), objects are grouped by its value; the request must
    // sort by it first.
    FetchedResultsController(std::shared_ptr<Context> context, FetchRequest request,
                             std::string sectionNameKeyPath = {});
    ~FetchedResultsController();
    FetchedResultsController(const FetchedResultsController&) = delete;
    FetchedResultsController& operator=(const FetchedResultsController&) = delete;

    // Not owned; the caller clears it before the delegate goes away.
    void setDelegate(FetchedResultsControllerDelegate* delegate) { delegate_ = delegate; }
    Result<void> performFetch();

    const std::vector<ObjectPtr>& fetchedObjects() const;
    const std::vector<SectionInfo>& sections() const;
    std::size_t numberOfSections() const { return sections_.size(); }
    std::size_t numberOfObjects(std::size_t section) const;
    ObjectPtr objectAtIndexPath(const IndexPath& path) const;
    std::optional<IndexPath> indexPathForObject(const ObjectPtr& object) const;
    const FetchRequest& fetchRequest() const { return request_; }

  private:
    using SortKey = std::vector<Value>;
    struct Member {
        SortKey key;
        std::string section;
    };
    struct Section {
        std::string name;
        std::vector<ObjectID> ids;  // in the request's order
    };
    struct Snapshot;
    struct Change;

    bool keepsObjects() const;
    FetchRequest requestForStore() const;
    bool readsFirstBatchOnly() const;
    Result<void> load(bool firstBatchOnly);
    Result<void> readFirstBatch();
    void readTheRest() const;
    bool fitsFirstBatch(const std::unordered_map<ObjectID, std::optional<Member>>& now);
    bool beyondFirstBatch(const ObjectID& id, const SortKey& key) const;
    Member memberFor(const ManagedObject& object) const;
    std::string sectionName(const ObjectPtr& object) const;
    bool before(const ObjectID& a, const SortKey& ka, const ObjectID& b, const SortKey& kb) const;
    std::size_t placeIn(const std::vector<ObjectID>& ids, const ObjectID& id, const SortKey& key) const;
    std::optional<std::size_t> sectionIndex(const std::string& name) const;
    std::optional<IndexPath> pathOf(const ObjectID& id) const;
    ObjectPtr objectFor(const ObjectID& id) const;
    void forgetCaches() const;

    void contextDidChange(const Notification& n);
    bool applyIncrementally(const ObjectsDidChangeInfo& info);
    void refetchAndCompare(const std::unordered_set<ObjectID>& updated);
    void report(std::vector<std::pair<std::size_t, ChangeType>> sectionChanges,
                const std::vector<std::string>& oldSectionNames, std::vector<Change> changes);

    std::shared_ptr<Context> context_;
    FetchRequest request_;
    std::string sectionKeyPath_;
    FetchedResultsControllerDelegate* delegate_ = nullptr;
    // The list; while only the first batch is read (window_ open), the
    // members known so far, and the last `unread_` come after them. Read
    // lazily by the const accessors, hence mutable.
    mutable std::unordered_map<ObjectID, Member> members_;
    mutable std::vector<ObjectID> order_;  // every member known, in the request's order
    mutable std::vector<Section> sections_;
    mutable std::unique_ptr<FetchWindow> window_;
    mutable std::size_t unread_ = 0;
    // The rows of the first batch at the window's moment (where the unread
    // ones start), and the last of them: every unread member sorts after it.
    std::size_t firstBatchRows_ = 0;
    ObjectID lastReadID_;
    SortKey lastReadKey_;
    std::size_t changesHeard_ = 0;  // since the first batch was read
    // Objects made so far; they stay while they are in the list.
    mutable std::unordered_map<ObjectID, ObjectPtr> made_;
    mutable std::optional<std::vector<ObjectPtr>> objectsCache_;
    mutable std::optional<std::vector<SectionInfo>> sectionsCache_;
    NotificationCenter::Token token_ = 0;
};

}  // namespace pellam::store
