#include "platform/device/VCardFolderAddressBook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <tuple>
#include <unordered_set>

#include "platform/device/VCardFolderWatcher.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PersonNameOrder.h"

// The library's headers only come whole.
#include <libebook-contacts/libebook-contacts.h>

namespace pellam::device {

namespace fs = std::filesystem;

namespace {

constexpr const char* kErrorDomain = "addressBook";
constexpr const char* kNewCollectionName = "default";

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<gchar, GFreeDeleter>;

struct UnrefDeleter {
    void operator()(EVCard* card) const { g_object_unref(card); }
};
using Card = std::unique_ptr<EVCard, UnrefDeleter>;

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Case folded for sorting, as people compare names, in any script.
std::string folded(const std::string& text) {
    GString_ fold(g_utf8_casefold(text.c_str(), static_cast<gssize>(text.size())));
    return fold ? std::string(fold.get()) : lowered(text);
}

bool isCardFileName(const std::string& name) {
    return name.size() > 4 && name.front() != '.' && lowered(name.substr(name.size() - 4)) == ".vcf";
}

std::vector<std::string> valuesOf(EVCardAttribute* attribute) {
    std::vector<std::string> values;
    for (GList* v = e_vcard_attribute_get_values(attribute); v; v = v->next)
        values.emplace_back(v->data ? static_cast<const char*>(v->data) : "");
    return values;
}

// A property's text: its values as the card wrote them, an unescaped
// semicolon included.
std::string textOf(EVCardAttribute* attribute) {
    std::string text;
    bool first = true;
    for (const auto& value : valuesOf(attribute)) {
        if (!first) text += ';';
        text += value;
        first = false;
    }
    return trimmed(text);
}

// The label of a phone number or an address: its TYPE values as stored,
// except the ones that say which value is preferred or that an address is an
// Internet one (no label of the user's).
std::optional<std::string> labelOf(EVCardAttribute* attribute) {
    std::string label;
    for (GList* p = e_vcard_attribute_get_param(attribute, EVC_TYPE); p; p = p->next) {
        std::stringstream parts(p->data ? static_cast<const char*>(p->data) : "");
        for (std::string part; std::getline(parts, part, ',');) {
            part = trimmed(part);
            const auto lower = lowered(part);
            if (part.empty() || lower == "pref" || lower == "internet") continue;
            if (!label.empty()) label += ',';
            label += part;
        }
    }
    if (label.empty()) return std::nullopt;
    return label;
}

struct ParsedCard {
    std::string uid;
    std::string fullName;
    AddressBookPerson person;
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lowered(text.substr(0, prefix.size())) == lowered(prefix);
}

// A card's text, when it is one: the library reads almost anything, so the
// frame is checked here (UTF-8, no NUL, BEGIN:VCARD ... END:VCARD).
std::optional<std::string> cardText(const Bytes& bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (text.empty() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::nullopt;
    if (startsWithNoCase(text, "\xEF\xBB\xBF")) text.erase(0, 3);
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos || !startsWithNoCase(std::string_view(text).substr(begin), "BEGIN:VCARD"))
        return std::nullopt;
    if (lowered(text).find("end:vcard") == std::string::npos) return std::nullopt;
    return text.substr(begin);
}

std::optional<ParsedCard> parseCard(const Bytes& bytes) {
    const auto text = cardText(bytes);
    if (!text) return std::nullopt;
    Card card(e_vcard_new_from_string(text->c_str()));
    if (!card) return std::nullopt;
    ParsedCard parsed;
    for (GList* a = e_vcard_get_attributes(card.get()); a; a = a->next) {
        auto* attribute = static_cast<EVCardAttribute*>(a->data);
        const std::string name = lowered(e_vcard_attribute_get_name(attribute));
        if (name == "uid" && parsed.uid.empty()) {
            parsed.uid = textOf(attribute);
        } else if (name == "fn" && parsed.fullName.empty()) {
            parsed.fullName = textOf(attribute);
        } else if (name == "n") {
            const auto parts = valuesOf(attribute);
            if (!parts.empty()) parsed.person.familyName = trimmed(parts[0]);
            if (parts.size() > 1) parsed.person.givenName = trimmed(parts[1]);
        } else if (name == "tel") {
            std::string number = textOf(attribute);
            // Newer cards give the number as a tel: URI.
            if (startsWithNoCase(number, "tel:")) number = trimmed(number.substr(4));
            if (!number.empty()) parsed.person.phoneNumbers.push_back({labelOf(attribute), number});
        } else if (name == "email") {
            const std::string address = textOf(attribute);
            if (!address.empty()) parsed.person.emailAddresses.push_back({labelOf(attribute), address});
        }
    }
    return parsed;
}

// The library writes a parameter's value as it is, line breaks included, so
// a label typed with one would end the property there and start another.
std::string labelForCard(const std::string& label) {
    std::string out = label;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return trimmed(out);
}

void appendValues(EVCard* card, const char* property, const std::vector<AddressBookLabeledValue>& values) {
    for (const auto& value : values) {
        EVCardAttribute* attribute = e_vcard_attribute_new(nullptr, property);
        if (const std::string label = value.label ? labelForCard(*value.label) : std::string();
            !label.empty())
            e_vcard_attribute_add_param_with_value(attribute, e_vcard_attribute_param_new(EVC_TYPE),
                                                   label.c_str());
        e_vcard_append_attribute_with_value(card, attribute, value.value.c_str());
    }
}

// Writes the fields a person screen edits onto the card: the given and
// family names into N (its other parts stay), FN from them, and the phones
// and addresses in place of the old ones. Every other property stays.
void applyFields(EVCard* card, const AddressBookPersonFields& fields, bool familyFirst) {
    std::vector<std::string> nameParts(5);
    if (EVCardAttribute* old = e_vcard_get_attribute(card, EVC_N)) {
        const auto parts = valuesOf(old);
        for (std::size_t i = 0; i < parts.size() && i < nameParts.size(); ++i) nameParts[i] = parts[i];
    }
    nameParts[0] = fields.familyName;
    nameParts[1] = fields.givenName;
    e_vcard_remove_attributes(card, nullptr, EVC_N);
    EVCardAttribute* name = e_vcard_attribute_new(nullptr, EVC_N);
    for (const auto& part : nameParts) e_vcard_attribute_add_value(name, part.c_str());
    e_vcard_append_attribute(card, name);

    e_vcard_remove_attributes(card, nullptr, EVC_FN);
    e_vcard_append_attribute_with_value(
        card, e_vcard_attribute_new(nullptr, EVC_FN),
        compositeNameOf(fields.givenName, fields.familyName, familyFirst).c_str());

    e_vcard_remove_attributes(card, nullptr, EVC_TEL);
    e_vcard_remove_attributes(card, nullptr, EVC_EMAIL);
    appendValues(card, EVC_TEL, fields.phoneNumbers);
    appendValues(card, EVC_EMAIL, fields.emailAddresses);
}

// The card's text. The library writes the 3.0 form, which a 4.0 card's
// properties also fit; such a card keeps its version.
std::string serialized(EVCard* card, const std::string& version) {
    const GString_ text(e_vcard_to_string(card, EVC_FORMAT_VCARD_30));
    std::string out = text ? text.get() : "";
    if (version == "4.0") {
        const std::string written = "\r\nVERSION:3.0\r\n";
        if (const auto at = out.find(written); at != std::string::npos)
            out.replace(at, written.size(), "\r\nVERSION:4.0\r\n");
    }
    return out;
}

std::string versionOf(EVCard* card) {
    EVCardAttribute* version = e_vcard_get_attribute(card, EVC_VERSION);
    return version ? textOf(version) : std::string();
}

// The map file holds one "<id>\t<key>" line per card ever seen; keys are
// escaped so that no UID can break a line.
std::string escapedKey(const std::string& key) {
    std::string out;
    for (const char c : key) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescapedKey(const std::string& key) {
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 2 < key.size() && std::isxdigit(static_cast<unsigned char>(key[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(key[i + 2]))) {
            out += static_cast<char>(std::stoi(key.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += key[i];
        }
    }
    return out;
}

Error noAccess() {
    return Error{kErrorDomain, 1, "no access to the address book"};
}

}  // namespace

VCardFolderAddressBook::VCardFolderAddressBook() : VCardFolderAddressBook(Options{}) {}

VCardFolderAddressBook::VCardFolderAddressBook(Options options)
    : folder_(options.folder.empty() ? defaultFolder() : options.folder),
      recordIDMapFile_(options.recordIDMapFile.empty() ? defaultRecordIDMapFile() : options.recordIDMapFile),
      restricted_(options.restricted) {
    if (!restricted_)
        watcher_ = std::make_unique<VCardFolderWatcher>(folder_, options.quietPeriod,
                                                        [this] { observers_.notifyOnMainQueue(); });
}

VCardFolderAddressBook::~VCardFolderAddressBook() {
    // First: once the watcher's thread is gone, nothing calls back into this.
    watcher_.reset();
}

fs::path VCardFolderAddressBook::defaultFolder() {
    return AppHome::root() / "contacts";
}

fs::path VCardFolderAddressBook::defaultRecordIDMapFile() {
    return AppHome::root() / "contacts-record-ids";
}

AddressBookAuthorizationStatus VCardFolderAddressBook::authorizationStatus() const {
    if (restricted_) return AddressBookAuthorizationStatus::Restricted;
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0)
        return errno == ENOENT ? AddressBookAuthorizationStatus::NotDetermined
                               : AddressBookAuthorizationStatus::Denied;
    if (!S_ISDIR(info.st_mode) || ::access(folder_.c_str(), R_OK | X_OK) != 0)
        return AddressBookAuthorizationStatus::Denied;
    return AddressBookAuthorizationStatus::Authorized;
}

void VCardFolderAddressBook::requestAccess(std::function<void(bool granted)> answer) {
    if (authorizationStatus() == AddressBookAuthorizationStatus::NotDetermined) {
        if (!ensureOwnerOnlyFolder(folder_)) LOG_WARN("Could not create the address book folder");
        if (watcher_) watcher_->rewatch();
    }
    const bool granted = authorizationStatus() == AddressBookAuthorizationStatus::Authorized;
    // Answered off the caller's thread, as the platform answers.
    dispatch::Queue::global()->async([answer = std::move(answer), granted] { answer(granted); });
}

void VCardFolderAddressBook::loadRecordIDs() const {
    if (recordIDsLoaded_) return;
    recordIDsLoaded_ = true;
    std::error_code ec;
    if (!fs::exists(recordIDMapFile_, ec)) return;
    const auto bytes = readFile(recordIDMapFile_);
    if (!bytes.ok()) {
        LOG_WARN("Cannot read the address book's record ids; new ids follow the highest known");
        return;
    }
    std::stringstream lines(std::string(bytes->begin(), bytes->end()));
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        long long id = 0;
        try {
            id = std::stoll(line.substr(0, tab));
        } catch (const std::exception&) {
            continue;
        }
        if (id <= 0 || id > INT32_MAX) continue;
        recordIDs_[unescapedKey(line.substr(tab + 1))] = static_cast<std::int32_t>(id);
        if (id >= nextRecordID_)
            nextRecordID_ = static_cast<std::int32_t>(std::min<long long>(id + 1, INT32_MAX));
    }
}

void VCardFolderAddressBook::saveRecordIDs() const {
    std::string text;
    for (const auto& [key, id] : recordIDs_) text += std::to_string(id) + "\t" + escapedKey(key) + "\n";
    if (const auto written = writeFileAtomically(recordIDMapFile_, text); !written.ok())
        LOG_WARN("Cannot keep the address book's record ids: {}", written.error().description);
}

std::int32_t VCardFolderAddressBook::recordIDFor(const std::string& key) const {
    if (const auto found = recordIDs_.find(key); found != recordIDs_.end()) return found->second;
    if (nextRecordID_ == INT32_MAX) return 0;  // ids used up: the card is left out
    const std::int32_t id = nextRecordID_++;
    recordIDs_[key] = id;
    return id;
}

std::vector<VCardFolderAddressBook::ScannedCard> VCardFolderAddressBook::scan() const {
    loadRecordIDs();
    // The folder's own cards first, then each collection by name.
    std::vector<fs::path> collections{folder_};
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        std::error_code typeError;
        if (!name.empty() && name.front() != '.' && it->is_directory(typeError))
            collections.push_back(it->path());
    }
    std::sort(collections.begin() + 1, collections.end());

