#include "platform/device/VCardFolderAddressBook.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <span>
#include <sstream>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "platform/device/VCardFolderWatcher.h"
#include "platform/dispatch/Apply.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PersonNameOrder.h"

#include <glib.h>

namespace pellam::device {

namespace fs = std::filesystem;

namespace {

constexpr const char* kErrorDomain = kAddressBookErrorDomain;
constexpr const char* kNewCollectionName = "default";

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<gchar, GFreeDeleter>;

std::string loweredBytes(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Case folded for sorting, as people compare names, in any script.
std::string folded(const std::string& text) {
    // Plain ASCII folds letter for letter (as Unicode's folding maps it).
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    GString_ fold(g_utf8_casefold(text.c_str(), static_cast<gssize>(text.size())));
    return fold ? std::string(fold.get()) : loweredBytes(text);
}

bool isCardFileName(std::string_view name) {
    if (name.size() <= 4 || name.front() == '.') return false;
    const auto extension = name.substr(name.size() - 4);
    return extension[0] == '.' && (extension[1] | 0x20) == 'v' && (extension[2] | 0x20) == 'c' &&
           (extension[3] | 0x20) == 'f';
}

// Where an id was kept by a card's place in its file, before cards without
// a UID were known by what they say.
std::string placeKeyOf(const std::string& fileName, std::size_t position) {
    std::string key = "file:" + fileName;
    if (position > 0) key += "#" + std::to_string(position);
    return key;
}

// The first eight bytes of a text as a number that orders as the texts do
// where they differ in those bytes.
std::uint64_t orderPrefix(const std::string& text) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return prefix;
}

// Closes a descriptor when it goes.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int opened) : fd(opened) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Result<vcard::FileText> readCards(const fs::path& path) {
    auto bytes = readFile(path);
    if (!bytes.ok()) return bytes.error();
    if (bytes->size() > VCardFolderAddressBook::kMaxFileBytes)
        return Error{kErrorDomain, kAddressBookFileTooLarge, "the file is larger than the limit"};
    return vcard::cardsOfFile(std::string(bytes->begin(), bytes->end()));
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Appended to the fingerprint's text: the length first, so that no two
// different lists of texts give the same.
void addPart(std::string& out, std::string_view part) {
    out += std::to_string(part.size());
    out += ':';
    out += part;
}

void addValues(std::string& out, const std::vector<AddressBookLabeledValue>& values) {
    addPart(out, std::to_string(values.size()));
    for (const auto& value : values) {
        addPart(out, value.label ? "+" + *value.label : "-");
        addPart(out, value.value);
    }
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

// Does `work` for each of `count` items, on as many threads as a pass reads
// files on (this one among them) when there are enough items to be worth it.
template <typename Work>
void inShares(std::size_t count, const Work& work) {
    dispatch::apply(count, VCardFolderAddressBook::readingThreads(), work);
}

// Frees what it is given on a background thread: a large address book's
// cards take a while to free, and nobody waits for that.
template <typename... Held>
void discardLater(Held&&... held) {
    if ((held.empty() && ...)) return;
    auto holder = std::make_shared<std::tuple<std::decay_t<Held>...>>(std::move(held)...);
    dispatch::Queue::global(dispatch::Priority::Background)->async([holder] {
        std::apply([](auto&... each) { (each.clear(), ...); }, *holder);
    });
}

Error noAccess() {
    return Error{kErrorDomain, 1, "no access to the address book"};
}

// Why a file's bytes with one card edited (`after` as they read) are not the
// file with that card alone changed (none when they are): as many cards, each
// other one with the text it had, and every byte before and after the edited
// card as it was.
const char* wrongFile(const vcard::FileText& file, std::size_t edited, const std::string& bytes,
                      const vcard::FileText& after) {
    if (after.cards.size() != file.cards.size()) return "the file would hold another number of cards";
    for (std::size_t k = 0; k < after.cards.size(); ++k) {
        const auto& was = file.cards[k];
        const auto& now = after.cards[k];
        if (now.cutShort != was.cutShort ||
            (k != edited && (now.text != was.text || now.oversized != was.oversized)))
            return "another card of the file would change";
        if (k == edited && (now.cutShort || now.oversized)) return "the edited card would not be read whole";
    }
    const std::string_view original = file.encoding == vcard::FileEncoding::Bytes ? file.text : file.bytes;
    const auto& place = file.cards[edited];
    const std::size_t tail = original.size() - place.byteEnd;
    if (bytes.size() < place.byteBegin + tail ||
        bytes.compare(0, place.byteBegin, original.substr(0, place.byteBegin)) != 0 ||
        bytes.compare(bytes.size() - tail, tail, original.substr(place.byteEnd)) != 0)
        return "a byte outside the edited card would change";
    return nullptr;
}

}  // namespace

VCardFolderAddressBook::VCardFolderAddressBook() : VCardFolderAddressBook(Options{}) {}

VCardFolderAddressBook::VCardFolderAddressBook(Options options)
    : folder_(options.folder.empty() ? defaultFolder() : options.folder),
      recordIDMapFile_(options.recordIDMapFile.empty() ? defaultRecordIDMapFile() : options.recordIDMapFile),
      restricted_(options.restricted) {
    {
        MutexLock lock(alive_->mutex);
        alive_->book = this;
    }
    if (!restricted_)
        watcher_ =
            std::make_unique<VCardFolderWatcher>(folder_, options.quietPeriod, [this] { rescanSoon(); });
}

VCardFolderAddressBook::~VCardFolderAddressBook() {
    // First: once the watcher's thread is gone, nothing calls back into this;
    // then a queued pass finds it gone (one that runs is waited for).
    watcher_.reset();
    {
        MutexLock lock(alive_->mutex);
        alive_->book = nullptr;
    }
    // Nothing reaches the cards any more.
    std::unordered_map<std::string, CachedFilePtr> cache;
    std::unordered_map<std::int32_t, Entry> index;
    std::unordered_map<std::string, std::int32_t> recordIDs;
    {
        MutexLock scanLock(scanMutex_);
        cache.swap(cache_);
    }
    {
        MutexLock idsLock(idsMutex_);
        recordIDs.swap(recordIDs_);
    }
    {
        MutexLock indexLock(indexMutex_);
        index.swap(index_);
    }
    discardLater(std::move(cache), std::move(index), std::move(recordIDs));
}

void VCardFolderAddressBook::rescanSoon() {
    if (rescanQueued_.exchange(true)) return;
    queue()->async([alive = std::weak_ptr<Alive>(alive_)] {
        const auto held = alive.lock();
        if (!held) return;
        MutexLock lock(held->mutex);
        if (!held->book) return;
        // A change from here on queues the next pass.
        held->book->rescanQueued_ = false;
        if (held->book->authorizationStatus() == AddressBookAuthorizationStatus::Authorized)
            held->book->scan();
        held->book->observers_.notifyOnMainQueue();
    });
}

std::size_t VCardFolderAddressBook::readingThreads() {
    return dispatch::applyThreads();
}

std::string VCardFolderAddressBook::fingerprintOf(const vcard::CardPerson& person) {
    std::string text;
    for (const auto* part :
         {&person.uid, &person.fullName, &person.organization, &person.givenName, &person.familyName})
        addPart(text, *part);
    addValues(text, person.phoneNumbers);
    addValues(text, person.emailAddresses);
    addValues(text, person.postalAddresses);
    return sha1Hex(text);
}

std::string VCardFolderAddressBook::cardKey(const std::string& fileName, const std::string& fingerprint,
                                            std::size_t copy) {
    std::string key = "card:" + fileName + "#" + fingerprint;
    if (copy > 1) key += "~" + std::to_string(copy);
    return key;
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
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    recordIDs_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    for (std::size_t at = 0; at < text.size();) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const auto line = text.substr(at, end - at);
        at = end + 1;
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        long long id = 0;
        try {
            id = std::stoll(std::string(line.substr(0, tab)));
        } catch (const std::exception&) {
            continue;
        }
        if (id <= 0 || id > INT32_MAX) continue;
        const auto key = line.substr(tab + 1);
        recordIDs_[key.find('%') == std::string_view::npos ? std::string(key)
                                                           : unescapedKey(std::string(key))] =
            static_cast<std::int32_t>(id);
        if (id >= nextRecordID_)
            nextRecordID_ = static_cast<std::int32_t>(std::min<long long>(id + 1, INT32_MAX));
    }
}

void VCardFolderAddressBook::saveRecordIDs() const {
    // In the order of the keys, as a reader of the file expects it.
    std::vector<const std::pair<const std::string, std::int32_t>*> entries;
    entries.reserve(recordIDs_.size());
    for (const auto& entry : recordIDs_) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    std::string text;
    for (const auto* entry : entries)
        text += std::to_string(entry->second) + "\t" + escapedKey(entry->first) + "\n";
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
    return stampOfInfo(info);
}

std::optional<VCardFolderAddressBook::FileStamp> VCardFolderAddressBook::stampOf(int folder,
                                                                                 const char* name) {
    struct stat info {};
    if (::fstatat(folder, name, &info, 0) != 0) return std::nullopt;
    return stampOfInfo(info);
}

VCardFolderAddressBook::FileStamp VCardFolderAddressBook::stampOfInfo(const struct ::stat& info) {
    const auto nanoseconds = [](const struct timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
    };
    return FileStamp{static_cast<std::uintmax_t>(info.st_dev), static_cast<std::uintmax_t>(info.st_ino),
                     static_cast<std::uintmax_t>(info.st_size), nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim)};
}

