#include "platform/device/VCardFolderAddressBook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_set>

#include "platform/device/VCardFolderWatcher.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PersonNameOrder.h"

#include <glib.h>

namespace pellam::device {

namespace fs = std::filesystem;

namespace {

constexpr const char* kErrorDomain = "addressBook";
constexpr const char* kNewCollectionName = "default";

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<gchar, GFreeDeleter>;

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

AddressBookPerson personOf(const vcard::CardPerson& card, bool familyFirst) {
    AddressBookPerson person;
    person.givenName = card.givenName;
    person.familyName = card.familyName;
    person.compositeName = card.compositeName(familyFirst);
    person.phoneNumbers = card.phoneNumbers;
    person.emailAddresses = card.emailAddresses;
    person.postalAddresses = card.postalAddresses;
    return person;
}

Result<vcard::FileText> readCards(const fs::path& path) {
    auto bytes = readFile(path);
    if (!bytes.ok()) return bytes.error();
    if (bytes->size() > VCardFolderAddressBook::kMaxFileBytes)
        return Error{kErrorDomain, 7, "the file is larger than the limit"};
    return vcard::cardsOfFile(std::string(bytes->begin(), bytes->end()));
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

std::optional<VCardFolderAddressBook::FileStamp> VCardFolderAddressBook::stampOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{static_cast<std::uintmax_t>(info.st_dev), static_cast<std::uintmax_t>(info.st_ino),
                     static_cast<std::uintmax_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::optional<std::size_t> VCardFolderAddressBook::cardOf(const Entry& entry, const vcard::FileText& file) {
    const auto& cached = entry.cached();
    const auto uidAt = [&](std::size_t k) -> std::optional<std::string> {
        if (k >= file.cards.size() || file.cards[k].tooLarge) return std::nullopt;
        const auto person = vcard::readCard(file.cards[k].text);
        if (!person) return std::nullopt;
        return person->uid;
    };
    const std::string& uid = cached.person.uid;
    if (const auto found = uidAt(cached.position); found && (uid.empty() || *found == uid))
        return cached.position;
    if (uid.empty()) return std::nullopt;
    for (std::size_t k = 0; k < file.cards.size(); ++k)
        if (k != cached.position && uidAt(k) == uid) return k;
    return std::nullopt;
}

void VCardFolderAddressBook::readChangedFiles(std::vector<Listed>& listed, std::size_t collections) {
    std::vector<Listed*> changed;
    for (auto& file : listed)
        if (!file.cards) changed.push_back(&file);
    const auto read = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            Listed& file = *changed[i];
            // What is left out is warned about once per version of its file,
            // by position only: card text never reaches the logs.
            file.cards = readFileOfCards(
                file.path, file.stamp, [&](std::size_t card, std::size_t cards, const char* problem) {
                    if (cards <= 1)
                        LOG_WARN("Address book card {} of {} in collection {} of {} left out: {}",
                                 file.file + 1, file.files, file.collection + 1, collections, problem);
                    else
                        LOG_WARN(
                            "Address book card {} of {} in file {} of {} in collection {} of {} left out: {}",
                            card + 1, cards, file.file + 1, file.files, file.collection + 1, collections,
                            problem);
                });
        }
    };
    // A first read of a large address book (or a sync that rewrote it) is
    // most of a load: its files are read and parsed on several threads.
    constexpr std::size_t kFilesPerShare = 256;
    const std::size_t threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const std::size_t shares = std::min(threads, (changed.size() + kFilesPerShare - 1) / kFilesPerShare);
    if (shares <= 1) return read(0, changed.size());
    dispatch::Group group;
    const std::size_t each = (changed.size() + shares - 1) / shares;
    for (std::size_t from = each; from < changed.size(); from += each)
        group.async(dispatch::Queue::global(),
                    [&, from] { read(from, std::min(from + each, changed.size())); });
    read(0, std::min(each, changed.size()));
    group.wait();
}

std::vector<AddressBookPerson> VCardFolderAddressBook::scan() const {
    MutexLock scanLock(scanMutex_);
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

    std::unordered_map<std::string, CachedFilePtr> seen;
    seen.reserve(cache_.size());
    // Every usable card in folder order: its key, its file and its place there.
    struct Found {
        std::string key;
        CachedFilePtr file;
        std::size_t card;
    };
    std::vector<Found> found;
    found.reserve(cache_.size());
    std::unordered_set<std::string> keysTaken;
    keysTaken.reserve(cache_.size());
    std::vector<Listed> listed;
    listed.reserve(cache_.size());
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
            std::string path = (collections[c] / names[f]).string();
            const auto stamp = stampOf(path);
            if (!stamp) continue;
            Listed file{std::move(path), *stamp, prefix + names[f], c, f, names.size(), nullptr};
            if (const auto cached = cache_.find(file.path);
                cached != cache_.end() && cached->second->stamp == *stamp)
                file.cards = cached->second;
            listed.push_back(std::move(file));
        }
    }
    readChangedFiles(listed, collections.size());

