/*
 * Merges the device's address book with the mail service's contacts into one immutable list
 * indexed by e-mail address, and answers look-ups from it. A writer puts its input into the shared
 * state under the mutex and raises a generation number. A rebuild on a serial queue reads both
 * inputs, merges them and publishes the result under the generation it started from, so a reader
 * tells a current result by comparing two numbers. Observers, the delegate and the fetcher are
 * called with the mutex released, because they may call back into the repository.
 */
#include "Contacts/ZPContactRepository.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_set>

#include "Common/TextUtilities.h"
#include "Common/ZPStopWatch.h"
#include "Contacts/ZPAddressBookLoader.h"
#include "platform/dispatch/Apply.h"
#include "platform/dispatch/Mutex.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace pellam {

// Owned through a shared_ptr so that blocks queued from here can hold it weakly: one that runs
// after the repository is gone locks nothing and returns. weak_from_this() depends on that
// ownership; for a State not held by a shared_ptr it would be empty and the queued blocks would do
// nothing.
struct ZPContactRepository::State : std::enable_shared_from_this<ZPContactRepository::State> {
    dispatch::QueuePtr rebuildQueue = dispatch::Queue::createSerial(kContactRepositoryQueueLabel);

    mutable Mutex mutex;
    std::shared_ptr<device::AddressBook> addressBook GUARDED_BY(mutex);
    // Every change moves `generation` on, every change of the device's cards
    // `nabGeneration` too; a list built from an older one is stale.
    std::uint64_t generation GUARDED_BY(mutex) = 1;
    std::uint64_t nabGeneration GUARDED_BY(mutex) = 1;
    ZPContactSnapshotPtr snapshot GUARDED_BY(mutex);
    // Zero is below the 1 that `generation` starts from, so nothing counts as current before the
    // first build.
    std::uint64_t snapshotGeneration GUARDED_BY(mutex) = 0;
    std::shared_ptr<const std::vector<ZPContactPtr>> nabContacts GUARDED_BY(mutex);
    std::uint64_t nabContactsGeneration GUARDED_BY(mutex) = 0;
    std::shared_ptr<const ZPZorvelContacts> zorvel GUARDED_BY(mutex) =
        std::make_shared<const ZPZorvelContacts>();
    AccountPtr account GUARDED_BY(mutex);
    // The number of the newest sync pass started, of the newest that handed
    // over, and of the newest started before the last clear().
    std::uint64_t zorvelPass GUARDED_BY(mutex) = 0;
    std::uint64_t handedPass GUARDED_BY(mutex) = 0;
    std::uint64_t clearedPass GUARDED_BY(mutex) = 0;
    // The generation clear() moved on to: what was built from an older one
    // holds a signed-out user's contacts.
    std::uint64_t clearedGeneration GUARDED_BY(mutex) = 0;
    bool rebuildQueued GUARDED_BY(mutex) = false;
    // Each callback has a shared_ptr of its own, so that a round of notices can hold it weakly and
    // skip it once it is removed.
    std::map<SnapshotObserverToken, std::shared_ptr<SnapshotObserver>> snapshotObservers GUARDED_BY(mutex);
    SnapshotObserverToken nextObserverToken GUARDED_BY(mutex) = 1;
    ZorvelContactFetcher fetcher GUARDED_BY(mutex);
    std::weak_ptr<ContactRepositoryDelegate> refreshDelegate GUARDED_BY(mutex);
    // Kept only to be compared, never dereferenced. The weak pointer can't serve for that: it has
    // already expired when a holder gives up the slot from its own destructor.
    const ContactRepositoryDelegate* refreshDelegateHolder GUARDED_BY(mutex) = nullptr;

    bool snapshotIsFresh() const REQUIRES(mutex) { return snapshot && snapshotGeneration == generation; }
    bool nabIsFresh() const REQUIRES(mutex) { return nabContacts && nabContactsGeneration == nabGeneration; }

