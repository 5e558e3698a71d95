#include "MessageView/ZPWebViewManager.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

namespace {

ZPWebViewManager::Composer& composer() {
    static ZPWebViewManager::Composer installed;
    return installed;
}

// The scheme of a URL, lower-cased; empty when it has none.
std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    const bool valid = std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
    if (!valid || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return {};
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

}  // namespace

void ZPWebViewManager::setComposer(Composer installed) {
    PELLAM_UI_CHECK_MAIN("the web view manager");
    composer() = std::move(installed);
}

std::optional<std::string> ZPWebViewManager::mailtoAddress(const std::string& url) {
    if (schemeOf(url) != "mailto") return std::nullopt;
    return url.substr(url.find(':') + 1);
}

bool ZPWebViewManager::shouldLoadRequest(ui::WebView&, const ui::URLRequest& request,
                                         ui::WebViewNavigationType type) {
    PELLAM_UI_CHECK_MAIN("the web view manager");
    if (type != ui::WebViewNavigationType::LinkClicked) return true;
    const std::string scheme = schemeOf(request.url);
    if (scheme == "mailto") {
        if (composer())
            composer()(*mailtoAddress(request.url));
        else
            LOG_WARN("A mail link was tapped and nothing can compose a message");
        return false;
    }
    if (scheme == "http" || scheme == "https") {
        // The browser shows the web; the page stays where it is.
        ui::Application::sharedApplication().openURL(request.url);
        return false;
    }
    return true;
}

}  // namespace pellam::messageview
