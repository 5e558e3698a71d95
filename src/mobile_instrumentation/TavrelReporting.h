// The entry points of the vendor event reports: the app registers its app
// id and the identifier kinds once, the screens send events by name
// ("install", "open", "auth", "inbox_loaded", "read_mail", "send_mail"),
// and each send goes out in the background on a serial queue of its own;
// nobody waits for it beyond a log line.
//
// An opted-out app sends nothing. The user-name hash is custom data only
// between a successful sign-in and the sign-out, so no event made before
// the sign-in succeeded or after the sign-out carries it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "mobile_instrumentation/TavrelIdentifiers.h"
#include "mobile_instrumentation/TavrelPreferences.h"
#include "mobile_instrumentation/TavrelRequest.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam {
class UserDefaults;
}

namespace pellam::instrumentation {

inline constexpr const char* kTavrelEventsQueueLabel = "Tavrel Events Queue";
inline constexpr const char* kTavrelUserHashKey = "zorvel_user_hash";
inline constexpr const char* kTavrelAuthMethodKey = "zorvel_auth_method";
inline constexpr const char* kTavrelAuthMethod = "Zorvel";
// The app id the vendor gave this application.
inline constexpr const char* kTavrelPellamAppId = "776";

struct TavrelEnvironment {
    // None: the standard defaults.
    UserDefaults* userDefaults = nullptr;
    // None: PoolUDID::shared().
    TavrelIdentifiers::IdentifierSource poolUDID;
    // None: the service hosts' vendor event host, read at every send.
    std::function<std::string()> host;
    // None: the platform name of this machine.
    std::function<std::string()> platform;
    // How long one send may take before it is given up.
    std::chrono::milliseconds requestTimeout = kTavrelRequestTimeout;
};

class TavrelReporting {
  public:
    static TavrelReporting& shared();

    explicit TavrelReporting(TavrelEnvironment environment = {});
    // Waits for the sends under way.
    ~TavrelReporting();
    TavrelReporting(const TavrelReporting&) = delete;
    TavrelReporting& operator=(const TavrelReporting&) = delete;

    void registerAppWithId(const std::string& appId);
    void registerCustomDataForKey(const std::string& key, const std::string& value);
    void clearCustomDataForKey(const std::string& key);
    void clearAllCustomData();
    // After a successful sign-in: the MD5 of the user name and the sign-in
    // method become custom data of every later event.
    void registerSignedInUser(const std::string& userName);
    // At sign-out: both go again.
    void clearSignedInUser();

    // Queues the event and answers true at once; opted out, sends nothing.
    bool send(const std::string& name);
    // Registers the defaults and sends "install" on the first run.
    bool applicationDidFinishLaunching();

    TavrelPreferences& preferences() { return preferences_; }
    TavrelIdentifiers& identifiers() { return identifiers_; }
    // True once every send queued so far has ended.
    bool waitUntilSent(std::chrono::milliseconds timeout);

  private:
    UserDefaults& defaults_;
    TavrelPreferences preferences_;
    TavrelIdentifiers identifiers_;
    std::function<std::string()> host_;
    std::function<std::string()> platform_;
    std::chrono::milliseconds requestTimeout_;
    dispatch::Group sends_;
};

}  // namespace pellam::instrumentation
