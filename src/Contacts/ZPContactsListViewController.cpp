/*
 * Runs the contacts list screen, which either shows a chosen contact beside the list or, in pick
 * mode, returns one address of it to a recipient field. Each appearance checks address book access
 * and starts a load; the data source answers through delegate callbacks, which fill the table, set
 * the bar buttons and take down the progress overlay. Row taps, automatic first-row choices and
 * search results all pass through showContactAtIndexPath, where pick mode decides between the
 * address picker and the contact's details. Optional hooks in the installed shell supply what lies
 * outside the screen, such as tracking, modal presentation, compose and the drawer.
 */
#include "Contacts/ZPContactsListViewController.h"

#include <utility>

#include "Contacts/ZPContactsShell.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Common/ZPInterfaceOrientation.h"
#include "app/Common/ZPNavButtonResizer.h"
#include "app/Common/ZPNavigationBarDecorator.h"
#include "app/Common/ZPNavigationController.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace pellam {

namespace {

// The shell is looked up at each use, not stored. Its hooks are optional, so callers here test a
// hook before calling it and log, fall back or do nothing when it is unset.
const ZPContactsShell& shell() {
    return ZPContactsShell::installed();
}

// Lets go of a picker once the call it is making has returned: the picker
// (and the table or sheet inside it) is still on the stack when it tells
// its delegate.
template <typename T>
void releaseLater(std::shared_ptr<T>& picker) {
    if (!picker) return;
    // Moving the pointer into the queued block empties the member at once, so a new picker can be
    // stored straight away, while the old one lives until the main queue has run the block.
    dispatch::Queue::main()->async([kept = std::move(picker)] {});
    picker.reset();
}

}  // namespace

ZPContactsListViewController::ZPContactsListViewController()
    : ZPContactsListViewController(ZPContactRepository::sharedInstance()) {}

// The repository is kept by reference and used again in the destructor, so it must outlive the
// list. Delegates that need shared_from_this wait for viewDidLoad, because no shared_ptr owns the
// object yet during construction.
ZPContactsListViewController::ZPContactsListViewController(ZPContactRepository& repository)
    : repository_(repository) {
    PELLAM_UI_CHECK_MAIN("the contacts list");
    // Titled before its view loads: a screen pushed over it shows the title
    // on its back button.
    setTitle(localized(kAllContactsTitleKey));
}

// Cuts the bare pointers handed out during the screen's life before the members they lead to are
// destroyed.
ZPContactsListViewController::~ZPContactsListViewController() {
    if (searchDisplay_) {
        searchDisplay_->setDelegate(nullptr);
        searchDisplay_->setSearchResultsDataSource(nullptr);
        searchDisplay_->setSearchResultsDelegate(nullptr);
    }
    // The table was given a bare pointer to the data source after the first load. It is turned
    // back to the controller here, since the data source may go with this object's members.
    if (isViewLoaded()) tableView().setDataSource(this);
    if (dataSource_) {
        dataSource_->setDelegate(nullptr);
        repository_.clearRefreshDelegate(dataSource_.get());
    }
}

bool ZPContactsListViewController::isPad() {
    return ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
}

// Both ends are held weakly, so an open list does not keep the compose screen or its field alive;
// pickedAddress checks that they still exist.
void ZPContactsListViewController::setupWithDelegateForTokenView(
    const std::shared_ptr<MessageComposeViewControllerDelegate>& delegate,
    const std::shared_ptr<ui::View>& tokenView) {
    delegate_ = delegate;
    tokenView_ = tokenView;
}

// A hook in the shell replaces the tracker: when it is set, the event goes there and the shared
// tracker is not called as well.
void ZPContactsListViewController::logEvent(const std::string& event) const {
    if (shell().logEvent) {
        shell().logEvent(event, kZPSpaceIDContactsList);
        return;
    }
    app::ZPTracker::sharedInstance().logEvent(event, kZPSpaceIDContactsList);
}

void ZPContactsListViewController::logScreenView() const {
    if (shell().logScreenView) {
        shell().logScreenView(kZPSpaceIDContactsList);
        return;
    }
    app::ZPTracker::sharedInstance().logScreenViewWithSpaceID(kZPSpaceIDContactsList);
}

