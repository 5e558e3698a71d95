// The drawer's Tools rows it acts on itself: the Share This App sheet and
// what its choices do (the host's composer, ours, the tweet composer, the
// "Can't Send Mail" alert), the composers' answers, the review page of Rate
// This App, the footer's terms sheet
// with the host's extra items, and both sheets coming back after a turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DrawerTestSupport.h"
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/AlertWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/InterfaceRotation.h"
#include "platform/ui/PlatformServices.h"

namespace pellam::sidebar::test {
namespace {

using Titles = std::vector<std::string>;

// The facade's delegate: the share texts and whether it composes the mail
// itself, each unanswered until the test gives an answer.
class ShareHost : public ZorvelSidebarDelegate {
  public:
    explicit ShareHost(CallLog& log) : log_(log) {}

    std::optional<bool> composesMail;
    std::optional<std::string> subject, body, tweet;
    std::optional<bool> html;
    // Whether to ask the user before leaving the application.
    std::optional<bool> asksBeforeLeaving;

    std::optional<bool> shouldAlertUserBeforeLaunchingAppWithURL(ZorvelSidebar&,
                                                                 const std::string&) override {
        if (!asksBeforeLeaving) return std::nullopt;
        log_.push_back("host leave?");
        return asksBeforeLeaving;
    }

    std::optional<bool> willLaunchMailComposerWithSubject(ZorvelSidebar&, const std::string& s,
                                                          const std::string& b) override {
        if (!composesMail) return std::nullopt;
        log_.push_back("host mail " + s + "|" + b);
        return composesMail;
    }
    std::optional<std::string> zorvelSidebarShareAppEmailMessageSubject(ZorvelSidebar&) override {
        return subject;
    }
    std::optional<std::string> zorvelSidebarShareAppEmailMessageBody(ZorvelSidebar&) override { return body; }
    std::optional<bool> zorvelSidebarShareAppEmailMessageBodyIsHTML(ZorvelSidebar&) override { return html; }
    std::optional<std::string> zorvelSidebarShareAppTwitterMessageBody(ZorvelSidebar&) override {
        return tweet;
    }

  private:
    CallLog& log_;
};

// The navigation delegate with the terms sheet's answer.
class FooterHost : public TestHost {
  public:
    explicit FooterHost(CallLog& log) : TestHost(log), log_(log) {}
    ZSAnswered didClickFooterActionSheetItem(ZorvelSidebar&, int item) override {
        log_.push_back("footer " + std::to_string(item));
        return kZSAnswered;
    }

  private:
    CallLog& log_;
};

class DrawerToolsTest : public DrawerTest {
  public:
    ~DrawerToolsTest() override {
        ui::MailComposer::setRoute(nullptr);
        ui::TweetComposer::setRoute(nullptr);
    }

    // The drawer with the identity row and the Tools rows of `tools`, the
    // share host as the facade's delegate and the footer host hearing the
    // taps.
    void attachTools(int tools, unsigned shareServices) {
        host.mask = 1 | 32;
        host.tools = tools;
        attach();
        facade().setDelegate(&shareHost);
        facade().setNavigationDelegate(&footerHost);
        facade().setShareServices(shareServices);
        log.clear();
        tracker->events.clear();
    }

    // Our compose screen: it notes each draft and keeps the way to answer.
    void routeMail() {
        ui::MailComposer::setRoute(
            [this](const ui::MailComposer::Draft& draft, ui::MailComposer::Completion done) {
                drafts.push_back(draft);
                log.push_back("compose " + draft.subject);
                mailDone = std::move(done);
            });
    }
    // A tweet composer, which this platform does not have.
    void routeTweets() {
        ui::TweetComposer::setRoute([this](const std::string& text, ui::TweetComposer::Completion done) {
            log.push_back("tweet " + text);
            tweetDone = std::move(done);
        });
    }

    int toolsSection() { return table().numberOfSections() - 1; }
    // The row of a tool in a mask.
    static int rowOf(int tools, int tool) {
        int row = 0;
        for (int bit = 1; bit < tool; bit <<= 1) row += (tools & bit) ? 1 : 0;
        return row;
    }
    void tapTool(int tool) {
        const int row = rowOf(*host.tools, tool);
        table().scrollToRowAtIndexPath({toolsSection(), row}, ui::TableViewScrollPosition::None, false);
        driver.tap(cell(toolsSection(), row));
        driver.drain();
    }

