// The address book on Linux: a folder of vCard files in the layout contact
// sync tools keep (one subfolder per collection, one .vcf file per card),
// read and written in this process. Every collection is read; cards written
// here go into the first one.
//
// A file may hold one card or many (an export of a whole address book):
// each card is a person of its own, and an edit replaces that card inside
// its file and keeps every other byte of the file. Cards written by other
// programs are read in the encoding they were written in (see VCardText.h).
//
// Access follows the folder: missing, not determined (an access request
// creates it); there but unreadable, denied; restricted when the settings
// say so. Record ids are numbers given to card UIDs in the order they are
// first seen and kept in a small map file, so they survive a restart and are
// never given to another card. Cards are not linked. A card that cannot be
// read, or is larger than kMaxCardBytes, is left out with a warning that
// names it by position only: card text never reaches the logs.
//
// A read of every person (allPeople) is one pass over the folder that reads
// again only the files whose stamp changed. A person by record id is found
// in what the last pass saw, with one look at its file's stamp: it never
// waits for a pass, so the main thread may ask while one runs.
//
// Changes made in the folder by other programs are told to the observers
// on the main queue once the folder has been quiet for a moment. Thread-safe.
#pragma once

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
    bool compositeNameFamilyFirst() const override;
    Result<std::int32_t> addPerson(const AddressBookPersonFields& fields) override;
    Result<void> updatePerson(std::int32_t recordID, const AddressBookPersonFields& fields) override;
    Token addChangeObserver(ChangeObserver observer) override;
    void removeChangeObserver(Token token) override;

  private:
    struct FileStamp {
        std::uintmax_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    // A card of a file as it was last read: its place among the file's cards,
    // what it said, and its names folded for sorting.
    struct CachedCard {
        std::size_t position = 0;
        vcard::CardPerson person;
        std::string foldedGiven, foldedFamily;
    };
    // A file's cards as last read; shared by the pass's cache and index, never
    // changed once made.
    struct CachedFile {
        std::string path;
        FileStamp stamp;
        std::vector<CachedCard> cards;
    };
    using CachedFilePtr = std::shared_ptr<const CachedFile>;
    // Where a person's card is: one of the cards of a file as last read.
    struct Entry {
        CachedFilePtr file;
        std::size_t card = 0;
        const CachedCard& cached() const { return file->cards[card]; }
    };

    // A file a pass found: where it is, how a card without a UID there is
    // known ("collection/name"), its place for warnings, and its cards.
    struct Listed {
        std::string path;
        FileStamp stamp;
        std::string name;
        std::size_t collection = 0, file = 0, files = 0;
        CachedFilePtr cards;
    };
    // Reads the listed files that have no cards yet.
    static void readChangedFiles(std::vector<Listed>& listed, std::size_t collections);
    static std::optional<FileStamp> stampOf(const std::filesystem::path& path);
    static CachedCard cachedCard(std::size_t position, vcard::CardPerson person);
    // A file's cards read anew; what is left out is told to `warn`.
    static CachedFilePtr readFileOfCards(
        const std::string& path, const FileStamp& stamp,
        const std::function<void(std::size_t card, std::size_t cards, const char* problem)>& warn);
    // The card an entry names in the file's cards as they are now: at its
    // place when its UID (if any) is still there, else wherever its UID is.
    static std::optional<std::size_t> cardOf(const Entry& entry, const vcard::FileText& file);
    // One pass over the folder: every usable card now in it, each with its
    // record id, sorted as allPeople() gives them; the index follows.
    std::vector<AddressBookPerson> scan() const EXCLUDES(scanMutex_, idsMutex_, indexMutex_);
    // The entry of that record id in the last pass (a first pass when none
    // ran yet).
    std::optional<Entry> entryFor(std::int32_t recordID) const EXCLUDES(scanMutex_, idsMutex_, indexMutex_);
    std::int32_t recordIDFor(const std::string& key) const REQUIRES(idsMutex_);
    void loadRecordIDs() const REQUIRES(idsMutex_);
    void saveRecordIDs() const REQUIRES(idsMutex_);
    // A card just written, as the index's entry for its record id.
    void remember(std::int32_t recordID, const std::string& path, std::size_t position,
                  vcard::CardPerson person) const EXCLUDES(indexMutex_);
    std::filesystem::path collectionForNewCards() const;

    const std::filesystem::path folder_;
    const std::filesystem::path recordIDMapFile_;
    const bool restricted_;

    // Taken in this order.
    mutable Mutex writeMutex_;
    mutable Mutex scanMutex_;
    mutable Mutex idsMutex_;
    mutable Mutex indexMutex_;
    // Each file's cards as last read, by path.
    mutable std::unordered_map<std::string, CachedFilePtr> cache_ GUARDED_BY(scanMutex_);
    mutable bool recordIDsLoaded_ GUARDED_BY(idsMutex_) = false;
    mutable std::map<std::string, std::int32_t> recordIDs_ GUARDED_BY(idsMutex_);
    mutable std::int32_t nextRecordID_ GUARDED_BY(idsMutex_) = 1;
    mutable std::unordered_map<std::int32_t, Entry> index_ GUARDED_BY(indexMutex_);
    mutable bool indexBuilt_ GUARDED_BY(indexMutex_) = false;

    AddressBookObservers observers_;

    std::unique_ptr<VCardFolderWatcher> watcher_;
};

}  // namespace pellam::device
