// An action sheet: a choice among buttons, with an optional title. Buttons
// are numbered as the platform numbers them: the destructive button given
// at creation is 0, the other buttons follow, and the cancel button comes
// last; added buttons come after those.
//
// On phones the sheet slides up from the bottom of the interface over a
// dimmed screen, the cancel button apart below the others. On tablets it is
// a box beside the rectangle it is shown from, without a cancel button: a
// tap anywhere outside the box cancels, as the cancel button would (the
// delegate hears the click with the cancel index, which is -1 when there is
// no cancel button).
//
// The delegate is held weakly; the sheet on screen is kept alive until it
// has gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/AlertBase.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"

namespace pellam::ui {

class ActionSheet;

// The platform's values. Recorded: our sheet has one look.
enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackOpaque = 1, BlackTranslucent = 2 };

class ActionSheetDelegate {
  public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, int /*buttonIndex*/) {}
    virtual void willDismissWithButtonIndex(ActionSheet&, int /*buttonIndex*/) {}
    virtual void didDismissWithButtonIndex(ActionSheet&, int /*buttonIndex*/) {}
};

class ActionSheet : public AlertBase {
  public:
    ActionSheet();
    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                std::optional<std::string> cancelButtonTitle,
                std::optional<std::string> destructiveButtonTitle,
                std::vector<std::string> otherButtonTitles = {});
    ~ActionSheet() override;

    std::string className() const override { return "ActionSheet"; }

    std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }

    ActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(ActionSheetStyle style) { style_ = style; }

    // Shows it from a rectangle of a view (on tablets the box sits beside
    // it), from a bar button item (beside the item's view in its bar), or
    // from a view (on tablets the box sits in its middle). Showing a sheet
    // that is on screen does nothing; so does showing it from a bar item that
    // is in no bar on screen (logged).
    void showFromRect(const Rect& rect, View& view, bool animated);
    void showFromBarButtonItem(BarButtonItem& item, bool animated);
    void showInView(View& view);

    // The sheets on screen, oldest first.
    static std::vector<std::shared_ptr<ActionSheet>> visibleActionSheets();

    // The cancel button, drawn bold on a phone: what Return presses is
    // never a choice the person did not see.
    int defaultButtonIndex() const override { return cancelButtonIndex(); }
    // The tablet's box shows no cancel button: Escape and Return cancel it
    // as a tap beside it does.
    bool cancelWithKeyboard() override;
    bool confirmWithKeyboard() override;

    void dumpProperties(nlohmann::json& entry) const override;

  protected:
    void tellClicked(int buttonIndex) override;
    void tellWillDismiss(int buttonIndex) override;
    void tellDidDismiss(int buttonIndex) override;
    void layoutInWindow(AlertWindow& window) override;
    void animateIn(AlertWindow& window) override;
    void animateOut(AlertWindow& window, std::function<void()> done) override;
    void backdropTapped() override;
    void followAnchor(AlertWindow& window) override;

  private:
    static bool isPad();
    void show(View& view, std::optional<Rect> rect, bool animated);
    // The anchor in the window's coordinates.
    Rect anchorInWindow(AlertWindow& window);
    // Fills a rounded group with the title (when asked) and the rows of
    // `indices`, top to bottom; answers its height.
    double fillGroup(View& group, bool withTitle, const std::vector<int>& indices, double width);
    void layoutPhone(AlertWindow& window);
    void layoutPad(AlertWindow& window);
    // Where the tablet's box of that height goes beside its anchor.
    Point padOrigin(AlertWindow& window, double height);

    std::weak_ptr<ActionSheetDelegate> delegate_;
    ActionSheetStyle style_ = ActionSheetStyle::Automatic;
    std::weak_ptr<View> anchorView_;
    std::optional<Rect> anchorRect_;  // none: the view's bounds
    Rect lastAnchor_;                 // in the alert window's coordinates
    bool animated_ = true;
};

}  // namespace pellam::ui
