// The request for the account's contacts on the mail service: "SyncContacts"
// with {"contactsync": {}}, sent through a fresh web-service call at the
// retriever's priority.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "NERIT/ZPNeritApiCall.h"

namespace pellam {

inline constexpr const char* kZPSyncContactsAction = "SyncContacts";

class ZPZorvelContactRetriever : public nerit::ZPNeritApiCallBase {
  public:
    static std::shared_ptr<ZPZorvelContactRetriever> create(long callPriority = 0);

    // The reply (the service's envelope, or a client failure) reaches
    // `callback` on the web-service call's callback queue.
    void getZorvelContactsWithCallback(nerit::ZPNeritApiCallback callback);

    static nlohmann::json syncContactsParams();
};

}  // namespace pellam
