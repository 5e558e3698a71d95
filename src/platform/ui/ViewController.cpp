#include "platform/ui/ViewController.h"

#include "platform/ui/MainThread.h"

namespace pellam::ui {

const ViewPtr& ViewController::view() {
    PELLAM_UI_CHECK_MAIN("a view controller");
    if (!view_) {
        loadView();
        if (!view_) view_ = std::make_shared<View>();
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() {
    setView(std::make_shared<View>());
}

}  // namespace pellam::ui
