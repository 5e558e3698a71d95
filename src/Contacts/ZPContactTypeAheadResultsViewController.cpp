#include "Contacts/ZPContactTypeAheadResultsViewController.h"

#include <algorithm>
#include <utility>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/PopoverController.h"

namespace pellam {

namespace {

const ui::Color kNameColor = ui::Color::rgba8(34, 34, 34);
// A darker grey than the list's usual 159/159/171, which reads at only
// 2.6:1 on the white row; this one reaches 4.9:1.
const ui::Color kEmailColor = ui::Color::rgba8(112, 112, 122);
const ui::Color kSelectedColor = ui::Color::rgba8(29, 131, 194);
const ui::Color kSeparatorColor = ui::Color::rgba8(225, 225, 227);
const ui::Color kBackgroundColor = ui::Color::rgba8(240, 240, 245);

constexpr double kTextInset = 15;
constexpr double kNameTop = 8;
constexpr double kNameHeight = 20;
constexpr double kEmailHeight = 17;

using ui::isPad;

// Lets go of a picker once the call it is making has returned: the picker
// (and the table or sheet inside it) is still on the stack when it tells
// its delegate.
template <typename T>
void releaseLater(std::shared_ptr<T>& picker) {
    if (!picker) return;
    dispatch::Queue::main()->async([kept = std::move(picker)] {});
    picker.reset();
}

std::shared_ptr<ui::Label> label(double size) {
    auto made = std::make_shared<ui::Label>();
    made->setFont(ui::Font{"HelveticaNeue", size});
    made->setBackgroundColor(std::nullopt);
    return made;
}

}  // namespace

// ---- the row ----------------------------------------------------------------------------------

ZPContactTypeAheadResultCell::ZPContactTypeAheadResultCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {
    const ui::Rect bounds = contentView().bounds();
    contactResultView_ = std::make_shared<ui::View>(bounds);
    contactResultView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    contactResultView_->setBackgroundColor(std::nullopt);
    contactNameLabel_ = label(16);
    contactEmailLabel_ = label(13);
    logoImageView_ = std::make_shared<ui::ImageView>(
        ui::Image::imageNamed(ZPContactsTableViewDataSource::kZorvelContactImageName));
    logoImageView_->sizeToFit();
    // The Part's row keeps a Cc and a Bcc button, but nothing gives them an
    // action: they stay in the row, never shown, so no control offers a tap
    // that does nothing.
    ccButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    ccButton_->setTitle(std::string("Cc"), ui::ControlStateNormal);
    bccButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    bccButton_->setTitle(std::string("Bcc"), ui::ControlStateNormal);
    for (const auto& view : std::initializer_list<ui::ViewPtr>{contactNameLabel_, contactEmailLabel_,
                                                               logoImageView_, ccButton_, bccButton_})
        contactResultView_->addSubview(view);
    noResultView_ = std::make_shared<ui::View>(bounds);
    noResultView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    noResultView_->setBackgroundColor(std::nullopt);
    userInputMirrorLabel_ = label(16);
    noResultView_->addSubview(userInputMirrorLabel_);
    contentView().addSubview(contactResultView_);
    contentView().addSubview(noResultView_);
    prepareForReuse();
}

void ZPContactTypeAheadResultCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect bounds = contentView().bounds();
    contactResultView_->setFrame(bounds);
    noResultView_->setFrame(bounds);
    const double logoWidth = logoImageView_->bounds().width();
    const double logoHeight = logoImageView_->bounds().height();
    logoImageView_->setFrame(
        {bounds.width() - kTextInset - logoWidth, (bounds.height() - logoHeight) / 2, logoWidth, logoHeight});
    // The texts keep clear of the mark whether or not it shows, so a long
    // name ends at the same place on every row.
    const double textWidth = std::max(0.0, bounds.width() - 3 * kTextInset - logoWidth);
    contactNameLabel_->setFrame({kTextInset, kNameTop, textWidth, kNameHeight});
    contactEmailLabel_->setFrame({kTextInset, kNameTop + kNameHeight + 1, textWidth, kEmailHeight});
    userInputMirrorLabel_->setFrame({kTextInset, (bounds.height() - kNameHeight) / 2,
                                     std::max(0.0, bounds.width() - 2 * kTextInset), kNameHeight});
}

