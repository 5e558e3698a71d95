#include "MessageView/Attachments/ZPAttachmentSlideShowItem.h"

#include <cctype>
#include <utility>

#include "Common/TextUtilities.h"
#include "Common/ZPFileExtensionMimeTypeMap.h"
#include "DataModel/ZPAttachment.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

namespace {

// The page's colour around and behind what it shows.
const ui::Color kPageColor = ui::Color::gray(1.0 / 3);

std::string uppercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The format with its first "%@" taken by `text`, as it is.
std::string withText(std::string format, const std::string& text) {
    if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, text);
    return format;
}

ZPAttachmentContentLoader& contentLoader() {
    static ZPAttachmentContentLoader loader;
    return loader;
}

// How a page that says why it shows nothing looks: light text on the page's
// dark colour, sized for reading on a phone.
constexpr const char* kMessagePageStyle =
    "<meta name=\"viewport\" content=\"width=device-width\"><style>body{margin:0;padding:48px 20px;"
    "background:#555;color:#fff;font-family:'Liberation Sans',sans-serif;text-align:center}"
    "h1{font-size:22px;line-height:1.3}</style>";

bool isImageMimeType(const std::string& mimeType) {
    return equalsIgnoringCase(mimeType.substr(0, mimeType.find('/')), "image");
}

}  // namespace

ZPAttachmentSlideShowItem::ZPAttachmentSlideShowItem() {
    containerView_ = std::make_shared<ui::View>();
    containerView_->setBackgroundColor(kPageColor);

    webView_ = std::make_shared<ui::WebView>(ui::Rect{}, ui::WebContentKind::Mail);
    // Fitted to the page, the user zooms within the view's own bounds.
    webView_->setScalesPageToFit(true);
    webView_->scrollView().setBounces(false);
    webView_->setBackgroundColor(kPageColor);
    webView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    webView_->setHidden(true);
    webView_->setDelegate(this);
    containerView_->addSubview(webView_);

    activityView_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    activityView_->setHidesWhenStopped(true);
    activityView_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                       ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    containerView_->addSubview(activityView_);
}

ZPAttachmentSlideShowItem::~ZPAttachmentSlideShowItem() {
    // A load that ends after the page went must not report to it.
    webView_->setDelegate(nullptr);
}

void ZPAttachmentSlideShowItem::loadAttachment() {
    PELLAM_UI_CHECK_MAIN("a slide show page");
    if (loaded_ || !attachment_) return;
    loaded_ = true;
    activityView_->startAnimating();

    static const ZPFileExtensionMimeTypeMap mimeTypes;
    mimeType_ = mimeTypes.mimeTypeFromFilename(attachment_->name().value_or(""), attachment_->mimeType());
    const std::uint64_t generation = ++generation_;
    // Every cache use goes through the shared instance: it outlives the page
    // and is the one a reset fences.
    const auto url =
        mailprocessing::ZPAttachmentFilesystemCache::sharedInstance().urlOfAttachment(attachment_);
    if (!url) {
        showFailure({kZPAttachmentContentErrorDomain, ZPAttachmentContentErrorUnavailable,
                     "the attachment has no address"});
        return;
    }
    std::weak_ptr<ZPAttachmentSlideShowItem> weakSelf = weak_from_this();
    ZPAttachmentContentCallback done = [weakSelf, generation](Result<ZPAttachmentContent> content) {
        if (auto self = weakSelf.lock()) self->contentArrived(generation, std::move(content));
    };
    if (contentLoader())
        contentLoader()(attachment_, *url, mimeType_, std::move(done));
    else
        loadAttachmentContent(attachment_, *url, mimeType_, std::move(done));
}

void ZPAttachmentSlideShowItem::contentArrived(std::uint64_t generation,
                                               Result<ZPAttachmentContent> content) {
    PELLAM_UI_CHECK_MAIN("a slide show page");
    // Recycled (and perhaps handed another attachment) since it asked.
    if (generation != generation_ || !attachment_) return;
    if (!content) {
        showFailure(content.error());
        return;
    }
    if (content.value().pdfPages) {
        showPdf(std::move(content.value().pdfPages));
        return;
    }
    shownBytes_ = std::move(content.value().data);
    showingMessage_ = false;
    // A picture stands on the page's dark ground; a document (a text, a web
    // page) that draws no ground of its own is read on white, as anywhere.
    webView_->setBackgroundColor(isImageMimeType(content.value().mimeType) ? kPageColor : ui::Color::white());
    webView_->loadData(shownBytes_, content.value().mimeType, "UTF-8", content.value().baseURL);
}

void ZPAttachmentSlideShowItem::showPdf(std::shared_ptr<ZPPdfPages> pages) {
    if (!pdfView_) {
        pdfView_ = std::make_shared<ZPPdfPagesView>(containerView_->bounds());
        pdfView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        containerView_->insertSubviewAtIndex(pdfView_, 0);
    }
    pdfView_->setFrame(containerView_->bounds());
    pdfView_->setPages(std::move(pages));
    pdfView_->setHidden(false);
    showingPdf_ = true;
    // Nothing of a PDF is saved to the album.
    shareEnabled_ = false;
    shownBytes_.clear();
    webView_->setHidden(true);
    activityView_->stopAnimating();
    if (delegate_) delegate_->itemLoaded(*this);
}

