// Collections and pages: a grid of attachment tiles in sections with their
// headers, scrolled part way so a header, cut tiles and the scroll indicator
// show; and a page view
// turned to the second of five pages, with the page control under it.
#include <memory>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/Switch.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

const Color kPaper = Color::rgba8(0xf7, 0xf5, 0xfa);
const Color kInk = Color::rgba8(0x22, 0x22, 0x2a);
const Color kMuted = Color::rgba8(0x6a, 0x6a, 0x76);
// Grid tiles and slides both pick a colour by an index modulo 4, so that 4 and the number of
// entries here must change together.
const Color kTiles[] = {Color::rgba8(0x6a, 0x00, 0x8a), Color::rgba8(0x00, 0x6a, 0x8a),
                        Color::rgba8(0x8a, 0x4a, 0x00), Color::rgba8(0x2a, 0x7a, 0x3a)};

std::shared_ptr<Label> label(Rect frame, const std::string& text, Font font, Color color) {
    auto l = std::make_shared<Label>(frame);
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    return l;
}

// ---- the grid ------------------------------------------------------------------------

// A square tile with a coloured picture area and its file name below.
class Tile : public CollectionViewCell {
  public:
    // The subviews start without a size; layoutSubviews places them once the cell has its bounds.
    Tile() {
        picture_ = std::make_shared<View>();
        picture_->layer().setCornerRadius(6);
        contentView().addSubview(picture_);
        name_ = label({}, "", Font::systemFontOfSize(11), kMuted);
        name_->setTextAlignment(TextAlignment::Center);
        contentView().addSubview(name_);
    }
    // Sets both the name and the colour, since a dequeued tile may have shown another item before.
    void show(const std::string& name, Color color) {
        name_->setText(name);
        picture_->setBackgroundColor(color);
    }
    void layoutSubviews() override {
        CollectionViewCell::layoutSubviews();
        const Rect b = bounds();
        // The 18 points kept free are the 16-point name and a 2-point gap. A 90 by 108 cell gives
        // a 90 by 90 picture with the name at 92, and a 160 by 178 cell gives 160 by 160, so an
        // item size must stay 18 points taller than wide for the picture to be square.
        picture_->setFrame({0, 0, b.size.width, b.size.height - 18});
        name_->setFrame({0, b.size.height - 16, b.size.width, 16});
    }

  private:
    ViewPtr picture_;
    std::shared_ptr<Label> name_;
};

class SectionHeader : public CollectionReusableView {
  public:
    SectionHeader() {
        setBackgroundColor(kPaper);
        title_ = label({}, "", Font{"Helvetica-Bold", 14}, kInk);
        addSubview(title_);
    }
    void setTitle(const std::string& title) { title_->setText(title); }
    void layoutSubviews() override {
        const Rect b = bounds();
        // Placed from the bottom edge: in a 36-point header the title starts at 12 and ends at 32,
        // so extra header height would go above the title.
        title_->setFrame({12, b.size.height - 24, b.size.width - 24, 20});
    }

  private:
    std::shared_ptr<Label> title_;
};

// Supplies the grid's contents and acts as its delegate. Both of those bases are inherited
// privately, so only the class itself can hand itself over in those roles, as loadView does.
class GridController : public ViewController, CollectionViewDataSource, CollectionViewDelegateFlowLayout {
  public:
    explicit GridController(UserInterfaceIdiom idiom) : idiom_(idiom) {}

  protected:
    void loadView() override {
        const bool pad = idiom_ == UserInterfaceIdiom::Pad;
        auto layout = std::make_shared<CollectionViewFlowLayout>();
        layout->setItemSize(pad ? Size{160, 178} : Size{90, 108});
        layout->setMinimumInteritemSpacing(10);
        layout->setMinimumLineSpacing(pad ? 20 : 12);
        layout->setSectionInset(pad ? EdgeInsets{8, 24, 16, 24} : EdgeInsets{6, 12, 12, 12});
        layout->setHeaderReferenceSize({0, 36});
        // The controller keeps its own typed pointer to the view it gives to setView, so later
        // methods reach the grid's functions without a cast.
        grid_ = std::make_shared<CollectionView>(Rect{0, 0, 320, 480}, layout);
        grid_->setBackgroundColor(Color::white());
        grid_->registerClassForCellWithReuseIdentifier("collectionViewCell",
                                                       [] { return std::make_shared<Tile>(); });
        grid_->registerClassForSupplementaryViewOfKind(kCollectionElementKindSectionHeader, "header",
                                                       [] { return std::make_shared<SectionHeader>(); });
        grid_->setDataSource(this);
        grid_->setDelegate(this);
        setView(grid_);
    }
    void viewDidLayoutSubviews() override {
        // Part way into the second section, as a grid is mid-scroll.
        if (scrolled_) return;
        // Set before the calls below, so a layout pass they bring about returns at once. It also
        // means the grid is scrolled only once: a later pass, such as one after the device is
        // turned, does not move it again.
        scrolled_ = true;
        // The item frame read next comes from the layout, so the layout has to be up to date
        // first.
        grid_->layoutIfNeeded();
        const auto first = grid_->layoutAttributesForItemAtIndexPath({1, 0});
        // On a phone the 70 points above the item hold the section's 6-point inset, its 36-point
        // header, the 12-point bottom inset of the section before and 16 points of that section's
        // last row. On a tablet they are 8, 36, 16 and 10.
        if (first) grid_->setContentOffset({0, first->frame.origin.y - 70});
        // The bar a moving grid shows, so the picture has it too.
        grid_->flashScrollIndicators();
    }

