// Recipients as people type and paste them into a recipient field: one
// address, several separated by commas, semicolons, line ends or blanks,
// and lists copied from a mail client or a spreadsheet with names:
//
//   Ann Lee <ann@example.com>, bob@example.com; "Lee, C" <c@example.com>
//
// A list is split at commas, semicolons and line ends (the full-width and
// ideographic ones too) that stand outside double quotes (the typewriter's,
// the curly ones, „low“ ones, «guillemets» and full-width ones), angle
// brackets and comments in parentheses. A group's label goes ("Team:" in
// "Team: ann@example.com, bob@example.com;") and its members stay; an empty
// group ("undisclosed-recipients:;") names nobody. Each piece is then
//   - a name and an address in angle brackets ("Ann Lee <ann@example.com>"),
//     a comment right after the brackets naming it too ("<ann@example.com>
//     (Ann Lee)"), after which the rest of the piece is read again
//     ("<ann@example.com> <bob@example.com>", "Ann <ann@example.com> Bob
//     <bob@example.com>"),
//   - a name and one address, the name before it or a comment beside it
//     ("Ann Lee ann@example.com", "ann@example.com (Ann Lee)"),
//   - text with no "@" at all ("bo at example"), taken whole as one address
//     (which the validator refuses, and the field shows as not
//     deliverable), or
//   - words separated by blanks, each an address ("ann@example.com
//     bob@example.com", "ann@example.com x"), a comment naming the one
//     before it.
// A name quoted or in parentheses as a whole loses its marks and the
// backslashes that escape within them. Nothing written is dropped but
// blanks, invisible marks at either end of a name or an address, group
// labels and empty pieces.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellam {

struct ZPWrittenRecipient {
    std::string address;
    std::optional<std::string> name;

    bool operator==(const ZPWrittenRecipient&) const = default;
};

std::vector<ZPWrittenRecipient> recipientsInText(std::string_view text);

// Whether the end of `text` lies inside a quoted name, angle brackets or a
// comment: a comma or semicolon typed there is part of the text, not the
// end of an address.
bool endsInsideQuoteOrAngle(std::string_view text);

// Whether `text` holds a comma, semicolon or line end outside quotes,
// angle brackets and comments.
bool holdsRecipientSeparator(std::string_view text);
// Whether it holds one anywhere.
bool holdsRecipientSeparatorCharacter(std::string_view text);
// A comma, semicolon or line end, in any of the widths people type them.
bool isRecipientSeparator(char32_t c);

// The text without white space or line ends (Unicode's) at either end.
std::string trimmedRecipientText(std::string_view text);
// The same, and without invisible format characters (Unicode's: a
// left-to-right mark, a zero-width space, a byte-order mark) at either end:
// copied from a page or a document, an address or a name often carries such
// a mark that nobody sees. Inside the text one stays, to be refused.
std::string trimmedAddressText(std::string_view text);

// The code point at `at` and its length in bytes; a broken sequence counts
// as U+FFFD of one byte.
std::pair<char32_t, std::size_t> recipientTextCodePointAt(std::string_view text, std::size_t at);

// White space and line ends as the platform's set has them: the space
// separators, tab and the line and paragraph ends. The zero-width space is
// a format character, not one of them.
bool isRecipientTextWhitespace(char32_t c);

}  // namespace pellam
