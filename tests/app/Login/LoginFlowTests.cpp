// Signing in from the sign-in screen against the loopback service: what is
// sent, what the user is told and when, the account record the sign-in
// leaves, and what a sign-in may not do (send twice, log the password,
// report the user to the vendor before it succeeded).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Common/ZPLoggingManager.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPDisposableEmail.h"
#include "app/Login/LoginTestSupport.h"
#include "app/Login/ZPForgotPasswordViewController.h"
#include "app/Login/ZPMakerPages.h"
#include "app/Login/ZPWebCaptchaViewController.h"
#include "app/Tracking/ZPTracker.h"
#include "mobile_instrumentation/TavrelReporting.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/TestDriver.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"
#include "support/DeepJSON.h"
#include "support/DiskFaults.h"
#include "support/LogCapture.h"

namespace pellam::test {
namespace {

using testservice::Fault;

// Adds two probes to the sign-in fixture: what the service was sent, and whether the app has moved
// on to its main screens. The tests below mostly act through the screen and judge by these two, by
// the alert and by the events.
class LoginFlowTest : public LoginScreenTest {
  protected:
    // Collects the "login" form field of the recorded pwtoken_get requests. The lookup is at(), so
    // a request without that field throws and fails the test rather than passing as an empty name.
    // An empty list means no password request was recorded.
    std::vector<std::string> sentLogins() {
        std::vector<std::string> logins;
        for (const auto& r : service_->requests("pwtoken_get")) logins.push_back(r.form.at("login"));
        return logins;
    }
    // Both halves count: an account alone does not show that the sign-in screen has gone, and
    // nothing presented does not show that anyone signed in. It is a condition for runUntil, since
    // the change comes through the main loop.
    bool mainUIShown() { return delegate_->currentAccount() && !presented(); }
};

// ---- what is sent ------------------------------------------------------------------------------

TEST_F(LoginFlowTest, ABareUserNameGetsTheDefaultDomainAndAnAddressGoesAsTyped) {
    // The account is made under the default domain constant, while the cases below spell the
    // domain out, so a change to the constant fails the test instead of moving both sides
    // together.
    service_->withMailbox([](testservice::Mailbox& m) {
        m.addAccount(std::string("pat@") + app::kZPDefaultMailDomain, "pw-pat").firstName = "Pat";
        return 0;
    });
    showSignIn();
    struct Case {
        const char* typed;
        const char* sent;
    };
    const Case cases[] = {
        {"pat", "pat@zorvel.com"},
        {"  pat ", "pat@zorvel.com"},
        {"alex@pellam.test", "alex@pellam.test"},
        {"odd@name@x", "odd@name@x"},
    };
    for (const auto& c : cases) {
        // Without this the second case would find two logins, its own and the one before, where
        // exactly one is expected.
        service_->clearRecords();
        // The password is wrong on purpose: the refusal keeps the sign-in screen up, ready for the
        // next name.
        ASSERT_TRUE(signIn(c.typed, "not-the-password"));
        EXPECT_EQ(sentLogins(), std::vector<std::string>{c.sent}) << c.typed;
        dismissAlert();
    }
    // The completed name signs in for real.
    ASSERT_TRUE(signIn("pat", "pw-pat"));
    ASSERT_TRUE(runUntil([&] { return mainUIShown(); }));
    EXPECT_EQ(delegate_->currentAccount()->email(), "pat@zorvel.com");
    EXPECT_EQ(delegate_->currentAccount()->firstName(), "Pat");
}

TEST_F(LoginFlowTest, NoNameOrNoPasswordIsToldAtOnceAndNothingIsSent) {
    showSignIn();
    struct Case {
        const char* user;
        const char* password;
    };
    // Blanks alone are no name: they must not go out as "@" and the domain.
    const Case cases[] = {{"", "secret"}, {"   ", "secret"}, {"alex", ""}};
    for (const auto& c : cases) {
        enter(c.user, c.password);
        driver_->tap(screen()->loginButton());  // may be disabled: Return sends anyway
        screen()->textFieldShouldReturn(screen()->passwordField());
        // Runs whatever the tap and Return queued. The alert is then checked without waiting for
        // any answer, which is what makes it "at once".
        driver_->drain();
        EXPECT_EQ(alertMessage(), localized("kIncorrectLoginCredentials")) << "'" << c.user << "'";
        EXPECT_FALSE(screen()->isSigningIn());
        EXPECT_FALSE(screen()->activityIndicatorView().isAnimating());
        dismissAlert();
    }
    // Checked after the loop, so it covers all three cases together. The failure event is expected
    // even though the service never heard of the attempts.
    EXPECT_TRUE(sentLogins().empty());
    EXPECT_FALSE(eventsNamed(app::kZPLoginFailureEvent).empty());
    EXPECT_TRUE(eventsNamed(app::kZPLoginSuccessfulEvent).empty());
}

TEST_F(LoginFlowTest, TheButtonIsEnabledExactlyWhileBothFieldsHoldText) {
    showSignIn();
    // The steps go through name only, both fields, and password only. A single character is enough
    // to count as text, and emptying the name afterwards must disable the button again.
    auto& button = screen()->loginButton();
    EXPECT_FALSE(button.isEnabled());
    typeInto(screen()->usernameField(), "alex");
    EXPECT_FALSE(button.isEnabled());
    typeInto(screen()->passwordField(), "s");
    EXPECT_TRUE(button.isEnabled());
    typeInto(screen()->usernameField(), "");
    EXPECT_FALSE(button.isEnabled());
}

TEST_F(LoginFlowTest, ReturnMovesToThePasswordThenSignsIn) {
    showSignIn();
    typeInto(screen()->usernameField(), kEmail);
    // The first Return only moves the focus. The password is then typed at the keyboard without
    // tapping its field, so the sign-in at the end also shows that the focus really moved.
    driver_->key(ui::KeyPress::Key::Return);
    EXPECT_TRUE(screen()->passwordField().isFirstResponder());
    driver_->type(kPassword);
    driver_->key(ui::KeyPress::Key::Return);
    EXPECT_TRUE(runUntil([&] { return mainUIShown(); }));
}

// ---- failures ----------------------------------------------------------------------------------

TEST_F(LoginFlowTest, AWrongPasswordShakesTheTableThenShowsTheMessage) {
    showSignIn();
    // With animations finishing at once the table would be back in its place before the test could
    // look, and the shake could not be told from no shake.
    driver_->setFinishesAnimationsAtOnce(false);
    auto shown = screen();
    const double startX = shown->tableView().frame().origin.x;
    enter(kEmail, "wrong-password");
    driver_->advance(1);  // the keyboard's slide, during which taps go nowhere
    driver_->tap(shown->loginButton());
    EXPECT_TRUE(shown->isSigningIn());
    EXPECT_TRUE(shown->activityIndicatorView().isAnimating());
    // Waits for the spinner rather than the alert: the spinner stops when the answer arrives,
    // which is the moment the shake is under way and the message is still held back.
    ASSERT_TRUE(runUntil([&] { return !shown->activityIndicatorView().isAnimating(); }));

    // The answer is in; the message waits for the shake.
    EXPECT_FALSE(ui::AlertView::visibleAlert());
    EXPECT_NE(shown->tableView().frame().origin.x, startX) << "no shake";
    // Five shake steps, plus half a second to spare for the alert that follows them. The table
    // must by then be back exactly where it started.
    driver_->advance(5 * app::kZPLoginShakeStepDuration + 0.5);
    EXPECT_EQ(alertMessage(), localized("kZPLoginErrorMessageInvalidCredentials"));
    EXPECT_EQ(shown->tableView().frame().origin.x, startX);
    EXPECT_TRUE(shown->loginButton().isEnabled());
    EXPECT_FALSE(shown->isSigningIn());
    EXPECT_EQ(eventsNamed(app::kZPLoginFailureEvent).size(), 1u);
    EXPECT_TRUE(eventsNamed(app::kZPLoginSuccessfulEvent).empty()) << "logged before any answer";
    EXPECT_FALSE(delegate_->currentAccount());
}

TEST_F(LoginFlowTest, EachSignInErrorCodeShowsItsMessage) {
    showSignIn();
    struct Case {
        int code;
        const char* key;
    };
    // 1212 and 1235 share one message. 100, 1205 and -3 have no message of their own and show the
    // general one, so an unlisted code still tells the user something.
    const Case cases[] = {
        {1212, "kZPLoginErrorMessageInvalidCredentials"},
        {1235, "kZPLoginErrorMessageInvalidCredentials"},
        {1218, "kZPLoginErrorMessageAccountInLockedState"},
        {1219, "kZPLoginErrorMessageInvalidChallenge"},
        {1221, "kZPLoginErrorMessageSpecialHandlingNeeded"},
        {1236, "kZPLoginErrorMessageErrorCode1236"},
        {1238, "kZPLoginErrorMessageUnderageAccount"},
        {100, "kZPLoginErrorMessageGeneral"},
        {1205, "kZPLoginErrorMessageGeneral"},
        {-3, "kZPLoginErrorMessageGeneral"},
    };
    for (const auto& c : cases) {
        // The name and password are right, so the error comes from the injected code alone. An
        // injected answer is used up by the request it meets, hence one per round.
        service_->injectFault("pwtoken_get", Fault::errorCode(c.code));
        ASSERT_TRUE(signIn(kEmail, kPassword));
        EXPECT_EQ(alertMessage(), localized(c.key)) << c.code;
        dismissAlert();
    }
    // Codes only the client raises, and none at all.
    EXPECT_STREQ(app::ZPLoginViewController::loginErrorMessageKeyForCode(2000),
                 "kZPLoginErrorMessageInvalidCredentials");
    EXPECT_STREQ(app::ZPLoginViewController::loginErrorMessageKeyForCode(2001),
                 "kZPLoginErrorMessageInvalidCredentials");
    EXPECT_STREQ(app::ZPLoginViewController::loginErrorMessageKeyForCode(std::nullopt),
                 "kZPLoginErrorMessageGeneral");
    // Zero gets no special treatment here: asked for a message, the function gives the general
    // one, as it does for a missing code.
    EXPECT_STREQ(app::ZPLoginViewController::loginErrorMessageKeyForCode(0), "kZPLoginErrorMessageGeneral");
}

TEST_F(LoginFlowTest, ALockedAccountIsSentToTheUnlockPageWithoutAShake) {
    showSignIn();
    // Animations take their time here so that a shake would show as a moved table when the alert
    // appears.
    driver_->setFinishesAnimationsAtOnce(false);
    auto shown = screen();
    const double startX = shown->tableView().frame().origin.x;
    for (const int code : {1213, 1214}) {
        SCOPED_TRACE(code);
        service_->injectFault("pwtoken_get", Fault::errorCode(code));
        // Both fields are filled again for the second code, because cancelling the unlock page
        // empties the password.
        enter(kEmail, kPassword);
        driver_->advance(1);
        driver_->tap(shown->loginButton());
        ASSERT_TRUE(runUntil([&] { return ui::AlertView::visibleAlert() != nullptr; }));
        EXPECT_EQ(alertMessage(), localized("kZPLoginAlertViewMessageAccountLocked"));
        EXPECT_EQ(ui::AlertView::visibleAlert()->buttonTitleAtIndex(1), localized("kContinue"));
        EXPECT_EQ(shown->tableView().frame().origin.x, startX);
        EXPECT_FALSE(shown->isSigningIn());
        // Button 1 is the Continue button checked just above; it is the one that opens the unlock
        // page.
        tapAlertButton(1);
        driver_->advance(1);
        // The unlock page comes inside a navigation controller, so it takes two casts to reach it:
        // first the presented controller, then the one on top of its stack.
        auto* navigation = dynamic_cast<ui::NavigationController*>(shown->presentedViewController());
        ASSERT_TRUE(navigation) << "the unlock page was not presented";
        auto* captcha = dynamic_cast<app::ZPWebCaptchaViewController*>(navigation->topViewController());
        ASSERT_TRUE(captcha);
        // The unlock page reports through its delegate, so that has to be this very screen. The
        // cast brings the screen to the delegate's type, so that the two pointers can be compared.
        EXPECT_EQ(captcha->delegate().get(), static_cast<app::ZPCaptchaViewControllerDelegate*>(shown.get()));
        // Cancelling returns to the sign-in screen, from which the next code's round starts.
        captcha->navigationBarCancelButtonClicked();
        driver_->advance(1);
        ASSERT_FALSE(shown->presentedViewController());
    }
}

// ---- the unlock page's answers ------------------------------------------------------------------

// The unlock page on the recording engine: the page's side is scripted.
class LoginUnlockTest : public LoginFlowTest {
  protected:
    // The recording engine goes in before any test opens the unlock page, so the web view made
    // there is the scripted one.
    void SetUp() override {
        LoginFlowTest::SetUp();
        ui::RecordingWebEngine::install();
    }
    // Takes the engine factory out again, so that the recording engine does not stay in place for
    // tests that run later in the same process.
    void TearDown() override {
        ui::WebView::setEngineFactory(nullptr);
        LoginFlowTest::TearDown();
    }
    // Drives the screen to the unlock page the way a user gets there: a sign-in answered with
    // 1213, the alert, then Continue. It checks with EXPECT because the ASSERT macros return
    // without a value and cannot be used in a function that returns one. The closing reference
    // cast throws if the top controller is another kind of page.
    app::ZPWebCaptchaViewController& openUnlockPage() {
        showSignIn();
        service_->injectFault("pwtoken_get", Fault::errorCode(1213));
        enter(kEmail, kPassword);
        driver_->tap(screen()->loginButton());
        EXPECT_TRUE(runUntil([&] { return ui::AlertView::visibleAlert() != nullptr; }));
        tapAlertButton(1);
        auto* navigation = dynamic_cast<ui::NavigationController*>(screen()->presentedViewController());
        EXPECT_TRUE(navigation);
        return dynamic_cast<app::ZPWebCaptchaViewController&>(*navigation->topViewController());
    }
};

TEST_F(LoginUnlockTest, CancellingEmptiesThePasswordAndGivesItTheFocus) {
    auto& captcha = openUnlockPage();
    captcha.navigationBarCancelButtonClicked();
    ASSERT_TRUE(runUntil([&] { return !screen()->presentedViewController(); }));
    EXPECT_TRUE(screen()->passwordField().text().empty());
    EXPECT_TRUE(screen()->passwordField().isFirstResponder());
    // The user name is still there; the empty password alone is enough to disable the button.
    EXPECT_FALSE(screen()->loginButton().isEnabled());
    // Cancelling is the user's own choice, so no message follows it, unlike the unlocking in the
    // next test.
    EXPECT_FALSE(ui::AlertView::visibleAlert());
}

TEST_F(LoginUnlockTest, UnlockingSaysSoAndTheUserSignsInAgain) {
    auto& captcha = openUnlockPage();
    // The solved page heads for the portal: the unlock page refuses that
    // and tells this screen.
    auto& page = ui::RecordingWebEngine::of(*captcha.captchaWebView());
    // The address carries a query, so the unlock page has to recognise the portal by more than
    // equality with mobilePortalURL. False means the navigation was refused.
    EXPECT_FALSE(page.navigate(app::ZPMakerPages::current().mobilePortalURL + "?unlocked=1",
                               ui::WebViewNavigationType::FormSubmitted));
    ASSERT_TRUE(runUntil([&] { return !screen()->presentedViewController(); }));
    EXPECT_TRUE(screen()->passwordField().text().empty());
    EXPECT_TRUE(screen()->passwordField().isFirstResponder());
    EXPECT_EQ(alertMessage(), localized("kZPLoginAlertViewMessageAccountUnlocked"));
    dismissAlert();
    // Only the password is typed: the user name has to have survived the trip to the unlock page
    // for this sign-in to succeed.
    typeInto(screen()->passwordField(), kPassword);
    ASSERT_TRUE(tapSignInAndWait());
    EXPECT_TRUE(runUntil([&] { return mainUIShown(); }));
}

// ---- forgot password -----------------------------------------------------------------------------

TEST_F(LoginFlowTest, ForgotPasswordOpensTheRecoveryPage) {
    showSignIn();
    driver_->tap(screen()->forgotPasswordButton());
    ASSERT_TRUE(runUntil([&] { return screen()->presentedViewController() != nullptr; }));
    auto* recovery = dynamic_cast<app::ZPForgotPasswordViewController*>(screen()->presentedViewController());
    ASSERT_TRUE(recovery);
    // With no override in place, the address comes from the localized strings, as the title and
    // the error message do. The next test covers the other case.
    EXPECT_EQ(recovery->url(), localized("kForgotPasswordURL"));
    EXPECT_EQ(recovery->title(), localized("kForgotPasswordTitle"));
    EXPECT_EQ(recovery->errorMessage(), localized("kErrorOpeningForgotPasswordPage"));
    EXPECT_EQ(eventsNamed(app::kZPForgotPasswordEvent).size(), 1u);
}

// Tests and the local run put the recovery page on the test service: the
// screen opens it where the maker's pages say it is.
TEST_F(LoginFlowTest, ForgotPasswordOpensThePageWhereTheMakersPagesPutIt) {
    // Starts from the shipped pages and changes one address, so the others keep their usual
    // values. The override is set before the screen is shown.
    app::ZPMakerPages pages = app::ZPMakerPages::shipped();
    pages.forgotPasswordURL = "http://127.0.0.1:9/forgot?intl=us";
    app::ZPMakerPages::setOverride(pages);
    // The destructor removes the override even when an ASSERT below leaves the test early;
    // otherwise later tests would open the recovery page at this address.
    struct Restore {
        ~Restore() { app::ZPMakerPages::setOverride(std::nullopt); }
    } restore;
    showSignIn();
    driver_->tap(screen()->forgotPasswordButton());
    ASSERT_TRUE(runUntil([&] { return screen()->presentedViewController() != nullptr; }));
    auto* recovery = dynamic_cast<app::ZPForgotPasswordViewController*>(screen()->presentedViewController());
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->url(), pages.forgotPasswordURL);
}

// ---- success and the account ---------------------------------------------------------------------

TEST_F(LoginFlowTest, TheDemoAccountSignsInAndItsRecordHoldsTheUsersInformation) {
    showSignIn();
    // Capturing starts after the screen is up and before the sign-in, so the lines looked at below
    // are those of the sign-in itself.
    LogCapture log;
    ASSERT_TRUE(signIn(kEmail, kPassword));
    ASSERT_TRUE(runUntil([&] { return mainUIShown(); }));
    // No account on the device yet is what a first sign-in expects, not
    // something to warn about.
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.starts_with("warning ") && line.find("Account matching") != std::string::npos)
            << line;
    const auto sent = deviceEvents();
    EXPECT_NE(std::find(sent.begin(), sent.end(), app::kZPAuthDeviceEvent), sent.end());
    EXPECT_EQ(eventsNamed(app::kZPLoginSuccessfulEvent).size(), 1u);
    EXPECT_TRUE(eventsNamed(app::kZPLoginFailureEvent).empty());
    // One sign-in asks for the user's information once; a second request would mean that part of
    // the work is done twice.
    EXPECT_EQ(service_->requests("GetUserInfo").size(), 1u);