  private:
    // The counts and titles arrays below are indexed by section without a check, so each needs an
    // entry for every section promised here.
    int numberOfSectionsInCollectionView(CollectionView&) override { return 3; }
    int numberOfItemsInSection(CollectionView&, int section) override {
        static const int counts[] = {5, 11, 7};
        return counts[section];
    }
    CollectionViewCellPtr cellForItemAtIndexPath(CollectionView& cv, CollectionIndexPath ip) override {
        // The cast holds because loadView registers this identifier with a factory that makes Tile
        // objects.
        auto tile = std::static_pointer_cast<Tile>(
            cv.dequeueReusableCellWithReuseIdentifier("collectionViewCell", ip));
        // Section 1, item 3 becomes IMG_4203.jpg in colour (1 + 3) % 4 = 0, the first of kTiles.
        // Names stay distinct as long as a section has no more than 100 items.
        tile->show("IMG_" + std::to_string(4100 + ip.section * 100 + ip.item) + ".jpg",
                   kTiles[(ip.section + ip.item) % 4]);
        return tile;
    }
    CollectionReusableViewPtr viewForSupplementaryElementOfKind(CollectionView& cv, const std::string& kind,
                                                                CollectionIndexPath ip) override {
        static const char* titles[] = {"Today", "Last week", "March"};
        // Only the section header kind is registered under "header", with a factory for
        // SectionHeader, which is what the cast relies on.
        auto header = std::static_pointer_cast<SectionHeader>(
            cv.dequeueReusableSupplementaryViewOfKind(kind, "header", ip));
        header->setTitle(titles[ip.section]);
        return header;
    }

    UserInterfaceIdiom idiom_;
    std::shared_ptr<CollectionView> grid_;
    bool scrolled_ = false;
};

void buildCollection(Window& window, UserInterfaceIdiom idiom) {
    window.setBackgroundColor(kPaper);
    window.setRootViewController(std::make_shared<GridController>(idiom));
    window.makeKeyAndVisible();
}

// ---- the pages --------------------------------------------------------------------------

class Slide : public ViewController {
  public:
    // The index counts from 0; the title adds 1, so index 1 of 5 reads "Attachment 2 of 5".
    Slide(int index, int count) : index_(index), count_(count) {}
    int index() const { return index_; }

  protected:
    void loadView() override {
        auto view = std::make_shared<View>(Rect{0, 0, 320, 480});
        view->setBackgroundColor(Color::rgba8(0x30, 0x30, 0x36));
        auto card = std::make_shared<View>(Rect{10, 10, 300, 400});
        card->setBackgroundColor(kTiles[index_ % 4]);
        card->layer().setCornerRadius(4);
        card->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        // The width of 268 is the card's 300 less 16 on each side. The flexible width below keeps
        // both margins when the card is resized.
        auto title = label({16, 16, 268, 24},
                           "Attachment " + std::to_string(index_ + 1) + " of " + std::to_string(count_),
                           Font{"Helvetica-Bold", 18}, Color::white());
        title->setAutoresizingMask(FlexibleWidth);
        card->addSubview(title);
        view->addSubview(card);
        setView(view);
    }
    void viewWillLayoutSubviews() override {
        // A 10-point margin round the card, leaving the bottom strip to the
        // page control.
        const Rect b = view()->bounds();
        // The front subview is the card, the only one loadView adds; a view put in before it would
        // be resized instead. At a height of 480 the card is 420 high and ends at 430, 10 points
        // above the strip that starts at 440.
        view()->subviews().front()->setFrame({10, 10, b.size.width - 20, b.size.height - 20 - kControlStrip});
    }

