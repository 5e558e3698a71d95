// Settings as a user meets them, in a real window: the signature switched
// on and edited, a problem reported from settings and from the drawer (and
// one the report service refuses), and a reset of the application with
// mail still waiting in the Outbox.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "app/ResetTestSupport.h"
#include "app/Settings/ZPReportProblemViewController.h"
#include "app/Settings/ZPResetAppViewController.h"
#include "app/Settings/ZPSettingsViewController.h"
#include "app/ZPSignatureViewController.h"
#include "e2e/AppScenario.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"

namespace pellam::test {
namespace {

using namespace std::chrono_literals;

// Drives the app through its own controls and then checks what each tap left behind in the store,
// the keychain, the session and the report service's records. A test signs in first and opens
// Settings or a drawer row; the helpers below wait for the page to appear before handing out a
// pointer to it, so that later taps reach a screen that is up. The pointers are borrowed from the
// screens, and tests compare them to tell a return to the same page from a new one.
class AppSettingsTest : public AppScenarioTest {
  protected:
    // Returns void because the ASSERT macros need a void function. A failing ASSERT here ends this
    // helper only: the failure is recorded, and the calling test goes on with its next line.
    void signInAtTheStart() {
        startSignedOut();
        ASSERT_TRUE(signInThroughTheScreen(kPassword));
        ASSERT_TRUE(waitForInbox());
        checkpoint("the Inbox after the sign-in", Compare::ScreenStoreAndService);
    }

    // The screen on top of the container presented over the mail, if any.
    ui::ViewController* topScreen() {
        // A dynamic_cast of null gives null, so nothing presented and a presented screen that is
        // not a navigation container both come out as nullptr.
        auto* container = dynamic_cast<ui::NavigationController*>(presented());
        return container ? container->topViewController() : nullptr;
    }

    template <typename Screen>
    Screen* waitForTop() {
        // Declared outside the lambda because each poll looks again at whatever is on top then.
        // The last look is what the caller gets, and it is null if a screen of another type was on
        // top.
        Screen* shown = nullptr;
        waitUntil([&] {
            shown = dynamic_cast<Screen*>(topScreen());
            // Being on top is not enough: a screen still on its way in has not reached Appeared,
            // and a tap sent then could miss it.
            return shown && shown->appearState() == ui::ViewController::AppearState::Appeared;
        });
        driver_->drain();
        return shown;
    }

    // Settings, opened from the drawer's Tools row.
    app::ZPSettingsViewController* openSettings() {
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. Callers therefore check the returned pointer with their own ASSERT before they
        // use it.
        EXPECT_TRUE(tapDrawerRow("Settings"));
        auto* settings = waitForTop<app::ZPSettingsViewController>();
        EXPECT_TRUE(settings) << "Settings did not open from the drawer";
        return settings;
    }

    // The settings row labelled `label`, tapped; waits for the page it opens.
    template <typename Page>
    Page* openSettingsRow(const std::string& label) {
        // A tap that finds no row does not end the helper. It still waits for the page, so one
        // missing row is reported twice, once as the row and once as the page.
        EXPECT_TRUE(tapText(label)) << "no settings row " << label;
        auto* page = waitForTop<Page>();
        EXPECT_TRUE(page) << label << " did not open its page";
        return page;
    }

    // The switch at the end of the row of `table` whose label shows `label`.
    ui::Switch* switchInRow(ui::TableView& table, const std::string& label) {
        // Looks through the visible cells only, so a row scrolled out of sight gives nullptr. The
        // first matching label decides: if that row ends in something other than a switch, the
        // cast gives nullptr as well. The cell's accessory pointer keeps ownership of the switch.
        for (auto* cell : table.visibleCells())
            if (cell->textLabel().text() == label)
                return dynamic_cast<ui::Switch*>(cell->accessoryView().get());
        return nullptr;
    }

    // With `right` false this presses the left button, which is Back on the signature page and
    // Close on Settings. The tap is aimed at the item's custom view, so an item without one counts
    // as no button. False also means that nothing took the tap.
    bool tapBarButton(ui::ViewController& screen, bool right) {
        const auto& item = right ? screen.navigationItem().rightBarButtonItem()
                                 : screen.navigationItem().leftBarButtonItem();
        if (!item || !item->customView()) return false;
        const bool took = driver_->tap(*item->customView()) != nullptr;
        driver_->drain();
        return took;
    }