    const bool familyFirst = PersonNameOrder::familyNameFirst();
    std::vector<ScannedCard> cards;
    std::unordered_map<std::string, CachedCard> seen;
    seen.reserve(cache_.size());
    std::unordered_set<std::string> keysTaken;
    bool newIDs = false;
    for (std::size_t c = 0; c < collections.size(); ++c) {
        // A collection's name as a card without a UID is known by.
        const std::string prefix = c == 0 ? std::string() : collections[c].filename().string() + "/";
        std::vector<std::string> names;
        for (fs::directory_iterator it(collections[c], ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            std::error_code typeError;
            if (isCardFileName(name) && it->is_regular_file(typeError)) names.push_back(std::move(name));
        }
        std::sort(names.begin(), names.end());
        for (std::size_t f = 0; f < names.size(); ++f) {
            const std::string path = (collections[c] / names[f]).string();
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0) continue;
            const FileStamp stamp{
                static_cast<std::uintmax_t>(info.st_dev), static_cast<std::uintmax_t>(info.st_ino),
                static_cast<std::uintmax_t>(info.st_size),
                static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
            auto node = cache_.extract(path);
            if (node.empty() || !(node.mapped().stamp == stamp)) {
                // Read again; a card that is left out is warned about once
                // per version of its file, by position only.
                CachedCard entry;
                entry.stamp = stamp;
                const char* problem = nullptr;
                if (stamp.size > kMaxCardBytes) {
                    problem = "larger than the limit";
                } else if (const auto bytes = readFile(path); !bytes.ok()) {
                    problem = "unreadable";
                } else if (bytes->size() > kMaxCardBytes) {
                    problem = "larger than the limit";  // grew since it was looked at
                } else if (auto parsed = parseCard(*bytes); !parsed) {
                    problem = "not a vCard";
                } else {
                    entry.usable = true;
                    entry.uid = std::move(parsed->uid);
                    entry.person = std::move(parsed->person);
                    // The full name stands in the composite name until the
                    // order is applied below.
                    entry.person.compositeName = std::move(parsed->fullName);
                }
                if (problem)
                    LOG_WARN("Address book card {} of {} in collection {} of {} left out: {}", f + 1,
                             names.size(), c + 1, collections.size(), problem);
                seen[path] = std::move(entry);
            } else {
                seen.insert(std::move(node));
            }
            const CachedCard& entry = seen[path];
            if (!entry.usable) continue;
            // A UID names one card; a card without one, or a copy of one
            // already seen, goes by its file.
            std::string key = "uid:" + entry.uid;
            if (entry.uid.empty() || keysTaken.count(key)) key = "file:" + prefix + names[f];
            keysTaken.insert(key);
            const bool known = recordIDs_.count(key) > 0;
            ScannedCard card{path, entry.person};
            card.person.recordID = recordIDFor(key);
            if (card.person.recordID == 0) continue;
            newIDs = newIDs || !known;
            if (card.person.compositeName.empty())
                card.person.compositeName =
                    compositeNameOf(card.person.givenName, card.person.familyName, familyFirst);
            cards.push_back(std::move(card));
        }
    }
    cache_ = std::move(seen);
    if (newIDs) saveRecordIDs();
    return cards;
}

std::vector<AddressBookPerson> VCardFolderAddressBook::allPeople() const {
    if (authorizationStatus() != AddressBookAuthorizationStatus::Authorized) return {};
    std::vector<AddressBookPerson> people;
    {
        MutexLock lock(mutex_);
        for (auto& card : scan()) people.push_back(std::move(card.person));
    }
    std::vector<std::tuple<std::string, std::string, std::int32_t, std::size_t>> keys;
    keys.reserve(people.size());
    for (std::size_t i = 0; i < people.size(); ++i)
        keys.emplace_back(folded(people[i].givenName), folded(people[i].familyName), people[i].recordID, i);
    std::sort(keys.begin(), keys.end());
    std::vector<AddressBookPerson> sorted;
    sorted.reserve(people.size());
    for (const auto& key : keys) sorted.push_back(std::move(people[std::get<3>(key)]));
    return sorted;
}

std::optional<AddressBookPerson> VCardFolderAddressBook::personWithRecordID(std::int32_t recordID) const {
    if (authorizationStatus() != AddressBookAuthorizationStatus::Authorized) return std::nullopt;
    MutexLock lock(mutex_);
    for (auto& card : scan())
        if (card.person.recordID == recordID) return std::move(card.person);
    return std::nullopt;
}

std::vector<std::int32_t> VCardFolderAddressBook::linkedRecordIDs(std::int32_t recordID) const {
    // Cards in a folder are not linked: each stands alone.
    if (!personWithRecordID(recordID)) return {};
    return {recordID};
}

bool VCardFolderAddressBook::compositeNameFamilyFirst() const {
    return PersonNameOrder::familyNameFirst();
}

fs::path VCardFolderAddressBook::collectionForNewCards() const {
    std::vector<fs::path> collections;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        std::error_code typeError;
        if (!name.empty() && name.front() != '.' && it->is_directory(typeError))
            collections.push_back(it->path());
    }
    if (collections.empty()) {
        const fs::path made = folder_ / kNewCollectionName;
        if (!ensureOwnerOnlyFolder(made)) return {};
        return made;
    }
    return *std::min_element(collections.begin(), collections.end());
}

Result<std::int32_t> VCardFolderAddressBook::addPerson(const AddressBookPersonFields& fields) {
    if (authorizationStatus() != AddressBookAuthorizationStatus::Authorized) return noAccess();
    std::int32_t id = 0;
    {
        MutexLock lock(mutex_);
        const fs::path collection = collectionForNewCards();
        if (collection.empty()) return Error{kErrorDomain, 3, "cannot create a collection for new cards"};
        // The file is named after a UID made here, never after card text.
        const GString_ uid(g_uuid_string_random());
        const auto path = childPath(collection, std::string(uid.get()) + ".vcf");
        if (!path.ok()) return path.error();
        Card card(e_vcard_new());
        e_vcard_append_attribute_with_value(card.get(), e_vcard_attribute_new(nullptr, EVC_UID), uid.get());
        applyFields(card.get(), fields, PersonNameOrder::familyNameFirst());
        // A collection made just now is watched before the card goes in, so
        // that the card's rename is seen and taken as ours.
        if (watcher_) {
            watcher_->rewatch();
            watcher_->expectOwnWrite(*path);
        }
        if (auto written = writeFileAtomically(*path, serialized(card.get(), "3.0")); !written.ok()) {
            if (watcher_) watcher_->forgetOwnWrite(*path);
            return written.error();
        }
        loadRecordIDs();
        id = recordIDFor("uid:" + std::string(uid.get()));
        if (id == 0) return Error{kErrorDomain, 4, "no record id left"};
        saveRecordIDs();
    }
    observers_.notifyOnMainQueue();
    return id;
}

Result<void> VCardFolderAddressBook::updatePerson(std::int32_t recordID,
                                                  const AddressBookPersonFields& fields) {
    if (authorizationStatus() != AddressBookAuthorizationStatus::Authorized) return noAccess();
    {
        MutexLock lock(mutex_);
        fs::path path;
        for (const auto& card : scan())
            if (card.person.recordID == recordID) path = card.path;
        if (path.empty()) return Error{kErrorDomain, 2, "no such person"};
        const auto bytes = readFile(path);
        if (!bytes.ok()) return bytes.error();
        const auto text = cardText(*bytes);
        if (!text) return Error{kErrorDomain, 5, "the card can no longer be read"};
        Card card(e_vcard_new_from_string(text->c_str()));
        if (!card) return Error{kErrorDomain, 5, "the card can no longer be read"};
        const std::string version = versionOf(card.get());
        applyFields(card.get(), fields, PersonNameOrder::familyNameFirst());
        std::error_code ec;
        const auto perms = fs::status(path, ec).permissions();
        if (watcher_) watcher_->expectOwnWrite(path);
        if (auto written =
                writeFileAtomically(path, serialized(card.get(), version), ec ? kOwnerReadWrite : perms);
            !written.ok()) {
            if (watcher_) watcher_->forgetOwnWrite(path);
            return written.error();
        }
    }
    observers_.notifyOnMainQueue();
    return {};
}

AddressBook::Token VCardFolderAddressBook::addChangeObserver(ChangeObserver observer) {
    return observers_.add(std::move(observer));
}

void VCardFolderAddressBook::removeChangeObserver(Token token) {
    observers_.remove(token);
}

}  // namespace pellam::device
