/*
 * Shows the attachments of a message being written as a side-scrolling strip of tiles, one tile
 * per local transient ID. Each add method builds a view and hands it to
 * addAttachmentViewWithLocalTransientID, which replaces the view already stored under that ID, so
 * a spinner box can give way to a picture or a failure mark. The map of views by ID is the shared
 * state: layout sorts its IDs to place the tiles, and removal or a late thumbnail looks its view
 * up there. Adds and removals just request a layout pass, and a removal also raises a flag that
 * makes the pass animate. The work belongs on the main thread.
 */
#include "MessageCompose/Attachments/ZPMessageComposeAttachmentView.h"

#include <utility>

#include "MailProcessing/ZPAttachmentFetcher.h"
#include "MessageView/Attachments/ZPAttachmentView.h"
#include "MessageView/Attachments/ZPImageAttachmentView.h"
#include "app/Common/ImageCategories.h"
#include "app/Common/ZPUILayout.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/MainThread.h"

namespace pellam::messagecompose {

using messageview::kAttachmentViewPaddingBetweenPad;
using messageview::kAttachmentViewPaddingBetweenPhone;
using messageview::kAttachmentViewPaddingXPad;
using messageview::kAttachmentViewPaddingXPhone;
using messageview::kNonImageAttachmentViewHeightPad;
using messageview::kNonImageAttachmentViewHeightPhone;
using messageview::kNonImageAttachmentViewWidthPad;
using messageview::kNonImageAttachmentViewWidthPhone;

namespace {

// Margin on the left and right of the scroll view; the constructor and layoutSubviews must use the
// same value.
constexpr double kScrollViewInset = 8;
constexpr double kEdgeMarkWidth = 12;

using ui::isPad;

ui::Size nonImageTileSize() {
    return isPad() ? ui::Size{kNonImageAttachmentViewWidthPad, kNonImageAttachmentViewHeightPad}
                   : ui::Size{kNonImageAttachmentViewWidthPhone, kNonImageAttachmentViewHeightPhone};
}

// Touches are off so that a tap on the mark is not taken by it. The mark starts hidden and without
// a size: layoutSubviews gives it its frame, and updateScrollViewBoundaries decides whether it
// shows.
std::shared_ptr<ui::ImageView> edgeMark(const char* imageName) {
    auto mark = std::make_shared<ui::ImageView>(ui::Rect{});
    mark->setImage(ui::Image::imageNamed(imageName));
    mark->setContentMode(ui::ContentMode::ScaleToFill);
    mark->setUserInteractionEnabled(false);
    mark->setHidden(true);
    return mark;
}

}  // namespace

ZPMessageComposeAttachmentView::ZPMessageComposeAttachmentView(const ui::Rect& frame) : ui::View(frame) {
    PELLAM_UI_CHECK_MAIN("the compose attachment strip");
    scrollView_ = std::make_shared<ui::ScrollView>(
        ui::Rect{kScrollViewInset, 0, frame.size.width - 2 * kScrollViewInset, frame.size.height});
    scrollView_->setBackgroundColor(ui::Color::rgba8(237, 240, 242));
    scrollView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    scrollView_->setDelaysContentTouches(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    // The delegate call is what keeps the edge marks in step while the user scrolls.
    scrollView_->setDelegate(this);
    addSubview(scrollView_);
    scrollViewBoundaryLeft_ = edgeMark(kComposeAttachmentsMoreLeftImageName);
    scrollViewBoundaryRight_ = edgeMark(kComposeAttachmentsMoreRightImageName);
    // The marks are siblings of the scroll view, not its content, so they stay at the edges while
    // the tiles move beneath them.
    addSubview(scrollViewBoundaryLeft_);
    addSubview(scrollViewBoundaryRight_);
}

ZPMessageComposeAttachmentView::~ZPMessageComposeAttachmentView() {
    // The scroll view is held by a shared pointer and may outlive the strip, so it must not keep a
    // delegate that is gone.
    scrollView_->setDelegate(nullptr);
}

// Pictures take the height of the tiles for other files, so mixed attachments line up in the row.
double ZPMessageComposeAttachmentView::thumbnailHeight() {
    return isPad() ? kNonImageAttachmentViewHeightPad : kNonImageAttachmentViewHeightPhone;
}

// The height is fixed and the width follows the picture's proportions: a 200 by 100 picture
// becomes twice as wide as the strip's thumbnail height. A missing picture, or one with a zero
// side, gets a square, which also avoids dividing by zero.
ui::Size ZPMessageComposeAttachmentView::thumbnailSizeOfImage(const ui::Image* image) {
    const double height = thumbnailHeight();
    if (!image || image->size.width <= 0 || image->size.height <= 0) return {height, height};
    return {height * image->size.width / image->size.height, height};
}

// A box of the picture's final thumbnail size, so the row keeps its spacing when the picture
// replaces it under the same ID. It carries no remove button.
void ZPMessageComposeAttachmentView::addPendingAttachmentViewWithImage(const ui::ImagePtr& image,
                                                                       const std::string& localTransientID) {
    PELLAM_UI_CHECK_MAIN("the compose attachment strip");
    const ui::Size size = thumbnailSizeOfImage(image.get());
    auto box = std::make_shared<ui::View>(ui::Rect{{0, 0}, size});
    box->setBackgroundColor(ui::Color::rgba8(160, 170, 176));
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::White);
    spinner->setCenter({size.width / 2, size.height / 2});
    box->addSubview(spinner);
    spinner->startAnimating();
    addAttachmentViewWithLocalTransientID(box, localTransientID);
}

void ZPMessageComposeAttachmentView::addFailedAttachmentWithLocalTransientID(
    const std::string& localTransientID) {
    PELLAM_UI_CHECK_MAIN("the compose attachment strip");
    // The size of the box it replaces, so the row does not jump.
    ui::Size size{thumbnailHeight(), thumbnailHeight()};
    // With nothing stored under the ID, the square set above stays.
    if (const auto stored = attachmentViewsByLocalID_.find(localTransientID);
        stored != attachmentViewsByLocalID_.end())
        size = stored->second->frame().size;
    auto box = std::make_shared<ui::View>(ui::Rect{{0, 0}, size});
    // A red box, so it reads as trouble beside the grey spinner boxes.
    box->setBackgroundColor(ui::Color::rgba8(176, 40, 40));
    auto mark = std::make_shared<ui::Label>(ui::Rect{{0, 0}, size});
    mark->setTag(kComposeFailedAttachmentMarkTag);
    mark->setText("!");
    mark->setFont(ui::Font{"HelveticaNeue-Bold", size.height / 2.5});
    mark->setTextColor(ui::Color::white());
    mark->setTextAlignment(ui::TextAlignment::Center);
    mark->setBackgroundColor(std::nullopt);
    box->addSubview(mark);
    // Added after the mark, which covers the whole box, so the button lies on top of it.
    addRemoveButtonToAttachmentView(*box, localTransientID);
    addAttachmentViewWithLocalTransientID(box, localTransientID);
}

void ZPMessageComposeAttachmentView::addImageAttachment(const ui::ImagePtr& image,
                                                        const std::string& localTransientID) {
    PELLAM_UI_CHECK_MAIN("the compose attachment strip");
    const ui::Size size = thumbnailSizeOfImage(image.get());
    // Drawn from a copy at twice the size, so it stays sharp on a dense
    // screen without holding the whole picture in the strip.
    ui::ImagePtr drawn = image ? app::UIImageResize::resizedImage({image, ui::ImageOrientation::Up},
                                                                  {2 * size.width, 2 * size.height},
                                                                  ui::InterpolationQuality::High)
                               : nullptr;
    auto view = std::make_shared<ui::ImageView>(ui::Rect{{0, 0}, size});
    view->setContentMode(ui::ContentMode::ScaleAspectFit);
    // When no smaller copy could be made, the original picture is shown. A null picture leaves an
    // empty square that can still be removed.
    view->setImage(drawn ? std::move(drawn) : image);
    addRemoveButtonToAttachmentView(*view, localTransientID);
    addAttachmentViewWithLocalTransientID(view, localTransientID);
}

void ZPMessageComposeAttachmentView::addStoredImageAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                                                              const std::string& localTransientID) {
    PELLAM_UI_CHECK_MAIN("the compose attachment strip");
    const double side = thumbnailHeight();
    // The tile brings its own picture to the front whenever it lays out, so
    // the remove button goes on a holder above it rather than into it.
    auto holder = std::make_shared<ui::View>(ui::Rect{0, 0, side, side});
    auto tile = std::make_shared<messageview::ZPImageAttachmentView>(ui::Rect{0, 0, side, side});
    holder->addSubview(tile);
    // Stored before the load starts, because the callback gives up unless it finds this holder
    // under the ID, even if it were called at once.
    addAttachmentViewWithLocalTransientID(holder, localTransientID);
    // Weak pointers, so a load still under way does not keep a removed tile or a closed strip
    // alive.
    const std::weak_ptr<ui::View> weakStrip = weak_from_this(), weakHolder = holder;
    const std::weak_ptr<messageview::ZPImageAttachmentView> weakTile = tile;
    tile->loadImageAttachment(attachment, [weakStrip, weakHolder, weakTile, localTransientID] {
        const auto strip = std::static_pointer_cast<ZPMessageComposeAttachmentView>(weakStrip.lock());
        const auto holder = weakHolder.lock();
        const auto tile = weakTile.lock();
        if (!strip || !holder || !tile) return;
        // Finding the ID is not enough: a newer view may be stored under it, so the holder itself
        // is compared.
        const auto stored = strip->attachmentViewsByLocalID_.find(localTransientID);
        // Removed, or replaced under the same id, while the thumbnail came.
        if (stored == strip->attachmentViewsByLocalID_.end() || stored->second != holder) return;
        // The holder started as a square and now takes the loaded tile's size. This must come
        // before the remove button is added, since the button's place is worked out from the
        // holder's width.
        holder->setFrame({holder->frame().origin, tile->frame().size});
        // The remove button takes the corner where the message screen's tile
        // shows the size and its strip; a picture added here shows neither,
        // so a reopened one looks the same rather than half-hidden.
        tile->fileSizeLabel().setHidden(true);
        if (tile->overlayLayer()) tile->overlayLayer()->setHidden(true);
        strip->addRemoveButtonToAttachmentView(*holder, localTransientID);
        strip->setNeedsLayout();
    });
}

