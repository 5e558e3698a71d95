// The table side of the mail updater: folder lists, folder tables,
// message-info tables and the property-update family every value goes
// through.
#include "MailProcessing/ZPMailUpdater.h"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "Common/CollectionUtilities.h"
#include "Common/ZPStopWatch.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MailProcessing/ZPMailUpdaterSupport.h"
#include "platform/foundation/Log.h"

namespace pellam::mailprocessing {

using nlohmann::json;
using store::AttributeType;
using store::Value;

namespace detail {

// Callers test this before reading a cell, which separates two cases: a column the table does not
// name is left alone in silence, while a named column with an unfit value is logged as skipped.
bool metaNames(const json& meta, const std::string& key) {
    return meta.is_object() && meta.contains(key);
}

// Rows are bare arrays, and the meta object says which position each column holds. With meta
// {"mid":0,"subject":3}, the subject of a row is row[3].
std::uint64_t columnIndex(const json& meta, const std::string& key) {
    return zorvel_unsignedIntegerValueForStringKey(meta, key);
}

// A row that is not an array, or is too short for the index, gives null instead of an out-of-range
// read. The index is compared before it is narrowed to size_t, so a huge one cannot wrap into
// range. The pointer points into the row and lasts only as long as the row does.
const json* cellAt(const json& row, std::uint64_t index) {
    if (!row.is_array() || index >= row.size()) return nullptr;
    return &row[static_cast<std::size_t>(index)];
}

// Resolves the column on every call. Loops that read one column of many rows resolve it once with
// columnIndex and then use cellAt.
const json* cell(const json& row, const json& meta, const std::string& key) {
    return cellAt(row, columnIndex(meta, key));
}

// The null is static so that the returned reference stays valid after the call. It makes a missing
// cell and an explicit JSON null look alike to the update methods, which refuse both by type.
const json& orNull(const json* value) {
    static const json null;
    return value ? *value : null;
}

Error storeFailure(std::string description) {
    return Error{kZPMailUpdaterErrorDomain, 0, std::move(description)};
}

// A null list counts as empty without a log line, any other non-array as empty with one. Unfit
// elements are dropped and the rest kept: ["a", 7, "b"] gives "a" and "b" and logs one skip.
// Duplicates stay in the result.
std::vector<std::string> textsOf(const json& list, const char* what) {
    std::vector<std::string> texts;
    if (list.is_null()) return texts;
    if (!list.is_array()) {
        LOG_ERROR("Skip the {} list: it is a {}, not an array", what, list.type_name());
        return texts;
    }
    texts.reserve(list.size());
    for (const auto& element : list) {
        if (element.is_string())
            texts.push_back(element.get<std::string>());
        else
            LOG_ERROR("Skip an element of the {} list: it is a {}, not a string", what, element.type_name());
    }
    return texts;
}

}  // namespace detail

using detail::cell;
using detail::cellAt;
using detail::columnIndex;
using detail::metaNames;
using detail::orNull;
using detail::storeFailure;

namespace {

// Both formats take the property name first and then the JSON type name of the refused value.
constexpr const char* kSkipString =
    "Skip updating NSManagedObject's NSString property: {}, with newValue's Class:{}";
constexpr const char* kSkipNumber =
    "Skip updating NSManagedObject's NSNumber property: {}, with newValue's Class:{}";

// The rows of one table keyed by their "mid" cell, in the order each id
// first appears; a later row with the same id replaces the earlier one.
struct RowsByID {
    // The two vectors run in parallel: rows[i] is the row for ids[i]. The pointers borrow from the
    // JSON array that was indexed, so it must outlive this struct and stay unchanged.
    std::vector<std::string> ids;
    std::vector<const json*> rows;
};

RowsByID indexRowsByMid(const json& rows, const json& meta) {
    RowsByID indexed;
    if (!rows.is_array()) {
        if (!rows.is_null()) LOG_ERROR("Skip message rows: they are a {}, not an array", rows.type_name());
        return indexed;
    }
    const auto midIndex = columnIndex(meta, "mid");
    std::unordered_map<std::string, std::size_t> position;
    position.reserve(rows.size());
    for (const auto& row : rows) {
        const json* mid = cellAt(row, midIndex);
        // A row without a text id cannot be matched to a message, so it alone is dropped and the
        // remaining rows still count.
        if (!mid || !mid->is_string()) {
            LOG_WARN("Message data did not have message id @ index {}", midIndex);
            continue;
        }
        const auto& id = mid->get_ref<const std::string&>();
        // emplace leaves an existing entry untouched and returns it, so the position always
        // belongs to the first appearance. Rows with ids a, b, a end as ids {a, b} and rows
        // {third, second}.
        auto [it, added] = position.emplace(id, indexed.ids.size());
        if (added) {
            indexed.ids.push_back(id);
            indexed.rows.push_back(&row);
        } else {
            indexed.rows[it->second] = &row;
        }
    }
    return indexed;
}

// The number as a value of the attribute's type, or nothing when it does
// not fit (a fraction or a value out of range for an integer, a negative
// value for an unsigned one, anything for a text).
std::optional<Value> numberForAttribute(const json& v, AttributeType type) {
    // Texts are not parsed: "5" in quotes is refused for every attribute type.
    if (!v.is_number() && !v.is_boolean()) return std::nullopt;
    switch (type) {
        case AttributeType::Boolean:
            if (v.is_boolean()) return Value(v.get<bool>());
            // Any value other than zero is true, fractions included, so 0.5 gives true. The value
            // is read in the form it is held in, so a large unsigned number is not squeezed
            // through a signed one first.
            return Value(v.is_number_float() ? v.get<double>() != 0
                                             : (v.is_number_unsigned() ? v.get<std::uint64_t>() != 0
                                                                       : v.get<std::int64_t>() != 0));
        case AttributeType::Double:
            if (v.is_boolean()) return Value(v.get<bool>() ? 1.0 : 0.0);
            return Value(v.get<double>());
        case AttributeType::Integer:
            if (v.is_boolean()) return Value(std::int64_t(v.get<bool>()));
            // The unsigned test must come before is_number_integer, which is also true for
            // unsigned numbers. In the other order a value above the int64 maximum would be
            // converted to a wrong signed number instead of being refused.
            if (v.is_number_unsigned()) {
                auto u = v.get<std::uint64_t>();
                if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
                return Value(std::int64_t(u));
            }
            if (v.is_number_integer()) return Value(v.get<std::int64_t>());
            {
                double d = v.get<double>();
                // 3.0 becomes 3, while 3.5 fails the trunc comparison. NaN fails it too, as it
                // equals nothing, and infinities fail the range. The upper bound is exclusive
                // because the int64 maximum has no exact double: the nearest is 2^63, already one
                // too large to convert.
                if (!(std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0))
                    return std::nullopt;
                return Value(std::int64_t(d));
            }
        case AttributeType::UInt64:
            if (v.is_boolean()) return Value(std::uint64_t(v.get<bool>()));
            if (v.is_number_unsigned()) return Value(v.get<std::uint64_t>());
            if (v.is_number_integer()) {
                auto i = v.get<std::int64_t>();
                // Without this check -1 would convert to the largest unsigned value.
                if (i < 0) return std::nullopt;
                return Value(std::uint64_t(i));
            }
            {
                double d = v.get<double>();
                // The same test as for signed integers, with zero as the lower bound and 2^64 as
                // the exclusive upper one, so the conversion below cannot overflow.
                if (!(std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0)) return std::nullopt;
                return Value(std::uint64_t(d));
            }
        case AttributeType::String:
        case AttributeType::Binary:
            return std::nullopt;
    }
    return std::nullopt;
}

// The unsigned value of a flags cell; nothing for a value that is not a
// non-negative whole number.
std::optional<std::uint64_t> unsignedValue(const json& v) {
    // Shares the UInt64 conversion, so 6 and 6.0 pass while -1 and 2.5 do not. Booleans are
    // refused here although the conversion takes them, since true would otherwise read as a flags
    // cell with bit 0 set.
    auto n = numberForAttribute(v, AttributeType::UInt64);
    if (!n || v.is_boolean()) return std::nullopt;
    return std::get<std::uint64_t>(*n);
}

// Blanks and tabs only: line breaks at either end stay.
std::string trimBlanksAndTabs(const std::string& text) {
    // Text made up only of blanks and tabs gives an empty string. A line break counts as text, so
    // blanks in front of a trailing one stay too: " \tHi \n" becomes "Hi \n".
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

// ---- property-update family ---------------------------------------------------

bool ZPMailUpdater::updateStringPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                                 const json& newValue) {
    // The text overloads end here. True means that the property changed. False covers a missing
    // object, a value of the wrong type, an unchanged value and a set that did not succeed, so it
    // must not be read as an error by itself.
    if (!object) return false;
    if (!newValue.is_string()) {
        LOG_ERROR(kSkipString, name, newValue.type_name());
        return false;
    }
    const auto& text = newValue.get_ref<const std::string&>();
    const Value current = object->value(name);
    // An equal text is not written again, so the object is not touched for nothing. A property
    // that holds no text does not equal "", so an empty string is still written over it.
    if (const auto* currentText = std::get_if<std::string>(&current); currentText && *currentText == text)
        return false;
    return bool(object->setString(name, text));
}

bool ZPMailUpdater::updateNumberPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                                 const json& newValue) {
    if (!object) return false;
    // The target type comes from the object's entity, not from the JSON: the same 5 becomes a
    // signed integer, an unsigned one, a double or a boolean according to the attribute.
    const auto* attribute = object->entity().attribute(name);
    if (!attribute) {
        LOG_ERROR(kSkipNumber, name, "(no such attribute)");
        return false;
    }
    auto converted = numberForAttribute(newValue, attribute->type);
    if (!converted) {
        LOG_ERROR(kSkipNumber, name, newValue.type_name());
        return false;
    }
    // The comparison must follow the conversion, since values of different types do not compare
    // equal even when their numbers do.
    if (object->value(name) == *converted) return false;
    return bool(object->setValue(name, std::move(*converted)));
}

bool ZPMailUpdater::updateBoolPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                               const json& newValue) {
    if (!object) return false;
    // Takes numbers as well as booleans, so 0 writes false and any other number true.
    auto truth = numberForAttribute(newValue, AttributeType::Boolean);
    if (!truth) {
        LOG_ERROR(kSkipNumber, name, newValue.type_name());
        return false;
    }
    const bool wanted = std::get<bool>(*truth);
    // An unset property reads as false here. Writing false to it therefore leaves it unset and
    // reports no change.
    if (object->boolValue(name).value_or(false) == wanted) return false;
    return bool(object->setBool(name, wanted));
}