    static std::shared_ptr<ui::ActionSheet> shownSheet() {
        auto sheets = ui::ActionSheet::visibleActionSheets();
        return sheets.empty() ? nullptr : sheets.back();
    }
    static Titles titles(const ui::ActionSheet& sheet) {
        Titles out;
        for (int i = 0; i < sheet.numberOfButtons(); ++i) out.push_back(sheet.buttonTitleAtIndex(i));
        return out;
    }
    // A tap on a button of the sheet on screen, as the user would.
    bool tapSheetButton(ui::ActionSheet& sheet, int index) {
        driver.advance(1);
        ui::Button* button = sheet.buttonForIndex(index);
        if (!button || driver.tap(*button) != button) return false;
        driver.advance(1);
        return true;
    }
    int shareRow(int tools) { return rowOf(tools, ZorvelSidebarToolsItemShareThisApp); }

    ShareHost shareHost{log};
    FooterHost footerHost{log};
    std::vector<ui::MailComposer::Draft> drafts;
    ui::MailComposer::Completion mailDone;
    ui::TweetComposer::Completion tweetDone;
};

// Share This App by the host's share services and what this platform has:
// the sheet offers only the services that are both asked for and here
// (mail always, tweets only with a tweet composer); with none left the tap
// does nothing at all, where a platform without the tweet composer used to
// go straight to mail even for a host that offers no mail. The choice then
// ends at the host's composer, ours, the tweet composer or the "Can't Send
// Mail" alert.
TEST_F(DrawerToolsTest, ShareThisAppOffersWhatTheHostAsksAndThePlatformHas) {
    struct Case {
        const char* what;
        int tools;
        unsigned services;
        bool tweets;  // a tweet composer here
        bool mail;    // our compose screen can show a draft
        std::optional<bool> hostComposes;
        Titles sheet;      // empty: no sheet
        int choose;        // button tapped; -1 none
        CallLog expected;  // after the host heard of the tap
        bool cantSendMail;
    };
    const Case cases[] = {
        {"mail app on this platform",
         29,
         3,
         false,
         true,
         true,
         {"Email", "Cancel"},
         0,
         {"event sidebar_share share_by_email", "host mail Hi|Try it"},
         false},
        {"both services, our composer",
         31,
         3,
         true,
         true,
         std::nullopt,
         {"Email", "Tweet", "Cancel"},
         0,
         {"event sidebar_share share_by_email", "event sidebar_tools sidebar_email", "compose Hi"},
         false},
        {"the host declines the mail",
         29,
         1,
         false,
         true,
         false,
         {"Email", "Cancel"},
         0,
         {"event sidebar_share share_by_email", "host mail Hi|Try it", "event sidebar_tools sidebar_email",
          "compose Hi"},
         false},
        {"no account for mail",
         29,
         1,
         false,
         false,
         std::nullopt,
         {"Email", "Cancel"},
         0,
         {"event sidebar_share share_by_email"},
         true},
        {"tweet chosen",
         29,
         3,
         true,
         true,
         std::nullopt,
         {"Email", "Tweet", "Cancel"},
         1,
         {"event sidebar_share share_by_twitter", "tweet Look"},
         false},
        {"tweets alone",
         8,
         2,
         true,
         true,
         std::nullopt,
         {"Tweet", "Cancel"},
         0,
         {"event sidebar_share share_by_twitter", "tweet Look"},
         false},
        {"cancelled",
         29,
         3,
         true,
         true,
         std::nullopt,
         {"Email", "Tweet", "Cancel"},
         2,
         {"event sidebar_share cancel"},
         false},
        {"tweets alone without a tweet composer", 29, 2, false, true, std::nullopt, {}, -1, {}, false},
        {"no share services", 29, 0, true, true, std::nullopt, {}, -1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        ui::discardAlertsAndActionSheets();
        drafts.clear();
        shareHost.composesMail = c.hostComposes;
        shareHost.subject = "Hi";
        shareHost.body = "Try it";
        shareHost.html = true;
        shareHost.tweet = "Look";
        if (c.mail)
            routeMail();
        else
            ui::MailComposer::setRoute(nullptr);
        if (c.tweets)
            routeTweets();
        else
            ui::TweetComposer::setRoute(nullptr);
        attachTools(c.tools, c.services);

        tapTool(ZorvelSidebarToolsItemShareThisApp);
        auto sheet = shownSheet();
        if (c.sheet.empty()) {
            EXPECT_FALSE(sheet);
            EXPECT_FALSE(ui::AlertView::visibleAlert());
            EXPECT_EQ(log, CallLog{"tool 8"});
            EXPECT_TRUE(drafts.empty());
            continue;
        }
        EXPECT_TRUE(sheet);
        if (!sheet) continue;
        EXPECT_EQ(sheet->title(), "Share This App");
        EXPECT_EQ(titles(*sheet), c.sheet);
        EXPECT_EQ(sheet->cancelButtonIndex(), static_cast<int>(c.sheet.size()) - 1);
        EXPECT_EQ(sheet->tag(), 1);
        ASSERT_TRUE(drawer().actionSheetInfo());
        EXPECT_EQ(drawer().actionSheetInfo()->sheetType, "shareThisAppSheet");
        EXPECT_EQ(drawer().actionSheetInfo()->indexPath, (ui::IndexPath{toolsSection(), shareRow(c.tools)}));

        ASSERT_TRUE(tapSheetButton(*sheet, c.choose));
        CallLog expected{"tool 8"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(log, expected);
        // Share events carry no row; the tools row's did not either.
        for (const auto& event : tracker->events) EXPECT_FALSE(event.contains("row")) << event.dump();
        if (!drafts.empty()) {
            EXPECT_EQ(drafts.back().subject, "Hi");
            EXPECT_EQ(drafts.back().messageBody, "Try it");
            EXPECT_TRUE(drafts.back().isHTML);
            EXPECT_TRUE(drafts.back().toRecipients.empty());
        }
        auto alert = ui::AlertView::visibleAlert();
        EXPECT_EQ(static_cast<bool>(alert), c.cantSendMail);
        if (alert) {
            EXPECT_EQ(alert->title(), "Can't Send Mail");
            EXPECT_EQ(alert->message(),
                      "Your device is not configured to send mail.  If you would like to send mail you must "
                      "configure a mail account.");
            EXPECT_EQ(alert->numberOfButtons(), 1);
            EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
            EXPECT_TRUE(driver.tapAlertButton(0));
            EXPECT_EQ(log, expected) << "the alert's OK only closes it";
        }
    }
}

// A host that claims the Share This App tap gets no sheet; one without
// texts gives the composer empty ones, in plain text.
TEST_F(DrawerToolsTest, TheHostsShareTapAndMissingTexts) {
    routeMail();
    attachTools(29, 3);
    footerHost.toolsAnswer = true;
    tapTool(ZorvelSidebarToolsItemShareThisApp);
    EXPECT_FALSE(shownSheet());
    EXPECT_EQ(log, CallLog{"tool 8"});

    footerHost.toolsAnswer = false;
    log.clear();
    tapTool(ZorvelSidebarToolsItemShareThisApp);
    auto sheet = shownSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(tapSheetButton(*sheet, 0));
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].subject, "");
    EXPECT_EQ(drafts[0].messageBody, "");
    EXPECT_FALSE(drafts[0].isHTML);
}

// How the composers ended decides the last event: a mail saved or sent is
// shared, cancelled or failed is not; a tweet done or cancelled logs under
// the tools section.
TEST_F(DrawerToolsTest, TheComposersAnswers) {
    routeMail();
    routeTweets();
    shareHost.tweet = "Look";
    attachTools(29, 3);
    struct MailCase {
        ui::MailComposer::Result result;
        const char* event;
    };
    for (const MailCase& c : {MailCase{ui::MailComposer::Result::Sent, "event sidebar_share share_by_email"},
                              MailCase{ui::MailComposer::Result::Saved, "event sidebar_share share_by_email"},
                              MailCase{ui::MailComposer::Result::Cancelled, "event sidebar_share cancel"},
                              MailCase{ui::MailComposer::Result::Failed, "event sidebar_share cancel"}}) {
        SCOPED_TRACE(c.event);
        mailDone = nullptr;
        tapTool(ZorvelSidebarToolsItemShareThisApp);
        ASSERT_TRUE(tapSheetButton(*shownSheet(), 0));
        ASSERT_TRUE(mailDone);
        log.clear();
        mailDone(c.result);
        EXPECT_EQ(log, CallLog{c.event});
    }
    struct TweetCase {
        ui::TweetComposer::Result result;
        const char* event;
    };
    for (const TweetCase& c :
         {TweetCase{ui::TweetComposer::Result::Done, "event sidebar_tools sidebar_tweet"},
          TweetCase{ui::TweetComposer::Result::Cancelled, "event sidebar_tools sidebar_cancel"}}) {
        SCOPED_TRACE(c.event);
        tweetDone = nullptr;
        tapTool(ZorvelSidebarToolsItemShareThisApp);
        ASSERT_TRUE(tapSheetButton(*shownSheet(), 1));
        ASSERT_TRUE(tweetDone);
        log.clear();
        tweetDone(c.result);
        EXPECT_EQ(log, CallLog{c.event});
    }
}

// Rate This App opens the store's review page of the facade's app id,
// after the host's leave question and the user's OK when the host asks for
// it; a host that claims the tap gets neither the event nor the page.
TEST_F(DrawerToolsTest, RateThisAppOpensTheReviewPage) {
    struct Case {
        const char* what;
        std::optional<bool> hostTakesTap;
        std::optional<bool> asks;
        int answer;  // the leave alert's button: 0 Cancel, 1 OK; -1 no alert expected
        CallLog expected;
        bool opened;
    };
    const Case cases[] = {
        {"the host takes the tap", true, true, -1, {"tool 16"}, false},
        {"no leave question",
         std::nullopt,
         std::nullopt,
         -1,
         {"tool 16", "event sidebar_tools sidebar_rate"},
         true},
        {"the host says not to ask",
         false,
         false,
         -1,
         {"tool 16", "event sidebar_tools sidebar_rate", "host leave?"},
         true},
        {"asked, OK", false, true, 1, {"tool 16", "event sidebar_tools sidebar_rate", "host leave?"}, true},
        {"asked, Cancel",
         false,
         true,
         0,
         {"tool 16", "event sidebar_tools sidebar_rate", "host leave?"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        ui::discardAlertsAndActionSheets();
        attachTools(29, 0);
        facade().setAppID("577586159");
        facade().setAppName("Pellam");
        auto opener = std::make_shared<ui::RecordingUrlOpener>();
        ui::Application::sharedApplication().setUrlOpener(opener);
        footerHost.toolsAnswer = c.hostTakesTap;
        shareHost.asksBeforeLeaving = c.asks;

        tapTool(ZorvelSidebarToolsItemRateThisApp);
        EXPECT_EQ(log, c.expected);
        auto alert = ui::AlertView::visibleAlert();
        EXPECT_EQ(static_cast<bool>(alert), c.answer >= 0);
        if (alert) {
            EXPECT_EQ(alert->title(), "Leave Pellam?");
            EXPECT_TRUE(opener->opened.empty()) << "nothing opens before the user's answer";
            EXPECT_TRUE(driver.tapAlertButton(c.answer));
        }
        const std::vector<std::string> opened =
            c.opened ? std::vector<std::string>{"https://store.zorvel.com/WebObjects/MZStore.woa/wa/"
                                                "viewContentsUserReviews?id=577586159&mt=8&type=Purple+Software"}
                     : std::vector<std::string>{};
        EXPECT_EQ(opener->opened, opened);
    }
}

// The footer's terms sheet: the two fixed items, the host's extra items in
// the order added, and Cancel. Each choice logs its event and tells the
// host its item; both extra items report 4 and run their own action;
// cancelling logs under the identity section.
TEST_F(DrawerToolsTest, TheTermsSheet) {
    attachTools(29, 0);
    facade().sidebarNavigationController().addTermsActionSheetButton(
        "Imprint", [this] { log.push_back("action Imprint"); });
    facade().sidebarNavigationController().addTermsActionSheetButton(
        "Licences", [this] { log.push_back("action Licences"); });
    struct Case {
        int choose;
        CallLog expected;
    };
    const Case cases[] = {
        {0, {"event sidebar_terms_of_service show_terms", "footer 1"}},
        {1, {"event sidebar_privacy_policy show_privacy", "footer 2"}},
        {2, {"event sidebar_footer generic_outcome_delegate", "footer 4", "action Imprint"}},
        {3, {"event sidebar_footer generic_outcome_delegate", "footer 4", "action Licences"}},
        {4, {"event sidebar_identity cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choose);
        log.clear();
        tracker->events.clear();
        auto& footer = *drawer().mainFooterView();
        table().scrollRectToVisible(footer.frame(), false);
        driver.tap(footer.actionSheetButton());
        auto sheet = shownSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title(), "");
        EXPECT_EQ(titles(*sheet),
                  (Titles{"Terms of Service", "Privacy Policy", "Imprint", "Licences", "Cancel"}));
        EXPECT_EQ(sheet->cancelButtonIndex(), 4);
        EXPECT_EQ(sheet->tag(), 2);
        ASSERT_TRUE(drawer().actionSheetInfo());
        EXPECT_EQ(drawer().actionSheetInfo()->sheetType, "TermsActionSheet");
        const ui::Rect own = footer.bounds();
        EXPECT_EQ(drawer().actionSheetInfo()->frame, (ui::Rect{0, 30, own.size.width, own.size.height}));
        ASSERT_TRUE(tapSheetButton(*sheet, c.choose));
        EXPECT_EQ(log, c.expected);
        for (const auto& event : tracker->events) EXPECT_FALSE(event.contains("row"));
    }
}

// A turn takes the sheet on screen down and shows it again once it is
// over: the share sheet at its row, brought back into view when the table
// scrolled it off screen, and the terms sheet from its rectangle. A turn is
// one re-showing, not one per rotation call heard.
TEST_F(DrawerToolsTest, SheetsComeBackAfterATurn) {
    routeMail();
    host.mask = 1 | 4 | 32;
    host.tools = 29;
    std::vector<HostRow> rows;
    for (int i = 0; i < 30; ++i) rows.push_back({"Folder " + std::to_string(i)});
    host.sections = std::vector<HostSection>{{std::nullopt, rows}};
    attach();
    facade().setShareServices(1);
    const ui::IndexPath shareRow{table().numberOfSections() - 1,
                                 rowOf(29, ZorvelSidebarToolsItemShareThisApp)};
    table().scrollToRowAtIndexPath(shareRow, ui::TableViewScrollPosition::None, false);
    driver.tap(cell(shareRow.section, shareRow.row));
    driver.drain();
    auto first = shownSheet();
    ASSERT_TRUE(first);
    // The table goes back to the top under the sheet.
    table().setContentOffset({0, 0}, false);
    table().layoutIfNeeded();
    auto visible = [&] {
        const auto paths = table().indexPathsForVisibleRows();
        return std::find(paths.begin(), paths.end(), shareRow) != paths.end();
    };
    ASSERT_FALSE(visible());

    driver.rotate(ui::DeviceOrientation::LandscapeLeft);
    driver.advance(ui::InterfaceRotation::quarterTurnDuration() + 1);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(drawer().needReshowActionSheet());
    auto again = shownSheet();
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_EQ(ui::ActionSheet::visibleActionSheets().size(), 1u);
    EXPECT_EQ(titles(*again), (Titles{"Email", "Cancel"}));
    EXPECT_EQ(drawer().actionSheetInfo()->indexPath, shareRow);
    EXPECT_TRUE(visible()) << "the row is back in view";
    // A second rotation call without a turn brings no second sheet.
    drawer().didRotateFromInterfaceOrientation(ui::InterfaceOrientation::Portrait);
    driver.advance(1);
    EXPECT_EQ(ui::ActionSheet::visibleActionSheets().size(), 1u);
    EXPECT_EQ(shownSheet(), again);
    EXPECT_TRUE(tracker->events.empty()) << "taking the sheet down for a turn is no cancel";

    // The terms sheet, shown from the footer, comes back from the same
    // rectangle.
    ASSERT_TRUE(tapSheetButton(*again, 1));
    auto& footer = *drawer().mainFooterView();
    table().scrollRectToVisible(footer.frame(), false);
    driver.tap(footer.actionSheetButton());
    auto terms = shownSheet();
    ASSERT_TRUE(terms);
    const auto frame = drawer().actionSheetInfo()->frame;
    table().setContentOffset({0, 0}, false);
    driver.rotate(ui::DeviceOrientation::Portrait);
    driver.advance(ui::InterfaceRotation::quarterTurnDuration() + 1);
    auto termsAgain = shownSheet();
    ASSERT_TRUE(termsAgain);
    EXPECT_NE(termsAgain, terms);
    EXPECT_EQ(termsAgain->tag(), 2);
    EXPECT_EQ(ui::ActionSheet::visibleActionSheets().size(), 1u);
    EXPECT_EQ(drawer().actionSheetInfo()->frame, frame);
    const ui::Rect footerFrame = footer.frame();
    const ui::Rect shown = table().bounds();
    EXPECT_LT(footerFrame.origin.y, shown.origin.y + shown.size.height) << "the footer is back in view";

    // With no sheet up a turn shows none.
    ASSERT_TRUE(tapSheetButton(*termsAgain, termsAgain->cancelButtonIndex()));
    driver.rotate(ui::DeviceOrientation::LandscapeLeft);
    driver.advance(ui::InterfaceRotation::quarterTurnDuration() + 1);
    EXPECT_TRUE(ui::ActionSheet::visibleActionSheets().empty());
}

}  // namespace
}  // namespace pellam::sidebar::test
