#include "MessageView/Attachments/ZPPdfPagesView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Color.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

namespace {

// The ground around the pages and the gap around each.
constexpr double kGap = 12;
const ui::Color kGround = ui::Color::gray(0x8e / 255.0);
// The sign on a page that cannot be drawn: grey that still reads at 4.5:1
// on the paper.
const ui::Color kSignText = ui::Color::gray(0.42, 1);
// How far from the screen's edges a page still counts as near: a quarter of
// a screen above and below, so that the next page is on its way before it
// scrolls in, and no more pictures are held than that needs.
constexpr double kNearScreens = 0.25;
constexpr double kMaximumZoom = 4;

}  // namespace

ZPPdfPagesView::ZPPdfPagesView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(kGround);
    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect{{0, 0}, frame.size});
    scrollView_->setBackgroundColor(kGround);
    scrollView_->setMinimumZoomScale(1);
    scrollView_->setMaximumZoomScale(kMaximumZoom);
    scrollView_->setScrollsToTop(true);
    scrollView_->setDelegate(this);
    contentView_ = std::make_shared<ui::View>();
    scrollView_->addSubview(contentView_);
    addSubview(scrollView_);
}

ZPPdfPagesView::~ZPPdfPagesView() {
    scrollView_->setDelegate(nullptr);
    for (Tile& tile : tiles_) drop(tile);
    releaseDropped();
}

void ZPPdfPagesView::setPages(std::shared_ptr<ZPPdfPages> pages) {
    PELLAM_UI_CHECK_MAIN("a PDF's pages");
    for (Tile& tile : tiles_) {
        drop(tile);
        tile.view->removeFromSuperview();
    }
    releaseDropped();
    tiles_.clear();
    pages_ = std::move(pages);
    if (pages_ && !pages_->pageSizesRead()) {
        std::weak_ptr<bool> alive = alive_;
        pages_->whenPageSizesChange(alive_, [this, alive, shown = pages_.get()] {
            if (!alive.lock() || pages_.get() != shown) return;
            placeTiles();
            updatePictures();
        });
    }
    const int count = pages_ ? pages_->pageCount() : 0;
    tiles_.resize(static_cast<std::size_t>(count));
    for (Tile& tile : tiles_) {
        tile.view = std::make_shared<ui::ImageView>(ui::Rect{});
        // Paper until the page's picture comes.
        tile.view->setBackgroundColor(ui::Color::white());
        tile.view->setContentMode(ui::ContentMode::ScaleToFill);
        contentView_->addSubview(tile.view);
    }
    scrollView_->setZoomScale(1);
    placedWidth_ = -1;
    setNeedsLayout();
    layoutIfNeeded();
}

double ZPPdfPagesView::pageWidth() const {
    return std::max(1.0, bounds().size.width - 2 * kGap);
}

// Pixels a point for a picture sharp at the current zoom.
double ZPPdfPagesView::wantedScale() const {
    return ui::Screen::mainScreen().scale() * std::max(1.0, scrollView_->zoomScale());
}

void ZPPdfPagesView::layoutSubviews() {
    ui::View::layoutSubviews();
    scrollView_->setFrame({{0, 0}, bounds().size});
    if (placedWidth_ != bounds().size.width) placeTiles();
    updatePictures();
}

