/*
 * Runs the sign-in screen from typed credentials to a saved account. login hands the name and
 * password to the session manager; on success the user's information is fetched, checked on the
 * main thread and stored, and only then is the delegate told. Failures meet in
 * loginDidFailWithError, which either leads to the unlock page or shakes the table and shows an
 * alert. signingIn_ spans this whole course and blocks a second attempt, so each way out has to
 * clear it. Observers live only while the screen shows.
 */
#include "app/Login/ZPLoginViewController.h"

#include <utility>

#include "Common/ZPStopWatch.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "NERIT/ZPNeritApiCall.h"
#include "app/Common/AlertViewCallback.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Login/ZPForgotPasswordViewController.h"
#include "app/Login/ZPMakerPages.h"
#include "app/Tracking/ZPTracker.h"
#include "app/ZPAppDelegate.h"
#include "mobile_instrumentation/TavrelReporting.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"

namespace pellam::app {

namespace {

using nlohmann::json;

// Cuts blanks, tabs and line ends at both ends and keeps those inside. Text of blanks alone gives
// an empty string, which login treats as no name.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

// ---- making it ---------------------------------------------------------------------------

std::shared_ptr<ZPLoginViewController> ZPLoginViewController::create(
    std::weak_ptr<LoginViewDelegate> delegate) {
    return create(std::move(delegate), Environment{});
}

std::shared_ptr<ZPLoginViewController> ZPLoginViewController::create(
    std::weak_ptr<LoginViewDelegate> delegate, Environment environment) {
    return std::shared_ptr<ZPLoginViewController>(
        new ZPLoginViewController(std::move(delegate), std::move(environment)));
}

ZPLoginViewController::ZPLoginViewController(std::weak_ptr<LoginViewDelegate> delegate,
                                             Environment environment)
    : delegate_(std::move(delegate)), env_(std::move(environment)) {
    // Must come before any use of env_: the rest of the class calls its functions without testing
    // them.
    fillEnvironment();
    setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
}

// The screen may go without a last disappearance, so the observers are removed here as well. The
// alert does not exist if the view was never loaded.
ZPLoginViewController::~ZPLoginViewController() {
    stopObserving();
    if (loginFailAlertView_) loginFailAlertView_->setDelegate({});
}

// Fills only what the caller left empty, so a caller can replace a single service and keep the
// shared ones for the rest.
void ZPLoginViewController::fillEnvironment() {
    if (!env_.sessionManager) env_.sessionManager = &session::ZSMSessionManager::sharedInstance();
    if (!env_.logEvent)
        env_.logEvent = [](const std::string& event, std::uint32_t spaceID) {
            ZPTracker::sharedInstance().logEvent(event, spaceID);
        };
    if (!env_.logScreenView)
        env_.logScreenView = [](std::uint32_t spaceID) {
            ZPTracker::sharedInstance().logScreenViewWithSpaceID(spaceID);
        };
    if (!env_.sendDeviceEvent)
        env_.sendDeviceEvent = [](const std::string& name) {
            instrumentation::TavrelReporting::shared().send(name);
        };
    if (!env_.createApiCall) env_.createApiCall = [] { return nerit::ZPNeritApiCall::createApiCall(); };
}

// Works only while a shared pointer owns the screen, which is why create returns one. Calling it
// from the constructor or destructor would throw.
std::shared_ptr<ZPLoginViewController> ZPLoginViewController::self() {
    return std::static_pointer_cast<ZPLoginViewController>(shared_from_this());
}

// ---- the view's life ------------------------------------------------------------------------

void ZPLoginViewController::loadView() {
    v_ = ZPLoginView::load(ui::Device::currentDevice().idiom());
    // The view takes the interface's size at once, as the screen it fills
    // has it: the tablet's arrangement and the background, made before the
    // view is on screen, go by its width and bounds.
    const ui::Rect frame = ui::Screen::mainScreen().applicationFrame();
    // In landscape the two sides are swapped: an application frame of 768 by 1004 gives a view of
    // 1004 by 768.
    const ui::Size size = ui::isLandscape(ui::Application::sharedApplication().statusBarOrientation())
                              ? ui::Size{frame.height(), frame.width()}
                              : ui::Size{frame.width(), frame.height()};
    v_.view->setFrame({0, 0, size.width, size.height});
    // The handlers capture a plain this. The screen owns the buttons through v_, so a shared
    // pointer in a handler would keep the screen alive for ever.
    v_.loginButton->addTarget(this, "login:", ui::ControlEventTouchUpInside,
                              [this](ui::Control&) { login(); });
    v_.forgotPasswordButton->addTarget(this, "forgotPassword:", ui::ControlEventTouchUpInside,
                                       [this](ui::Control&) { forgotPassword(); });
    setView(v_.view);
}

void ZPLoginViewController::viewDidLoad() {
    auto& table = tableView();
    table.setDataSource(this);
    table.setDelegate(this);
    table.layer().setCornerRadius(2);
    table.layer().setBorderWidth(1);
    table.layer().setBorderColor(ui::Color{216 / 255.0, 212 / 255.0, 217 / 255.0, 1});
    table.setScrollEnabled(false);
    setTapRecognizer();

    // One alert serves the failures that have only a message to show;
    // setupLoginFailAlertViewWithMessageOnly changes its text each time before it is shown.
    loginFailAlertView_ = std::make_shared<ui::AlertView>(
        std::string(), std::string(), std::weak_ptr<ui::AlertViewDelegate>(), localized(kOKKey));
    // Both fields start out empty; textDidChange enables the button once each has text.
    loginButton().setEnabled(false);
    loginButton().setTitle(localized("kLoginButtonText"), ui::ControlStateNormal);
    forgotPasswordButton().setTitle(localized("kForgotPasswordText"), ui::ControlStateNormal);
    ZPGraphicManip::drawRoundedCornerOnView(loginButton(), 2);
    ZPGraphicManip::drawRoundedCornerOnView(forgotPasswordButton(), 2);
    usernameField().setTextColor(ui::Color::black());
    passwordField().setTextColor(ui::Color::black());
    usernameField().setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self()));
    passwordField().setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self()));
}

void ZPLoginViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The layer is made at the first appearance and kept, so later ones do not stack up more of
    // them. Its frame is set at each appearance, because the view's size may have changed in
    // between.
    if (!backgroundLayer_) {
        backgroundLayer_ = std::make_shared<ui::GradientLayer>();
        const ui::Color tint{250 / 255.0, 250 / 255.0, 252 / 255.0, 1};
        backgroundLayer_->setColors({tint, tint});
        view()->layer().insertSublayerAtIndex(backgroundLayer_, 0);
    }
    backgroundLayer_->setFrame(view()->bounds());
    // The tablet arrangement is applied once; uiAdjusted_ keeps a return from another screen from
    // applying it again.
    if (ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad && !uiAdjusted_) {
        applyPadArrangement();
        uiAdjusted_ = true;
    }

    // Observers are added at every appearance and removed at every
    // disappearance (the unlock and password-recovery screens come and go
    // over this one), so each is there exactly once while it shows.
    std::weak_ptr<ZPLoginViewController> weak = self();
    auto& centre = NotificationCenter::defaultCenter();
    // The test for existing tokens keeps a repeated call from adding a second set. Each observer
    // is bound to one of the two fields, so text typed elsewhere does not reach this screen.
    if (textObservers_.empty()) {
        for (const auto* field : {&usernameField(), &passwordField()})
            textObservers_.push_back(centre.addObserver(ui::kTextFieldTextDidChangeNotification, field,
                                                        [weak](const Notification&) {
                                                            if (auto screen = weak.lock())
                                                                screen->textDidChange();
                                                        }));
    }
    if (!backgroundObserver_) {
        backgroundObserver_ = centre.addObserver(kApplicationDidEnterBackgroundNotificationName, nullptr,
                                                 [weak](const Notification&) {
                                                     auto screen = weak.lock();
                                                     if (!screen) return;
                                                     // The password does not stay in the field while the
                                                     // application is in the background; the user name
                                                     // does. With one field empty the button has to go
                                                     // off too.
                                                     screen->passwordField().setText(std::string());
                                                     screen->loginButton().setEnabled(false);
                                                 });
    }
    // By the time the delay is over the screen may be gone, covered or already in use, hence the
    // checks: it needs a window, and a field that already has the focus keeps it. The weak pointer
    // lets the screen go while the block waits.
    dispatch::Queue::main()->after(
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(kZPLoginFocusDelay)),
        [weak] {
            auto screen = weak.lock();
            if (!screen || !screen->isViewLoaded() || !screen->view()->window()) return;
            if (!screen->usernameField().isFirstResponder() && !screen->passwordField().isFirstResponder())
                screen->usernameField().becomeFirstResponder();
        });
}

void ZPLoginViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Logged at each appearance, so it stands before the early return for observers that are
    // already there.
    env_.logScreenView(kZPSpaceIDSignIn);
    if (!keyboardObservers_.empty()) return;
    std::weak_ptr<ZPLoginViewController> weak = self();
    auto& centre = NotificationCenter::defaultCenter();
    keyboardObservers_.push_back(
        centre.addObserver(ui::kKeyboardWillShowNotification, nullptr, [weak](const Notification& n) {
            if (auto screen = weak.lock()) screen->keyboardWillShow(n);
        }));
    keyboardObservers_.push_back(
        centre.addObserver(ui::kKeyboardDidHideNotification, nullptr, [weak](const Notification&) {
            if (auto screen = weak.lock()) screen->keyboardDidHide();
        }));
}

void ZPLoginViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    stopObserving();
}

// Can be called any number of times: the lists are emptied and the optional is reset, so a second
// call finds nothing to remove. The empty containers are also what tells the next appearance to
// add the observers again.
void ZPLoginViewController::stopObserving() {
    auto& centre = NotificationCenter::defaultCenter();
    for (const auto token : keyboardObservers_) centre.removeObserver(token);
    keyboardObservers_.clear();
    for (const auto token : textObservers_) centre.removeObserver(token);
    textObservers_.clear();
    if (backgroundObserver_) centre.removeObserver(*backgroundObserver_);
    backgroundObserver_.reset();
}

// ---- text ---------------------------------------------------------------------------------

void ZPLoginViewController::textDidChange() {
    // A name made of blanks counts as text here and enables the button; login trims it and answers
    // with the alert.
    loginButton().setEnabled(!usernameField().text().empty() && !passwordField().text().empty());
}

// The return key reaches login without passing the button, so a disabled button does not stop it.
// That is why login tests for empty fields itself.
bool ZPLoginViewController::textFieldShouldReturn(ui::TextField& field) {
    if (&field == &usernameField()) {
        passwordField().becomeFirstResponder();
    } else if (&field == &passwordField()) {
        login();
    }
    return true;
}

// ---- sign-in ------------------------------------------------------------------------------

std::string ZPLoginViewController::completedUserName(const std::string& userName) {
    // A name that already has an @ goes through unchanged; a bare "ann" becomes "ann@" followed by
    // kZPDefaultMailDomain. The caller has to trim first and rule out an empty name.
    if (userName.find('@') != std::string::npos) return userName;
    return userName + "@" + kZPDefaultMailDomain;
}

void ZPLoginViewController::login() {
    PELLAM_UI_CHECK_MAIN("the sign-in");
    // A second tap would start a second sign-in behind the first, or, once
    // the session has answered, a second user-information call and save.
    if (signingIn_) {
        LOG_INFO("A sign-in is under way; the tap is ignored");
        return;
    }
    swLogin_ = std::make_shared<ZPStopWatch>(kZPLoginStopWatchName);
    // Blanks round the name are never part of it; a name of blanks alone is
    // no name, and must not go out as "@" and the domain.
    const std::string typed = trimmed(usernameField().text());
    // The password is taken as typed, since blanks may belong to it.
    const std::string& password = passwordField().text();
    if (typed.empty() || password.empty()) {
        // Nothing was sent yet, so neither the flag nor the spinner is on and the alert can show
        // at once. The failure event is logged here too, inside the setup call.
        setupLoginFailAlertViewWithMessageOnly(localized("kIncorrectLoginCredentials"));
        loginFailAlertView_->show();
        return;
    }
    const std::string userName = completedUserName(typed);
    // Set before the session is called, so that an answer that comes straight away finds the
    // attempt marked and can end it. The answer arrives in loginDidSucceed or
    // loginDidFailWithError.
    signingIn_ = true;
    activityIndicatorView().startAnimating();
    env_.sendDeviceEvent(kZPAuthDeviceEvent);
    sessionManager().loginWithDelegate(std::static_pointer_cast<session::SessionManagerLoginDelegate>(self()),
                                       userName, password);
}

