/*
 * Turns a fetch request into SQL fragments once, then reads it in pieces over one leased
 * connection. Opening fills the column list, joins, condition, order and bound values; the count,
 * the row pages and the single-record lookup assemble their statements from these fragments. They
 * share one read transaction, so a count and pages read at different times still agree. The
 * request's own fetchLimit and fetchOffset are not applied here, so a caller must open a window
 * only for requests without them.
 */
#include "platform/store/FetchWindow.h"

#include "platform/foundation/Log.h"
#include "platform/store/Layout.h"
#include "platform/store/Sql.h"

namespace pellam::store {

Result<std::unique_ptr<FetchWindow>> FetchWindow::open(const std::shared_ptr<Coordinator>& coordinator,
                                                       const FetchRequest& request) {
    const EntityLayout* layout = coordinator->layout(request.entityName);
    if (!layout) return storeError(kErrorUnknownEntity, "no entity \"" + request.entityName + "\"");
    auto lease = coordinator->reader();
    if (!lease) return lease.error();
    // The lease points back to the coordinator and the window keeps a reference to its layout, so
    // the coordinator must outlive the window.
    std::unique_ptr<FetchWindow> w(new FetchWindow(std::move(*lease), *layout));
    const std::string pk = "t0." + quoteIdentifier(kPrimaryKeyColumn);
    w->columns_ = pk;
    for (const auto& sd : request.sortDescriptors) {
        auto it = layout->attributeSlots.find(sd.key);
        if (it == layout->attributeSlots.end())
            return storeError(kErrorUnknownKey,
                              request.entityName + " has no attribute \"" + sd.key + "\" to sort by");
        const Slot& slot = layout->slots[it->second];
        const std::string column = "t0." + quoteIdentifier(slot.column);
        w->columns_ += ", " + column;
        // Each term ends in a comma because the primary key is appended after the loop. Sorting by
        // a column d descending gives "d DESC, key", and no sort descriptors leaves the key alone.
        // The key settles ties, without which pages read by offset could repeat or skip rows.
        w->orderBy_ += column + (sd.ascending ? " ASC, " : " DESC, ");
        w->sortTypes_.push_back(slot.type);
    }
    w->orderBy_ += pk;
    w->from_ = " FROM " + layout->table + " t0";
    if (request.predicate) {
        auto where = request.predicate->toSql(coordinator->model(), *layout->desc, "t0");
        if (!where) return where.error();
        if (!where->joins.empty()) w->from_ += " " + where->joins;
        // The parentheses keep an OR inside the predicate from splitting the key test that
        // sortValuesOf adds with AND.
        if (!where->where.empty()) w->where_ = "(" + where->where + ")";
        w->bindings_ = std::move(where->bindings);
        w->keptCount_ = keptCountQuery(coordinator->model(), *layout->desc, *request.predicate);
    }
    // Deferred: the moment is that of the first read below.
    if (auto r = w->lease_->exec("BEGIN"); !r) return r.error();
    return w;
}

FetchWindow::~FetchWindow() {
    // The connection goes back to the pool out of its transaction: a reader
    // left on an old moment would keep the store's log from being reused.
    if (auto r = lease_->exec("COMMIT"); !r)
        LOG_ERROR("read transaction not ended: {}", r.error().description);
}

Result<Statement> FetchWindow::prepare(const std::string& sql, const std::vector<Value>& extra) {
    auto st = lease_->prepare(sql);
    if (!st) return st.error();
    // SQLite numbers parameters from 1. The predicate's values come first, so placeholders for
    // extra values must stand last in the text: with two predicate values, LIMIT is parameter 3
    // and OFFSET 4.
    int i = 1;
    for (const auto& v : bindings_) st->bind(i++, v);
    for (const auto& v : extra) st->bind(i++, v);
    return st;
}

Result<std::size_t> FetchWindow::count() {
    if (keptCount_) {
        // This query has its own bindings, so it bypasses the member prepare, which would bind the
        // predicate's values instead.
        auto st = lease_->prepare(keptCount_->sql);
        if (!st) return st.error();
        int i = 1;
        for (const auto& v : keptCount_->bindings) st->bind(i++, v);
        auto row = st->step();
        if (!row) return row.error();
        // No row for the group counts as zero, not as an error.
        return *row ? static_cast<std::size_t>(st->columnInt(0)) : std::size_t{0};
    }
    auto st = prepare("SELECT count(*)" + from_ + (where_.empty() ? "" : " WHERE " + where_));
    if (!st) return st.error();
    auto row = st->step();
    if (!row) return row.error();
    return static_cast<std::size_t>(st->columnInt(0));
}

Result<FetchResult> FetchWindow::rows(std::size_t offset, std::size_t limit) {
    // A negative LIMIT means no bound in SQLite, so limit 0 is bound as -1. After rows(0, 50),
    // rows(50, 0) binds -1 and 50 and returns everything that follows.
    auto st = prepare("SELECT " + columns_ + from_ + (where_.empty() ? "" : " WHERE " + where_) +
                          " ORDER BY " + orderBy_ + " LIMIT ? OFFSET ?",
                      {Value{limit ? static_cast<std::int64_t>(limit) : std::int64_t{-1}},
                       Value{static_cast<std::int64_t>(offset)}});
    if (!st) return st.error();
    FetchResult out;
    for (;;) {
        auto more = st->step();
        if (!more) return more.error();
        if (!*more) break;
        out.objectIDs.emplace_back(layout_.desc, st->columnInt(0));
        std::vector<Value> values;
        values.reserve(sortTypes_.size());
        // Column 0 is the primary key, so sort value i is in column i + 1.
        for (std::size_t i = 0; i < sortTypes_.size(); ++i)
            values.push_back(st->column(static_cast<int>(i + 1), sortTypes_[i]));
        out.values.push_back(std::move(values));
    }
    return out;
}

Result<std::optional<std::vector<Value>>> FetchWindow::sortValuesOf(const ObjectID& id) {
    const std::string pk = "t0." + quoteIdentifier(kPrimaryKeyColumn) + " = ?";
    auto st =
        prepare("SELECT " + columns_ + from_ + " WHERE " + (where_.empty() ? pk : where_ + " AND " + pk),
                {Value{id.primaryKey()}});
    if (!st) return st.error();
    auto row = st->step();
    if (!row) return row.error();
    // An empty optional means no match; a request without sort descriptors gives a match holding
    // an empty vector.
    if (!*row) return std::optional<std::vector<Value>>();
    std::vector<Value> values;
    for (std::size_t i = 0; i < sortTypes_.size(); ++i)
        values.push_back(st->column(static_cast<int>(i + 1), sortTypes_[i]));
    return std::optional<std::vector<Value>>(std::move(values));
}

}  // namespace pellam::store