void ZPContactTypeAheadResultCell::bindContact(const std::optional<ZPContactSearchHit>& hit,
                                               const std::string& query,
                                               std::weak_ptr<ContactTypeAheadResultCellDelegate> delegate) {
    hit_ = hit;
    delegate_ = std::move(delegate);
    contactResultView_->setHidden(!hit);
    noResultView_->setHidden(hit.has_value());
    // The hit carries the filter its own search step set; the query as
    // typed (untrimmed, not lower-cased) would narrow it to nothing.
    if (hit) {
        bindContactResultView(*hit);
    } else {
        bindNoResultsViewWithQuery(query);
    }
    contactNameLabel_->setTextColor(kNameColor);
    contactEmailLabel_->setTextColor(kEmailColor);
    userInputMirrorLabel_->setTextColor(kNameColor);
    setNeedsLayout();
}

void ZPContactTypeAheadResultCell::bindContactResultView(const ZPContactSearchHit& hit) {
    contactNameLabel_->setText(hit.contact->compositeName());
    const auto addresses = hit.uniqueEmailAddresses();
    if (addresses.empty()) {
        contactEmailLabel_->setText(localized(kNoEmailAddressKey));
    } else if (addresses.size() == 1) {
        contactEmailLabel_->setText(addresses.front().displayEmailAddress());
    } else {
        contactEmailLabel_->setText(localized(kMultipleEmailAddressesKey));
    }
    logoImageView_->setHidden(!hit.contact->isZorvelContact());
}

void ZPContactTypeAheadResultCell::bindNoResultsViewWithQuery(const std::string& query) {
    userInputMirrorLabel_->setText(query);
}

bool ZPContactTypeAheadResultCell::isNoResultCell() const {
    return !noResultView_->isHidden();
}

void ZPContactTypeAheadResultCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    hit_.reset();
    delegate_.reset();
    ccButton_->setHidden(true);
    bccButton_->setHidden(true);
    contactResultView_->setHidden(true);
    noResultView_->setHidden(true);
    logoImageView_->setHidden(true);
    contactNameLabel_->setText("");
    contactEmailLabel_->setText("");
    userInputMirrorLabel_->setText("");
}

void ZPContactTypeAheadResultCell::setSelected(bool selected, bool animated) {
    auto background = std::make_shared<ui::View>(ui::Rect{{0, 0}, bounds().size});
    background->setBackgroundColor(kSelectedColor);
    setSelectedBackgroundView(std::move(background));
    ui::TableViewCell::setSelected(selected, animated);
}

void ZPContactTypeAheadResultCell::setHighlighted(bool highlighted, bool animated) {
    ui::TableViewCell::setHighlighted(highlighted, animated);
    contactNameLabel_->setTextColor(highlighted ? ui::Color::white() : kNameColor);
    contactEmailLabel_->setTextColor(highlighted ? ui::Color::white() : kEmailColor);
    userInputMirrorLabel_->setTextColor(highlighted ? ui::Color::white() : kNameColor);
}

// ---- the controller ---------------------------------------------------------------------------

ZPContactTypeAheadResultsViewController::ZPContactTypeAheadResultsViewController(
    ZPContactRepository& repository)
    : repository_(repository) {
    PELLAM_UI_CHECK_MAIN("the type-ahead");
}

ZPContactTypeAheadResultsViewController::~ZPContactTypeAheadResultsViewController() {
    if (popover_ && popover_->isPopoverVisible()) popover_->dismissPopoverAnimated(false);
    if (dataSource_) {
        dataSource_->setDelegate(nullptr);
        repository_.clearRefreshDelegate(dataSource_.get());
    }
}

void ZPContactTypeAheadResultsViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    auto& table = tableView();
    table.registerCellForReuseIdentifier(
        ZPContactTypeAheadResultCell::kReuseIdentifier, [](const std::string& identifier) {
            return std::make_shared<ZPContactTypeAheadResultCell>(identifier);
        });
    table.setRowHeight(ZPContactTypeAheadResultCell::kRowHeight);
    table.setSeparatorColor(kSeparatorColor);
    table.setBackgroundColor(kBackgroundColor);
    setupDataSourceWithAuthorization();
}