    for (auto& file : listed) {
        for (std::size_t k = 0; k < file.cards->cards.size(); ++k) {
            const auto& card = file.cards->cards[k];
            // A UID names one card; a card without one, or a copy of one
            // already seen, goes by its file (and its place in it).
            std::string key = "uid:" + card.person.uid;
            if (card.person.uid.empty() || keysTaken.count(key)) {
                key = "file:" + file.name;
                if (card.position > 0) key += "#" + std::to_string(card.position);
            }
            keysTaken.insert(key);
            found.push_back({std::move(key), file.cards, k});
        }
        seen.emplace(std::move(file.path), std::move(file.cards));
    }

    std::vector<std::int32_t> ids(found.size(), 0);
    {
        MutexLock idsLock(idsMutex_);
        loadRecordIDs();
        bool newIDs = false;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const bool known = recordIDs_.count(found[i].key) > 0;
            ids[i] = recordIDFor(found[i].key);
            newIDs = newIDs || (!known && ids[i] != 0);
        }
        if (newIDs) saveRecordIDs();
    }

    // By given name, then family name (as the address book compares names),
    // then record id; a card whose id could not be given is left out.
    std::vector<std::size_t> order;
    order.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        if (ids[i] != 0) order.push_back(i);
    const auto cardAt = [&](std::size_t i) -> const CachedCard& {
        return found[i].file->cards[found[i].card];
    };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto& x = cardAt(a);
        const auto& y = cardAt(b);
        return std::tie(x.foldedGiven, x.foldedFamily, ids[a]) <
               std::tie(y.foldedGiven, y.foldedFamily, ids[b]);
    });
    const bool familyFirst = PersonNameOrder::familyNameFirst();
    std::vector<AddressBookPerson> people;
    people.reserve(order.size());
    std::unordered_map<std::int32_t, Entry> index;
    index.reserve(order.size());
    for (const auto i : order) {
        people.push_back(personOf(cardAt(i).person, familyFirst));
        people.back().recordID = ids[i];
        index.emplace(ids[i], Entry{found[i].file, found[i].card});
    }
    cache_.swap(seen);
    {
        MutexLock indexLock(indexMutex_);
        index_.swap(index);
        indexBuilt_ = true;
    }
    return people;
}

VCardFolderAddressBook::CachedFilePtr VCardFolderAddressBook::readFileOfCards(
    const std::string& path, const FileStamp& stamp,
    const std::function<void(std::size_t card, std::size_t cards, const char* problem)>& warn) {
    auto file = std::make_shared<CachedFile>();
    file->path = path;
    file->stamp = stamp;
    if (stamp.size > kMaxFileBytes) {
        warn(0, 1, "larger than the limit");
        return file;
    }
    const auto cards = readCards(path);
    if (!cards.ok()) {
        warn(0, 1, cards.error().code == 7 ? "larger than the limit" : "unreadable");
        return file;
    }
    if (cards->cards.empty()) {
        warn(0, 1, "not a vCard");
        return file;
    }
    const std::size_t count = cards->cards.size();
    file->cards.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto& card = cards->cards[k];
        if (card.tooLarge) {
            warn(k, count, "larger than the limit");
        } else if (auto person = vcard::readCard(card.text)) {
            file->cards.push_back(cachedCard(k, std::move(*person)));
        } else {
            warn(k, count, "not a vCard");
        }
    }
    if (cards->unterminated) warn(count, count + 1, "cut short");
    return file;
}

VCardFolderAddressBook::CachedCard VCardFolderAddressBook::cachedCard(std::size_t position,
                                                                      vcard::CardPerson person) {
    CachedCard card{position, std::move(person), {}, {}};
    card.foldedGiven = folded(card.person.givenName);
    card.foldedFamily = folded(card.person.familyName);
    return card;
}

std::optional<VCardFolderAddressBook::Entry> VCardFolderAddressBook::entryFor(std::int32_t recordID) const {
    {
        MutexLock lock(indexMutex_);
        if (indexBuilt_) {
            const auto found = index_.find(recordID);
            if (found == index_.end()) return std::nullopt;
            return found->second;
        }
    }
    scan();
    MutexLock lock(indexMutex_);
    const auto found = index_.find(recordID);
    if (found == index_.end()) return std::nullopt;
    return found->second;
}

void VCardFolderAddressBook::remember(std::int32_t recordID, const std::string& path, std::size_t position,
                                      vcard::CardPerson person) const {
    const auto stamp = stampOf(path);
    if (!stamp) return;
    auto file = std::make_shared<CachedFile>();
    file->path = path;
    file->stamp = *stamp;
    file->cards.push_back(cachedCard(position, std::move(person)));
    MutexLock lock(indexMutex_);
    // Before the first pass the pass finds it.
    if (indexBuilt_) index_[recordID] = Entry{std::move(file), 0};
}

std::vector<AddressBookPerson> VCardFolderAddressBook::allPeople() const {
    if (authorizationStatus() != AddressBookAuthorizationStatus::Authorized) return {};
    return scan();
}