void ZPMessageComposeAttachmentView::addAttachmentName(const std::string& name,
                                                       const std::string& localTransientID) {
    PELLAM_UI_CHECK_MAIN("the compose attachment strip");
    auto tile = std::make_shared<messageview::ZPAttachmentView>(ui::Rect{{0, 0}, nonImageTileSize()});
    tile->setupAttachmentViewWithFilename(name, 0);
    addRemoveButtonToAttachmentView(*tile, localTransientID);
    addAttachmentViewWithLocalTransientID(tile, localTransientID);
}

// The view must already have its final width: the button is placed once, with its right edge on
// the view's right edge, and nothing here moves it later. The strip must be owned by a shared
// pointer by now, or the weak pointer is empty and a tap does nothing.
void ZPMessageComposeAttachmentView::addRemoveButtonToAttachmentView(ui::View& view,
                                                                     const std::string& localTransientID) {
    const double side = kComposeAttachmentRemoveButtonSide;
    auto button = std::make_shared<ui::Button>(ui::Rect{view.frame().size.width - side, 0, side, side});
    button->setBackgroundColor(ui::Color::black());
    button->layer().setCornerRadius(2);
    button->setClipsToBounds(true);
    button->setBackgroundImage(ui::Image::imageNamed(kComposeRemoveAttachmentImageName),
                               ui::ControlStateNormal);
    setAssociatedLocalTransientIDForButton(localTransientID, *button);
    const std::weak_ptr<ui::View> weakStrip = weak_from_this();
    button->addTarget(
        this, "removeAttachment:", ui::ControlEventTouchUpInside, [weakStrip](ui::Control& sender) {
            if (const auto strip = std::static_pointer_cast<ZPMessageComposeAttachmentView>(weakStrip.lock()))
                strip->removeAttachment(static_cast<ui::Button&>(sender));
        });
    // The button sits inside the view, so the view has to accept touches for the button to get
    // them.
    view.setUserInteractionEnabled(true);
    view.addSubview(button);
}

