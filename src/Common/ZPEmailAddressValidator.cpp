#include "Common/ZPEmailAddressValidator.h"

#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Common/TextUtilities.h"

namespace pellam {

namespace {

constexpr std::size_t kMaximumLocalPartLength = 64;
constexpr std::size_t kMaximumLabelLength = 63;
constexpr std::size_t kMaximumDomainLength = 253;
// RFC 5321's path of 256 octets less its angle brackets.
constexpr std::size_t kMaximumAddressLength = 254;
// A domain in its own script this long has no ASCII form within the limit
// that a person typed; longer input is not handed to IDNA at all.
constexpr std::size_t kMaximumUnicodeDomainLength = 4 * kMaximumDomainLength;
constexpr std::string_view kPunycodePrefix = "xn--";

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
// RFC 5322's atext.
bool isAtext(char c) {
    if (isAsciiLetter(c) || isAsciiDigit(c)) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '/':
        case '=':
        case '?':
        case '^':
        case '_':
        case '`':
        case '{':
        case '|':
        case '}':
        case '~':
            return true;
        default:
            return false;
    }
}
bool isLabelCharacter(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '-';
}
bool isNonAscii(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The whole UTF-8 sequence that starts at `at` (one byte when broken), for
// telling a person which character is at fault.
std::string characterAt(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    if (isNonAscii(text[at]))
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return std::string(text.substr(at, end - at));
}

ZPEmailAddressVerdict refused(ZPEmailAddressFault fault, std::string character = {}) {
    ZPEmailAddressVerdict verdict;
    verdict.fault = fault;
    verdict.character = std::move(character);
    return verdict;
}

// One pass over the part before the "@".
std::optional<ZPEmailAddressVerdict> localPartFault(std::string_view local) {
    bool afterDot = true;  // nothing before the first character
    for (std::size_t i = 0; i < local.size(); ++i) {
        const char c = local[i];
        if (c == '.') {
            if (afterDot) return refused(ZPEmailAddressFault::LocalPartDots);
            afterDot = true;
        } else if (isAtext(c)) {
            afterDot = false;
        } else {
            return refused(ZPEmailAddressFault::LocalPartCharacter, characterAt(local, i));
        }
    }
    if (afterDot) return refused(ZPEmailAddressFault::LocalPartDots);
    if (local.size() > kMaximumLocalPartLength) return refused(ZPEmailAddressFault::LocalPartTooLong);
    return std::nullopt;
}

bool isTopLevelLabel(std::string_view label) {
    bool letters = label.size() >= 2;
    for (const char c : label) letters = letters && isAsciiLetter(c);
    if (letters) return true;
    if (label.size() <= kPunycodePrefix.size()) return false;
    for (std::size_t i = 0; i < kPunycodePrefix.size(); ++i)
        if (asciiLower(label[i]) != kPunycodePrefix[i]) return false;
    return true;
}

// One pass over a domain in ASCII: its labels, their hyphens and lengths,
// then the last label.
std::optional<ZPEmailAddressVerdict> asciiDomainFault(std::string_view domain) {
    std::size_t labelStart = 0;
    for (std::size_t i = 0; i <= domain.size(); ++i) {
        if (i < domain.size() && domain[i] != '.') {
            if (!isLabelCharacter(domain[i]))
                return refused(ZPEmailAddressFault::DomainCharacter, characterAt(domain, i));
            continue;
        }
        const std::string_view label = domain.substr(labelStart, i - labelStart);
        if (label.empty()) return refused(ZPEmailAddressFault::DomainDots);
        if (label.front() == '-' || label.back() == '-') return refused(ZPEmailAddressFault::LabelHyphen);
        if (label.size() > kMaximumLabelLength) return refused(ZPEmailAddressFault::LabelTooLong);
        labelStart = i + 1;
    }
    if (domain.size() > kMaximumDomainLength) return refused(ZPEmailAddressFault::DomainTooLong);
    // A name with no dot is a top-level name alone: no mailbox lives there.
    const auto lastDot = domain.rfind('.');
    if (lastDot == std::string_view::npos || !isTopLevelLabel(domain.substr(lastDot + 1)))
        return refused(ZPEmailAddressFault::TopLevel);
    return std::nullopt;
}

// Made once; ICU's UTS #46 object is immutable and may be used from any
// thread.
const UIDNA* uts46() {
    static const UIDNA* const idna = [] {
        UErrorCode error = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(
            UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII,
            &error);
        return U_SUCCESS(error) ? made : nullptr;
    }();
    return idna;
}

ZPEmailAddressFault faultOfIdnaErrors(std::uint32_t errors) {
    if (errors & UIDNA_ERROR_EMPTY_LABEL) return ZPEmailAddressFault::DomainDots;
    if (errors & UIDNA_ERROR_LABEL_TOO_LONG) return ZPEmailAddressFault::LabelTooLong;
    if (errors & UIDNA_ERROR_DOMAIN_NAME_TOO_LONG) return ZPEmailAddressFault::DomainTooLong;
    if (errors & (UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4))
        return ZPEmailAddressFault::LabelHyphen;
    return ZPEmailAddressFault::DomainCharacter;
}

// A domain typed in its own script, in the ASCII form it is sent in; or
// why it has none.
std::variant<std::string, ZPEmailAddressVerdict> asciiDomain(std::string_view domain) {
    if (domain.size() > kMaximumUnicodeDomainLength) return refused(ZPEmailAddressFault::DomainTooLong);
    const UIDNA* idna = uts46();
    if (!idna) return refused(ZPEmailAddressFault::DomainCharacter);
    std::string out(domain.size() * 4 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode error = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &error);
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(error)) return refused(ZPEmailAddressFault::DomainCharacter);
        if (info.errors != 0) return refused(faultOfIdnaErrors(info.errors));
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return refused(ZPEmailAddressFault::DomainCharacter);
}

// Made once; a checker nobody changes may be asked from any thread.
const USpoofChecker* spoofChecker() {
    static const USpoofChecker* const checker = [] {
        UErrorCode error = U_ZERO_ERROR;
        USpoofChecker* made = uspoof_open(&error);
        uspoof_setChecks(made, USPOOF_RESTRICTION_LEVEL, &error);
        uspoof_setRestrictionLevel(made, USPOOF_MODERATELY_RESTRICTIVE);
        return U_SUCCESS(error) ? made : nullptr;
    }();
    return checker;
}

bool hasPunycodeLabel(std::string_view domain) {
    for (std::size_t start = 0; start <= domain.size();) {
        const auto dot = std::min(domain.find('.', start), domain.size());
        const std::string_view label = domain.substr(start, dot - start);
        bool prefixed = label.size() > kPunycodePrefix.size();
        for (std::size_t i = 0; prefixed && i < kPunycodePrefix.size(); ++i)
            prefixed = asciiLower(label[i]) == kPunycodePrefix[i];
        if (prefixed) return true;
        start = dot + 1;
    }
    return false;
}

// Whether a domain in ASCII reads, label by label in its own script, as a
// mix a browser would show in ASCII instead: one label may be in one
// script, or Latin with Han, Hiragana and Katakana, Hangul or Bopomofo, or
// Latin with one other script but Cyrillic or Greek.
bool mixesScripts(std::string_view unicodeDomain) {
    const USpoofChecker* checker = spoofChecker();
    if (!checker) return false;
    for (std::size_t start = 0; start <= unicodeDomain.size();) {
        const auto dot = std::min(unicodeDomain.find('.', start), unicodeDomain.size());
        const std::string_view label = unicodeDomain.substr(start, dot - start);
        UErrorCode checked = U_ZERO_ERROR;
        const int32_t failed =
            uspoof_check2UTF8(checker, label.data(), static_cast<int32_t>(label.size()), nullptr, &checked);
        if (U_SUCCESS(checked) && (failed & USPOOF_RESTRICTION_LEVEL) != 0) return true;
        start = dot + 1;
    }
    return false;
}

// The domain in its own script, as the ASCII form that is sent reads.
std::optional<std::string> unicodeDomain(std::string_view asciiDomain) {
    const UIDNA* idna = uts46();
    if (!idna) return std::nullopt;
    std::string unicode(asciiDomain.size() * 4 + 16, '\0');
    UErrorCode error = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToUnicodeUTF8(idna, asciiDomain.data(), static_cast<int32_t>(asciiDomain.size()),
                                unicode.data(), static_cast<int32_t>(unicode.size()), &info, &error);
    // Punycode that does not decode was refused by the checks before.
    if (U_FAILURE(error) || info.errors != 0) return std::nullopt;
    unicode.resize(static_cast<std::size_t>(length));
    return unicode;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isAscii(std::string_view text) {
    return std::none_of(text.begin(), text.end(), isNonAscii);
}

// ICU's skeleton of the text: what it looks like, each character replaced
// by the one it is most easily taken for ("с" by "c", "ı" by "i", "⁄" by
// "/").
std::string skeletonOf(std::string_view text) {
    const USpoofChecker* checker = spoofChecker();
    if (!checker) return std::string(text);
    std::string out(text.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode error = U_ZERO_ERROR;
        const int32_t length =
            uspoof_getSkeletonUTF8(checker, 0, text.data(), static_cast<int32_t>(text.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &error);
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(error)) return std::string(text);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::string(text);
}

// The text in Unicode's compatibility form: full-width and small forms
// become the characters they are forms of ("\uFF0E" a ".", "\uFF20" an
// "@"), which the skeleton leaves as they are.
std::string compatibilityFormOf(std::string_view text) {
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&error);
    if (U_FAILURE(error)) return std::string(text);
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &error);
    error = U_ZERO_ERROR;
    std::u16string utf16(static_cast<std::size_t>(length), u'\0');
    u_strFromUTF8(utf16.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), &error);
    if (U_FAILURE(error)) return std::string(text);
    // A compatibility form is at most 18 times as long (U+FDFA).
    std::u16string normal(utf16.size() * 18 + 16, u'\0');
    const int32_t normalLength = unorm2_normalize(nfkc, utf16.data(), length, normal.data(),
                                                  static_cast<int32_t>(normal.size()), &error);
    if (U_FAILURE(error)) return std::string(text);
    std::string out(static_cast<std::size_t>(normalLength) * 3 + 1, '\0');
    int32_t outLength = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, normal.data(), normalLength,
                &error);
    if (U_FAILURE(error)) return std::string(text);
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}

