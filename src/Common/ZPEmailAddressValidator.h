// Whether a typed string is an address mail can be delivered to, and if
// not, why.
//
// The part before the "@" is a dot-atom: letters, digits and
// ! # $ % & ' * + - / = ? ^ _ ` { | } ~, with dots only between other
// characters, at most 64 octets. The domain is labels of letters, digits and
// hyphens joined by dots: no empty label, none beginning or ending with a
// hyphen, none over 63 octets, 253 in all, and the last one two or more
// letters or an internationalised name in its ASCII form ("xn--..."). A
// domain typed in its own script ("müller.de", "пример.рф") is taken and
// converted to that ASCII form by IDNA (UTS #46); the address as it is sent
// is `asciiAddress`, at most 254 octets (no mail server takes a longer
// one). A domain whose labels mix scripts in a way a browser would not show
// them (ICU's spoof checker at the "moderately restrictive" level: Latin
// with a Cyrillic "а" looks like plain Latin) is `looksLikeAnother`, and is
// shown in its ASCII form. Nothing may stand before or after the address: no
// blank, no display name, no angle brackets. Quoted local parts, comments
// and address literals ("[192.0.2.1]") are refused: people type none of
// them, and a server that takes them is rare.
//
// The validator holds no state: one instance may be asked from any thread,
// and each answer takes time in proportion to the length of the string.
#pragma once

#include <string>
#include <string_view>

namespace pellam {

// Why an address was refused, in the terms a person can act on.
enum class ZPEmailAddressFault {
    None,
    // No "@", or nothing before or after it.
    Shape,
    // The part before the "@" holds a character no address has.
    LocalPartCharacter,
    // A dot first, last or next to another before the "@".
    LocalPartDots,
    LocalPartTooLong,
    // The domain holds a character no domain has (a blank, a second "@",
    // "_", or a letter that has no place in a domain name).
    DomainCharacter,
    // A dot first, last or next to another in the domain.
    DomainDots,
    LabelHyphen,
    LabelTooLong,
    DomainTooLong,
    // The domain does not end in a top-level name.
    TopLevel,
    // More than 254 octets in all, as sent.
    AddressTooLong,
};

struct ZPEmailAddressVerdict {
    ZPEmailAddressFault fault = ZPEmailAddressFault::Shape;
    // The address as it leaves the client (the domain in ASCII); empty when
    // refused.
    std::string asciiAddress;
    // The character a *Character fault is about, when one is.
    std::string character;
    // A deliverable address whose domain, as written or as its ASCII form
    // reads, mixes scripts so that it can pass for another: shown as
    // `asciiAddress`, never as written.
    bool looksLikeAnother = false;

    bool valid() const { return fault == ZPEmailAddressFault::None; }
};

class ZPEmailAddressValidator {
  public:
    bool emailAddressIsValid(std::string_view address) const;
    ZPEmailAddressVerdict verdictForAddress(std::string_view address) const;
};

// Whether a recipient's name reads as an address other than the one mail
// goes to: "boss@company.example" <other@evil.example>, also with an at
// sign that only looks like one ("＠", "﹫"). Shown, such a name would pass
// the recipient off as someone else, so the address is shown in its place.
// A name that is the address itself, in any case, hides nothing.
bool nameHidesAnotherAddress(std::string_view name, std::string_view address);

// The string-table key of the sentence that tells a person why an address
// was refused; the keys of faults about a character that the verdict names
// hold one "%@" for it.
const char* reasonKeyForVerdict(const ZPEmailAddressVerdict& verdict);

}  // namespace pellam