std::optional<std::size_t> VCardFolderAddressBook::cardOf(const Entry& entry, const vcard::FileText& file) {
    const auto& cached = entry.cached();
    const auto personAt = [&](std::size_t k) -> std::optional<vcard::CardPerson> {
        if (k >= file.cards.size() || file.cards[k].cutShort) return std::nullopt;
        return vcard::readCard(file.cards[k].text);
    };
    if (startsWith(entry.key, "uid:")) {
        const std::string& uid = cached.person.uid;
        if (const auto there = personAt(cached.position); there && there->uid == uid) return cached.position;
        // Moved within its file: the first card with the UID is the one the
        // key names, as a pass gives keys.
        for (std::size_t k = 0; k < file.cards.size(); ++k)
            if (file.cards[k].text.find(uid) != std::string::npos)
                if (const auto person = personAt(k); person && person->uid == uid) return k;
        return std::nullopt;
    }
    const auto fingerprint = fingerprintOfCard(cached);
    if (const auto there = personAt(cached.position); there && fingerprintOf(*there) == fingerprint)
        return cached.position;
    // Elsewhere in the file: the one card that says what it said. Its text
    // unchanged is the quick way to it; every card read is the sure one.
    std::vector<std::size_t> found;
    for (std::size_t k = 0; k < file.cards.size(); ++k)
        if (!file.cards[k].cutShort && std::hash<std::string_view>{}(file.cards[k].text) == cached.textHash)
            if (const auto person = personAt(k); person && fingerprintOf(*person) == fingerprint)
                found.push_back(k);
    if (found.empty())
        for (std::size_t k = 0; k < file.cards.size(); ++k)
            if (const auto person = personAt(k); person && fingerprintOf(*person) == fingerprint)
                found.push_back(k);
    if (found.size() != 1) return std::nullopt;
    return found.front();
}