// ---- the view -------------------------------------------------------------------------------

void ZPContactsListViewController::viewDidLoad() {
    // Builds the parts that need a loaded view or a shared_ptr to this object. The data source is
    // not among them; it waits for viewWillAppear and the answer about address book access.
    TableViewController::viewDidLoad();
    contactCreator_ = std::make_unique<ZPContactCreator>(repository_);
    auto self = shared_from_this();
    // This form of shared_ptr shares ownership with self but points at the one interface the
    // callee wants, so the controller can serve several delegate roles under a single reference
    // count.
    contactCreator_->setDelegate(std::shared_ptr<ContactCreatorDelegate>(self, this));
    contactCreator_->setMessageComposeViewCreateDelegate(
        std::shared_ptr<MessageComposeViewCreateFromContactDelegate>(self, this));
    // The contact opened beside the list on tablets stays marked.
    setClearsSelectionOnViewWillAppear(false);

    auto& table = tableView();
    searchBar_ = std::make_shared<ui::SearchBar>(
        ui::Rect{{0, 0}, {table.bounds().size.width, ui::SearchBar::kBarHeight}});
    searchBar_->setAutoresizingMask(ui::FlexibleWidth);
    // Its Cancel in the app's own colour, as the bars' buttons.
    searchBar_->setTintColor(app::ZPGraphicManip::titleColor());
    std::string placeholder = localized(kSearchBarPlaceholderKey);
    // The localized text may carry one slot for the list's title. With "Find %@", for instance, at
    // is 5 and the two characters there give way to the title; a text without the slot is used as
    // it is.
    if (const auto at = placeholder.find("%@"); at != std::string::npos)
        placeholder.replace(at, 2, localized(kAllContactsTitleKey));
    searchBar_->setPlaceholder(placeholder);
    // The bar holds its delegate weakly: the list owns the bar.
    searchBar_->setDelegate(std::shared_ptr<ui::SearchBarDelegate>(self, this));
    searchDisplay_ = std::make_unique<ui::SearchDisplayController>(searchBar_, this);
    searchDisplay_->setDelegate(this);
    searchDisplay_->setSearchResultsDelegate(this);
    table.setTableHeaderView(searchBar_);
}

// Undoes viewDidLoad and the first load. The search display goes before the data source because it
// holds a bare pointer to it. With dataSource_ empty, the next appearance builds a new one and
// connects it to the new search display.
void ZPContactsListViewController::viewDidUnload() {
    if (searchDisplay_) searchDisplay_->setDelegate(nullptr);
    searchDisplay_.reset();
    searchBar_.reset();
    if (dataSource_) {
        dataSource_->setDelegate(nullptr);
        repository_.clearRefreshDelegate(dataSource_.get());
        dataSource_.reset();
    }
    contactCreator_.reset();
    TableViewController::viewDidUnload();
}

void ZPContactsListViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    const auto book = repository_.addressBook();
    // A missing address book is treated as a denied one: the load still runs, so the service's
    // contacts are listed without the device's.
    const auto status = book ? book->authorizationStatus() : device::AddressBookAuthorizationStatus::Denied;
    switch (status) {
        case device::AddressBookAuthorizationStatus::NotDetermined: {
            // The user may answer long after the question, when the screen has closed. The weak
            // pointer lets it go in the meantime, and the answer then does nothing.
            std::weak_ptr<ui::ViewController> weak = shared_from_this();
            book->requestAccess([weak](bool granted) {
                if (!granted) LOG_WARN("User did not grant the permission to the AddressBook when asked.");
                // Granted or not: the service's contacts are there either way.
                dispatch::Queue::main()->async([weak] {
                    if (auto screen = std::static_pointer_cast<ZPContactsListViewController>(weak.lock()))
                        screen->setDataSourceForTableViewWithFetchMessage(
                            localized(kContactRetrievingMessageKey));
                });
            });
            break;
        }
        case device::AddressBookAuthorizationStatus::Denied:
            LOG_WARN(
                "In iOS Settings->Privacy->Contacts, user did not grant permission to access the "
                "AddressBook.");
            setDataSourceForTableViewWithFetchMessage(localized(kContactRetrievingMessageKey));
            break;
        case device::AddressBookAuthorizationStatus::Authorized:
            setDataSourceForTableViewWithFetchMessage(localized(kContactRetrievingMessageKey));
            break;
        // Restricted access starts no load, so no data source is made here and no progress overlay
        // appears.
        case device::AddressBookAuthorizationStatus::Restricted:
            break;
    }
}

void ZPContactsListViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    logScreenView();
}

// The overlay may hang on the navigation controller's view, which stays when this screen leaves,
// so it has to be taken down here even if the load is still running.
void ZPContactsListViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    clearContactsFetchProgress();
    if (searchDisplay_ && searchDisplay_->isActive()) searchDisplay_->setActive(false, false);
}

// ---- loading --------------------------------------------------------------------------------

void ZPContactsListViewController::setDataSourceForTableViewWithFetchMessage(const std::string& message) {
    PELLAM_UI_CHECK_MAIN("loading the contacts list");
    // Asking for the view runs viewDidLoad, which creates the search display used a few lines
    // below; without it searchDisplay_ would be null there.
    if (!isViewLoaded()) view();
    if (!dataSource_) {
        dataSource_ = ZPContactsTableViewDataSource::create(repository_);
        searchDisplay_->setSearchResultsDataSource(dataSource_.get());
        // The delegate is set before load() so that the answer has somewhere to go: that callback
        // is what removes the overlay and fills the table.
        dataSource_->setDelegate(
            std::shared_ptr<ContactsTableViewDataSourceDelegate>(shared_from_this(), this));
        // The list shows only the contacts one can write to.
        dataSource_->setFilterContactsWithoutEmailAddresses(true);
        searchDisplay_->setSearchResultsDelegate(this);
        repository_.setRefreshDelegate(dataSource_);
        showContactsFetchProgressWithTitle(message);
    }
    // The data source reads the repository off the main queue and tells us
    // back on it.
    dataSource_->load();
}

void ZPContactsListViewController::contactsTableViewDataSourceDidLoadContacts() {
    PELLAM_UI_CHECK_MAIN("the contacts loaded");
    updateContactsListAndPopViewController();
}

// Order matters: the table gets its new source and reloads before a first contact is chosen, since
// the selection needs rows that exist.
void ZPContactsListViewController::updateContactsListAndPopViewController() {
    clearContactsFetchProgress();
    setBarButtonsForOrientation(ui::Application::sharedApplication().statusBarOrientation());
    auto& table = tableView();
    table.setDataSource(dataSource_.get());
    table.reloadData();
    // The flag is cleared only when the first test passes. While another screen is presented over
    // the list, the request stays set and a later load fulfils it. The exchange reads and clears
    // in one step, so one request opens one contact.
    if (presentedViewController() == nullptr && selectFirstContact_.exchange(false))
        showFirstContactInTable(table, true, ui::TableViewScrollPosition::Top);
}

// Selects the row only if its contact could be shown, so an empty list gets no mark. Callers must
// have a data source, as it is used here without a test.
void ZPContactsListViewController::showFirstContactInTable(ui::TableView& table, bool animated,
                                                           ui::TableViewScrollPosition position) {
    const auto first = dataSource_->indexPathForFirstContact();
    if (showContactAtIndexPath(table, first)) table.selectRowAtIndexPath(first, animated, position);
}