std::size_t countOf(std::string_view text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// Whether the text holds a character that is not a "/", "." or "@" but
// reads as one: a fraction or division slash, a one-dot leader, a
// full-width full stop or at sign.
bool holdsLookalikePunctuation(std::string_view text) {
    if (isAscii(text)) return false;
    const std::string skeleton = skeletonOf(text);
    const std::string compatible = compatibilityFormOf(text);
    for (const char c : {'/', '.', '@'}) {
        const std::size_t written = countOf(text, c);
        if (countOf(skeleton, c) > written || countOf(compatible, c) > written) return true;
    }
    return false;
}

// Whether a domain not all in ASCII reads as one that is: "сосо.com" in
// Cyrillic letters, "gıthub.com" with a dotless i. A domain in the script
// of its own language ("пример.рф", "müller.de") keeps letters that have
// no ASCII look-alike, and is not taken for one.
bool readsAsAscii(std::string_view unicode) {
    return !isAscii(unicode) && isAscii(skeletonOf(unicode));
}

// Whether a deliverable domain can pass for another: as typed, or as the
// ASCII form it is sent in reads in its own script.
bool looksLikeAnother(std::string_view typedDomain, std::string_view asciiDomain) {
    if (isAscii(typedDomain) && !hasPunycodeLabel(asciiDomain)) return false;
    const auto unicode = unicodeDomain(asciiDomain);
    if (!unicode) return false;
    for (const std::string_view shown : {typedDomain, std::string_view(*unicode)}) {
        if (holdsLookalikePunctuation(shown) || readsAsAscii(shown) || mixesScripts(shown)) return true;
    }
    return false;
}

}  // namespace

