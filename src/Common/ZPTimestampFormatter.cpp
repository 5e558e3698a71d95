#include "Common/ZPTimestampFormatter.h"

#include <chrono>
#include <cmath>

#include "platform/foundation/Bundle.h"

namespace pellam {

std::optional<std::string> ZPTimestampFormatter::formatTimestampToStringWithTimeReceived(
    double received) const {
    // Whole seconds, as a 64-bit count; the system clock counts in finer units,
    // so the bound is what those units can hold.
    using namespace std::chrono;
    constexpr double kLimit = static_cast<double>(duration_cast<seconds>(Date::duration::max()).count());
    if (!std::isfinite(received) || std::fabs(received) >= kLimit) return std::nullopt;
    const auto whole = static_cast<std::int64_t>(received);
    return formatTimestampToString(Date(duration_cast<Date::duration>(seconds(whole))));
}

std::optional<std::string> ZPTimestampFormatter::formatTimestampToString(std::optional<Date> date) const {
    if (!date) return std::nullopt;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(dateFormatter_.now() - *date);
    if (elapsed.count() < 0) return std::nullopt;
    if (dateFormatter_.isYesterday(*date)) return Bundle::main().localizedString("kYesterday");
    return dateFormatter_.formatAbsoluteDateToString(*date);
}

}  // namespace pellam