    // With passes 1 and 2 under way, 2 handing over first sets handedPass to 2 and 1 is then
    // refused; if 1 comes first, 2 is still accepted after it. The comparisons are strict, so a
    // pass hands over once at most. Both marks start at 0 and passes at 1, so the first pass gets
    // through.
    bool mayHandOver(std::uint64_t pass) const REQUIRES(mutex) {
        return pass > clearedPass && pass > handedPass;
    }

    // A change: the merged lists are stale, and rebuilt at once while
    // someone shows them.
    void markStale(bool nabToo) EXCLUDES(mutex) {
        bool observed = false;
        {
            MutexLock lock(mutex);
            ++generation;
            if (nabToo) ++nabGeneration;
            observed = !snapshotObservers.empty();
        }
        // After the lock's scope, because requestRebuild() takes the same mutex. With no observer
        // nothing is built here, and the cost waits for the next read.
        if (observed) requestRebuild();
    }

    // One rebuild queued at a time; a change during it queues the next.
    void requestRebuild() EXCLUDES(mutex) {
        {
            MutexLock lock(mutex);
            if (rebuildQueued) return;
            rebuildQueued = true;
        }
        rebuildQueue->async([weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) return;
            {
                MutexLock lock(self->mutex);
                // Lowered before the rebuild starts, not after it: a change that comes while the
                // lists are being merged then finds the flag down and queues another round.
                // Lowered afterwards, that change would be dropped and the observers would keep a
                // stale list.
                self->rebuildQueued = false;
            }
            self->rebuild();
        });
    }

    void tellSnapshotObservers() {
        dispatch::Queue::main()->async([weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) return;
            std::vector<std::weak_ptr<SnapshotObserver>> observers;
            {
                // Only weak copies are taken under the mutex; the callbacks run after it is
                // released, so an observer may read the repository or remove itself or another.
                // The pointer locked for each call keeps that callback alive until it returns,
                // even if it removes itself.
                MutexLock lock(self->mutex);
                for (const auto& [token, observer] : self->snapshotObservers) observers.push_back(observer);
            }
            // One removed meanwhile hears nothing.
            for (const auto& weakObserver : observers)
                if (const auto observer = weakObserver.lock()) (*observer)();
        });
    }

    // Tells the delegate that holds the slot when the main queue gets to it.
    static void tellRefreshDelegate(const std::shared_ptr<State>& state) {
        dispatch::Queue::main()->async([weak = std::weak_ptr<State>(state)] {
            const auto self = weak.lock();
            if (!self) return;
            std::shared_ptr<ContactRepositoryDelegate> delegate;
            {
                // The slot is read when the block runs, not when it is queued, so a delegate that
                // took over in between is the one told. The shared_ptr keeps it alive through the
                // call, which is made without the mutex.
                MutexLock lock(self->mutex);
                delegate = self->refreshDelegate.lock();
            }
            if (delegate) delegate->refreshContactsForZorvelAddressBookChange();
        });
    }

    // On the rebuild queue. The device list is read outside the mutex, so
    // hand-overs and reads go on meanwhile; what changed during the rebuild
    // leaves its result stale for the next read.
    std::shared_ptr<const std::vector<ZPContactPtr>> loadNabContacts() EXCLUDES(mutex) {
        std::shared_ptr<device::AddressBook> book;
        std::uint64_t loading = 0;
        {
            MutexLock lock(mutex);
            if (nabIsFresh()) return nabContacts;
            book = addressBook;
            loading = nabGeneration;
        }
        auto loaded = ZPAddressBookLoader(book).contactsFromAddressBook();
        auto list = std::make_shared<const std::vector<ZPContactPtr>>(std::move(loaded));
        MutexLock lock(mutex);
        // The list is kept only if no device change came during the load. If loading began at
        // nabGeneration 3 and a change made it 4, the caller still gets this list, but it isn't
        // stored, and the next call reads the address book again.
        if (nabGeneration == loading) {
            nabContacts = list;
            nabContactsGeneration = loading;
        }
        return list;
    }

    // Must run on the rebuild queue, whose serial order keeps two rebuilds apart. It returns the
    // present snapshot if an earlier block has already made it current, and tells the observers
    // only when it publishes a new one.
    ZPContactSnapshotPtr rebuild() EXCLUDES(mutex) {
        for (;;) {
            std::uint64_t building = 0;
            std::shared_ptr<const ZPZorvelContacts> service;
            {
                MutexLock lock(mutex);
                if (snapshotIsFresh()) return snapshot;
                // The number and the service list are taken under one lock. A change after this
                // point leaves `generation` above `building`, so the result is published but still
                // counts as stale. For example, a build started at 5 while a hand-over moves on to
                // 6 is stored as 5, and the next read rebuilds.
                building = generation;
                service = zorvel;
            }
            const auto nab = loadNabContacts();
            auto built = std::make_shared<const ZPContactSnapshot>(merge(*nab, *service));
            {
                MutexLock lock(mutex);
                // Built from the contacts of a user who signed out meanwhile:
                // never shown; built again from what is there now.
                if (building < clearedGeneration) continue;
                // Only one rebuild runs at a time, so this never replaces a newer one.
                snapshot = built;
                snapshotGeneration = building;
            }
            tellSnapshotObservers();
            return built;
        }
    }
};

