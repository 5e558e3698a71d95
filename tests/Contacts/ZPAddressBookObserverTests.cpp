// The device's address-book changes reach the observer's delegate on the
// main queue, and no one once the delegate is gone or the observer is.
#include <gtest/gtest.h>

#include "Contacts/ZPAddressBookObserver.h"
#include "platform/device/InMemoryAddressBook.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::test {
namespace {

using namespace std::chrono_literals;

class CountingDelegate : public AddressBookObserverDelegate {
  public:
    void addressBookObserverDidObserveChanges() override {
        EXPECT_TRUE(dispatch::isMainThread());
        ++heard;
    }
    int heard = 0;
};

void settle() {
    dispatch::PlainLoop::runUntil([] { return dispatch::poolIsIdle() && dispatch::drainMainQueue() == 0; },
                                  5s);
}

TEST(ZPAddressBookObserverTest, AChangeReachesTheDelegateOnTheMainQueueUntilItIsUnset) {
    auto book = std::make_shared<device::InMemoryAddressBook>();
    CountingDelegate first, second;
    ZPAddressBookObserver observer(book);

    observer.setDelegate(&first);
    observer.setDelegate(&first);  // the same one again: still one registration
    book->fireChange();
    settle();
    EXPECT_EQ(first.heard, 1);

    observer.setDelegate(&second);
    book->fireChange();
    settle();
    EXPECT_EQ(first.heard, 1);
    EXPECT_EQ(second.heard, 1);

    // A notice already queued when the delegate is unset is not delivered.
    book->fireChange();
    observer.setDelegate(nullptr);
    book->fireChange();
    settle();
    EXPECT_EQ(second.heard, 1);
}

TEST(ZPAddressBookObserverTest, AnObserverGoneBeforeTheNoticeHearsNothing) {
    auto book = std::make_shared<device::InMemoryAddressBook>();
    CountingDelegate delegate;
    {
        ZPAddressBookObserver observer(book);
        observer.setDelegate(&delegate);
        book->fireChange();
    }
    settle();
    EXPECT_EQ(delegate.heard, 0);
}

}  // namespace
}  // namespace pellam::test