void VCardFolderAddressBook::readListedFiles(std::vector<Listed>& listed,
                                             const std::vector<ListedFolder>& folders,
                                             const std::unordered_map<std::string, CachedFilePtr>& cache) {
    // A first read of a large address book (or a sync that rewrote it) is
    // most of a load, and even an unchanged folder's stamps are one call
    // per file: the files are looked at, read and parsed on several threads.
    const std::size_t collections = folders.size();
    inShares(listed.size(), [&](std::size_t i) {
        Listed& file = listed[i];
        const auto& listedFolder = folders[file.collection];
        const auto& fileName = listedFolder.names[file.file];
        file.path.reserve(listedFolder.base.size() + fileName.size());
        file.path.append(listedFolder.base).append(fileName);
        file.name = listedFolder.prefix + fileName;
        // Found by its name in its collection's open folder: the path is not
        // looked up again for each file.
        const int folder = listedFolder.fd >= 0 ? listedFolder.fd : AT_FDCWD;
        const char* name = folder == AT_FDCWD ? file.path.c_str() : fileName.c_str();
        const auto cached = cache.find(file.path);
        if (cached != cache.end()) {
            const auto stamp = stampOf(folder, name);
            if (!stamp) return;  // gone since it was listed
            if (cached->second->stamp == *stamp) file.cards = cached->second;
        }
        if (!file.cards) {
            // What is left out is warned about once per version of its file,
            // by position only: card text never reaches the logs.
            file.cards = readFileOfCards(
                folder, name, file.path, [&](std::size_t card, std::size_t cards, const char* problem) {
                    if (cards <= 1)
                        LOG_WARN("Address book card {} of {} in collection {} of {} {}", file.file + 1,
                                 file.files, file.collection + 1, collections, problem);
                    else
                        LOG_WARN(
                            "Address book card {} of {} in file {} of {} in "
                            "collection {} of {} {}",
                            card + 1, cards, file.file + 1, file.files, file.collection + 1, collections,
                            problem);
                });
            if (!file.cards) return;  // gone since it was listed
        }
        file.present = true;
        // The keys the file alone gives. A UID names one card; whether an
        // earlier file has it too is for the pass to tell. A card without
        // one goes by its file and what it says.
        const auto& cards = file.cards->cards;
        file.keys.resize(cards.size());
        file.placeKeys.resize(cards.size());
        std::unordered_map<std::string_view, std::size_t> copies;
        for (std::size_t k = 0; k < cards.size(); ++k) {
            const auto& card = cards[k];
            if (!card.person.uid.empty()) {
                file.keys[k] = "uid:" + card.person.uid;
                continue;
            }
            file.keys[k] = cardKey(file.name, card.fingerprint, ++copies[card.fingerprint]);
            file.placeKeys[k] = placeKeyOf(file.name, card.position);
        }
    });
    std::erase_if(listed, [](const Listed& file) { return !file.present; });
}