void ZPPdfPagesView::placeTiles() {
    // The page at the top of the screen stays there, as far down it as it
    // was: tiles placed again (for a new width, or for the pages' own shapes
    // once read) move every page below the first that changed.
    const int anchor = placedWidth_ > 0 && !tiles_.empty() ? firstVisiblePage() : -1;
    // How far down the page the screen's top is, as a share of the page;
    // above the page (in the gap before it), in points.
    double anchorShare = 0, anchorAbove = 0;
    if (anchor >= 0) {
        const ui::Rect visible = contentView_->convertRectFromView(scrollView_->bounds(), scrollView_.get());
        const ui::Rect frame = tiles_[static_cast<std::size_t>(anchor)].view->frame();
        if (visible.origin.y < frame.origin.y)
            anchorAbove = frame.origin.y - visible.origin.y;
        else if (frame.size.height > 0)
            anchorShare = (visible.origin.y - frame.origin.y) / frame.size.height;
    }
    // Placed again, the pages start from the whole page in sight.
    scrollView_->setZoomScale(1);
    placedWidth_ = bounds().size.width;
    const double width = pageWidth();
    double y = kGap;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const ui::Size shape = pages_->pageSize(static_cast<int>(i));
        const double height = width * shape.height / shape.width;
        Tile& tile = tiles_[i];
        // A picture of the old width stays, stretched, until the page has
        // been drawn again for the new one: a turned screen shows its pages
        // at once, a little soft for a moment, not blank.
        if (tile.view->frame().size.width != width) {
            if (tile.pending) tile.pending->cancel();
            tile.pending.reset();
            tile.pendingScale = 0;
            tile.drawnScale = 0;
            // A draw at another width is another try.
            tile.failedScale = 0;
        }
        tile.view->setFrame({{kGap, y}, {width, height}});
        y += height + kGap;
    }
    contentView_->setFrame({{0, 0}, {bounds().size.width, y}});
    scrollView_->setContentSize({bounds().size.width, y});
    double top = 0;
    if (anchor >= 0) {
        const ui::Rect frame = tiles_[static_cast<std::size_t>(anchor)].view->frame();
        top = frame.origin.y + anchorShare * frame.size.height - anchorAbove;
    }
    const double maxOffset = std::max(0.0, y - bounds().size.height);
    scrollView_->setContentOffset({0, std::clamp(top, 0.0, maxOffset)});
}

void ZPPdfPagesView::drop(Tile& tile) {
    if (tile.pending) tile.pending->cancel();
    tile.pending.reset();
    tile.pendingScale = 0;
    tile.drawnScale = 0;
    if (auto picture = tile.view->image()) {
        tile.view->setImage(nullptr);
        dropped_.push_back(std::move(picture));
    }
}

void ZPPdfPagesView::releaseDropped() {
    if (dropped_.empty()) return;
    if (pages_) pages_->release(std::move(dropped_));
    dropped_.clear();
}

void ZPPdfPagesView::updatePictures() {
    if (!pages_ || tiles_.empty()) return;
    // What is on screen, in the pages' own (unzoomed) points.
    const ui::Rect visible = contentView_->convertRectFromView(scrollView_->bounds(), scrollView_.get());
    const double margin = visible.size.height * kNearScreens;
    const double nearTop = visible.origin.y - margin, nearBottom = visible.maxY() + margin;
    const double centre = visible.origin.y + visible.size.height / 2;

    // The near pages, nearest to the middle of the screen first, as many as
    // may be kept.
    std::vector<std::size_t> near;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const ui::Rect frame = tiles_[i].view->frame();
        if (frame.maxY() >= nearTop && frame.origin.y <= nearBottom) near.push_back(i);
    }
    const auto distance = [&](std::size_t i) {
        const ui::Rect frame = tiles_[i].view->frame();
        if (centre >= frame.origin.y && centre <= frame.maxY()) return 0.0;
        return std::min(std::abs(frame.origin.y - centre), std::abs(frame.maxY() - centre));
    };
    std::stable_sort(near.begin(), near.end(),
                     [&](std::size_t a, std::size_t b) { return distance(a) < distance(b); });
    if (near.size() > kZPPdfPagesKept) near.resize(kZPPdfPagesKept);

    std::vector<bool> wanted(tiles_.size(), false);
    for (std::size_t i : near) wanted[i] = true;
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        if (!wanted[i] && (tiles_[i].view->image() || tiles_[i].pending)) drop(tiles_[i]);
    // Before the draws below: their pictures take the memory these free.
    releaseDropped();

    const double scale = wantedScale();
    const double width = pageWidth();
    std::weak_ptr<bool> alive = alive_;
    for (std::size_t i : near) {
        Tile& tile = tiles_[i];
        if (tile.drawnScale >= scale * 0.99) continue;
        // Failed at this zoom: asked again at another, not on every scroll.
        if (tile.failedScale > 0 && std::abs(tile.failedScale - scale) < scale * 0.01) continue;
        // Sharper pictures wait for the fingers to let go.
        if (tile.drawnScale > 0 && scrollView_->isZooming()) continue;
        if (tile.pending && tile.pendingScale >= scale * 0.99) continue;
        if (tile.pending) tile.pending->cancel();
        tile.pendingScale = scale;
        tile.pending = pages_->drawPage(static_cast<int>(i), width, scale,
                                        [this, alive, i, scale, width](Result<ui::ImagePtr> image) {
                                            if (!alive.lock() || i >= tiles_.size()) return;
                                            Tile& drawn = tiles_[i];
                                            drawn.pending.reset();
                                            drawn.pendingScale = 0;
                                            // Placed again for another width since.
                                            if (drawn.view->frame().size.width != width) return;
                                            if (!image) {
                                                drawn.failedScale = scale;
                                                showSign(drawn, true);
                                                return;
                                            }
                                            drawn.failedScale = 0;
                                            showSign(drawn, false);
                                            drawn.view->setImage(*image);
                                            drawn.drawnScale = scale;
                                        });
    }
}

