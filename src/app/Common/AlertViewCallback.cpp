/*
 * Ties an alert's button taps to a block, and builds the Cancel and OK alerts on top of that. The
 * public forms differ only in their titles and in whether OK is destructive; they meet in
 * showCancelOK, which wraps the block in an index test and passes it to showWithCallback. From
 * there a tap goes from the alert to the delegate and on to the block.
 */
#include "app/Common/AlertViewCallback.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

namespace {

constexpr int kOKButtonIndex = 1;

// Cancel (0) and OK (1); the block runs only for OK.
std::shared_ptr<ui::AlertView> showCancelOK(const std::string& title, const std::string& message,
                                            const std::string& okButtonTitle, bool okDestroys,
                                            std::function<void()> okCallback) {
    // The alert starts with an empty delegate, since showWithCallback sets the real one before
    // showing.
    auto alert = std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>{},
                                                 Bundle::main().localizedString(kCancelButtonTitleKey),
                                                 std::vector<std::string>{okButtonTitle});
    // Must come before showWithCallback, which puts the alert on screen.
    if (okDestroys) alert->setDestructiveButtonIndex(kOKButtonIndex);
    // Cancel, or an OK without a block, ends here and does nothing, so a caller may pass an empty
    // function.
    AlertViewCallback::showWithCallback(*alert, [ok = std::move(okCallback)](int buttonIndex) {
        if (buttonIndex == kOKButtonIndex && ok) ok();
    });
    return alert;
}

}  // namespace

std::shared_ptr<ZPAlertViewDelegate> ZPAlertViewDelegate::delegateWithCallback(Callback callback) {
    return std::make_shared<ZPAlertViewDelegate>(std::move(callback));
}

void ZPAlertViewDelegate::clickedButtonAtIndex(ui::AlertView&, int buttonIndex) {
    // Calling an empty std::function would throw, so a delegate made without a block ignores the
    // tap.
    if (callback_) callback_(buttonIndex);
}

void AlertViewCallback::showWithCallback(ui::AlertView& alert, ZPAlertViewDelegate::Callback callback) {
    PELLAM_UI_CHECK_MAIN("AlertViewCallback::showWithCallback");
    // This pointer is the delegate's sole owner until the keeping callback takes it over, so
    // setDelegate has to run before the move, which leaves the pointer null.
    auto delegate = ZPAlertViewDelegate::delegateWithCallback(std::move(callback));
    alert.setDelegate(delegate);
    // The alert holds the delegate through a callback of its own that does
    // nothing but keep it: the alert's delegate is weak, and the tap reaches
    // the block through the delegate, once.
    alert.setClickedCallback([keep = std::move(delegate)](ui::AlertView&, int) {});
    alert.show();
}

std::shared_ptr<ui::AlertView> AlertViewCallback::showAlertViewWithTitle(const std::string& title,
                                                                         const std::string& message,
                                                                         std::function<void()> okCallback) {
    return showAlertViewWithTitle(title, message, Bundle::main().localizedString(kOKKey),
                                  std::move(okCallback));
}

std::shared_ptr<ui::AlertView> AlertViewCallback::showAlertViewWithTitle(const std::string& title,
                                                                         const std::string& message,
                                                                         const std::string& okButtonTitle,
                                                                         std::function<void()> okCallback) {
    return showCancelOK(title, message, okButtonTitle, false, std::move(okCallback));
}

std::shared_ptr<ui::AlertView> AlertViewCallback::showDestructiveAlertViewWithTitle(
    const std::string& title, const std::string& message, std::function<void()> okCallback) {
    return showCancelOK(title, message, Bundle::main().localizedString(kOKKey), true, std::move(okCallback));
}

}  // namespace pellam::app