namespace {

// Names compare as the user's locale sorts them, ignoring letter case but
// not accents.
class CompositeNameComparator {
  public:
    CompositeNameComparator() {
        UErrorCode status = U_ZERO_ERROR;
        // The user's language; never ICU's POSIX locale, whose order puts
        // every capital before every small letter.
        const auto language = Bundle::preferredLanguage().value_or("en");
        collator_.reset(icu::Collator::createInstance(icu::Locale::forLanguageTag(language, status), status));
        // Without a collator for the language, compare() falls back to lower-cased text, so a
        // failure here costs the locale's order but not the merge.
        if (U_FAILURE(status)) collator_.reset();
        if (collator_) collator_->setStrength(icu::Collator::SECONDARY);
    }

    int compare(const std::string& a, const std::string& b) const {
        if (!collator_) {
            // Compares bytes after lower-casing, so names that differ only in case are still
            // equal, as they are with the collator, but accented letters sort after z.
            const auto la = zp_lowercase(a), lb = zp_lowercase(b);
            return la < lb ? -1 : (la == lb ? 0 : 1);
        }
        UErrorCode status = U_ZERO_ERROR;
        const auto result =
            collator_->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                                   icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
        return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
    }

  private:
    std::unique_ptr<icu::Collator> collator_;
};

// The device contact with the service contact's addresses it lacks, as a new
// contact: the device list stays as the address book gave it.
ZPContactPtr absorb(const ZPContact& nab, const ZPContact& service) {
    ZPContact merged = nab;
    merged.setIsZorvelContact(true);
    std::unordered_set<std::string> texts;
    for (const auto& address : nab.emailAddresses()) texts.insert(address.displayEmailAddress());
    auto addresses = nab.emailAddresses();
    for (const auto& address : service.emailAddresses()) {
        if (texts.count(address.displayEmailAddress())) continue;
        addresses.push_back(address);
        merged.setHasZorvelDataNotPresentInNAB(true);
    }
    merged.setEmailAddresses(std::move(addresses));
    return std::make_shared<const ZPContact>(std::move(merged));
}

// Whether lower-casing leaves the address as it is: plain ASCII without
// capitals (most addresses), or any other text that lower-cases to itself.
bool isLowerCase(std::string_view address) {
    bool ascii = true;
    for (const char c : address) {
        if (c >= 'A' && c <= 'Z') return false;
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    }
    return ascii || zp_lowercase(address) == address;
}

}  // namespace

