/*
 * Takes event names from the app and turns each into a background request, with the settings and
 * identifiers coming from the two helper objects it owns. send captures the event's own data on
 * the caller's thread, while the device id, host and platform are read later on the event's queue.
 * One group tracks the queued blocks, and both waitUntilSent and the destructor wait on it.
 */
#include "mobile_instrumentation/TavrelReporting.h"

#include "identifiers/DeviceHardware.h"
#include "mobile_instrumentation/PoolUDID.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::instrumentation {

namespace {

std::string vendorHost() {
    return net::ServiceHosts::current().vendorEventHost;
}

std::string platformName() {
    const auto machine = identifiers::platform();
    return identifiers::platformStringForType(identifiers::platformTypeForMachine(machine, std::nullopt));
}

}  // namespace

TavrelReporting& TavrelReporting::shared() {
    // Never destroyed: a send may still run while the process exits.
    static auto* instance = new TavrelReporting();
    return *instance;
}

// The initialisers depend on member order: preferences_ refers to defaults_, and identifiers_ to
// preferences_. The fallback identifier source is a lambda, so the slot scan behind
// PoolUDID::shared() waits until an identifier is needed.
TavrelReporting::TavrelReporting(TavrelEnvironment environment)
    : defaults_(environment.userDefaults ? *environment.userDefaults : UserDefaults::standard()),
      preferences_(defaults_),
      identifiers_(
          preferences_,
          environment.poolUDID ? std::move(environment.poolUDID) : [] { return PoolUDID::shared().value(); }),
      host_(environment.host ? std::move(environment.host) : &vendorHost),
      platform_(environment.platform ? std::move(environment.platform) : &platformName),
      requestTimeout_(environment.requestTimeout) {
    preferences_.registerDefaults();
}

// Queued blocks use this object's identifiers, host and platform sources, so these must stay alive
// until the last block ends.
TavrelReporting::~TavrelReporting() {
    sends_.wait();
}

void TavrelReporting::registerAppWithId(const std::string& appId) {
    preferences_.setTavrelAppId(appId);
}

void TavrelReporting::registerCustomDataForKey(const std::string& key, const std::string& value) {
    preferences_.setCustomDataForKey(key, value);
}

void TavrelReporting::clearCustomDataForKey(const std::string& key) {
    preferences_.removeCustomDataForKey(key);
}

// The sign-in entries live in the same dictionary and go too.
void TavrelReporting::clearAllCustomData() {
    preferences_.clearAllCustomData();
}

// The hash covers the name exactly as given; a different letter case gives a different hash.
void TavrelReporting::registerSignedInUser(const std::string& userName) {
    preferences_.setCustomDataForKey(kTavrelUserHashKey, md5Hex(userName));
    preferences_.setCustomDataForKey(kTavrelAuthMethodKey, kTavrelAuthMethod);
}

void TavrelReporting::clearSignedInUser() {
    preferences_.removeCustomDataForKey(kTavrelUserHashKey);
    preferences_.removeCustomDataForKey(kTavrelAuthMethodKey);
}

// True is also the answer for an opted-out user, so it does not tell whether anything was sent.
bool TavrelReporting::send(const std::string& name) {
    if (preferences_.getTavrelOptOutUserDefault()) {
        LOG_INFO("Tavrel event {}: not sent, the user opted out", name);
        return true;
    }
    // App id and custom data are fixed here, before queueing: a sign-out right after this call
    // does not change the event.
    TavrelEvent event(name, preferences_.getTavrelAppId(), preferences_.getCustomDataAsSingleEncodedString());
    auto queue = dispatch::Queue::createSerial(kTavrelEventsQueueLabel);
    // Each event has its own queue, so events may overlap or finish in another order than they
    // were sent.
    sends_.async(queue, [this, queue, event = std::move(event)] {
        PELLAM_CHECK_ON_QUEUE(dispatch::QueueAffinity(queue), "a vendor event's request");
        TavrelRequest request(event, identifiers_, host_(), platform_(), requestTimeout_);
        request.getSynchronous();
    });
    return true;
}

bool TavrelReporting::applicationDidFinishLaunching() {
    preferences_.registerDefaults();
    // Only looks at the flag; it is cleared below once send has returned, whatever becomes of the
    // request, so a later launch does not report the install again.
    if (preferences_.isFirstAppInstall(false)) {
        send("install");
        preferences_.isFirstAppInstall(true);
    }
    return true;
}

bool TavrelReporting::waitUntilSent(std::chrono::milliseconds timeout) {
    return sends_.wait(timeout);
}

}  // namespace pellam::instrumentation
