// Alerts whose tapped button reaches a block. The delegate object that holds
// the block belongs to the alert, so it lives exactly as long as the alert:
// code that shows an alert and lets go of it still hears the tap.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/AlertView.h"

namespace pellam::app {

inline constexpr const char* kCancelButtonTitleKey = "kCancelButtonTitle";
inline constexpr const char* kOKKey = "kOK";

class ZPAlertViewDelegate : public ui::AlertViewDelegate {
  public:
    using Callback = std::function<void(int buttonIndex)>;

    static std::shared_ptr<ZPAlertViewDelegate> delegateWithCallback(Callback callback);
    explicit ZPAlertViewDelegate(Callback callback) : callback_(std::move(callback)) {}

    // Calls the block with the index; nothing without a block.
    void clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

  private:
    Callback callback_;
};

struct AlertViewCallback {
    // Makes a delegate with the block, hands it to the alert to keep, and
    // shows the alert.
    static void showWithCallback(ui::AlertView& alert, ZPAlertViewDelegate::Callback callback);

    // An alert with a cancel button (index 0) and an OK button (index 1);
    // the block runs only for OK. Returns the alert shown.
    static std::shared_ptr<ui::AlertView> showAlertViewWithTitle(const std::string& title,
                                                                 const std::string& message,
                                                                 std::function<void()> okCallback);
    // The same with the given title on the OK button.
    static std::shared_ptr<ui::AlertView> showAlertViewWithTitle(const std::string& title,
                                                                 const std::string& message,
                                                                 const std::string& okButtonTitle,
                                                                 std::function<void()> okCallback);
    // The first form for an OK that deletes: OK is drawn as destructive and
    // Cancel stays the default, the button Return presses.
    static std::shared_ptr<ui::AlertView> showDestructiveAlertViewWithTitle(const std::string& title,
                                                                            const std::string& message,
                                                                            std::function<void()> okCallback);
};

}  // namespace pellam::app
