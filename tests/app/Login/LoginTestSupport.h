// The sign-in screen as start-up shows it when no session is stored: the
// application delegate launched against the loopback service, its real
// session manager (keychain in memory) behind the screen, and a few ways to
// type, tap and wait as a user would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/AppShellTestSupport.h"
#include "app/Login/ZPLoginViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"

namespace pellam::test {

class LoginScreenTest : public AppShellTest {
  protected:
    // Launches with no session in the idiom, on a screen of that idiom's
    // size (or `screenSize`), and waits until the sign-in screen shows.
    void showSignIn(ui::UserInterfaceIdiom idiom = ui::UserInterfaceIdiom::Phone,
                    std::optional<ui::Size> screenSize = std::nullopt) {
        ui::Device::currentDevice().setUserInterfaceIdiom(idiom);
        ui::Screen::mainScreen().setSize(screenSize);
        launch();
        ASSERT_TRUE(runUntil([&] {
            return screen() && screen()->appearState() == ui::ViewController::AppearState::Appeared;
        })) << "the sign-in screen did not show";
    }

    std::shared_ptr<app::ZPLoginViewController> screen() {
        auto* shown = presented();
        if (!shown) return nullptr;
        return std::dynamic_pointer_cast<app::ZPLoginViewController>(shown->shared_from_this());
    }

    // Replaces a field's text as typing would: through the keys, so the
    // screen hears each change.
    void typeInto(ui::TextField& field, const std::string& text) {
        field.becomeFirstResponder();
        field.setSelectedRange({0, field.text().size()});
        if (text.empty()) {
            driver_->key(ui::KeyPress::Key::Backspace);
        } else {
            driver_->type(text);
        }
    }

    void enter(const std::string& user, const std::string& password) {
        typeInto(screen()->usernameField(), user);
        typeInto(screen()->passwordField(), password);
    }

    // Signs in with what is typed and waits for the attempt's end: the
    // account handed on, or the failure shown (after the shake).
    ::testing::AssertionResult signIn(const std::string& user, const std::string& password) {
        enter(user, password);
        return tapSignInAndWait();
    }

    ::testing::AssertionResult tapSignInAndWait() {
        auto shown = screen();
        driver_->tap(shown->loginButton());
        if (!runUntil([&] { return !shown->isSigningIn(); }))
            return ::testing::AssertionFailure() << "the sign-in did not end";
        driver_->drain();
        return ::testing::AssertionSuccess();
    }

    // The message of the alert on screen, if one shows.
    std::optional<std::string> alertMessage() {
        auto alert = ui::AlertView::visibleAlert();
        if (!alert) return std::nullopt;
        return alert->message();
    }

    // Taps a button of the alert on screen, as the user would.
    void tapAlertButton(int index) {
        ASSERT_TRUE(driver_->tapAlertButton(index)) << "no alert button " << index;
    }

    void dismissAlert() {
        if (auto alert = ui::AlertView::visibleAlert()) {
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
            driver_->drain();
        }
    }

    static std::string localized(const char* key) { return Bundle::main().localizedString(key); }
};

}  // namespace pellam::test