bool ZPEmailAddressValidator::emailAddressIsValid(std::string_view address) const {
    return verdictForAddress(address).valid();
}

// Matched by hand in one pass over each part rather than by a regular
// expression: the text may come from a stranger (a mail link, a pasted
// list), and a backtracking engine spends time and stack that grow with its
// length.
ZPEmailAddressVerdict ZPEmailAddressValidator::verdictForAddress(std::string_view address) const {
    const auto at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size())
        return refused(ZPEmailAddressFault::Shape);
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    if (auto fault = localPartFault(local)) return *fault;

    bool ascii = true;
    for (const char c : domain) ascii = ascii && !isNonAscii(c);
    std::string sentDomain;
    if (ascii) {
        sentDomain = std::string(domain);
    } else {
        auto converted = asciiDomain(domain);
        if (auto* fault = std::get_if<ZPEmailAddressVerdict>(&converted)) return *fault;
        sentDomain = std::move(std::get<std::string>(converted));
    }
    // Also the converted form: IDNA leaves what the mail servers' own rules
    // refuse to them ("_", a one-letter top-level name).
    if (auto fault = asciiDomainFault(sentDomain)) return *fault;
    if (local.size() + 1 + sentDomain.size() > kMaximumAddressLength)
        return refused(ZPEmailAddressFault::AddressTooLong);

    ZPEmailAddressVerdict verdict;
    verdict.fault = ZPEmailAddressFault::None;
    verdict.asciiAddress = std::string(local) + "@" + sentDomain;
    verdict.looksLikeAnother = looksLikeAnother(domain, sentDomain);
    return verdict;
}