bool ZPMailUpdater::updateStringPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                                 const json& data, const json& meta,
                                                 const std::string& indexKey) {
    // One key serves both as the column name and as the member name, for cells that wrap their
    // text in an object under the column's own name.
    return updateStringPropertyWithName(name, object, data, meta, indexKey, indexKey);
}

bool ZPMailUpdater::updateStringPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                                 const json& data, const json& meta,
                                                 const std::string& indexKey,
                                                 const std::string& indexSubKey) {
    if (!metaNames(meta, indexKey)) return false;
    const json* value = cell(data, meta, indexKey);
    // The cell may hold the text itself or an object with the text under indexSubKey. When the
    // object lacks that member, the value becomes null and the update is skipped with a log line.
    if (value && value->is_object()) {
        auto member = value->find(indexSubKey);
        value = member == value->end() ? nullptr : &*member;
    }
    return updateStringPropertyWithName(name, object, orNull(value));
}

bool ZPMailUpdater::updateNumberPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                                 const json& data, const json& meta,
                                                 const std::string& indexKey) {
    if (!metaNames(meta, indexKey)) return false;
    return updateNumberPropertyWithName(name, object, orNull(cell(data, meta, indexKey)));
}

bool ZPMailUpdater::updateFlagPropertyWithName(const std::string& name, const store::ObjectPtr& object,
                                               const json& data, const json& meta,
                                               const std::string& indexKey, const json& flagMeta,
                                               const std::string& flagIndexKey) {
    if (!metaNames(meta, indexKey)) return false;
    const json& flags = orNull(cell(data, meta, indexKey));
    // The cell packs several booleans into one number, and flagMeta gives the bit of each. With
    // flags 5 (binary 101), bit 2 gives true and bit 1 gives false.
    auto bits = unsignedValue(flags);
    if (!bits) {
        LOG_ERROR(kSkipNumber, name, flags.type_name());
        return false;
    }
    const auto bit = zorvel_unsignedIntegerValueForStringKey(flagMeta, flagIndexKey);
    // Checked before the shift below, because shifting a 64-bit value by 64 or more is undefined.
    // Bits above 31 of the cell are thus out of reach.
    if (bit > 31) {
        LOG_ERROR("Skip updating flag property: {}, bit number {} for {} is out of range", name, bit,
                  flagIndexKey);
        return false;
    }
    return updateBoolPropertyWithName(name, object, json(((*bits >> bit) & 1u) != 0));
}