// Logs the failure and sets the text but does not show the alert: login shows it at once, while a
// refused sign-in shows it after the shake.
void ZPLoginViewController::setupLoginFailAlertViewWithMessageOnly(const std::string& message) {
    env_.logEvent(kZPLoginFailureEvent, kZPSpaceIDSignIn);
    loginFailAlertView_->setMessage(message);
}

// Several codes share one message, as 1212, 1235, 2000 and 2001 do. A missing code counts as 0,
// which like any code not listed gives the general message.
const char* ZPLoginViewController::loginErrorMessageKeyForCode(std::optional<long> code) {
    switch (code.value_or(0)) {
        case 1212:
        case 1235:
        case 2000:
        case 2001:
            return "kZPLoginErrorMessageInvalidCredentials";
        case 1213:
        case 1214:
            return "kZPLoginErrorMessageAccountInAntibotState";
        case 1218:
            return "kZPLoginErrorMessageAccountInLockedState";
        case 1219:
            return "kZPLoginErrorMessageInvalidChallenge";
        case 1221:
            return "kZPLoginErrorMessageSpecialHandlingNeeded";
        case 1236:
            return "kZPLoginErrorMessageErrorCode1236";
        case 1238:
            return "kZPLoginErrorMessageUnderageAccount";
        default:
            return "kZPLoginErrorMessageGeneral";
    }
}

std::string ZPLoginViewController::localizedLoginErrorMessageWithError(
    const std::optional<session::SessionError>& error) {
    // Domain, code and HTTP status say what went wrong. The description and
    // the rest of a transport error may carry the request's address, and
    // the sign-in request's address carries the password.
    if (error) {
        const auto status = error->httpStatusCode();
        LOG_ERROR("Login error: domain {}, code {}, HTTP status {}", error->domain, error->code,
                  status ? std::to_string(*status) : std::string("none"));
    } else {
        LOG_ERROR("Login error: none given");
    }
    return localized(loginErrorMessageKeyForCode(error ? std::optional<long>(error->code) : std::nullopt));
}

// Takes failures from the session as well as those found in the user-information reply, so both
// get the same messages and the same ending.
void ZPLoginViewController::loginDidFailWithError(const session::SessionError& error) {
    PELLAM_UI_CHECK_MAIN("the sign-in");
    if (swLogin_) swLogin_->tick();
    activityIndicatorView().stopAnimating();
    // These two codes take their own way: no shake and no failure alert, but a prompt whose button
    // opens the unlock page. The flag is cleared at once, because the step that normally clears it
    // is not reached.
    if (error.code == 1213 || error.code == 1214) {
        LOG_ERROR("Login error: domain {}, code {}: the account must be unlocked", error.domain, error.code);
        signingIn_ = false;
        std::weak_ptr<ZPLoginViewController> weak = self();
        AlertViewCallback::showAlertViewWithTitle(
            std::string(), localized("kZPLoginAlertViewMessageAccountLocked"), localized("kContinue"),
            [weak] {
                auto screen = weak.lock();
                if (!screen) return;
                auto captcha = std::make_shared<ZPWebCaptchaViewController>();
                captcha->setDelegate(std::static_pointer_cast<ZPCaptchaViewControllerDelegate>(screen));
                screen->presentViewController(std::make_shared<ui::NavigationController>(captcha), true);
            });
        return;
    }
    // The text is set now and shown only after the shake. signingIn_ stays set until then, so a
    // tap during the animation starts nothing.
    setupLoginFailAlertViewWithMessageOnly(localizedLoginErrorMessageWithError(error));
    // The five steps add up to zero, -2 + 4 - 3 + 2 - 1, so the table ends where it began: from x
    // = 16 it goes to 14, 18, 15, 17 and back to 16. Changing one step means balancing another.
    shakeStep(-2, [this] { animationDidStopStepOne(); });
}

