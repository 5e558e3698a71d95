// The base of buttons, switches and page controls: enabled, selected and
// highlighted state, content alignment, and target-action. A control tracks
// the touch that began in it by the model's touches: touch-down when it
// begins, highlighted while it is inside, and at its end exactly one of
// touch-up-inside, touch-up-outside or touch-cancel. The touches stop at the
// control; they do not go on up the responder chain.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace pellam::ui {

// The platform's state bits; a state with several bits set is that
// combination.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1 << 0,
    ControlStateDisabled = 1 << 1,
    ControlStateSelected = 1 << 2,
};

enum ControlEvent : unsigned {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchDownRepeat = 1 << 1,
    ControlEventTouchDragInside = 1 << 2,
    ControlEventTouchDragOutside = 1 << 3,
    ControlEventTouchDragEnter = 1 << 4,
    ControlEventTouchDragExit = 1 << 5,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchUpOutside = 1 << 7,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
    ControlEventEditingDidBegin = 1 << 16,
    ControlEventEditingChanged = 1 << 17,
    ControlEventEditingDidEnd = 1 << 18,
    ControlEventEditingDidEndOnExit = 1 << 19,
    ControlEventAllTouchEvents = 0x0FFF,
    ControlEventAllEvents = 0xFFFFFFFF,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
  public:
    using Action = std::function<void(Control& sender)>;

    // How far outside its bounds a moving touch still counts as inside, as
    // on the platform: a finger that slides off a little still presses.
    static constexpr double kTrackingSlop = 70;

    using View::View;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    // Subclasses that show highlighting their own way override this; the
    // control calls it while it tracks a touch.
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a);

    // Registers `action` for the events in the mask. `target` and
    // `actionName` name the pair: registering the same pair again only adds
    // events, so an event never calls one pair twice. `target` may be null.
    void addTarget(const void* target, const std::string& actionName, unsigned events, Action action);
    // Takes the events in the mask from every pair of that target (every
    // target when null) and name (every name when empty).
    void removeTarget(const void* target, const std::string& actionName, unsigned events);
    // The events some pair is registered for.
    unsigned allControlEvents() const;
    std::vector<std::string> actionsForTarget(const void* target, ControlEvent event) const;
    // Calls every pair registered for any of the events, once each, in the
    // order they were added.
    void sendActionsForControlEvents(unsigned events);

    // A disabled control takes no touches, and neither do its subviews.
    View* hitTest(Point point, const Event* event) override;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    void dumpProperties(nlohmann::json& entry) const override;

  protected:
    // Tracking hooks as on the platform: return false from begin or continue
    // to stop tracking the touch (no up event follows).
    virtual bool beginTrackingWithTouch(const Touch& touch, const Event& event);
    virtual bool continueTrackingWithTouch(const Touch& touch, const Event& event);
    virtual void endTrackingWithTouch(const Touch* touch, const Event* event);
    virtual void cancelTrackingWithEvent(const Event* event);
    // A change of state that shows (the button's image, say).
    virtual void stateDidChange() {}

  private:
    struct TargetAction {
        const void* target;
        std::string name;
        unsigned events;
        Action action;
    };
    bool isInsideForTracking(Point point) const;

    std::vector<TargetAction> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    const Touch* trackedTouch_ = nullptr;
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
};

}  // namespace pellam::ui