// ---- folders ------------------------------------------------------------------

Result<void> ZPMailUpdater::updateFolderList(const json& folderList, const AccountPtr& account) {
    // A null list means there is nothing to apply. One of another wrong type is logged, but this
    // still returns success: in these methods, malformed data is skipped and errors are kept for
    // store work that could not be done.
    if (!folderList.is_object()) {
        if (!folderList.is_null())
            LOG_ERROR("Skip the folder list: it is a {}, not an object", folderList.type_name());
        return {};
    }
    auto member = [&](const char* key) -> const json& {
        return orNull(zp_folderValueForStringKey(folderList, key));
    };
    return updateMailFoldersForAccount(account, member("new"), member("folders"), member("del"),
                                       member("meta"));
}

Result<void> ZPMailUpdater::updateMailFoldersForAccount(const AccountPtr& account, const json& newFolders,
                                                        const json& updatedFolders,
                                                        const json& deletedFolders, const json& meta) {
    if (!account) return storeFailure("No account to apply the folder list to");
    // Deletions go first. In the opposite order, a folder named in both lists could be deleted
    // after its row had just been applied.
    PELLAM_TRY(deleteFolders(deletedFolders, account));
    return insertFolders(newFolders, updatedFolders, account, meta);
}

Result<void> ZPMailUpdater::deleteFolders(const json& fids, const AccountPtr& account) {
    if (!account) return storeFailure("No account to delete folders of");
    auto ids = detail::textsOf(fids, "deleted folder");
    // Returning early saves a store look-up when nothing was deleted.
    if (ids.empty()) return {};
    auto folders = account->zp_foldersWithIDs(ids);
    // A failed look-up ends the step, which is different from a look-up that succeeds and finds
    // none of the folders: that one passes through the loop with nothing to do.
    if (!folders)
        return storeFailure(fmt::format("The {} deleted folders could not be looked up", ids.size()));
    auto context = account->managedObjectContext();
    // The folders are deleted in the account's context only; nothing is saved here.
    for (const auto& folder : *folders) context->deleteObject(folder);
    return {};
}