void ZPContactTypeAheadResultsViewController::setupDataSourceWithAuthorization() {
    const auto book = repository_.addressBook();
    const auto status = book ? book->authorizationStatus() : device::AddressBookAuthorizationStatus::Denied;
    switch (status) {
        case device::AddressBookAuthorizationStatus::NotDetermined: {
            std::weak_ptr<ui::ViewController> weak = shared_from_this();
            book->requestAccess([weak](bool granted) {
                if (!granted) LOG_WARN("User did not grant the permission to the AddressBook when asked.");
                // Either way: the service's contacts are there to complete from.
                dispatch::Queue::main()->async([weak] {
                    if (auto screen =
                            std::static_pointer_cast<ZPContactTypeAheadResultsViewController>(weak.lock()))
                        screen->setupDataSource();
                });
            });
            break;
        }
        case device::AddressBookAuthorizationStatus::Denied:
            LOG_WARN(
                "In iOS Settings->Privacy->Contacts, user did not grant permission to access the "
                "AddressBook.");
            setupDataSource();
            break;
        case device::AddressBookAuthorizationStatus::Authorized:
            setupDataSource();
            break;
        case device::AddressBookAuthorizationStatus::Restricted:
            // No data source: the table only ever offers the typed text.
            break;
    }
}

void ZPContactTypeAheadResultsViewController::setupDataSource() {
    PELLAM_UI_CHECK_MAIN("the type-ahead's contacts");
    if (!dataSource_) {
        dataSource_ = ZPContactsTableViewDataSource::create(repository_);
        dataSource_->setDelegate(
            std::shared_ptr<ContactsTableViewDataSourceDelegate>(shared_from_this(), this));
        dataSource_->setFilterContactsWithoutEmailAddresses(true);
        dataSource_->setSearching(true);
    }
    // Takes the repository's refresh slot, so changes to the contacts reach
    // this list while it is the one that loaded last.
    dataSource_->load();
}

void ZPContactTypeAheadResultsViewController::showTypeAheadResultsForQuery(
    const std::optional<std::string>& query) {
    PELLAM_UI_CHECK_MAIN("the type-ahead's query");
    currentSearchQuery_ = query.value_or("");
    if (dataSource_) {
        // Each new address takes the repository's one refresh slot back: the
        // contacts list that compose opens takes it, and lets it go empty
        // when it closes.
        if (dataSource_->contactsSearchResultHistory().empty() && !currentSearchQuery_.empty())
            repository_.setRefreshDelegate(dataSource_);
        dataSource_->filterContactsBySearchText(currentSearchQuery_);
    } else if (isViewLoaded()) {
        // Without contacts the one row still mirrors what is typed.
        tableView().reloadData();
    }
    dismissPopover();
}

void ZPContactTypeAheadResultsViewController::dismissPopover() {
    if (popover_ && popover_->isPopoverVisible()) popover_->dismissPopoverAnimated(false);
    releaseLater(popover_);
}

std::optional<ZPContactSearchHit> ZPContactTypeAheadResultsViewController::hitAtRow(int row) const {
    if (!dataSource_ || row < 0) return std::nullopt;
    const auto hits = dataSource_->contactsMatchingSearchText();
    if (row >= static_cast<int>(hits.size())) return std::nullopt;
    return hits[static_cast<std::size_t>(row)];
}

int ZPContactTypeAheadResultsViewController::numberOfRowsInSection(ui::TableView&, int) {
    const std::size_t hits = dataSource_ ? dataSource_->contactsMatchingSearchText().size() : 0;
    return hits == 0 ? 1 : static_cast<int>(hits);
}

ui::TableViewCellPtr ZPContactTypeAheadResultsViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                    ui::IndexPath indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(ZPContactTypeAheadResultCell::kReuseIdentifier);
    auto* row = dynamic_cast<ZPContactTypeAheadResultCell*>(cell.get());
    if (row)
        row->bindContact(hitAtRow(indexPath.row), currentSearchQuery_,
                         std::shared_ptr<ContactTypeAheadResultCellDelegate>(shared_from_this(), this));
    return cell;
}

void ZPContactTypeAheadResultsViewController::didSelectRowAtIndexPath(ui::TableView& tableView,
                                                                      ui::IndexPath indexPath) {
    // Kept across the call: choosing may reload the table under it.
    ui::TableViewCellPtr cell;
    if (auto* shown = tableView.cellForRowAtIndexPath(indexPath))
        cell = std::static_pointer_cast<ui::TableViewCell>(shown->shared_from_this());
    auto* row = dynamic_cast<ZPContactTypeAheadResultCell*>(cell.get());
    if (row) selectEmailAddressForContact(row->contact(), *row, kTargetField);
    tableView.deselectRowAtIndexPath(indexPath, false);
}

