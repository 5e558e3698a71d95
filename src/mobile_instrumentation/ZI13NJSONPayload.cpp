/*
 * Keeps the batch parameters under one mutex and joins them with a batch's events into the upload
 * text. toJSON asks batchParams for the parameters, and that call fills in the implicit ones if
 * none were added since the last reset.
 */
#include "mobile_instrumentation/ZI13NJSONPayload.h"

#include "mobile_instrumentation/ZI13NULTContext.h"
#include "platform/foundation/Log.h"

namespace pellam::instrumentation {

ZI13NJSONPayload::ZI13NJSONPayload(ImplicitParams implicitParams)
    : implicitParams_(std::move(implicitParams)) {}

void ZI13NJSONPayload::addBatchParam(const nlohmann::json& value, const std::string& key) {
    // Without this check a caller's key could replace an implicit fact of the same name.
    if (key.starts_with('_') && key != kIncrementalKey) {
        LOG_ERROR("Attempt to log illegal batch parameter with key {}.  Leading '_' is not valid.", key);
        return;
    }
    if (!ZI13NULTContext::isValidPageParam(value, key)) return;
    addBatchParamInternal(value, key);
}

void ZI13NJSONPayload::addBatchParamInternal(const nlohmann::json& value, const std::string& key) {
    MutexLock lock(mutex_);
    params_[key] = value;
}

void ZI13NJSONPayload::removeBatchParam(const std::string& key) {
    if (key.starts_with('_')) return;
    MutexLock lock(mutex_);
    params_.erase(key);
}

void ZI13NJSONPayload::resetBatchParams() {
    MutexLock lock(mutex_);
    params_ = nlohmann::json::object();
    // Cleared under the same lock as the parameters; left true, later uploads would go without the
    // implicit ones.
    implicitAdded_ = false;
}

nlohmann::json ZI13NJSONPayload::batchParams() {
    {
        MutexLock lock(mutex_);
        if (implicitAdded_) return params_;
    }
    // Read outside the lock: the facts may take a file read or two.
    const nlohmann::json implicit = implicitParams_ ? implicitParams_() : nlohmann::json::object();
    MutexLock lock(mutex_);
    // Checked again because another thread may have filled them in while the lock was free; this
    // thread's reading is then discarded. An implicit value replaces an entry already set under
    // its key.
    if (!implicitAdded_) {
        for (const auto& [key, value] : implicit.items()) params_[key] = value;
        implicitAdded_ = true;
    }
    return params_;
}

std::string ZI13NJSONPayload::toJSON(const ZI13NBatch& rows) {
    nlohmann::json r = nlohmann::json::array();
    for (const auto& event : rows) r.push_back(event->proxyForJson());
    // batchParams takes the mutex itself, so it must not be held here.
    const nlohmann::json payload = {{"bp", batchParams()}, {"r", std::move(r)}};
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pellam::instrumentation
