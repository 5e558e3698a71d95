// Records taken out of their owner (a message out of its folder, a folder out
// of its account, a recipient list replaced, ...) are detached, not deleted,
// so that work still holding their identifiers can finish with them. Nothing
// reaches them afterwards, so they are purged when the store is opened,
// before any context hands out a record.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/foundation/Types.h"
#include "platform/store/Coordinator.h"

namespace pellam {

// Deletes every record that belongs to no owner: folders, sending addresses,
// pending changes and service contacts without an account; messages without
// a folder; recipients without a message role; attachments without a message;
// contact addresses without a contact. A message goes with its recipients and
// attachments, and the local file of a purged attachment goes too unless a
// remaining attachment names the same file. Returns how many records were
// deleted.
Result<std::size_t> purgeDetachedRecords(const std::shared_ptr<store::Coordinator>& coordinator);

}  // namespace pellam