Result<void> ZPMailUpdater::insertFolders(const json& newFolders, const json& updatedFolders,
                                          const AccountPtr& account, const json& meta) {
    if (!account) return storeFailure("No account to apply folder rows to");
    const auto newCount = newFolders.is_array() ? newFolders.size() : 0;
    ZPStopWatch stopWatch(fmt::format("Insert {} new folders", newCount));
    // New and updated rows take the same path, so a "new" folder already held is updated and an
    // "updated" one not yet held is made. A malformed list is passed over without stopping the
    // other.
    for (const json* rows : {&newFolders, &updatedFolders}) {
        if (rows->is_null()) continue;
        if (!rows->is_array()) {
            LOG_ERROR("Skip folder rows: they are a {}, not an array", rows->type_name());
            continue;
        }
        // The first store failure ends the loop. Rows applied before it stay in the context,
        // unsaved.
        for (const auto& row : *rows) PELLAM_TRY(upsertFolderFromData(row, account, meta));
    }
    stopWatch.tick();
    return {};
}

Result<void> ZPMailUpdater::updateFolder(const json& folderTable, const AccountPtr& account) {
    if (!folderTable.is_object()) return {};
    // The folder returned by the upsert is dropped, as callers here learn only whether the step
    // succeeded.
    PELLAM_TRY(upsertFolderFromData(orNull(zp_folderValueForStringKey(folderTable, "info")), account,
                                    orNull(zp_folderValueForStringKey(folderTable, "meta"))));
    return {};
}

