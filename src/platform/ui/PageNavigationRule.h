// What a web view that shows pages (the maker's, with their scripts) lets
// its page do, the same in every such view. The engine calls a script's
// navigation a link's, so a link click alone proves nothing of the
// reader: whatever acts outside the view (composing a message, opening the
// desktop's browser, saying a link cannot be opened here) waits for the
// page's answer to whether the reader tapped a link to that address
// (WebView::findNavigationCause).
//
// - Pages the view keeps (its `loadsInPlace`) load in place, whatever
//   started them; so do the page's frames, forms, reloads and history
//   moves to any web page.
// - A link to another web page opens in the desktop's browser when the
//   reader tapped it; a script's, or one followed during a gesture the
//   page may have used, opens nothing.
// - A mail link the reader tapped composes; one followed during a gesture
//   of the reader's asks first ("Open this mail link?"); the page alone
//   gets nothing.
// - Any other scheme (tel:, an app's, file:) is refused; a tapped one may
//   be told as one the view cannot open.
// - A new window is asked for as a link is: one the reader's gesture asked
//   for, to a page the view keeps, opens in the view (a phone's browser has
//   one window); anything else it asks for goes as a link there would, and
//   a window no gesture asked for (a pop-up) opens nothing.
//
// A loop of script navigations thus opens nothing and asks at most once: a
// view asks about one mail link a page.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/WebView.h"

namespace pellam::ui {

class PageNavigationRule {
  public:
    // What the view answers the engine at once.
    enum class Start {
        Load,         // let it load
        Refuse,       // nothing loads, nothing is said
        LoadInView,   // refused as asked; the view loads the address itself
        AskTheCause,  // refused; what follows waits for the page's answer
    };
    // What follows once the page has said what started the navigation.
    enum class Outcome {
        Nothing,
        OpenOutside,         // the desktop's browser
        Compose,             // compose, filled from the mail link
        AskBeforeComposing,  // "Open this mail link?", then compose
        CannotOpen,          // a tapped link to what the view cannot show
    };

    // `loadsInPlace`: whether a web page (http or https) is one the view
    // keeps; any other web page is the desktop browser's.
    explicit PageNavigationRule(std::function<bool(const std::string& url)> loadsInPlace);

    Start start(const URLRequest& request, WebViewNavigationType type) const;
    // For a navigation whose start was AskTheCause. `askedOnThisPage`: the
    // view asked about a mail link since its page began to load.
    Outcome outcome(const std::string& url, NavigationCause cause, bool askedOnThisPage) const;

    // http or https, and nothing that may not leave the application.
    static bool isWebPage(const std::string& url);
    static bool isMailLink(const std::string& url);
    // The scheme of a URL, lower-cased; empty when it has none.
    static std::string schemeOf(const std::string& url);

  private:
    std::function<bool(const std::string&)> loadsInPlace_;
};

}  // namespace pellam::ui
