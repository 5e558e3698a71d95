#include "app/Login/LoginViewDelegate.h"

#include "platform/ui/Label.h"

namespace pellam::app {

ZPLoginPlaceholderViewController::ZPLoginPlaceholderViewController(std::weak_ptr<LoginViewDelegate> delegate)
    : delegate_(std::move(delegate)) {}

void ZPLoginPlaceholderViewController::viewDidLoad() {
    setTitle("Sign in");
    const auto& root = view();
    root->setBackgroundColor(ui::Color::white());
    auto label = std::make_shared<ui::Label>(ui::Rect{16, 120, root->bounds().width() - 32, 40});
    label->setText("The sign-in screen comes here.");
    root->addSubview(label);
}

}  // namespace pellam::app
