/*
 * Builds and runs a modal list from which one destination folder is picked for a set of messages.
 * On load it makes the cancel button and the header, then derives the folder list from the first
 * message, and last ties the table to them. The row count, the cells and the selection all read
 * that one list, userFolders_, so a row's index is its place in it. A choice or a cancel goes to
 * the weakly held delegate, if it is still there, and the screen then dismisses itself.
 */
#include "Toolbars/ZPFolderListViewController.h"

#include <algorithm>
#include <string>
#include <utility>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Common/ZPInterfaceOrientation.h"
#include "app/Common/ZPNavButtonResizer.h"
#include "app/Common/ZPNavigationBarDecorator.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"

namespace pellam {

namespace {

constexpr double kRowHeight = 44;
constexpr double kHeaderHeight = 50;
constexpr double kIconSide = 24;
constexpr double kIconLeft = 12;
// The icon ends at 12 + 24 = 36, so the text starts 10 after it, the same gap as its right margin.
constexpr double kTextLeft = 46;
constexpr double kTextRightMargin = 10;
constexpr double kFontSize = 16;
constexpr const char* kFontName = "Helvetica Neue";
constexpr const char* kHeaderFontName = "HelveticaNeue-Bold";

constexpr const char* kCancelIconName = "icn-cancel";
constexpr const char* kOneMessageIconName = "icn-movetofolder-one-message";
// What the header shows for several messages.
constexpr const char* kMessagesIconName = "icn-movetofolder-messages";
constexpr const char* kInboxIconName = "icn-movetofolder-inbox";
constexpr const char* kFolderIconName = "icn-movetofolder-default";

ui::Color textColor() {
    return ui::Color::rgba8(51, 51, 51);
}

// The icon at the left of a row or of the header, centred in its height, and
// the text after it in the rest of the width.
void layoutIconAndText(const ui::Rect& bounds, ui::View& icon, ui::View& label) {
    // A 44 high row puts the icon at y = 10, the 50 high header at y = 13. At a width of 320 the
    // text gets 320 - 46 - 10 = 264; below 56 its width is held at 0 instead of going negative.
    const double height = bounds.size.height;
    icon.setFrame({kIconLeft, (height - kIconSide) / 2, kIconSide, kIconSide});
    label.setFrame({kTextLeft, 0, std::max(0.0, bounds.size.width - kTextLeft - kTextRightMargin), height});
}

}  // namespace

// ---- the row ------------------------------------------------------------------------------

ZPFolderListCell::ZPFolderListCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    folderImageView_ = std::make_shared<ui::ImageView>();
    folderImageView_->setContentMode(ui::ContentMode::Center);
    folderLabel_ = std::make_shared<ui::Label>();
    folderLabel_->setFont(ui::Font{kFontName, kFontSize});
    folderLabel_->setTextColor(textColor());
    contentView().addSubview(folderImageView_);
    contentView().addSubview(folderLabel_);
}

void ZPFolderListCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    layoutIconAndText(contentView().bounds(), *folderImageView_, *folderLabel_);
}

// ---- the screen ---------------------------------------------------------------------------

ZPFolderListViewController::ZPFolderListViewController(
    std::weak_ptr<FolderListViewControllerDelegate> delegate, ZPTriageMessages messagesToMove)
    : ui::TableViewController(ui::TableViewStyle::Plain),
      delegate_(std::move(delegate)),
      messagesToMove_(std::move(messagesToMove)) {}

void ZPFolderListViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    PELLAM_UI_CHECK_MAIN("the move picker");
    // Has to run before the table setup below, which hands over the headerView_ made here.
    setupViews();
    // The source folder is taken from the first message alone. With no message, or a null one in
    // front, the list stays empty.
    if (!messagesToMove_.empty() && messagesToMove_.front())
        setupDataSourceForMessage(messagesToMove_.front());
    ui::TableView& table = tableView();
    table.setTableHeaderView(headerView_);
    configureMessageListTableView(table);
}

