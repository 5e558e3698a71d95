// The full-screen busy overlay: it covers the whole screen in the current
// interface orientation and takes every touch. On phones it shows a large
// spinner in a dark rounded box; on tablets it is a clear view that only
// blocks touches.
#pragma once

#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Device.h"
#include "platform/ui/View.h"

namespace pellam::app {

class ZPFullScreenModalActivityOverlay : public ui::View {
  public:
    static constexpr double kBoxAlpha = 0.75;
    static constexpr double kBoxCornerRadius = 4;
    // The box is this many spinners wide and high.
    static constexpr double kBoxSpinnerMultiple = 4;

    // Laid out for the status bar's orientation and the device's idiom now.
    ZPFullScreenModalActivityOverlay();

    std::string className() const override { return "ZPFullScreenModalActivityOverlay"; }

    // The main screen's bounds, with width and height swapped in landscape.
    static ui::Rect frameForOrientation(ui::InterfaceOrientation orientation);
    void rotateToOrientation(ui::InterfaceOrientation orientation);

    // Null on tablets.
    ui::View* box() const { return box_.get(); }
    ui::ActivityIndicatorView* spinner() const { return spinner_.get(); }

  private:
    std::shared_ptr<ui::View> box_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
};

}  // namespace pellam::app
