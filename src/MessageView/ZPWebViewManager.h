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
// Stateless: each web view that needs it holds its own. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "MessageView/MailtoLink.h"
#include "platform/ui/WebView.h"

namespace pellam::messageview {

class ZPWebViewManager {
  public:
    bool shouldLoadRequest(ui::WebView& webView, const ui::URLRequest& request,
                           ui::WebViewNavigationType type);

    // Opens compose with the fields a mail link fills. The compose screens
    // sit above this layer, so the application installs it; with none
    // installed a mail link is logged and goes nowhere.
    using Composer = std::function<void(const MailtoLink& link)>;
    static void setComposer(Composer composer);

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
