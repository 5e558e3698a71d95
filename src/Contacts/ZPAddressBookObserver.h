// Hears of changes to the device's address book made outside the app (or
// through another handle) and passes them to one delegate, on the main
// queue. Main queue only: made, set and destroyed there.
#pragma once

#include <memory>
#include <optional>

#include "platform/device/AddressBook.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam {

class AddressBookObserverDelegate {
  public:
    virtual ~AddressBookObserverDelegate() = default;
    virtual void addressBookObserverDidObserveChanges() = 0;
};

class ZPAddressBookObserver {
  public:
    explicit ZPAddressBookObserver(std::shared_ptr<device::AddressBook> addressBook);
    // Hears nothing more once gone.
    ~ZPAddressBookObserver();
    ZPAddressBookObserver(const ZPAddressBookObserver&) = delete;
    ZPAddressBookObserver& operator=(const ZPAddressBookObserver&) = delete;

    // Not owned: the holder sets none before the delegate goes. None stops
    // listening; another delegate listens anew; the same one again changes
    // nothing.
    void setDelegate(AddressBookObserverDelegate* delegate);
    AddressBookObserverDelegate* delegate() const { return delegate_; }

    void unregisterForNotifications();

  private:
    dispatch::QueueAffinity main_{dispatch::Queue::main()};
    std::shared_ptr<device::AddressBook> addressBook_;
    AddressBookObserverDelegate* delegate_ = nullptr;
    std::optional<device::AddressBook::Token> token_;
    std::shared_ptr<char> lifetime_ = std::make_shared<char>();
};

}  // namespace pellam
