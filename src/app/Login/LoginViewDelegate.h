// What the sign-in screen tells the application delegate, and how start-up
// makes that screen.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/ViewController.h"

namespace pellam {
class ZPAccount;
}

namespace pellam::app {

class LoginViewDelegate {
  public:
    virtual ~LoginViewDelegate() = default;
    // On the main thread, after the account record was saved in the
    // main-queue context.
    virtual void loginDidSucceedWithAccount(const std::shared_ptr<ZPAccount>& account) = 0;
};

using ZPLoginViewControllerFactory = std::function<ui::ViewControllerPtr(std::weak_ptr<LoginViewDelegate>)>;

}  // namespace pellam::app
