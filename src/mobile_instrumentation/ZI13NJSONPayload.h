// The batch parameters every upload carries beside its events, and the
// payload JSON of one batch: {"bp": parameters, "r": the events' JSON}.
//
// The parameters are the component's own implicit ones (device, system,
// locale and application facts under keys with a leading "_"), filled in on
// the first upload after each reset, plus those the application sets
// through the facade (the one-track property id "prop", a location, ...),
// which are sent with every upload until removed or reset.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mobile_instrumentation/ZI13NMemoryBuffer.h"
#include "platform/dispatch/Mutex.h"

namespace pellam::instrumentation {

class ZI13NJSONPayload {
  public:
    // Answers the implicit parameters, read when an upload needs them; a
    // value that turns out absent is simply not in the object.
    using ImplicitParams = std::function<nlohmann::json()>;

    explicit ZI13NJSONPayload(ImplicitParams implicitParams);

    // The application's addition: keys with a leading "_" (but "_inc") and
    // pairs that are no valid page parameter are refused with a log line.
    void addBatchParam(const nlohmann::json& value, const std::string& key) EXCLUDES(mutex_);
    // Sets the entry without any check ("prop", "_lt", "_lg").
    void addBatchParamInternal(const nlohmann::json& value, const std::string& key) EXCLUDES(mutex_);
    // Keys with a leading "_" stay.
    void removeBatchParam(const std::string& key) EXCLUDES(mutex_);
    // Forgets every parameter; the implicit ones come back on the next upload.
    void resetBatchParams() EXCLUDES(mutex_);

    // The parameters now, the implicit ones filled in first when due.
    nlohmann::json batchParams() EXCLUDES(mutex_);
    // The payload JSON text of `rows`. Text that is not UTF-8 in a caller's
    // value is written with replacement characters rather than failing
    // the whole batch.
    std::string toJSON(const ZI13NBatch& rows) EXCLUDES(mutex_);

  private:
    const ImplicitParams implicitParams_;
    Mutex mutex_;
    nlohmann::json params_ GUARDED_BY(mutex_) = nlohmann::json::object();
    bool implicitAdded_ GUARDED_BY(mutex_) = false;
};

}  // namespace pellam::instrumentation