ZPContactsByEmailAddress::ZPContactsByEmailAddress(const std::vector<ZPContactPtr>& contacts) {
    // Each address in a contact of its own somewhere in memory: their keys
    // (the address itself where it is lower-case already, as most are) and
    // hashes are worked out on several threads first.
    std::vector<std::size_t> firstAddress(contacts.size() + 1, 0);
    // Running totals give each contact its own range of `keys`: contacts with 2, 0 and 3 addresses
    // start at 0, 2 and 2, and the last total, 5, is the size. The threads below therefore write
    // to separate elements and need no lock.
    for (std::size_t c = 0; c < contacts.size(); ++c)
        firstAddress[c + 1] = firstAddress[c] + contacts[c]->emailAddresses().size();
    struct Key {
        std::string_view text;
        std::size_t hash = 0;
        std::size_t holder = 0;
        bool lowerCase = true;
    };
    std::vector<Key> keys(firstAddress.back());
    const std::hash<std::string_view> hash;
    dispatch::apply(contacts.size(), dispatch::applyThreads(), [&](std::size_t c) {
        std::size_t a = firstAddress[c];
        for (const auto& address : contacts[c]->emailAddresses()) {
            auto& key = keys[a++];
            key.text = address.displayEmailAddress();
            key.holder = c;
            key.lowerCase = isLowerCase(key.text);
            if (key.lowerCase) key.hash = hash(key.text);
        }
    });
    // A deque, because adding to its end never moves the strings already there, and the keys are
    // views of them; a vector that grew would leave those views dangling. Filled on one thread,
    // since all the keys share it.
    auto lowered = std::make_shared<std::deque<std::string>>();
    for (auto& key : keys)
        if (!key.lowerCase) {
            key.text = lowered->emplace_back(zp_lowercase(key.text));
            key.hash = hash(key.text);
        }
    // Kept with the maps for as long as they live. Copies of the index share the strings, so their
    // keys stay valid too.
    lowered_ = std::move(lowered);

    // Then each map takes the addresses whose hashes fall to it, in order.
    constexpr std::size_t kAddressesPerMap = 2048;
    // One map for every 2048 addresses, but at least one and at most one per thread: 20,000
    // addresses give 9 maps, or 8 where there are 8 threads. The lower bound also keeps the modulo
    // below from dividing by zero.
    maps_.resize(std::clamp<std::size_t>(keys.size() / kAddressesPerMap, 1, dispatch::applyThreads()));
    // Each thread goes through all the keys but writes only its own map, so no lock is needed and
    // the holders keep the contacts' order. find() must choose the map by the same hash and
    // modulo, or it would look in the wrong one.
    dispatch::applyEach(maps_.size(), [&](std::size_t m) {
        auto& map = maps_[m];
        map.reserve(keys.size() / maps_.size() + 1);
        for (const auto& key : keys) {
            if (key.hash % maps_.size() != m) continue;
            // try_emplace keeps the key already there, whose text belongs to the first contact
            // holding the address or to `lowered_`. That contact is also the first holder, so the
            // entry itself keeps its text alive.
            auto& holders = map.try_emplace(ZPEmailAddressKey(key.text, key.hash)).first->second;
            // A contact's addresses lie next to each other in `keys`, so comparing with the last
            // holder is enough to list it once when two of its addresses lower-case to the same
            // text.
            if (holders.empty() || holders.back() != contacts[key.holder])
                holders.push_back(contacts[key.holder]);
        }
    });
}

const ZPContactsByEmailAddress::Holders* ZPContactsByEmailAddress::find(
    const ZPEmailAddressKey& address) const {
    // A default-constructed index has no maps, and the modulo below would divide by zero.
    if (maps_.empty()) return nullptr;
    const auto& map = maps_[address.hash % maps_.size()];
    const auto found = map.find(address);
    return found == map.end() ? nullptr : &found->second;
}

