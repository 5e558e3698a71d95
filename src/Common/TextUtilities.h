// Small text operations shared by the records, the engine and the screens.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pellam {

// The MD5 digest of the text's UTF-8 bytes as 32 lower-case hexadecimal
// digits; names cache files and temporary message ids.
std::string md5(std::string_view text);

// "&", "<", ">" to their entities and back; see htmlEscape/htmlUnescape.
std::string htmlEscapedString(std::string_view text);
std::string htmlUnescapedString(std::string_view text);

// A new UUID in upper-case hexadecimal groups with hyphens (attachment
// compose ids).
std::string zorvel_stringFromNewUUID();

// Equal when the texts match after Unicode case folding.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// A localized format with one count in it ("and %d more"): the first integer
// or object placeholder ("%d", "%i", "%u", "%ld", "%lu", "%lld", "%llu",
// "%@") takes the count and "%%" becomes "%". Anything else is copied as it
// is, so a table text can never make the formatting read what is not there.
std::string stringWithCountFormat(std::string_view format, long long count);

// Lower-cases the ASCII letters only; for names, extensions and MIME types.
std::string asciiLowercase(std::string_view text);

// The extension of the last path component without its dot; empty when there
// is none (a name that only starts with a dot has none).
std::string pathExtension(std::string_view filename);

// The text when it has a length, else the empty text.
std::string zp_nonNilString(const std::optional<std::string>& text);

// Replaces every occurrence of each key by its value in one pass from the
// left, so what one replacement inserts is never replaced again. Where keys
// overlap at a position the longest one wins.
std::string replaceAll(std::string_view text, const std::map<std::string, std::string>& replacements);

// Lower-cased by the rules of the current locale (full Unicode case mapping).
std::string zp_lowercaseWithCurrentLocale(std::string_view text);
// Lower-cased by Unicode's own mapping, the same in every locale: for
// comparing addresses, where a Turkish "I" must still match "i".
std::string zp_lowercase(std::string_view text);

// Exactly "text/plain", letter case included.
bool zp_isEqualToPlainTextContentType(std::string_view contentType);

// Unicode letters, marks and numbers count as alphanumeric.
bool containsAlphaNumeric(std::string_view text);
bool containsNumber(std::string_view text);  // a decimal digit of any script
bool containsNonAlphaNumeric(std::string_view text);
// Whether the first character is an ASCII letter.
bool containsAlphabet(std::string_view text);

}  // namespace pellam
