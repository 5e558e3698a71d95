// What the sign-in screen tells the application delegate, and how start-up
// makes that screen. The sign-in screen itself arrives later; until then
// ZPLoginPlaceholderViewController stands in, named as what it is.
#pragma once

#include <functional>
#include <memory>

#include "app/Placeholder/ZPPlaceholderViewController.h"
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

// A plain screen that says the sign-in screen comes here. It keeps its
// delegate as the real screen will.
class ZPLoginPlaceholderViewController : public ZPPlaceholderViewController {
  public:
    explicit ZPLoginPlaceholderViewController(std::weak_ptr<LoginViewDelegate> delegate);
    std::shared_ptr<LoginViewDelegate> delegate() const { return delegate_.lock(); }

  private:
    std::weak_ptr<LoginViewDelegate> delegate_;
};

}  // namespace pellam::app
