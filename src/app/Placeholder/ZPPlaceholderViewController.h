// A plain screen that stands where a screen still to be built goes: a title
// and one line that says what comes there. Start-up shows it in place of
// the sign-in screen and of the message list until those arrive.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace pellam::app {

class ZPPlaceholderViewController : public ui::ViewController {
  public:
    ZPPlaceholderViewController(std::string title, std::string text);
    const std::string& text() const { return text_; }

  protected:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

  private:
    std::string text_;
    std::shared_ptr<ui::Label> label_;
};

}  // namespace pellam::app
