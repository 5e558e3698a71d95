// The compose screens that answer or pass on a stored message: reply (to
// the sender, or to everyone) and forward. Each puts a prefixed subject in
// place, shows the original under the user's text behind a show/hide
// button, remembers the message it refers to and saves with its own message
// type; each also goes on with a draft kept from it and finds its original
// again. The original is never copied into the text: the service adds it
// from the reference.
#pragma once

#include <memory>

#include "MessageCompose/ZPMessageComposeViewController.h"

namespace pellam::messagecompose {

class ZPReplyMessageViewController : public ZPMessageComposeViewController {
  public:
    static std::shared_ptr<ZPReplyMessageViewController> initReplyWithRepliedMessage(
        const std::shared_ptr<ZPMessage>& message);
    static std::shared_ptr<ZPReplyMessageViewController> initReplyAllWithRepliedMessage(
        const std::shared_ptr<ZPMessage>& message);
    // A kept reply draft.
    static std::shared_ptr<ZPReplyMessageViewController> initWithDraftMessage(
        const std::shared_ptr<ZPMessage>& draft);

    std::string className() const override { return "ZPReplyMessageViewController"; }
    std::uint64_t messageTypeForSaving() const override;
    bool isReplyAll() const { return replyAll_; }
    bool isReplyDraft() const { return isReplyDraft_; }

    void viewDidLoad() override;

    // Public for the shared_ptr factories only.
    struct Private {};
    ZPReplyMessageViewController(Private, const std::shared_ptr<ZPMessage>& message, bool replyAll);
    ZPReplyMessageViewController(Private, const std::shared_ptr<ZPMessage>& draft);

  protected:
    void setupFields() override;
    void setupAttachments() override;
    void setupOriginalBody() override;
    void setFirstTimeFirstResponder() override;

  private:
    void setupWithReplyMessage(const ZPMessage& message);
    void setupWithReplyAllMessage(const ZPMessage& message);
    void setupFieldsExceptToWithMessage(const ZPMessage& message);

    bool replyAll_ = false;
    bool isReplyDraft_ = false;
};

class ZPForwardMessageViewController : public ZPMessageComposeViewController {
  public:
    static std::shared_ptr<ZPForwardMessageViewController> initWithForwardedMessage(
        const std::shared_ptr<ZPMessage>& message);
    static std::shared_ptr<ZPForwardMessageViewController> initWithDraftMessage(
        const std::shared_ptr<ZPMessage>& draft);

    std::string className() const override { return "ZPForwardMessageViewController"; }
    std::uint64_t messageTypeForSaving() const override;

    void viewDidLoad() override;

    struct Private {};
    struct PrivateDraft {};
    ZPForwardMessageViewController(Private, const std::shared_ptr<ZPMessage>& message);
    ZPForwardMessageViewController(PrivateDraft, const std::shared_ptr<ZPMessage>& draft);

  protected:
    void setupFields() override;
    void setupOriginalBody() override;
};

}  // namespace pellam::messagecompose