std::vector<AddressBookPerson> VCardFolderAddressBook::scan() const {
    PELLAM_CHECK_ON_QUEUE(onQueue_, "a pass over the address book's cards");
    MutexLock scanLock(scanMutex_);
    // A card added from here on may come too late for the listings below,
    // of the collections (a new one made for it) and of their files.
    {
        MutexLock indexLock(indexMutex_);
        addedSinceListing_.clear();
    }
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

    // Each collection's folder stays open for the pass: its files are
    // listed, looked at and read through it.
    std::vector<ListedFolder> folders(collections.size());
    struct Closer {
        std::vector<ListedFolder>& folders;
        ~Closer() {
            for (const auto& folder : folders)
                if (folder.fd >= 0) ::close(folder.fd);
        }
    } closer{folders};
    std::size_t fileCount = 0;
    for (std::size_t c = 0; c < collections.size(); ++c) {
        auto& folder = folders[c];
        folder.fd = ::open(collections[c].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder.base = collections[c].string();
        if (!folder.base.empty() && folder.base.back() != '/') folder.base += '/';
        // A collection's name as a card without a UID is known by.
        if (c > 0) folder.prefix = collections[c].filename().string() + "/";
        if (DIR* dir = folder.fd >= 0 ? ::fdopendir(::dup(folder.fd)) : nullptr) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name(entry->d_name);
                if (!isCardFileName(name)) continue;
                // A link counts as the file it names.
                bool regular = entry->d_type == DT_REG;
                if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                    struct stat info {};
                    regular = ::fstatat(folder.fd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
                }
                if (regular) folder.names.emplace_back(name);
            }
            ::closedir(dir);
        }
        dispatch::sort(folder.names.begin(), folder.names.end(), std::less<>(), readingThreads());
        fileCount += folder.names.size();
    }
    std::vector<Listed> listed(fileCount);
    for (std::size_t c = 0, i = 0; c < folders.size(); ++c)
        for (std::size_t f = 0; f < folders[c].names.size(); ++f, ++i) {
            listed[i].collection = c;
            listed[i].file = f;
            listed[i].files = folders[c].names.size();
        }
    // The record ids are read while the cards are.
    dispatch::Group readingIDs;
    readingIDs.async(dispatch::Queue::global(), [this] {
        MutexLock idsLock(idsMutex_);
        loadRecordIDs();
    });
    readListedFiles(listed, folders, cache_);

    // Every usable card in folder order: its file and its place there. Its
    // key, and where its id was kept by place before cards without a UID
    // were known by what they say (taken over once), are its file's.
    struct Found {
        Listed* file;
        std::size_t card;
        std::string& key() const { return file->keys[card]; }
        const CachedCard& cached() const { return file->cards->cards[card]; }
    };
    std::vector<Found> found;
    std::vector<std::int32_t> ids;
    // The next pass's cache, and the index once the ids are known, are made
    // on other threads while this one goes on; whatever happens here, they
    // are done before what they read goes.
    std::unordered_map<std::string, CachedFilePtr> seen;
    std::unordered_map<std::int32_t, Entry> index;
    dispatch::Group indexing;
    struct WaitFor {
        dispatch::Group& group;
        ~WaitFor() { group.wait(); }
    } waitForIndexing{indexing};
    indexing.async(dispatch::Queue::global(), [&] {
        seen.reserve(listed.size());
        for (auto& file : listed) seen.emplace(std::move(file.path), file.cards);
    });
    std::size_t cardCount = 0;
    for (const auto& file : listed) cardCount += file.keys.size();
    found.reserve(cardCount);
    // The UIDs taken: an open table of the cards that hold them, by their
    // UIDs' hashes, half as large again as needed at least.
    std::size_t slots = 16;
    while (slots < cardCount + cardCount / 2) slots *= 2;
    std::vector<const CachedCard*> uidsTaken(slots, nullptr);
    const auto takeUID = [&](const CachedCard& card) {
        for (std::size_t slot = card.uidHash & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
            auto& taken = uidsTaken[slot];
            if (!taken) {
                taken = &card;
                return true;
            }
            if (taken->uidHash == card.uidHash && taken->person.uid == card.person.uid) return false;
        }
    };
    for (auto& file : listed) {
        // A second copy of a UID goes by its file and what it says.
        std::unordered_map<std::string, std::size_t> copies;
        for (std::size_t k = 0; k < file.keys.size(); ++k) {
            const auto& card = file.cards->cards[k];
            if (!card.person.uid.empty() && !takeUID(card)) {
                const auto fingerprint = fingerprintOfCard(card);
                file.keys[k] = cardKey(file.name, fingerprint, ++copies[fingerprint]);
                file.placeKeys[k] = placeKeyOf(file.name, card.position);
            }
            found.push_back({&file, k});
        }
    }

    ids.assign(found.size(), 0);
    readingIDs.wait();
    {
        MutexLock idsLock(idsMutex_);
        loadRecordIDs();
        // Most cards are known: looked up on several threads (the map only
        // read meanwhile), then the others given theirs in folder order.
        const auto* known = &recordIDs_;
        inShares(found.size(), [&](std::size_t i) {
            if (const auto id = known->find(found[i].key()); id != known->end()) ids[i] = id->second;
        });
        bool changed = false;
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (ids[i] != 0) continue;
            if (const auto& placeKey = found[i].file->placeKeys[found[i].card]; !placeKey.empty())
                if (auto old = recordIDs_.extract(placeKey)) {
                    ids[i] = recordIDs_[found[i].key()] = old.mapped();
                    changed = true;
                    continue;
                }
            ids[i] = recordIDFor(found[i].key());
            changed = changed || ids[i] != 0;
        }
        if (changed) saveRecordIDs();
    }
    indexing.async(dispatch::Queue::global(), [&] {
        index.reserve(found.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            if (ids[i] != 0)
                index.emplace(ids[i], Entry{found[i].file->cards, found[i].card, std::move(found[i].key())});
    });

    // By given name, then family name (as the address book compares names),
    // then record id; a card whose id could not be given is left out. The
    // names' first bytes, kept beside each card, settle most comparisons.
    struct SortKey {
        std::uint64_t given = 0, family = 0;
        const CachedCard* card = nullptr;
        std::int32_t id = 0;
        // Whether the prefixes hold the whole names (no longer than theirs).
        bool givenWhole = false, familyWhole = false;
    };
    std::vector<SortKey> keys;
    keys.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (ids[i] == 0) continue;
        const auto& card = found[i].cached();
        keys.push_back({card.givenPrefix, card.familyPrefix, &card, ids[i], card.foldedGiven.size() <= 8,
                        card.foldedFamily.size() <= 8});
    }
    dispatch::sort(
        keys.begin(), keys.end(),
        [](const SortKey& x, const SortKey& y) {
            if (x.given != y.given) return x.given < y.given;
            if (!(x.givenWhole && y.givenWhole))
                if (const int given = x.card->foldedGiven.compare(y.card->foldedGiven); given != 0)
                    return given < 0;
            if (x.family != y.family) return x.family < y.family;
            if (!(x.familyWhole && y.familyWhole))
                if (const int family = x.card->foldedFamily.compare(y.card->foldedFamily); family != 0)
                    return family < 0;
            return x.id < y.id;
        },
        readingThreads());
    const bool familyFirst = PersonNameOrder::familyNameFirst();
    std::vector<AddressBookPerson> people(keys.size());
    inShares(keys.size(), [&](std::size_t k) {
        people[k] = keys[k].card->person.asPerson(familyFirst);
        people[k].recordID = keys[k].id;
    });
    indexing.wait();
    cache_.swap(seen);
    {
        MutexLock indexLock(indexMutex_);
        for (const auto& [id, entry] : addedSinceListing_) index.try_emplace(id, entry);
        index_.swap(index);
        indexBuilt_ = true;
    }
    // What the last pass held, and this pass's lists of files and keys, go
    // off the caller's way: a large address book's take a while to free.
    discardLater(std::move(seen), std::move(index), std::move(listed));
    return people;
}

