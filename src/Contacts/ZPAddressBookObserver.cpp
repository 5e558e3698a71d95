#include "Contacts/ZPAddressBookObserver.h"

namespace pellam {

ZPAddressBookObserver::ZPAddressBookObserver(std::shared_ptr<device::AddressBook> addressBook)
    : addressBook_(std::move(addressBook)) {}

ZPAddressBookObserver::~ZPAddressBookObserver() {
    setDelegate(nullptr);
}

void ZPAddressBookObserver::setDelegate(AddressBookObserverDelegate* delegate) {
    PELLAM_CHECK_ON_QUEUE(main_, "the address-book observer");
    if (delegate == delegate_) return;
    unregisterForNotifications();
    delegate_ = delegate;
    if (!delegate_ || !addressBook_) return;
    // A notice the book had already queued when this observer went must
    // not reach it: both run on the main queue, so the weak check suffices.
    token_ = addressBook_->addChangeObserver([this, alive = std::weak_ptr<char>(lifetime_)] {
        if (!alive.lock()) return;
        PELLAM_CHECK_ON_QUEUE(main_, "the address-book observer");
        if (delegate_) delegate_->addressBookObserverDidObserveChanges();
    });
}

void ZPAddressBookObserver::unregisterForNotifications() {
    PELLAM_CHECK_ON_QUEUE(main_, "the address-book observer");
    if (token_ && addressBook_) addressBook_->removeChangeObserver(*token_);
    token_.reset();
}

}  // namespace pellam