void ZPPdfPagesView::showSign(Tile& tile, bool shown) {
    if (!shown) {
        if (tile.sign) tile.sign->removeFromSuperview();
        tile.sign.reset();
        return;
    }
    if (tile.sign) return;
    // On the paper, in the middle of the page, following the tile's size.
    tile.sign = std::make_shared<ui::Label>(tile.view->bounds().insetBy(kGap, kGap));
    tile.sign->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    tile.sign->setText(Bundle::main().localizedString(kZPPdfPageCannotBeShownKey));
    tile.sign->setFont(ui::Font::systemFontOfSize(15));
    tile.sign->setTextColor(kSignText);
    tile.sign->setTextAlignment(ui::TextAlignment::Center);
    tile.sign->setNumberOfLines(0);
    tile.sign->setBackgroundColor(ui::Color::clear());
    tile.view->addSubview(tile.sign);
}

std::size_t ZPPdfPagesView::picturesKept() const {
    return static_cast<std::size_t>(std::count_if(
        tiles_.begin(), tiles_.end(), [](const Tile& tile) { return tile.view->image() != nullptr; }));
}

std::size_t ZPPdfPagesView::drawsPending() const {
    return static_cast<std::size_t>(std::count_if(tiles_.begin(), tiles_.end(),
                                                  [](const Tile& tile) { return tile.pending != nullptr; }));
}

int ZPPdfPagesView::firstVisiblePage() const {
    const ui::Rect visible = contentView_->convertRectFromView(scrollView_->bounds(), scrollView_.get());
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        if (tiles_[i].view->frame().maxY() > visible.origin.y + 0.5) return static_cast<int>(i);
    return tiles_.empty() ? -1 : static_cast<int>(tiles_.size() - 1);
}

void ZPPdfPagesView::scrollToPage(int page) {
    if (page < 0 || page >= pageCount()) return;
    layoutIfNeeded();
    const ui::Rect frame = contentView_->convertRectToView(
        tiles_[static_cast<std::size_t>(page)].view->frame(), scrollView_.get());
    const double maxOffset =
        std::max(0.0, scrollView_->contentSize().height - scrollView_->bounds().size.height);
    scrollView_->setContentOffset(
        {scrollView_->contentOffset().x, std::clamp(frame.origin.y - kGap, 0.0, maxOffset)});
    updatePictures();
}

ui::View* ZPPdfPagesView::viewForZoomingInScrollView(ui::ScrollView&) {
    return contentView_.get();
}

void ZPPdfPagesView::scrollViewDidScroll(ui::ScrollView&) {
    updatePictures();
}

// A zoom set in code (no fingers) ends where it is set.
void ZPPdfPagesView::scrollViewDidZoom(ui::ScrollView& scrollView) {
    if (!scrollView.isZooming()) updatePictures();
}

void ZPPdfPagesView::scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double) {
    updatePictures();
}

}  // namespace pellam::messageview
