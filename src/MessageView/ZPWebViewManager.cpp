/*
 * Builds the HTML pages that show a mail's body and decides what a tapped link in them does. A
 * body the message already has goes to the callback at once as a finished page; for a missing one
 * the web view shows the downloading line while a fetch runs, and the body is looked up again when
 * the fetch answers. The finished page, or the failure line, is only handed over: loading it is
 * left to the callback. Mail links go to one composer function kept for the whole process, which
 * has to be installed beforehand.
 */
#include "MessageView/ZPWebViewManager.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPMailFetcher.h"
#include "MessageView/PlainTextBody.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/PageNavigationRule.h"
#include "platform/ui/ScrollView.h"

namespace pellam::messageview {

namespace {

constexpr const char* kPadBodyStyle =
    "<style>body { margin:11px 22px 11px 22px; font-size:16px; "
    "font-family:HelveticaNeue-Regular,Helvetica;}</style>";
constexpr const char* kPhoneBodyStyle =
    "<style>body { margin:8px ; font-size:14px; font-family:HelveticaNeue-Regular,Helvetica;}</style>";

// The grey line's look, per idiom.
constexpr const char* kPadPlaceholderStyle =
    "style='font-family:HelveticaNeue-Regular,Helvetica; font-size:15px; color:rgb(132,140,145); "
    "padding-left:15px'";
constexpr const char* kPhonePlaceholderStyle =
    "style='font-family:HelveticaNeue-Regular,Helvetica; font-size:14px; color:rgb(132,140,145); "
    "padding-left:0px'";

// Tells the page that its viewport is the view's width.
constexpr const char* kViewportScript =
    "var meta = document.createElement('meta'); meta.setAttribute( 'name', 'viewport' ); "
    "meta.setAttribute( 'content', 'width = device-width' );"
    "document.getElementsByTagName('head')[0].appendChild(meta)";

using ui::isPad;

// The message's body and type as its context holds them now.
struct StoredBody {
    std::optional<std::string> body;
    std::optional<std::string> contentType;
};

// Body and type are read in one block so that they belong together. The block fills a local by
// reference, which works because performAndWait returns only after running it; queued instead, it
// would write to a result already returned. A message without a context is read directly.
StoredBody storedBodyOf(const std::shared_ptr<ZPMessage>& message, bool reread) {
    StoredBody stored;
    auto read = [&] {
        // What a fetch stored reached the context by its merge; reading the
        // record again from the store also covers a context that has not
        // merged it (yet), keeping what this context changed itself.
        if (reread)
            if (auto context = message->managedObjectContext()) context->refreshObject(message, true);
        stored.body = message->body();
        stored.contentType = message->bodyContentType();
    };
    if (auto context = message->managedObjectContext())
        context->performAndWait(read);
    else
        read();
    return stored;
}

// Built at the first call, so it exists whatever the order in which static objects start. It is
// empty until setComposer runs, and an empty function given there takes the composer away again.
ZPWebViewManager::Composer& composer() {
    static ZPWebViewManager::Composer installed;
    return installed;
}

// A link that does not parse is dropped silently; the tap still loads nothing, since
// shouldLoadRequest returns false after this call either way.
void compose(const std::string& url) {
    const auto link = MailtoLink::parse(url);
    if (!link) return;
    if (composer())
        composer()(*link);
    else
        LOG_WARN("A mail link was tapped and nothing can compose a message");
}

}  // namespace

void ZPWebViewManager::composeFromMailLink(const std::string& url) {
    PELLAM_UI_CHECK_MAIN("the web view manager");
    compose(url);
}

void ZPWebViewManager::setComposer(Composer installed) {
    PELLAM_UI_CHECK_MAIN("the web view manager");
    composer() = std::move(installed);
}

bool ZPWebViewManager::shouldLoadRequest(ui::WebView& webView, const ui::URLRequest& request,
                                         ui::WebViewNavigationType type) {
    PELLAM_UI_CHECK_MAIN("the web view manager");
    // Only tapped links are judged below. Refusing other navigations would also stop the pages the
    // app loads itself.
    if (type != ui::WebViewNavigationType::LinkClicked) return true;
    const std::string scheme = ui::PageNavigationRule::schemeOf(request.url);
    if (scheme == "mailto") {
        compose(request.url);
        return false;
    }
    if (scheme == "http" || scheme == "https") {
        // The browser shows the web; the page stays where it is.
        ui::Application::sharedApplication().openURL(request.url);
        return false;
    }
    // Asked after the schemes above, so web and mail links leave a Maker page in the same way; the
    // kind of content decides only for the remaining schemes.
    if (webView.contentKind() == ui::WebContentKind::Maker) return true;
    // A stranger's link to anything else (a script, a local file, a
    // telephone number) goes nowhere.
    LOG_INFO("A link of the scheme \"{}\" in mail was refused", scheme);
    return false;
}

void ZPWebViewManager::loadBodyOfMessage(const std::shared_ptr<ZPMessage>& message,
                                         const std::string& plainTextCSS, ui::WebView& webView,
                                         LoadCallback callback) {
    PELLAM_UI_CHECK_MAIN("the web view manager");
    // Without a message the callback is not called and the web view keeps its page.
    if (!message) return;
    const StoredBody stored = storedBodyOf(message, false);
    // This asks whether there is a body, not whether it has text: an empty one counts as present
    // and starts no fetch. The callback runs before this method returns, so the caller must be
    // ready for it.
    if (stored.body) {
        if (callback) callback(true, message, pageForBody(*stored.body, stored.contentType, plainTextCSS));
        return;
    }
    webView.loadHTMLString(pageForBodyPlaceholder(kDownloadingRestMessage), std::nullopt);
    std::shared_ptr<ZPFolder> folder;
    std::shared_ptr<ZPAccount> account;
    std::string mid;
    auto read = [&] {
        // A message without a folder gives no account, and one without a mid gives an empty
        // string; the fetch is asked all the same.
        folder = message->folder();
        account = folder ? folder->account() : nullptr;
        mid = message->mid().value_or("");
    };
    if (auto context = message->managedObjectContext())
        context->performAndWait(read);
    else
        read();
    // The fetch's own flag says nothing of the body: the store does.
    mailprocessing::ZPMailFetcher::fetchMessageForAccount(
        account, folder, mid, [message, plainTextCSS, callback = std::move(callback)](bool) {
            PELLAM_UI_CHECK_MAIN("the web view manager");
            const StoredBody now = storedBodyOf(message, true);
            if (now.body) {
                LOG_INFO("Fetch message body succeeded, reloading the UIWebView content...");
                if (callback) callback(true, message, pageForBody(*now.body, now.contentType, plainTextCSS));
                return;
            }
            if (callback) callback(false, message, pageForBodyPlaceholder(kFailedToDownloadMessage));
        });
}

void ZPWebViewManager::webViewDidFinishLoad(ui::WebView& webView) {
    PELLAM_UI_CHECK_MAIN("the web view manager");
    // The pages built here have no head tag, but an HTML parser adds the element itself, so the
    // script finds one to append to.
    webView.evaluateJavaScript(kViewportScript, nullptr);
    fitContentForWebView(webView);
}

// A failed load is only logged here; nothing is retried and no other page is put up.
void ZPWebViewManager::didFailLoadWithError(ui::WebView&, const Error& error) {
    // A load the next one cancelled (paging on) is no failure.
    PELLAM_LOG_AT(error.code == ui::kURLErrorCancelled ? spdlog::level::info : spdlog::level::err,
                  "Displaying message body failure, {} ({} {})", error.description, error.domain, error.code);
}

void ZPWebViewManager::fitContentForWebView(ui::WebView& webView) {
    webView.scrollView().setZoomScale(1);
}

std::string ZPWebViewManager::pageForBodyPlaceholder(const std::string& stringKey) {
    return stringWithHTMLbodyContents(Bundle::main().localizedString(stringKey), std::string("div"),
                                      std::string(isPad() ? kPadPlaceholderStyle : kPhonePlaceholderStyle));
}

std::string ZPWebViewManager::pageForBody(std::string_view body,
                                          const std::optional<std::string>& contentType,
                                          std::string_view plainTextCSS) {
    if (isPlainTextContentType(contentType)) {
        return stringWithHTMLbodyContents(plainTextPage(body, plainTextCSS), std::nullopt);
    }
    // The style stands before the mail's own markup, so a rule for body in the mail's own style
    // sheet, equal in weight but later, wins over these defaults.
    std::string page = isPad() ? kPadBodyStyle : kPhoneBodyStyle;
    page += body;
    return stringWithHTMLbodyContents(page, std::nullopt);
}

// Contents go in as they are, so they must already be HTML. Contents Hi with the tag div give a
// div holding Hi inside the body; without a tag Hi stands in the body directly, and any attribute
// string is ignored.
std::string ZPWebViewManager::stringWithHTMLbodyContents(
    std::string_view contents, const std::optional<std::string>& tag,
    const std::optional<std::string>& tagAttributeString) {
    // Declared outside the branch because contents is pointed at it there and read again
    // afterwards; a string local to the branch would be gone by then.
    std::string inner;
    if (tag) {
        inner = "<" + *tag;
        if (tagAttributeString) inner += " " + *tagAttributeString;
        inner += ">";
        inner += contents;
        inner += "</" + *tag + ">";
        contents = inner;
    }
    std::string page = "<html><body>";
    page += contents;
    page += "</body></html>";
    return page;
}

}  // namespace pellam::messageview
