// The merged contacts as an indexed, searchable table, in two modes:
//
// - browse, as the root of the top navigation controller from the drawer's
//   Contacts row: a picked contact's person screen goes to the selection
//   delegate (pushed on phones, the detail pane on tablets); the left bar
//   button opens the drawer;
// - pick, presented by the compose screen for a recipient field: a picked
//   contact is asked which of its addresses to use, and that address goes
//   back to the field as a lozenge; the left bar button cancels.
//
// The screen is in pick mode exactly while it has a presenting screen. In
// both it can make a new card. Main queue only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Contacts/ZPContactCreator.h"
#include "Contacts/ZPContactEndpointPickerActionSheet.h"
#include "Contacts/ZPContactEndpointPickerPopover.h"
#include "Contacts/ZPContactsTableViewDataSource.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SearchDisplayController.h"
#include "platform/ui/TableViewController.h"

namespace pellam {

inline constexpr std::uint32_t kZPSpaceIDContactsList = 980770817;
inline constexpr const char* kAllContactsTitleKey = "kAllContactsTitle";
inline constexpr const char* kContactRetrievingMessageKey = "kContactRetrievingMessage";
inline constexpr const char* kContactRefreshingMessageKey = "kContactRefreshingMessage";
inline constexpr const char* kSearchBarPlaceholderKey = "kSearchBarPlaceholder";
inline constexpr const char* kAddContactImageName = "btn_add_contact";
inline constexpr const char* kCancelContactImageName = "icn-cancel";
inline constexpr const char* kRevealSidebarImageName = "icn-cuttlefish";
inline constexpr const char* kContactSelectedEvent = "contactSelected";
inline constexpr const char* kContactSearchEvent = "search";

class ZPContactsListViewSelectionDelegate {
  public:
    virtual ~ZPContactsListViewSelectionDelegate() = default;
    // The screen to show for the contact picked (or the tablet's placeholder).
    virtual void contactsListViewDidSelectContactForDisplay(const ui::ViewControllerPtr& screen) = 0;
};

// The compose screen, in pick mode.
class MessageComposeViewControllerDelegate {
  public:
    virtual ~MessageComposeViewControllerDelegate() = default;
    // The contact, reduced to the address picked, becomes a lozenge of the
    // recipient field that asked for the list.
    virtual void createLozengeForTokenView(ui::View& tokenView, const ZPContactPtr& contact) = 0;
};

class ZPContactsListViewController : public ui::TableViewController,
                                     public ui::SearchBarDelegate,
                                     public ui::SearchDisplayDelegate,
                                     public ContactsTableViewDataSourceDelegate,
                                     public ContactCreatorDelegate,
                                     public MessageComposeViewCreateFromContactDelegate,
                                     public ContactEndpointPickerActionSheetDelegate,
                                     public ContactEndpointPickerPopoverDelegate {
  public:
    // Overlay geometry, in points.
    static constexpr double kOverlaySide = 150;
    static constexpr double kOverlayCornerRadius = 5;
    static constexpr double kIndicatorSide = 100;
    static constexpr double kOverlayAlpha = 0.7;

    // The shared repository.
    ZPContactsListViewController();
    // The repository must outlive the screen.
    explicit ZPContactsListViewController(ZPContactRepository& repository);
    ~ZPContactsListViewController() override;
    std::string className() const override { return "ZPContactsListViewController"; }

    // Pick mode: the compose screen and the field that asked (both weak).
    void setupWithDelegateForTokenView(const std::shared_ptr<MessageComposeViewControllerDelegate>& delegate,
                                       const std::shared_ptr<ui::View>& tokenView);
    // Browse mode: not kept; its owner clears it before it goes.
    void setSelectionDelegate(ZPContactsListViewSelectionDelegate* delegate) {
        selectionDelegate_ = delegate;
    }
    // Tablets: the first contact's person screen once the list has loaded.
    bool selectFirstContact() const { return selectFirstContact_.load(); }
    void setSelectFirstContact(bool select) { selectFirstContact_.store(select); }

    bool isPickMode() const { return presentingViewController() != nullptr; }

    // What tests and the shell read.
    const std::shared_ptr<ZPContactsTableViewDataSource>& dataSource() const { return dataSource_; }
    ZPContactCreator* contactCreator() const { return contactCreator_.get(); }
    const ui::ViewControllerPtr& abPersonViewController() const { return abPersonViewController_; }
    const std::shared_ptr<ZPContactEndpointPickerActionSheet>& contactEndpointActionsheet() const {
        return contactEndpointActionsheet_;
    }
    const std::shared_ptr<ZPContactEndpointPickerPopover>& contactEndpointPopover() const {
        return contactEndpointPopover_;
    }
    const ui::ViewControllerPtr& emptyListViewController() const { return emptyListViewController_; }
    const std::shared_ptr<ui::View>& overlayView() const { return overlayView_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }
    ui::SearchDisplayController* searchDisplay() const { return searchDisplay_.get(); }
    // The open new-contact screen's navigation container.
    const ui::ViewControllerPtr& newContactNavigationController() const { return newContactNavigation_; }

    // ---- actions --------------------------------------------------------------------------
    void newContact();
    void cancelNewContact();
    void cancelContact();
    void revealSidebar();
    // Answers whether a contact was at the path.
    bool showContactAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath);
    void setDataSourceForTableViewWithFetchMessage(const std::string& message);
    void showContactsFetchProgressWithTitle(const std::string& title);
    void clearContactsFetchProgress();