// Its pages go with it: the document is freed, and no picture is kept.
void ZPAttachmentSlideShowItem::hidePdf() {
    showingPdf_ = false;
    if (!pdfView_) return;
    pdfView_->setPages(nullptr);
    pdfView_->setHidden(true);
}

void ZPAttachmentSlideShowItem::recycle() {
    PELLAM_UI_CHECK_MAIN("a slide show page");
    ++generation_;
    hidePdf();
    webView_->stopLoading();
    webView_->setHidden(true);
    activityView_->stopAnimating();
    containerView_->removeFromSuperview();
    attachment_.reset();
    shareEnabled_ = false;
    loaded_ = false;
    showingMessage_ = false;
    shownBytes_.clear();
}

void ZPAttachmentSlideShowItem::resizeTo(ui::Size size) {
    ui::Rect frame = containerView_->frame();
    frame.size = size;
    containerView_->setFrame(frame);
    if (pdfView_) pdfView_->setFrame({{0, 0}, size});
    activityView_->setCenter({size.width / 2, size.height / 2});
}

void ZPAttachmentSlideShowItem::moveTo(ui::Point origin) {
    ui::Rect frame = containerView_->frame();
    frame.origin = origin;
    containerView_->setFrame(frame);
}

void ZPAttachmentSlideShowItem::webViewDidFinishLoad(ui::WebView&) {
    // Only the attachment itself can be saved: an error page in place of a
    // picture that would not show offers nothing.
    shareEnabled_ = !showingMessage_ && !shownBytes_.empty() && isImageMimeType(mimeType_);
    finishShowing();
    if (delegate_) delegate_->itemLoaded(*this);
}

void ZPAttachmentSlideShowItem::didFailLoadWithError(ui::WebView&, const Error& error) {
    showFailure(error);
}

void ZPAttachmentSlideShowItem::showFailure(const Error& error) {
    // A load that recycling stopped, a file of a kind the viewer does not
    // show, or a PDF locked with a password (the page says so) is no error.
    const bool locked = error.domain == kZPAttachmentContentErrorDomain &&
                        error.code == ZPAttachmentContentErrorPasswordProtected;
    const bool expected = locked || error.code == ui::kURLErrorCancelled ||
                          error.code == ui::kWebKitErrorCannotShowMIMEType ||
                          error.code == ui::kWebKitErrorFrameLoadInterruptedByPolicyChange;
    PELLAM_LOG_AT(
        expected ? spdlog::level::info : spdlog::level::err, "Failed loading attachment: {}, error: {} {} {}",
        attachment_ ? attachment_->name().value_or("") : "", error.domain, error.code, error.description);
    // Recycling stopped the load: the page shows nothing until it is used again.
    if (error.code == ui::kURLErrorCancelled) return;
    // A message page that failed itself is not replaced by another.
    if (showingMessage_) {
        finishShowing();
        return;
    }
    shareEnabled_ = false;
    shownBytes_.clear();
    if (locked) {
        showMessagePage(localized(kPdfProtectedByPasswordKey));
    } else if (error.code == ui::kWebKitErrorCannotShowMIMEType ||
               error.code == ui::kWebKitErrorFrameLoadInterruptedByPolicyChange) {
        const std::string type = attachment_ ? unsupportedTypeText(*attachment_) : std::string();
        showMessagePage(withText(localized(kUnsupportedAttachmentTextKey), type));
    } else {
        showMessagePage(localized(kGenericErrorMessageKey));
    }
}

void ZPAttachmentSlideShowItem::showMessagePage(const std::string& message) {
    webView_->setBackgroundColor(kPageColor);
    // The type text is the sender's: it is shown as text, never as markup.
    showingMessage_ = true;
    webView_->loadHTMLString(std::string(kMessagePageStyle) + "<h1>" + htmlEscape(message) + "</h1>",
                             std::nullopt);
    finishShowing();
}

void ZPAttachmentSlideShowItem::finishShowing() {
    activityView_->stopAnimating();
    webView_->setHidden(false);
}

void ZPAttachmentSlideShowItem::setContentLoader(ZPAttachmentContentLoader loader) {
    PELLAM_UI_CHECK_MAIN("the slide show's content loader");
    contentLoader() = std::move(loader);
}

std::string ZPAttachmentSlideShowItem::unsupportedTypeText(const ZPAttachment& attachment) {
    const std::string mimeType = attachment.mimeType().value_or("");
    if (mimeType.empty()) return uppercased(pathExtension(attachment.name().value_or("")));
    const auto slash = mimeType.rfind('/');
    return uppercased(slash == std::string::npos ? mimeType : mimeType.substr(slash + 1));
}

}  // namespace pellam::messageview
