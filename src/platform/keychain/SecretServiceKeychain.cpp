/*
 * Implements the keychain with libsecret's blocking calls to the desktop's Secret Service. Each
 * operation connects, turns its query or item into string attributes and searches; matches come
 * back as libsecret proxies, which readItem turns into Items. Operations that write hold
 * writeMutex_ from their search to their last write, so writers sharing it cannot slip in between
 * check and write, though other processes still can. GLib failures become keychain codes in
 * errorFrom, and the owning handles release their objects on early returns.
 */
#include "platform/keychain/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"

namespace pellam::keychain {

namespace {

// ---- owning handles for the GLib objects --------------------------------

struct GErrorFree {
    // unique_ptr does not call its deleter for null, so an unset error or absent result needs no
    // check before release. The same holds for the deleters below.
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct GHashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct SecretValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using SecretItemPtr = std::unique_ptr<SecretItem, GObjectUnref>;
using TablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using CharsPtr = std::unique_ptr<gchar, GFree>;

// ---- the schema: one attribute per searchable item attribute ------------

constexpr const char* kService = "service";
// These names are stored with the items, so after a rename searches would no longer find what was
// saved under the old name.
constexpr const char* kAccount = "account";
constexpr const char* kGeneric = "generic";  // lower-case hex of the bytes
constexpr const char* kDescription = "description";
constexpr const char* kComment = "comment";

// Built once, on first use; the pointer stays valid for the life of the process. With
// SECRET_SCHEMA_NONE libsecret also matches on the schema's name, which keeps items of other
// schemas out of the results.
const SecretSchema* schema() {
    static const SecretSchema s = [] {
        // Zeroing matters: libsecret reads attributes up to the first entry with a null name, and
        // the loop below fills only the first five.
        SecretSchema v{};
        v.name = "org.pellam.GenericPassword";
        v.flags = SECRET_SCHEMA_NONE;
        const char* names[] = {kService, kAccount, kGeneric, kDescription, kComment};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            v.attributes[i] = {names[i], SECRET_SCHEMA_ATTRIBUTE_STRING};
        }
        return v;
    }();
    return &s;
}

// Attributes are text, while these bytes may hold NUL or invalid UTF-8. The bytes 0x0a 0xff become
// "0aff". The letter case has to stay the same, as the service compares attribute values exactly.
std::string toHex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xf]);
    }
    return out;
}

// Reverses toHex and accepts only its output form: an odd length or an upper-case digit gives
// nullopt, while empty text gives empty bytes.
std::optional<Bytes> fromHex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "a3", hi is 10 and lo is 3, giving 160 + 3 = 163.
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

using Attributes = std::map<std::string, std::string>;

TablePtr toTable(const Attributes& attributes) {
    // The table frees its keys and values with g_free, so it must be given g_strdup copies and not
    // pointers into the map.
    TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (const auto& [k, v] : attributes) {
        g_hash_table_insert(table.get(), g_strdup(k.c_str()), g_strdup(v.c_str()));
    }
    return table;
}

// A field the query leaves out adds no attribute and so does not narrow the search. The bytes of
// `generic` must be encoded just as itemAttributes does, or stored items would not be found.
Attributes queryAttributes(const Query& query) {
    Attributes a;
    if (query.service) a[kService] = *query.service;
    if (query.account) a[kAccount] = *query.account;
    if (query.generic) a[kGeneric] = toHex(*query.generic);
    return a;
}

// Empty values are written as well. Update relies on the full set, because libsecret replaces all
// attributes of an item at once and would drop one left out here.
Attributes itemAttributes(const Item& item) {
    return {{kService, item.service},
            {kAccount, item.account},
            {kGeneric, toHex(item.generic)},
            {kDescription, item.description},
            {kComment, item.comment}};
}

// ---- errors -------------------------------------------------------------

// Maps a failure of libsecret or D-Bus onto the keychain's codes. The texts
// come from the bus and the service; they never hold an item's data.
Error errorFrom(const GError* e, const char* what) {
    // The answer for failures not recognised below. `e` must not be null. Domain and code are
    // compared together, because the same code number means different things in different GLib
    // domains.
    long code = kErrorIO;
    if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED) {
        code = kErrorInteractionNotAllowed;
    } else if (e->domain == G_DBUS_ERROR &&
               (e->code == G_DBUS_ERROR_SERVICE_UNKNOWN || e->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
                e->code == G_DBUS_ERROR_NO_REPLY || e->code == G_DBUS_ERROR_DISCONNECTED ||
                e->code == G_DBUS_ERROR_FILE_NOT_FOUND || e->code == G_DBUS_ERROR_NO_SERVER ||
                e->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND)) {
        code = kErrorNotAvailable;
    } else if (e->domain == G_IO_ERROR && (e->code == G_IO_ERROR_CLOSED || e->code == G_IO_ERROR_NOT_FOUND ||
                                           e->code == G_IO_ERROR_CONNECTION_REFUSED)) {
        code = kErrorNotAvailable;
    }
    std::string description = std::string(what) + ": " + (e->message ? e->message : "unknown error");
    LOG_WARN("keychain: {} (code {})", description, code);
    return makeError(code, std::move(description));
}