Result<ZPMailUpdater::FolderPtr> ZPMailUpdater::upsertFolderFromData(const json& row,
                                                                     const AccountPtr& account,
                                                                     const json& meta) {
    if (!account) return storeFailure("No account to apply a folder row to");
    const auto fidIndex = columnIndex(meta, "fid");
    const json* fid = cellAt(row, fidIndex);
    // A row without a text id is a success with a null folder, so one bad row does not stop a
    // whole list. Whoever uses the result must check the pointer as well as the error.
    if (!fid || !fid->is_string()) {
        LOG_WARN("Folder data did not have folder id @ index {}", fidIndex);
        return FolderPtr();
    }
    PELLAM_TRY_ASSIGN(auto folder, folderWithID(fid->get<std::string>(), account));
    // The column names differ from the attribute names in places: "fname" fills name and "core"
    // fills system. The return values are ignored on purpose of independence: an unfit cell leaves
    // its own property as it was and the others are still applied.
    updateStringPropertyWithName("name", folder, row, meta, "fname");
    updateNumberPropertyWithName("size", folder, row, meta, "size");
    updateNumberPropertyWithName("total", folder, row, meta, "total");
    updateNumberPropertyWithName("unread", folder, row, meta, "unread");
    updateNumberPropertyWithName("system", folder, row, meta, "core");
    return folder;
}

Result<ZPMailUpdater::FolderPtr> ZPMailUpdater::folderWithID(const std::string& fid,
                                                             const AccountPtr& account) {
    if (!account) return storeFailure("No account to find folder " + fid + " in");
    // The account's own relation holds unsaved folders too, so a reply that
    // names a new folder twice makes it once.
    for (auto& folder : account->folders())
        if (folder->fid() == fid) return folder;
    // The id is set before the folder joins the account's relation, and the walk above depends on
    // both: the next row with this id then finds this folder. For a folder not yet held, the walk
    // goes over all the account's folders.
    auto folder = ZPFolder::zp_insertNewFolderInManagedObjectContext(account->managedObjectContext());
    if (!folder) return storeFailure("Folder " + fid + " could not be made");
    folder->setFid(fid);
    folder->setVisible(true);
    account->addFoldersObject(folder);
    return folder;
}

// ---- message-info tables ----------------------------------------------------------

Result<void> ZPMailUpdater::updateMessageInfos(const json& minfos, const AccountPtr& account,
                                               const FolderPtr& folder, const json& flagMeta) {
    if (!minfos.is_object()) {
        if (!minfos.is_null())
            LOG_ERROR("Skip the message infos: they are a {}, not an object", minfos.type_name());
        return {};
    }
    // The column layout sits beside "minfo", not inside it, and one meta serves the new and
    // modified rows alike. The flag bits come separately in flagMeta.
    const json& meta = orNull(zp_messageValueForStringKey(minfos, "meta"));
    const json& minfo = orNull(zp_messageValueForStringKey(minfos, "minfo"));
    auto member = [&](const char* key) -> const json& {
        // When "minfo" is not an object, all three lists become null and each step below has
        // nothing to do.
        return minfo.is_object() ? orNull(zp_messageValueForStringKey(minfo, key)) : orNull(nullptr);
    };
    return updateMessagesForAccount(account, folder, member("new"), member("mod"), member("del"), meta,
                                    flagMeta);
}

Result<void> ZPMailUpdater::updateMessagesForAccount(const AccountPtr& account, const FolderPtr& folder,
                                                     const json& newMessages, const json& updatedMessages,
                                                     const json& deletedMessages, const json& meta,
                                                     const json& flagMeta) {
    // Checked ahead of the lists, so a missing account or folder is an error even when there is
    // nothing to apply.
    if (!account || !folder)
        return storeFailure(fmt::format("No message infos applied: {} missing",
                                        account ? "the folder is" : "the account is"));
    // Modified rows are applied before new ones are inserted, so a message that arrives only in
    // this reply is not yet held when its modified row is looked up. For an id in both lists, the
    // new row is applied last and its flags win.
    PELLAM_TRY(deleteMessages(deletedMessages, account, folder));
    PELLAM_TRY(updateMessages(updatedMessages, account, folder, meta, flagMeta));
    return insertMessages(newMessages, account, folder, meta, flagMeta);
}

namespace {

// The folder's retrieved messages with these ids; a failed look-up fails the
// step, since applying rows without it could double or miss messages.
Result<std::map<std::string, ZPMailUpdater::MessagePtr>> heldMessages(const ZPMailUpdater::FolderPtr& folder,
                                                                      const std::vector<std::string>& ids,
                                                                      const char* what) {
    // One look-up serves the whole batch. The map is ordered by id, so callers that need the order
    // of the reply walk their own id list and search the map.
    auto found = folder->zp_messagesWithIDsByID(ids);
    if (!found)
        return storeFailure(fmt::format("The {} messages of {} {} could not be looked up", ids.size(), what,
                                        folder->fid().value_or("")));
    return std::move(*found);
}

}  // namespace

