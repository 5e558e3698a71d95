// The sign-in screen: the user name and password of an account of the mail
// service. It completes a bare user name with the default mail domain, signs
// in through the session manager, shows every failure as one message after
// shaking the credential table, sends a locked account to the unlock page,
// and on success asks the mail service for the user's information, stores
// the account record and hands it to its delegate.
//
// One sign-in at a time: taps and Return while one runs (the sign-in, the
// user-information call and the save) are ignored. The password appears in
// no log line; errors are logged by domain, code and HTTP status only.
//
// Everything here runs on the main thread (checked); the user-information
// reply arrives on the web-service callback queue and is handed to the main
// queue before anything reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Login/LoginViewDelegate.h"
#include "app/Login/ZPLoginView.h"
#include "app/Login/ZPWebCaptchaViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Context.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "session/ZSMSessionManager.h"

namespace pellam {
class ZPAccount;
class ZPStopWatch;
}  // namespace pellam
namespace pellam::nerit {
class ZPNeritApiCall;
}

namespace pellam::app {

// Appended, after "@", to a user name that has none.
inline constexpr const char* kZPDefaultMailDomain = "zorvel.com";
inline constexpr const char* kZPLoginStopWatchName = "Login";
// The domain of the errors the user-information step reports.
inline constexpr const char* kZPNeritGetUserInfoErrorDomain = "NeritGetUserInfoError";
inline constexpr const char* kZPGetUserInfoAction = "GetUserInfo";

// Usage events of the sign-in space.
inline constexpr const char* kZPLoginSuccessfulEvent = "loginSuccessful";
inline constexpr const char* kZPLoginFailureEvent = "loginFailure";
inline constexpr const char* kZPForgotPasswordEvent = "forgotPassword";
// The vendor's event for a sign-in attempt.
inline constexpr const char* kZPAuthDeviceEvent = "auth";

// The tablet arrangement's numbers.
inline constexpr double kZPLoginPadColumnWidth = 408;
inline constexpr double kZPLoginPadButtonWidth = 258;
inline constexpr double kZPLoginPadButtonHeight = 48;
inline constexpr double kZPLoginPadFieldFontSize = 18;
inline constexpr const char* kZPLoginPadFieldFontName = "Helvetica Neue";
inline constexpr double kZPLoginKeyboardAnimationDuration = 0.3;
inline constexpr double kZPLoginShakeStepDuration = 0.1;
// How long after appearing the user-name field takes the focus.
inline constexpr double kZPLoginFocusDelay = 1.0;

class ZPLoginViewController : public ui::ViewController,
                              public session::SessionManagerLoginDelegate,
                              public ZPCaptchaViewControllerDelegate,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ui::TextFieldDelegate {
  public:
    // What the screen works with. Members left empty take the process's
    // own: the shared session manager, the usage tracker, the vendor's
    // events, the mail web service's call and the unlock and
    // password-recovery screens. Tests fill in what they watch.
    struct Environment {
        session::SessionManager* sessionManager = nullptr;
        // A usage event in a space.
        std::function<void(const std::string& event, std::uint32_t spaceID)> logEvent;
        std::function<void(std::uint32_t spaceID)> logScreenView;
        // A device-identification event of the vendor.
        std::function<void(const std::string& name)> sendDeviceEvent;
        std::function<std::shared_ptr<nerit::ZPNeritApiCall>()> createApiCall;
    };

    // Views and controllers are shared: the screen is made through this.
    static std::shared_ptr<ZPLoginViewController> create(std::weak_ptr<LoginViewDelegate> delegate);
    static std::shared_ptr<ZPLoginViewController> create(std::weak_ptr<LoginViewDelegate> delegate,
                                                         Environment environment);
    ~ZPLoginViewController() override;

    std::string className() const override { return "ZPLoginViewController"; }

    std::shared_ptr<LoginViewDelegate> delegate() const { return delegate_.lock(); }
    session::SessionManager& sessionManager() const { return *env_.sessionManager; }

    // ---- outlets (once the view has loaded) ------------------------------------------
    const ZPLoginView& outlets() const { return v_; }
    ui::Button& loginButton() const { return *v_.loginButton; }
    ui::Button& forgotPasswordButton() const { return *v_.forgotPasswordButton; }
    ui::ActivityIndicatorView& activityIndicatorView() const { return *v_.activityIndicatorView; }
    ui::TextField& usernameField() const { return *v_.usernameField; }
    ui::TextField& passwordField() const { return *v_.passwordField; }
    ui::TableView& tableView() const { return *v_.tableView; }
    ui::View& movableByKeyboardArea() const { return *v_.movableByKeyboardArea; }
    ui::View& authenticationArea() const { return *v_.authenticationArea; }
    ui::ImageView& envelopeImageView() const { return *v_.envelopeImageView; }
    ui::ImageView& mailLogoImageView() const { return *v_.mailLogoImageView; }
    // The one alert every failure message is shown in.
    const std::shared_ptr<ui::AlertView>& loginFailAlertView() const { return loginFailAlertView_; }
    const std::shared_ptr<ui::GradientLayer>& backgroundLayer() const { return backgroundLayer_; }
    // True from a sign-in's start to its end (the account saved, or a failure).
    bool isSigningIn() const { return signingIn_; }

    // ---- actions ---------------------------------------------------------------------
    void login();
    void forgotPassword();
    void signup() {}
    void signinProblems() {}

    // The user name as sent: with "@" and the default domain when it has no "@".
    static std::string completedUserName(const std::string& userName);
    // The string-table key of the message for an error's code (none: no error).
    static const char* loginErrorMessageKeyForCode(std::optional<long> code);
    // The localized message; logs the error by domain, code and HTTP status.
    static std::string localizedLoginErrorMessageWithError(const std::optional<session::SessionError>& error);
    void setupLoginFailAlertViewWithMessageOnly(const std::string& message);

    // ---- SessionManagerLoginDelegate ----------------------------------------------------
    void loginDidBegin() override {}
    void loginDidSucceed() override;
    void loginDidFailWithError(const session::SessionError& error) override;

    // ---- the shake --------------------------------------------------------------------
    void animationDidStopStepOne();
    void animationDidStopStepTwo();
    void animationDidStopStepThree();
    void animationDidStopStepFour();

    // ---- ZPCaptchaViewControllerDelegate ------------------------------------------------
    void captchaViewControllerDidCancel(ZPWebCaptchaViewController& controller) override;
    void captchaViewControllerDidSucceed(ZPWebCaptchaViewController& controller) override;

    // ---- text ----------------------------------------------------------------------------
    void textDidChange();
    bool textFieldShouldReturn(ui::TextField& field) override;

    // ---- the account set-up after sign-in ---------------------------------------------------
    struct AccountSetup {
        std::shared_ptr<ZPAccount> account;
        // The primary address the session must take as its user id once the
        // record is saved: the user signed in with an alias.
        std::optional<std::string> primaryAddress;
    };
    // Finds or makes the account of the reply's "em" (else of `emailAddress`,
    // the name signed in with) and copies the reply's values onto it, every
    // field checked for its type; inside the context's perform-and-wait, no
    // save. `sessionUserID` is the session's user id now.
    static AccountSetup accountWithEmailAddress(const std::string& emailAddress, const nlohmann::json& reply,
                                                const std::shared_ptr<store::Context>& context,
                                                const std::string& sessionUserID);

    // ---- table, layout, keyboard ----------------------------------------------------------
    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 2; }
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    void setupCell(ui::TableViewCell& cell, ui::IndexPath indexPath);
    void setTapRecognizer();
    void hideKeyboard();
    void keyboardWillShow(const Notification& notification);
    void keyboardDidHide();
    void restoreViewPositions();
    bool isUIAdjusted() const { return uiAdjusted_; }

    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotate() override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;

