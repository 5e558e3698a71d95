// The "Pellam" model: the nine record kinds the local store keeps for the
// signed-in account, declared once. The store builds its schema from this
// declaration and the record classes read and write through it.
#pragma once

#include "platform/store/Model.h"

namespace pellam::datamodel {

inline constexpr const char* kModelName = "Pellam";

inline constexpr const char* kEntityAccount = "Account";
inline constexpr const char* kEntityFolder = "Folder";
inline constexpr const char* kEntityMessage = "Message";
inline constexpr const char* kEntityRecipient = "Recipient";
inline constexpr const char* kEntityAttachment = "Attachment";
inline constexpr const char* kEntityDisposableEmail = "DisposableEmail";
inline constexpr const char* kEntityLocallyModifiedMessage = "LocallyModifiedMessage";
inline constexpr const char* kEntityZorvelContact = "ZorvelContact";
inline constexpr const char* kEntityZorvelContactEmail = "ZorvelContactEmail";

// The default a folder's display order starts from; system folders get their
// fixed positions when they are prepared.
inline constexpr std::int64_t kDefaultFolderDisplayOrder = 99;

// The shared, finalized model. Made once, thread-safe.
const store::Model& pellamModel();

}  // namespace pellam::datamodel
