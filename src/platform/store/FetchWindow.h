// One fetch request read at one moment of the store, a piece at a time: a
// reading connection held in an open read transaction, so that every read
// through it sees the rows as they were at the first one. A live list reads
// its first screen and its count through it, and the rest of its rows only
// when they are needed, knowing they are the rows that came after that
// first screen. Stored rows only: the context's unsaved changes are not in
// it. Used on its context's queue, like the list that holds it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Types.h"
#include "platform/store/Coordinator.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/KeptCount.h"

namespace pellam::store {

class FetchWindow {
  public:
    static Result<std::unique_ptr<FetchWindow>> open(const std::shared_ptr<Coordinator>& coordinator,
                                                     const FetchRequest& request);
    ~FetchWindow();
    FetchWindow(const FetchWindow&) = delete;
    FetchWindow& operator=(const FetchWindow&) = delete;

    // Read from a kept count when the request's predicate names exactly the
    // group of one (see KeptCount.h), by a query over the rows otherwise.
    Result<std::size_t> count();
    // The identifiers and sort values of the rows from `offset` in the
    // request's order (then the primary key); `limit` 0: all of them.
    Result<FetchResult> rows(std::size_t offset, std::size_t limit);
    // The sort values of the record when its row matches the request, or
    // nothing when there is no such row or it does not match.
    Result<std::optional<std::vector<Value>>> sortValuesOf(const ObjectID& id);

  private:
    FetchWindow(Coordinator::ReadLease lease, const EntityLayout& layout)
        : lease_(std::move(lease)), layout_(layout) {}
    Result<Statement> prepare(const std::string& sql, const std::vector<Value>& extra = {});

    Coordinator::ReadLease lease_;
    const EntityLayout& layout_;
    std::vector<AttributeType> sortTypes_;
    std::string from_;     // FROM and joins of the request
    std::string where_;    // its condition, if any
    std::string orderBy_;  // its ORDER BY, ending with the primary key
    std::string columns_;  // the primary key, then the sort columns
    std::vector<Value> bindings_;
    std::optional<KeptCountQuery> keptCount_;
};

}  // namespace pellam::store
