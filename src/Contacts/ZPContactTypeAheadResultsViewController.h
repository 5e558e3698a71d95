// The contacts that match what is being typed in a recipient field, as a
// table under the field: one row per match (its name, and its one address,
// "several addresses" or "no address"), or a single row that mirrors the
// typed text when nothing matches. Choosing a row hands the delegate (the
// compose screen) a contact reduced to one address: a contact with one
// matching address at once, one with several after the address picker
// (a sheet on phones, a popover on tablets), the mirror row with the typed
// text itself as the address.
//
// The narrowing is the contacts data source's search; what a query
// narrowed a contact's addresses to travels with the search hit of that
// step, so stepping back shows each step's own addresses again.
//
// Main queue only; the address book's answer to the access request is
// moved onto it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Contacts/ZPContactEndpointPickerActionSheet.h"
#include "Contacts/ZPContactEndpointPickerPopover.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPContactsTableViewDataSource.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"

namespace pellam {

inline constexpr const char* kNoEmailAddressKey = "kNoEmailAddress";
inline constexpr const char* kMultipleEmailAddressesKey = "kMultipleEmailAddresses";

// The compose screen: puts the contact's one address into the field that
// receives input.
class ContactTypeAheadDelegate {
  public:
    virtual ~ContactTypeAheadDelegate() = default;
    virtual void contactTypeAheadDidSelectContact(const ZPContactPtr& contact) = 0;
};

// What a result row may tell its controller (nothing yet).
class ContactTypeAheadResultCellDelegate {
  public:
    virtual ~ContactTypeAheadResultCellDelegate() = default;
};

class ZPContactTypeAheadResultCell : public ui::TableViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "ContactTypeAheadCellReuseIdentifier";
    static constexpr double kRowHeight = 51;

    explicit ZPContactTypeAheadResultCell(const std::string& reuseIdentifier = kReuseIdentifier);
    std::string className() const override { return "ZPContactTypeAheadResultCell"; }

    // A hit shows its contact; none shows the no-result row with the query.
    void bindContact(const std::optional<ZPContactSearchHit>& hit, const std::string& query,
                     std::weak_ptr<ContactTypeAheadResultCellDelegate> delegate);
    bool isNoResultCell() const;
    const std::optional<ZPContactSearchHit>& contact() const { return hit_; }

    ui::View& contactResultView() const { return *contactResultView_; }
    ui::Label& contactNameLabel() const { return *contactNameLabel_; }
    ui::Label& contactEmailLabel() const { return *contactEmailLabel_; }
    ui::ImageView& logoImageView() const { return *logoImageView_; }
    ui::Button& ccButton() const { return *ccButton_; }
    ui::Button& bccButton() const { return *bccButton_; }
    ui::View& noResultView() const { return *noResultView_; }
    ui::Label& userInputMirrorLabel() const { return *userInputMirrorLabel_; }

    void prepareForReuse() override;
    void setSelected(bool selected, bool animated) override;
    void setHighlighted(bool highlighted, bool animated) override;
    void layoutSubviews() override;

  private:
    void bindContactResultView(const ZPContactSearchHit& hit);
    void bindNoResultsViewWithQuery(const std::string& query);

    std::optional<ZPContactSearchHit> hit_;
    std::weak_ptr<ContactTypeAheadResultCellDelegate> delegate_;
    std::shared_ptr<ui::View> contactResultView_;
    std::shared_ptr<ui::Label> contactNameLabel_;
    std::shared_ptr<ui::Label> contactEmailLabel_;
    std::shared_ptr<ui::ImageView> logoImageView_;
    std::shared_ptr<ui::Button> ccButton_;
    std::shared_ptr<ui::Button> bccButton_;
    std::shared_ptr<ui::View> noResultView_;
    std::shared_ptr<ui::Label> userInputMirrorLabel_;
};

class ZPContactTypeAheadResultsViewController : public ui::TableViewController,
                                                public ContactsTableViewDataSourceDelegate,
                                                public ContactTypeAheadResultCellDelegate,
                                                public ContactEndpointPickerActionSheetDelegate,
                                                public ContactEndpointPickerPopoverDelegate {
  public:
    // The target of a plain row choice; others are ignored.
    static constexpr int kTargetField = 0;

    // The repository must outlive the controller.
    explicit ZPContactTypeAheadResultsViewController(
        ZPContactRepository& repository = ZPContactRepository::sharedInstance());
    ~ZPContactTypeAheadResultsViewController() override;
    std::string className() const override { return "ZPContactTypeAheadResultsViewController"; }

    // Held weakly.
    void setDelegate(const std::shared_ptr<ContactTypeAheadDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<ContactTypeAheadDelegate> delegate() const { return delegate_.lock(); }
    // Where the address pickers show (the compose screen's view); weak.
    void setViewToDisplayActionsheetFrom(const std::shared_ptr<ui::View>& view) { pickerView_ = view; }

    const std::string& currentSearchQuery() const { return currentSearchQuery_; }
    // None while the address book is restricted (or before the view loads).
    const std::shared_ptr<ZPContactsTableViewDataSource>& dataSource() const { return dataSource_; }
    const std::shared_ptr<ZPContactEndpointPickerPopover>& popover() const { return popover_; }
    const std::shared_ptr<ZPContactEndpointPickerActionSheet>& actionSheet() const { return actionSheet_; }

    // Every change of the typed text; also puts away a tablet's picker.
    void showTypeAheadResultsForQuery(const std::optional<std::string>& query);
    void clearTypeAheadResults() { showTypeAheadResultsForQuery(std::nullopt); }

    // The hit of a row; none for the no-result row and past the end.
    std::optional<ZPContactSearchHit> hitAtRow(int row) const;
    // One address: to the delegate; several: the picker; none: on the
    // no-result row the typed text, else nothing.
    void selectEmailAddressForContact(const std::optional<ZPContactSearchHit>& hit,
                                      ZPContactTypeAheadResultCell& cell, int target);
    void selectEmailAddressForContact(const ZPContactPtr& contact, int target);

    // ---- the table -----------------------------------------------------------------------
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override {
        return ZPContactTypeAheadResultCell::kRowHeight;
    }
    void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

    // ---- the data source ---------------------------------------------------------------------
    void contactsTableViewDataSourceDidLoadContacts() override;
    void contactsTableViewDataSourceDidFilterContactsBySearchText(const std::string& searchText) override;

    // ---- the pickers ----------------------------------------------------------------------
    void didPickEmailAddress(ZPContactEndpointPickerActionSheet& sheet, const std::string& email) override;
    void contactEndpointPickerActionSheetDidCancel(ZPContactEndpointPickerActionSheet&) override;
    void didPickEmailAddress(ZPContactEndpointPickerPopover& popover, const std::string& email) override;
    void didDismissPopOver() override;

  protected:
    void viewDidLoad() override;

  private:
    void setupDataSourceWithAuthorization();
    void setupDataSource();
    void dismissPopover();
    static ZPContactPtr endpointWithAddress(ZPContact endpoint, const std::string& email);

    ZPContactRepository& repository_;
    std::string currentSearchQuery_;
    std::shared_ptr<ZPContactsTableViewDataSource> dataSource_;
    std::shared_ptr<ZPContactEndpointPickerPopover> popover_;
    std::shared_ptr<ZPContactEndpointPickerActionSheet> actionSheet_;
    std::weak_ptr<ContactTypeAheadDelegate> delegate_;
    std::weak_ptr<ui::View> pickerView_;
};

}  // namespace pellam