void ZPContactTypeAheadResultsViewController::selectEmailAddressForContact(
    const std::optional<ZPContactSearchHit>& hit, ZPContactTypeAheadResultCell& cell, int target) {
    if (!hit) {
        if (!cell.isNoResultCell()) return;
        // The typed text itself; the field checks it as it checks typed text.
        ZPContact typed;
        typed.setEmailAddresses({ZPContactEmailAddress(cell.userInputMirrorLabel().text())});
        selectEmailAddressForContact(std::make_shared<const ZPContact>(std::move(typed)), target);
        return;
    }
    const auto addresses = hit->uniqueEmailAddresses();
    if (addresses.empty()) return;
    if (addresses.size() == 1) {
        selectEmailAddressForContact(endpointWithAddress(contactEndpointWithoutEmailAddresses(*hit->contact),
                                                         addresses.front().displayEmailAddress()),
                                     target);
        return;
    }
    const auto inView = pickerView_.lock();
    if (!inView) {
        LOG_WARN("the type-ahead has no view to ask for an address in");
        return;
    }
    // Beside the left half of the row, wherever the table has scrolled it.
    auto& table = tableView();
    const ui::Rect row = table.convertRectToView(cell.frame(), inView.get());
    const ui::Rect anchor{row.origin.x, row.origin.y + row.size.height / 2, row.size.width / 2,
                          row.size.height};
    auto self = shared_from_this();
    if (isPad()) {
        dismissPopover();
        // The popover lists every address of the contact it is given: given
        // the search's own addresses, it offers what the row promised (only
        // those the query matched, each once).
        ZPContact offered = *hit->contact;
        offered.setEmailAddresses(addresses);
        popover_ = ZPContactEndpointPickerPopover::create(
            std::make_shared<const ZPContact>(std::move(offered)),
            std::shared_ptr<ContactEndpointPickerPopoverDelegate>(self, this));
        popover_->presentPopoverFromRect(anchor, *inView, ui::PopoverArrowDirectionLeft, false);
    } else {
        releaseLater(actionSheet_);
        actionSheet_ = ZPContactEndpointPickerActionSheet::create(
            *hit, std::shared_ptr<ContactEndpointPickerActionSheetDelegate>(self, this));
        actionSheet_->setTag(target);
        actionSheet_->pickContactEndpointInViewWithRect(*inView, anchor);
    }
}

void ZPContactTypeAheadResultsViewController::selectEmailAddressForContact(const ZPContactPtr& contact,
                                                                           int target) {
    if (target != kTargetField || !contact) return;
    if (const auto delegate = delegate_.lock()) delegate->contactTypeAheadDidSelectContact(contact);
}

ZPContactPtr ZPContactTypeAheadResultsViewController::endpointWithAddress(ZPContact endpoint,
                                                                          const std::string& email) {
    endpoint.setEmailAddresses({ZPContactEmailAddress(email)});
    return std::make_shared<const ZPContact>(std::move(endpoint));
}

void ZPContactTypeAheadResultsViewController::contactsTableViewDataSourceDidLoadContacts() {
    // The load forgot the searches made on the old lists. What is typed now
    // is searched again in the new ones: the first load lands after the
    // screen opens, often after the first letters were typed, and those
    // letters must not be answered by an empty list.
    if (dataSource_) dataSource_->filterContactsBySearchText(currentSearchQuery_);
    if (isViewLoaded()) tableView().reloadData();
}

void ZPContactTypeAheadResultsViewController::contactsTableViewDataSourceDidFilterContactsBySearchText(
    const std::string&) {
    if (isViewLoaded()) tableView().reloadData();
}

void ZPContactTypeAheadResultsViewController::didPickEmailAddress(ZPContactEndpointPickerActionSheet& sheet,
                                                                  const std::string& email) {
    const int target = sheet.tagForActionSheet();
    auto endpoint = endpointWithAddress(sheet.contactEndpointWithSelectedEmailAddress(), email);
    releaseLater(actionSheet_);
    selectEmailAddressForContact(endpoint, target);
}

void ZPContactTypeAheadResultsViewController::contactEndpointPickerActionSheetDidCancel(
    ZPContactEndpointPickerActionSheet&) {
    releaseLater(actionSheet_);
}

void ZPContactTypeAheadResultsViewController::didPickEmailAddress(ZPContactEndpointPickerPopover& popover,
                                                                  const std::string& email) {
    // The popover stays up until the query changes, which the new lozenge
    // does.
    auto endpoint = endpointWithAddress(popover.contactEndpointWithSelectedEmailAddress(), email);
    if (const auto delegate = delegate_.lock()) delegate->contactTypeAheadDidSelectContact(endpoint);
}

void ZPContactTypeAheadResultsViewController::didDismissPopOver() {
    releaseLater(popover_);
}

}  // namespace pellam