    // Taps the button of the alert on screen titled `title`.
    ::testing::AssertionResult tapAlertButtonTitled(const std::string& title) {
        auto alert = ui::AlertView::visibleAlert();
        if (!alert) return ::testing::AssertionFailure() << "no alert shows";
        // The alert is tapped by index, so the title is first turned into one. The loop has no
        // count to go by and ends at the first index that has no button.
        for (int i = 0; alert->buttonForIndex(i); ++i) {
            if (alert->buttonTitleAtIndex(i) != title) continue;
            if (!driver_->tapAlertButton(i)) return ::testing::AssertionFailure() << title << " took no tap";
            driver_->drain();
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the alert has no button " << title;
    }

    // The signature as the store keeps it on the account's record.
    struct StoredSignature {
        std::optional<bool> on;
        std::optional<std::string> text;
        std::string forCompose;  // what compose puts under a new message
    };
    StoredSignature storedSignature() {
        // The account is fetched anew on each call, so a result is a snapshot and does not follow
        // later edits. Both returns in the lambda name StoredSignature because its return type is
        // deduced and they must agree. With no account the fields come back empty, which looks
        // like a fresh account, so the EXPECT is what marks the difference.
        return inFreshContext([&](const ContextPtr& c) {
            auto account = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, c);
            EXPECT_TRUE(account) << "no account record";
            if (!account) return StoredSignature{};
            return StoredSignature{account->enableSig(), account->signature(),
                                   account->getAccountSignature()};
        });
    }

    // A sign-out leaves the session's keychain item with nothing in it.
    bool keychainHoldsASession() {
        // Counting the items would not do, as a blanked item may stay in the list. One item with
        // empty data and an empty account gives false, just as an empty list does; either field
        // being filled gives true.
        for (const auto& item : keychain_->items())
            if (!item.data.empty() || !item.account.empty()) return true;
        return false;
    }

    // The sign-in screens the presentations from the window's root hold.
    int signInScreensPresented() {
        int count = 0;
        // Follows the chain of presentations, where each link may be a sign-in screen itself or a
        // container holding some. The whole stack of a container is counted, not just its top, so
        // a sign-in screen covered by another still shows up. One container with a single sign-in
        // screen inside gives 0 + 1 = 1.
        for (ui::ViewController* shown = presented(); shown; shown = shown->presentedViewController()) {
            if (dynamic_cast<app::ZPLoginViewController*>(shown)) ++count;
            if (auto* container = dynamic_cast<ui::NavigationController*>(shown))
                for (const auto& inside : container->viewControllers())
                    if (dynamic_cast<app::ZPLoginViewController*>(inside.get())) ++count;
        }
        return count;
    }
};

// ---- the signature --------------------------------------------------------------------------

TEST_F(AppSettingsTest, TheSignatureIsSwitchedOnAndEditedThroughItsPage) {
    signInAtTheStart();
    // The later checks rest on this: only if nothing is set at the start does a stored true prove
    // that the tap on the switch put it there.
    ASSERT_EQ(storedSignature().on, std::nullopt) << "a fresh account has a signature setting already";

    auto* settings = openSettings();
    ASSERT_TRUE(settings);
    checkpoint("Settings opened from the drawer");
    EXPECT_TRUE(showsText("Settings"));
    EXPECT_TRUE(showsText("Signature"));

    auto* page = openSettingsRow<app::ZPSignatureViewController>("Signature");
    ASSERT_TRUE(page);
    checkpoint("the signature page");
    ui::Switch* use = switchInRow(page->tableView(), "Use Signature");
    ASSERT_TRUE(use) << "the page shows no Use Signature switch";
    EXPECT_FALSE(use->isOn()) << "never switched on, yet it shows on";
    ASSERT_TRUE(page->userSignatureTextView());
    const std::string defaultSignature = "Sent from Pellam Mail on my phone";
    // The editor offers the default text although the record holds none, so text on the screen is
    // no proof of text in the store.
    EXPECT_EQ(page->userSignatureTextView()->text(), defaultSignature);

    driver_->tap(*use);
    driver_->drain();
    checkpoint("Use Signature switched on");
    EXPECT_TRUE(use->isOn());
    // The page stores its two settings at different moments: the switch as soon as it is tapped,
    // the text only when the page is left. The checks before and after Back depend on that order.
    EXPECT_EQ(storedSignature().on, std::optional<bool>(true)) << "the switch is not stored at once";
    EXPECT_EQ(storedSignature().text, std::nullopt) << "switching on stored the default text";

    // The user taps the editor, selects what it holds and types over it.
    ui::TextView& editor = *page->userSignatureTextView();
    // The tap has to come first, because it gives the editor the keyboard focus that the keys
    // below rely on.
    driver_->tap(editor);
    EXPECT_TRUE(editor.isFirstResponder()) << "the editor did not take the keyboard";
    // Selecting everything makes the first typed character replace the default text. Without it
    // the default would remain in the editor and the comparison with `typed` would fail.
    ASSERT_TRUE(driver_->key(ui::KeyPress::Key::SelectAll));
    ASSERT_TRUE(driver_->type("Alex Pell"));
    // Return must add a line break here and not end the editing, which is why `typed` has a \n
    // between its two lines.
    ASSERT_TRUE(driver_->key(ui::KeyPress::Key::Return));
    ASSERT_TRUE(driver_->type("Written on the train"));
    const std::string typed = "Alex Pell\nWritten on the train";
    EXPECT_EQ(editor.text(), typed);
    checkpoint("a signature typed");
    EXPECT_EQ(storedSignature().text, std::nullopt) << "the text is stored before the page is left";

    ASSERT_TRUE(tapBarButton(*page, false)) << "the signature page has no back button";
    // Compares pointers, so a second Settings page built on the way back would fail even though it
    // looks the same.
    ASSERT_EQ(waitForTop<app::ZPSettingsViewController>(), settings) << "back did not return to Settings";
    checkpoint("back on Settings", Compare::ScreenStoreAndService);
    // One read serves all three checks, so they describe the same state of the record.
    const auto stored = storedSignature();
    EXPECT_EQ(stored.on, std::optional<bool>(true));
    EXPECT_EQ(stored.text, std::optional<std::string>(typed));
    // With the signature on, compose gets exactly the typed text, with no separator or prefix
    // added.
    EXPECT_EQ(stored.forCompose, typed);
    // The row still reads Signature and still opens its page.
    ui::TableViewCell* cell = nullptr;
    // Starts at the view showing the text and climbs through its superviews until one is a table
    // cell. If it runs out of parents first, `cell` stays null and the ASSERT below reports it.
    for (ui::View* v = viewShowing("Signature"); v && !cell; v = v->superview())
        cell = dynamic_cast<ui::TableViewCell*>(v);
    ASSERT_TRUE(cell) << "no settings row shows Signature";
    EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);