// Builds both buttons afresh, then sizes them for the given orientation. The left one closes the
// screen in pick mode and opens the drawer otherwise. Resizing comes last because it works on the
// items just placed in the bar.
void ZPContactsListViewController::setBarButtonsForOrientation(ui::InterfaceOrientation orientation) {
    auto& item = navigationItem();
    item.setRightBarButtonItem(app::ZPGraphicManip::navBarButtonItemWithIcon(
        ui::Image::imageNamed(kAddContactImageName), {this, "newContact", [this] { newContact(); }}));
    if (isPickMode()) {
        item.setLeftBarButtonItem(app::ZPGraphicManip::navBarButtonItemWithIcon(
            ui::Image::imageNamed(kCancelContactImageName),
            {this, "cancelContact", [this] { cancelContact(); }}));
    } else {
        item.setLeftBarButtonItem(app::ZPGraphicManip::navBarButtonItemWithIcon(
            ui::Image::imageNamed(kRevealSidebarImageName),
            {this, "revealSidebar", [this] { revealSidebar(); }}));
    }
    app::ZPNavigationBarDecorator::sharedInstance().addEdges(item);
    const bool landscape = app::ZPIsLandscapeOrientation(orientation);
    app::ZPNavButtonResizer::resizeNavButton(item.leftBarButtonItem(), landscape);
    app::ZPNavButtonResizer::resizeNavButton(item.rightBarButtonItem(), landscape);
}

// ---- the progress overlay -------------------------------------------------------------------

void ZPContactsListViewController::showContactsFetchProgressWithTitle(const std::string& title) {
    clearContactsFetchProgress();
    auto* navigation = navigationController();
    // Inside a navigation controller the overlay is added to that controller's view, so it does
    // not belong to the list's own view. placeOverlay measures whichever parent was chosen.
    ui::View& container = navigation ? *navigation->view() : *view();
    overlayView_ = std::make_shared<ui::View>(ui::Rect{0, 0, kOverlaySide, kOverlaySide});
    // Darker than half black, so the white message reads on a white list.
    overlayView_->setBackgroundColor(ui::Color::black().withAlpha(kOverlayAlpha));
    overlayView_->layer().setCornerRadius(kOverlayCornerRadius);
    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    activityIndicator_->setFrame(
        {kOverlaySide / 2 - kIndicatorSide / 2, kOverlaySide / 2 - 65, kIndicatorSide, kIndicatorSide});
    // The spinner keeps its own size, in the middle of that square.
    activityIndicator_->setStyle(ui::ActivityIndicatorStyle::WhiteLarge);
    activityIndicator_->startAnimating();
    label_ = std::make_shared<ui::Label>(ui::Rect{5, 100, 140, 35});
    label_->setBackgroundColor(ui::Color::clear());
    label_->setTextColor(ui::Color::white());
    label_->setFont(ui::Font::systemFontOfSize(13));
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setText(title);
    overlayView_->addSubview(activityIndicator_);
    overlayView_->addSubview(label_);
    container.addSubview(overlayView_);
    placeOverlay();
}

// Centres the square across its parent and puts its top 65 points above the parent's middle. In a
// parent of 320 by 480, the top is at 240 - 65 = 175 and the left edge at 160 less half the side.
// Does nothing when no overlay is up, so rotation can call it at any time.
void ZPContactsListViewController::placeOverlay() {
    if (!overlayView_ || !overlayView_->superview()) return;
    const auto size = overlayView_->superview()->bounds().size;
    overlayView_->setFrame(
        {size.width / 2 - kOverlaySide / 2, size.height / 2 - 65, kOverlaySide, kOverlaySide});
}

// May be called with no overlay up, as happens before showing one, after each load and when
// leaving: each pointer is tested first and emptied at the end.
void ZPContactsListViewController::clearContactsFetchProgress() {
    if (activityIndicator_) activityIndicator_->stopAnimating();
    if (activityIndicator_) activityIndicator_->removeFromSuperview();
    if (label_) label_->removeFromSuperview();
    if (overlayView_) overlayView_->removeFromSuperview();
    activityIndicator_.reset();
    label_.reset();
    overlayView_.reset();
}

// ---- picking a contact ----------------------------------------------------------------------

