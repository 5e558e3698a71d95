// The quoted original of a reply in a real web engine, on a shown window:
// the reply screen shows it under its show/hide button once the user asks
// for it, as mail (the original's script does not run, nothing it names is
// fetched), and a plain-text original as its text, markup-looking
// characters and line breaks as the sender typed them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QQuickWindow>

#include "DataModel/ContextAccess.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageCompose/ZPReplyMessageViewController.h"
#include "platform/net/CookieStorage.h"
#include "platform/ui/Color.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "platform/uiquick/QuickWindowHost.h"
#include "platform/uiweb/WebEngine.h"
#include "platform/uiweb/WebTestSupport.h"
#include "support/TempHome.h"

namespace pellam::messagecompose {
namespace {

// Opens a reply to a stored message and reads the quoted original back from the page a real web
// engine loaded. The fixture sets up the engine, a record store with a signed-in account and a
// visible window, then takes them down again. Each case inserts a message, puts its reply screen
// on the window, taps the button that reveals the original and waits for the page. The checks then
// run small scripts in that page and compare the views' positions in the window.
constexpr const char* kEmail = "alex@pellam.test";

// The records' view of who is signed in: the account the fixture inserted, and a fixed address as
// the user's ID.
class SignedIn : public RecordsEnvironment {
  public:
    std::shared_ptr<ZPAccount> account;
    std::shared_ptr<ZPAccount> currentAccount() override { return account; }
    std::optional<std::string> currentUserID() override { return std::string(kEmail); }
};

class WebEngineComposeOriginalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uiweb::installWebEngine({"127.0.0.1", &cookies});
        context = zorvel_managedObjectContext();
        ASSERT_TRUE(context);
        // The account is inserted and given its address before the environment is installed, so
        // whatever asks for the current account finds it complete.
        records->account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
        records->account->setEmail(std::string(kEmail));
        setRecordsEnvironment(records);
        // Callbacks that do nothing, so the compose screen has something to call for its logging
        // and device events.
        ZPMessageComposeViewController::setShell(
            {.logComposeAction = [](const std::string&, std::uint32_t) {},
             .logScreenView = [](std::uint32_t) {},
             .sendDeviceEvent = [](const std::string&) {}});
        window = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 568}});
        window->setBackgroundColor(ui::Color::white());
        window->makeKeyAndVisible();
        // The host ties the model window to a real Qt Quick window, which is then shown so that
        // the page has a surface to appear on.
        host = std::make_unique<uiquick::QuickWindowHost>(window, 1);
        host->quickWindow().show();
    }
    // Users go before what they use: the screen leaves the window, the host goes before the window
    // it was made from, and the account and context are released before the shared store is reset.
    void TearDown() override {
        window->setRootViewController(nullptr);
        screen.reset();
        window->setHidden(true);
        host.reset();
        window.reset();
        ZPMessageComposeViewController::setShell({});
        setRecordsEnvironment(nullptr);
        records->account.reset();
        context.reset();
        uiweb::uninstallWebEngine();
        ZPStoreStack::resetSharedStack();
    }

    std::shared_ptr<ZPMessage> original(const std::string& body, const std::string& contentType) {
        auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
        // The counter gives each message its own ID, "original-1" then "original-2", since the
        // cases of one test share a store.
        message->setMid("original-" + std::to_string(++made));
        message->setFid(std::string("Inbox"));
        message->setSubject(std::string("Lunch on Thursday?"));
        message->setBody(body);
        message->setBodyContentType(contentType);
        message->setSender(
            ZPRecipient::zp_createRecipientWithEmail("priya@corvid.example", std::string("Priya"), context));
        return message;
    }

    bool waitFor(const std::function<bool()>& done, double seconds = 30) {
        return uiweb::test::waitForModel(driver, *window, done, seconds);
    }

    // The reply to `message` on the window, its original shown by a tap on
    // the button and loaded in the engine.
    ZPReplyMessageViewController& replyShowingOriginal(const std::shared_ptr<ZPMessage>& message) {
        // The fixture owns the screen, which keeps the returned reference valid until the next
        // call replaces it.
        screen = ZPReplyMessageViewController::initReplyWithRepliedMessage(message);
        window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
        driver.drain();
        auto& field = screen->bodyFieldView();
        // These checks are not fatal because the method returns a value, and gtest's ASSERT macros
        // work only in functions returning void.
        EXPECT_FALSE(field.showOriginalButton().isHidden());
        EXPECT_TRUE(field.bodyWebView().isHidden()) << "hidden until asked for";
        EXPECT_TRUE(driver.tap(field.showOriginalButton()));
        EXPECT_TRUE(waitFor([&] {
            // Not loading is also true of a view that has not started, so the page must in
            // addition be visible, have a height and report its document complete.
            auto& web = field.bodyWebView();
            return !web.isHidden() && !web.isLoading() && web.pageContentSize().height > 0 &&
                   uiweb::test::evaluate(web, "document.readyState") == "complete";
        }));
        return *screen;
    }

    std::string evaluate(const std::string& script) {
        // A script that gives no result becomes a readable text, so a failed comparison shows that
        // the page did not answer.
        return uiweb::test::evaluate(screen->bodyFieldView().bodyWebView(), script).value_or("(no answer)");
    }

    // Declared first and so destroyed last, after the members that may still use files under it.
    test::TempHome home;
    net::CookieStorage cookies;
    ui::TestDriver driver;
    ui::WindowPtr window;
    std::unique_ptr<uiquick::QuickWindowHost> host;
    ContextPtr context;
    std::shared_ptr<SignedIn> records = std::make_shared<SignedIn>();
    std::shared_ptr<ZPReplyMessageViewController> screen;
    int made = 0;
};

