#include "MessageView/ZPWebViewManager.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "MessageView/PlainTextBody.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

namespace {

constexpr const char* kPadBodyStyle =
    "<style>body { margin:11px 22px 11px 22px; font-size:16px; "
    "font-family:HelveticaNeue-Regular,Helvetica;}</style>";
constexpr const char* kPhoneBodyStyle =
    "<style>body { margin:8px ; font-size:14px; font-family:HelveticaNeue-Regular,Helvetica;}</style>";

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

void compose(const std::string& url) {
    const auto link = MailtoLink::parse(url);
    if (!link) return;
    if (composer())
        composer()(*link);
    else
        LOG_WARN("A mail link was tapped and nothing can compose a message");
}

}  // namespace

void ZPWebViewManager::setComposer(Composer installed) {
    PELLAM_UI_CHECK_MAIN("the web view manager");
    composer() = std::move(installed);
}

bool ZPWebViewManager::shouldLoadRequest(ui::WebView& webView, const ui::URLRequest& request,
                                         ui::WebViewNavigationType type) {
    PELLAM_UI_CHECK_MAIN("the web view manager");
    if (type != ui::WebViewNavigationType::LinkClicked) return true;
    const std::string scheme = schemeOf(request.url);
    if (scheme == "mailto") {
        compose(request.url);
        return false;
    }
    if (scheme == "http" || scheme == "https") {
        // The browser shows the web; the page stays where it is.
        ui::Application::sharedApplication().openURL(request.url);
        return false;
    }
    if (webView.contentKind() == ui::WebContentKind::Maker) return true;
    // A stranger's link to anything else (a script, a local file, a
    // telephone number) goes nowhere.
    LOG_INFO("A link of the scheme \"{}\" in mail was refused", scheme);
    return false;
}

std::string ZPWebViewManager::pageForBody(std::string_view body,
                                          const std::optional<std::string>& contentType,
                                          std::string_view plainTextCSS) {
    if (isPlainTextContentType(contentType)) {
        return stringWithHTMLbodyContents(plainTextPage(body, plainTextCSS), std::nullopt);
    }
    const bool pad = ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
    std::string page = pad ? kPadBodyStyle : kPhoneBodyStyle;
    page += body;
    return stringWithHTMLbodyContents(page, std::nullopt);
}

std::string ZPWebViewManager::stringWithHTMLbodyContents(
    std::string_view contents, const std::optional<std::string>& tag,
    const std::optional<std::string>& tagAttributeString) {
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
