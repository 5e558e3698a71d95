// What the tablet's detail pane shows while a list loads (state 0) or when
// there is nothing to show: no message (1) or no contact (2).
#pragma once

#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

namespace pellam::app {

inline constexpr const char* kZPEmptyDetailsImageName = "empty-message-details~iPad";

class ZPIPadEmptyListViewController : public ui::ViewController {
  public:
    enum State : long { Loading = 0, NoMessage = 1, NoContact = 2 };

    explicit ZPIPadEmptyListViewController(long state = Loading) : currentState_(state) {}
    std::string className() const override { return "ZPIPadEmptyListViewController"; }

    long currentState() const { return currentState_; }
    // Any other value is stored but changes nothing on screen.
    void setState(long state);

    const std::shared_ptr<ui::ImageView>& emptyMessageDetailsView() const { return picture_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicatorView() const { return spinner_; }

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

  private:
    void refresh();

    long currentState_;
    std::shared_ptr<ui::ImageView> picture_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
};

}  // namespace pellam::app