    // What it leaves is saved, as a fresh context reads it.
    inFreshContext([&](const ContextPtr& c) {
        // Reading through a fresh context matters because the main context would also show changes
        // that were never saved.
        auto account = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, c);
        ASSERT_TRUE(account);
        EXPECT_EQ(account->user(), "alex");
        EXPECT_EQ(account->firstName(), "Alex");
        EXPECT_EQ(account->lastName(), "Doe");
        EXPECT_EQ(account->name(), "Alex Doe");
        EXPECT_EQ(account->attachmentIntl(), "us");
        EXPECT_EQ(account->hasBrellix(), false);
        // Keyed by address, so the comparison does not depend on the order in which the account
        // lists them. The primary address replies to itself, the list address to the primary one.
        std::map<std::string, std::string> replyTos;
        for (const auto& d : account->disposableEmails()) replyTos[*d->email()] = d->replyTo().value_or("");
        const std::map<std::string, std::string> expected = {{"alex@pellam.test", "alex@pellam.test"},
                                                             {"alex-lists@pellam.test", "alex@pellam.test"}};
        EXPECT_EQ(replyTos, expected);
    });
}

TEST_F(LoginFlowTest, AnAliasSignInMakesThePrimaryAddressTheSessionsUser) {
    showSignIn();
    // The name typed is an alias. The service's reply names the primary address, and account,
    // session and keychain must all end up with that one.
    ASSERT_TRUE(signIn("alex.doe@pellam.test", kPassword));
    ASSERT_TRUE(runUntil([&] { return mainUIShown(); }));
    EXPECT_EQ(delegate_->currentAccount()->email(), kEmail);
    EXPECT_EQ(sessionManager_->currentAccount()->userID(), kEmail);
    EXPECT_FALSE(ZPAccount::zp_fetchAccountWithEmailAddress("alex.doe@pellam.test", mainContext()));
    // The next launch restores the primary address from the keychain.
    auto relaunched = session::ZSMSessionManager::createWithAccountInfoRepository(
        std::make_shared<session::ZSMAccountInfoRepositoryWithKeychain>(keychain_));
    // This second manager shares only the keychain with the first, so what it reports was really
    // written there and not just held in memory.
    ASSERT_TRUE(relaunched->hasSession());
    EXPECT_EQ(relaunched->currentAccount()->userID(), kEmail);
}