// The session opened here is what secrets are transferred through later. The handle owns one
// reference to the service, which callers keep for the whole operation.
Result<ServicePtr> connect() {
    GError* raw = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    ErrorPtr error(raw);
    if (!service) {
        Error e = errorFrom(error.get(), "cannot reach the Secret Service");
        // Whatever stopped us (no session bus, no service on it), there is
        // no keychain for this call.
        e.code = kErrorNotAvailable;
        return e;
    }
    return service;
}

// The items matching the attributes, their secrets loaded where unlocked.
Result<std::vector<SecretItemPtr>> search(SecretService* service, const Attributes& attributes) {
    GError* raw = nullptr;
    TablePtr table = toTable(attributes);
    // SECRET_SEARCH_ALL is needed because libsecret otherwise returns at most one match, while
    // update and deleteItems must reach all of them. No unlock flag is passed, so locked items are
    // returned still locked and the user is not prompted.
    GList* list = secret_service_search_sync(
        service, schema(), table.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return errorFrom(error.get(), "keychain search failed");
    std::vector<SecretItemPtr> items;
    // Each handle takes over the reference its list element carries, so g_list_free afterwards
    // must free only the list nodes.
    for (GList* l = list; l; l = l->next) items.emplace_back(static_cast<SecretItem*>(l->data));
    g_list_free(list);
    return items;
}

// An absent attribute reads as empty. The looked-up text belongs to the table, and the returned
// string is a copy that outlives it.
std::string attributeOf(GHashTable* table, const char* name) {
    auto* value = static_cast<const char*>(g_hash_table_lookup(table, name));
    return value ? value : "";
}

Result<Item> readItem(SecretItem* secretItem) {
    // Attributes can be read from a locked item but its secret cannot, so the item is refused
    // whole instead of being returned without data.
    if (secret_item_get_locked(secretItem)) {
        return makeError(kErrorInteractionNotAllowed, "the keychain item is locked");
    }
    Item item;
    TablePtr attributes(secret_item_get_attributes(secretItem));
    item.service = attributeOf(attributes.get(), kService);
    item.account = attributeOf(attributes.get(), kAccount);
    item.description = attributeOf(attributes.get(), kDescription);
    item.comment = attributeOf(attributes.get(), kComment);
    // Text that is not valid hex reads as empty bytes and does not fail the item.
    item.generic = fromHex(attributeOf(attributes.get(), kGeneric)).value_or(Bytes{});
    CharsPtr label(secret_item_get_label(secretItem));
    item.label = label ? label.get() : "";
    ValuePtr value(secret_item_get_secret(secretItem));
    // Null when the secret was not loaded; search asks for it to be loaded, and this call does not
    // fetch it.
    if (!value) return makeError(kErrorInteractionNotAllowed, "the keychain item's data cannot be read");
    gsize length = 0;
    // The bytes belong to `value`, so they are copied out before it is released. The length is
    // passed on because the data may contain NUL.
    const gchar* bytes = secret_value_get(value.get(), &length);
    item.data.assign(reinterpret_cast<const std::uint8_t*>(bytes),
                     reinterpret_cast<const std::uint8_t*>(bytes) + length);
    return item;
}

ValuePtr makeValue(const Bytes& data) {
    // libsecret takes the length, so the data may hold any byte, NUL included.
    return ValuePtr(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                     static_cast<gssize>(data.size()), "application/octet-stream"));
}

// Locked items are found too, so an identity counts as taken even when its item cannot be read.
Result<std::vector<SecretItemPtr>> itemsWithIdentity(SecretService* service, const std::string& svc,
                                                     const std::string& account) {
    return search(service, {{kService, svc}, {kAccount, account}});
}

// Separate searches may return different proxy objects for one item, so pointers prove nothing;
// the D-Bus object path names the item itself.
bool sameItem(SecretItem* a, SecretItem* b) {
    return g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(a)),
                     g_dbus_proxy_get_object_path(G_DBUS_PROXY(b))) == 0;
}

}  // namespace

Result<Item> SecretServiceKeychain::copyMatching(const Query& query) {
    auto service = connect();
    if (!service) return service.error();
    auto found = search(service->get(), queryAttributes(query));
    if (!found) return found.error();
    if (found->empty()) return makeError(kErrorItemNotFound, "no keychain item matches");
    // Only the first match, in the order search returned them, is read; if it is locked, the
    // caller gets that error.
    return readItem(found->front().get());
}

