// What to fetch and in which form.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectID.h"
#include "platform/store/Predicate.h"

namespace pellam::store {

struct SortDescriptor {
    std::string key;  // an attribute of the fetched entity
    bool ascending = true;
};

// Values: each result's propertiesToFetch values in that order, without a
// dictionary per row (for big reads of a few columns).
enum class FetchResultType { Objects, ObjectIDs, Count, Dictionaries, Values };

using Dictionary = std::map<std::string, Value>;

struct FetchRequest {
    FetchRequest() = default;
    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}

    std::string entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;  // 0: no bound
    std::size_t fetchOffset = 0;
    std::size_t fetchBatchSize = 0;  // objects: load rows this many at a time, as they are touched
    // Dictionaries and Values: the attributes each result holds (all when empty).
    std::vector<std::string> propertiesToFetch;
    FetchResultType resultType = FetchResultType::Objects;
    // The context's unsaved inserts, changes and deletes take part.
    bool includesPendingChanges = true;
};

// The member that matches the request's result type is filled.
struct FetchResult {
    std::vector<ObjectPtr> objects;
    std::vector<ObjectID> objectIDs;
    std::size_t count = 0;
    std::vector<Dictionary> dictionaries;
    std::vector<std::vector<Value>> values;
};

}  // namespace pellam::store