TEST_F(LoginFlowTest, AUserInformationReplyThatIsNoSuccessFailsTheSignIn) {
    showSignIn();
    struct Case {
        const char* name;
        Fault fault;
        const char* key;
    };
    // The kinds of reply that must not pass for success. A code given as text, "0", does not count
    // as zero. The nested reply with code 1236 shows the general message while the plain 1236
    // shows its own, so a reply nested that deep is turned down whole and its code is not used.
    const Case cases[] = {
        {"not JSON", Fault::nonJson(), "kZPLoginErrorMessageGeneral"},
        {"no data", Fault::reply(R"({"errorCode": 0, "wssid": "w"})"), "kZPLoginErrorMessageGeneral"},
        {"data not an object", Fault::reply(R"({"errorCode": 0, "data": "alex"})"),
         "kZPLoginErrorMessageGeneral"},
        {"an error code that is text", Fault::reply(R"({"errorCode": "0", "data": {}})"),
         "kZPLoginErrorMessageGeneral"},
        {"a JSON array", Fault::reply(R"([{"errorCode": 0}])"), "kZPLoginErrorMessageGeneral"},
        {"nested 100,000 deep", Fault::reply(test::nestedEnvelope(0)), "kZPLoginErrorMessageGeneral"},
        {"an error nested 100,000 deep", Fault::reply(test::nestedEnvelope(1236)),
         "kZPLoginErrorMessageGeneral"},
        {"the service's code", Fault::errorCode(1236), "kZPLoginErrorMessageErrorCode1236"},
        {"an HTTP error", Fault::httpStatus(500), "kZPLoginErrorMessageGeneral"},
    };
    for (const auto& c : cases) {
        // The password step succeeds in each round and only the second request goes wrong. The
        // sign-in is then half done, and has to be undone to the point where the screen can be
        // used again and no record is left.
        service_->injectFault("GetUserInfo", c.fault);
        ASSERT_TRUE(signIn(kEmail, kPassword)) << c.name;
        EXPECT_EQ(alertMessage(), localized(c.key)) << c.name;
        EXPECT_FALSE(delegate_->currentAccount()) << c.name;
        EXPECT_TRUE(presented() == screen().get()) << c.name;
        EXPECT_FALSE(screen()->activityIndicatorView().isAnimating()) << c.name;
        EXPECT_TRUE(screen()->loginButton().isEnabled()) << c.name;
        EXPECT_FALSE(accountRecord()) << c.name << ": a failed sign-in left a record";
        dismissAlert();
    }
    EXPECT_TRUE(eventsNamed(app::kZPLoginSuccessfulEvent).empty());
}

