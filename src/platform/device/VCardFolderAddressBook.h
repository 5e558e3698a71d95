// The address book on Linux: a folder of vCard files in the layout contact
// sync tools keep (one subfolder per collection, one .vcf file per card),
// read and written in this process. Every collection is read; cards written
// here go into the first one.
//
// A file may hold one card or many (an export of a whole address book):
// each card is a person of its own, and an edit replaces that card inside
// its file and keeps every other byte of the file. Cards written by other
// programs are read in the encoding they were written in (see VCardText.h),
// and written back in it.
//
// Access follows the folder: missing, not determined (an access request
// creates it); there but unreadable, denied; restricted when the settings
// say so. Record ids are numbers given to cards in the order they are first
// seen and kept in a small map file, so they survive a restart and are
// never given to another card. A card is known by its UID; one without (or
// a second copy of one) by its file and what it says of the person, so that
// its id stays with the person when other programs add, remove or reorder
// the file's other cards. Cards are not linked. A card that cannot be read
// is left out with a warning that names it by position only: card text
// never reaches the logs; an oversized one (larger than kMaxCardBytes, or
// with more lines or parts on a line than a card has) is read without its
// large values (its photo) and is not written.
//
// Cards are read and written on the address book's queue. A read of every
// person (allPeople) is one pass over the folder that reads again only the
// files whose stamp changed; the caller waits for it. A person by record id
// is what the last pass saw, at once, from any thread: the main thread
// never reads a card. An outside change (another program, a sync) is read
// by one pass on the queue once the folder has been quiet for a moment, and
// the observers are told on the main queue when it is done.
//
// An edit is written onto the card as the file holds it when it is written:
// the card found there must still be the person shown (its UID, or for a
// card without one what it said when it was read), what changed elsewhere
// meanwhile is kept, and a file changed while the edit was being written is
// read again and the edit applied anew. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/device/AddressBook.h"
#include "platform/device/VCardPerson.h"
#include "platform/device/VCardText.h"
#include "platform/dispatch/Mutex.h"

struct stat;

namespace pellam::device {

class VCardFolderWatcher;

class VCardFolderAddressBook : public AddressBook {
  public:
    // A card with a photo from a phone's camera fits.
    static constexpr std::uintmax_t kMaxCardBytes = vcard::kMaxCardBytes;
    // A file of many cards (a whole address book's export with photos).
    static constexpr std::uintmax_t kMaxFileBytes = 256 * 1024 * 1024;

    struct Options {
        // The folder of collections; empty for defaultFolder().
        std::filesystem::path folder;
        // The map of card UIDs to record ids; empty for defaultRecordIDMapFile().
        std::filesystem::path recordIDMapFile;
        // Access is restricted by a setting: nothing is read or written.
        bool restricted = false;
        // How long the folder must be quiet after an outside change before
        // the observers are told.
        std::chrono::milliseconds quietPeriod{300};
    };

    VCardFolderAddressBook();
    explicit VCardFolderAddressBook(Options options);
    ~VCardFolderAddressBook() override;
    VCardFolderAddressBook(const VCardFolderAddressBook&) = delete;
    VCardFolderAddressBook& operator=(const VCardFolderAddressBook&) = delete;

    // "contacts" in the application's data folder ($XDG_DATA_HOME/pellam,
    // else ~/.local/share/pellam).
    static std::filesystem::path defaultFolder();
    // Beside it, in the application's data folder, outside the folder of
    // cards so that keeping it never looks like a change to the cards.
    static std::filesystem::path defaultRecordIDMapFile();

    const std::filesystem::path& folder() const { return folder_; }

    // ---- AddressBook ----------------------------------------------------------------------
    AddressBookAuthorizationStatus authorizationStatus() const override;
    void requestAccess(std::function<void(bool granted)> answer) override;
    std::vector<AddressBookPerson> allPeople() const override;
    std::optional<AddressBookPerson> personWithRecordID(std::int32_t recordID) const override;
    std::vector<std::int32_t> linkedRecordIDs(std::int32_t recordID) const override;
    bool mayLinkCards() const override { return false; }
    bool compositeNameFamilyFirst() const override;
    Result<std::int32_t> addPerson(const AddressBookPersonFields& fields) override;
    using AddressBook::updatePerson;
    Result<void> updatePerson(std::int32_t recordID, const AddressBookPerson& shown,
                              const AddressBookPersonFields& fields) override;
    Token addChangeObserver(ChangeObserver observer) override;
    void removeChangeObserver(Token token) override;

