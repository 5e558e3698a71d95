// The attachment slide show: a message's attachments side by side in a
// horizontally paging scroll view, opened at the one tapped. At most five
// pages are built at a time (the current one and up to two on each side);
// pages further away are recycled for the ones that come into range. Only
// the current page loads its attachment. A picture, once shown, can be saved
// to the photo album from the share button.
//
// Presented inside a navigation controller, which holds the close and share
// buttons and the title (the subject of the attachments' message). Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "MessageView/Attachments/ZPAttachmentSlideShowItem.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Switch.h"
#include "platform/ui/ViewController.h"

namespace pellam {
class ZPAttachment;
}

namespace pellam::messageview {

inline constexpr const char* kZPAttachmentSlideShowViewControllerNibName =
    "ZPAttachmentSlideShowViewController";

class ZPAttachmentSlideShowViewController : public ui::ViewController,
                                            public ui::ScrollViewDelegate,
                                            public ui::ActionSheetDelegate,
                                            public ZPAttachmentSlideShowItemDelegate {
  public:
    // The pages from `first` to `last`, both included; empty when there is
    // no page at all.
    struct PageRange {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        bool empty = true;
        friend bool operator==(const PageRange&, const PageRange&) = default;
    };

    // Opened at `pageIndex` (held to the last attachment).
    ZPAttachmentSlideShowViewController(std::vector<std::shared_ptr<ZPAttachment>> attachments,
                                        std::uint32_t pageIndex);
    ~ZPAttachmentSlideShowViewController() override;
    std::string className() const override { return kZPAttachmentSlideShowViewControllerNibName; }

    const std::vector<std::shared_ptr<ZPAttachment>>& attachments() const { return attachments_; }
    std::uint32_t currentPageIndex() const { return currentPageIndex_; }

    // The views and buttons, once the view has loaded.
    const std::shared_ptr<ui::ScrollView>& pagingScrollView() const { return pagingScrollView_; }
    const std::shared_ptr<ui::PageControl>& pageControl() const { return pageControl_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return close_; }
    const std::shared_ptr<ui::Button>& shareButton() const { return shareButton_; }
    const ui::BarButtonItemPtr& shareBarButtonItem() const { return shareBarButtonItem_; }
    const std::shared_ptr<ui::ActionSheet>& shareButtonActionSheet() const { return shareButtonActionSheet_; }

    // The page built for each attachment (null where none is), the pages
    // built and the pages waiting to be used again.
    const std::vector<std::shared_ptr<ZPAttachmentSlideShowItem>>& slideShowItemSlots() const {
        return slots_;
    }
    const std::set<std::shared_ptr<ZPAttachmentSlideShowItem>>& visibleSlideShowItems() const {
        return visibleItems_;
    }
    const std::set<std::shared_ptr<ZPAttachmentSlideShowItem>>& reusableSlideShowItems() const {
        return reusableItems_;
    }

    void onClose();
    void onShare();
    void onSaveAttachment();
    void updateToolbar();
    // The page the scroll view's offset shows: the offset's floor in pages,
    // held to the first and last page.
    std::uint32_t indexOfCurrentPage() const;
    std::shared_ptr<ZPAttachmentSlideShowItem> reuseSlideShowItem();
    std::shared_ptr<ZPAttachmentSlideShowItem> slideShowItemAtIndex(std::uint32_t index);
    PageRange visibleRangeAroundIndex(std::uint32_t index) const;
    void prepareVisiblePages();
    ui::Rect frameForSlideShowItemWithIndex(std::uint32_t index) const;
    void relayoutWebViews();
    void resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation);
    void dismissActionSheet();

    // ---- ViewController ---------------------------------------------------------------
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

    // ---- ScrollViewDelegate -------------------------------------------------------------
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

    // ---- ActionSheetDelegate ------------------------------------------------------------
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;

    // ---- ZPAttachmentSlideShowItemDelegate ------------------------------------------------
    void itemLoaded(ZPAttachmentSlideShowItem& item) override;

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

  private:
    void scrolledToRest();
    ZPAttachmentSlideShowItem* currentItem() const;

    std::vector<std::shared_ptr<ZPAttachment>> attachments_;
    std::vector<std::shared_ptr<ZPAttachmentSlideShowItem>> slots_;
    std::set<std::shared_ptr<ZPAttachmentSlideShowItem>> reusableItems_;
    std::set<std::shared_ptr<ZPAttachmentSlideShowItem>> visibleItems_;
    std::uint32_t currentPageIndex_ = 0;
    // While the controller moves the scroll view itself, what it reports is
    // not the user paging.
    bool relayingOut_ = false;

    std::shared_ptr<ui::ScrollView> pagingScrollView_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::shared_ptr<ui::Button> close_;
    std::shared_ptr<ui::Button> shareButton_;
    ui::BarButtonItemPtr shareBarButtonItem_;
    std::shared_ptr<ui::ActionSheet> shareButtonActionSheet_;
};

}  // namespace pellam::messageview
