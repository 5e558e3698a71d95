/*
 * Shows a contact's addresses as rows of a table inside a popover and reports the tapped one. The
 * popover is the table's data source and delegate, so the table asks it for row counts and cells
 * and tells it about taps. Rows are read straight from the contact, and row n is its address n,
 * with no merging of duplicates. Picks and the dismissal go to a weakly held delegate, and are
 * dropped once that is gone.
 */
#include "Contacts/ZPContactEndpointPickerPopover.h"

#include <utility>

#include "Contacts/ZPContactEndpointPickerActionSheet.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TableViewCell.h"

namespace pellam {

namespace {

// A plain controller whose view is the table it is given.
class TableContent : public ui::ViewController {
  public:
    explicit TableContent(std::shared_ptr<ui::TableView> table) : table_(std::move(table)) {}

  protected:
    void loadView() override { setView(table_); }

  private:
    std::shared_ptr<ui::TableView> table_;
};

// The zero height is only a start: presentPopoverFromRect works out the content height from the
// number of addresses.
std::shared_ptr<ui::TableView> makeTable() {
    auto table = std::make_shared<ui::TableView>(ui::Rect{{0, 0}, {320, 0}}, ui::TableViewStyle::Plain);
    table->setRowHeight(ZPContactEndpointPickerPopover::kRowHeight);
    // cellForRowAtIndexPath uses the dequeued cell without testing it, so this factory has to stay
    // registered under the same identifier.
    table->registerCellForReuseIdentifier(
        ZPContactEndpointPickerPopover::kCellIdentifier, [](const std::string& identifier) {
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, identifier);
        });
    return table;
}

}  // namespace

// The base class is built first and gets its own share of the table through TableContent; only the
// last initializer moves the pointer. Moving it any earlier would leave the content without a
// table.
ZPContactEndpointPickerPopover::ZPContactEndpointPickerPopover(
    const ZPContactPtr& contact, std::shared_ptr<ui::TableView> table,
    std::weak_ptr<ContactEndpointPickerPopoverDelegate> delegate)
    : ui::PopoverController(std::make_shared<TableContent>(table)),
      contact_(contact),
      pickerDelegate_(std::move(delegate)),
      table_(std::move(table)) {
    PELLAM_UI_CHECK_MAIN("an address picker");
    table_->setDataSource(this);
    table_->setDelegate(this);
}

// The table is shared with the content controller and can outlive this body. Clearing both
// pointers keeps it from calling a popover that no longer exists.
ZPContactEndpointPickerPopover::~ZPContactEndpointPickerPopover() {
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
}

std::shared_ptr<ZPContactEndpointPickerPopover> ZPContactEndpointPickerPopover::create(
    const ZPContactPtr& contact, std::weak_ptr<ContactEndpointPickerPopoverDelegate> delegate) {
    return std::shared_ptr<ZPContactEndpointPickerPopover>(
        new ZPContactEndpointPickerPopover(contact, makeTable(), std::move(delegate)));
}

void ZPContactEndpointPickerPopover::presentPopoverFromRect(const ui::Rect& rect, ui::View& inView,
                                                            unsigned arrowDirections, bool animated) {
    // Three addresses give 3 * 44 = 132 in height; a missing contact gives 0. The size is set
    // before the base class presents, so the popover opens at its full height.
    const double rows = contact_ ? static_cast<double>(contact_->emailAddresses().size()) : 0;
    setPopoverContentSize({popoverContentSize().width, kRowHeight * rows});
    ui::PopoverController::presentPopoverFromRect(rect, inView, arrowDirections, animated);
}

ZPContact ZPContactEndpointPickerPopover::contactEndpointWithSelectedEmailAddress() const {
    return contact_ ? contactEndpointWithoutEmailAddresses(*contact_) : ZPContact();
}

int ZPContactEndpointPickerPopover::numberOfRowsInSection(ui::TableView&, int) {
    // Zero rows for a missing contact is what lets the two row methods below use contact_ without
    // a null test: a table without rows has none to ask about.
    return contact_ ? static_cast<int>(contact_->emailAddresses().size()) : 0;
}

ui::TableViewCellPtr ZPContactEndpointPickerPopover::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                           ui::IndexPath indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    const auto& addresses = contact_->emailAddresses();
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(addresses.size()))
        cell->textLabel().setText(addresses[static_cast<std::size_t>(indexPath.row)].displayEmailAddress());
    return cell;
}

// Does not dismiss the popover, so the user can tap again and the delegate may hear of several
// picks, one per tap.
void ZPContactEndpointPickerPopover::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    const auto& addresses = contact_->emailAddresses();
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(addresses.size())) return;
    if (auto delegate = pickerDelegate_.lock())
        delegate->didPickEmailAddress(
            *this, addresses[static_cast<std::size_t>(indexPath.row)].displayEmailAddress());
}

void ZPContactEndpointPickerPopover::popoverControllerDidDismissPopover(ui::PopoverController&) {
    if (auto delegate = pickerDelegate_.lock()) delegate->didDismissPopOver();
}

}  // namespace pellam
