// Whether a typed string is an address the recipient fields accept: one "@"
// between a local part of ASCII letters, digits and "._%+-" and a domain of
// ASCII letters, digits, "." and "-" that ends in a dot and a top-level
// label. That label is two to sixty-three letters (".de", ".info",
// ".agency") or an internationalised name in its ASCII form: "xn--"
// followed by letters, digits and hyphens, sixty-three characters at most,
// as any label of a domain name. Nothing may stand before or after the
// address: no blank, no display name, no angle brackets. Consecutive dots in
// the domain are let through, as they always were.
//
// The validator holds no state: one instance may be asked from any thread,
// and each answer takes time in proportion to the length of the string.
#pragma once

#include <string_view>

namespace pellam {

class ZPEmailAddressValidator {
  public:
    bool emailAddressIsValid(std::string_view address) const;
};

}  // namespace pellam