bool nameHidesAnotherAddress(std::string_view name, std::string_view address) {
    // What the name looks like: its full-width and small forms as the
    // characters they are forms of, then each look-alike as its model.
    const std::string looks = isAscii(name) ? std::string(name) : skeletonOf(compatibilityFormOf(name));
    // An at sign with something on either side: "Ann @ Sales" names a team,
    // "a@b" an address.
    bool reads = false;
    for (auto at = looks.find('@'); at != std::string::npos && !reads; at = looks.find('@', at + 1)) {
        reads = at > 0 && at + 1 < looks.size() && !isBlank(looks[at - 1]) && !isBlank(looks[at + 1]);
    }
    return reads && !equalsIgnoringCase(name, address);
}

const char* reasonKeyForVerdict(const ZPEmailAddressVerdict& verdict) {
    const bool named = !verdict.character.empty();
    switch (verdict.fault) {
        case ZPEmailAddressFault::None:
            return "";
        case ZPEmailAddressFault::Shape:
            return "kAddressFaultShape";
        case ZPEmailAddressFault::LocalPartCharacter:
            return "kAddressFaultLocalPartCharacter";
        case ZPEmailAddressFault::LocalPartDots:
            return "kAddressFaultLocalPartDots";
        case ZPEmailAddressFault::LocalPartTooLong:
            return "kAddressFaultLocalPartTooLong";
        case ZPEmailAddressFault::DomainCharacter:
            return named ? "kAddressFaultDomainCharacter" : "kAddressFaultDomainLetters";
        case ZPEmailAddressFault::DomainDots:
            return "kAddressFaultDomainDots";
        case ZPEmailAddressFault::LabelHyphen:
            return "kAddressFaultLabelHyphen";
        case ZPEmailAddressFault::LabelTooLong:
            return "kAddressFaultLabelTooLong";
        case ZPEmailAddressFault::DomainTooLong:
            return "kAddressFaultDomainTooLong";
        case ZPEmailAddressFault::TopLevel:
            return "kAddressFaultTopLevel";
        case ZPEmailAddressFault::AddressTooLong:
            return "kAddressFaultTooLong";
    }
    return "kAddressFaultShape";
}

}  // namespace pellam