    // How many threads a pass reads changed files on.
    static std::size_t readingThreads();

  private:
    // What tells a file's versions apart: a write that keeps the size and
    // sets the time of change back (as a copy that keeps times does) still
    // changes the inode's change time.
    struct FileStamp {
        std::uintmax_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNanoseconds = 0, changedNanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    // A card of a file as it was last read: its place among the file's cards,
    // what it said, what tells it from the file's other cards, and its names
    // folded for sorting.
    struct CachedCard {
        std::size_t position = 0;
        vcard::CardPerson person;
        // Of what the card says of the person (see fingerprintOf), kept for a
        // card without a UID; empty for one with a UID (see fingerprintOfCard).
        std::string fingerprint;
        // Of the card's text, to find it again quickly.
        std::size_t textHash = 0;
        // Of its UID (none without one), to tell a second copy quickly.
        std::size_t uidHash = 0;
        std::string foldedGiven, foldedFamily;
        // The folded names' first bytes (see orderPrefix), which settle most
        // comparisons of a sort.
        std::uint64_t givenPrefix = 0, familyPrefix = 0;
        // Not written: too large to read whole.
        bool writable = true;
    };
    // A file's cards as last read; shared by the pass's cache and index, never
    // changed once made.
    struct CachedFile {
        std::string path;
        FileStamp stamp;
        std::vector<CachedCard> cards;
    };
    using CachedFilePtr = std::shared_ptr<const CachedFile>;
    // Where a person's card is: one of the cards of a file as last read, and
    // the key its record id is kept under.
    struct Entry {
        CachedFilePtr file;
        std::size_t card = 0;
        std::string key;
        const CachedCard& cached() const { return file->cards[card]; }
    };