void ZPFolderListViewController::setupViews() {
    // The closure is held by a button in this screen's own navigation item, so a strong pointer in
    // it would keep the screen alive. weak_from_this gives a usable pointer only once a shared_ptr
    // owns the screen, which rules out doing this in the constructor.
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    navigationItem().setLeftBarButtonItem(app::ZPGraphicManip::navBarButtonItemWithIcon(
        ui::Image::imageNamed(kCancelIconName),
        {this, "cancelPressed", [weakSelf] {
             if (auto self = weakSelf.lock()) static_cast<ZPFolderListViewController&>(*self).cancelPressed();
         }}));
    app::ZPNavigationBarDecorator::sharedInstance().addEdges(navigationItem());
    setTitle(localized("kMoveToFolderTitle"));

    // The header says what is being moved.
    const double width = view()->bounds().size.width;
    headerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, kHeaderHeight});
    headerView_->setAutoresizingMask(ui::FlexibleWidth);
    headerBackgroundView_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, width, kHeaderHeight});
    headerBackgroundView_->setBackgroundColor(ui::Color::rgba8(238, 236, 242));
    headerBackgroundView_->setAutoresizingMask(ui::FlexibleWidth);
    headerIconImageView_ = std::make_shared<ui::ImageView>(ui::Image::imageNamed(kMessagesIconName));
    headerIconImageView_->setContentMode(ui::ContentMode::Center);
    headerLabel_ = std::make_shared<ui::Label>();
    headerLabel_->setFont(ui::Font{kHeaderFontName, kFontSize});
    headerLabel_->setTextColor(textColor());
    headerLabel_->setAutoresizingMask(ui::FlexibleWidth);
    layoutIconAndText(headerView_->bounds(), *headerIconImageView_, *headerLabel_);
    headerView_->addSubview(headerBackgroundView_);
    headerView_->addSubview(headerIconImageView_);
    headerView_->addSubview(headerLabel_);

    // Three messages give "3 " and the localized title, beside the icon set above. One message
    // shows its subject, or the no-subject text when that is missing or empty, and the one-message
    // icon. For an empty set or a lone null message the label gets no text.
    const auto count = messagesToMove_.size();
    if (count >= 2) headerLabel_->setText(std::to_string(count) + " " + localized("kMessagesSelectedTitle"));
    if (count == 1 && messagesToMove_.front()) {
        const auto subject = messagesToMove_.front()->subject();
        headerLabel_->setText(subject && !subject->empty() ? *subject
                                                           : localized("kMessageReceivedNoSubject"));
        headerIconImageView_->setImage(ui::Image::imageNamed(kOneMessageIconName));
    }
}

void ZPFolderListViewController::setupDataSourceForMessage(const std::shared_ptr<ZPMessage>& message) {
    const auto folder = message->folder();
    const auto account = folder ? folder->account() : nullptr;
    // The destinations come from the account, so without one userFolders_ is left as it was.
    if (!account) return;
    // A search hit is offered every folder but the one it was found in.
    const std::string sourceID =
        (folder->isSearchFolder() ? message->srcFid() : folder->fid()).value_or(std::string());

    std::vector<std::shared_ptr<ZPFolder>> folders;
    // The loop below skips system folders, so the Inbox is fetched by its ID. It is left out when
    // the messages come from it or the account has none.
    if (sourceID != kInboxFolderID)
        if (auto inbox = account->zp_folderWithID(kInboxFolderID)) folders.push_back(std::move(inbox));
    for (const auto& candidate : account->folders())
        if (!candidate->system().value_or(false) && candidate->fid() != sourceID)
            folders.push_back(candidate);
    // System folders sort ahead of the others, which puts the Inbox on top when it carries that
    // flag; after them "Bills" comes before "Travel". The order goes by name(), while the rows
    // show displayNameOnSidebar(). Equal names keep the account's order.
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        const bool aSystem = a->system().value_or(false), bSystem = b->system().value_or(false);
        if (aSystem != bSystem) return aSystem;
        return a->name() < b->name();
    });
    userFolders_ = std::move(folders);
}