  protected:
    ZPLoginViewController(std::weak_ptr<LoginViewDelegate> delegate, Environment environment);
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    void dismissCaptcha(bool unlocked);
    void fillEnvironment();
    std::shared_ptr<ZPLoginViewController> self();
    void stopObserving();
    void applyPadArrangement();
    void shakeStep(double dx, std::function<void()> next);
    void getUserInfo(const std::string& userID);
    void userInfoDidArrive(const std::string& userID, const nlohmann::json& reply);
    // The end of a sign-in that failed after the session's part: the general
    // message, as after any failure.
    void failWithoutCode();
    void endSignIn();

    std::weak_ptr<LoginViewDelegate> delegate_;
    Environment env_;
    ZPLoginView v_;

    std::shared_ptr<ui::GradientLayer> backgroundLayer_;
    std::optional<NotificationCenter::Token> backgroundObserver_;
    std::vector<NotificationCenter::Token> textObservers_;
    std::vector<NotificationCenter::Token> keyboardObservers_;
    bool uiAdjusted_ = false;
    bool signingIn_ = false;
    std::shared_ptr<ui::AlertView> loginFailAlertView_;
    std::shared_ptr<ZPStopWatch> swLogin_;
    std::shared_ptr<ui::GestureRecognizer> tapRecognizer_;
};

}  // namespace pellam::app
