/*
 * Keeps a paging scroll view, a small pool of pages and the navigation bar in step with one
 * number, currentPageIndex_. When scrolling comes to rest, the offset is turned into that index,
 * pages out of range go back to the pool, missing ones are placed, the current one is told to
 * load, and title, dots and share button are refreshed. A change of size runs the other way: the
 * index is kept and the offset is computed from it. A built page sits both in slots_, by
 * attachment, and in visibleItems_; a spare one sits in reusableItems_. Saving takes its bytes
 * from the current page once that page allows sharing.
 */
#include "MessageView/Attachments/ZPAttachmentSlideShowViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPMessage.h"
#include "MessageView/Attachments/ZPAttachmentContent.h"
#include "MessageView/Attachments/ZPSingleAttachmentViewController.h"
#include "app/Common/AlertViewCallback.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Common/ZPInterfaceOrientation.h"
#include "app/Common/ZPNavButtonResizer.h"
#include "app/Common/ZPNavigationBarDecorator.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

namespace {

// Every page keeps this much of the dark background around it.
constexpr double kPageMargin = 10;
// Pages built on each side of the current one.
constexpr std::uint32_t kPagesAround = 2;

// What a failed save tells the user; the slide show may have closed by then,
// so it depends on nothing of it.
void alertSaveFailed() {
    auto alert = std::make_shared<ui::AlertView>(localized("kZorvelMail"), localized(kSavePhotoFailedKey),
                                                 std::weak_ptr<ui::AlertViewDelegate>(), localized("kOK"));
    alert->show();
}

}  // namespace

// The slots and the index are computed from attachments_, not from the parameter, which has been
// moved from by then; this relies on attachments_ being declared before slots_ and
// currentPageIndex_. With 3 attachments a pageIndex of 7 becomes 2. An empty list is handled apart
// because size() - 1 would wrap around.
ZPAttachmentSlideShowViewController::ZPAttachmentSlideShowViewController(
    std::vector<std::shared_ptr<ZPAttachment>> attachments, std::uint32_t pageIndex)
    : attachments_(std::move(attachments)),
      slots_(attachments_.size()),
      currentPageIndex_(
          attachments_.empty()
              ? 0
              : std::min<std::uint32_t>(pageIndex, static_cast<std::uint32_t>(attachments_.size() - 1))) {
    app::ZPTracker::sharedInstance().logEvent("slideShowTapped", app::kZPSpaceIDMessageView);
}

ZPAttachmentSlideShowViewController::~ZPAttachmentSlideShowViewController() {
    // Pages and views may outlive the screen for a moment (a load still
    // answering, an animation): none of them reports to it any more.
    for (const auto& item : visibleItems_) item->setDelegate(nullptr);
    // Between calls a page is in one of the two sets, so the two loops reach them all. The pages
    // hold the delegate as a plain pointer, which would dangle if it were left set.
    for (const auto& item : reusableItems_) item->setDelegate(nullptr);
    if (pagingScrollView_) pagingScrollView_->setDelegate(nullptr);
    if (shareButtonActionSheet_) shareButtonActionSheet_->setDelegate({});
}

void ZPAttachmentSlideShowViewController::loadView() {
    // Only a starting size: viewWillLayoutSubviews fits the scroll view and the dots to the bounds
    // the view really gets.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    root->setBackgroundColor(ui::Color::black());

    pagingScrollView_ = std::make_shared<ui::ScrollView>(root->bounds());
    pagingScrollView_->setPagingEnabled(true);
    pagingScrollView_->setShowsHorizontalScrollIndicator(false);
    pagingScrollView_->setShowsVerticalScrollIndicator(false);
    pagingScrollView_->setScrollsToTop(false);
    pagingScrollView_->setBackgroundColor(ui::Color::black());
    root->addSubview(pagingScrollView_);

    pageControl_ = std::make_shared<ui::PageControl>();
    // The dots only tell where the user is: paging is the scroll view's.
    pageControl_->setUserInteractionEnabled(false);
    // On a dark pill of their own: a white page (a PDF's, a document's)
    // would swallow white dots.
    pageControl_->setBackgroundColor(ui::Color{0, 0, 0, 0.55, {}});
    // Added after the scroll view, so the dots lie over the pages.
    root->addSubview(pageControl_);
    setView(root);
}

void ZPAttachmentSlideShowViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    // Turns a method into a button action that holds the controller weakly: the buttons belong to
    // the controller, and a strong reference would keep it alive in a cycle. A tap after it has
    // gone does nothing, and the locked pointer keeps it alive while the action runs, which
    // matters for onClose.
    const auto call = [weakSelf](void (ZPAttachmentSlideShowViewController::*action)()) {
        return [weakSelf, action] {
            if (auto self = weakSelf.lock())
                (static_cast<ZPAttachmentSlideShowViewController&>(*self).*action)();
        };
    };
    close_ = std::make_shared<ui::Button>();
    app::ZPGraphicManip::setupNavBarButton(
        *close_, ui::Image::imageNamed("icn-cancel"),
        {this, "onClose", call(&ZPAttachmentSlideShowViewController::onClose)});
    shareButton_ = std::make_shared<ui::Button>();
    app::ZPGraphicManip::setupNavBarButton(
        *shareButton_, ui::Image::imageNamed(kDownloadAttachmentsIconName),
        {this, "onShare", call(&ZPAttachmentSlideShowViewController::onShare)});
    shareBarButtonItem_ = ui::BarButtonItem::withCustomView(shareButton_);
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(close_));
    navigationItem().setRightBarButtonItem(shareBarButtonItem_);
    app::ZPNavigationBarDecorator::sharedInstance().addEdges(navigationItem());

    pagingScrollView_->setDelegate(this);
    pageControl_->setNumberOfPages(static_cast<int>(attachments_.size()));
}

// The buttons and views used here come from loadView and viewDidLoad. The toolbar goes last
// because it reads the current page, which the two calls before it put in its slot.
void ZPAttachmentSlideShowViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    resizeNavButtonsWithOrientation(ui::Application::sharedApplication().statusBarOrientation());
    prepareVisiblePages();
    relayoutWebViews();
    updateToolbar();
}

void ZPAttachmentSlideShowViewController::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    const ui::Rect bounds = view()->bounds();
    // Read before setFrame, so that the check at the end can tell a real change of size from a
    // repeated layout pass.
    const ui::Size before = pagingScrollView_->bounds().size;
    // The scroll view's offset is its bounds' origin: only the size changes
    // here, the page shown is put back by relayoutWebViews.
    pagingScrollView_->setFrame(bounds);
    const ui::Size dots = ui::PageControl::sizeForNumberOfPages(static_cast<int>(attachments_.size()));
    const double pillHeight = 20;
    const double pillWidth = std::min(dots.width + 16, bounds.size.width - 20);
    // In a 320 x 480 view with dots 100 wide, the pill is 116 wide and starts at x 102. It spans y
    // 442 to 462, which ends 8 above the lower edge of a page (470).
    pageControl_->setFrame({(bounds.size.width - pillWidth) / 2, bounds.size.height - 10 - pillHeight - 8,
                            pillWidth, pillHeight});
    pageControl_->layer().setCornerRadius(pillHeight / 2);
    // A layout pass at the same size must leave the offset alone, or it would pull the pages back
    // to currentPageIndex_ in the middle of a drag.
    if (before != bounds.size) relayoutWebViews();
}

std::uint32_t ZPAttachmentSlideShowViewController::indexOfCurrentPage() const {
    if (attachments_.empty()) return 0;
    const double width = pagingScrollView_ ? pagingScrollView_->bounds().size.width : 0;
    // Without a width there is nothing to divide by, so the last known page stands.
    if (width <= 0) return currentPageIndex_;
    // At a width of 320 an offset of 639 is still page 1 and 640 is page 2. An offset of -40,
    // pulled past the start, gives -1 and is held to 0 below; the clamp must come before the cast,
    // as a negative value does not fit the unsigned result.
    const double page = std::floor(pagingScrollView_->contentOffset().x / width);
    const double last = static_cast<double>(attachments_.size() - 1);
    return static_cast<std::uint32_t>(std::clamp(page, 0.0, last));
}

