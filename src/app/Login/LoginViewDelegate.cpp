/*
 * Builds the placeholder sign-in screen with fixed texts and keeps its delegate by weak pointer
 * only.
 */
#include "app/Login/LoginViewDelegate.h"

namespace pellam::app {

ZPLoginPlaceholderViewController::ZPLoginPlaceholderViewController(std::weak_ptr<LoginViewDelegate> delegate)
    : ZPPlaceholderViewController("Sign in", "The sign-in screen comes here."),
      delegate_(std::move(delegate)) {}

}  // namespace pellam::app
