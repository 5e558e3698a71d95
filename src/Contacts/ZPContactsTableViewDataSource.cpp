/*
 * Feeds the contacts table and runs its incremental search. Searches form a stack in history_:
 * each entry narrows the one below it, and the lowest narrows sections_. The table's methods read
 * through shownSections, which picks the top of the stack in search mode, if there is one, and the
 * full list otherwise. A load that lands replaces sections_ and empties the stack, since its
 * entries were narrowed from the old sections. The delegate is told after the state has changed,
 * so it can read the new state at once.
 */
#include "Contacts/ZPContactsTableViewDataSource.h"

#include "Common/TextUtilities.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace pellam {

std::shared_ptr<ZPContactsTableViewDataSource> ZPContactsTableViewDataSource::create(
    ZPContactRepository& repository) {
    // The constructor is private, which rules out make_shared. Shared ownership is required,
    // because load calls shared_from_this.
    return std::shared_ptr<ZPContactsTableViewDataSource>(new ZPContactsTableViewDataSource(repository));
}

ZPContactsTableViewDataSource::ZPContactsTableViewDataSource(ZPContactRepository& repository)
    : repository_(repository) {
    history_.reserve(8);
}

ZPContactsTableViewDataSource::~ZPContactsTableViewDataSource() {
    // Only if the slot is still ours: a later data source may hold it now.
    repository_.clearRefreshDelegate(this);
}

std::shared_ptr<ContactsTableViewDataSourceDelegate> ZPContactsTableViewDataSource::delegate() const {
    PELLAM_CHECK_ON_QUEUE(main_, "the contacts table's delegate");
    return delegate_.lock();
}

void ZPContactsTableViewDataSource::setDelegate(
    const std::shared_ptr<ContactsTableViewDataSourceDelegate>& delegate) {
    PELLAM_CHECK_ON_QUEUE(main_, "the contacts table's delegate");
    delegate_ = delegate;
}

bool ZPContactsTableViewDataSource::searching() const {
    PELLAM_CHECK_ON_QUEUE(main_, "the contacts table's search");
    return searching_;
}

void ZPContactsTableViewDataSource::setSearching(bool searching) {
    PELLAM_CHECK_ON_QUEUE(main_, "the contacts table's search");
    // Both conditions of shownSections matter here: entering search mode changes nothing on screen
    // until a first query fills the history, and leaving it drops the history.
    if (!searching) history_.clear();
    searching_ = searching;
    if (!searching) loadIfChangedWhileSearching();
}

// However many changes were held back, one load covers them, because it reads the snapshot current
// when it runs. The flag is reset first, so a later notice can set it again.
void ZPContactsTableViewDataSource::loadIfChangedWhileSearching() {
    if (!changedWhileSearching_) return;
    changedWhileSearching_ = false;
    load();
}

void ZPContactsTableViewDataSource::load() {
    repository_.setRefreshDelegate(shared_from_this());
    // The blocks hold the data source weakly, so a queued load doesn't keep it alive and does
    // nothing once it is gone. The filter flag is read when the block runs on the load queue, not
    // when load is called, which is why it is atomic.
    loadQueue_->async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        const auto snapshot = self->repository_.snapshot();
        auto contacts = self->filterContactsWithoutEmailAddresses_ ? snapshot->contactsWithEmailAddresses
                                                                   : snapshot->contacts;
        auto sections = ZPContactsSections::alphabeticalWithStringTable(contacts);
        // The lambda is mutable so that the lists can be moved on to showLoaded; in a const one,
        // std::move would copy them.
        dispatch::Queue::main()->async(
            [weak, contacts = std::move(contacts), sections = std::move(sections)]() mutable {
                if (const auto self = weak.lock()) self->showLoaded(std::move(contacts), std::move(sections));
            });
    });
}

// Lands a load even in search mode. With the history emptied, the table shows the full new list
// until the next query is run.
void ZPContactsTableViewDataSource::showLoaded(std::vector<ZPContactPtr> contacts,
                                               ZPContactsSections sections) {
    PELLAM_CHECK_ON_QUEUE(main_, "the contacts table's sections");
    contacts_ = std::move(contacts);
    sections_ = std::move(sections);
    history_.clear();
    if (const auto delegate = delegate_.lock()) delegate->contactsTableViewDataSourceDidLoadContacts();
}

const std::vector<ZPContactPtr>& ZPContactsTableViewDataSource::contacts() const {
    PELLAM_CHECK_ON_QUEUE(main_, "the contacts table's sections");
    return contacts_;
}

// The reference points into sections_ or the newest result, so it must not be kept across a load
// landing or a change of the history.
const ZPContactsSections& ZPContactsTableViewDataSource::shownSections() const {
    PELLAM_CHECK_ON_QUEUE(main_, "the contacts table's sections");
    if (searching_ && !history_.empty()) return history_.back()->sections();
    return sections_;
}

const std::vector<std::string>& ZPContactsTableViewDataSource::sectionIndexes() const {
    return shownSections().sectionIndexes;
}

const std::vector<std::vector<ZPContactSearchHit>>& ZPContactsTableViewDataSource::contactsBySection() const {
    return shownSections().contactsBySection;
}

const std::unordered_map<std::string, int>& ZPContactsTableViewDataSource::sectionByTitle() const {
    PELLAM_CHECK_ON_QUEUE(main_, "the contacts table's sections");
    return sections_.sectionByTitle;
}

const std::vector<ZPContactsSearchResultPtr>& ZPContactsTableViewDataSource::contactsSearchResultHistory()
    const {
    PELLAM_CHECK_ON_QUEUE(main_, "the contacts table's search");
    return history_;
}

