// What a web view that shows mail or a page is given to show, and which
// requests it loads in place and where the others go.
//
// Bodies: a stored body becomes the page the body view loads. A plain-text
// body shows its text (escaped, line breaks kept); any other body is the
// sender's HTML as sent, behind the device's style block. A draft's body is
// shown as stored, as any other.
//
// Links: only a link the user clicked is looked at; every load that is not a
// link click (the page itself, its frames, a form, a reload, a script's
// navigation) is allowed here, and a mail view refuses for itself whatever
// it did not start. What a link may do depends on who wrote the page:
// - in mail (a body, an attachment: a stranger's page) a web link leaves for
//   the browser, a mail link opens compose, and every other scheme
//   (telephone, file, javascript, ...) is refused;
// - on the maker's pages a web link leaves for the browser, a mail link
//   opens compose, and any other link loads in place.
//
// A body the store lacks: the grey "downloading" line goes into the web view
// while "GetMessage" fetches the message; then the message is read again
// from the store and its body, or the failure line when it is still
// missing, goes to the caller.
//
// Stateless: each web view that needs it holds its own. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "MessageView/MailtoLink.h"
#include "platform/ui/WebView.h"

namespace pellam {
class ZPMessage;
}

namespace pellam::messageview {

// The string-table keys of the lines that stand for a body.
inline constexpr const char* kDownloadingRestMessage = "kDownloadingRestMessage";
inline constexpr const char* kFailedToDownloadMessage = "kFailedToDownloadMessage";

class ZPWebViewManager {
  public:
    // success, the message, and the page to show: the body's page, or the
    // failure line when the body could not be had.
    using LoadCallback =
        std::function<void(bool success, const std::shared_ptr<ZPMessage>& message, const std::string& html)>;

    // A stored body's page goes to the callback at once (the manager does
    // not load it). A missing body: the downloading line is loaded into the
    // web view, the message is fetched, and on the answer (main queue) the
    // message is read again from its context: the body's page, or the
    // failure line, then goes to the callback. The web view is not touched
    // after the fetch, so it may be gone by then; the callback may be null.
    void loadBodyOfMessage(const std::shared_ptr<ZPMessage>& message, const std::string& plainTextCSS,
                           ui::WebView& webView, LoadCallback callback);

    // After a page loaded: the page is told its viewport is the view's
    // width, and any zoom left from the page before goes (fitContent).
    void webViewDidFinishLoad(ui::WebView& webView);
    void didFailLoadWithError(ui::WebView& webView, const Error& error);
    // The view draws a wide page to fit its width itself; what is left is
    // the pinch zoom, which goes back to 1 (the fitted width), at once.
    static void fitContentForWebView(ui::WebView& webView);

    // The grey line that stands for a body ("kDownloadingRestMessage" or
    // "kFailedToDownloadMessage"), in the device's style.
    static std::string pageForBodyPlaceholder(const std::string& stringKey);

    bool shouldLoadRequest(ui::WebView& webView, const ui::URLRequest& request,
                           ui::WebViewNavigationType type);

    // Opens compose with the fields a mail link fills. The compose screens
    // sit above this layer, so the application installs it; with none
    // installed a mail link is logged and goes nowhere.
    using Composer = std::function<void(const MailtoLink& link)>;
    static void setComposer(Composer composer);
    // Compose filled from a mail link, through the installed composer.
    static void composeFromMailLink(const std::string& url);

    // The page for a body the store holds, as the body view loads it: a
    // plain-text body (see isPlainTextContentType) in the plain-text style
    // given, anything else as HTML after the style block of the device's
    // idiom; either way inside one more html and body element pair.
    static std::string pageForBody(std::string_view body, const std::optional<std::string>& contentType,
                                   std::string_view plainTextCSS);

    // `contents` inside "<html><body>" ... "</body></html>"; with a tag,
    // first inside that tag, which carries the attribute text when given.
    static std::string stringWithHTMLbodyContents(std::string_view contents,
                                                  const std::optional<std::string>& tag,
                                                  const std::optional<std::string>& tagAttributeString = {});
};

}  // namespace pellam::messageview