ui::ViewPtr ZPContactsListViewController::viewForHeaderInSection(ui::TableView& table, int section) {
    const auto title = dataSource_ ? dataSource_->titleForHeaderInSection(table, section) : std::nullopt;
    if (!title) return nullptr;
    // The table's own header look, stopping short of the index: its grey
    // letters would not show on the slate band.
    const double width = table.bounds().size.width;
    // The strip is subtracted only when the table shows an index. On a table 320 wide without one,
    // the band is 320 and the label 320 - 24 = 296, leaving 12 at each side.
    const double index = table.sectionIndexView() ? ui::TableView::kIndexStripWidth : 0;
    auto box = std::make_shared<ui::View>(ui::Rect{0, 0, width, ui::TableView::kPlainSectionHeaderHeight});
    box->setBackgroundColor(ui::Color::clear());
    // The box spans the full width, including the part over the index, so it must not take touches
    // meant for what lies under it.
    box->setUserInteractionEnabled(false);
    auto band = std::make_shared<ui::View>(
        ui::Rect{0, 0, std::max(0.0, width - index), ui::TableView::kPlainSectionHeaderHeight});
    band->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    band->setBackgroundColor(ui::Color::rgba8(84, 100, 118, 0.94));
    // The lower bound of zero matters on very narrow tables: a width of 20 without an index would
    // otherwise give the label 20 - 24 = -4.
    auto label = std::make_shared<ui::Label>(
        ui::Rect{12, 0, std::max(0.0, width - index - 24), ui::TableView::kPlainSectionHeaderHeight});
    label->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font::boldSystemFontOfSize(18));
    label->setTextColor(ui::Color::white());
    label->setShadowColor(ui::Color::rgba8(0, 0, 0, 0.4));
    label->setShadowOffset({0, 1});
    label->setText(*title);
    band->addSubview(label);
    box->addSubview(band);
    return box;
}

void ZPContactsListViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    showContactAtIndexPath(table, indexPath);
}

// The common path for taps and automatic choices. Returns false when there is no data source or no
// contact at that path, which tells showFirstContactInTable not to select anything.
bool ZPContactsListViewController::showContactAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    if (!dataSource_) return false;
    const auto hit = dataSource_->contactAtIndexPath(indexPath);
    if (!hit) return false;
    if (isPickMode()) {
        contactActionSheetWithContact(*hit, table, indexPath);
    } else {
        contactInfoWithContact(hit->contact);
    }
    return true;
}

void ZPContactsListViewController::contactInfoWithContact(const ZPContactPtr& contact) {
    logEvent(kContactSelectedEvent);
    if (!contactCreator_) return;
    // The details screen is kept in a member as well as handed to the selection delegate, and the
    // next contact chosen replaces it.
    abPersonViewController_ = contactCreator_->createViewControllerWithContact(*contact);
    if (selectionDelegate_)
        selectionDelegate_->contactsListViewDidSelectContactForDisplay(abPersonViewController_);
}

void ZPContactsListViewController::contactActionSheetWithContact(const ZPContactSearchHit& hit,
                                                                 ui::TableView& table,
                                                                 ui::IndexPath indexPath) {
    auto* navigation = navigationController();
    ui::View& container = navigation ? *navigation->view() : *view();
    // Beside the left half of the row, wherever the row's table lies now
    // (the list's or the search results').
    const auto row = table.convertRectToView(table.rectForRowAtIndexPath(indexPath), &container);
    const ui::Rect anchor{row.origin.x, row.origin.y + row.size.height / 2, row.size.width / 2,
                          row.size.height};
    auto self = shared_from_this();
    if (isPad()) {
        releaseLater(contactEndpointPopover_);
        contactEndpointPopover_ = ZPContactEndpointPickerPopover::create(
            hit.contact, std::shared_ptr<ContactEndpointPickerPopoverDelegate>(self, this));
        contactEndpointPopover_->presentPopoverFromRect(anchor, container, ui::PopoverArrowDirectionLeft,
                                                        false);
    } else {
        contactEndpointActionsheet_ = ZPContactEndpointPickerActionSheet::create(
            hit, std::shared_ptr<ContactEndpointPickerActionSheetDelegate>(self, this));
        contactEndpointActionsheet_->pickContactEndpointInViewWithRect(container, anchor);
    }
}

void ZPContactsListViewController::didPickEmailAddress(ZPContactEndpointPickerActionSheet& sheet,
                                                       const std::string& email) {
    pickedAddress(sheet.contactEndpointWithSelectedEmailAddress(), email);
}

