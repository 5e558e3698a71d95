// The strip over the status bar that takes taps: drawer tables leave the
// platform's own scroll-to-top off and scroll to their top on
// ZSStatusBarTapped instead. A clear window one level above the status bar,
// following the status bar through turns of the interface; the sliding
// container makes it, sizes it, shows and hides it.
#pragma once

#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"

namespace pellam::sidebar {

inline constexpr const char* ZSStatusBarTapped = "ZSStatusBarTapped";

class ZSStatusBar : public ui::Window {
  public:
    // The status bar's thickness and the width a strip has until one is set.
    static constexpr double kThickness = 20;
    static constexpr double kDefaultWidth = 320;

    // Not shown by making.
    explicit ZSStatusBar(const ui::Rect& frame);
    ~ZSStatusBar() override;

    std::string className() const override { return "ZSStatusBar"; }

    // How long the covered strip is along the status bar; 320 while unset.
    double statusBarWidth() const;
    // Stores the width and places the strip for the current orientation.
    void setStatusBarWidth(double width);

    // The strip's frame for an orientation, in screen coordinates, inside
    // the key window's frame (the main screen's bounds when there is no key
    // window).
    ui::Rect updateStatusBarFrame(ui::InterfaceOrientation orientation) const;
    // Turns and places the strip for the current orientation at once, or
    // fading out and back in around it.
    void rotateStatusBar();
    void rotateStatusBarAnimated();

    // Shows the strip unless the application hides its status bar.
    void showStatusBar();
    void hide();
    void statusBarTapped();

    const ui::GestureRecognizerPtr& tapRecognizer() const { return tap_; }

  private:
    void didRotateScreen();

    float statusBarWidth_ = 0;
    ui::GestureRecognizerPtr tap_;
    NotificationCenter::Token didChangeFrame_ = 0;
};

}  // namespace pellam::sidebar