const ZPContactsByEmailAddress::Holders& ZPContactsByEmailAddress::at(
    const ZPEmailAddressKey& address) const {
    if (const auto* holders = find(address)) return *holders;
    throw std::out_of_range("no contact holds the address");
}

// Walks both lists side by side and takes the smaller name first. Neither list is sorted here, so
// the result is in name order only as far as the inputs are. A device contact takes in the service
// contact that shares an address with it, wherever that one stands. With device Ann, Zoe and
// service Bob, Cid, where Zoe has Bob's address, the walk gives Ann, Bob, Cid, Zoe; Bob's slot is
// then emptied, leaving Ann, Cid, Zoe.
ZPContactSnapshot ZPContactRepository::merge(const std::vector<ZPContactPtr>& nabContacts,
                                             const ZPZorvelContacts& zorvel) {
    const auto& service = zorvel.contacts;
    // Null entries are service contacts a later device contact took in.
    std::vector<ZPContactPtr> walked;
    walked.reserve(nabContacts.size() + service.size());
    // Both are keyed by the object's address, so the contacts in `byEmailAddress` must be the very
    // objects in `contacts`. An equal copy would not be recognised, and the person would be listed
    // twice.
    std::unordered_map<const ZPContact*, std::size_t> slotOf;
    std::unordered_set<const ZPContact*> absorbed;
    const CompositeNameComparator names;

    std::size_t i = 0, j = 0;
    while (i < nabContacts.size() || j < service.size()) {
        if (i == nabContacts.size()) {
            // No device contact is left to take one in, so the rest are appended without noting
            // their slots.
            for (; j < service.size(); ++j)
                if (!absorbed.count(service[j].get())) walked.push_back(service[j]);
            break;
        }
        const auto& nab = nabContacts[i];
        const ZPContact* head = j < service.size() ? service[j].get() : nullptr;
        if (head && names.compare(nab->compositeName(), head->compositeName()) > 0) {
            if (!absorbed.count(head)) {
                slotOf[head] = walked.size();
                walked.push_back(service[j]);
            }
            ++j;
            continue;
        }
        ZPContactPtr taken;
        // The first address with a hit decides, so a device contact takes in one service contact
        // at most. Two device contacts may take in the same one; emptying its slot or noting it as
        // absorbed a second time changes nothing.
        if (!zorvel.byEmailAddress.empty())
            for (const auto& address : nab->emailAddresses()) {
                const auto hit = zorvel.byEmailAddress.find(zp_lowercase(address.displayEmailAddress()));
                if (hit != zorvel.byEmailAddress.end() && hit->second) {
                    taken = hit->second;
                    break;
                }
            }
        if (!taken) {
            walked.push_back(nab);
        } else {
            walked.push_back(absorb(*nab, *taken));
            // A service contact already walked has its slot emptied rather than erased, which
            // would shift the positions in `slotOf`. One still ahead is noted instead, and skipped
            // when the walk reaches it.
            if (const auto slot = slotOf.find(taken.get()); slot != slotOf.end())
                walked[slot->second] = nullptr;
            else
                absorbed.insert(taken.get());
        }
        // A service contact whose name equals this one's stays at the head:
        // it lands after the device contacts of that name unless one of them
        // takes it in.
        ++i;
    }

    ZPContactSnapshot merged;
    merged.contacts.reserve(walked.size());
    for (auto& contact : walked) {
        if (!contact) continue;
        // Copied to this list before the pointer is moved into `contacts` below, which leaves
        // `contact` null.
        if (!contact->emailAddresses().empty()) merged.contactsWithEmailAddresses.push_back(contact);
        merged.contacts.push_back(std::move(contact));
    }

    merged.contactsByEmailAddress = ZPContactsByEmailAddress(merged.contactsWithEmailAddresses);
    return merged;
}

ZPContactRepository& ZPContactRepository::sharedInstance() {
    // Constructed at the first call, and only once even if several threads make it together.
    static ZPContactRepository repository;
    return repository;
}

