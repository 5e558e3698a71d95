#include "app/Splash/ZPStaticSplashViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/uigfx/ImageOps.h"

namespace pellam::app {

ZPStaticSplashViewController::LaunchImage ZPStaticSplashViewController::launchImageFor(
    ui::UserInterfaceIdiom idiom, ui::InterfaceOrientation orientation, double screenHeight) {
    if (idiom == ui::UserInterfaceIdiom::Pad) {
        const bool portrait = orientation == ui::InterfaceOrientation::Portrait ||
                              orientation == ui::InterfaceOrientation::PortraitUpsideDown;
        return {portrait ? "Default-Portrait" : "Default-Landscape", 0};
    }
    return {screenHeight == 568 ? "Default-568h" : "Default", ui::kStatusBarHeight};
}

ui::ImagePtr ZPStaticSplashViewController::cutImage(const ui::ImagePtr& image, double topCut) {
    if (!image || !image->bitmap || image->size.width <= 0 || image->size.height <= topCut) return nullptr;
    const double scale = image->scale;
    return ui::croppedImage(*image, ui::Rect{0, topCut * scale, image->size.width * scale,
                                             (image->size.height - topCut) * scale});
}

void ZPStaticSplashViewController::viewDidLoad() {
    const LaunchImage choice = launchImageFor(ui::Device::currentDevice().idiom(),
                                              ui::Application::sharedApplication().statusBarOrientation(),
                                              ui::Screen::mainScreen().bounds().height());
    const auto& root = view();
    root->setBackgroundColor(ui::Color::white());
    root->layer().setContents(cutImage(ui::Image::imageNamed(choice.name), choice.topCut));
    root->layer().setContentsGravity(ui::ContentsGravity::ResizeAspectFill);

    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    activityIndicator_->setColor(ui::Color::gray(0.5));
    const ui::Rect bounds = root->bounds();
    const ui::Size size = activityIndicator_->frame().size;
    activityIndicator_->setFrame(
        ui::Rect{(bounds.width() - size.width) / 2, bounds.height() * 0.75, size.width, size.height});
    activityIndicator_->startAnimating();
    root->addSubview(activityIndicator_);
}

// The spinner sits centred in the lower part of the picture, below the
// name, whatever size the screen gives the view.
void ZPStaticSplashViewController::viewWillLayoutSubviews() {
    const ui::Rect bounds = view()->bounds();
    const ui::Size size = activityIndicator_->frame().size;
    activityIndicator_->setFrame(
        ui::Rect{(bounds.width() - size.width) / 2, bounds.height() * 0.75, size.width, size.height});
}

}  // namespace pellam::app
