/*
 * Runs the base screen's loading first, then lays a preset subject, which also becomes the title,
 * and a preset body over it.
 */
#include "MessageCompose/ZPPrepopulatedMessageComposeViewController.h"

namespace pellam::messagecompose {

void ZPPrepopulatedMessageComposeViewController::viewDidLoad() {
    ZPMessageComposeViewController::viewDidLoad();
    if (prepopulatedSubject_) {
        setMessageSubject(*prepopulatedSubject_);
        setTitle(*prepopulatedSubject_);
    }
    if (prepopulatedBody_) bodyFieldView().setupBodyText(*prepopulatedBody_);
}

}  // namespace pellam::messagecompose
