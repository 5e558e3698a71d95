// The merged contacts as an indexed table: one section per letter of the
// string table's alphabet plus one for everything else, and the incremental
// search that the contacts list's search bar and compose's recipient
// type-ahead run over it.
//
// The sections, the search history and everything the table reads belong to
// the main queue. A load reads the repository's immutable snapshot and builds
// the sections on a serial queue of its own, then swaps them in on the main
// queue, so a search never sees a list half replaced and loads land in the
// order they were asked for.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPContactsSearchResult.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/TableView.h"

namespace pellam {

inline constexpr const char* kContactsTableLoadQueueLabel = "com.pellam.contacts.table-load";

class ContactsTableViewDataSourceDelegate {
  public:
    virtual ~ContactsTableViewDataSourceDelegate() = default;
    // New sections are in place (main queue).
    virtual void contactsTableViewDataSourceDidLoadContacts() = 0;
    // A search ended; `searchText` is the text searched, trimmed (main queue).
    virtual void contactsTableViewDataSourceDidFilterContactsBySearchText(const std::string& searchText) = 0;
};

class ZPContactsTableViewDataSource : public ui::TableViewDataSource,
                                      public ContactRepositoryDelegate,
                                      public std::enable_shared_from_this<ZPContactsTableViewDataSource> {
  public:
    static constexpr const char* kCellIdentifier = "Cell";
    // The mark beside a contact the service knows.
    static constexpr const char* kZorvelContactImageName = "icn-contacts-tolm";

    // The repository must outlive the data source.
    static std::shared_ptr<ZPContactsTableViewDataSource> create(
        ZPContactRepository& repository = ZPContactRepository::sharedInstance());
    ~ZPContactsTableViewDataSource() override;

    // Held weakly.
    std::shared_ptr<ContactsTableViewDataSourceDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<ContactsTableViewDataSourceDelegate>& delegate);

    // Whether a load takes only the contacts with an e-mail address.
    bool filterContactsWithoutEmailAddresses() const { return filterContactsWithoutEmailAddresses_; }
    void setFilterContactsWithoutEmailAddresses(bool filter) {
        filterContactsWithoutEmailAddresses_ = filter;
    }

    // Whether the table shows search results. Leaving search mode forgets
    // the searches.
    bool searching() const;
    void setSearching(bool searching);

    // Takes the repository's refresh slot and loads the contacts again; the
    // delegate hears of it once the new sections are in place. Any thread.
    void load();

    // As of the last load that has landed (main queue, as is everything below).
    const std::vector<ZPContactPtr>& contacts() const;
    // In search mode with a search made, those of the newest search;
    // otherwise the full list's.
    const std::vector<std::string>& sectionIndexes() const;
    const std::vector<std::vector<ZPContactSearchHit>>& contactsBySection() const;
    // The full list's title → section, each title in both letter cases.
    const std::unordered_map<std::string, int>& sectionByTitle() const;
    // The searches that narrowed to what shows now, the newest last.
    const std::vector<ZPContactsSearchResultPtr>& contactsSearchResultHistory() const;

    // Searches for `text` (trimmed): a longer text narrows the newest search
    // it extends; a shorter or different one goes back to the newest search
    // whose text it still begins with, or to the full list. Tells the
    // delegate.
    void filterContactsBySearchText(const std::string& text);
    // The contacts the newest search found; none without a search.
    std::vector<ZPContactSearchHit> contactsMatchingSearchText() const;
    // The contact at that row of the shown sections; none out of range.
    std::optional<ZPContactSearchHit> contactAtIndexPath(ui::IndexPath indexPath) const;
    // Row 0 of the first section with a contact; row 0 of section 0 when
    // every section is empty.
    ui::IndexPath indexPathForFirstContact() const;

    // ---- the table --------------------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    int sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override;

    // ---- the repository's notices (main queue) ----------------------------------------------
    void refreshContactsForAddressBookChange() override;
    // Held back while searching, so a search in progress keeps the list it
    // narrows; loaded once the search ends or its text is emptied.
    void refreshContactsForZorvelAddressBookChange() override;

  private:
    explicit ZPContactsTableViewDataSource(ZPContactRepository& repository);
    const ZPContactsSections& shownSections() const;
    void showLoaded(std::vector<ZPContactPtr> contacts, ZPContactsSections sections);
    void loadIfChangedWhileSearching();

    ZPContactRepository& repository_;
    dispatch::QueueAffinity main_{dispatch::Queue::main()};
    // Loads run one after another, so the last asked for lands last.
    dispatch::QueuePtr loadQueue_ = dispatch::Queue::createSerial(kContactsTableLoadQueueLabel);
    std::atomic<bool> filterContactsWithoutEmailAddresses_{false};

    // Main queue only.
    std::weak_ptr<ContactsTableViewDataSourceDelegate> delegate_;
    bool searching_ = false;
    std::vector<ZPContactPtr> contacts_;
    ZPContactsSections sections_;
    std::vector<ZPContactsSearchResultPtr> history_;
    // A change of the contacts came while searching.
    bool changedWhileSearching_ = false;
};

}  // namespace pellam
