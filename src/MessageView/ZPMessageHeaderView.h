// The top of the message screen's header: the subject, the time it was
// received, and the read and star buttons. A phone and a tablet each have
// their own arrangement; the screen sizes it (its width, and its height when
// a long subject wraps). Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pellam::messageview {

class ZPMessageHeaderView : public ui::View {
  public:
    // The arrangement of the device's idiom (a phone's when it cannot tell).
    static std::shared_ptr<ZPMessageHeaderView> make();
    std::string className() const override { return "ZPMessageHeaderView"; }

    ui::Label& timeStampLabel() const { return *timeStampLabel_; }
    ui::Label& subjectLabel() const { return *subjectLabel_; }
    ui::Button& unreadButton() const { return *unreadButton_; }
    ui::Button& starButton() const { return *starButton_; }

  protected:
    explicit ZPMessageHeaderView(bool pad);

  private:
    std::shared_ptr<ui::Label> timeStampLabel_;
    std::shared_ptr<ui::Label> subjectLabel_;
    std::shared_ptr<ui::Button> unreadButton_;
    std::shared_ptr<ui::Button> starButton_;
};

}  // namespace pellam::messageview
