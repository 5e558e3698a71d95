// The rule every web view that shows pages follows: what loads in place,
// what waits for the page's word on who started it, and what that word
// leads to.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/PageNavigationRule.h"

using namespace pellam::ui;

namespace {

using Start = PageNavigationRule::Start;
using Outcome = PageNavigationRule::Outcome;
using Type = WebViewNavigationType;

// A view that keeps the maker's site only, as the in-app browser does.
PageNavigationRule makerOnly() {
    return PageNavigationRule(
        [](const std::string& url) { return url.rfind("https://help.maker.test/", 0) == 0; });
}

// A new window does not count as the main frame, whatever the second argument says: request(url,
// true, true) gives mainFrame false and newWindow true.
URLRequest request(std::string url, bool mainFrame = true, bool newWindow = false) {
    URLRequest r;
    r.url = std::move(url);
    r.mainFrame = mainFrame && !newWindow;
    r.newWindow = newWindow;
    return r;
}

// First step of the rule, from the request and its type alone. Kept pages load, and so do forms,
// redirects and frames that go elsewhere on the web. A clicked link that leaves the site has to
// wait for its cause, since the type does not tell a tap from a script. Mail and telephone
// addresses that are not clicked links are refused, as are local files and windows no link asked
// for, even for a kept page.
TEST(PageNavigationRule, StartsEachNavigationAsWhoMayHaveStartedItAllows) {
    struct Case {
        const char* what;
        URLRequest request;
        Type type;
        Start start;
    };
    const Case cases[] = {
        {"the first load of a kept page", request("https://help.maker.test/start"), Type::Other, Start::Load},
        {"a link to a kept page", request("https://help.maker.test/next"), Type::LinkClicked, Start::Load},
        {"a link elsewhere: the reader's tap or a script's", request("https://elsewhere.test/"),
         Type::LinkClicked, Start::AskTheCause},
        {"a form sent elsewhere stays in place", request("https://elsewhere.test/"), Type::FormSubmitted,
         Start::Load},
        {"a redirect elsewhere", request("https://elsewhere.test/"), Type::Other, Start::Load},
        {"a frame elsewhere", request("https://elsewhere.test/ad", false), Type::LinkClicked, Start::Load},
        {"a mail link", request("mailto:a@example.test"), Type::LinkClicked, Start::AskTheCause},
        {"a telephone link", request("tel:+15550100"), Type::LinkClicked, Start::AskTheCause},
        {"a script's mail address, not a link", request("mailto:a@example.test"), Type::Other, Start::Refuse},
        {"a frame's telephone link", request("tel:+15550100", false), Type::Other, Start::Refuse},
        {"a local file", request("file:///etc/passwd"), Type::Other, Start::Refuse},
        {"a new window of the reader's to a kept page", request("https://help.maker.test/x", false, true),
         Type::LinkClicked, Start::LoadInView},
        {"a new window of the reader's elsewhere", request("https://elsewhere.test/", false, true),
         Type::LinkClicked, Start::AskTheCause},
        {"a new window with a mail link", request("mailto:a@example.test", false, true), Type::LinkClicked,
         Start::AskTheCause},
        {"a pop-up", request("https://help.maker.test/x", false, true), Type::Other, Start::Refuse},
        {"a pop-up with a mail link", request("mailto:a@example.test", false, true), Type::Other,
         Start::Refuse},
    };
    const PageNavigationRule rule = makerOnly();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rule.start(c.request, c.type), c.start);
    }
}

// Second step, for a navigation whose cause is now known. A tap opens web links outside and
// composes mail; with an unknown cause, a mail link gets at most a question and anything else
// comes to nothing.
TEST(PageNavigationRule, ActsOutsideOnlyForTheReadersTapAndAsksOnceForAGesturesMailLink) {
    using Cause = NavigationCause;
    struct Case {
        const char* what;
        std::string url;
        Cause cause;
        // Whether the page has already had its one question. It matters for an unknown cause,
        // where a second mail link gets Nothing; a tapped link composes either way.
        bool asked;
        Outcome outcome;
    };
    const Case cases[] = {
        {"a tapped web link", "https://elsewhere.test/", Cause::ReaderTap, false, Outcome::OpenOutside},
        {"a script's web link during a gesture", "https://elsewhere.test/", Cause::Unknown, false,
         Outcome::Nothing},
        {"a script's web link alone", "https://elsewhere.test/", Cause::PageAlone, false, Outcome::Nothing},
        {"a tapped mail link", "mailto:a@example.test", Cause::ReaderTap, false, Outcome::Compose},
        {"a tapped mail link after a question", "mailto:a@example.test", Cause::ReaderTap, true,
         Outcome::Compose},
        {"a mail link during a gesture", "mailto:a@example.test", Cause::Unknown, false,
         Outcome::AskBeforeComposing},
        {"a second one on the same page", "mailto:b@example.test", Cause::Unknown, true, Outcome::Nothing},
        {"a script's mail link alone", "mailto:a@example.test", Cause::PageAlone, false, Outcome::Nothing},
        {"a tapped telephone link", "tel:+15550100", Cause::ReaderTap, false, Outcome::CannotOpen},
        {"a script's telephone link", "tel:+15550100", Cause::Unknown, false, Outcome::Nothing},
        {"a tapped app link", "zvmail://inbox", Cause::ReaderTap, false, Outcome::CannotOpen},
        {"a mail link with a control character", "mailto:a@example.test\n", Cause::ReaderTap, false,
         Outcome::CannotOpen},
    };
    // One const rule serves all the cases, so nothing is carried from one to the next: what was
    // asked before is passed in by the caller.
    const PageNavigationRule rule = makerOnly();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rule.outcome(c.url, c.cause, c.asked), c.outcome);
    }
}

}  // namespace
