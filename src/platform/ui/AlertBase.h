// What alerts and action sheets have in common: button titles by index
// with a cancel button among them, the window they show in, and the way
// they go: a tap on a button tells the delegate of the click, then that the
// view will dismiss, takes the view away (animated) and then tells that it
// did; dismissing in code tells only will and did. Nothing here waits: show
// returns at once and the answer comes through the delegate.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertWindow.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace pellam::ui {

class AlertBase : public View {
  public:
    const std::string& title() const { return title_; }
    // Empty: no title.
    void setTitle(std::string title);

    // Adds a button after the others; answers its index.
    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return static_cast<int>(buttonTitles_.size()); }
    // Empty for an index with no button.
    std::string buttonTitleAtIndex(int buttonIndex) const;
    // -1: none.
    int cancelButtonIndex() const { return cancelButtonIndex_; }
    void setCancelButtonIndex(int buttonIndex);
    // The first button that is neither the cancel nor a destructive one; -1
    // when there is none.
    virtual int firstOtherButtonIndex() const;
    // A button that deletes, resets or signs out: drawn red, and never the
    // default. -1: none.
    int destructiveButtonIndex() const { return destructiveButtonIndex_; }
    void setDestructiveButtonIndex(int buttonIndex);
    // The button drawn as the default (its title bold), the one Return
    // presses; -1 when there is none. Each kind says which.
    virtual int defaultButtonIndex() const = 0;

    // On screen, from its showing until its dismissal begins.
    bool isVisible() const { return state_ == State::Shown; }
    // Takes it away as if the button were tapped, without the click: the
    // delegate hears will and did dismiss. Nothing happens while it is not
    // shown (or waiting to be).
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);

    // Escape: answers as the cancel button does, through a tap on it, so the
    // delegate hears what the tap tells. False, doing nothing, when no cancel
    // button shows or the view is not on screen (or already going).
    virtual bool cancelWithKeyboard();
    // Return: answers as the default button does, through a tap on it.
    // False, doing nothing, when no default button shows or the view is not
    // on screen (or already going).
    virtual bool confirmWithKeyboard();
    // The alert or sheet on screen in `window` (not one already going), if
    // any.
    static AlertBase* shownInWindow(const Window& window);
    // Whether an alert or sheet in `window` is on its way out: answered,
    // not yet gone.
    static bool isDismissingInWindow(const Window& window);

    // What tests read: the button view that shows a button index now (null
    // when none does), and the titles on screen in reading order.
    Button* buttonForIndex(int buttonIndex) const;
    std::vector<std::string> shownButtonTitles() const;

    void dumpProperties(nlohmann::json& entry) const override;

  protected:
    enum class State { Idle, Queued, Shown, Dismissing };

    AlertBase(std::string title);

    State state() const { return state_; }
    void setState(State state) { state_ = state; }
    const std::shared_ptr<AlertWindow>& alertWindow() const { return window_; }

    // Opens a window, puts the view into it, lays it out and slides or
    // fades it in.
    void presentInNewWindow(bool dims);
    // Makes the button views anew. `shows` says which indices show.
    void makeButtons(const std::function<bool(int)>& shows);
    // Lays out again while shown; the layout of each kind is its own.
    void relayoutIfShown();
    // Reading order of the buttons shown.
    const std::vector<int>& displayOrder() const { return displayOrder_; }
    void setDisplayOrder(std::vector<int> order) { displayOrder_ = std::move(order); }
    // Hairline thickness: one device pixel.
    static double hairlineWidth();

    // The delegate's calls, told by each kind to its own delegate.
    virtual void tellClicked(int buttonIndex) = 0;
    virtual void tellWillDismiss(int buttonIndex) = 0;
    virtual void tellDidDismiss(int buttonIndex) = 0;
    // Builds the content and places the view in the window.
    virtual void layoutInWindow(AlertWindow& window) = 0;
    virtual void animateIn(AlertWindow& window) = 0;
    virtual void animateOut(AlertWindow& window, std::function<void()> done) = 0;
    // Once it is on screen.
    virtual void didPresent() {}
    // The screens under the window have turned: what sits beside a view of
    // theirs moves with it. Nothing is rebuilt here (a finger may be on a
    // button).
    virtual void followAnchor(AlertWindow&) {}
    // A tap beside the view, on the window's backdrop.
    virtual void backdropTapped() {}
    // Dismissing while waiting in a queue (alerts only).
    virtual void leaveQueue() {}
    // After the did-dismiss call.
    virtual void afterDismissal() {}

    // A tap on a button: click, will dismiss, go, did dismiss.
    void finish(int buttonIndex, bool animated, bool clicked);
    // Off the screen now, with no call to anyone.
    void discard();
    // Every alert and sheet shown now (or going), oldest first.
    static const std::vector<std::shared_ptr<AlertBase>>& presented();

    // A tap on the button of that index, from the keyboard; whether there
    // was one on screen to press.
    bool pressButtonWithKeyboard(int buttonIndex);

  private:
    void finishDismissal(int buttonIndex);

    std::string title_;
    std::vector<std::string> buttonTitles_;
    int cancelButtonIndex_ = -1;
    int destructiveButtonIndex_ = -1;
    State state_ = State::Idle;
    std::shared_ptr<AlertWindow> window_;
    // Index to view; null where the index does not show.
    std::vector<std::shared_ptr<Button>> buttons_;
    std::vector<int> displayOrder_;
    friend void discardAlertsAndActionSheets();
};

}  // namespace pellam::ui