void ZPMessageComposeAttachmentView::setAssociatedLocalTransientIDForButton(
    const std::string& localTransientID, ui::Button& button) {
    button.setUserData(localTransientID);
}

std::optional<std::string> ZPMessageComposeAttachmentView::associatedLocalTransientIDForButton(
    const ui::Button& button) {
    // The pointer form of any_cast gives null, rather than throwing, when the button holds no data
    // or data of another type. The match is exact, so the ID must be stored as a std::string.
    if (const auto* id = std::any_cast<std::string>(&button.userData())) return *id;
    return std::nullopt;
}

// Takes shared ownership of the view and puts it in the row. Replacing a view under the same ID is
// not a removal, so the delegate is not told.
void ZPMessageComposeAttachmentView::addAttachmentViewWithLocalTransientID(
    const ui::ViewPtr& view, const std::string& localTransientID) {
    // Tagged to pop in when the layout places it.
    view->setTag(app::kZPUILayoutPopInTag);
    const auto old = attachmentViewsByLocalID_.find(localTransientID);
    if (old != attachmentViewsByLocalID_.end()) {
        old->second->removeFromSuperview();
        // The old entry has to go first: emplace leaves an existing key alone, so the map would
        // keep the old view while the new one is on screen.
        attachmentViewsByLocalID_.erase(old);
    }
    attachmentViewsByLocalID_.emplace(localTransientID, view);
    scrollView_->addSubview(view);
    setNeedsLayout();
}

