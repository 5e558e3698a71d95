// One recipient as compose hands it to the savers.
#pragma once

#include <optional>
#include <string>

namespace pellam {

class ZPRecipient;

struct ZPRecipientInfo {
    std::optional<std::string> name;
    std::string email;

    ZPRecipientInfo() = default;
    ZPRecipientInfo(std::optional<std::string> n, std::string e) : name(std::move(n)), email(std::move(e)) {}
    // The name and address of a stored recipient (inside its context).
    static ZPRecipientInfo initWithRecipient(const ZPRecipient& recipient);

    bool operator==(const ZPRecipientInfo&) const = default;
};

}  // namespace pellam
