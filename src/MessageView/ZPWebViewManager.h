// Which requests a web view that shows mail or a page loads in place, and
// where the others go: only a link the user clicked is looked at. A web link
// leaves the application for the browser; a mail link opens compose through
// the composer the application installs; any other link (a telephone
// number, a file transfer) is left to the web view. Every load that is not a
// link click (the page itself, its frames, a form, a reload, a script's
// navigation) is allowed.
//
// Stateless: each web view that needs it holds its own. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/WebView.h"

namespace pellam::messageview {

class ZPWebViewManager {
  public:
    bool shouldLoadRequest(ui::WebView& webView, const ui::URLRequest& request,
                           ui::WebViewNavigationType type);

    // Opens compose with the To field holding `address` (the mail link's
    // text after its scheme, query included). The compose screens sit above
    // this layer, so the application installs it; with none installed a mail
    // link is logged and goes nowhere.
    using Composer = std::function<void(const std::string& address)>;
    static void setComposer(Composer composer);

    // What compose gets from a mail link: the link after "mailto:", its
    // query included; nothing for another scheme.
    static std::optional<std::string> mailtoAddress(const std::string& url);
};

}  // namespace pellam::messageview
