#include "platform/store/FetchedResultsController.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/Log.h"
#include "platform/store/ContextInternal.h"

namespace pellam::store {

namespace {

std::string describe(const Value& v) {
    struct Visitor {
        std::string operator()(const NoValue&) const { return {}; }
        std::string operator()(bool b) const { return b ? "1" : "0"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(std::uint64_t u) const { return std::to_string(u); }
        std::string operator()(double d) const { return std::to_string(d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Bytes& b) const { return std::string(b.begin(), b.end()); }
    };
    return std::visit(Visitor{}, v);
}

// Positions (into `seq`) of one longest strictly increasing subsequence.
std::vector<std::size_t> longestIncreasing(const std::vector<std::size_t>& seq) {
    std::vector<std::size_t> tails, tailIdx, prev(seq.size(), SIZE_MAX);
    for (std::size_t i = 0; i < seq.size(); ++i) {
        auto it = std::lower_bound(tails.begin(), tails.end(), seq[i]);
        std::size_t pos = static_cast<std::size_t>(it - tails.begin());
        if (it == tails.end()) {
            tails.push_back(seq[i]);
            tailIdx.push_back(i);
        } else {
            *it = seq[i];
            tailIdx[pos] = i;
        }
        prev[i] = pos ? tailIdx[pos - 1] : SIZE_MAX;
    }
    std::vector<std::size_t> out;
    for (std::size_t i = tailIdx.empty() ? SIZE_MAX : tailIdx.back(); i != SIZE_MAX; i = prev[i])
        out.push_back(i);
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

namespace {

// Beyond this many changed objects one pass over the whole list costs less
// than placing each one.
constexpr std::size_t kIncrementalLimit = 256;

// While a list reads in part, its open read keeps the store's log from being
// written back and reused, and the log grows with every save. Each change
// the list hears is about a save (or the context's own changes), so after
// this many it reads the rest and lets go.
constexpr std::size_t kChangesWhileReadingInPart = 64;

}  // namespace

struct FetchedResultsController::Change {
    ObjectPtr object;
    std::optional<IndexPath> from, to;
    ChangeType type;
    std::size_t order;  // where the report goes among its kind
};

FetchedResultsController::FetchedResultsController(std::shared_ptr<Context> context, FetchRequest request,
                                                   std::string sectionNameKeyPath)
    : context_(std::move(context)),
      request_(std::move(request)),
      sectionKeyPath_(std::move(sectionNameKeyPath)) {
    request_.resultType = FetchResultType::Objects;
}

FetchedResultsController::~FetchedResultsController() {
    if (token_) NotificationCenter::defaultCenter().removeObserver(token_);
}

Result<void> FetchedResultsController::performFetch() {
    if (auto r = load(true); !r) return r;
    if (!token_)
        token_ = NotificationCenter::defaultCenter().addObserver(
            kContextObjectsDidChangeNotification, context_.get(),
            [this](const Notification& n) { contextDidChange(n); });
    return {};
}

// Without a batch size every object is loaded with the fetch, as before; a
// section key path that is not a sort key needs the objects to name sections.
bool FetchedResultsController::keepsObjects() const {
    if (request_.fetchBatchSize == 0) return true;
    if (sectionKeyPath_.empty()) return false;
    return std::none_of(request_.sortDescriptors.begin(), request_.sortDescriptors.end(),
                        [&](const SortDescriptor& d) { return d.key == sectionKeyPath_; });
}

// Sections need every member's section name, and the context's unsaved
// changes are not in the store's rows: those lists are read whole.
bool FetchedResultsController::readsFirstBatchOnly() const {
    return request_.fetchBatchSize && sectionKeyPath_.empty() && !request_.fetchLimit &&
           !request_.fetchOffset && (!request_.includesPendingChanges || !context_->hasChanges());
}

// What the store is asked: the request, with a relationship's object found
// first where the predicate selects one through its keys (a message's
// folder by its id and account), so that the rows come off the index on
// that relationship in their order rather than joined and sorted whole. Only
// over the stored state: unsaved objects have no keys the store knows.
FetchRequest FetchedResultsController::requestForStore() const {
    FetchRequest request = request_;
    if (!request.predicate || context_->hasChanges()) return request;
    const Model& model = context_->coordinator()->model();
    const EntityDesc* entity = model.find(request.entityName);
    if (!entity) return request;
    auto found = request.predicate->withToOneFound(
        model, *entity,
        [this](const EntityDesc& destination, const Predicate& onDestination) -> std::optional<std::int64_t> {
            FetchRequest lookup(destination.name);
            lookup.predicate = onDestination;
            lookup.fetchLimit = 2;
            auto ids = context_->fetchObjectIDs(std::move(lookup));
            if (!ids || ids->size() != 1) return std::nullopt;
            return (*ids)[0].primaryKey();
        });
    if (found) request.predicate = std::move(*found);
    return request;
}

Result<void> FetchedResultsController::load(bool firstBatchOnly) {
    context_->checkInside("FetchedResultsController::load");
    const FetchRequest request = requestForStore();
    std::vector<ObjectID> ids;
    std::vector<Member> members;
    std::unordered_map<ObjectID, ObjectPtr> made;
    std::unique_ptr<FetchWindow> window;
    std::size_t unread = 0;
    if (firstBatchOnly && readsFirstBatchOnly()) {
        auto opened = FetchWindow::open(context_->coordinator(), request);
        if (!opened) return opened.error();
        auto total = (*opened)->count();
        if (!total) return total.error();
        auto first = (*opened)->rows(0, request_.fetchBatchSize);
        if (!first) return first.error();
        ids = std::move(first->objectIDs);
        for (auto& values : first->values) members.push_back(Member{std::move(values), {}});
        // A list that fits in its first batch is whole: nothing to keep open for.
        if (!ids.empty() && *total > ids.size()) {
            window = std::move(*opened);
            unread = *total - ids.size();
        }
    } else if (keepsObjects()) {
        auto objects = context_->fetch(request);
        if (!objects) return objects.error();
        for (auto& o : *objects) {
            ids.push_back(o->objectID());
            members.push_back(memberFor(*o));
            made.emplace(o->objectID(), std::move(o));
        }
    } else {
        auto fetched = context_->fetchObjectIDsWithSortValues(request);
        if (!fetched) return fetched.error();
        ids = std::move(fetched->objectIDs);
        members.reserve(ids.size());
        std::size_t sectionSlot = 0;
        for (std::size_t i = 0; i < request_.sortDescriptors.size(); ++i)
            if (request_.sortDescriptors[i].key == sectionKeyPath_) sectionSlot = i;
        for (auto& values : fetched->values) {
            std::string section = sectionKeyPath_.empty() ? std::string() : describe(values[sectionSlot]);
            members.push_back(Member{std::move(values), std::move(section)});
        }
    }
    members_.clear();
    members_.reserve(ids.size());
    sections_.clear();
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto it = index.find(members[i].section);
        if (it == index.end()) {
            it = index.emplace(members[i].section, sections_.size()).first;
            sections_.push_back(Section{members[i].section, {}});
        }
        sections_[it->second].ids.push_back(ids[i]);
        members_.emplace(ids[i], std::move(members[i]));
    }
    order_ = std::move(ids);
    made_ = std::move(made);
    window_ = std::move(window);
    unread_ = unread;
    firstBatchRows_ = order_.size();
    if (window_) {
        lastReadID_ = order_.back();
        lastReadKey_ = members_.at(lastReadID_).key;
    }
    changesHeard_ = 0;
    forgetCaches();
    return {};
}

// The rows after the first batch, as they were when it was read: with the
// changes worked out since (none of which reached beyond the first batch),
// they are the list's unread members now.
void FetchedResultsController::readTheRest() const {
    if (!window_) return;
    context_->checkInside("FetchedResultsController::readTheRest");
    auto rest = window_->rows(firstBatchRows_, 0);
    window_.reset();
    const std::size_t expected = unread_;
    unread_ = 0;
    forgetCaches();
    if (!rest) {
        LOG_ERROR("fetched results of {} not read beyond the first batch: {}", request_.entityName,
                  rest.error().description);
        return;
    }
    if (rest->objectIDs.size() != expected)
        LOG_ERROR("fetched results of {}: {} rows after the first batch, {} counted", request_.entityName,
                  rest->objectIDs.size(), expected);
    if (sections_.empty()) sections_.push_back(Section{{}, {}});
    auto& ids = sections_.front().ids;
    for (std::size_t i = 0; i < rest->objectIDs.size(); ++i) {
        const ObjectID& id = rest->objectIDs[i];
        if (!members_.emplace(id, Member{std::move(rest->values[i]), {}}).second) continue;
        order_.push_back(id);
        ids.push_back(id);
    }
}

bool FetchedResultsController::beyondFirstBatch(const ObjectID& id, const SortKey& key) const {
    return before(lastReadID_, lastReadKey_, id, key);
}

// Whether a change stays within the first batch: no changed object is, or
// becomes, one of the unread members, whose places are not known.
bool FetchedResultsController::fitsFirstBatch(
    const std::unordered_map<ObjectID, std::optional<Member>>& now) {
    for (const auto& [id, member] : now) {
        if (member && beyondFirstBatch(id, member->key)) return false;
        if (members_.count(id)) continue;
        auto was = window_->sortValuesOf(id);
        if (!was) {
            LOG_ERROR("fetched results of {}: {}", request_.entityName, was.error().description);
            return false;
        }
        if (*was && beyondFirstBatch(id, **was)) return false;
    }
    return true;
}

FetchedResultsController::Member FetchedResultsController::memberFor(const ManagedObject& object) const {
    Member m;
    m.key.reserve(request_.sortDescriptors.size());
    for (const auto& d : request_.sortDescriptors) m.key.push_back(object.value(d.key));
    m.section = sectionName(std::const_pointer_cast<ManagedObject>(object.shared_from_this()));
    return m;
}

std::string FetchedResultsController::sectionName(const ObjectPtr& object) const {
    if (sectionKeyPath_.empty() || !object) return {};
    ObjectPtr current = object;
    std::string path = sectionKeyPath_;
    for (;;) {
        auto dot = path.find('.');
        if (dot == std::string::npos) return describe(current->value(path));
        current = current->toOne(path.substr(0, dot));
        if (!current) return {};
        path = path.substr(dot + 1);
    }
}

// The store's order: the sort descriptors, then the primary key.
bool FetchedResultsController::before(const ObjectID& a, const SortKey& ka, const ObjectID& b,
                                      const SortKey& kb) const {
    for (std::size_t i = 0; i < ka.size() && i < kb.size(); ++i) {
        int c = compareInStoreOrder(ka[i], kb[i]);
        if (c) return request_.sortDescriptors[i].ascending ? c < 0 : c > 0;
    }
    return a.primaryKey() < b.primaryKey();
}

// Where `id` is, or would go, in the ordered `ids` (all members).
std::size_t FetchedResultsController::placeIn(const std::vector<ObjectID>& ids, const ObjectID& id,
                                              const SortKey& key) const {
    auto it = std::lower_bound(ids.begin(), ids.end(), id, [&](const ObjectID& e, const ObjectID&) {
        return before(e, members_.at(e).key, id, key);
    });
    return static_cast<std::size_t>(it - ids.begin());
}

std::optional<std::size_t> FetchedResultsController::sectionIndex(const std::string& name) const {
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].name == name) return i;
    return std::nullopt;
}

std::optional<IndexPath> FetchedResultsController::pathOf(const ObjectID& id) const {
    auto m = members_.find(id);
    if (m == members_.end()) return std::nullopt;
    auto s = sectionIndex(m->second.section);
    if (!s) return std::nullopt;
    return IndexPath{*s, placeIn(sections_[*s].ids, id, m->second.key)};
}

ObjectPtr FetchedResultsController::objectFor(const ObjectID& id) const {
    if (auto it = made_.find(id); it != made_.end()) return it->second;
    auto o = context_->objectWithID(id);
    if (o && members_.count(id)) made_.emplace(id, o);
    return o;
}

void FetchedResultsController::forgetCaches() const {
    objectsCache_.reset();
    sectionsCache_.reset();
}

std::size_t FetchedResultsController::numberOfObjects(std::size_t section) const {
    if (section >= sections_.size()) return 0;
    return sections_[section].ids.size() + (section == 0 ? unread_ : 0);
}

ObjectPtr FetchedResultsController::objectAtIndexPath(const IndexPath& path) const {
    if (unread_ && path.section == 0 && path.item >= sections_[0].ids.size()) readTheRest();
    if (path.section >= sections_.size() || path.item >= sections_[path.section].ids.size()) return nullptr;
    const auto& ids = sections_[path.section].ids;
    if (auto it = made_.find(ids[path.item]); it != made_.end()) return it->second;
    // The batch around the row: a table asks for its neighbours next.
    const std::size_t size = request_.fetchBatchSize ? request_.fetchBatchSize : ids.size();
    const std::size_t from = path.item - path.item % size, to = std::min(ids.size(), from + size);
    std::vector<ObjectID> missing;
    for (std::size_t i = from; i < to; ++i)
        if (!made_.count(ids[i])) missing.push_back(ids[i]);
    auto objects = context_->objectsInOneBatch(missing);
    for (std::size_t i = 0; i < missing.size(); ++i)
        if (objects[i]) made_.emplace(missing[i], std::move(objects[i]));
    auto it = made_.find(ids[path.item]);
    return it == made_.end() ? nullptr : it->second;
}

const std::vector<ObjectPtr>& FetchedResultsController::fetchedObjects() const {
    readTheRest();
    if (!objectsCache_) {
        std::vector<ObjectPtr> objects;
        objects.reserve(order_.size());
        for (const auto& id : order_) {
            auto m = members_.find(id);
            auto s = sectionIndex(m->second.section);
            objects.push_back(
                objectAtIndexPath(IndexPath{*s, placeIn(sections_[*s].ids, id, m->second.key)}));
        }
        objectsCache_ = std::move(objects);
    }
    return *objectsCache_;
}

const std::vector<SectionInfo>& FetchedResultsController::sections() const {
    readTheRest();
    if (!sectionsCache_) {
        std::vector<SectionInfo> out;
        for (std::size_t s = 0; s < sections_.size(); ++s) {
            SectionInfo info{sections_[s].name, {}};
            info.objects.reserve(sections_[s].ids.size());
            for (std::size_t i = 0; i < sections_[s].ids.size(); ++i)
                info.objects.push_back(objectAtIndexPath(IndexPath{s, i}));
            out.push_back(std::move(info));
        }
        sectionsCache_ = std::move(out);
    }
    return *sectionsCache_;
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ObjectPtr& object) const {
    if (!object) return std::nullopt;
    const ObjectID& id = object->objectID();
    if (window_ && !members_.count(id)) {
        // Not among the members read: one of the unread ones, or none.
        auto was = window_->sortValuesOf(id);
        if (!was || (*was && beyondFirstBatch(id, **was))) readTheRest();
    }
    return pathOf(id);
}

void FetchedResultsController::contextDidChange(const Notification& n) {
    const auto* info = std::any_cast<ObjectsDidChangeInfo>(&n.userInfo);
    if (!info) return;
    if (window_ && ++changesHeard_ > kChangesWhileReadingInPart) readTheRest();
    if (!applyIncrementally(*info)) {
        readTheRest();
        refetchAndCompare(std::unordered_set<ObjectID>(info->updated.begin(), info->updated.end()));
    }
}

// The changed objects of the list's entity are taken out of their old
// places and put into their new ones. False when the change cannot be
// worked out from them alone.
bool FetchedResultsController::applyIncrementally(const ObjectsDidChangeInfo& info) {
    if (info.invalidatedAll || request_.fetchLimit || request_.fetchOffset ||
        !request_.includesPendingChanges)
        return false;
    const Model& model = context_->coordinator()->model();
    const EntityDesc* entity = model.find(request_.entityName);
    if (!entity) return false;
    const bool readsOthers = sectionKeyPath_.find('.') != std::string::npos ||
                             (request_.predicate && request_.predicate->readsOtherObjects(*entity));
    // Through to-ones only, the keys of other objects the predicate reads
    // are known: a change of another object touches the list only when it
    // changed one of them. (A new object of another kind changes no member's
    // values: a member that comes to point at it is itself updated.)
    std::optional<std::map<const EntityDesc*, std::set<std::string>>> keysRead;
    if (readsOthers && sectionKeyPath_.find('.') == std::string::npos)
        keysRead = request_.predicate->keysReadOfOtherObjects(model, *entity);
    auto otherChangeMatters = [&](const ObjectID& id, bool gone, bool inserted) {
        if (!keysRead) return true;
        // An object of a kind the predicate never reads cannot matter;
        // one that it reads matters when it goes.
        const auto read = keysRead->find(id.entity());
        if (read == keysRead->end()) return false;
        if (gone) return true;
        if (inserted) return false;
        const auto changed = info.updatedKeys.find(id);
        if (changed == info.updatedKeys.end()) return true;
        return std::any_of(changed->second.begin(), changed->second.end(),
                           [&](const std::string& key) { return read->second.count(key) > 0; });
    };

    // What each changed object of the entity is now: a member with its sort
    // values and section, or not in the list.
    std::unordered_map<ObjectID, std::optional<Member>> now;
    std::unordered_map<ObjectID, ObjectPtr> objects;
    auto consider = [&](const std::vector<ObjectID>& ids, bool gone, bool inserted) {
        for (const auto& id : ids) {
            if (id.entity() != entity) {
                if (readsOthers && otherChangeMatters(id, gone, inserted)) return false;
                continue;
            }
            if (now.count(id)) continue;
            if (gone) {
                now.emplace(id, std::nullopt);
                continue;
            }
            ObjectPtr o = context_->existingObjectWithID(id);
            std::optional<Member> member;
            if (o && !o->isDeleted()) {
                bool match = true;
                if (request_.predicate) {
                    auto r = request_.predicate->evaluate(model, *o);
                    if (!r) return false;
                    match = *r;
                }
                if (match) member = memberFor(*o);
                objects.emplace(id, o);
            }
            now.emplace(id, std::move(member));
        }
        return true;
    };
    if (!consider(info.deleted, true, false) || !consider(info.inserted, false, true) ||
        !consider(info.updated, false, false))
        return false;
    if (now.size() > kIncrementalLimit) return false;
    if (window_ && !fitsFirstBatch(now)) readTheRest();

    std::unordered_set<ObjectID> updated(info.updated.begin(), info.updated.end());
    std::vector<std::string> oldSectionNames;
    for (const auto& s : sections_) oldSectionNames.push_back(s.name);

    // Where the changed members were.
    struct Old {
        ObjectID id;
        IndexPath path;
        std::size_t global;
        std::string section;
    };
    std::vector<Old> olds;
    for (const auto& [id, member] : now) {
        auto m = members_.find(id);
        if (m == members_.end()) continue;
        olds.push_back(Old{id, *pathOf(id), placeIn(order_, id, m->second.key), m->second.section});
    }
    std::sort(olds.begin(), olds.end(), [](const Old& a, const Old& b) { return a.global < b.global; });
    if (olds.empty() &&
        std::none_of(now.begin(), now.end(), [](const auto& e) { return e.second.has_value(); }))
        return true;

    // Out of their old places (from the back, so the places found stay true).
    for (auto it = olds.rbegin(); it != olds.rend(); ++it) {
        order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(it->global));
        auto& ids = sections_[it->path.section].ids;
        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(it->path.item));
    }
    std::vector<ObjectPtr> leaving;
    for (const auto& o : olds) {
        if (auto it = made_.find(o.id); it != made_.end()) {
            leaving.push_back(it->second);
            made_.erase(it);
        } else {
            leaving.push_back(context_->objectWithID(o.id));
        }
        members_.erase(o.id);
    }
    // Into their new ones.
    std::vector<ObjectID> arriving;
    for (auto& [id, member] : now) {
        if (!member) continue;
        auto s = sectionIndex(member->section);
        if (!s) {
            sections_.push_back(Section{member->section, {}});
            s = sections_.size() - 1;
        }
        auto& ids = sections_[*s].ids;
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(placeIn(ids, id, member->key)), id);
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(placeIn(order_, id, member->key)), id);
        members_.emplace(id, std::move(*member));
        if (auto o = objects.find(id); o != objects.end()) made_[id] = o->second;
        arriving.push_back(id);
    }
    // Sections stay in the order their first objects come in. The one
    // section of a list read in part stays while it has unread members.
    sections_.erase(std::remove_if(sections_.begin(), sections_.end(),
                                   [&](const Section& s) { return s.ids.empty() && !unread_; }),
                    sections_.end());
    std::stable_sort(sections_.begin(), sections_.end(), [&](const Section& a, const Section& b) {
        const ObjectID &x = a.ids.front(), &y = b.ids.front();
        return before(x, members_.at(x).key, y, members_.at(y).key);
    });
    forgetCaches();

    std::vector<std::pair<std::size_t, ChangeType>> sectionChanges;
    std::unordered_set<std::string> newNames;
    for (const auto& s : sections_) newNames.insert(s.name);
    std::unordered_set<std::string> oldNames(oldSectionNames.begin(), oldSectionNames.end());
    for (std::size_t i = 0; i < oldSectionNames.size(); ++i)
        if (!newNames.count(oldSectionNames[i])) sectionChanges.emplace_back(i, ChangeType::Delete);
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (!oldNames.count(sections_[i].name)) sectionChanges.emplace_back(i, ChangeType::Insert);

    // An object that stayed moved unless it kept its place among the objects
    // that did not change and its order with the other changed objects that
    // kept theirs.
    std::unordered_map<ObjectID, std::size_t> oldAt;
    std::vector<std::size_t> oldGlobals;
    for (std::size_t k = 0; k < olds.size(); ++k) {
        oldAt.emplace(olds[k].id, k);
        oldGlobals.push_back(olds[k].global);
    }
    struct New {
        ObjectID id;
        std::size_t global;
    };
    std::vector<New> news;
    for (const auto& id : arriving) news.push_back(New{id, placeIn(order_, id, members_.at(id).key)});
    std::sort(news.begin(), news.end(), [](const New& a, const New& b) { return a.global < b.global; });

    std::vector<Change> changes;
    for (std::size_t k = 0; k < olds.size(); ++k)
        if (!members_.count(olds[k].id))
            changes.push_back(Change{leaving[k], olds[k].path, std::nullopt, ChangeType::Delete, k});
    std::vector<std::size_t> stayers, stayerOld;  // positions in news, and their olds
    for (std::size_t j = 0; j < news.size(); ++j) {
        const auto& n = news[j];
        auto o = oldAt.find(n.id);
        if (o == oldAt.end()) {
            changes.push_back(Change{objectFor(n.id), std::nullopt, pathOf(n.id), ChangeType::Insert, j});
            continue;
        }
        const Old& old = olds[o->second];
        std::size_t oldRank = old.global - o->second;  // unchanged objects before it, then
        std::size_t newRank = n.global - j;            // and now
        if (oldRank == newRank && old.section == members_.at(n.id).section) {
            stayers.push_back(j);
            stayerOld.push_back(old.global);
        } else {
            changes.push_back(Change{objectFor(n.id), old.path, pathOf(n.id), ChangeType::Move, j});
        }
    }
    std::vector<bool> kept(stayers.size(), false);
    for (auto k : longestIncreasing(stayerOld)) kept[k] = true;
    for (std::size_t k = 0; k < stayers.size(); ++k) {
        const auto& n = news[stayers[k]];
        const Old& old = olds[oldAt.at(n.id)];
        if (!kept[k])
            changes.push_back(Change{objectFor(n.id), old.path, pathOf(n.id), ChangeType::Move, stayers[k]});
        else if (updated.count(n.id))
            changes.push_back(
                Change{objectFor(n.id), old.path, pathOf(n.id), ChangeType::Update, stayers[k]});
    }
    report(std::move(sectionChanges), oldSectionNames, std::move(changes));
    return true;
}

