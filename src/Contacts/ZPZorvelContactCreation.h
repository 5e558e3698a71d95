// Making the service-contact records. Each runs inside the context's
// perform-and-wait, so it may be called from any thread, always inserts a new
// record (it never looks for an existing one) and saves nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPZorvelContact.h"
#include "DataModel/ZPZorvelContactEmail.h"

namespace pellam {

// A "ZorvelContact" record with the display name and the service's contact
// id (either may be none); null when the context cannot insert one.
std::shared_ptr<ZPZorvelContact> zp_createZorvelContact(const std::optional<std::string>& displayName,
                                                        std::optional<std::int64_t> contactID,
                                                        const ContextPtr& context);

// A "ZorvelContactEmail" record holding the address; null when the context
// cannot insert one.
std::shared_ptr<ZPZorvelContactEmail> zp_createZorvelContactEmail(const std::string& email,
                                                                  const ContextPtr& context);

}  // namespace pellam
