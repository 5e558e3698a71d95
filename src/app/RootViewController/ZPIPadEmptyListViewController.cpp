/*
 * Shows either a centred picture or a centred spinner, according to a stored state number. The
 * state may be set before the view exists: the two subviews are built on load, and refresh() then
 * brings them in line with what was stored. Appearing and setting a state run the same refresh().
 */
#include "app/RootViewController/ZPIPadEmptyListViewController.h"

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"

namespace pellam::app {

void ZPIPadEmptyListViewController::viewDidLoad() {
    view()->setBackgroundColor(ui::Color::white());
    picture_ = std::make_shared<ui::ImageView>(ui::Image::imageNamed(kZPEmptyDetailsImageName));
    spinner_ = std::make_shared<ui::ActivityIndicatorView>();
    view()->addSubview(picture_);
    view()->addSubview(spinner_);
    refresh();
}

void ZPIPadEmptyListViewController::viewWillAppear(bool) {
    refresh();
}

void ZPIPadEmptyListViewController::viewWillLayoutSubviews() {
    const ui::Rect bounds = view()->bounds();
    const ui::Point centre{bounds.size.width / 2, bounds.size.height / 2};
    picture_->setCenter(centre);
    spinner_->setCenter(centre);
}

void ZPIPadEmptyListViewController::setState(long state) {
    PELLAM_UI_CHECK_MAIN("the empty pane's state");
    currentState_ = state;
    refresh();
}

void ZPIPadEmptyListViewController::refresh() {
    // The picture doubles as the sign that viewDidLoad has run. Before that a state is only
    // stored, and viewDidLoad applies it.
    if (!picture_) return;
    switch (currentState_) {
        case Loading:
            picture_->setHidden(true);
            spinner_->startAnimating();
            break;
        case NoMessage:
        case NoContact:
            picture_->setHidden(false);
            spinner_->stopAnimating();
            break;
        default:
            break;
    }
}

}  // namespace pellam::app