ZPContactRepository::ZPContactRepository() : state_(std::make_shared<State>()) {}

ZPContactRepository::~ZPContactRepository() {
    // The observer's delegate is this object, so it is detached before anything else is torn down.
    if (addressBookObserver_) addressBookObserver_->setDelegate(nullptr);
    // A large address book's contacts take a while to free, and nobody waits
    // for that: they go on a background thread.
    ZPContactSnapshotPtr snapshot;
    std::shared_ptr<const std::vector<ZPContactPtr>> nab;
    {
        MutexLock lock(state_->mutex);
        // Moved out under the mutex, and released on the other thread only as far as this was the
        // last reference; a reader that still holds the snapshot keeps it alive.
        snapshot = std::move(state_->snapshot);
        nab = std::move(state_->nabContacts);
    }
    if (snapshot || nab)
        dispatch::Queue::global(dispatch::Priority::Background)
            ->async([snapshot = std::move(snapshot), nab = std::move(nab)]() mutable {
                snapshot.reset();
                nab.reset();
            });
}

void ZPContactRepository::setAddressBook(std::shared_ptr<device::AddressBook> addressBook) {
    PELLAM_CHECK_ON_QUEUE(main_, "the contact repository's address-book observer");
    if (addressBookObserver_) addressBookObserver_->setDelegate(nullptr);
    // Gets a copy of the pointer, because the state takes the original below.
    addressBookObserver_ = std::make_unique<ZPAddressBookObserver>(addressBook);
    addressBookObserver_->setDelegate(this);
    {
        MutexLock lock(state_->mutex);
        state_->addressBook = std::move(addressBook);
    }
    // Comes after the new book is in place. Raised first, the number could be picked up by a
    // rebuild that still reads the old book, whose list would then pass for current.
    state_->markStale(true);
}

ZPContactSnapshotPtr ZPContactRepository::currentSnapshot() {
    // One shared empty snapshot, so callers never have to check for null, neither before the first
    // build nor after clear().
    static const auto none = std::make_shared<const ZPContactSnapshot>();
    ZPContactSnapshotPtr current;
    bool fresh = false;
    {
        MutexLock lock(state_->mutex);
        current = state_->snapshot;
        fresh = state_->snapshotIsFresh();
    }
    if (!fresh) state_->requestRebuild();
    return current ? current : none;
}

ZPContactRepository::SnapshotObserverToken ZPContactRepository::addSnapshotObserver(
    SnapshotObserver observer) {
    MutexLock lock(state_->mutex);
    // Tokens count up from 1 and are not reused, so a token already removed can't take away a
    // later observer, and 0 is never handed out.
    const auto token = state_->nextObserverToken++;
    state_->snapshotObservers[token] = std::make_shared<SnapshotObserver>(std::move(observer));
    return token;
}

void ZPContactRepository::removeSnapshotObserver(SnapshotObserverToken token) {
    // Declared before the lock so that it is destroyed after it: the callback's captures are freed
    // with the mutex released, and a destructor among them may call the repository.
    std::shared_ptr<SnapshotObserver> removed;
    MutexLock lock(state_->mutex);
    if (const auto found = state_->snapshotObservers.find(token); found != state_->snapshotObservers.end()) {
        removed = std::move(found->second);
        state_->snapshotObservers.erase(found);
    }
}

ZPContactSnapshotPtr ZPContactRepository::snapshot() {
    {
        MutexLock lock(state_->mutex);
        if (state_->snapshotIsFresh()) return state_->snapshot;
    }
    ZPContactSnapshotPtr built;
    // Waits behind any rebuild already queued. If that one made the snapshot current, rebuild()
    // returns it without merging again. The capture by reference holds because the call doesn't
    // return before the block has run.
    state_->rebuildQueue->sync([&] { built = state_->rebuild(); });
    return built;
}

