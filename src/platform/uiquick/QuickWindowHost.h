// Shows one model window in a QQuickWindow at the screen's scale: one item
// per view, kept in step by a sync pass over the views whose dirty flags are
// set (every view while something animates, since animations move values
// without marking views). Frames are asked for only while the model has
// work for one: at the end of each loop turn the host looks at the window's
// flags and the frame pass, and each frame runs the frame pass before the
// sync. Raw mouse and touch input goes into the model's touch input, wheel
// and touchpad scrolling to the scroll view under the pointer; keys go to
// the first responder when the model has one.
//
// Made and used on the main thread, after the QGuiApplication.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QImage>

#include "platform/ui/Window.h"

class QQuickItem;
class QQuickWindow;

namespace pellam::uiquick {

class QuickWindowHost {
  public:
    // The scale defaults to the main screen's (pixels per point).
    explicit QuickWindowHost(ui::WindowPtr window, double scale = 0);
    ~QuickWindowHost();
    QuickWindowHost(const QuickWindowHost&) = delete;
    QuickWindowHost& operator=(const QuickWindowHost&) = delete;

    const ui::WindowPtr& window() const { return window_; }
    QQuickWindow& quickWindow() const;
    double scale() const { return scale_; }

    // Mirrors what changed in the model onto the items now.
    void sync();
    // How many views the last sync looked at: what a frame costs grows with
    // it (a scroll should cost the scroll view, not every row inside).
    std::size_t viewsVisitedInLastSync() const;
    // Whether the model has something for a frame: a dirty view in the
    // window or work for the frame pass.
    bool wantsFrame() const;
    // Titles the Qt window with the application's name and, while there is
    // one, the application's badge number ("Pellam (3)"), kept in step
    // with it. The desktop has no icon badge; the title is where it shows.
    void showBadgeInTitle(const std::string& applicationName);

    // Views whose content is a Qt Quick item made elsewhere (a web view's
    // page): the provider answers that item for a view, or null. Asked once
    // when a view's item is made; the item is placed in the view's item,
    // sized to its bounds, and never owned by the host.
    using HostedItemProvider = std::function<QQuickItem*(const ui::View&)>;
    static void setHostedItemProvider(HostedItemProvider provider);

    // The window as it looks now (synced first), at the host's scale.
    QImage screenshot();
    bool writeScreenshot(const std::filesystem::path& png);

  private:
    class Impl;
    ui::WindowPtr window_;
    double scale_;
    bool showsBadge_ = false;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pellam::uiquick