    // A file a pass found (once it was found there still): where it is, how
    // a card without a UID there is known ("collection/name"),
    // its place for warnings, its cards, and each card's key as the file
    // alone gives it: by UID, or for a card without one by what it says
    // (with the key its id was kept under by place before).
    struct Listed {
        std::string path;
        bool present = false;
        std::string name;
        std::size_t collection = 0, file = 0, files = 0;
        CachedFilePtr cards;
        std::vector<std::string> keys, placeKeys;
    };
    // A collection as a pass lists it: its folder held open for the pass (-1
    // where it could not be opened: its files are then found by their
    // paths), its path with a '/' to put names after, what a card without a
    // UID there is known by before its file's name, and its card files' names.
    struct ListedFolder {
        int fd = -1;
        std::string base, prefix;
        std::vector<std::string> names;
    };
    // Gives each listed file (its collection and place there given) its
    // path, name, cards and their keys: the cards of `cache` when its
    // stamp is the same, else read anew. A file gone meanwhile is left out.
    static void readListedFiles(std::vector<Listed>& listed, const std::vector<ListedFolder>& folders,
                                const std::unordered_map<std::string, CachedFilePtr>& cache);
    static std::optional<FileStamp> stampOf(const std::filesystem::path& path);
    // Of `name` in the folder open as `folder` (AT_FDCWD for a path).
    static std::optional<FileStamp> stampOf(int folder, const char* name);
    static FileStamp stampOfInfo(const struct ::stat& info);
    static CachedCard cachedCard(std::size_t position, vcard::CardPerson person, const std::string& text);
    // What a card says of the person, as a short text that two cards share
    // only when they say the same.
    static std::string fingerprintOf(const vcard::CardPerson& person);
    // The same of a card as read: kept, or worked out for a card with a UID.
    static std::string fingerprintOfCard(const CachedCard& card);
    // The key of a card known by its file and what it says.
    static std::string cardKey(const std::string& fileName, const std::string& fingerprint, std::size_t copy);
    // A file's cards read anew, the file found as `name` in the folder open
    // as `folder` (AT_FDCWD for a path), its stamp from the open file; none
    // when it is gone. What is left out is told to `warn`.
    static CachedFilePtr readFileOfCards(
        int folder, const char* name, const std::string& path,
        const std::function<void(std::size_t card, std::size_t cards, const char* problem)>& warn);
    // The card an entry names in the file's cards as they are now: by its
    // UID, or by what it said; at its place when it is still there, else
    // the one card in the file that is it. None when there is none, or
    // several.
    static std::optional<std::size_t> cardOf(const Entry& entry, const vcard::FileText& file);
    // One pass over the folder: every usable card now in it, each with its
    // record id, sorted as allPeople() gives them; the index follows. On the
    // address book's queue.
    std::vector<AddressBookPerson> scan() const EXCLUDES(scanMutex_, idsMutex_, indexMutex_);
    // A pass for an outside change, queued once however many changes come
    // meanwhile; the observers hear when it is done.
    void rescanSoon();
    // The entry of that record id in the last pass (after a first pass when
    // none ran yet, unless the caller is the main thread).
    std::optional<Entry> entryFor(std::int32_t recordID) const EXCLUDES(scanMutex_, idsMutex_, indexMutex_);
    std::int32_t recordIDFor(const std::string& key) const REQUIRES(idsMutex_);
    void loadRecordIDs() const REQUIRES(idsMutex_);
    void saveRecordIDs() const REQUIRES(idsMutex_);
    // The edit itself, on the address book's queue.
    Result<void> writeEdit(std::int32_t recordID, const AddressBookPerson& shown,
                           const AddressBookPersonFields& fields)
        EXCLUDES(scanMutex_, idsMutex_, indexMutex_);
    // A card as just written or read, as the index's entry for its record
    // id; a card known by what it says keeps its id under its new key. A
    // card `added` off the queue is also kept for the pass under way, which
    // may have listed the folder before its file went in.
    void remember(std::int32_t recordID, const Entry& was, const std::string& path, std::size_t position,
                  vcard::CardPerson person, const std::string& text, bool added = false) const
        EXCLUDES(idsMutex_, indexMutex_);
    void forget(std::int32_t recordID) const EXCLUDES(indexMutex_);
    std::filesystem::path collectionForNewCards() const;

    const std::filesystem::path folder_;
    const std::filesystem::path recordIDMapFile_;
    const bool restricted_;
    const dispatch::QueueAffinity onQueue_{queue()};

    // Taken in this order.
    mutable Mutex addMutex_;
    mutable Mutex scanMutex_;
    mutable Mutex idsMutex_;
    mutable Mutex indexMutex_;
    // Each file's cards as last read, by path.
    mutable std::unordered_map<std::string, CachedFilePtr> cache_ GUARDED_BY(scanMutex_);
    mutable bool recordIDsLoaded_ GUARDED_BY(idsMutex_) = false;
    mutable std::unordered_map<std::string, std::int32_t> recordIDs_ GUARDED_BY(idsMutex_);
    mutable std::int32_t nextRecordID_ GUARDED_BY(idsMutex_) = 1;
    mutable std::unordered_map<std::int32_t, Entry> index_ GUARDED_BY(indexMutex_);
    mutable bool indexBuilt_ GUARDED_BY(indexMutex_) = false;
    // The cards added since the pass under way (or the last one) listed the
    // folder: that pass's index takes those it did not find.
    mutable std::unordered_map<std::int32_t, Entry> addedSinceListing_ GUARDED_BY(indexMutex_);

    AddressBookObservers observers_;

    // What a queued pass reaches this address book through: nothing once it
    // is gone (a pass that runs holds it until it is done).
    struct Alive {
        Mutex mutex;
        VCardFolderAddressBook* book GUARDED_BY(mutex) = nullptr;
    };
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    std::atomic<bool> rescanQueued_{false};

    std::unique_ptr<VCardFolderWatcher> watcher_;
};

}  // namespace pellam::device