TEST_F(LoginFlowTest, FieldsOfTheWrongTypeAreIgnoredAndTheSignInCompletes) {
    showSignIn();
    // "em" and "l" have the expected types; the other fields do not. The good ones must be kept:
    // the user is still "alex" although the fields beside it are dropped.
    service_->injectFault("GetUserInfo", Fault::reply(R"({"errorCode": 0, "data": {
        "em": "alex@pellam.test", "l": "alex", "pn": 7, "hasBrellix": "yes",
        "name": "Alex Doe", "intl": ["us"], "f": {"farm": 1},
        "allFroms": {"email": "alex@pellam.test"}}})"));
    LogCapture log;
    ASSERT_TRUE(signIn(kEmail, kPassword));
    ASSERT_TRUE(runUntil([&] { return mainUIShown(); }));
    auto account = delegate_->currentAccount();
    EXPECT_EQ(account->user(), "alex");
    EXPECT_FALSE(account->name());
    EXPECT_FALSE(account->hasBrellix());
    EXPECT_FALSE(account->firstName());
    EXPECT_FALSE(account->attachmentIntl());
    EXPECT_FALSE(account->attachmentFarm());
    EXPECT_TRUE(account->disposableEmails().empty());
    // The field names are searched with their quotes, so that a short one such as "f" is not found
    // inside some other word of the log.
    for (const char* field : {"\"pn\"", "\"hasBrellix\"", "\"name\"", "\"intl\"", "\"f\"", "\"allFroms\""})
        EXPECT_NE(log.countContaining(field), 0u) << field << " was not reported";

    // Elements of the sending addresses are checked one by one.
    delegate_->logoutCurrentUserAndShowLoginScreen();
    ASSERT_TRUE(runUntil([&] { return screen() != nullptr; }));
    service_->injectFault("GetUserInfo", Fault::reply(R"({"errorCode": 0, "data": {"em": "alex@pellam.test",
        "allFroms": ["alex@pellam.test", {"name": "No address"}, {"email": 5},
                     {"email": "a@pellam.test", "name": 1, "replyTo": 2},
                     {"email": "b@pellam.test", "name": "B", "replyTo": "r@pellam.test"}]}})"));
    ASSERT_TRUE(signIn(kEmail, kPassword));
    ASSERT_TRUE(runUntil([&] { return mainUIShown(); }));
    std::map<std::string, std::pair<std::string, std::string>> froms;
    for (const auto& d : delegate_->currentAccount()->disposableEmails())
        froms[d->email().value_or("")] = {d->fromName().value_or("<none>"), d->replyTo().value_or("")};
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"a@pellam.test", {"<none>", "a@pellam.test"}}, {"b@pellam.test", {"B", "r@pellam.test"}}};
    EXPECT_EQ(froms, expected);
}

