// The address book on Linux: a folder of vCard files in the layout contact
// sync tools keep (one subfolder per collection, one .vcf file per card),
// read and written in this process. Every collection is read; cards written
// here go into the first one.
//
// Access follows the folder: missing, not determined (an access request
// creates it); there but unreadable, denied; restricted when the settings
// say so. Record ids are numbers given to card UIDs in the order they are
// first seen and kept in a small map file, so they survive a restart and are
// never given to another card. Cards are not linked. A card that cannot be
// read, or is larger than kMaxCardBytes, is left out with a warning that
// names it by position only: card text never reaches the logs.
//
// Changes made in the folder by other programs are told to the observers
// on the main queue once the folder has been quiet for a moment. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/device/AddressBook.h"
#include "platform/dispatch/Mutex.h"

namespace pellam::device {

class VCardFolderWatcher;

class VCardFolderAddressBook : public AddressBook {
  public:
    static constexpr std::uintmax_t kMaxCardBytes = 1024 * 1024;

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
    // What one file gave when it was last read.
    struct CachedCard {
        FileStamp stamp;
        bool usable = false;
        std::string uid;
        AddressBookPerson person;  // without its record id
    };
    struct ScannedCard {
        std::filesystem::path path;
        AddressBookPerson person;
    };

    // Every usable card now in the folder, each with its record id, in
    // folder order.
    std::vector<ScannedCard> scan() const REQUIRES(mutex_);
    std::int32_t recordIDFor(const std::string& key) const REQUIRES(mutex_);
    void loadRecordIDs() const REQUIRES(mutex_);
    void saveRecordIDs() const REQUIRES(mutex_);
    std::filesystem::path collectionForNewCards() const REQUIRES(mutex_);

    const std::filesystem::path folder_;
    const std::filesystem::path recordIDMapFile_;
    const bool restricted_;

    mutable Mutex mutex_;
    mutable std::unordered_map<std::string, CachedCard> cache_ GUARDED_BY(mutex_);
    mutable bool recordIDsLoaded_ GUARDED_BY(mutex_) = false;
    mutable std::map<std::string, std::int32_t> recordIDs_ GUARDED_BY(mutex_);
    mutable std::int32_t nextRecordID_ GUARDED_BY(mutex_) = 1;

    AddressBookObservers observers_;

    std::unique_ptr<VCardFolderWatcher> watcher_;
};

}  // namespace pellam::device
