#include "platform/ui/PageNavigationRule.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/ui/Application.h"

namespace pellam::ui {

std::string PageNavigationRule::schemeOf(const std::string& url) {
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

PageNavigationRule::PageNavigationRule(std::function<bool(const std::string& url)> loadsInPlace)
    : loadsInPlace_(std::move(loadsInPlace)) {}

bool PageNavigationRule::isWebPage(const std::string& url) {
    const std::string scheme = schemeOf(url);
    return (scheme == "http" || scheme == "https") && isOpenableURL(url);
}

bool PageNavigationRule::isMailLink(const std::string& url) {
    return schemeOf(url) == "mailto" && isOpenableURL(url);
}

PageNavigationRule::Start PageNavigationRule::start(const URLRequest& request,
                                                    WebViewNavigationType type) const {
    // Only what the engine calls a link's may be the reader's doing; the
    // rest (a redirect, a form, a frame's own load) is the page's alone.
    const bool link = type == WebViewNavigationType::LinkClicked;
    if (!isWebPage(request.url)) return link ? Start::AskTheCause : Start::Refuse;
    const bool kept = loadsInPlace_ && loadsInPlace_(request.url);
    if (request.newWindow) {
        if (!link) return Start::Refuse;
        return kept ? Start::LoadInView : Start::AskTheCause;
    }
    if (link && request.mainFrame && !kept) return Start::AskTheCause;
    return Start::Load;
}

PageNavigationRule::Outcome PageNavigationRule::outcome(const std::string& url, NavigationCause cause,
                                                        bool askedOnThisPage) const {
    if (isMailLink(url)) {
        switch (cause) {
            case NavigationCause::ReaderTap:
                return Outcome::Compose;
            case NavigationCause::Unknown:
                return askedOnThisPage ? Outcome::Nothing : Outcome::AskBeforeComposing;
            case NavigationCause::PageAlone:
                return Outcome::Nothing;
        }
    }
    // Anything else acts only for a tap on its very link: a script that
    // used the reader's gesture would otherwise open what it liked.
    if (cause != NavigationCause::ReaderTap) return Outcome::Nothing;
    return isWebPage(url) ? Outcome::OpenOutside : Outcome::CannotOpen;
}

}  // namespace pellam::ui