// An unknown or empty ID is ignored, without a call to the delegate, so a second removal of the
// same attachment does nothing.
void ZPMessageComposeAttachmentView::removeAttachmentWithLocalTransientID(
    const std::string& localTransientID) {
    PELLAM_UI_CHECK_MAIN("the compose attachment strip");
    const auto stored = attachmentViewsByLocalID_.find(localTransientID);
    if (localTransientID.empty() || stored == attachmentViewsByLocalID_.end()) return;
    // Raised before the layout request, so that the coming pass slides the remaining tiles
    // together instead of jumping.
    removingAttachment_ = true;
    stored->second->removeFromSuperview();
    attachmentViewsByLocalID_.erase(stored);
    // Called after the entry is erased, so the delegate finds the strip already without it.
    if (delegate_) delegate_->didRemoveAttachmentThumbnailWithLocalTransientID(localTransientID);
    setNeedsLayout();
}

void ZPMessageComposeAttachmentView::removeAttachment(const ui::Button& button) {
    // The ID is a copy, so it stays valid after the view that holds the button is dropped.
    if (const auto id = associatedLocalTransientIDForButton(button))
        removeAttachmentWithLocalTransientID(*id);
}

std::vector<ui::ViewPtr> ZPMessageComposeAttachmentView::sortedListOfAttachments() const {
    std::vector<std::string> ids;
    ids.reserve(attachmentViewsByLocalID_.size());
    for (const auto& [id, view] : attachmentViewsByLocalID_) ids.push_back(id);
    std::vector<ui::ViewPtr> sorted;
    sorted.reserve(ids.size());
    // The fetcher's sorter sets the order, since the map's own order is not the display order. It
    // must return only IDs it was given, because at() throws for an unknown one.
    for (const auto& id : mailprocessing::ZPAttachmentFetcher::sortedAttachmentComposeIdsFromArray(ids))
        sorted.push_back(attachmentViewsByLocalID_.at(id));
    return sorted;
}

void ZPMessageComposeAttachmentView::layoutSubviews() {
    PELLAM_UI_CHECK_MAIN("the compose attachment strip");
    const ui::Size size = bounds().size;
    scrollView_->setFrame({kScrollViewInset, 0, size.width - 2 * kScrollViewInset, size.height});
    scrollViewBoundaryLeft_->setFrame({kScrollViewInset, 0, kEdgeMarkWidth, size.height});
    // Ends flush with the scroll view: in a strip 320 wide the scroll view spans 8 to 312 and this
    // mark 300 to 312.
    scrollViewBoundaryRight_->setFrame(
        {size.width - kScrollViewInset - kEdgeMarkWidth, 0, kEdgeMarkWidth, size.height});
    // The flag falls when the animation completes, so another layout pass before then is animated
    // too.
    if (!removingAttachment_) {
        layoutAttachments();
        return;
    }
    // The completion may run after the strip is gone, so it holds the strip weakly.
    const std::weak_ptr<ui::View> weakStrip = weak_from_this();
    ui::View::animateWithDuration(
        kComposeAttachmentRemovalDuration, 0, 0, [this] { layoutAttachments(); },
        [weakStrip](bool) {
            if (const auto strip = std::static_pointer_cast<ZPMessageComposeAttachmentView>(weakStrip.lock()))
                strip->removingAttachment_ = false;
        });
}

void ZPMessageComposeAttachmentView::layoutAttachments() {
    const bool pad = isPad();
    const std::vector<ui::ViewPtr> sorted = sortedListOfAttachments();
    const ui::Size needed = app::ZPUILayout::floatLayoutViews(
        sorted, 0, pad ? kAttachmentViewPaddingBetweenPad : kAttachmentViewPaddingBetweenPhone,
        {pad ? kAttachmentViewPaddingXPad : kAttachmentViewPaddingXPhone, kComposeAttachmentViewTop});
    // The content is as tall as the scroll view, so it scrolls sideways only. The width must be
    // set before the scroll and the edge marks below, which depend on it.
    scrollView_->setContentSize({needed.width, scrollView_->bounds().size.height});
    // Each layout pass brings the last tile in sort order into view, after a removal as well as an
    // add.
    if (!sorted.empty()) scrollView_->scrollRectToVisible(sorted.back()->frame(), true);
    // Called directly because a change of content width can alter the marks without any scrolling.
    updateScrollViewBoundaries();
    bringSubviewToFront(scrollViewBoundaryLeft_.get());
    bringSubviewToFront(scrollViewBoundaryRight_.get());
}

// A mark shows when tiles are hidden beyond its edge. With content 500 wide in a view of 300,
// offset 0 shows just the right mark, offset 100 shows both, and offset 200 just the left, as 500
// - 200 is no more than 300.
void ZPMessageComposeAttachmentView::updateScrollViewBoundaries() {
    const double offset = scrollView_->contentOffset().x;
    scrollViewBoundaryLeft_->setHidden(offset <= 0);
    scrollViewBoundaryRight_->setHidden(scrollView_->contentSize().width - offset <=
                                        scrollView_->bounds().size.width);
}

void ZPMessageComposeAttachmentView::scrollViewDidScroll(ui::ScrollView&) {
    updateScrollViewBoundaries();
}

}  // namespace pellam::messagecompose