// Everything fetched again and compared with what was there: for the
// changes the changed objects alone cannot tell.
void FetchedResultsController::refetchAndCompare(const std::unordered_set<ObjectID>& updated) {
    const auto oldOrder = order_;
    std::unordered_map<ObjectID, IndexPath> oldPaths;
    std::vector<std::string> oldSectionNames;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        oldSectionNames.push_back(sections_[s].name);
        for (std::size_t i = 0; i < sections_[s].ids.size(); ++i)
            oldPaths.emplace(sections_[s].ids[i], IndexPath{s, i});
    }
    const auto oldMembers = members_;
    auto oldMade = made_;
    if (auto r = load(false); !r) {
        LOG_ERROR("fetched results of {} not updated: {}", request_.entityName, r.error().description);
        return;
    }
    for (auto& [id, o] : oldMade)
        if (members_.count(id) && !made_.count(id)) made_.emplace(id, o);

    std::unordered_map<ObjectID, std::size_t> oldIndex;
    for (std::size_t i = 0; i < oldOrder.size(); ++i) oldIndex.emplace(oldOrder[i], i);
    std::vector<Change> changes;
    for (std::size_t i = 0; i < oldOrder.size(); ++i)
        if (!members_.count(oldOrder[i])) {
            auto it = oldMade.find(oldOrder[i]);
            ObjectPtr o = it != oldMade.end() ? it->second : context_->objectWithID(oldOrder[i]);
            changes.push_back(Change{o, oldPaths.at(oldOrder[i]), std::nullopt, ChangeType::Delete, i});
        }
    // Objects in both: those outside the longest run that kept its relative
    // order moved; so did any whose section changed.
    std::vector<std::size_t> commonNew, commonOld;
    for (std::size_t i = 0; i < order_.size(); ++i) {
        auto it = oldIndex.find(order_[i]);
        if (it == oldIndex.end()) {
            changes.push_back(
                Change{objectFor(order_[i]), std::nullopt, pathOf(order_[i]), ChangeType::Insert, i});
            continue;
        }
        commonNew.push_back(i);
        commonOld.push_back(it->second);
    }
    std::vector<bool> stays(commonNew.size(), false);
    for (auto k : longestIncreasing(commonOld)) stays[k] = true;
    for (std::size_t k = 0; k < commonNew.size(); ++k) {
        const ObjectID& id = order_[commonNew[k]];
        bool sectionMoved = oldMembers.at(id).section != members_.at(id).section;
        if (!stays[k] || sectionMoved)
            changes.push_back(
                Change{objectFor(id), oldPaths.at(id), pathOf(id), ChangeType::Move, commonNew[k]});
        else if (updated.count(id))
            changes.push_back(
                Change{objectFor(id), oldPaths.at(id), pathOf(id), ChangeType::Update, commonNew[k]});
    }
    std::vector<std::pair<std::size_t, ChangeType>> sectionChanges;
    std::unordered_set<std::string> oldNames(oldSectionNames.begin(), oldSectionNames.end()), newNames;
    for (const auto& s : sections_) newNames.insert(s.name);
    for (std::size_t i = 0; i < oldSectionNames.size(); ++i)
        if (!newNames.count(oldSectionNames[i])) sectionChanges.emplace_back(i, ChangeType::Delete);
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (!oldNames.count(sections_[i].name)) sectionChanges.emplace_back(i, ChangeType::Insert);
    report(std::move(sectionChanges), oldSectionNames, std::move(changes));
}