class LoginSaveFailureTest : public LoginFlowTest {
  protected:
    // The disk hooks are installed before the base fixture sets anything up, so that they are
    // already there when the test begins to use the store.
    void SetUp() override {
        DiskFaults::install();
        LoginFlowTest::SetUp();
    }
};

TEST_F(LoginSaveFailureTest, AnAccountThatCannotBeSavedEndsTheSignInAndLeavesTheSessionsUser) {
    showSignIn();
    {
        // The scope bounds the full disk to this block. The second attempt below needs the store
        // to accept writes again.
        DiskFaultScope scope;
        DiskFaults::fillStore();
        // An alias is used so that the name signed in with and the primary address differ; with
        // the primary address the session check at the end of the block could not tell which of
        // them was kept.
        ASSERT_TRUE(signIn("alex.doe@pellam.test", kPassword));
        EXPECT_EQ(alertMessage(), localized("kZPLoginErrorMessageGeneral"));
        EXPECT_FALSE(screen()->activityIndicatorView().isAnimating()) << "the spinner ran on";
        EXPECT_TRUE(screen()->loginButton().isEnabled());
        EXPECT_FALSE(delegate_->currentAccount());
        // The session keeps the name signed in with: no record exists under
        // the primary address the reply named.
        EXPECT_EQ(sessionManager_->currentAccount()->userID(), "alex.doe@pellam.test");
    }
    dismissAlert();
    // Nothing of the failed attempt lingers to be saved later; the next
    // attempt succeeds.
    ASSERT_TRUE(signIn("alex.doe@pellam.test", kPassword));
    ASSERT_TRUE(runUntil([&] { return mainUIShown(); }));
    // Now that the record could be saved, the session moves from the alias to the primary address,
    // the step the failed attempt had to leave undone.
    EXPECT_EQ(sessionManager_->currentAccount()->userID(), kEmail);
}

