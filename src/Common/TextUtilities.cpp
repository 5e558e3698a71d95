/*
 * Stateless text helpers: some hand the work straight to the platform layer, the others scan or
 * rebuild a string themselves. Case work beyond ASCII goes through an ICU UnicodeString, while
 * three of the contains tests walk the code points through anyCodePoint. The ASCII helpers change
 * single bytes, which leaves other UTF-8 characters intact because no byte of a multi-byte
 * sequence is below 0x80. Only zp_lowercaseWithCurrentLocale asks for ICU's default locale, so its
 * result can vary between machines.
 */
#include "Common/TextUtilities.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>

#include "platform/foundation/Encoding.h"

namespace pellam {

namespace {

// Calls `test` on each code point of the UTF-8 text until it says yes. Bytes
// that are not UTF-8 arrive as U+FFFD, which is not alphanumeric.
template <typename Test>
bool anyCodePoint(std::string_view text, Test&& test) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // The macro moves i past whatever it read, broken bytes included, so the loop advances on
        // each pass.
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        if (test(c)) return true;
    }
    return false;
}

// U_GET_GC_MASK turns the character's category into a single bit, so one AND tests all three
// groups. Marks are included so that a letter followed by a separate combining accent stays
// alphanumeric throughout.
bool isAlphaNumeric(UChar32 c) {
    constexpr std::uint32_t kLettersMarksNumbers = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    return (U_GET_GC_MASK(c) & kLettersMarksNumbers) != 0;
}

}  // namespace

std::string md5(std::string_view text) {
    return md5Hex(text);
}

std::string htmlEscapedString(std::string_view text) {
    return htmlEscape(text);
}

std::string htmlUnescapedString(std::string_view text) {
    return htmlUnescape(text);
}

std::string zorvel_stringFromNewUUID() {
    return makeUUID();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    const auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
    const auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
    // Full case folding can change lengths, so "STRASSE" equals "straße". Nothing is normalized: a
    // precomposed "é" differs from "e" plus a combining accent.
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

std::string stringWithCountFormat(std::string_view format, long long count) {
    static constexpr std::string_view kPlaceholders[] = {"%lld", "%llu", "%ld", "%lu",
                                                         "%d",   "%i",   "%u",  "%@"};
    std::string out;
    bool filled = false;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        // Both signs are consumed together before placeholders are tried; otherwise the second "%"
        // of "%%d" would start a "%d" and take the count.
        if (format.substr(i, 2) == "%%") {
            out += '%';
            i += 2;
            continue;
        }
        bool replaced = false;
        if (!filled) {
            for (auto placeholder : kPlaceholders) {
                if (format.substr(i, placeholder.size()) == placeholder) {
                    out += std::to_string(count);
                    i += placeholder.size();
                    filled = replaced = true;
                    break;
                }
            }
        }
        // Reached by a "%" that starts nothing known and by any placeholder after the first: "%d
        // of %d" with 3 gives "3 of %d".
        if (!replaced) out += format[i++];
    }
    return out;
}

std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string pathExtension(std::string_view filename) {
    const std::filesystem::path path{std::string(filename)};
    std::string extension = path.filename().extension().string();
    // The extension still has its dot here: "a.tar.gz" gives ".gz" and then "gz", while "name."
    // gives "." and then the empty text.
    return extension.empty() ? std::string() : extension.substr(1);
}

std::string zp_nonNilString(const std::optional<std::string>& text) {
    return text && !text->empty() ? *text : std::string();
}

std::string replaceAll(std::string_view text, const std::map<std::string, std::string>& replacements) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::pair<const std::string, std::string>* best = nullptr;
        // Each key is tried at this position, and only a longer match displaces the best so far.
        // With "a" to "b" and "ab" to "x", "aab" becomes "bx". An empty key is passed over because
        // it matches anywhere without moving i, which could loop forever.
        for (const auto& entry : replacements) {
            if (!entry.first.empty() && text.substr(i, entry.first.size()) == entry.first &&
                (best == nullptr || entry.first.size() > best->first.size())) {
                best = &entry;
            }
        }
        if (best != nullptr) {
            out += best->second;
            i += best->first.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string zp_lowercaseWithCurrentLocale(std::string_view text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    // Under a Turkish locale "I" becomes a dotless "ı" here, unlike in zp_lowercase.
    unicode.toLower(icu::Locale::getDefault()).toUTF8String(out);
    return out;
}

std::string zp_lowercase(std::string_view text) {
    // Plain ASCII (most addresses) maps letter for letter, in any locale.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    // The root locale applies no language's special rules, which keeps this path consistent with
    // the ASCII one above. The byte length may change: "İ" grows from two bytes to three.
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool zp_isEqualToPlainTextContentType(std::string_view contentType) {
    return contentType == "text/plain";
}

bool containsAlphaNumeric(std::string_view text) {
    return anyCodePoint(text, isAlphaNumeric);
}

bool containsNumber(std::string_view text) {
    // Narrower than isAlphaNumeric, which also accepts "½" and the Roman numeral "Ⅷ"; neither is a
    // decimal digit.
    return anyCodePoint(text, [](UChar32 c) { return u_charType(c) == U_DECIMAL_DIGIT_NUMBER; });
}

bool containsNonAlphaNumeric(std::string_view text) {
    // Blanks, punctuation and broken UTF-8 make this true; an empty text has no code point to test
    // and gives false.
    return anyCodePoint(text, [](UChar32 c) { return !isAlphaNumeric(c); });
}

bool containsAlphabet(std::string_view text) {
    // The whole first character is compared: a character outside ASCII is
    // never taken for the ASCII letter its low byte happens to spell.
    if (text.empty()) return false;
    const char c = text.front();
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace pellam