// Pops the searches the new text doesn't extend, then narrows what remains. With "a", "an", "ann"
// on the stack, "anb" pops "ann" and searches the sections of "an"; going back to "an" pops "ann"
// and finds its result already there, so nothing is searched. The comparison needs query in the
// same trimmed, lower-case form that searchSections stores.
void ZPContactsTableViewDataSource::filterContactsBySearchText(const std::string& text) {
    PELLAM_CHECK_ON_QUEUE(main_, "the contacts table's search");
    const auto trimmed = zp_trimmedSearchText(text);
    const auto query = zp_lowercase(trimmed);
    if (query.empty()) {
        // The full list's hits were never narrowed, so every address is
        // offered again.
        history_.clear();
        // Nothing is narrowed any more: a change held back meanwhile lands
        // now (the type-ahead never leaves search mode, only its queries
        // end).
        loadIfChangedWhileSearching();
    } else {
        // Only a search whose text the new one extends holds every contact
        // the new text can match; the others are forgotten, whatever was
        // typed over or deleted.
        while (!history_.empty() && !std::string_view(query).starts_with(history_.back()->searchText()))
            history_.pop_back();
        if (history_.empty() || history_.back()->searchText() != query) {
            const auto& searched = history_.empty() ? sections_ : history_.back()->sections();
            history_.push_back(ZPContactsSearchResult::searchSections(searched, query));
        }
    }
    // Told on each call, even when no new search was needed. The text keeps its letter case,
    // unlike the one in the history. After an emptied text this comes before any held-back load
    // lands, which is announced separately.
    if (const auto delegate = delegate_.lock())
        delegate->contactsTableViewDataSourceDidFilterContactsBySearchText(trimmed);
}

std::vector<ZPContactSearchHit> ZPContactsTableViewDataSource::contactsMatchingSearchText() const {
    PELLAM_CHECK_ON_QUEUE(main_, "the contacts table's search");
    // Looks at the history alone, not at searching_, so it answers for a query made outside search
    // mode too.
    if (history_.empty()) return {};
    return history_.back()->contacts();
}

std::optional<ZPContactSearchHit> ZPContactsTableViewDataSource::contactAtIndexPath(
    ui::IndexPath indexPath) const {
    const auto& sections = contactsBySection();
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sections.size())) return std::nullopt;
    const auto& rows = sections[static_cast<std::size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) return std::nullopt;
    return rows[static_cast<std::size_t>(indexPath.row)];
}

// With section sizes 0, 0, 3 this gives section 2, row 0. The fallback path may name no contact,
// so contactAtIndexPath can still return nothing for it.
ui::IndexPath ZPContactsTableViewDataSource::indexPathForFirstContact() const {
    const auto& sections = contactsBySection();
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!sections[i].empty()) return ui::IndexPath{static_cast<int>(i), 0};
    return ui::IndexPath{0, 0};
}

int ZPContactsTableViewDataSource::numberOfSectionsInTableView(ui::TableView&) {
    return static_cast<int>(sectionIndexes().size());
}

int ZPContactsTableViewDataSource::numberOfRowsInSection(ui::TableView&, int section) {
    const auto& sections = contactsBySection();
    if (section < 0 || section >= static_cast<int>(sections.size())) return 0;
    return static_cast<int>(sections[static_cast<std::size_t>(section)].size());
}

ui::TableViewCellPtr ZPContactsTableViewDataSource::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                          ui::IndexPath indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    const auto hit = contactAtIndexPath(indexPath);
    // A reused cell still carries its former row's content, so the text and the accessory are set
    // on every path, the accessory to null where no mark belongs. A path out of range gives a
    // blank cell.
    cell->textLabel().setText(hit ? hit->contact->compositeName() : std::string());
    cell->textLabel().setTextColor(ui::Color::black());
    if (hit && hit->contact->isZorvelContact()) {
        auto mark = std::make_shared<ui::ImageView>(ui::Image::imageNamed(kZorvelContactImageName));
        mark->sizeToFit();
        cell->setAccessoryView(std::move(mark));
    } else {
        cell->setAccessoryView(nullptr);
    }
    return cell;
}

std::optional<std::string> ZPContactsTableViewDataSource::titleForHeaderInSection(ui::TableView&,
                                                                                  int section) {
    // The full list keeps its empty sections so that the index stays complete; returning no title
    // spares them a header.
    const auto& titles = sectionIndexes();
    const auto& sections = contactsBySection();
    if (section < 0 || section >= static_cast<int>(titles.size()) ||
        section >= static_cast<int>(sections.size()) || sections[static_cast<std::size_t>(section)].empty())
        return std::nullopt;
    return titles[static_cast<std::size_t>(section)];
}

std::vector<std::string> ZPContactsTableViewDataSource::sectionIndexTitlesForTableView(ui::TableView&) {
    return sectionIndexes();
}

int ZPContactsTableViewDataSource::sectionForSectionIndexTitle(ui::TableView&, const std::string&,
                                                               int index) {
    // The index titles are the section titles themselves, one for each section in the same order,
    // so a title's position is its section.
    return index;
}

void ZPContactsTableViewDataSource::refreshContactsForAddressBookChange() {
    load();
}

void ZPContactsTableViewDataSource::refreshContactsForZorvelAddressBookChange() {
    PELLAM_CHECK_ON_QUEUE(main_, "the contacts table's search");
    if (searching_) {
        // The flag is picked up by setSearching(false) or by an emptied search text.
        changedWhileSearching_ = true;
        return;
    }
    load();
}

}  // namespace pellam