// ---- the shake ------------------------------------------------------------------------------

void ZPLoginViewController::shakeStep(double dx, std::function<void()> next) {
    // Moves the table by dx from where it now stands, then runs the next step if the screen still
    // exists. The finished flag is ignored on purpose of the chain: an interrupted animation must
    // still lead on to the step that shows the alert and clears signingIn_.
    std::weak_ptr<ZPLoginViewController> weak = self();
    ui::View::animateWithDuration(
        kZPLoginShakeStepDuration, 0, 0,
        [this, dx] {
            ui::Rect frame = tableView().frame();
            frame.origin.x += dx;
            tableView().setFrame(frame);
        },
        [weak, next = std::move(next)](bool) {
            if (weak.lock()) next();
        });
}

void ZPLoginViewController::animationDidStopStepOne() {
    shakeStep(4, [this] { animationDidStopStepTwo(); });
}

void ZPLoginViewController::animationDidStopStepTwo() {
    shakeStep(-3, [this] { animationDidStopStepThree(); });
}

void ZPLoginViewController::animationDidStopStepThree() {
    shakeStep(2, [this] { animationDidStopStepFour(); });
}

// The last move ends the attempt: the alert appears, the button is enabled and a new sign-in is
// allowed.
void ZPLoginViewController::animationDidStopStepFour() {
    shakeStep(-1, [this] {
        loginFailAlertView_->show();
        loginButton().setEnabled(true);
        signingIn_ = false;
    });
}

// ---- success: the user's information and the account --------------------------------------

void ZPLoginViewController::loginDidSucceed() {
    PELLAM_UI_CHECK_MAIN("the sign-in");
    // Times the session's answer alone. The spinner and signingIn_ stay on, because the user's
    // information is still to be fetched.
    if (swLogin_) swLogin_->tick();
    const auto account = sessionManager().currentAccount();
    // Without a current account the user ID goes on as an empty string.
    getUserInfo(account ? account->userID() : std::string());
}

void ZPLoginViewController::getUserInfo(const std::string& userID) {
    std::weak_ptr<ZPLoginViewController> weak = self();
    env_.createApiCall()->invokeAction(kZPGetUserInfoAction, json::object(),
                                       [weak, userID](const json& reply) {
                                           // The reply is copied and handed to the main queue,
                                           // since userInfoDidArrive touches views and the
                                           // main-thread check there must hold. If the screen has
                                           // gone by then, the reply is dropped.
                                           dispatch::Queue::main()->async([weak, userID, reply] {
                                               if (auto screen = weak.lock())
                                                   screen->userInfoDidArrive(userID, reply);
                                           });
                                       });
}

