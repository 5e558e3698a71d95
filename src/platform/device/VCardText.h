// vCard text as other programs write it, below what the vCard library does:
// files of one card or of many, in UTF-8, UTF-16 or an 8-bit character set;
// a card's content lines (folded, and in 2.1 quoted-printable with soft line
// breaks); and the few lines this client writes itself, in the form of the
// card's own version. The library parses what these hand it; it is never
// asked to write a card back, because it writes every card as 3.0 and
// escapes what a 4.0 card must not.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellam::device::vcard {

// A card with a photo from a phone's camera fits.
inline constexpr std::size_t kMaxCardBytes = 16 * 1024 * 1024;

enum class Version { V21, V30, V40 };

// One card of a file: where it lies in the file's text and what it says.
struct CardInFile {
    std::size_t begin = 0;
    std::size_t end = 0;
    // The card's text, in UTF-8. A card in an 8-bit character set is
    // converted line by line, and its CHARSET parameters then say UTF-8.
    std::string text;
    bool converted = false;
    // Larger than kMaxCardBytes: not read.
    bool tooLarge = false;
};

struct FileText {
    // What the cards' places refer to: the file's own bytes, or for a file in
    // UTF-16 its text in UTF-8, which is also how such a file is written
    // back (one edited card makes the whole file UTF-8).
    std::string text;
    std::vector<CardInFile> cards;
    // A card begun and never ended (a file cut short): nothing after it is
    // a card.
    bool unterminated = false;
};

// Every card of a file, in file order. A byte-order mark decides the
// encoding (UTF-8, UTF-16 LE or BE); without one, each card that is valid
// UTF-8 is taken as it is, and the lines of one that is not are read in the
// character set their CHARSET parameter names, else the first one the card
// names, else Windows-1252. Text outside the cards is kept in place.
FileText cardsOfFile(std::string bytes);

// The file's text with one card's text replaced; every other byte as it was.
std::string fileWithCardReplaced(const FileText& file, std::size_t card, std::string_view cardText);

// A card's content line: its raw bytes, line end included, and its parts.
struct ContentLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string group;
    // Upper-cased.
    std::string name;
    // The line unfolded, without its line end.
    std::string unfolded;
    // Where the value starts in `unfolded` (after the ':'); npos when the
    // line has no ':'.
    std::size_t valueStart = std::string::npos;
};

struct Parameter {
    // Upper-cased; a 2.1 parameter without a name ("TEL;CELL") is a TYPE.
    std::string name;
    std::vector<std::string> values;
};

// The content lines of one card's text, BEGIN and END included.
std::vector<ContentLine> contentLines(std::string_view card);
// The parameters of a line, as written.
std::vector<Parameter> parametersOf(const ContentLine& line);
// The line's head (group, name and parameters) as written, unfolded.
std::string_view headOf(const ContentLine& line);
// The value as written (escaped, or encoded as its parameters say).
std::string_view valueOf(const ContentLine& line);
// Whether the line's parameters say how its value is encoded (ENCODING,
// CHARSET): its value as written is not its text.
bool isEncoded(const ContentLine& line);

Version versionOf(const std::vector<ContentLine>& lines);
// The line end the card uses: "\r\n" unless its first line ends in "\n" alone.
std::string lineEndOf(std::string_view card);

// ---- writing -----------------------------------------------------------------------------

// A text value escaped as the version wants it (3.0 and 4.0 escape "\" "," ";"
// and line breaks; 2.1 escapes nothing and carries line breaks in
// quoted-printable, see contentLine).
std::string escapedText(std::string_view text, Version version);
// A structured value's components, each given already escaped for its version.
std::string joinedComponents(const std::vector<std::string>& components);
// The structured value's components as written (split at unescaped ";").
std::vector<std::string> rawComponents(std::string_view value);
// A component as text: unescaped, a list's items (unescaped ",") joined
// with a blank.
std::string componentText(std::string_view raw, Version version);

// A head with these parameters: "[group.]NAME;TYPE=a,b" (2.1: ";TYPE=a;TYPE=b").
// Values that need it are quoted (3.0, 4.0); line breaks and other control
// characters are left out.
std::string head(std::string_view group, std::string_view name, const std::vector<Parameter>& parameters,
                 Version version);
// The head without the parameters that say how the old value was encoded
// (ENCODING, CHARSET; and VALUE when asked), for a line whose value is
// written anew. A head that has none of them is kept as written.
std::string headWithoutEncoding(const ContentLine& line, Version version, bool dropValueType = false);

// A whole content line: the head, then the value (escaped for 3.0 and 4.0;
// for 2.1, the raw text, given CHARSET=UTF-8 when it is not ASCII and put in
// quoted-printable when it holds a line break), folded at 75 octets (3.0,
// 4.0) and ended with `lineEnd`.
std::string contentLine(std::string head, std::string_view value, Version version, std::string_view lineEnd);

}  // namespace pellam::device::vcard