VCardFolderAddressBook::CachedFilePtr VCardFolderAddressBook::readFileOfCards(
    int folder, const char* name, const std::string& path,
    const std::function<void(std::size_t card, std::size_t cards, const char* problem)>& warn) {
    auto file = std::make_shared<CachedFile>();
    file->path = path;
    // Not blocking: a file that became a pipe since it was listed is read
    // as unreadable, not waited on.
    const FileDescriptor opened(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (opened.fd < 0 || ::fstat(opened.fd, &info) != 0) {
        const auto stamp = stampOf(folder, name);
        if (!stamp) return nullptr;  // gone since it was listed
        file->stamp = *stamp;
        warn(0, 1, "left out: unreadable");
        return file;
    }
    file->stamp = stampOfInfo(info);
    if (file->stamp.size > kMaxFileBytes) {
        warn(0, 1, "left out: larger than the limit");
        return file;
    }
    if (S_ISDIR(info.st_mode)) {
        warn(0, 1, "left out: unreadable");
        return file;
    }
    // As much as its stamp says it holds, usually in one call. A file that
    // grew since is read as it was stamped: its change comes with the next
    // pass, which sees another stamp; one that shrank ends where it ends.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(opened.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            warn(0, 1, "left out: unreadable");
            return file;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    const auto cards = vcard::cardsOfFile(std::move(bytes));
    if (cards.cards.empty()) {
        warn(0, 1, "left out: not a vCard");
        return file;
    }
    const std::size_t count = cards.cards.size();
    file->cards.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto& card = cards.cards[k];
        if (card.cutShort) {
            warn(k, count, "left out: cut short");
        } else if (auto person = vcard::readCard(card.text)) {
            if (card.oversized)
                warn(k, count, "read without its large values: larger than a card is read whole");
            file->cards.push_back(cachedCard(k, std::move(*person), card.text));
            file->cards.back().writable = !card.oversized;
        } else {
            warn(k, count,
                 card.oversized ? "left out: larger than a card is read whole" : "left out: not a vCard");
        }
    }
    return file;
}