void ZPContactsListViewController::didPickEmailAddress(ZPContactEndpointPickerPopover& popover,
                                                       const std::string& email) {
    pickedAddress(popover.contactEndpointWithSelectedEmailAddress(), email);
}

// Both pickers end here. The endpoint arrives by value, so reducing it to the one chosen address
// leaves the picker's contact untouched.
void ZPContactsListViewController::pickedAddress(ZPContact endpoint, const std::string& email) {
    endpoint.setEmailAddresses({ZPContactEmailAddress(email)});
    const auto contact = std::make_shared<const ZPContact>(std::move(endpoint));
    // A visible popover is dismissed before its pointer is let go. The release itself is deferred
    // because this code runs inside the picker's own call.
    if (contactEndpointPopover_ && contactEndpointPopover_->isPopoverVisible())
        contactEndpointPopover_->dismissPopoverAnimated(false);
    releaseLater(contactEndpointPopover_);
    releaseLater(contactEndpointActionsheet_);
    const auto delegate = delegate_.lock();
    const auto tokenView = tokenView_.lock();
    // The field needs both the delegate and its token view, and either may have gone while the
    // list was open. The list closes in both cases, after the lozenge has been made.
    if (delegate && tokenView) {
        delegate->createLozengeForTokenView(*tokenView, contact);
    } else {
        LOG_WARN("a contact was picked for a recipient field that has gone");
    }
    cancelContact();
}

void ZPContactsListViewController::didDismissPopOver() {
    releaseLater(contactEndpointPopover_);
}

// ---- search ---------------------------------------------------------------------------------

void ZPContactsListViewController::searchDisplayControllerWillBeginSearch(ui::SearchDisplayController&) {
    if (dataSource_) dataSource_->setSearching(true);
}

void ZPContactsListViewController::searchDisplayControllerDidEndSearch(ui::SearchDisplayController&) {
    if (!dataSource_) return;
    // Searching is switched off before the filter is emptied, so the filter's callback finds
    // searching() false and reloads the main table instead of the results table.
    dataSource_->setSearching(false);
    dataSource_->filterContactsBySearchText("");
}

// Narrows at each change of the text; the outcome arrives in
// contactsTableViewDataSourceDidFilterContactsBySearchText. The search button therefore has
// nothing left to search and only logs an event.
void ZPContactsListViewController::searchBarTextDidChange(ui::SearchBar&, const std::string& text) {
    if (dataSource_) dataSource_->filterContactsBySearchText(text);
}

void ZPContactsListViewController::searchBarSearchButtonClicked(ui::SearchBar&) {
    logEvent(kContactSearchEvent);
}

void ZPContactsListViewController::contactsTableViewDataSourceDidFilterContactsBySearchText(
    const std::string& searchText) {
    PELLAM_UI_CHECK_MAIN("a contacts search");
    if (!dataSource_) return;
    // Outside a search the main table shows the result. A tablet that is not picking also opens
    // the first contact, without scrolling to it.
    if (!dataSource_->searching()) {
        tableView().reloadData();
        if (isPad() && !isPickMode())
            showFirstContactInTable(tableView(), false, ui::TableViewScrollPosition::None);
        return;
    }
    // Phones: the search display's own table is all there is.
    if (!isPad() || isPickMode()) return;
    // Only a real query without matches brings up the placeholder; an empty text does not. The
    // placeholder is made once and reused, and if the shell cannot make one, the contact already
    // on display stays.
    if (dataSource_->contactsMatchingSearchText().empty() && !searchText.empty()) {
        if (!emptyListViewController_ && shell().makeEmptySearchPlaceholder)
            emptyListViewController_ = shell().makeEmptySearchPlaceholder();
        if (!emptyListViewController_) return;
        if (selectionDelegate_)
            selectionDelegate_->contactsListViewDidSelectContactForDisplay(emptyListViewController_);
        return;
    }
    auto& results = searchDisplay_->searchResultsTableView();
    // Reloaded first, so that the row selected next comes from the new matches and not from those
    // of the previous text.
    results.reloadData();
    showFirstContactInTable(results, false, ui::TableViewScrollPosition::None);
}