Result<void> ZPMailUpdater::deleteMessages(const json& mids, const AccountPtr& account,
                                           const FolderPtr& folder) {
    if (!account || !folder) return storeFailure("No folder to take deleted messages out of");
    auto ids = detail::textsOf(mids, "deleted message");
    if (ids.empty()) return {};
    PELLAM_TRY_ASSIGN(auto found, heldMessages(folder, ids, "deleted rows in"));
    for (auto& [mid, message] : found) {
        // The message is taken out of the relation of the folder it belongs to now; the record
        // itself is not deleted here. Ids that are not held are passed over without a log line.
        if (auto owner = message->folder()) owner->removeMessagesObject(message);
    }
    return {};
}

Result<void> ZPMailUpdater::updateMessages(const json& rows, const AccountPtr& account,
                                           const FolderPtr& folder, const json& meta, const json& flagMeta) {
    if (!account || !folder) return storeFailure("No folder to apply modified rows to");
    auto indexed = indexRowsByMid(rows, meta);
    if (indexed.ids.empty()) return {};
    PELLAM_TRY_ASSIGN(auto found, heldMessages(folder, indexed.ids, "modified rows in"));
    for (std::size_t i = 0; i < indexed.ids.size(); ++i) {
        auto it = found.find(indexed.ids[i]);
        // A modified row for an unknown message does not create one, as it is used for flags
        // alone; only the new rows make messages.
        if (it == found.end()) {
            LOG_WARN("Nerit thinks we have this meessage locally, but we do not: {}", indexed.ids[i]);
            continue;
        }
        // Other columns a modified row may carry, such as the subject, are not read.
        updateFlagsForMessage(it->second, *indexed.rows[i], meta, flagMeta);
    }
    return {};
}

Result<void> ZPMailUpdater::insertMessages(const json& rows, const AccountPtr& account,
                                           const FolderPtr& folder, const json& meta, const json& flagMeta) {
    if (!account || !folder) return storeFailure("No folder to apply new rows to");
    auto indexed = indexRowsByMid(rows, meta);
    if (indexed.ids.empty()) return {};
    PELLAM_TRY_ASSIGN(auto found, heldMessages(folder, indexed.ids, "new rows in"));
    auto context = account->managedObjectContext();
    const auto imidIndex = columnIndex(meta, "imid");
    // Wrapped as JSON once, because the update methods take JSON values. A folder without an id
    // gives null, and the update of fid below is then skipped with a log line.
    const json folderID = folder->fid() ? json(*folder->fid()) : json();
    for (std::size_t i = 0; i < indexed.ids.size(); ++i) {
        const auto& mid = indexed.ids[i];
        const json& row = *indexed.rows[i];
        MessagePtr message;
        // A message already held is refreshed in place, so receiving the same new row twice does
        // not double it.
        if (auto it = found.find(mid); it != found.end()) {
            message = it->second;
        } else {
            message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
            if (!message) return storeFailure("Message " + mid + " could not be made");
            message->setMid(mid);
            // The message joins the folder before its columns are filled. A failure further down
            // returns with this message still in the context, partly filled.
            folder->addMessagesObject(message);
        }
        updateStringPropertyWithName("imid", message, orNull(cellAt(row, imidIndex)));

        // The sender must exist before fromEmail and fromName are written to it. One already
        // attached is reused, so a repeated row changes that recipient and makes no second one.
        auto sender = message->sender();
        if (!sender) {
            sender = ZPRecipient::zp_createRecipientWithEmail(std::nullopt, std::nullopt, context);
            if (!sender) return storeFailure("The sender of message " + mid + " could not be made");
            message->setSender(sender);
        }
        // Only a mark that is true is cleared. An unset or false one is left alone, which spares a
        // needless write.
        if (message->moved() == true) message->setMoved(std::nullopt);

        updateStringPropertyWithName("apparentlyTo", message, row, meta, "xapparentlyto");
        updateStringPropertyWithName("email", sender, row, meta, "fromEmail");
        updateStringPropertyWithName("name", sender, row, meta, "fromName");
        PELLAM_TRY(setToFieldForPartialMessage(message, row, meta));
        // The id comes from the folder being filled, not from the row; the row's own
        // "sourceFolder" goes to srcFid.
        updateStringPropertyWithName("fid", message, folderID);
        updateStringPropertyWithName("srcFid", message, row, meta, "sourceFolder");
        updateStringPropertyWithName("subject", message, row, meta, "subject");
        updateNumberPropertyWithName("received", message, row, meta, "receivedDate");
        updateFlagsForMessage(message, row, meta, flagMeta);
        PELLAM_TRY(updateMessageWithFullMessageInMessageData(message, row, meta));
        // Set last, after the steps that can fail, so a row that stops part-way does not reach
        // this mark.
        updateBoolPropertyWithName("retrieved", message, true);
    }
    return {};
}