    // ---- the data source ------------------------------------------------------------------
    void contactsTableViewDataSourceDidLoadContacts() override;
    void contactsTableViewDataSourceDidFilterContactsBySearchText(const std::string& searchText) override;

    // ---- the creator --------------------------------------------------------------------------
    void contactCreatorDidFinishAndDismissABControllerForPerson(
        const std::optional<device::AddressBookPerson>& person) override;
    void reloadLozengeWithABPersonViewController(const ui::ViewControllerPtr&) override {}
    void createMessageComposeViewForContact(const ZPContactPtr& contact) override;

    // ---- the pickers ----------------------------------------------------------------------
    void didPickEmailAddress(ZPContactEndpointPickerActionSheet& sheet, const std::string& email) override;
    void contactEndpointPickerActionSheetDidCancel(ZPContactEndpointPickerActionSheet&) override {}
    void didPickEmailAddress(ZPContactEndpointPickerPopover& popover, const std::string& email) override;
    void didDismissPopOver() override;

    // ---- the table, the search --------------------------------------------------------------
    void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    ui::ViewPtr viewForHeaderInSection(ui::TableView& table, int section) override;
    void searchBarTextDidChange(ui::SearchBar&, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::SearchBar&) override;
    void searchDisplayControllerWillBeginSearch(ui::SearchDisplayController&) override;
    void searchDisplayControllerDidEndSearch(ui::SearchDisplayController&) override;

    // ---- rotation -----------------------------------------------------------------------------
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

  protected:
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    static bool isPad();
    void updateContactsListAndPopViewController();
    void setBarButtonsForOrientation(ui::InterfaceOrientation orientation);
    void placeOverlay();
    void contactInfoWithContact(const ZPContactPtr& contact);
    void contactActionSheetWithContact(const ZPContactSearchHit& hit, ui::TableView& tableView,
                                       ui::IndexPath indexPath);
    void pickedAddress(ZPContact endpoint, const std::string& email);
    // Tablets: the first contact shown now shows in the detail pane, its
    // row selected.
    void showFirstContactInTable(ui::TableView& tableView, bool animated,
                                 ui::TableViewScrollPosition position);
    void logEvent(const std::string& event) const;
    void logScreenView() const;
    void dismissNewContact();

    ZPContactRepository& repository_;
    std::shared_ptr<ZPContactsTableViewDataSource> dataSource_;
    std::unique_ptr<ZPContactCreator> contactCreator_;
    ZPContactsListViewSelectionDelegate* selectionDelegate_ = nullptr;
    std::weak_ptr<MessageComposeViewControllerDelegate> delegate_;
    std::weak_ptr<ui::View> tokenView_;
    std::atomic<bool> selectFirstContact_{false};
    ui::ViewControllerPtr abPersonViewController_;
    std::shared_ptr<ZPContactEndpointPickerActionSheet> contactEndpointActionsheet_;
    std::shared_ptr<ZPContactEndpointPickerPopover> contactEndpointPopover_;
    ui::ViewControllerPtr emptyListViewController_;
    ui::ViewControllerPtr newContactNavigation_;
    bool newContactPresentedModally_ = false;
    std::shared_ptr<ui::View> overlayView_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::Label> label_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::unique_ptr<ui::SearchDisplayController> searchDisplay_;
};

}  // namespace pellam