void ZPFolderListViewController::configureMessageListTableView(ui::TableView& table) {
    table.registerCellForReuseIdentifier(ZPFolderListCell::kReuseIdentifier, [](const std::string&) {
        return std::make_shared<ZPFolderListCell>();
    });
    table.setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                              ui::FlexibleTopMargin);
    table.setRowHeight(kRowHeight);
    table.setDataSource(this);
    table.setDelegate(this);
}

void ZPFolderListViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    // Sizes the buttons for the orientation at hand, since the rotation callback reports only
    // turns made later.
    resizeNavButtonsWithOrientation(ui::Application::sharedApplication().statusBarOrientation());
}

void ZPFolderListViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                  double duration) {
    ui::TableViewController::willRotateToInterfaceOrientation(orientation, duration);
    resizeNavButtonsWithOrientation(orientation);
}

unsigned ZPFolderListViewController::supportedInterfaceOrientations() {
    return ui::InterfaceOrientationMaskAll;
}

void ZPFolderListViewController::resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation) {
    const bool landscape = app::ZPIsLandscapeOrientation(orientation);
    ui::NavigationItem& item = navigationItem();
    // Either item may be absent or have no custom view, and that side is then left as it is.
    // setupViews sets only the left one.
    auto left = item.leftBarButtonItem() ? item.leftBarButtonItem()->customView() : nullptr;
    auto right = item.rightBarButtonItem() ? item.rightBarButtonItem()->customView() : nullptr;
    if (left) app::ZPNavButtonResizer::resizeNavButton(*left, landscape);
    if (right) app::ZPNavButtonResizer::resizeNavButton(*right, landscape);
    // New items around the same views, so the bar lays them out anew.
    if (left) item.setLeftBarButtonItem(ui::BarButtonItem::withCustomView(left));
    if (right) item.setRightBarButtonItem(ui::BarButtonItem::withCustomView(right));
}

int ZPFolderListViewController::numberOfSectionsInTableView(ui::TableView&) {
    return 1;
}

int ZPFolderListViewController::numberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(userFolders_.size());
}

ui::TableViewCellPtr ZPFolderListViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                       ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<ZPFolderListCell>(
        table.dequeueReusableCellWithIdentifier(ZPFolderListCell::kReuseIdentifier));
    if (!cell) cell = std::make_shared<ZPFolderListCell>();
    configureMessageListCell(*cell, path);
    return cell;
}

void ZPFolderListViewController::configureMessageListCell(ZPFolderListCell& cell, ui::IndexPath path) {
    // With three folders rows 0 to 2 pass; any other row leaves the cell untouched.
    if (path.row < 0 || static_cast<std::size_t>(path.row) >= userFolders_.size()) return;
    const auto& folder = userFolders_[static_cast<std::size_t>(path.row)];
    // Icon and text are both set each time, since a reused cell may still hold those of an earlier
    // row.
    cell.folderImageView().setImage(
        ui::Image::imageNamed(folder->fid() == kInboxFolderID ? kInboxIconName : kFolderIconName));
    cell.folderLabel().setText(folder->displayNameOnSidebar());
}

void ZPFolderListViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    PELLAM_UI_CHECK_MAIN("the move picker's choice");
    table.deselectRowAtIndexPath(path, true);
    // A row outside the list is only deselected: the delegate hears nothing and the screen stays
    // open.
    if (path.row < 0 || static_cast<std::size_t>(path.row) >= userFolders_.size()) return;
    // Kept: the delegate may let go of the screen that presented this one.
    const auto keep = shared_from_this();
    // The delegate gets references to this screen's own members, which `keep` holds valid through
    // the call. The screen is dismissed even when the delegate is gone.
    if (auto delegate = delegate_.lock())
        delegate->moveToSelectedFolder(userFolders_[static_cast<std::size_t>(path.row)], messagesToMove_);
    dismissViewControllerAnimated(true);
}

void ZPFolderListViewController::cancelPressed() {
    PELLAM_UI_CHECK_MAIN("the move picker's cancel");
    // Holds the screen through the delegate's call, as for a chosen row, so that the dismissal
    // after it still has a live object.
    const auto keep = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->didSelectCancel();
    dismissViewControllerAnimated(true);
}

}  // namespace pellam