VCardFolderAddressBook::CachedCard VCardFolderAddressBook::cachedCard(std::size_t position,
                                                                      vcard::CardPerson person,
                                                                      const std::string& text) {
    CachedCard card;
    card.position = position;
    // A card with a UID is known by it; what it says is needed only for a
    // second copy of the UID, and worked out then.
    if (person.uid.empty()) card.fingerprint = fingerprintOf(person);
    card.textHash = std::hash<std::string_view>{}(text);
    card.person = std::move(person);
    if (!card.person.uid.empty()) card.uidHash = std::hash<std::string_view>{}(card.person.uid);
    card.foldedGiven = folded(card.person.givenName);
    card.foldedFamily = folded(card.person.familyName);
    card.givenPrefix = orderPrefix(card.foldedGiven);
    card.familyPrefix = orderPrefix(card.foldedFamily);
    return card;
}

std::string VCardFolderAddressBook::fingerprintOfCard(const CachedCard& card) {
    return card.fingerprint.empty() ? fingerprintOf(card.person) : card.fingerprint;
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
    // No pass yet. The main thread never waits for one: it hears when it
    // is done, as of any change.
    if (dispatch::isMainThread()) {
        const_cast<VCardFolderAddressBook*>(this)->rescanSoon();
        return std::nullopt;
    }
    queue()->sync([this] { scan(); });
    MutexLock lock(indexMutex_);
    const auto found = index_.find(recordID);
    if (found == index_.end()) return std::nullopt;
    return found->second;
}

