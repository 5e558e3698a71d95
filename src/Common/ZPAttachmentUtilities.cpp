/*
 * Decides whether an attachment is an image, from its MIME type first and its name second.
 */
#include "Common/ZPAttachmentUtilities.h"

#include "Common/TextUtilities.h"
#include "Common/ZPImagePathExtensionValidator.h"

namespace pellam {

bool ZPAttachmentUtilities::isImageType(const std::optional<std::string>& mimeType,
                                        const std::optional<std::string>& name) {
    if (mimeType && asciiLowercase(*mimeType).rfind("image/", 0) == 0) return true;
    // A type that is present but not an image does not settle it; the name still can.
    if (!name) return false;
    const std::string extension = pathExtension(*name);
    return !extension.empty() && ZPImagePathExtensionValidator::isValidImagePathExtentionOf(extension);
}

}  // namespace pellam
