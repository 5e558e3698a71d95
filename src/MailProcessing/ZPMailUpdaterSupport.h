// Reading the service's reply tables, shared by the two halves of the mail
// updater.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Types.h"

namespace pellam::mailprocessing::detail {

// A store step of the updater that could not be done: the reply is not
// (wholly) applied, and the caller must not report it as applied.
Error storeFailure(std::string description);

// Whether the column map has the column.
bool metaNames(const nlohmann::json& meta, const std::string& key);
// The column's index; 0 when the map lacks it.
std::uint64_t columnIndex(const nlohmann::json& meta, const std::string& key);
// The row's cell at the index; nothing past the row's end.
const nlohmann::json* cellAt(const nlohmann::json& row, std::uint64_t index);
const nlohmann::json* cell(const nlohmann::json& row, const nlohmann::json& meta, const std::string& key);
// The value, or a null one for nothing.
const nlohmann::json& orNull(const nlohmann::json* value);
// The texts of a list; other elements are skipped and logged.
std::vector<std::string> textsOf(const nlohmann::json& list, const char* what);

}  // namespace pellam::mailprocessing::detail
