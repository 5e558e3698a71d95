/*
 * Percent-encodes one form value, keeping absent text distinct from empty text in what it returns.
 */
#include "NERIT/ZPURLParameterEncoder.h"

#include "platform/foundation/Encoding.h"

namespace pellam::nerit {

std::optional<std::string> ZPURLParameterEncoder::encodeURLParameter(const std::optional<std::string>& text) {
    if (!text || text->empty()) return text;
    return percentEncode(*text);
}

}  // namespace pellam::nerit