TEST_F(WebEngineComposeOriginalTest, TheOriginalShowsUnderItsButtonAsMail) {
    struct Case {
        const char* name;
        std::string body, contentType;
        // What the page's text holds, and what its markup must not.
        std::string text;
        // Empty means there is no element to look for.
        std::string absentElement;
    };
    // The two HTML paragraphs read back with a blank line between them. The plain text must come
    // back character for character: put into the page as markup, its <i> would become an element
    // and vanish from the text. The script case would change both the paragraph and the title if
    // it ran.
    const std::vector<Case> cases = {
        {"html", "<p>Are you free on <b id='day'>Thursday</b>?</p><p>Priya</p>", "text/html",
         "Are you free on Thursday?\n\nPriya", ""},
        {"plain text with markup characters and breaks", "a<b & c>d\n<i>not italic</i>\nPriya",
         "text/plain; charset=utf-8", "a<b & c>d\n<i>not italic</i>\nPriya", "i"},
        {"html with a script that would change the page",
         "<p id='m'>untouched</p><script>document.getElementById('m').textContent = 'ran';"
         "document.title = 'ran';</script>",
         "text/html", "untouched", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& reply = replyShowingOriginal(original(c.body, c.contentType));
        auto& field = reply.bodyFieldView();
        ui::WebView& web = field.bodyWebView();

        // A stranger's mail: the mail kind, whose page runs no script of its own.
        EXPECT_EQ(web.contentKind(), ui::WebContentKind::Mail);
        // The test's own scripts still get their answers through the engine; it is the mail's
        // script that must leave no trace.
        EXPECT_EQ(evaluate("document.body.innerText.trim()"), c.text);
        EXPECT_NE(evaluate("document.title"), "ran");
        if (!c.absentElement.empty()) {
            // Made a string in the page because the helper hands results back as text.
            EXPECT_EQ(evaluate("String(document.getElementsByTagName('" + c.absentElement + "').length)"),
                      "0");
        }

        // Under the button, on screen, the page as tall as the view shows it.
        const ui::Rect button =
            field.showOriginalButton().convertRectToView(field.showOriginalButton().bounds(), window.get());
        // Both rectangles are converted to window coordinates, so they can be compared whichever
        // views contain the button and the page.
        const ui::Rect page = web.convertRectToView(web.bounds(), window.get());
        EXPECT_EQ(page.minY(), button.maxY());
        EXPECT_GT(page.size.height, 0);
        // The field has to reach at least the page's lower edge, or the end of the original would
        // stick out below it.
        EXPECT_GE(field.frame().size.height, web.frame().maxY());
    }
}

}  // namespace
}  // namespace pellam::messagecompose