void FetchedResultsController::report(std::vector<std::pair<std::size_t, ChangeType>> sectionChanges,
                                      const std::vector<std::string>& oldSectionNames,
                                      std::vector<Change> changes) {
    if (!delegate_ || (changes.empty() && sectionChanges.empty())) return;
    // Deletes in the old order, then inserts, then moves and updates, in the new.
    auto rank = [](ChangeType t) { return t == ChangeType::Delete ? 0 : t == ChangeType::Insert ? 1 : 2; };
    std::stable_sort(changes.begin(), changes.end(), [&](const Change& a, const Change& b) {
        if (rank(a.type) != rank(b.type)) return rank(a.type) < rank(b.type);
        return a.order < b.order;
    });
    delegate_->controllerWillChangeContent(*this);
    for (const auto& [i, type] : sectionChanges) {
        if (!delegate_) break;
        SectionInfo info;
        if (type == ChangeType::Delete) {
            info.name = oldSectionNames[i];
        } else {
            info.name = sections_[i].name;
            for (std::size_t k = 0; k < sections_[i].ids.size(); ++k)
                info.objects.push_back(objectAtIndexPath(IndexPath{i, k}));
        }
        delegate_->controllerDidChangeSection(*this, info, i, type);
    }
    for (const auto& c : changes)
        if (delegate_) delegate_->controllerDidChangeObject(*this, c.object, c.from, c.type, c.to);
    if (delegate_) delegate_->controllerDidChangeContent(*this);
}

}  // namespace pellam::store