std::optional<AddressBookPerson> VCardFolderAddressBook::personWithRecordID(std::int32_t recordID) const {
    if (authorizationStatus() != AddressBookAuthorizationStatus::Authorized) return std::nullopt;
    const auto entry = entryFor(recordID);
    if (!entry) return std::nullopt;
    const auto stamp = stampOf(entry->file->path);
    if (!stamp) return std::nullopt;
    const bool familyFirst = PersonNameOrder::familyNameFirst();
    if (*stamp == entry->file->stamp) {
        AddressBookPerson person = personOf(entry->cached().person, familyFirst);
        person.recordID = recordID;
        return person;
    }
    // Changed since the last pass (which a change notice will bring): the
    // card as its file holds it now.
    const auto file = readCards(entry->file->path);
    if (!file.ok()) return std::nullopt;
    const auto card = cardOf(*entry, *file);
    if (!card) return std::nullopt;
    const auto read = vcard::readCard(file->cards[*card].text);
    if (!read) return std::nullopt;
    AddressBookPerson person = personOf(*read, familyFirst);
    person.recordID = recordID;
    return person;
}

std::vector<std::int32_t> VCardFolderAddressBook::linkedRecordIDs(std::int32_t recordID) const {
    // Cards in a folder are not linked: each stands alone.
    if (authorizationStatus() != AddressBookAuthorizationStatus::Authorized || !entryFor(recordID)) return {};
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
        MutexLock writeLock(writeMutex_);
        const fs::path collection = collectionForNewCards();
        if (collection.empty()) return Error{kErrorDomain, 3, "cannot create a collection for new cards"};
        // The file is named after a UID made here, never after card text.
        const GString_ uid(g_uuid_string_random());
        const auto path = childPath(collection, std::string(uid.get()) + ".vcf");
        if (!path.ok()) return path.error();
        const bool familyFirst = PersonNameOrder::familyNameFirst();
        const std::string text = vcard::newCard(uid.get(), fields, familyFirst);
        // A collection made just now is watched before the card goes in, so
        // that the card's rename is seen and taken as ours.
        if (watcher_) {
            watcher_->rewatch();
            watcher_->expectOwnWrite(*path);
        }
        if (auto written = writeFileAtomically(*path, text); !written.ok()) {
            if (watcher_) watcher_->forgetOwnWrite(*path);
            return written.error();
        }
        {
            MutexLock idsLock(idsMutex_);
            loadRecordIDs();
            id = recordIDFor("uid:" + std::string(uid.get()));
            if (id == 0) return Error{kErrorDomain, 4, "no record id left"};
            saveRecordIDs();
        }
        if (auto read = vcard::readCard(text)) remember(id, path->string(), 0, std::move(*read));
    }
    observers_.notifyOnMainQueue();
    return id;
}

Result<void> VCardFolderAddressBook::updatePerson(std::int32_t recordID,
                                                  const AddressBookPersonFields& fields) {
    if (authorizationStatus() != AddressBookAuthorizationStatus::Authorized) return noAccess();
    {
        MutexLock writeLock(writeMutex_);
        auto entry = entryFor(recordID);
        if (!entry) return Error{kErrorDomain, 2, "no such person"};
        auto file = readCards(entry->file->path);
        std::optional<std::size_t> card;
        if (file.ok()) card = cardOf(*entry, *file);
        if (!card) {
            // Moved or rewritten by another program since the last pass.
            scan();
            entry = entryFor(recordID);
            if (!entry) return Error{kErrorDomain, 2, "no such person"};
            file = readCards(entry->file->path);
            if (!file.ok()) return file.error();
            card = cardOf(*entry, *file);
            if (!card) return Error{kErrorDomain, 2, "no such person"};
        }
        const auto& place = file->cards[*card];
        if (place.tooLarge) return Error{kErrorDomain, 5, "the card can no longer be read"};
        const bool familyFirst = PersonNameOrder::familyNameFirst();
        // A card that was not UTF-8 is read converted, and written back so:
        // the edited card is UTF-8 (its CHARSET parameters say so), the
        // file's other cards stay as they were. A file in UTF-16 is written
        // back whole as UTF-8.
        auto edited = vcard::editedCard(place.text, fields, familyFirst);
        if (!edited.ok()) return edited.error();
        const std::string text = vcard::fileWithCardReplaced(*file, *card, *edited);
        const std::string path = entry->file->path;
        std::error_code ec;
        const auto perms = fs::status(path, ec).permissions();
        if (watcher_) watcher_->expectOwnWrite(path);
        if (auto written = writeFileAtomically(path, text, ec ? kOwnerReadWrite : perms); !written.ok()) {
            if (watcher_) watcher_->forgetOwnWrite(path);
            return written.error();
        }
        // The person as written, at once: the next pass reads the file again.
        if (auto read = vcard::readCard(*edited)) remember(recordID, path, *card, std::move(*read));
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