Result<void> SecretServiceKeychain::add(const Item& item) {
    auto service = connect();
    if (!service) return service.error();
    MutexLock lock(writeMutex_);
    // The check cannot be left to the store call: libsecret replaces an item whose attributes are
    // all equal, and adds a second one when, say, only the comment differs. Searching by service
    // and account alone catches both cases.
    auto taken = itemsWithIdentity(service->get(), item.service, item.account);
    if (!taken) return taken.error();
    if (!taken->empty())
        return makeError(kErrorDuplicateItem, "a keychain item with this service and account exists");

    GError* raw = nullptr;
    // The label is no attribute in this schema and is passed to the store call separately.
    TablePtr attributes = toTable(itemAttributes(item));
    ValuePtr value = makeValue(item.data);
    secret_service_store_sync(service->get(), schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                              item.label.c_str(), value.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return errorFrom(error.get(), "storing the keychain item failed");
    return {};
}

// Runs in three stages: read every match and compute its new state, check the new identities, then
// write. Clashes are therefore reported before the first write.
Result<void> SecretServiceKeychain::update(const Query& query, const Changes& changes) {
    auto service = connect();
    if (!service) return service.error();
    MutexLock lock(writeMutex_);
    auto found = search(service->get(), queryAttributes(query));
    if (!found) return found.error();
    if (found->empty()) return makeError(kErrorItemNotFound, "no keychain item matches");

    // Work out every item's new state before writing any, so that a change
    // that would clash leaves all of them as they were.
    std::vector<Item> updated;
    // Catches clashes among the matches themselves: if accounts "a" and "b" both match and the
    // change sets "c", the second insertion fails.
    std::set<std::pair<std::string, std::string>> identities;
    for (const auto& secretItem : *found) {
        auto item = readItem(secretItem.get());
        // One locked match is enough to stop the update, with nothing written yet.
        if (!item) return item.error();
        changes.applyTo(*item);
        if (!identities.emplace(item->service, item->account).second) {
            return makeError(kErrorDuplicateItem,
                             "the update would give two keychain items the same identity");
        }
        updated.push_back(std::move(*item));
    }
    // Looks for clashes with items the query did not match, which can only arise when service or
    // account is given. Otherwise the extra searches are skipped.
    if (changes.changesIdentity()) {
        for (const auto& item : updated) {
            auto others = itemsWithIdentity(service->get(), item.service, item.account);
            if (!others) return others.error();
            for (const auto& other : *others) {
                bool isMatched = false;
                // An item that is itself being updated is no clash: setting a service to the value
                // it already has finds the same item again. New identities among the matches were
                // already compared above.
                for (const auto& m : *found) isMatched = isMatched || sameItem(m.get(), other.get());
                if (!isMatched) {
                    return makeError(kErrorDuplicateItem,
                                     "a keychain item with this service and account exists");
                }
            }
        }
    }

    // updated[i] belongs to (*found)[i], as the first loop added one entry per match in order. A
    // failure ends the loop, and items written before it keep their new state.
    for (std::size_t i = 0; i < updated.size(); ++i) {
        SecretItem* secretItem = (*found)[i].get();
        const Item& item = updated[i];
        GError* raw = nullptr;
        TablePtr attributes = toTable(itemAttributes(item));
        bool done = secret_item_set_attributes_sync(secretItem, schema(), attributes.get(), nullptr, &raw);
        // Label and secret have calls of their own and are sent only when given. Each call runs
        // only if the one before succeeded, because a GError that is already set must not be
        // passed to another call.
        if (done && changes.label)
            done = secret_item_set_label_sync(secretItem, item.label.c_str(), nullptr, &raw);
        if (done && changes.data) {
            ValuePtr value = makeValue(item.data);
            done = secret_item_set_secret_sync(secretItem, value.get(), nullptr, &raw);
        }
        ErrorPtr error(raw);
        if (!done) return errorFrom(error.get(), "updating the keychain item failed");
    }
    return {};
}

Result<void> SecretServiceKeychain::deleteItems(const Query& query) {
    auto service = connect();
    if (!service) return service.error();
    MutexLock lock(writeMutex_);
    auto found = search(service->get(), queryAttributes(query));
    if (!found) return found.error();
    if (found->empty()) return makeError(kErrorItemNotFound, "no keychain item matches");
    // Items are deleted one at a time; a failure stops here, and those already deleted stay
    // deleted.
    for (const auto& item : *found) {
        GError* raw = nullptr;
        bool done = secret_item_delete_sync(item.get(), nullptr, &raw);
        ErrorPtr error(raw);
        if (!done) return errorFrom(error.get(), "deleting the keychain item failed");
    }
    return {};
}

}  // namespace pellam::keychain
