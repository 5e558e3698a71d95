// An alert: a title, a message and buttons in a box in the middle of the
// screen, over a dimmed interface, in a window in front of every other.
// Buttons are numbered as the platform numbers them: the cancel button
// given at creation is 0 and the others follow from 1; added buttons come
// after. One alert shows at a time: one shown while another is up waits in
// the queue until the one before it has gone.
//
// The delegate is held weakly. A callback set on the alert belongs to it and
// lives exactly as long as the alert: code that shows an alert and forgets it
// still hears the tap.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AlertBase.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace pellam::ui {

class AlertView;

// The platform's values.
enum class AlertViewStyle { Default = 0, PlainTextInput = 2 };

class AlertViewDelegate {
  public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void willDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void didDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
};

class AlertView : public AlertBase {
  public:
    AlertView();
    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
              std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles = {});
    ~AlertView() override;

    std::string className() const override { return "AlertView"; }

    const std::string& message() const { return message_; }
    // May change while the alert shows; it is laid out again.
    void setMessage(std::string message);

    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // Told of a tapped button right after the delegate's clickedButtonAtIndex.
    using ClickedCallback = std::function<void(AlertView&, int buttonIndex)>;
    void setClickedCallback(ClickedCallback callback) { clicked_ = std::move(callback); }

    AlertViewStyle alertViewStyle() const { return style_; }
    // The plain-text-input style adds a text field under the message; it
    // takes the keyboard when the alert shows, and the box rises above the
    // keyboard.
    void setAlertViewStyle(AlertViewStyle style);
    // The style's text field (index 0); null for any other index or style.
    TextField* textFieldAtIndex(int index) const;

    // Shows it, or queues it behind the alert on screen. Showing an alert
    // that is shown or queued does nothing; one shown again while it goes
    // comes back after.
    void show();

    // The alert on screen, if any.
    static std::shared_ptr<AlertView> visibleAlert();
    // The alerts shown and waiting, the one on screen first.
    static std::vector<std::shared_ptr<AlertView>> queuedAlerts();

    // The first button other than the cancel button, destructive or not, as
    // the platform's alerts count them; -1 when there is none.
    int firstOtherButtonIndex() const override;
    // Its first button that neither cancels nor is destructive, else the
    // cancel button: where the other button deletes, resets or signs out
    // (setDestructiveButtonIndex), Cancel is the default and Return
    // cancels. So it is where the cancel button is made the default.
    int defaultButtonIndex() const override;
    // Makes Cancel the default for a question the person did not start (a
    // page asked it): Return then cancels, and the other button, drawn
    // plain, needs a deliberate press.
    void setCancelIsDefault(bool cancelIsDefault);
    bool cancelIsDefault() const { return cancelIsDefault_; }

    void dumpProperties(nlohmann::json& entry) const override;

  protected:
    void tellClicked(int buttonIndex) override;
    void tellWillDismiss(int buttonIndex) override;
    void tellDidDismiss(int buttonIndex) override;
    void layoutInWindow(AlertWindow& window) override;
    void didPresent() override;
    void animateIn(AlertWindow& window) override;
    void animateOut(AlertWindow& window, std::function<void()> done) override;
    void leaveQueue() override;
    void afterDismissal() override;

  private:
    friend void discardAlertsAndActionSheets();
    static void presentNext();
    void makeContent();

    std::string message_;
    std::weak_ptr<AlertViewDelegate> delegate_;
    ClickedCallback clicked_;
    AlertViewStyle style_ = AlertViewStyle::Default;
    bool showAgain_ = false;
    bool cancelIsDefault_ = false;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    std::shared_ptr<TextField> textField_;
    // The field's frame, with a margin round the text.
    std::shared_ptr<View> inputBox_;
    std::vector<std::shared_ptr<View>> hairlines_;
};

}  // namespace pellam::ui
