#include "platform/store/FetchedResultsController.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/Log.h"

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

Result<std::vector<ObjectPtr>> FetchedResultsController::fetchNow() {
    return context_->fetch(request_);
}

Result<void> FetchedResultsController::performFetch() {
    auto objects = fetchNow();
    if (!objects) return objects.error();
    layOut(std::move(*objects));
    if (!token_)
        token_ = NotificationCenter::defaultCenter().addObserver(
            kContextObjectsDidChangeNotification, context_.get(),
            [this](const Notification& n) { contextDidChange(n); });
    return {};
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

void FetchedResultsController::layOut(std::vector<ObjectPtr> objects) {
    objects_ = std::move(objects);
    sections_.clear();
    paths_.clear();
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& o : objects_) {
        std::string name = sectionName(o);
        auto it = index.find(name);
        if (it == index.end()) {
            it = index.emplace(name, sections_.size()).first;
            sections_.push_back(SectionInfo{name, {}});
        }
        paths_.push_back(IndexPath{it->second, sections_[it->second].objects.size()});
        sections_[it->second].objects.push_back(o);
    }
}

ObjectPtr FetchedResultsController::objectAtIndexPath(const IndexPath& path) const {
    if (path.section >= sections_.size() || path.item >= sections_[path.section].objects.size())
        return nullptr;
    return sections_[path.section].objects[path.item];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ObjectPtr& object) const {
    if (!object) return std::nullopt;
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i]->objectID() == object->objectID()) return paths_[i];
    return std::nullopt;
}

void FetchedResultsController::contextDidChange(const Notification& n) {
    const auto* info = std::any_cast<ObjectsDidChangeInfo>(&n.userInfo);
    if (!info) return;
    auto fetched = fetchNow();
    if (!fetched) {
        LOG_ERROR("fetched results of {} not updated: {}", request_.entityName, fetched.error().description);
        return;
    }
    const auto oldObjects = objects_;
    const auto oldPaths = paths_;
    const auto oldSections = sections_;
    layOut(std::move(*fetched));

    std::unordered_map<ObjectID, std::size_t> oldIndex, newIndex;
    for (std::size_t i = 0; i < oldObjects.size(); ++i) oldIndex[oldObjects[i]->objectID()] = i;
    for (std::size_t i = 0; i < objects_.size(); ++i) newIndex[objects_[i]->objectID()] = i;
    std::unordered_set<ObjectID> updated(info->updated.begin(), info->updated.end());

    struct Change {
        ObjectPtr object;
        std::optional<IndexPath> from, to;
        ChangeType type;
    };
    std::vector<Change> changes;
    for (std::size_t i = 0; i < oldObjects.size(); ++i)
        if (!newIndex.count(oldObjects[i]->objectID()))
            changes.push_back({oldObjects[i], oldPaths[i], std::nullopt, ChangeType::Delete});
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (!oldIndex.count(objects_[i]->objectID()))
            changes.push_back({objects_[i], std::nullopt, paths_[i], ChangeType::Insert});

    // Objects in both: those outside the longest run that kept its relative
    // order moved; so did any whose section changed.
    std::vector<std::size_t> commonNew, commonOld;
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (auto it = oldIndex.find(objects_[i]->objectID()); it != oldIndex.end()) {
            commonNew.push_back(i);
            commonOld.push_back(it->second);
        }
    std::vector<bool> stays(commonNew.size(), false);
    for (auto k : longestIncreasing(commonOld)) stays[k] = true;
    for (std::size_t k = 0; k < commonNew.size(); ++k) {
        std::size_t o = commonOld[k], i = commonNew[k];
        bool sectionMoved = oldSections[oldPaths[o].section].name != sections_[paths_[i].section].name;
        if (!stays[k] || sectionMoved)
            changes.push_back({objects_[i], oldPaths[o], paths_[i], ChangeType::Move});
        else if (updated.count(objects_[i]->objectID()))
            changes.push_back({objects_[i], oldPaths[o], paths_[i], ChangeType::Update});
    }

    std::vector<std::pair<std::size_t, ChangeType>> sectionChanges;
    std::unordered_set<std::string> oldNames, newNames;
    for (const auto& s : oldSections) oldNames.insert(s.name);
    for (const auto& s : sections_) newNames.insert(s.name);
    for (std::size_t i = 0; i < oldSections.size(); ++i)
        if (!newNames.count(oldSections[i].name)) sectionChanges.emplace_back(i, ChangeType::Delete);
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (!oldNames.count(sections_[i].name)) sectionChanges.emplace_back(i, ChangeType::Insert);

    if (!delegate_ || (changes.empty() && sectionChanges.empty())) return;
    delegate_->controllerWillChangeContent(*this);
    for (const auto& [i, type] : sectionChanges)
        delegate_->controllerDidChangeSection(
            *this, type == ChangeType::Delete ? oldSections[i] : sections_[i], i, type);
    for (const auto& c : changes)
        if (delegate_) delegate_->controllerDidChangeObject(*this, c.object, c.from, c.type, c.to);
    if (delegate_) delegate_->controllerDidChangeContent(*this);
}

}  // namespace pellam::store
