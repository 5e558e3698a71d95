// A fetch kept live on one context. After every change the context reports
// (its own processPendingChanges and saves, merges, rollback, reset) the
// controller fetches again and tells its delegate what moved: will-change,
// each section inserted or deleted, each object inserted, deleted, moved or
// updated with its old and new index paths, then did-change. It lives on the
// context's queue, like the objects it hands out.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"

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

    const std::vector<ObjectPtr>& fetchedObjects() const { return objects_; }
    const std::vector<SectionInfo>& sections() const { return sections_; }
    ObjectPtr objectAtIndexPath(const IndexPath& path) const;
    std::optional<IndexPath> indexPathForObject(const ObjectPtr& object) const;
    const FetchRequest& fetchRequest() const { return request_; }

  private:
    Result<std::vector<ObjectPtr>> fetchNow();
    std::string sectionName(const ObjectPtr& object) const;
    void layOut(std::vector<ObjectPtr> objects);
    void contextDidChange(const Notification& n);

    std::shared_ptr<Context> context_;
    FetchRequest request_;
    std::string sectionKeyPath_;
    FetchedResultsControllerDelegate* delegate_ = nullptr;
    std::vector<ObjectPtr> objects_;
    std::vector<SectionInfo> sections_;
    std::vector<IndexPath> paths_;  // of objects_, in order
    NotificationCenter::Token token_ = 0;
};

}  // namespace pellam::store
