// What the files of the context share and nobody outside the store needs.
#pragma once

#include <memory>
#include <vector>

#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"
#include "platform/store/Value.h"

namespace pellam::store {

std::shared_ptr<ManagedObject> makeRegisteredClass(const EntityDesc& entity);

// Faults made by one batched fetch load together: touching one loads them all.
struct FaultBatch {
    std::vector<std::weak_ptr<ManagedObject>> objects;
};

// SQLite's order of values: NULL, numbers, text, blobs; text and blobs byte
// by byte. Unsigned values are stored with their signed bits and sort so.
int compareInStoreOrder(const Value& a, const Value& b);

}  // namespace pellam::store