void ZPLoginViewController::userInfoDidArrive(const std::string& userID, const json& reply) {
    PELLAM_UI_CHECK_MAIN("the sign-in");
    // Only an envelope that says success and carries the user's data sets
    // the account up; anything else (a page that is not JSON, a reply cut
    // short, an error code of the wrong type) is a failed sign-in.
    if (!reply.is_object()) {
        LOG_ERROR("The GetUserInfo reply is not a JSON object");
        failWithoutCode();
        return;
    }
    // The code may be absent; when present it must be a whole number. Reading a string as long
    // would throw, and 1.5 would quietly become 1.
    if (const auto code = reply.find("errorCode"); code != reply.end()) {
        if (!code->is_number_integer()) {
            LOG_ERROR("The GetUserInfo reply's errorCode is not an integer");
            failWithoutCode();
            return;
        }
        if (const auto value = code->get<long>(); value != 0) {
            LOG_ERROR("Error #{} returned from Nerit during GetUserInfo", value);
            // The server's code is passed on, so it goes through the same table as a session
            // error: 1236 picks that code's message, and 1213 leads to the unlock page.
            loginDidFailWithError(Error{kZPNeritGetUserInfoErrorDomain, value,
                                        localized("kLoginFailureMessageServerSideIssue")});
            return;
        }
    }
    if (const auto data = reply.find("data"); data == reply.end() || !data->is_object()) {
        LOG_ERROR("No data in GetUserInfo response");
        failWithoutCode();
        return;
    }

    const auto context = zorvel_managedObjectContext();
    const auto setup = accountWithEmailAddress(userID, reply, context, userID);
    // The record must be saved before the session's account changes and before the delegate hears
    // of it, since LoginViewDelegate promises a saved account.
    if (auto saved = context->save(); !saved) {
        LOG_ERROR("Failed to save updated account for email address {}: {}", userID,
                  saved.error().description);
        // Nothing of the half-made account may reach a later save.
        context->rollback();
        failWithoutCode();
        return;
    }
    // The session takes the primary address only now: had the save failed,
    // the next launch would look for an account record under an address
    // that has none.
    if (setup.primaryAddress) {
        // The session's account is fetched afresh and may be null; then there is nothing to
        // update. The new ID is set and the account put back before saveAccountInfo, so that what
        // is saved carries the primary address.
        if (auto account = sessionManager().currentAccount()) {
            account->setUserID(*setup.primaryAddress);
            sessionManager().setCurrentAccount(std::move(account));
            sessionManager().saveAccountInfo();
        }
    }
    endSignIn();
    env_.logEvent(kZPLoginSuccessfulEvent, kZPSpaceIDSignIn);
    // Comes last, after the spinner and flag are reset, because the delegate may replace this
    // screen in answer. A delegate that no longer exists is passed over.
    if (auto delegate = delegate_.lock()) delegate->loginDidSucceedWithAccount(setup.account);
}

// Code 0 matches no listed case, so the alert shows the general message; its wording comes from
// the code and not from the text given here.
void ZPLoginViewController::failWithoutCode() {
    loginDidFailWithError(
        Error{kZPNeritGetUserInfoErrorDomain, 0, localized("kLoginFailureMessageServerSideIssue")});
}

// Ends a successful attempt. A failed one stops the spinner in loginDidFailWithError and clears
// the flag there or at the end of the shake.
void ZPLoginViewController::endSignIn() {
    activityIndicatorView().stopAnimating();
    signingIn_ = false;
}

// ---- the unlock page and password recovery ---------------------------------------------------

// Either way the unlock page goes and the password is typed again.
void ZPLoginViewController::dismissCaptcha(bool unlocked) {
    // The rest waits until the unlock page has gone, so that the alert and the keyboard belong to
    // this screen again.
    std::weak_ptr<ZPLoginViewController> weak = self();
    dismissViewControllerAnimated(true, [weak, unlocked] {
        auto screen = weak.lock();
        if (!screen) return;
        screen->passwordField().setText(std::string());
        // Called by hand so that the button goes off with the emptied password, without relying on
        // a notification for text set in code.
        screen->textDidChange();
        if (unlocked) {
            auto alert = std::make_shared<ui::AlertView>(
                std::string(), localized("kZPLoginAlertViewMessageAccountUnlocked"),
                std::weak_ptr<ui::AlertViewDelegate>(), localized(kOKKey));
            alert->show();
        }
        screen->passwordField().becomeFirstResponder();
    });
}

void ZPLoginViewController::captchaViewControllerDidCancel(ZPWebCaptchaViewController&) {
    dismissCaptcha(false);
}

void ZPLoginViewController::captchaViewControllerDidSucceed(ZPWebCaptchaViewController&) {
    dismissCaptcha(true);
}

void ZPLoginViewController::forgotPassword() {
    // Where the page is: the shipped address, or the test service's.
    auto screen = ZPForgotPasswordViewController::create(ZPMakerPages::current().forgotPasswordURL,
                                                         localized("kForgotPasswordTitle"),
                                                         localized("kErrorOpeningForgotPasswordPage"));
    // The recovery page comes up over this screen and closes itself once it heads for the home
    // page; nothing is reported back here.
    presentViewController(screen, true);
    env_.logEvent(kZPForgotPasswordEvent, kZPSpaceIDSignIn);
}

}  // namespace pellam::app