// ---- one sign-in at a time -------------------------------------------------------------------------

TEST_F(LoginFlowTest, TapsWhileASignInRunsSendNothingMore) {
    showSignIn();
    struct Case {
        const char* held;  // the request the sign-in waits on while the user taps
    };
    // These are the two requests a sign-in makes, in this order. Holding each in turn puts the
    // extra taps once before the password is accepted and once after.
    const Case cases[] = {{"pwtoken_get"}, {"GetUserInfo"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        // The first round ends signed in, so the second has to log out before there is a sign-in
        // screen to tap.
        if (delegate_->currentAccount()) {
            delegate_->logoutCurrentUserAndShowLoginScreen();
            ASSERT_TRUE(runUntil([&] { return screen() != nullptr; }));
        }
        service_->clearRecords();
        service_->injectFault(c.held, Fault::held());
        enter(kEmail, kPassword);
        driver_->tap(screen()->loginButton());
        // The sign-in goes on through the main loop: wait while it turns.
        ASSERT_TRUE(runUntil([&] { return service_->requestCount(c.held) >= 1; }));
        // Tries both ways to send: the button, and Return in the password field. Return needs its
        // own check, since it does not depend on the button being enabled.
        driver_->tap(screen()->loginButton());
        screen()->textFieldShouldReturn(screen()->passwordField());
        driver_->drain();
        service_->releaseHeld();
        ASSERT_TRUE(runUntil([&] { return mainUIShown(); }));
        // Lets work still under way finish before counting; a second request sent late would
        // otherwise be missed.
        settleEngine();
        EXPECT_EQ(service_->requests("pwtoken_get").size(), 1u);
        EXPECT_EQ(service_->requests("GetUserInfo").size(), 1u);
    }
}

// ---- the background ----------------------------------------------------------------------------------

TEST_F(LoginFlowTest, GoingToTheBackgroundEmptiesThePasswordAndDisablesTheButton) {
    showSignIn();
    enter(kEmail, kPassword);
    // Shows that the button was enabled beforehand, so that finding it disabled below can be put
    // down to going to the background.
    ASSERT_TRUE(screen()->loginButton().isEnabled());
    ui::Application::sharedApplication().desktopMinimised();
    EXPECT_TRUE(screen()->passwordField().text().empty());
    EXPECT_FALSE(screen()->loginButton().isEnabled());
    EXPECT_EQ(screen()->usernameField().text(), kEmail);
}

// ---- what must not leak ----------------------------------------------------------------------------------

TEST_F(LoginFlowTest, TheUserIsReportedToTheVendorOnlyAfterTheSignInSucceeded) {
    auto& preferences = instrumentation::TavrelReporting::shared().preferences();
    // The preferences are shared by the whole process, so what an earlier test reported is cleared
    // first; otherwise the check below could fail because of it.
    preferences.clearAllCustomData();
    showSignIn();
    ASSERT_TRUE(signIn(kEmail, "wrong-password"));
    // The second failure comes after the password was accepted. That is not yet a successful
    // sign-in, so the user must not be reported at this point either.
    service_->injectFault("GetUserInfo", Fault::nonJson());
    dismissAlert();
    ASSERT_TRUE(signIn(kEmail, kPassword));
    EXPECT_FALSE(preferences.getCustomDataAsSingleEncodedString())
        << "the user reached the vendor unsigned-in";
    EXPECT_TRUE(signedInUsers_.empty());
    dismissAlert();
    ASSERT_TRUE(signIn(kEmail, kPassword));
    ASSERT_TRUE(runUntil([&] { return mainUIShown(); }));
    // Exactly one entry: the two failed attempts added nothing and the successful one is reported
    // once.
    EXPECT_EQ(signedInUsers_, std::vector<std::optional<std::string>>{std::string(kEmail)});
}

TEST_F(LoginFlowTest, ThePasswordIsInNoLogFileAndNoTreeDump) {
    ZPLoggingManager logging(AppHome::logs());
    logging.setup();
    // At trace level the most detailed lines are written too, so a password that shows up only in
    // debugging output is also found.
    log::logger().set_level(spdlog::level::trace);
    // A distinctive string, unlikely to turn up in a log by chance, so finding it means that the
    // typed password got there.
    const std::string wrong = "Wr0ng-Pa55word";
    showSignIn();

    ASSERT_TRUE(signIn(kEmail, wrong));
    dismissAlert();
    // The attempts take different ways through the error handling: a refused password, a lost
    // connection, a locked account and, further down, a transport error handed straight to the
    // screen.
    service_->injectFault("pwtoken_get", Fault::dropConnection());
    ASSERT_TRUE(signIn(kEmail, kPassword));
    dismissAlert();
    service_->injectFault("pwtoken_get", Fault::errorCode(1213));
    ASSERT_TRUE(signIn(kEmail, wrong));
    dismissAlert();
    // A transport error as a platform reports it: the failing address, with
    // the password in its query, in the description and the user info.
    const std::string url = "https://login.pellam.test/config/pwtoken_get?login=alex&passwd=" + wrong;
    session::SessionError transport(Error{"NSURLErrorDomain", -1001, "The request timed out: " + url});
    // The address sits in the user info as well as in the description, so leaving out just one of
    // them would still log the password.
    transport.userInfo = {{"NSErrorFailingURLStringKey", url}, {session::kHttpStatusCodeKey, 504}};
    typeInto(screen()->passwordField(), wrong);
    screen()->loginDidFailWithError(transport);
    driver_->drain();

    // Typed again so that the field holds the password when the tree is dumped; an empty field
    // would pass the check without proving anything.
    typeInto(screen()->passwordField(), wrong);
    const std::string tree = ui::TestDriver::dump(*delegate_->window()).dump();
    EXPECT_EQ(tree.find(wrong), std::string::npos) << "the tree dump shows the password";
    // The dump does reach a secure field. Without this, a dump that left the field out altogether
    // would pass as well.
    EXPECT_NE(tree.find("\"secure\":true"), std::string::npos);

    // Buffered lines have to be in the files before these are read back, or the search would miss
    // the latest ones.
    log::logger().flush();
    std::string logged;
    // Reads the log files the manager lists, not just the newest, and joins them into one text for
    // the searches below.
    for (const auto& file : logging.sortedLogFilePaths()) {
        std::ifstream in(file, std::ios::binary);
        logged.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_NE(logged.find("Login error"), std::string::npos) << "nothing was logged: the test reads nothing";
    // What helps to find a problem is still logged: the code from the error and the 504 from its
    // user info, without the description that holds the address.
    EXPECT_NE(logged.find("code -1001, HTTP status 504"), std::string::npos);
    EXPECT_EQ(logged.find(wrong), std::string::npos) << "a log line holds the password";
    // The right password is looked for in the form it takes in a request's query, next to its
    // field name.
    EXPECT_EQ(logged.find(std::string("passwd=") + kPassword), std::string::npos);
}

}  // namespace
}  // namespace pellam::test