  public:
    // Public because SlideShow gives its page control the same height, which keeps the card and
    // the control from overlapping.
    static constexpr double kControlStrip = 40;

  private:
    int index_;
    int count_;
};

// Keeps the pages and the page control in step both ways: a finished page turn updates the control
// through didFinishAnimating, and a change of the control turns the pages through turnToControl.
class SlideShow : public ViewController, PageViewControllerDataSource, PageViewControllerDelegate {
  public:
    static constexpr int kCount = 5;

  protected:
    void loadView() override {
        auto view = std::make_shared<View>(Rect{0, 0, 320, 480});
        view->setBackgroundColor(Color::rgba8(0x30, 0x30, 0x36));
        setView(view);
    }
    void viewDidLoad() override {
        // All slides are made up front and kept, so going back to a page shows the same object
        // again. They must exist before setViewControllers below takes the second one.
        for (int i = 0; i < kCount; ++i) slides_.push_back(std::make_shared<Slide>(i, kCount));
        pages_ = std::make_shared<PageViewController>(PageViewControllerTransitionStyle::Scroll);
        pages_->setDataSource(this);
        pages_->setDelegate(this);
        // Index 1 is the second page, shown without animation so it is in place at once. The
        // control's current page below has to name the same index.
        pages_->setViewControllers({slides_[1]}, PageViewControllerNavigationDirection::Forward, false);
        // The order is that of view controller containment: the child is added, then its view goes
        // in, then the child is told that the move is done.
        addChildViewController(pages_);
        pages_->view()->setFrame(view()->bounds());
        pages_->view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        view()->addSubview(pages_->view());
        pages_->didMoveToParentViewController(this);

        control_ = std::make_shared<PageControl>();
        control_->setNumberOfPages(kCount);
        control_->setCurrentPage(1);
        control_->addTarget(this, "pageChanged", ControlEventValueChanged,
                            [this](Control&) { turnToControl(); });
        // Added after the pages' view, so the control lies on top of it.
        view()->addSubview(control_);
    }
    void viewWillLayoutSubviews() override {
        const Rect b = view()->bounds();
        control_->setFrame({0, b.size.height - Slide::kControlStrip, b.size.width, Slide::kControlStrip});
    }

  private:
    ViewControllerPtr viewControllerBeforeViewController(PageViewController&,
                                                         ViewController& shown) override {
        // The cast is sound because the page controller is only ever given entries of slides_.
        const int i = static_cast<Slide&>(shown).index();
        // Null at the first slide tells the page controller that there is nothing before it.
        return i > 0 ? slides_[static_cast<std::size_t>(i - 1)] : nullptr;
    }
    ViewControllerPtr viewControllerAfterViewController(PageViewController&, ViewController& shown) override {
        const int i = static_cast<Slide&>(shown).index();
        // At index 4 the test is 5 < 5, so the last slide has no page after it.
        return i + 1 < kCount ? slides_[static_cast<std::size_t>(i + 1)] : nullptr;
    }
    void didFinishAnimating(PageViewController& p, bool, const std::vector<ViewControllerPtr>&,
                            bool completed) override {
        // A swipe that is let go and falls back is not completed, and the control then keeps its
        // page.
        if (completed) control_->setCurrentPage(static_cast<Slide&>(*p.viewControllers().front()).index());
    }
    void turnToControl() {
        // The control already holds the new page here while the page controller still shows the
        // old one, and comparing the two gives the direction: from 1 to 3 turns forward, from 1 to
        // 0 in reverse.
        const int shown = static_cast<Slide&>(*pages_->viewControllers().front()).index();
        const int wanted = control_->currentPage();
        pages_->setViewControllers({slides_[static_cast<std::size_t>(wanted)]},
                                   wanted > shown ? PageViewControllerNavigationDirection::Forward
                                                  : PageViewControllerNavigationDirection::Reverse,
                                   true);
    }

    std::vector<std::shared_ptr<Slide>> slides_;
    std::shared_ptr<PageViewController> pages_;
    std::shared_ptr<PageControl> control_;
};

// The idiom is not needed, since the slides and the control are laid out from their view's bounds.
void buildPageView(Window& window, UserInterfaceIdiom) {
    window.setBackgroundColor(Color::rgba8(0x30, 0x30, 0x36));
    window.setRootViewController(std::make_shared<SlideShow>());
    window.makeKeyAndVisible();
}

}  // namespace

// Each registration needs a line of its own, because the macro builds the variable's name from the
// line number. This form leaves applicationLook false, so both screens are drawn with the
// platform's defaults.
PELLAM_SCREEN("collection", buildCollection);
PELLAM_SCREEN("pageview", buildPageView);

}  // namespace pellam::screens