ZPAttachmentSlideShowViewController::PageRange ZPAttachmentSlideShowViewController::visibleRangeAroundIndex(
    std::uint32_t index) const {
    if (attachments_.empty()) return {};
    const auto last = static_cast<std::uint32_t>(attachments_.size() - 1);
    index = std::min(index, last);
    // The comparison comes before the subtraction because the index is unsigned: 1 - 2 would wrap
    // to a huge number. With ten attachments, index 1 gives 0 to 3, index 5 gives 3 to 7 and index
    // 9 gives 7 to 9.
    return {index > kPagesAround ? index - kPagesAround : 0, std::min(last, index + kPagesAround), false};
}

// Pages lie one scroll view width apart, with the margin taken from inside each. At 320 x 480,
// page 2 starts at x 650, y 10 and measures 300 x 460. Sizes are held at zero or more for a view
// smaller than its margins.
ui::Rect ZPAttachmentSlideShowViewController::frameForSlideShowItemWithIndex(std::uint32_t index) const {
    const ui::Size size = pagingScrollView_->bounds().size;
    return {index * size.width + kPageMargin, kPageMargin, std::max(0.0, size.width - 2 * kPageMargin),
            std::max(0.0, size.height - 2 * kPageMargin)};
}

// Hands out a spare page, making one first when there is none. The page leaves the pool here, so
// the caller has to store it. The delegate is set only when a page is made, not on each reuse.
std::shared_ptr<ZPAttachmentSlideShowItem> ZPAttachmentSlideShowViewController::reuseSlideShowItem() {
    if (reusableItems_.empty()) {
        auto item = std::make_shared<ZPAttachmentSlideShowItem>();
        item->setDelegate(this);
        reusableItems_.insert(item);
    }
    auto item = *reusableItems_.begin();
    reusableItems_.erase(reusableItems_.begin());
    return item;
}

std::shared_ptr<ZPAttachmentSlideShowItem> ZPAttachmentSlideShowViewController::slideShowItemAtIndex(
    std::uint32_t index) {
    // at() throws for an index past the last attachment, so the plain indexing further down is in
    // range.
    auto item = slots_.at(index);
    if (!item) {
        item = reuseSlideShowItem();
        slots_[index] = item;
        item->setAttachment(attachments_[index]);
        item->setIndex(index);
    }
    // The frame is set on a page that was already there too, since the scroll view's size may have
    // changed; its attachment and its load are left alone.
    const ui::Rect frame = frameForSlideShowItemWithIndex(index);
    item->moveTo(frame.origin);
    item->resizeTo(frame.size);
    return item;
}

// Brings the built pages in line with currentPageIndex_, which must be up to date. Pages are
// recycled before new ones are asked for, so they can be used again at once: going from page 2 to
// 3 of ten moves the range from 0-4 to 1-5, and the object that showed page 0 is free to show page
// 5. Calling it again with nothing changed is harmless, as a page that has started loading does
// not start again.
void ZPAttachmentSlideShowViewController::prepareVisiblePages() {
    PELLAM_UI_CHECK_MAIN("the attachment slide show");
    if (!pagingScrollView_) return;
    const PageRange range = visibleRangeAroundIndex(currentPageIndex_);
    for (auto it = visibleItems_.begin(); it != visibleItems_.end();) {
        // A copy, not a reference: the set and the slot both let go of the page below, and this
        // keeps it alive until it is in the pool.
        const std::shared_ptr<ZPAttachmentSlideShowItem> item = *it;
        const std::uint32_t index = item->index();
        if (!range.empty && index >= range.first && index <= range.last) {
            ++it;
            continue;
        }
        it = visibleItems_.erase(it);
        // The slot is cleared only if it still holds this very page, so another page placed there
        // would not be lost.
        if (index < slots_.size() && slots_[index] == item) slots_[index].reset();
        item->recycle();
        reusableItems_.insert(item);
    }
    if (range.empty) return;
    for (std::uint32_t index = range.first; index <= range.last; ++index) {
        auto item = slideShowItemAtIndex(index);
        visibleItems_.insert(item);
        if (item->view()->superview() != pagingScrollView_.get()) pagingScrollView_->addSubview(item->view());
    }
    // The pages beside it are placed; each loads once the user pages to it.
    slots_[currentPageIndex_]->loadAttachment();
}

