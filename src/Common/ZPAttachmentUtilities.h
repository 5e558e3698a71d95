// Questions about an attachment that its type and name answer.
#pragma once

#include <optional>
#include <string>

namespace pellam {

class ZPAttachmentUtilities {
  public:
    // An image when its MIME type says so, or else when its name carries an
    // image extension.
    static bool isImageType(const std::optional<std::string>& mimeType,
                            const std::optional<std::string>& name);
};

}  // namespace pellam
