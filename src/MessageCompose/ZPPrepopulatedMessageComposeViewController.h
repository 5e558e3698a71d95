// The compose screen opened with a ready subject and body (sharing the
// application by mail). A given body takes the signature's place; neither
// counts as the user's own edit of the body.
#pragma once

#include <optional>
#include <string>

#include "MessageCompose/ZPMessageComposeViewController.h"

namespace pellam::messagecompose {

class ZPPrepopulatedMessageComposeViewController : public ZPMessageComposeViewController {
  public:
    std::string className() const override { return "ZPPrepopulatedMessageComposeViewController"; }

    const std::optional<std::string>& prepopulatedSubject() const { return prepopulatedSubject_; }
    void setPrepopulatedSubject(std::optional<std::string> subject) {
        prepopulatedSubject_ = std::move(subject);
    }
    const std::optional<std::string>& prepopulatedBody() const { return prepopulatedBody_; }
    void setPrepopulatedBody(std::optional<std::string> body) { prepopulatedBody_ = std::move(body); }

    void viewDidLoad() override;

  private:
    std::optional<std::string> prepopulatedSubject_;
    std::optional<std::string> prepopulatedBody_;
};

}  // namespace pellam::messagecompose