    // Opened again, the page shows what was stored.
    page = openSettingsRow<app::ZPSignatureViewController>("Signature");
    ASSERT_TRUE(page);
    checkpoint("the signature page again");
    // Looked up again because the old pointer belonged to the page that Back took away.
    use = switchInRow(page->tableView(), "Use Signature");
    ASSERT_TRUE(use);
    EXPECT_TRUE(use->isOn());
    ASSERT_TRUE(page->userSignatureTextView());
    EXPECT_EQ(page->userSignatureTextView()->text(), typed);

    // Switched off and left without typing: the text stays as it was.
    driver_->tap(*use);
    driver_->drain();
    ASSERT_TRUE(tapBarButton(*page, false));
    ASSERT_EQ(waitForTop<app::ZPSettingsViewController>(), settings);
    // Switching off stores false and does not clear the setting, so the record now differs from a
    // fresh account's, where `on` is empty. The text is kept for the next time the switch goes on.
    EXPECT_EQ(storedSignature().on, std::optional<bool>(false));
    EXPECT_EQ(storedSignature().text, std::optional<std::string>(typed));

    ASSERT_TRUE(tapBarButton(*settings, false)) << "Settings has no close button";
    ASSERT_TRUE(waitUntil([&] { return presented() == nullptr; })) << "Settings did not close";
    checkpoint("Settings closed", Compare::ScreenStoreAndService);
}

// ---- report a problem -----------------------------------------------------------------------

TEST_F(AppSettingsTest, AReportTypedByTheUserReachesTheReportServiceOrTheFailureIsTold) {
    struct Case {
        const char* what;
        bool fromSettings;  // else the drawer's Send Feedback
        bool logs;          // the logs switch left on
        std::optional<testservice::Fault> fault;
        const char* comment;
    };
    // The two cases change the way in, the logs switch and the service's answer together. They
    // share one sign-in, so what a case leaves behind on the service has to be cleared between
    // them.
    const Case cases[] = {
        {"from Settings, with the logs", true, true, std::nullopt, "The Inbox & the drawer disagree"},
        {"from the drawer, without the logs, refused", false, false, testservice::Fault::httpStatus(503),
         "Sending is slow"},
    };
    signInAtTheStart();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The records are emptied for each case so that at(0) and the count of one at the end
        // speak of this case's report alone.
        service_->clearRecords();
        if (c.fault) service_->injectFault("report", *c.fault);

        // Stays null when the drawer opens the report screen. The end of the loop uses that to
        // decide whether there is a Settings page left to close.
        app::ZPSettingsViewController* settings = nullptr;
        app::ZPReportProblemViewController* screen = nullptr;
        if (c.fromSettings) {
            settings = openSettings();
            ASSERT_TRUE(settings);
            screen = openSettingsRow<app::ZPReportProblemViewController>("Report a Problem");
        } else {
            ASSERT_TRUE(tapDrawerRow("Send Feedback"));
            screen = waitForTop<app::ZPReportProblemViewController>();
        }
        ASSERT_TRUE(screen) << "the report screen did not open";
        EXPECT_EQ(screen->title(), c.fromSettings ? "Report a Problem" : "Send Feedback");
        checkpoint(std::string("the report screen ") + c.what);

        ui::TextView* comment = screen->userCommentTextView();
        ASSERT_TRUE(comment);
        driver_->tap(*comment);
        ASSERT_TRUE(driver_->type(c.comment));
        EXPECT_EQ(comment->text(), c.comment);
        // The switch starts on, so only the case without logs has to touch it.
        if (!c.logs) {
            ui::Switch* logs = switchInRow(screen->tableView(), "Include debug logs");
            ASSERT_TRUE(logs);
            EXPECT_TRUE(logs->isOn()) << "the logs switch starts off";
            driver_->tap(*logs);
            driver_->drain();
            EXPECT_FALSE(logs->isOn());
        }
        checkpoint(std::string("a comment typed ") + c.what);

        ASSERT_TRUE(tapBarButton(*screen, true)) << "the report screen has no Send button";
        // Send leaves the screen at once: back to Settings, or the
        // container closes when the drawer opened it.
        if (c.fromSettings) {
            // The screen may go before the service has answered, so these waits look at the screen
            // only; the request itself is waited for further down.
            EXPECT_EQ(waitForTop<app::ZPSettingsViewController>(), settings);
        } else {
            EXPECT_TRUE(waitUntil([&] { return presented() == nullptr; })) << "Send left the screen up";
        }
        ASSERT_TRUE(service_->waitForRequests("report", 1, 20s)) << "no report reached the service";
        const auto report = service_->requests("report").at(0);
        EXPECT_EQ(report.method, "POST");
        EXPECT_EQ(report.form.count("r"), 1u);
        // The EXPECT above does not stop the case, so this guard keeps at() from being asked for a
        // field that is not there.
        if (report.form.count("r")) {
            // The first case's comment contains an &, which separates fields in a URL-encoded
            // form. Sent raw in such a form it would arrive cut short as "The Inbox ", so equality
            // also shows that the comment came through whole.
            EXPECT_EQ(report.form.at("r"), c.comment);
        }
        EXPECT_EQ(report.form.count("logs"), c.logs ? 1u : 0u);
        // rfind with position 0 can match only at the very start, which makes this a test for a
        // prefix.
        EXPECT_EQ(report.target.rfind("/upload?", 0), 0u) << report.target;
        // Each field is searched for on its own, so their order in the URL does not matter. For
        // intl and bn only the name is checked, not the value.
        for (const char* field : {"intl=", "f=debug_log.txt", "bn=", "vid=512", "ctg=1", "sctg=1"})
            EXPECT_NE(report.target.find(field), std::string::npos)
                << field << " missing in " << report.target;
        // This is a plain substring search: a new URL parameter whose name merely ends in r would
        // fail it too.
        EXPECT_EQ(report.target.find("r="), std::string::npos) << "the comment travels in the URL";
        EXPECT_TRUE(report.cookies.empty()) << "the session's cookies went with the report";

        if (c.fault) {
            ASSERT_TRUE(waitUntil([] { return ui::AlertView::visibleAlert() != nullptr; }))
                << "a refused report was not told";
            // The report screen is already gone by now, so the alert is the only thing that tells
            // the user of the refusal.
            EXPECT_EQ(alertMessage(), localized("kReportProblemFailed"));
            checkpoint(std::string("the failure told ") + c.what);
            ASSERT_TRUE(tapAlertButtonTitled("OK"));
            EXPECT_FALSE(ui::AlertView::visibleAlert());
        } else {
            // A report the service took is over once its reply is in: the
            // screen went, and nothing says it failed.
            EXPECT_FALSE(waitUntil([] { return ui::AlertView::visibleAlert() != nullptr; }, 2s))
                << "a report the service took was told as failed: " << alertMessage().value_or("");
        }
        checkpoint(std::string("after the report ") + c.what, Compare::ScreenStoreAndService);
        if (settings) {
            ASSERT_TRUE(tapBarButton(*settings, false));
            ASSERT_TRUE(waitUntil([&] { return presented() == nullptr; })) << "Settings did not close";
        }
        // Checked last, after the answer has had its effect, so a report sent again after the 503
        // would show up as a second request.
        EXPECT_EQ(service_->requests("report").size(), 1u) << "one Send, one report";
        // The injected fault belongs to this case only and must not reach a report sent by a later
        // one.
        service_->clearFaults();
    }
}

