// The main UI after sign-in as the coordinators place it: on phones the top
// navigation controller with the list and the drawer button; on tablets the
// 304 pt list column beside the detail pane, empty or loading. The list has
// no folder yet here (the list-* screens show it with one).
#include <memory>

#include "Catalogue.h"
#include "app/RootViewController/ZPMainUICoordinatorPad.h"
#include "app/RootViewController/ZPMainUICoordinatorPhone.h"
#include "platform/ui/Layer.h"

namespace pellam::screens {

namespace {

using namespace pellam::ui;

void settle(View& view) {
    view.layer().removeAllAnimations();
    for (const auto& child : view.subviews()) settle(*child);
}

std::shared_ptr<app::ZPMainUICoordinatorBase> showMainUI(Window& window, UserInterfaceIdiom idiom) {
    std::shared_ptr<app::ZPMainUICoordinatorBase> coordinator;
    if (idiom == UserInterfaceIdiom::Pad)
        coordinator = std::make_shared<app::ZPMainUICoordinatorPad>();
    else
        coordinator = std::make_shared<app::ZPMainUICoordinatorPhone>();
    coordinator->messageListViewController()->setTitle("Inbox");
    window.setBackgroundColor(Color::white());
    window.setRootViewController(coordinator->sidebarTopViewController());
    window.makeKeyAndVisible();
    window.layoutIfNeeded();
    return coordinator;
}

// The coordinator lives as long as the process, as it does in the app.
// Never destroyed: its screens may hold web views, which must not go after
// the application's Qt objects at exit.
std::shared_ptr<app::ZPMainUICoordinatorBase>& shown = *new std::shared_ptr<app::ZPMainUICoordinatorBase>();

void build(Window& window, UserInterfaceIdiom idiom, long paneState) {
    shown = showMainUI(window, idiom);
    if (auto* pad = dynamic_cast<app::ZPMainUICoordinatorPad*>(shown.get()))
        pad->showEmptyListDetailViewControllerWithState(paneState);
    window.layoutIfNeeded();
    settle(window);
}

void buildMainUI(Window& window, UserInterfaceIdiom idiom) {
    build(window, idiom, 1);
}
void buildMainUILoading(Window& window, UserInterfaceIdiom idiom) {
    build(window, idiom, 0);
}

}  // namespace

PELLAM_APP_SCREEN("main-ui", buildMainUI);
PELLAM_APP_SCREEN("main-ui-loading", buildMainUILoading);

}  // namespace pellam::screens