std::shared_ptr<const std::vector<ZPContactPtr>> ZPContactRepository::nabContacts() {
    std::shared_ptr<const std::vector<ZPContactPtr>> loaded;
    state_->rebuildQueue->sync([&] { loaded = state_->loadNabContacts(); });
    return loaded;
}

std::shared_ptr<const ZPZorvelContacts> ZPContactRepository::zorvelContacts() const {
    MutexLock lock(state_->mutex);
    return state_->zorvel;
}

bool ZPContactRepository::isStale() const {
    MutexLock lock(state_->mutex);
    return !state_->snapshotIsFresh();
}

bool ZPContactRepository::isNABStale() const {
    MutexLock lock(state_->mutex);
    return !state_->nabIsFresh();
}

void ZPContactRepository::setZorvelContacts(
    std::vector<ZPContactPtr> contacts,
    std::unordered_map<std::string, ZPContactPtr> zorvelContactsByEmailAddress) {
    auto handed = std::make_shared<const ZPZorvelContacts>(
        ZPZorvelContacts{std::move(contacts), std::move(zorvelContactsByEmailAddress)});
    {
        MutexLock lock(state_->mutex);
        state_->zorvel = std::move(handed);
    }
    // The list goes in before the number is raised. A rebuild between the two steps stores the new
    // list under the old number and at worst is repeated; the other way round, the old list could
    // be stored as current.
    state_->markStale(false);
    State::tellRefreshDelegate(state_);
}

std::uint64_t ZPContactRepository::beginZorvelContactsPass() {
    MutexLock lock(state_->mutex);
    return ++state_->zorvelPass;
}

// The answer holds only for the moment of the call, since another pass may hand over right after
// it. It can spare a pass needless work, but setZorvelContacts() decides.
bool ZPContactRepository::mayHandOverZorvelContactsPass(std::uint64_t pass) const {
    MutexLock lock(state_->mutex);
    return state_->mayHandOver(pass);
}

bool ZPContactRepository::setZorvelContacts(
    std::uint64_t pass, std::vector<ZPContactPtr> contacts,
    std::unordered_map<std::string, ZPContactPtr> zorvelContactsByEmailAddress) {
    auto handed = std::make_shared<const ZPZorvelContacts>(
        ZPZorvelContacts{std::move(contacts), std::move(zorvelContactsByEmailAddress)});
    {
        MutexLock lock(state_->mutex);
        // The check, the pass number and the list share one lock, so two passes finishing together
        // can't both be accepted in the wrong order. A refused pass changes nothing and tells
        // nobody.
        if (!state_->mayHandOver(pass)) return false;
        state_->handedPass = pass;
        state_->zorvel = std::move(handed);
    }
    state_->markStale(false);
    State::tellRefreshDelegate(state_);
    return true;
}

ZPContactRepository::AccountPtr ZPContactRepository::account() const {
    MutexLock lock(state_->mutex);
    return state_->account;
}

void ZPContactRepository::setAccount(AccountPtr account) {
    MutexLock lock(state_->mutex);
    state_->account = std::move(account);
}

void ZPContactRepository::setZorvelContactFetcher(ZorvelContactFetcher fetcher) {
    MutexLock lock(state_->mutex);
    state_->fetcher = std::move(fetcher);
}

void ZPContactRepository::setRefreshDelegate(const std::shared_ptr<ContactRepositoryDelegate>& delegate) {
    MutexLock lock(state_->mutex);
    state_->refreshDelegate = delegate;
    state_->refreshDelegateHolder = delegate.get();
}

void ZPContactRepository::clearRefreshDelegate(const ContactRepositoryDelegate* holder) {
    MutexLock lock(state_->mutex);
    // If A held the slot and B has taken it since, A's call finds B's address here and leaves the
    // slot alone.
    if (state_->refreshDelegateHolder != holder) return;
    state_->refreshDelegate.reset();
    state_->refreshDelegateHolder = nullptr;
}