// ---- reset ----------------------------------------------------------------------------------

// Return on the reset question presses Cancel, the button drawn as its
// default: nothing is wiped and the user stays signed in.
TEST_F(AppSettingsTest, ReturnOnTheResetQuestionCancelsIt) {
    signInAtTheStart();
    ASSERT_TRUE(openSettings());
    auto* page = openSettingsRow<app::ZPResetAppViewController>("Reset App");
    ASSERT_TRUE(page);
    const auto inboxBefore = storeRows(kInboxFolderID);
    // An empty Inbox would make the comparison after the cancel pass even if the mail had been
    // wiped.
    ASSERT_FALSE(inboxBefore.empty());
    ASSERT_TRUE(tapText("Reset"));
    ASSERT_TRUE(waitUntil([] { return ui::AlertView::visibleAlert() != nullptr; })) << "no confirmation";
    const auto question = ui::AlertView::visibleAlert();
    EXPECT_EQ(question->title(), "Reset App?");
    EXPECT_EQ(question->buttonTitleAtIndex(question->defaultButtonIndex()), "Cancel");

    pressReturn();
    ASSERT_TRUE(waitUntil([] { return !ui::AlertView::visibleAlert(); })) << "Return did not answer";
    // The checks below are about things that must not have happened, so any work set off by the
    // answer gets time to finish before they look.
    settleEngine();
    driver_->drain();
    EXPECT_EQ(topScreen(), page) << "Return left the reset page";
    EXPECT_TRUE(delegate_->currentAccount()) << "Return signed the user out";
    EXPECT_TRUE(keychainHoldsASession()) << "Return took the session from the keychain";
    EXPECT_EQ(storeRows(kInboxFolderID), inboxBefore) << "Return wiped the mail";
    checkpoint("the reset cancelled by Return", Compare::ScreenStoreAndService);
}