Result<void> ZPMailUpdater::setToFieldForPartialMessage(const MessagePtr& message, const json& row,
                                                        const json& meta) {
    if (!message || !metaNames(meta, "toEmail")) return {};
    const json& email = orNull(cell(row, meta, "toEmail"));
    // A value that is not text is logged and the message keeps the recipients it had.
    if (!email.is_string()) {
        LOG_ERROR(kSkipString, "to", email.type_name());
        return {};
    }
    auto recipient = ZPRecipient::zp_createRecipientWithEmail(email.get<std::string>(), std::nullopt,
                                                              message->managedObjectContext());
    if (!recipient) return storeFailure("The recipient " + email.get<std::string>() + " could not be made");
    // Replaces the whole list with one newly made recipient, so applying a partial row to a
    // message with several recipients leaves it with one.
    message->setTo({recipient});
    return {};
}

Result<void> ZPMailUpdater::updateMessageWithFullMessageInMessageData(const MessagePtr& message,
                                                                      const json& row, const json& meta) {
    if (!message) return {};
    // The snippet is applied first and on its own terms, so a table without a "message" column
    // still updates it.
    updateMessageWithSnippetInMessageData(message, row, meta);
    if (!metaNames(meta, "message")) return {};
    const json* container = cell(row, meta, "message");
    // Only a failure of the full-message update is passed on. A cell that is missing or not an
    // object counts as a row without a full message and is not logged.
    if (container && container->is_object()) return updateMessage(message, *container);
    return {};
}

void ZPMailUpdater::updateMessageWithSnippetInMessageData(const MessagePtr& message, const json& row,
                                                          const json& meta) {
    if (!message || !metaNames(meta, "snippet")) return;
    const json* snippetCell = cell(row, meta, "snippet");
    // The text sits one level down, in a cell shaped like {"snippet": "..."}. Any other shape is
    // left alone without a log line.
    if (!snippetCell || !snippetCell->is_object()) return;
    auto member = snippetCell->find("snippet");
    const json& snippet = member == snippetCell->end() ? orNull(nullptr) : *member;
    // Trimmed before the update method compares it with the stored text, so a snippet that differs
    // only in outer blanks is not written again.
    if (snippet.is_string())
        updateStringPropertyWithName("snippet", message, json(trimBlanksAndTabs(snippet.get<std::string>())));
    else
        updateStringPropertyWithName("snippet", message, snippet);  // logs the skip
}

void ZPMailUpdater::updateFlagsForMessage(const MessagePtr& message, const json& row, const json& meta,
                                          const json& flagMeta) {
    if (!message) return;
    // Each pair names the message attribute and then the key in flagMeta that gives its bit; some
    // differ, such as "flagged" and "isFlagged".
    static const std::pair<const char*, const char*> kFlags[] = {{"attachment", "hasAttachment"},
                                                                 {"flagged", "isFlagged"},
                                                                 {"forwarded", "isForwarded"},
                                                                 {"isRead", "isRead"},
                                                                 {"replied", "isReplied"}};
    if (!metaNames(meta, "flags")) return;
    // All five attributes are read from the same cell, each on its own. An unfit cell therefore
    // logs one skip per attribute and leaves all five as they were.
    for (const auto& [attribute, bitName] : kFlags)
        updateFlagPropertyWithName(attribute, message, row, meta, "flags", flagMeta, bitName);
}

}  // namespace pellam::mailprocessing