// All under one lock, so no reader sees half of it. If 3 passes have started, clearedPass becomes
// 3: those are refused and pass 4 is the first accepted. Raising nabGeneration keeps a device load
// under way from storing its list, and clearedGeneration makes a rebuild under way start over. The
// address book, the fetcher, the delegate and the observers stay.
void ZPContactRepository::clear() {
    MutexLock lock(state_->mutex);
    state_->snapshot.reset();
    state_->nabContacts.reset();
    state_->zorvel = std::make_shared<const ZPZorvelContacts>();
    state_->account.reset();
    state_->clearedPass = state_->zorvelPass;
    state_->clearedGeneration = ++state_->generation;
    ++state_->nabGeneration;
}

std::shared_ptr<device::AddressBook> ZPContactRepository::addressBook() const {
    MutexLock lock(state_->mutex);
    return state_->addressBook;
}

std::optional<device::AddressBookPerson> ZPContactRepository::contactForRecordId(
    std::int32_t recordID) const {
    std::shared_ptr<device::AddressBook> book;
    {
        // Only the pointer is copied under the mutex; the address book is read after it is
        // released, so other threads needn't wait for that.
        MutexLock lock(state_->mutex);
        book = state_->addressBook;
    }
    return ZPAddressBookLoader(book).contactForRecordId(recordID);
}

ZPContactPtr ZPContactRepository::holderOfEmailAddress(const std::string& emailAddress) {
    const auto merged = currentSnapshot();
    const auto* found = merged->contactsByEmailAddress.find(zp_lowercase(emailAddress));
    // An address shared by several contacts names nobody in particular, so it gives null, just
    // like an unknown one.
    if (!found || found->size() != 1) return nullptr;
    return found->front();
}

std::optional<device::AddressBookPerson> ZPContactRepository::existingContactWithEmailID(
    const std::string& emailAddress) {
    const auto contact = holderOfEmailAddress(emailAddress);
    if (!contact || !contact->recordID()) return std::nullopt;
    // The record id comes from the last snapshot but the person from the address book as it is
    // now, so a card deleted since then may no longer be found.
    return contactForRecordId(contact->recordID()->recordID());
}

std::optional<std::string> ZPContactRepository::existingContactNameWithEmailID(
    const std::string& emailAddress) {
    const auto contact = holderOfEmailAddress(emailAddress);
    if (!contact) return std::nullopt;
    if (contact->recordID()) {
        if (const auto person = contactForRecordId(contact->recordID()->recordID()))
            return ZPAddressBookLoader::compositeNameForPerson(*person, person->givenName,
                                                               person->familyName);
    }
    return contact->compositeName();
}

void ZPContactRepository::addressBookObserverDidObserveChanges() {
    PELLAM_CHECK_ON_QUEUE(main_, "the contact repository's address-book observer");
    // The device's cards changed now: a read from here on (a screen that
    // hears the same change, say) sees them, without waiting for the sync.
    state_->markStale(true);
    auto stopWatch = std::make_shared<ZPStopWatch>(kZorvelContactsFetchingOnNABChange);
    ZorvelContactFetcher fetcher;
    AccountPtr account;
    {
        MutexLock lock(state_->mutex);
        // Copied out so that the fetcher runs without the mutex: it hands its contacts over
        // through setZorvelContacts(), which takes the same one.
        fetcher = state_->fetcher;
        account = state_->account;
    }
    // Runs whether the fetch succeeds, fails or never starts, so the delegate hears of the
    // device's change in each case. The state is held weakly because a fetch may end after the
    // repository is gone; the stop watch is shared because std::function needs a callable it can
    // copy.
    auto done = [weak = std::weak_ptr<State>(state_), stopWatch](bool) {
        stopWatch->tick();
        const auto state = weak.lock();
        if (!state) return;
        state->markStale(true);
        State::tellRefreshDelegate(state);
    };
    if (fetcher && account)
        fetcher(account, std::move(done));
    else
        done(false);
}

}  // namespace pellam