// Fits pages, content and offset to the scroll view's present size while staying on
// currentPageIndex_. Page 3 at width 320 has offset 960; at width 480 it needs 1440.
void ZPAttachmentSlideShowViewController::relayoutWebViews() {
    if (!pagingScrollView_) return;
    // Set before the scroll view is touched: a report in between would read the old offset against
    // the new width. In the example above, 960 / 480 is 2, and the show would slip back a page.
    relayingOut_ = true;
    const ui::Size size = pagingScrollView_->bounds().size;
    const ui::Rect page = frameForSlideShowItemWithIndex(0);
    for (const auto& item : visibleItems_) item->resizeTo(page.size);
    pagingScrollView_->setContentSize({size.width * static_cast<double>(attachments_.size()), size.height});
    prepareVisiblePages();
    // Comes after the content size, so that the offset lies within the new content.
    pagingScrollView_->setContentOffset({currentPageIndex_ * size.width, 0}, false);
    relayingOut_ = false;
}

// Null when there are no attachments or the current page has not been built yet, so callers check
// it.
ZPAttachmentSlideShowItem* ZPAttachmentSlideShowViewController::currentItem() const {
    return currentPageIndex_ < slots_.size() ? slots_[currentPageIndex_].get() : nullptr;
}

void ZPAttachmentSlideShowViewController::updateToolbar() {
    // The buttons and dots exist only once the view has loaded.
    if (!isViewLoaded()) return;
    if (currentPageIndex_ < attachments_.size()) {
        const auto message = attachments_[currentPageIndex_]->message();
        setTitle(message ? message->subject().value_or("") : std::string());
    }
    const ZPAttachmentSlideShowItem* item = currentItem();
    // Hiding and enabling are separate: the button is hidden unless the page shown can be shared,
    // while the bar item is disabled only during scrolling and enabled again here.
    shareButton_->setHidden(!item || !item->shareEnabled());
    shareBarButtonItem_->setEnabled(true);
    pageControl_->setCurrentPage(static_cast<int>(currentPageIndex_));
}

void ZPAttachmentSlideShowViewController::itemLoaded(ZPAttachmentSlideShowItem& item) {
    // A page the user has already left may finish its load while it is still in range; it must not
    // change the toolbar of the page now shown. Paging back to it refreshes the toolbar anyway.
    if (&item == currentItem()) updateToolbar();
}

void ZPAttachmentSlideShowViewController::scrolledToRest() {
    // The index goes first, since the two calls after it work from it. Coming to rest on the same
    // page again runs all of this too, and is logged again.
    currentPageIndex_ = indexOfCurrentPage();
    prepareVisiblePages();
    updateToolbar();
    app::ZPTracker::sharedInstance().logEvent("slideShowScrolled", app::kZPSpaceIDMessageView);
}

void ZPAttachmentSlideShowViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    if (relayingOut_ || &scrollView != pagingScrollView_.get()) return;
    // Sharing acts on the current page, which is not settled while the pages move; updateToolbar
    // enables the item again at rest.
    shareBarButtonItem_->setEnabled(false);
    // A wheel or a touchpad moves the pages with no drag, so no rest is
    // reported afterwards: each such move is a rest of its own.
    if (!scrollView.isTracking() && !scrollView.isDragging() && !scrollView.isDecelerating())
        scrolledToRest();
}

void ZPAttachmentSlideShowViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView,
                                                                   bool willDecelerate) {
    // When the pages glide on after the drag, the rest is taken from scrollViewDidEndDecelerating
    // instead, so one swipe is not counted twice.
    if (&scrollView == pagingScrollView_.get() && !willDecelerate) scrolledToRest();
}

void ZPAttachmentSlideShowViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
    if (&scrollView == pagingScrollView_.get()) scrolledToRest();
}

void ZPAttachmentSlideShowViewController::onShare() {
    PELLAM_UI_CHECK_MAIN("the attachment slide show");
    // Closes a sheet that is still open, so there is one at most.
    dismissActionSheet();
    // Shares ownership with the controller but points at its ActionSheetDelegate part. The
    // controller must itself be held by a shared_ptr, or shared_from_this throws.
    std::shared_ptr<ui::ActionSheetDelegate> self(shared_from_this(), this);
    shareButtonActionSheet_ = std::make_shared<ui::ActionSheet>(
        std::string(), self, localized(app::kCancelButtonTitleKey), std::nullopt,
        std::vector<std::string>{localized(kSavePhotoToCameraRollKey)});
    if (ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad)
        shareButtonActionSheet_->showFromBarButtonItem(*shareBarButtonItem_, true);
    else
        shareButtonActionSheet_->showInView(*view());
}

void ZPAttachmentSlideShowViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    // Answers from a sheet that was dismissed or replaced are ignored, as the member no longer
    // points at it.
    if (&sheet != shareButtonActionSheet_.get()) return;
    shareButtonActionSheet_.reset();
    if (buttonIndex == sheet.cancelButtonIndex() || buttonIndex != sheet.firstOtherButtonIndex()) return;
    // Logged when the user chooses to save, before the outcome is known; slideShowAttachmentSaved
    // follows only when the save succeeds.
    app::ZPTracker::sharedInstance().logEvent("attachmentSaved", app::kZPSpaceIDAttachmentViewer);
    onSaveAttachment();
}

void ZPAttachmentSlideShowViewController::onSaveAttachment() {
    PELLAM_UI_CHECK_MAIN("the attachment slide show");
    // What the page shows is what is kept: the file behind it may be a
    // compose copy under another name, or gone since.
    const ZPAttachmentSlideShowItem* item = currentItem();
    // Checked again here because the page may have changed since the sheet was opened. The shown
    // bytes count as the picture only while shareEnabled holds.
    if (!item || !item->shareEnabled() || !item->attachment()) return;
    // The save logs its outcome and looks the picture up in the album itself.
    saveAttachmentImageToAlbum(
        item->shownBytes(), item->attachment()->name().value_or(""), [](Result<std::string> saved) {
            if (!saved) {
                alertSaveFailed();
                return;
            }
            app::ZPTracker::sharedInstance().logEvent("slideShowAttachmentSaved", app::kZPSpaceIDMessageView);
            // Where the picture went is a folder of the desktop's, not a
            // photo library the system shows: the reader is told which.
            showPhotoSavedSign(*saved);
        });
}

void ZPAttachmentSlideShowViewController::dismissActionSheet() {
    if (!shareButtonActionSheet_) return;
    // Moving the pointer out empties the member first, so a click reported during the dismissal
    // fails the check in clickedButtonAtIndex and cannot start a save.
    auto sheet = std::move(shareButtonActionSheet_);
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), true);
}

void ZPAttachmentSlideShowViewController::onClose() {
    PELLAM_UI_CHECK_MAIN("the attachment slide show");
    dismissActionSheet();
    // Does nothing further when the controller was not presented by another.
    if (auto* presenter = presentingViewController()) presenter->dismissViewControllerAnimated(true);
}

void ZPAttachmentSlideShowViewController::resizeNavButtonsWithOrientation(
    ui::InterfaceOrientation orientation) {
    // The buttons are made in viewDidLoad; a rotation before that has nothing to resize, and
    // viewWillAppear sizes them later.
    if (!close_ || !shareButton_) return;
    const bool landscape = app::ZPIsLandscapeOrientation(orientation);
    app::ZPNavButtonResizer::resizeNavButton(*close_, landscape);
    app::ZPNavButtonResizer::resizeNavButton(*shareButton_, landscape);
    // New items around the same buttons, so the bar lays them out anew.
    const bool shareEnabled = shareBarButtonItem_->isEnabled();
    // The member has to be replaced along with the bar's item, because scrolling and updateToolbar
    // enable and disable the button through it. The enabled state is carried over, so a rotation
    // during a scroll does not enable sharing early.
    shareBarButtonItem_ = ui::BarButtonItem::withCustomView(shareButton_);
    shareBarButtonItem_->setEnabled(shareEnabled);
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(close_));
    navigationItem().setRightBarButtonItem(shareBarButtonItem_);
}

void ZPAttachmentSlideShowViewController::willRotateToInterfaceOrientation(
    ui::InterfaceOrientation orientation, double duration) {
    ui::ViewController::willRotateToInterfaceOrientation(orientation, duration);
    // The buttons take the coming orientation before the turn; the pages wait for
    // didRotateFromInterfaceOrientation, when the new size is in place.
    resizeNavButtonsWithOrientation(orientation);
}

void ZPAttachmentSlideShowViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    relayoutWebViews();
    updateToolbar();
}

}  // namespace pellam::messageview
