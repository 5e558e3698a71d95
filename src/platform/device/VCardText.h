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
// What a card holds at most to be read whole. The vCard library's time grows
// with the square of the values, parameters and group names of one property
// (a line of 8,000 commas takes it a second, one of 100,000 minutes), and
// with the lines; a person's card has a few dozen lines of a few parts each,
// a large note or a list of categories a few hundred parts. The parts are
// counted over the whole card: however the library joins its lines into
// properties (a quoted-printable value runs on in more ways than a card
// means), no property can have more.
inline constexpr std::size_t kMaxCardParts = 3000;
inline constexpr std::size_t kMaxCardLines = 5000;

enum class Version { V21, V30, V40 };

// How a file's bytes are text: as they stand (UTF-8, or cards in an 8-bit
// character set), or UTF-16 after its byte-order mark.
enum class FileEncoding { Bytes, Utf16LE, Utf16BE };

// One card of a file: where it lies in the file's text and what it says.
struct CardInFile {
    std::size_t begin = 0;
    std::size_t end = 0;
    // Where it lies in the file's own bytes (for a UTF-16 file; the same
    // as begin and end otherwise).
    std::size_t byteBegin = 0;
    std::size_t byteEnd = 0;
    // The card's text, in UTF-8. A card in an 8-bit character set is
    // converted line by line, and its CHARSET parameters then say UTF-8.
    std::string text;
    bool converted = false;
    // Oversized (see isOversized): `text` holds only the lines that say who
    // the person is (names, phones, addresses), short ones, so the person
    // is still known; the card is not written.
    bool oversized = false;
    // Begun and never ended (the file ends first, or another card begins at
    // the same depth): not read, so that nothing of another card is taken
    // for its.
    bool cutShort = false;
    // Holds another card (a 2.1 AGENT's), which `text` leaves out: read
    // whole, the vCard library would take the other card's values for this
    // one's and stop at its end. Not edited.
    bool holdsCard = false;
};

struct FileText {
    // What the cards' places refer to: the file's own bytes, or for a file in
    // UTF-16 its text in UTF-8 (a unit that is no character there, such as a
    // lone surrogate or a stray last byte, read as U+FFFD).
    std::string text;
    FileEncoding encoding = FileEncoding::Bytes;
    // A UTF-16 file's own bytes, which a write keeps outside the card it
    // changes; empty for other files (their bytes are `text`).
    std::string bytes;
    std::vector<CardInFile> cards;
};

// Every card of a file, in file order. A byte-order mark decides the
// encoding (UTF-8, UTF-16 LE or BE); without one, each card that is valid
// UTF-8 is taken as it is, and the lines of one that is not are read in the
// character set their CHARSET parameter names, else the first one the card
// names, else Windows-1252. Text outside the cards is kept in place. A card
// inside another (a 2.1 AGENT's) is part of its card.
FileText cardsOfFile(std::string bytes);

// A card as a write starts from: its text as the file holds it (its own
// 8-bit bytes, if any; UTF-8 for a UTF-16 file).
std::string_view cardSource(const FileText& file, std::size_t card);

// The file's bytes with one card replaced by `cardBytes` (a card as
// cardSource gives it, edited); every other byte as it was. A UTF-16 file
// stays UTF-16 in its own byte order.
std::string fileWithCardReplaced(const FileText& file, std::size_t card, std::string_view cardBytes);

// A card that is not UTF-8, read line by line (see cardsOfFile): its text in
// UTF-8, each line's CHARSET saying UTF-8, and what each content line was
// read in, so that a write can put a line back as the card's other lines are.
struct ConvertedCard {
    std::string text;
    // For each content line: the character set it was read in ("" for one
    // that was UTF-8 already, such as ASCII), and whether it named it.
    std::vector<std::string> lineCharsets;
    std::vector<bool> lineNamesCharset;
    // What a line that names no character set is read in, and whether the
    // card names it (on another line).
    std::string defaultCharset;
    bool defaultNamed = false;
};
ConvertedCard convertedCard(std::string_view card);

