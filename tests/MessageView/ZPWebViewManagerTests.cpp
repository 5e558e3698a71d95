// The web-view manager: the page a stored body becomes, and where a link
// tapped in mail or on a maker page goes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageView/ZPWebViewManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/WebView.h"
#include "support/TempHome.h"

namespace pellam::messageview {
namespace {

// Handed to each pageForBody call below. The plain-text rows expect it inside the page's style
// ahead of the pre-wrap rule, while the HTML rows expect a page without it.
constexpr const char* kCSS = "body {font-size:14px;}";

// A plain-text body's markup shows as text, whatever the letter case or
// parameters of its type, and its line breaks and blanks stay.
struct PlainCase {
    const char* what;
    const char* contentType;
    const char* body;
    const char* escaped;  // what the page holds for the body
};

TEST(ZPWebViewManagerBodyTest, APlainTextBodyShowsItsTextWithItsLineBreaks) {
    ui::ScopedDeviceSettings device{ui::DeviceSettings{}};
    // Escaping is applied to the text as it stands, with no attempt to spot entities that are
    // already there. In "fish & chips &amp; peas" the lone ampersand becomes &amp; and the
    // ampersand of the typed entity is escaped too, giving &amp;amp;, so the reader sees the
    // characters the sender typed.
    const PlainCase cases[] = {
        {"bold tag", "text/plain", "a <b>bold</b> claim", "a &lt;b&gt;bold&lt;/b&gt; claim"},
        {"ampersand", "text/plain", "fish & chips &amp; peas", "fish &amp; chips &amp;amp; peas"},
        {"script", "text/plain", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"line breaks", "text/plain", "Hi,\n\n  indented\nBye", "Hi,\n\n  indented\nBye"},
        {"upper case type", "TEXT/PLAIN", "<i>x</i>", "&lt;i&gt;x&lt;/i&gt;"},
        {"type with a charset", "text/plain; charset=utf-8", "<i>x</i>", "&lt;i&gt;x&lt;/i&gt;"},
        {"blanks around the type", " Text/Plain ;format=flowed", "<i>x</i>", "&lt;i&gt;x&lt;/i&gt;"},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = ZPWebViewManager::pageForBody(c.body, std::string(c.contentType), kCSS);
        // The comparison is exact, wrapper included. Line breaks and blanks are expected untouched
        // in the markup because white-space:pre-wrap makes the view keep them, so the body needs
        // no br tags.
        EXPECT_EQ(page, std::string("<html><body><html><head><style>") + kCSS +
                            " body {white-space:pre-wrap;}</style><body>" + c.escaped +
                            "</body></html></body></html>");
    }
}

// Anything but plain text is the sender's HTML, shown as sent after the
// device's style; a draft is no exception (its stored body is not undone),
// and a type that only starts like plain text is not plain text.
TEST(ZPWebViewManagerBodyTest, AnHTMLBodyShowsAsSentAfterTheDevicesStyle) {
    struct Case {
        const char* what;
        // A missing type and an empty one are different values here and have a row each. Both must
        // be taken as HTML.
        std::optional<std::string> contentType;
        ui::UserInterfaceIdiom idiom;
        const char* style;
    };
    const char* phone =
        "<style>body { margin:8px ; font-size:14px; font-family:HelveticaNeue-Regular,Helvetica;}</style>";
    // The tablet style differs from the phone's in margin and font size, 11px 22px and 16px
    // against 8px and 14px, so a row that picked the wrong idiom fails.
    const char* pad =
        "<style>body { margin:11px 22px 11px 22px; font-size:16px; "
        "font-family:HelveticaNeue-Regular,Helvetica;}</style>";
    const Case cases[] = {
        {"html, phone", std::string("text/html"), ui::UserInterfaceIdiom::Phone, phone},
        {"html, tablet", std::string("text/html; charset=utf-8"), ui::UserInterfaceIdiom::Pad, pad},
        {"no type", std::nullopt, ui::UserInterfaceIdiom::Phone, phone},
        {"empty type", std::string(), ui::UserInterfaceIdiom::Phone, phone},
        {"look-alike type", std::string("text/plainish"), ui::UserInterfaceIdiom::Phone, phone},
    };
    // The body holds both escaped and real markup to catch a change in either direction. Undoing
    // escapes would turn the first part into real tags, and escaping again would turn the bold
    // word into visible markup.
    const std::string body = "<p>&lt;b&gt;kept escaped&lt;/b&gt; and <b>bold</b></p>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::DeviceSettings settings;
        settings.idiom = c.idiom;
        // Declared inside the loop so that one row's idiom ends with the row and the next starts
        // from settings of its own.
        ui::ScopedDeviceSettings device{settings};
        EXPECT_EQ(ZPWebViewManager::pageForBody(body, c.contentType, kCSS),
                  "<html><body>" + std::string(c.style) + body + "</body></html>");
    }
}

// Without a tag the contents sit directly in the body. With one, the attribute text goes into the
// opening tag as given, after a single blank, and a call without attributes leaves the tag bare:
// "div" gives <div>, not a tag with a trailing blank.
TEST(ZPWebViewManagerBodyTest, ContentsAreNestedInTheTagGiven) {
    EXPECT_EQ(ZPWebViewManager::stringWithHTMLbodyContents("x", std::nullopt), "<html><body>x</body></html>");
    EXPECT_EQ(ZPWebViewManager::stringWithHTMLbodyContents("x", std::string("div")),
              "<html><body><div>x</div></body></html>");
    EXPECT_EQ(ZPWebViewManager::stringWithHTMLbodyContents("x", std::string("div"), std::string("style='a'")),
              "<html><body><div style='a'>x</div></body></html>");
}

// Both ways out of the view are replaced by recorders: the opener notes what would go to the
// browser, and composed notes what would go to compose. A test can then tell a link that was
// handed over from one that was dropped.
class ZPWebViewManagerLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::Application::sharedApplication().setUrlOpener(opener);
        ZPWebViewManager::setComposer([this](const MailtoLink& link) { composed.push_back(link); });
    }
    // The opener and the composer are set on process-wide objects. The composer's lambda holds
    // this fixture's pointer, so leaving it set would let a later link write into a destroyed
    // vector.
    void TearDown() override {
        ZPWebViewManager::setComposer(nullptr);
        ui::Application::sharedApplication().setUrlOpener(nullptr);
    }

    // Members are built in this order and destroyed in reverse, so the home exists before the
    // manager is made and is still there when the manager goes.
    test::TempHome home;
    std::shared_ptr<ui::RecordingUrlOpener> opener = std::make_shared<ui::RecordingUrlOpener>();
    std::vector<MailtoLink> composed;
    ZPWebViewManager manager;
};

