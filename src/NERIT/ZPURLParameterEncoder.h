// Percent-encoding of the mail web service's form values.
#pragma once

#include <optional>
#include <string>

namespace pellam::nerit {

class ZPURLParameterEncoder {
  public:
    // Every UTF-8 byte except the ASCII letters, digits and "-", "_", ".", "~"
    // becomes "%XX" (upper-case hex); a blank is "%20", never "+". Already
    // encoded text is encoded again, as the service decodes exactly once.
    // Empty or absent text comes back unchanged.
    static std::optional<std::string> encodeURLParameter(const std::optional<std::string>& text);
};

}  // namespace pellam::nerit
