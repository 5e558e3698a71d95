// Shows the application's windows in one QQuickWindow, the screen, at the
// screen's scale: every visible model window (the main one, alerts and
// sheets in their own windows, any other), back to front by level and
// order, one item per view, kept in step by a sync pass over the views
// whose dirty flags are set. Windows shown, hidden, made or gone are picked
// up at the next frame. While something animates, the views of the windows
// it animates in are all looked at (animations move values without marking
// views); the other windows cost nothing. Frames are asked for only while
// the model has work for one: at the end of each loop turn the host looks
// at the windows' flags and the frame pass, and each frame runs the frame
// pass before the sync.
//
// Raw mouse and touch input goes to the window the application's hit test
// picks (an alert's backdrop takes every touch, so nothing behind it gets
// one), wheel and touchpad scrolling to the scroll view under the pointer
// in that window, keys to the key window's first responder. A tap on the
// status bar's strip reaches no view and scrolls the key window's scroll
// view to the top; a drag that starts there does nothing.
//
// Made and used on the main thread, after the QGuiApplication.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QImage>
#include <QSizeF>

#include "platform/ui/Window.h"

class QQuickItem;
class QQuickWindow;

namespace pellam::uiquick {

class QuickWindowHost {
  public:
    // The Qt window is the size of `window`, the main window, and shows
    // the screen from its top left. Turned with the interface, the window
    // takes the turned size and the interface stands upright in it (the
    // model's windows stay upright on the device, the interface turns
    // inside them). The scale, in the window's pixels per point, defaults
    // to the main screen's.
    explicit QuickWindowHost(ui::WindowPtr window, double scale = 0);

    // The scale for a device screen of `points` on a desktop screen with
    // that device pixel ratio, physical resolution and free area (in the
    // window's pixels): two device pixels per point on a dense screen, one
    // on an ordinary one, and smaller where the window would not fit the
    // free area, held either way round, with room for its title bar.
    static double scaleFittingScreen(double devicePixelRatio, double physicalDotsPerInch, QSizeF available,
                                     ui::Size points);
    // The same for the screen the application's windows open on.
    static double scaleFittingPrimaryScreen(ui::Size points);
    ~QuickWindowHost();
    QuickWindowHost(const QuickWindowHost&) = delete;
    QuickWindowHost& operator=(const QuickWindowHost&) = delete;

    const ui::WindowPtr& window() const { return window_; }
    QQuickWindow& quickWindow() const;
    double scale() const { return scale_; }

    // Mirrors what changed in the model onto the items now.
    void sync();
    // How many views the last sync looked at, in all windows: what a frame
    // costs grows with it (a scroll should cost the scroll view, not every
    // row inside; an alert its own window, not the still one behind it).
    std::size_t viewsVisitedInLastSync() const;
    // Whether the model has something for a frame: a dirty view in a
    // visible window, a window shown, hidden, made or gone since the last
    // sync, or work for the frame pass.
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

    // The screen as it looks now (synced first), at the host's scale.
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
