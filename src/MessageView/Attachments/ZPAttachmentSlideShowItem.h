// One page of the attachment slide show: a dark container with a zoomable
// web view that shows one attachment, and a spinner while it loads. Pages
// are recycled as the user pages on, so a page that loaded one attachment
// may be handed another.
//
// A PDF is shown by its own pages view (each page drawn from the file as it
// comes near), not by the web view.
//
// The page never reads or fetches anything itself: its bytes come from the
// attachment content loader, and a type the web view cannot show ends in a
// short page that names the type. An answer that comes after the page was
// recycled (or has gone) is dropped. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "MessageView/Attachments/ZPAttachmentContent.h"
#include "MessageView/Attachments/ZPPdfPagesView.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace pellam {
class ZPAttachment;
}

namespace pellam::messageview {

inline constexpr const char* kUnsupportedAttachmentTextKey = "kUnsupportedAttachmentText";
inline constexpr const char* kGenericErrorMessageKey = "kGenericErrorMessage";

class ZPAttachmentSlideShowItem;

// Where pages get their bytes from: loadAttachmentContent's shape.
using ZPAttachmentContentLoader =
    std::function<void(const std::shared_ptr<ZPAttachment>& attachment, const std::string& url,
                       const std::string& mimeType, ZPAttachmentContentCallback done)>;

class ZPAttachmentSlideShowItemDelegate {
  public:
    virtual ~ZPAttachmentSlideShowItemDelegate() = default;
    // The item's web view finished loading (the attachment or its error page).
    virtual void itemLoaded(ZPAttachmentSlideShowItem& item) = 0;
};

class ZPAttachmentSlideShowItem : public ui::WebViewDelegate,
                                  public std::enable_shared_from_this<ZPAttachmentSlideShowItem> {
  public:
    ZPAttachmentSlideShowItem();
    ~ZPAttachmentSlideShowItem() override;
    ZPAttachmentSlideShowItem(const ZPAttachmentSlideShowItem&) = delete;
    ZPAttachmentSlideShowItem& operator=(const ZPAttachmentSlideShowItem&) = delete;

    // The page's view (its container).
    const ui::ViewPtr& view() const { return containerView_; }
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityView() const { return activityView_; }
    // The PDF's pages, while the page shows a PDF; null otherwise.
    std::shared_ptr<ZPPdfPagesView> pdfView() const { return showingPdf_ ? pdfView_ : nullptr; }

    const std::shared_ptr<ZPAttachment>& attachment() const { return attachment_; }
    void setAttachment(std::shared_ptr<ZPAttachment> attachment) { attachment_ = std::move(attachment); }
    // Held weakly: the owner clears it before it goes.
    ZPAttachmentSlideShowItemDelegate* delegate() const { return delegate_; }
    void setDelegate(ZPAttachmentSlideShowItemDelegate* delegate) { delegate_ = delegate; }
    std::uint32_t index() const { return index_; }
    void setIndex(std::uint32_t index) { index_ = index; }

    // The type the attachment is shown as (empty before the first load).
    const std::string& mimeType() const { return mimeType_; }
    // A load has started since the last recycle.
    bool isLoaded() const { return loaded_; }
    // The attachment itself has been shown and is a picture.
    bool shareEnabled() const { return shareEnabled_; }
    // The bytes the page shows while shareEnabled (what a save keeps).
    const Bytes& shownBytes() const { return shownBytes_; }

    // Starts loading the attachment unless a load has started since the last
    // recycle.
    void loadAttachment();
    // Stops loading, hides the page, takes it out of its superview and
    // forgets the attachment; answers still on their way are dropped.
    void recycle();
    // A new size of the view's frame, its origin kept.
    void resizeTo(ui::Size size);
    // A new origin of the view's frame, its size kept.
    void moveTo(ui::Point origin);

    // ---- WebViewDelegate ------------------------------------------------------------
    void webViewDidFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const Error& error) override;

    // What the unsupported-type page says of the attachment's type: the
    // subtype, the whole type when it has no "/", or the name's extension
    // when there is no type; upper-cased.
    static std::string unsupportedTypeText(const ZPAttachment& attachment);

    // Every page loads through `loader` from now on; null puts
    // loadAttachmentContent back. For tests that answer loads when they
    // choose. Main thread.
    static void setContentLoader(ZPAttachmentContentLoader loader);

  private:
    void contentArrived(std::uint64_t generation, Result<ZPAttachmentContent> content);
    void showFailure(const Error& error);
    void showMessagePage(const std::string& message);
    void finishShowing();
    void showPdf(std::shared_ptr<ZPPdfPages> pages);
    void hidePdf();

    ui::ViewPtr containerView_;
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::ActivityIndicatorView> activityView_;
    // Made for the first PDF the page shows, and kept for the next.
    std::shared_ptr<ZPPdfPagesView> pdfView_;
    bool showingPdf_ = false;
    std::shared_ptr<ZPAttachment> attachment_;
    ZPAttachmentSlideShowItemDelegate* delegate_ = nullptr;
    std::uint32_t index_ = 0;
    std::string mimeType_;
    bool loaded_ = false;
    bool shareEnabled_ = false;
    // The web view shows (or is loading) a message page, not the attachment:
    // nothing there to share.
    bool showingMessage_ = false;
    Bytes shownBytes_;
    // Counts loads and recycles: an answer carrying an older number belongs
    // to an attachment this page no longer shows.
    std::uint64_t generation_ = 0;
};

}  // namespace pellam::messageview