void VCardFolderAddressBook::remember(std::int32_t recordID, const Entry& was, const std::string& path,
                                      std::size_t position, vcard::CardPerson person, const std::string& text,
                                      bool added) const {
    const auto stamp = stampOf(path);
    auto file = std::make_shared<CachedFile>();
    file->path = path;
    file->stamp = stamp.value_or(FileStamp{});
    file->cards.push_back(cachedCard(position, std::move(person), text));
    std::string key = was.key;
    const bool byUID = startsWith(key, "uid:");
    const auto fingerprint = byUID ? std::string() : fingerprintOfCard(file->cards.front());
    if (!byUID && fingerprint != fingerprintOfCard(was.cached())) {
        // Known by what it says, which the edit changed: its id goes with it.
        const auto hash = key.rfind('#');
        const std::string fileName = key.substr(5, hash == std::string::npos ? 0 : hash - 5);
        MutexLock idsLock(idsMutex_);
        loadRecordIDs();
        // A key another card holds now is taken; one only a card gone long
        // ago held is free again.
        const auto inUse = [&](const std::string& candidate) {
            MutexLock lock(indexMutex_);
            return std::any_of(index_.begin(), index_.end(), [&](const auto& entry) {
                return entry.first != recordID && entry.second.key == candidate;
            });
        };
        std::size_t copy = 1;
        while (inUse(cardKey(fileName, fingerprint, copy))) ++copy;
        key = cardKey(fileName, fingerprint, copy);
        recordIDs_.erase(was.key);
        recordIDs_[key] = recordID;
        saveRecordIDs();
    }
    MutexLock lock(indexMutex_);
    Entry entry{std::move(file), 0, std::move(key)};
    if (added) addedSinceListing_[recordID] = entry;
    // Before the first pass the pass finds it.
    if (indexBuilt_) index_[recordID] = std::move(entry);
}

void VCardFolderAddressBook::forget(std::int32_t recordID) const {
    MutexLock lock(indexMutex_);
    index_.erase(recordID);
}

std::vector<AddressBookPerson> VCardFolderAddressBook::allPeople() const {
    if (authorizationStatus() != AddressBookAuthorizationStatus::Authorized) return {};
    std::vector<AddressBookPerson> people;
    queue()->sync([&] { people = scan(); });
    return people;
}

std::optional<AddressBookPerson> VCardFolderAddressBook::personWithRecordID(std::int32_t recordID) const {
    if (authorizationStatus() != AddressBookAuthorizationStatus::Authorized) return std::nullopt;
    const auto entry = entryFor(recordID);
    if (!entry) return std::nullopt;
    // As the last pass (or this object's last write) read it: a card changed
    // since is read by the pass its change notice brings.
    AddressBookPerson person = entry->cached().person.asPerson(PersonNameOrder::familyNameFirst());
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
        MutexLock addLock(addMutex_);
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
        if (auto read = vcard::readCard(text))
            remember(id, Entry{nullptr, 0, "uid:" + std::string(uid.get())}, path->string(), 0,
                     std::move(*read), text, true);
    }
    observers_.notifyOnMainQueue();
    return id;
}

Result<void> VCardFolderAddressBook::updatePerson(std::int32_t recordID, const AddressBookPerson& shown,
                                                  const AddressBookPersonFields& fields) {
    if (authorizationStatus() != AddressBookAuthorizationStatus::Authorized) return noAccess();
    Result<void> written;
    queue()->sync([&] { written = writeEdit(recordID, shown, fields); });
    // Told also of an edit refused for a change made elsewhere: the card as
    // it is now may differ from what the observers show.
    if (written.ok() || written.error().code == kAddressBookChangedElsewhere ||
        written.error().code == kAddressBookKeptChanging)
        observers_.notifyOnMainQueue();
    return written;
}

