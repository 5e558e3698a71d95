// The navigation container every modal screen of the shell comes in. Its
// completion runs once, when the container has disappeared, on phones and
// tablets alike: the list logs its page view again from it after Settings or
// the share mail close, which phones never did while the block ran only on
// tablets.
#pragma once

#include <functional>

#include "platform/ui/NavigationController.h"

namespace pellam::app {

class ZPNavigationController : public ui::NavigationController {
  public:
    using Callback = std::function<void()>;

    explicit ZPNavigationController(ui::ViewControllerPtr root, Callback completion = {});

    // Still stored: not run yet.
    bool hasCallback() const { return static_cast<bool>(callback_); }

  protected:
    void viewDidDisappear(bool animated) override;

  private:
    Callback callback_;
};

}  // namespace pellam::app
