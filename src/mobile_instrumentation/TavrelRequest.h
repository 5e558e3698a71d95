// One vendor event on the wire: a GET of
// "https://<host>/app/event?action_id=..&app_id=..&mask_id=false&typed_device_id=..&platform=.."
// (the whole text URL-escaped), then "&extra_params=" and the event's
// already encoded custom data, sent synchronously with a 2.5 s time-out and
// no retry.
//
// The URL carries device identifiers and, after sign-in, the user-name
// hash: no log line holds it or the reply, only the action id and the
// outcome.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "mobile_instrumentation/TavrelIdentifiers.h"

namespace pellam::instrumentation {

inline constexpr std::chrono::milliseconds kTavrelRequestTimeout{2500};

// What one event carries: its name (the action id), the app id and the
// encoded custom data.
class TavrelEvent {
  public:
    TavrelEvent(std::string name, std::string appId, std::optional<std::string> extraParams)
        : name_(std::move(name)), appId_(std::move(appId)), extraParams_(std::move(extraParams)) {}
    const std::string& name() const { return name_; }
    const std::string& appId() const { return appId_; }
    const std::optional<std::string>& extraParams() const { return extraParams_; }

  private:
    std::string name_;
    std::string appId_;
    std::optional<std::string> extraParams_;
};

class TavrelRequest {
  public:
    // Reads the identifiers now; `host` is the vendor's event host,
    // `platform` the device's platform name.
    TavrelRequest(const TavrelEvent& event, const TavrelIdentifiers& identifiers, const std::string& host,
                  const std::string& platform, std::chrono::milliseconds timeout = kTavrelRequestTimeout);

    // Sends and answers the reply text on a 200, the empty text otherwise.
    std::string getSynchronous();

    bool hasError() const { return hasError_; }
    bool responseSuccess() const { return responseSuccess_; }
    long status() const { return status_; }
    // The status with its usual reason, e.g. "404 not found".
    std::string responseStatusCodeDescription() const;
    static std::string visibleResponseStatusCode(long status);

  private:
    std::string actionId_;
    std::string url_;
    std::chrono::milliseconds timeout_;
    bool hasError_ = false;
    bool responseSuccess_ = false;
    long status_ = 0;
};

}  // namespace pellam::instrumentation
