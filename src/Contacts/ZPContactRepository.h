// The one place where the app knows people: the device's address book merged
// with the contacts of the user's account on the mail service, indexed by
// lower-cased e-mail address, for the recipient lozenges, the type-ahead and
// the contacts list.
//
// Any thread may read and hand over. Changes only mark the merged lists
// stale; the next read rebuilds them once, on the repository's own serial
// queue, and publishes them as an immutable snapshot that readers take
// whole. Contacts in a snapshot are never changed afterwards, so a reader
// may keep a snapshot as long as it likes. The main thread never waits for
// a rebuild (one grows with the address book): its look-ups use the last
// snapshot, start a rebuild when that is stale, and the snapshot observers
// hear, on the main queue, when a new one is ready.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Contacts/ZPAddressBookObserver.h"
#include "Contacts/ZPContact.h"
#include "platform/device/AddressBook.h"

namespace pellam {

class ZPAccount;

inline constexpr const char* kContactRepositoryQueueLabel = "com.pellam.contacts.repository";
inline constexpr const char* kZorvelContactsFetchingOnNABChange = "ZorvelContactsFetchingOnNABChange";

class ContactRepositoryDelegate {
  public:
    virtual ~ContactRepositoryDelegate() = default;
    virtual void refreshContactsForAddressBookChange() {}
    // The merged contacts changed (a sync handed over, the device's address
    // book changed); told on the main queue.
    virtual void refreshContactsForZorvelAddressBookChange() = 0;
};

// A lower-cased address as the index of addresses keeps it: a view of the
// text and its hash, worked out once. A key made for a look-up views the
// caller's text, which need only outlive the look-up.
struct ZPEmailAddressKey {
    ZPEmailAddressKey(std::string_view address, std::size_t hash) : text(address), hash(hash) {}
    ZPEmailAddressKey(std::string_view address)
        : ZPEmailAddressKey(address, std::hash<std::string_view>{}(address)) {}
    ZPEmailAddressKey(const std::string& address) : ZPEmailAddressKey(std::string_view(address)) {}
    ZPEmailAddressKey(const char* address) : ZPEmailAddressKey(std::string_view(address)) {}
    bool operator==(const ZPEmailAddressKey& other) const { return text == other.text; }

    std::string_view text;
    std::size_t hash;
};
struct ZPEmailAddressKeyHash {
    std::size_t operator()(const ZPEmailAddressKey& key) const { return key.hash; }
};

// Each lower-cased address → every contact holding it (once each, in the
// contacts' order). Its keys view the addresses of the contacts it holds, or
// its own lower-cased copies of those that were not lower-case. Kept in
// several maps by the addresses' hashes, so that a large address book's
// 20,000 are put in on several threads at once.
class ZPContactsByEmailAddress {
  public:
    using Holders = std::vector<ZPContactPtr>;

    ZPContactsByEmailAddress() = default;
    explicit ZPContactsByEmailAddress(const std::vector<ZPContactPtr>& contacts);

    // The contacts holding this lower-cased address; none when none does.
    const Holders* find(const ZPEmailAddressKey& address) const;
    std::size_t count(const ZPEmailAddressKey& address) const { return find(address) ? 1 : 0; }
    // The same, for an address some contact holds (std::out_of_range otherwise).
    const Holders& at(const ZPEmailAddressKey& address) const;

  private:
    std::vector<std::unordered_map<ZPEmailAddressKey, Holders, ZPEmailAddressKeyHash>> maps_;
    std::shared_ptr<const std::deque<std::string>> lowered_;
};

// The merged contacts at one moment.
struct ZPContactSnapshot {
    std::vector<ZPContactPtr> contacts;
    // The merged contacts with at least one e-mail address, in merged order.
    std::vector<ZPContactPtr> contactsWithEmailAddresses;
    // Each lower-cased address → every merged contact holding it (once each).
    ZPContactsByEmailAddress contactsByEmailAddress;
};
using ZPContactSnapshotPtr = std::shared_ptr<const ZPContactSnapshot>;

// The service's contacts as the sync hands them over: in reply order, and
// each lower-cased address → the contact holding it (the last in reply order
// when several do; one of `contacts`).
struct ZPZorvelContacts {
    std::vector<ZPContactPtr> contacts;
    std::unordered_map<std::string, ZPContactPtr> byEmailAddress;
};

class ZPContactRepository : public AddressBookObserverDelegate {
  public:
    using AccountPtr = std::shared_ptr<ZPAccount>;
    // Fetches the account's service contacts, hands them over with
    // setZorvelContacts when it got them, then calls back (any thread)
    // whatever the outcome.
    using ZorvelContactFetcher =
        std::function<void(const AccountPtr& account, std::function<void(bool)> done)>;

