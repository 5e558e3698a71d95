// The launch picture, shown while the application starts (and while it
// resets): the launch image of the device's kind and orientation, less the
// status bar's strip on a phone, filling the screen, with a gray spinner.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace pellam::app {

class ZPStaticSplashViewController : public ui::ViewController {
  public:
    ZPStaticSplashViewController() = default;

    // Which launch image a device shows, and how many points are cut from
    // its top (the status bar's strip on a phone).
    struct LaunchImage {
        std::string name;
        double topCut = 0;
        bool operator==(const LaunchImage&) const = default;
    };
    static LaunchImage launchImageFor(ui::UserInterfaceIdiom idiom, ui::InterfaceOrientation orientation,
                                      double screenHeight);
    // The part of `image` below the cut, in its pixels; null for a missing
    // image (a placeholder of no size).
    static ui::ImagePtr cutImage(const ui::ImagePtr& image, double topCut);
    // The launch image, cut, at the screen's scale, with its pixels made
    // when first drawn: read from the copy kept under the caches as plain
    // pixels when there is one, else drawn and cut and the copy kept for
    // the next start. Null for a missing image.
    static ui::ImagePtr launchPicture(const LaunchImage& choice);
    // The kept copy of `choice` at `scale`: named for the picture, its size
    // and the build, so a build with another picture keeps another copy.
    static std::filesystem::path keptPicturePath(const LaunchImage& choice, double scale);

    const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }

  protected:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

  private:
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
};

}  // namespace pellam::app
