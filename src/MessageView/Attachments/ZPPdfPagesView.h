// A PDF's pages in a zoomable scroll view, one tile a page, one under the
// other on a grey ground: what the slide show's page and the single viewer
// show for a PDF.
//
// Every page has its tile from the start, so the scroll bar tells the file's
// length and every page can be reached: each takes the first page's shape
// until the pages' own shapes have been read, and the tiles are placed again
// then if any differs (the page at the top of the screen stays where it is).
// A tile gets its picture when it comes near what is on screen,
// drawn off the main thread at the screen's scale times the zoom, and loses
// it when it goes far: at most kZPPdfPagesKept pictures are kept, however
// long the file. When a zoom ends, the pages in sight are drawn again at the
// new scale (the older picture stays until the sharper one comes). Pictures
// taken away go back to the pages, which let go of them off the main thread.
// A page that cannot be drawn (a damaged file) says so on its tile, and is
// not asked for again at that zoom: another zoom, or another width, tries
// again.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "MessageView/Attachments/ZPPdfPages.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace pellam::messageview {

// The most page pictures a view keeps at once.
inline constexpr std::size_t kZPPdfPagesKept = 8;
// What a page that cannot be drawn shows on its tile.
inline constexpr const char* kZPPdfPageCannotBeShownKey = "kPdfPageCannotBeShown";

class ZPPdfPagesView : public ui::View, private ui::ScrollViewDelegate {
  public:
    explicit ZPPdfPagesView(const ui::Rect& frame = {});
    ~ZPPdfPagesView() override;
    std::string className() const override { return "ZPPdfPagesView"; }

    // The pages to show (null: none).
    void setPages(std::shared_ptr<ZPPdfPages> pages);
    const std::shared_ptr<ZPPdfPages>& pages() const { return pages_; }

    ui::ScrollView& scrollView() const { return *scrollView_; }
    int pageCount() const { return static_cast<int>(tiles_.size()); }
    const ui::ImageView& tile(int page) const { return *tiles_.at(static_cast<std::size_t>(page)).view; }
    // The scale (pixels a point) the page's picture was drawn at; 0 for a
    // tile without one.
    double drawnScaleOfPage(int page) const { return tiles_.at(static_cast<std::size_t>(page)).drawnScale; }
    // How many tiles hold a picture now, and how many draws are on their way.
    std::size_t picturesKept() const;
    std::size_t drawsPending() const;
    bool isDrawPendingForPage(int page) const {
        return tiles_.at(static_cast<std::size_t>(page)).pending != nullptr;
    }
    // The sign on a page's tile that says it cannot be shown; null while the
    // page has none.
    const ui::Label* signOfPage(int page) const {
        return tiles_.at(static_cast<std::size_t>(page)).sign.get();
    }
    // The first page whose tile shows on screen.
    int firstVisiblePage() const;
    // Scrolls so that the page's top is at the top of the view.
    void scrollToPage(int page);

    void layoutSubviews() override;

  private:
    struct Tile {
        std::shared_ptr<ui::ImageView> view;
        double drawnScale = 0;
        // A draw on its way, and the scale it was asked at.
        ZPPdfPages::TicketPtr pending;
        double pendingScale = 0;
        // The scale a draw of the page failed at (0: none failed), and the
        // sign that says so.
        double failedScale = 0;
        std::shared_ptr<ui::Label> sign;
    };

    ui::View* viewForZoomingInScrollView(ui::ScrollView& scrollView) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidZoom(ui::ScrollView& scrollView) override;
    void scrollViewDidEndZooming(ui::ScrollView& scrollView, ui::View* view, double scale) override;

    void placeTiles();
    // Asks for the pictures of the pages near what is on screen and drops
    // the others'.
    void updatePictures();
    // Takes the tile's picture away (and any draw on its way); the picture
    // is let go of by releaseDropped().
    void drop(Tile& tile);
    void releaseDropped();
    // The sign on a tile whose page cannot be drawn, or none.
    static void showSign(Tile& tile, bool shown);
    double pageWidth() const;
    double wantedScale() const;

    std::shared_ptr<ZPPdfPages> pages_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::View> contentView_;
    std::vector<Tile> tiles_;
    // Pictures taken from their tiles, to be let go of together.
    std::vector<ui::ImagePtr> dropped_;
    // The width the tiles were placed for.
    double placedWidth_ = -1;
    // Guards answers against a view that has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellam::messageview