// UTF-8 text in another character set; none when a character has no place
// in it.
std::optional<std::string> encodedIn(std::string_view utf8, const std::string& charset);

// Whether a card is more than is read whole: larger than kMaxCardBytes, of
// more lines than kMaxCardLines (each line that does not go on the one
// before with a blank or a tab), or of more than kMaxCardParts values,
// parameters and group names (a ';' or ',' anywhere, a '.' in a name).
// Counted on the text as it stands, in one pass that looks at each byte once.
bool isOversized(std::string_view card);
// Whether a card's text holds another card (a second BEGIN:VCARD line).
bool holdsAnotherCard(std::string_view card);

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
    // The value is in quoted-printable as the vCard library takes it: an
    // ENCODING parameter whose first value is QUOTED-PRINTABLE, or a bare
    // QUOTED-PRINTABLE (a TYPE of that name is a type). A soft line break at
    // its end ("=") joins the next line, whatever it holds, except the
    // card's END:VCARD, where the card ends as a file's cards are split.
    bool quotedPrintable = false;
};

struct Parameter {
    // Upper-cased. A 2.1 parameter without a name is taken as the vCard
    // library takes it: QUOTED-PRINTABLE and BASE64 as the ENCODING they
    // name, anything else ("TEL;CELL") as a TYPE. Double quotes are left out
    // wherever they stand.
    std::string name;
    std::vector<std::string> values;
};

// Whether two names are the same but for the case of their ASCII letters.
bool equalsNoCase(std::string_view a, std::string_view b);

// The content lines of one card's text, BEGIN and END included, as the
// vCard library splits them: a line ends at CR LF, LF CR, or a CR or LF
// alone; one that begins with a blank or a tab goes on the line before; a
// quoted-printable value's soft line break joins the next line.
std::vector<ContentLine> contentLines(std::string_view card);
// The parameters of a line, as written.
std::vector<Parameter> parametersOf(const ContentLine& line);
// The place of the first ':' outside double quotes (where a line's value
// begins), or npos.
std::size_t valueColon(std::string_view line);
// The line's head (group, name and parameters) as written, unfolded.
std::string_view headOf(const ContentLine& line);
// The value as written (escaped, or encoded as its parameters say).
std::string_view valueOf(const ContentLine& line);
// Whether the line's parameters say how its value is encoded (ENCODING,
// CHARSET): its value as written is not its text.
bool isEncoded(const ContentLine& line);
// Whether the library reads the line's value on into the next line of
// `card` (the text `line` is of): quoted-printable, and ending in a soft
// line break (before the card's END, which it does not join here), or in an
// escape that takes a line end of one byte for its second.
bool runsOn(const ContentLine& line, std::string_view card);

Version versionOf(const std::vector<ContentLine>& lines);
// The line end the card uses: its first line's (CR LF when it has none).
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
// (ENCODING, CHARSET, a bare QUOTED-PRINTABLE or BASE64; and VALUE when
// asked), for a line whose value is written anew. A head that has none of
// them is kept as written.
std::string headWithoutEncoding(const ContentLine& line, Version version, bool dropValueType = false);

// The value of a line as text: quoted-printable or base64 decoded, and in
// UTF-8 when its CHARSET names another character set; as written when it
// says nothing of how it is encoded. Escapes stay as written.
std::string decodedValue(const ContentLine& line);

// A whole content line: the head, then the value (escaped for 3.0 and 4.0;
// for 2.1, the raw text, given CHARSET=UTF-8 when it is not ASCII and put in
// quoted-printable when it holds a line break), folded at 75 octets (3.0,
// 4.0) and ended with `lineEnd`.
std::string contentLine(std::string head, std::string_view value, Version version, std::string_view lineEnd);

}  // namespace pellam::device::vcard