// In mail a tapped link goes to compose or the browser and nowhere else;
// on a maker page other schemes still load in place. Loads that are not a
// tapped link (the page, a form post, a redirect) are the view's business.
TEST_F(ZPWebViewManagerLinkTest, ALinkGoesWhereItsSchemeAndThePageAllow) {
    using Kind = ui::WebContentKind;
    using Type = ui::WebViewNavigationType;
    // loads is the answer given to the view, and the other two flags are the side effects. At most
    // one of the three is true in a row, and a row with none is a link that is dropped.
    struct Case {
        Kind kind;
        const char* url;
        Type type;
        bool loads;
        bool opened;
        bool composes;
    };
    // The same address can end differently by page and by kind of load. tel:+15551234 is dropped
    // when tapped in mail but loads in place on a maker page, and an https address on a maker page
    // goes to the browser when tapped but stays in the view as a form post. The MAILTO row shows
    // that the scheme is matched whatever its letter case.
    const Case cases[] = {
        {Kind::Mail, "mailto:ann@example.test", Type::LinkClicked, false, false, true},
        {Kind::Mail, "MAILTO:ann@example.test", Type::LinkClicked, false, false, true},
        {Kind::Mail, "http://example.test/a", Type::LinkClicked, false, true, false},
        {Kind::Mail, "https://example.test/a", Type::LinkClicked, false, true, false},
        {Kind::Mail, "tel:+15551234", Type::LinkClicked, false, false, false},
        {Kind::Mail, "file:///etc/passwd", Type::LinkClicked, false, false, false},
        {Kind::Mail, "javascript:alert(1)", Type::LinkClicked, false, false, false},
        {Kind::Mail, "ftp://example.test/f", Type::LinkClicked, false, false, false},
        {Kind::Mail, "no scheme at all", Type::LinkClicked, false, false, false},
        {Kind::Mail, "pellam-body://message/1", Type::Other, true, false, false},
        {Kind::Maker, "mailto:help@maker.test", Type::LinkClicked, false, false, true},
        {Kind::Maker, "https://help.maker.test/", Type::LinkClicked, false, true, false},
        {Kind::Maker, "tel:+15551234", Type::LinkClicked, true, false, false},
        {Kind::Maker, "https://login.maker.test/forgot", Type::FormSubmitted, true, false, false},
        {Kind::Maker, "https://login.maker.test/sent", Type::Other, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind == Kind::Mail ? "mail: " : "maker: ") + c.url);
        // The rows share both recorders. Without clearing them the second mailto row would count
        // two composed links instead of one.
        opener->opened.clear();
        composed.clear();
        ui::WebView view({0, 0, 320, 480}, c.kind);
        EXPECT_EQ(manager.shouldLoadRequest(view, ui::URLRequest{c.url}, c.type), c.loads);
        // Comparing the whole list also catches a changed address or a link opened twice, not just
        // a missing one.
        EXPECT_EQ(opener->opened, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        EXPECT_EQ(composed.size(), c.composes ? 1U : 0U);
    }
}

// The part before the question mark becomes the recipient list and the query is split into fields
// with its percent escapes decoded, so subject=Hi%20there arrives as "Hi there".
TEST_F(ZPWebViewManagerLinkTest, AMailLinkReachesComposeTakenApart) {
    ui::WebView view({0, 0, 320, 480}, ui::WebContentKind::Mail);
    EXPECT_FALSE(manager.shouldLoadRequest(view, ui::URLRequest{"mailto:ann@example.test?subject=Hi%20there"},
                                           ui::WebViewNavigationType::LinkClicked));
    // This must stop the test when nothing was composed, since the next lines read the first
    // element.
    ASSERT_EQ(composed.size(), 1U);
    EXPECT_EQ(composed[0].to, std::vector<std::string>{"ann@example.test"});
    EXPECT_EQ(composed[0].subject, "Hi there");
}

// With nobody to take it, a mail link is still refused to the view, and it must not fall back to
// the browser either.
TEST_F(ZPWebViewManagerLinkTest, AMailLinkWithNoComposerGoesNowhere) {
    ZPWebViewManager::setComposer(nullptr);
    ui::WebView view({0, 0, 320, 480}, ui::WebContentKind::Mail);
    EXPECT_FALSE(manager.shouldLoadRequest(view, ui::URLRequest{"mailto:ann@example.test"},
                                           ui::WebViewNavigationType::LinkClicked));
    EXPECT_TRUE(opener->opened.empty());
}

}  // namespace
}  // namespace pellam::messageview
