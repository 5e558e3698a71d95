// What all the triage screens share: the kind of a folder for delete, and
// taking a message out of the list's checked rows.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Toolbars/ZPTriageOperation.h"

namespace pellam {

struct ZPTriagingManager {
    // By exact id: Trash, the Outbox and the spam folder; any other id (or
    // none) is an ordinary folder.
    static ZPTriagingInFolder triagingInFolderWithFolderID(const std::optional<std::string>& folderID);
    static void removeMessageIfPresentInListVCsTriageList(const std::shared_ptr<ZPMessage>& message);
};

}  // namespace pellam
