// The sign-in screen's views, built in code with the outlets the screen
// works with: the envelope above everything, and the area that slides up
// out of the keyboard's way, which holds the mail logo and the
// authentication area (the two-row credential table, the sign-in button
// with its spinner, the forgot-password button). The two fields are made
// here and go into the table's cells when the table asks for them.
//
// Two variants, as an interface file has one for each kind of device: the
// phone's positions on a 320 by 548 point view, and the tablet's, whose
// credential column is 408 points wide on a 768 by 1004 point view; the
// screen then moves and sizes the tablet's views itself once it appears.
// Everything keeps centred when the view changes width.
#pragma once

#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace pellam::app {

inline constexpr const char* kZPLoginViewNibName = "ZPLoginView";

// The images the interface shows before the screen changes any.
inline constexpr const char* kZPLoginEnvelopeImageName = "signin-envelope";
inline constexpr const char* kZPLoginMailLogoImageName = "signin-zorvelmail";
inline constexpr const char* kZPLoginButtonImageName = "btn-sign-in-active";
inline constexpr const char* kZPLoginButtonDisabledImageName = "btn-sign-in";

struct ZPLoginView {
    ui::ViewPtr view;
    std::shared_ptr<ui::ImageView> envelopeImageView;
    std::shared_ptr<ui::View> movableByKeyboardArea;
    std::shared_ptr<ui::ImageView> mailLogoImageView;
    std::shared_ptr<ui::View> authenticationArea;
    std::shared_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::Button> loginButton;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicatorView;
    std::shared_ptr<ui::Button> forgotPasswordButton;
    std::shared_ptr<ui::TextField> usernameField;
    std::shared_ptr<ui::TextField> passwordField;

    // The sizes the positions are given for.
    static constexpr ui::Size kPhoneDesignSize{320, 548};
    static constexpr ui::Size kPadDesignSize{768, 1004};

    static ZPLoginView load(ui::UserInterfaceIdiom idiom);
};

}  // namespace pellam::app