// ---- new contact ----------------------------------------------------------------------------

void ZPContactsListViewController::newContact() {
    PELLAM_UI_CHECK_MAIN("a new contact");
    if (!contactCreator_) return;
    auto person = contactCreator_->createNewContactViewController();
    if (!person) return;
    auto navigation = std::make_shared<app::ZPNavigationController>(person);
    // Our own Cancel button leads to dismissNewContact, so cancelling and finishing close the
    // screen by the same route.
    person->navigationItem().setLeftBarButtonItem(app::ZPGraphicManip::buttonItemWithSystemItem(
        ui::BarButtonSystemItem::Cancel, {this, "cancelNewContact", [this] { cancelNewContact(); }}));
    newContactNavigation_ = navigation;
    // Remembered because closing must use the same way as opening: this controller in pick mode,
    // the shell otherwise.
    newContactPresentedModally_ = isPickMode();
    if (newContactPresentedModally_) {
        presentViewController(navigation, true);
    } else if (shell().presentModal) {
        shell().presentModal(navigation, true);
    } else {
        LOG_WARN("no way to show the new-contact screen");
        // Nothing was shown, so the member is emptied and dismissNewContact will not try to close
        // a screen.
        newContactNavigation_.reset();
    }
}

void ZPContactsListViewController::cancelNewContact() {
    dismissNewContact();
}

void ZPContactsListViewController::dismissNewContact() {
    if (!newContactNavigation_) return;
    // Emptied before the dismissal starts, so a second call, whether from Cancel or from the
    // creator finishing, returns at the test above and closes nothing further.
    newContactNavigation_.reset();
    if (newContactPresentedModally_) {
        // The modal screen may already have been closed another way, so there is a check that
        // something is still presented.
        if (presentedViewController()) dismissViewControllerAnimated(true);
    } else if (shell().dismissModal) {
        shell().dismissModal(true);
    }
}

void ZPContactsListViewController::contactCreatorDidFinishAndDismissABControllerForPerson(
    const std::optional<device::AddressBookPerson>&) {
    // The person passed in is not used: the whole list is loaded again, which also brings in the
    // new contact's place and section.
    setDataSourceForTableViewWithFetchMessage(localized(kContactRefreshingMessageKey));
    dismissNewContact();
}

void ZPContactsListViewController::createMessageComposeViewForContact(const ZPContactPtr& contact) {
    if (!shell().composeToContact) {
        LOG_WARN("no compose screen to write to a contact");
        return;
    }
    // The shell may keep this callback for as long as the compose screen lives. The weak pointer
    // stops it from keeping the list alive, and a list that has gone logs nothing.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    shell().composeToContact(contact, [weak] {
        if (auto screen = std::static_pointer_cast<ZPContactsListViewController>(weak.lock()))
            screen->logScreenView();
    });
}

// ---- the bar's other buttons, rotation ----------------------------------------------------------

void ZPContactsListViewController::cancelContact() {
    // Closing is asked of the presenting controller. A list that was not presented has none, and
    // the call then does nothing.
    if (auto* presenting = presentingViewController()) presenting->dismissViewControllerAnimated(true);
}

void ZPContactsListViewController::revealSidebar() {
    if (!shell().revealSidebar) {
        LOG_WARN("no drawer to open");
        return;
    }
    shell().revealSidebar(*this);
}

void ZPContactsListViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                    double duration) {
    TableViewController::willRotateToInterfaceOrientation(orientation, duration);
    // The buttons first appear once a load has finished, so before that there is nothing to resize
    // and rotation must not bring them in early.
    if (dataSource_ && navigationItem().rightBarButtonItem()) setBarButtonsForOrientation(orientation);
}

void ZPContactsListViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation orientation) {
    TableViewController::didRotateFromInterfaceOrientation(orientation);
    // The overlay has no autoresizing mask, so it is placed again by hand once the parent has its
    // new bounds.
    placeOverlay();
}

}  // namespace pellam
