// Whether a string is an address the app accepts as a recipient: one "@"
// between a local part of ASCII letters, digits and "._%+-" and a domain of
// ASCII letters, digits, "." and "-" that ends in a dot and two to four
// letters. Nothing may stand before or after it: no blank, no display name,
// no angle brackets. The token field asks it before a typed address becomes
// a lozenge, and a mail link's addresses go through it as if typed.
#pragma once

#include <string_view>

namespace pellam::messageview {

class ZPEmailAddressValidator {
  public:
    bool emailAddressIsValid(std::string_view address) const;
};

}  // namespace pellam::messageview
