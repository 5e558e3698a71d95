/*
 * Formats a byte count by stepping through a table of units, and wraps the shared MD5 routine so
 * that empty text gives no digest.
 */
#include "app/Common/TextAdditions.h"

#include <array>
#include <cstdio>

#include "Common/TextUtilities.h"
#include "platform/foundation/Bundle.h"

namespace pellam::app {

std::string zorvel_stringWithFileSizeRoundedToOneDecimalPlace(std::uint32_t bytes) {
    const std::array<std::string, 4> units = {Bundle::main().localizedString("kPictureResizerBytes"), "KB",
                                              "MB", "GB"};
    std::array<char, 64> number{};
    if (bytes <= 1024) {
        // %g prints up to six significant digits, so even 1024 comes out whole, without a decimal
        // point or exponent.
        std::snprintf(number.data(), number.size(), "%g", static_cast<double>(bytes));
        return number.data() + units[0];
    }
    // For 1572864 this gives 1536.0, one pass of the loop makes it 1.5, and the result is "1.5MB".
    double value = bytes / 1024.0;
    std::size_t unit = 1;
    // A 32-bit count stays below 4 GB, so the units never run out.
    while (value > 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    std::snprintf(number.data(), number.size(), "%.1f", value);
    return number.data() + units[unit];
}

std::optional<std::string> stringFromMD5(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return md5(text);
}

}  // namespace pellam::app
