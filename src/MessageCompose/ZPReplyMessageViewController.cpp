/*
 * Builds the compose screens for replying and forwarding, each either fresh from a received
 * message or from a kept draft. The constructors set the current message and the reference to the
 * original, which the base screen passes on when it saves. The setup overrides then fill the
 * fields. In a fresh screen the current message is the original itself; in a draft it is the
 * draft, and the original has to be looked up through it.
 */
#include "MessageCompose/ZPReplyMessageViewController.h"

#include "MessageCompose/Reply/ZPReplyComposition.h"

namespace pellam::messagecompose {

namespace {

// The original under the text: the referenced message's body, or nothing
// (the show/hide button shows either way).
void showOriginal(ZPMessageComposeViewController& screen, const std::shared_ptr<ZPMessage>& original) {
    // A missing original gives an empty body without a content type, so a draft whose original
    // can't be found still opens.
    screen.setMessageHTMLBody(original ? original->body().value_or("") : std::string(),
                              original ? original->bodyContentType() : std::nullopt);
}

}  // namespace

// ---- reply -------------------------------------------------------------------------------------

std::shared_ptr<ZPReplyMessageViewController> ZPReplyMessageViewController::initReplyWithRepliedMessage(
    const std::shared_ptr<ZPMessage>& message) {
    // The Private argument marks the constructor as meant for these factories, while make_shared
    // can still call it. The last argument chooses between reply and reply to all.
    return std::make_shared<ZPReplyMessageViewController>(Private{}, message, false);
}

std::shared_ptr<ZPReplyMessageViewController> ZPReplyMessageViewController::initReplyAllWithRepliedMessage(
    const std::shared_ptr<ZPMessage>& message) {
    return std::make_shared<ZPReplyMessageViewController>(Private{}, message, true);
}

std::shared_ptr<ZPReplyMessageViewController> ZPReplyMessageViewController::initWithDraftMessage(
    const std::shared_ptr<ZPMessage>& draft) {
    // Without the flag the draft constructor is picked, which hands the message to the base class
    // as a draft.
    return std::make_shared<ZPReplyMessageViewController>(Private{}, draft);
}

ZPReplyMessageViewController::ZPReplyMessageViewController(Private, const std::shared_ptr<ZPMessage>& message,
                                                           bool replyAll)
    : replyAll_(replyAll) {
    setComposeSpaceID(kZPSpaceIDReplyForward);
    // The message being answered becomes the current one; setupFields later takes recipients,
    // subject and quoted text from it.
    setCurrentMessage(message);
    if (message) {
        // A search hit is answered in the folder it lives in.
        const auto reference = referenceOfMessage(*message);
        // These two IDs end up in the mail's refFid and refMid when handOver builds it, and tie
        // the answer to its original.
        setRefFidRefMid(reference.refFid, reference.refMid);
    }
}

ZPReplyMessageViewController::ZPReplyMessageViewController(Private, const std::shared_ptr<ZPMessage>& draft)
    : ZPMessageComposeViewController(draft), isReplyDraft_(true) {
    setComposeSpaceID(kZPSpaceIDReplyForward);
    // A draft already carries the reference to its original. It is copied on, since taking the
    // draft's own IDs would make the reply refer to itself.
    if (draft) setRefFidRefMid(draft->refFid(), draft->refMid());
}

std::uint64_t ZPReplyMessageViewController::messageTypeForSaving() const {
    // Holds for drafts too, so a kept reply is still a reply when it is opened again and sent.
    return kZPMessageTypeReply;
}

void ZPReplyMessageViewController::viewDidLoad() {
    ZPMessageComposeViewController::viewDidLoad();
    // A kept draft has its own text, signature and all.
    if (!isDraft()) setupSignature();
}

void ZPReplyMessageViewController::setupFields() {
    if (!currentMessage()) return;
    if (replyAll_) {
        setupWithReplyAllMessage(*currentMessage());
    } else {
        setupWithReplyMessage(*currentMessage());
    }
}

void ZPReplyMessageViewController::setupWithReplyMessage(const ZPMessage& message) {
    // A plain reply fills only To; Cc is left to the reply to all.
    fillInTokenView(toTokenView(), replyRecipients(message).to);
    setupFieldsExceptToWithMessage(message);
}

void ZPReplyMessageViewController::setupWithReplyAllMessage(const ZPMessage& message) {
    const auto recipients = replyAllRecipients(message);
    fillInTokenView(toTokenView(), recipients.to);
    fillInTokenView(ccTokenView(), recipients.cc);
    setupFieldsExceptToWithMessage(message);
}

void ZPReplyMessageViewController::setupFieldsExceptToWithMessage(const ZPMessage& message) {
    // The subject may be absent; prefixedSubject is given the optional value as it is, and its
    // result serves as both subject and screen title.
    const std::string subject = prefixedSubject(ZPSubjectPrefixKind::Reply, message.subject());
    setMessageSubject(subject);
    setTitle(subject);
    showOriginal(*this, currentMessage());
}

void ZPReplyMessageViewController::setupAttachments() {
    // A new reply starts without the original's attachments.
    if (isReplyDraft_) ZPMessageComposeViewController::setupAttachments();
}

void ZPReplyMessageViewController::setupOriginalBody() {
    if (!currentMessage()) return;
    // The draft's subject is used unchanged, with no new prefix, because it was stored as the user
    // left it.
    setTitle(currentMessage()->subject().value_or(""));
    // The draft holds the user's own text, so the quoted part comes from the message it refers to.
    showOriginal(*this, referencedMessageOfDraft(*currentMessage()));
}

void ZPReplyMessageViewController::setFirstTimeFirstResponder() {
    // The recipients are already filled in, so writing starts in the body.
    bodyFieldView().becomeFirstResponder();
}

// ---- forward -------------------------------------------------------------------------------------

std::shared_ptr<ZPForwardMessageViewController> ZPForwardMessageViewController::initWithForwardedMessage(
    const std::shared_ptr<ZPMessage>& message) {
    return std::make_shared<ZPForwardMessageViewController>(Private{}, message);
}

std::shared_ptr<ZPForwardMessageViewController> ZPForwardMessageViewController::initWithDraftMessage(
    const std::shared_ptr<ZPMessage>& draft) {
    // Both forward constructors take just a message, so a second marker type is needed to tell a
    // draft from a message to forward.
    return std::make_shared<ZPForwardMessageViewController>(PrivateDraft{}, draft);
}

ZPForwardMessageViewController::ZPForwardMessageViewController(Private,
                                                               const std::shared_ptr<ZPMessage>& message) {
    setComposeSpaceID(kZPSpaceIDReplyForward);
    setCurrentMessage(message);
    if (message) {
        const auto reference = referenceOfMessage(*message);
        // Forwarding records its original in the same way as a reply does.
        setRefFidRefMid(reference.refFid, reference.refMid);
    }
}

ZPForwardMessageViewController::ZPForwardMessageViewController(PrivateDraft,
                                                               const std::shared_ptr<ZPMessage>& draft)
    : ZPMessageComposeViewController(draft) {
    setComposeSpaceID(kZPSpaceIDReplyForward);
    if (draft) setRefFidRefMid(draft->refFid(), draft->refMid());
}

std::uint64_t ZPForwardMessageViewController::messageTypeForSaving() const {
    return kZPMessageTypeForward;
}

void ZPForwardMessageViewController::viewDidLoad() {
    ZPMessageComposeViewController::viewDidLoad();
    // As with replies, a draft keeps the signature it was saved with.
    if (!isDraft()) setupSignature();
}

void ZPForwardMessageViewController::setupFields() {
    if (!currentMessage()) return;
    // No recipients are filled in here: a forward takes over the subject, with the forward prefix,
    // and the text, and the user chooses whom it goes to.
    const std::string subject = prefixedSubject(ZPSubjectPrefixKind::Forward, currentMessage()->subject());
    setMessageSubject(subject);
    setTitle(subject);
    showOriginal(*this, currentMessage());
}

void ZPForwardMessageViewController::setupOriginalBody() {
    if (!currentMessage()) return;
    // A draft without a subject gets an empty title. The original is again found through the
    // draft's reference.
    setTitle(currentMessage()->subject().value_or(""));
    showOriginal(*this, referencedMessageOfDraft(*currentMessage()));
}

}  // namespace pellam::messagecompose