Result<void> VCardFolderAddressBook::writeEdit(std::int32_t recordID, const AddressBookPerson& shown,
                                               const AddressBookPersonFields& fields) {
    PELLAM_CHECK_ON_QUEUE(onQueue_, "writing a card");
    auto entry = entryFor(recordID);
    if (!entry) return Error{kErrorDomain, 2, "no such person"};
    // Nothing changed: nothing to write, also on a card that cannot be.
    if (vcard::editChangesNothing(shown, fields)) return {};
    const bool familyFirst = PersonNameOrder::familyNameFirst();
    bool passed = false;
    // A card known by its UID that is no longer where the last pass saw it
    // was moved by another program (its file renamed, or moved to another
    // collection, or the card put in another file): a pass finds it, once.
    const auto findMoved = [&]() -> std::optional<Error> {
        if (!startsWith(entry->key, "uid:") || passed) return Error{kErrorDomain, 2, "no such person"};
        passed = true;
        scan();
        entry = entryFor(recordID);
        if (!entry) return Error{kErrorDomain, 2, "no such person"};
        return std::nullopt;
    };
    // A file changed between its read and the rename of the new one over
    // it is read again and the edit applied anew, a few times at most.
    constexpr int kAttempts = 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!entry->cached().writable)
            return Error{kErrorDomain, kAddressBookCardTooLarge, "the card is too large to be written"};
        const std::string path = entry->file->path;
        // A link (a sync tool's copy) is written through: the link stays,
        // the file it names gets the card.
        std::error_code ec;
        fs::path target = path;
        if (fs::is_symlink(target, ec)) {
            target = fs::canonical(path, ec);
            if (ec) return Error{kErrorDomain, 2, "the card's link names no file"};
        }
        const auto before = stampOf(target);
        if (!before) {
            if (auto gone = findMoved()) return *gone;
            continue;
        }
        auto file = readCards(target);
        if (stampOf(target) != before) continue;  // written or moved meanwhile
        if (!file.ok()) return file.error();
        const auto card = cardOf(*entry, *file);
        if (!card) {
            if (startsWith(entry->key, "uid:")) {
                if (auto gone = findMoved()) return *gone;
                continue;
            }
            // No longer what was shown, and not found once elsewhere in its
            // file: which card it is now cannot be told.
            forget(recordID);
            return Error{kErrorDomain, kAddressBookChangedElsewhere, "the card was changed elsewhere"};
        }
        const auto& place = file->cards[*card];
        if (place.oversized)
            return Error{kErrorDomain, kAddressBookCardTooLarge, "the card is too large to be written"};
        if (place.cutShort) return Error{kErrorDomain, 2, "the card can no longer be read"};
        auto edited = vcard::editedCard(vcard::cardSource(*file, *card), shown, fields, familyFirst);
        if (!edited.ok()) {
            // Shown again as it is now.
            if (edited.error().code == kAddressBookChangedElsewhere)
                if (auto now = vcard::readCard(place.text))
                    remember(recordID, *entry, path, *card, std::move(*now), place.text);
            // The reason is the check's, never the card's text.
            if (edited.error().code != kAddressBookChangedElsewhere)
                LOG_WARN("An edit of an address book card was refused: {}", edited.error().description);
            return edited.error();
        }
        const std::string bytes = vcard::fileWithCardReplaced(*file, *card, *edited);
        const auto after = vcard::cardsOfFile(bytes);
        const char* wrong = wrongFile(*file, *card, bytes, after);
        auto person = wrong ? std::nullopt : vcard::readCard(after.cards[*card].text);
        if (!person) {
            if (!wrong) wrong = "the edited card would not be read";
            LOG_WARN("An edit of an address book card was refused: {}", wrong);
            return Error{
                kErrorDomain, kAddressBookEditRefused,
                std::string("the card cannot be edited without changing what was not edited: ") + wrong};
        }

        const auto perms = fs::status(target, ec).permissions();
        auto writer = AtomicFileWriter::create(target, ec ? kOwnerReadWrite : perms);
        if (!writer.ok()) return writer.error();
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        if (auto put = writer->write(std::span<const std::uint8_t>(data, bytes.size())); !put.ok())
            return put.error();
        if (auto synced = writer->sync(); !synced.ok()) return synced.error();
        // The last look, after the flush (which may take seconds on a slow
        // disk) and just before the rename: another program's write since
        // the read would be lost under this one.
        if (stampOf(target) != before) continue;
        // The rename of a file the watcher sees is no outside change; a
        // link's file may lie where it does not look.
        const bool watched = target == fs::path(path);
        if (watcher_ && watched) watcher_->expectOwnWrite(path);
        if (auto committed = writer->commit(); !committed.ok()) {
            if (watcher_ && watched) watcher_->forgetOwnWrite(path);
            return committed.error();
        }
        // The person as written, at once: the next pass reads the file again.
        remember(recordID, *entry, path, *card, std::move(*person), after.cards[*card].text);
        return {};
    }
    return Error{kErrorDomain, kAddressBookKeptChanging, "the card's file kept changing"};
}

AddressBook::Token VCardFolderAddressBook::addChangeObserver(ChangeObserver observer) {
    return observers_.add(std::move(observer));
}

void VCardFolderAddressBook::removeChangeObserver(Token token) {
    observers_.remove(token);
}

}  // namespace pellam::device
