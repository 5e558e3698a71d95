// The time column of a message: a message's received time as the list
// shows it.
#pragma once

#include <optional>
#include <string>

#include "Common/ZPDateFormatter.h"

namespace pellam {

class ZPTimestampFormatter {
  public:
    ZPTimestampFormatter() = default;
    explicit ZPTimestampFormatter(ZPDateFormatter dateFormatter) : dateFormatter_(std::move(dateFormatter)) {}

    // `received` counts seconds since 1970; its whole seconds make the date,
    // with the full 64-bit range (times after January 2038 stay where they
    // are). Nothing for a value that is not a representable time.
    std::optional<std::string> formatTimestampToStringWithTimeReceived(double received) const;

    // Nothing for no date or one more than a second in the future;
    // "Yesterday"; else the date formatter's absolute form.
    std::optional<std::string> formatTimestampToString(std::optional<Date> date) const;

    const ZPDateFormatter& dateFormatter() const { return dateFormatter_; }

  private:
    ZPDateFormatter dateFormatter_;
};

}  // namespace pellam