// Covers the reset from the question to the next sign-in. The test first plants what a reset must
// remove, an unsent message and a cached file, then answers Cancel and finds both still there,
// then confirms and finds both gone. Since Cancel comes first, the same message and file serve
// both halves.
TEST_F(AppSettingsTest, AResetNamesTheUnsentMailCancelKeepsItAndConfirmWipesAndShowsSignIn) {
    signInAtTheStart();
    // Written while the network was away: it waits in the Outbox.
    network_->setStatus(net::NetworkStatus::NotReachable);
    // The network is taken away before the message goes into the Outbox; with a connection it
    // could be sent, and the Outbox would be empty by the time the reset asks.
    driver_->drain();
    const std::string subject = "Lunch on Friday";
    putInOutbox(subject);
    settleEngine();
    ASSERT_EQ(storeRows(kOutboxFolderID).size(), 1u);
    EXPECT_TRUE(service_->requests("SendMessage").empty()) << "the Outbox was sent with no network";
    // An attachment the user opened earlier, in the cache.
    const std::filesystem::path cache = ZPAttachment::attachmentCacheDirectoryPath();
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete for the check below. It does not create directories: the cache directory
    // has to exist already.
    std::ofstream(cache / "cached-notes.txt") << "notes";
    ASSERT_TRUE(std::filesystem::exists(cache / "cached-notes.txt"));
    checkpoint("a message waits in the Outbox", Compare::ScreenStoreAndService);

    auto* settings = openSettings();
    ASSERT_TRUE(settings);
    auto* page = openSettingsRow<app::ZPResetAppViewController>("Reset App");
    ASSERT_TRUE(page);
    checkpoint("the reset page");
    EXPECT_TRUE(showsText("Reset"));

    // The page's one row asks first, naming what only this device holds.
    ASSERT_TRUE(tapText("Reset"));
    ASSERT_TRUE(waitUntil([] { return ui::AlertView::visibleAlert() != nullptr; })) << "no confirmation";
    auto confirmation = ui::AlertView::visibleAlert();
    EXPECT_EQ(confirmation->title(), "Reset App?");
    // The subject stands between typographic quotes, so the text looked for is Unsent messages in
    // the Outbox: “Lunch on Friday”. Searching with find leaves the rest of the message free to
    // change.
    EXPECT_NE(confirmation->message().find("Unsent messages in the Outbox: \u201c" + subject + "\u201d"),
              std::string::npos)
        << confirmation->message();
    checkpoint("the reset asks first");

    ASSERT_TRUE(tapAlertButtonTitled("Cancel"));
    EXPECT_FALSE(ui::AlertView::visibleAlert());
    EXPECT_EQ(topScreen(), page) << "Cancel left the reset page";
    checkpoint("the reset cancelled", Compare::ScreenStoreAndService);
    EXPECT_TRUE(delegate_->currentAccount()) << "Cancel signed the user out";
    // The signed-in account is held in two places, the app delegate and the session manager. Both
    // are checked here and again after the confirmed reset, so that neither can be changed without
    // the other.
    EXPECT_TRUE(sessionManager_->currentAccount().has_value());
    EXPECT_TRUE(keychainHoldsASession()) << "Cancel took the session from the keychain";
    const auto kept = storeRows(kOutboxFolderID);
    ASSERT_EQ(kept.size(), 1u) << "Cancel lost the unsent message";
    EXPECT_EQ(kept[0].subject, subject);
    EXPECT_TRUE(std::filesystem::exists(cache / "cached-notes.txt"));

    // Asked again, and this time confirmed.
    ASSERT_TRUE(tapText("Reset"));
    ASSERT_TRUE(waitUntil([] { return ui::AlertView::visibleAlert() != nullptr; })) << "no confirmation";
    ASSERT_TRUE(tapAlertButtonTitled("Reset"));
    ASSERT_TRUE(waitUntil([&] {
        // An appeared screen is not enough while the splash is still up, so the wait asks for both
        // before the test goes on.
        return screen() && screen()->appearState() == ui::ViewController::AppearState::Appeared &&
               !delegate_->splash();
    })) << "the sign-in screen did not come after the reset";
    settleEngine();
    driver_->drain();
    checkpoint("the sign-in screen after the reset");
    // Kept so that the check after the network's return can tell this very screen from a new one
    // of the same kind.
    auto signIn = screen();
    EXPECT_EQ(signInScreensPresented(), 1) << "the sign-in screen shows more than once";
    EXPECT_FALSE(ui::AlertView::visibleAlert()) << alertMessage().value_or("");
    EXPECT_EQ(delegate_->currentAccount(), nullptr);
    EXPECT_FALSE(sessionManager_->currentAccount().has_value());
    EXPECT_FALSE(keychainHoldsASession()) << "the keychain still holds the session";
    // Compares the counts of the whole store with those of an empty one, so records left behind
    // outside the Inbox and Outbox can show up too.
    EXPECT_EQ(app::test::storedCounts(store()), app::test::emptyCounts()) << "the store kept records";
    EXPECT_FALSE(std::filesystem::exists(cache / "cached-notes.txt")) << "the attachment cache was kept";
    EXPECT_TRUE(service_->requests("SendMessage").empty()) << "the wiped message was sent after all";

    // The network's return finds nobody signed in and shows nothing more.
    network_->setStatus(net::NetworkStatus::ReachableViaWiFi);
    // A returning network is the moment when waiting mail would go out, so the engine must settle
    // before the test can claim that nothing was sent and no second sign-in screen came.
    settleEngine();
    driver_->drain();
    EXPECT_EQ(screen(), signIn) << "another sign-in screen replaced the first";
    EXPECT_EQ(signInScreensPresented(), 1);
    EXPECT_TRUE(service_->requests("SendMessage").empty());

    // The next sign-in starts from nothing and fills the Inbox again.
    ASSERT_TRUE(signInThroughTheScreen(kPassword));
    ASSERT_TRUE(waitForInbox());
    checkpoint("the Inbox after signing in again", Compare::ScreenStoreAndService);
    // The Inbox is filled again from the service, but the unsent message existed only on this
    // device, so the Outbox has to stay empty.
    EXPECT_TRUE(storeRows(kOutboxFolderID).empty());
    EXPECT_FALSE(rowsOnScreen().empty());
}

}  // namespace
}  // namespace pellam::test