    static ZPContactRepository& sharedInstance();

    ZPContactRepository();
    ~ZPContactRepository() override;
    ZPContactRepository(const ZPContactRepository&) = delete;
    ZPContactRepository& operator=(const ZPContactRepository&) = delete;

    // The device's address book, listened to for changes. None: no device
    // contacts. Main queue.
    void setAddressBook(std::shared_ptr<device::AddressBook> addressBook);
    // The address book set last (none: none set), for the person screens
    // that write to it.
    std::shared_ptr<device::AddressBook> addressBook() const;

    // The merged contacts, rebuilt first when stale (the caller waits: not
    // for the main thread).
    ZPContactSnapshotPtr snapshot();
    // The merged contacts as last built, at once (empty before the first
    // build); when they are stale, a rebuild starts on the repository's
    // queue.
    ZPContactSnapshotPtr currentSnapshot();

    // Told on the main queue after each rebuild that published new merged
    // contacts. While any observer is there, a change starts a rebuild at
    // once, so that what the observers show follows it.
    using SnapshotObserver = std::function<void()>;
    using SnapshotObserverToken = std::uint64_t;
    SnapshotObserverToken addSnapshotObserver(SnapshotObserver observer);
    void removeSnapshotObserver(SnapshotObserverToken token);
    // The device contacts the last rebuild read (loaded first when stale).
    std::shared_ptr<const std::vector<ZPContactPtr>> nabContacts();
    std::shared_ptr<const ZPZorvelContacts> zorvelContacts() const;
    bool isStale() const;
    bool isNABStale() const;

    // The sync's hand-over, from any thread: marks the merged contacts stale
    // and tells the refresh delegate.
    void setZorvelContacts(std::vector<ZPContactPtr> contacts,
                           std::unordered_map<std::string, ZPContactPtr> zorvelContactsByEmailAddress);

    // Sync passes overlap and answer in any order: each one takes a number
    // when it starts, and the later hand-over wins: a pass may hand over
    // until one started after it has. A good answer is so never lost to a
    // later pass that fails. A pass started before clear() never counts, so
    // a signed-out user's contacts cannot come back.
    std::uint64_t beginZorvelContactsPass();
    bool mayHandOverZorvelContactsPass(std::uint64_t pass) const;
    // The hand-over of that pass; dropped (false) once a later pass handed
    // over or the repository was cleared.
    bool setZorvelContacts(std::uint64_t pass, std::vector<ZPContactPtr> contacts,
                           std::unordered_map<std::string, ZPContactPtr> zorvelContactsByEmailAddress);

    AccountPtr account() const;
    void setAccount(AccountPtr account);
    // What fetches the service contacts when the device's address book
    // changes; with none, nothing is fetched.
    void setZorvelContactFetcher(ZorvelContactFetcher fetcher);

    // One slot, held weakly; whoever loads last takes it.
    void setRefreshDelegate(const std::shared_ptr<ContactRepositoryDelegate>& delegate);
    // Empties the slot if `holder` still holds it, so one holder going away
    // never takes the slot from the next.
    void clearRefreshDelegate(const ContactRepositoryDelegate* holder);

    // Forgets every contact, the account and its lists (at sign-out: the next
    // user must see none of this one's).
    void clear();

    // The device person with that record id, as the address book holds it now.
    std::optional<device::AddressBookPerson> contactForRecordId(std::int32_t recordID) const;
    // The device person of the one merged contact holding the address; none
    // when no contact or several do, or the contact has no card.
    std::optional<device::AddressBookPerson> existingContactWithEmailID(const std::string& emailAddress);
    // The name of the one merged contact holding the address: its card's
    // name when the card is still there, else the contact's own. Both
    // look-ups use the merged contacts as last built (currentSnapshot) and
    // never wait for a rebuild.
    std::optional<std::string> existingContactNameWithEmailID(const std::string& emailAddress);

    // The device's address book changed (main queue).
    void addressBookObserverDidObserveChanges() override;

    // The merge of the device contacts (in the address book's order) with
    // the service contacts (in reply order).
    static ZPContactSnapshot merge(const std::vector<ZPContactPtr>& nabContacts,
                                   const ZPZorvelContacts& zorvel);

  private:
    struct State;
    ZPContactPtr holderOfEmailAddress(const std::string& emailAddress);

    dispatch::QueueAffinity main_{dispatch::Queue::main()};
    // Everything any thread touches, under its own mutex; callbacks that may
    // outlive the repository hold it weakly.
    std::shared_ptr<State> state_;
    // Main queue only.
    std::unique_ptr<ZPAddressBookObserver> addressBookObserver_;
};

}  // namespace pellam
