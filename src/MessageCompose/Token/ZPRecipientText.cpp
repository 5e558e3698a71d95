#include "MessageCompose/Token/ZPRecipientText.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace pellam {

namespace {

// The text without what `blank` says is blank at either end. The end is
// read backwards: the text may be the rest of a long paste, trimmed again
// after each address in it.
template <typename Blank>
std::string_view trimmedViewOf(std::string_view text, Blank blank) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [c, length] = recipientTextCodePointAt(text, begin);
        if (!blank(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const auto [c, length] = recipientTextCodePointAt(text, start);
        // A broken sequence is no blank.
        if (start + length != end || !blank(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool isAddressBlank(char32_t c) {
    return isRecipientTextWhitespace(c) || u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
}

std::string_view addressTrimmedView(std::string_view text) {
    return trimmedViewOf(text, isAddressBlank);
}

constexpr char32_t kAsciiQuote = U'"';
constexpr char32_t kFullWidthQuote = U'\uFF02';
constexpr char32_t kLeftQuote = U'\u201C';
constexpr char32_t kRightQuote = U'\u201D';
constexpr char32_t kLowQuote = U'\u201E';
constexpr char32_t kLeftGuillemet = U'\u00AB';
constexpr char32_t kRightGuillemet = U'\u00BB';

// The double quotes a name comes in: the typewriter's, and those word
// processors and phones put in its place ("“Lee, C”", "„Lee, C“",
// "«Lee, C»", "”Lee, C”", full-width).
bool opensQuote(char32_t c) {
    return c == kAsciiQuote || c == kFullWidthQuote || c == kLeftQuote || c == kRightQuote ||
           c == kLowQuote || c == kLeftGuillemet;
}

bool closesQuote(char32_t opener, char32_t c) {
    switch (opener) {
        case kAsciiQuote:
        case kFullWidthQuote:
            return c == kAsciiQuote || c == kFullWidthQuote;
        case kLeftGuillemet:
            return c == kRightGuillemet;
        default:
            // Opened by a typographic quote: closed by either curly one, or
            // the typewriter's after an autocorrected opening.
            return c == kLeftQuote || c == kRightQuote || c == kAsciiQuote;
    }
}

// Where a scan stands: inside a quoted name (and just after its escaping
// backslash), inside angle brackets, or inside a comment "(...)", which
// may hold others.
struct QuoteScan {
    char32_t quote = 0;
    bool escaped = false;
    bool angle = false;
    std::size_t comment = 0;

    bool outside() const { return quote == 0 && !angle && comment == 0; }
    void feed(char32_t c) {
        if (escaped) {
            escaped = false;
        } else if (quote != 0) {
            if (c == '\\') {
                escaped = true;
            } else if (closesQuote(quote, c)) {
                quote = 0;
            }
        } else if (comment != 0) {
            if (c == '\\') {
                escaped = true;
            } else if (c == '(') {
                ++comment;
            } else if (c == ')') {
                --comment;
            }
        } else if (angle) {
            if (c == '>') angle = false;
        } else if (opensQuote(c)) {
            quote = c;
        } else if (c == '<') {
            angle = true;
        } else if (c == '(') {
            comment = 1;
        }
    }
};

// Calls `each(at, c, scanBefore)` for every code point of `text`, with the
// scan as it stood before the code point; stops early when `each` returns
// false.
template <typename Each>
void scanText(std::string_view text, Each each) {
    QuoteScan scan;
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = recipientTextCodePointAt(text, at);
        if (!each(at, c, length, scan)) return;
        scan.feed(c);
        at += length;
    }
}

bool startsWithCodePoint(std::string_view text, char32_t c) {
    return !text.empty() && recipientTextCodePointAt(text, 0).first == c;
}

// The text between the marks that open and close a quoted name or a
// comment spanning all of `text`, without the backslashes that escape
// within; nothing when the marks do not span it all.
std::optional<std::string> innerOfQuoteOrComment(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto [first, firstLength] = recipientTextCodePointAt(text, 0);
    if (!opensQuote(first) && first != '(') return std::nullopt;
    std::string inner;
    bool spans = false;
    scanText(text, [&](std::size_t at, char32_t c, std::size_t length, const QuoteScan& before) {
        if (at == 0) return true;
        QuoteScan after = before;
        after.feed(c);
        if (after.outside()) {
            spans = at + length == text.size();
            return false;
        }
        if (!before.escaped && c == '\\') return true;
        inner.append(text.substr(at, length));
        return true;
    });
    if (!spans) return std::nullopt;
    return inner;
}

// A name as written, without the quotes or the parentheses of a comment
// around it and the backslashes that escaped within them.
std::optional<std::string> nameOrNothing(std::string_view written) {
    std::string name = trimmedAddressText(written);
    if (auto inner = innerOfQuoteOrComment(name)) name = trimmedAddressText(*inner);
    if (name.empty()) return std::nullopt;
    return name;
}

struct Word {
    std::size_t begin, end;
    // "(...)", a comment: the name of the address beside it.
    bool comment;
};

// The piece's words: runs between white space that stands outside quotes
// and comments, a comment a word of its own even without a blank before
// or after it ("ann@example.com(Ann)").
std::vector<Word> wordsOf(std::string_view piece) {
    // No word under way: npos. (An optional here trips g++ 12's
    // maybe-uninitialized warning in optimised builds.)
    constexpr std::size_t kNoWord = std::string_view::npos;
    std::vector<Word> words;
    std::size_t start = kNoWord;
    bool comment = false;
    const auto end = [&](std::size_t at) {
        if (start != kNoWord) words.push_back({start, at, comment});
        start = kNoWord;
        comment = false;
    };
    scanText(piece, [&](std::size_t at, char32_t c, std::size_t length, const QuoteScan& before) {
        if (before.outside() && isRecipientTextWhitespace(c)) {
            end(at);
            return true;
        }
        if (before.outside() && c == '(') end(at);
        if (start == kNoWord) {
            start = at;
            comment = before.outside() && c == '(';
        }
        QuoteScan after = before;
        after.feed(c);
        if (comment && after.outside()) end(at + length);
        return true;
    });
    end(piece.size());
    return words;
}

std::string_view wordText(std::string_view text, const Word& w) {
    return text.substr(w.begin, w.end - w.begin);
}

// A word that is written as an address: one with an "@" that is neither a
// comment nor a quoted name ("\"boss@example.com\"" is a name, whatever it
// says).
bool isAddressWord(std::string_view text, const Word& w) {
    const std::string_view word = addressTrimmedView(wordText(text, w));
    return !w.comment && !word.empty() && !opensQuote(recipientTextCodePointAt(word, 0).first) &&
           word.find('@') != std::string_view::npos;
}

// A group's label as one word of a row: "Team:", "\"The, Team\":".
bool isGroupLabelWord(std::string_view text, const Word& w) {
    return !w.comment && w.end > w.begin && text[w.end - 1] == ':';
}

// The index of the word after the comments that follow word `i`.
std::size_t afterComments(const std::vector<Word>& words, std::size_t i) {
    std::size_t next = i + 1;
    while (next < words.size() && words[next].comment) ++next;
    return next;
}

// Where the last address of the text ends, with the comments after it
// that name it; 0 when the text holds none.
std::size_t endOfLastAddress(std::string_view text) {
    const auto words = wordsOf(text);
    for (std::size_t i = words.size(); i-- > 0;) {
        if (isAddressWord(text, words[i])) return words[afterComments(words, i) - 1].end;
    }
    return 0;
}

// A piece without a bracketed address: one address written wrong, or
// addresses separated by blanks, each with the words before it (since the
// address before) and the comments after it as its name. A single-line
// field turns the line ends of a pasted list into blanks, so "Ann Lee
// ann@example.com Bob bob@example.com" is two rows of a spreadsheet.
void readWords(std::string_view text, std::vector<ZPWrittenRecipient>& out) {
    const auto words = wordsOf(text);
    const auto isAddress = [&](const Word& w) { return isAddressWord(text, w); };
    // "bo at example": one address written wrong, not three.
    if (std::none_of(words.begin(), words.end(), isAddress)) {
        if (!text.empty()) out.push_back({std::string(text), {}});
        return;
    }
    // "Ann Lee ann@example.com", as spreadsheets give a name and an address;
    // "ann@example.com (Ann Lee)", "(Ann Lee) ann@example.com" as some mail
    // clients do.
    std::size_t from = 0;
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        // "Team: Ann ann@example.com" is Ann's row of a group.
        if (!isAddress(words[i]) && isGroupLabelWord(text, words[i])) from = words[i].end;
        if (!isAddress(words[i])) continue;
        const std::size_t next = afterComments(words, i);
        const std::size_t to = words[next - 1].end;
        const std::string_view before = addressTrimmedView(text.substr(from, words[i].begin - from));
        const std::string_view after = addressTrimmedView(text.substr(words[i].end, to - words[i].end));
        std::string name(before);
        if (!before.empty() && !after.empty()) name += ' ';
        name += after;
        out.push_back({std::string(addressTrimmedView(wordText(text, words[i]))), nameOrNothing(name)});
        from = to;
        i = next - 1;
    }
    // Words after the last address: each an address written wrong
    // ("ann@example.com x"), a comment after it its name.
    i = 0;
    while (i < words.size() && words[i].end <= from) ++i;
    for (std::size_t label = i; label < words.size(); ++label) {
        if (isGroupLabelWord(text, words[label])) i = label + 1;
    }
    for (; i < words.size(); ++i) {
        if (!words[i].comment) {
            out.push_back({std::string(addressTrimmedView(wordText(text, words[i]))), {}});
            continue;
        }
        const auto name = nameOrNothing(wordText(text, words[i]));
        if (!name) continue;
        auto& named = out.back().name;
        named = named ? *named + " " + *name : *name;
    }
}

// Where "Name <address>" has its brackets: the first "<" outside a quoted
// name or a comment, and the ">" that closes it (none when unclosed).
struct Brackets {
    std::size_t open;
    std::size_t close;
};

std::optional<Brackets> firstBrackets(std::string_view text) {
    std::optional<Brackets> found;
    scanText(text, [&](std::size_t at, char32_t c, std::size_t, const QuoteScan& before) {
        if (!before.outside() || c != '<') return true;
        found = Brackets{at, text.find('>', at + 1)};
        return false;
    });
    return found;
}

// A group's label, "Team:" in "Team: ann@example.com, bob@example.com;":
// everything up to a ":" outside quotes and comments with neither an
// address nor a bracket before it. The members are the group's; its name
// is no one's.
std::size_t afterGroupLabel(std::string_view piece) {
    std::size_t after = 0;
    scanText(piece, [&](std::size_t at, char32_t c, std::size_t length, const QuoteScan& before) {
        if (!before.outside()) return true;
        if (c == '@' || c == '<') return false;
        if (c == ':') {
            after = at + length;
            return false;
        }
        return true;
    });
    return after;
}

// The comment that opens `text`, and where what follows it begins. Read
// only as far as the comment goes: what follows may be a long paste.
std::pair<std::optional<std::string>, std::size_t> leadingComment(std::string_view text) {
    if (!startsWithCodePoint(text, '(')) return {std::nullopt, 0};
    std::size_t end = 0;
    scanText(text, [&](std::size_t at, char32_t c, std::size_t length, const QuoteScan& before) {
        QuoteScan after = before;
        after.feed(c);
        if (!after.outside()) return true;
        end = at + length;
        return false;
    });
    if (end == 0) return {std::nullopt, 0};
    return {nameOrNothing(text.substr(0, end)), end};
}

void readPiece(std::string_view piece, std::vector<ZPWrittenRecipient>& out) {
    // After each bracketed address what follows is read again, as a piece of
    // its own: "<ann@example.com> <bob@example.com>", "Ann <ann@example.com>
    // bob@example.com". A loop, not a call per bracket, and a view that moves
    // on rather than a copy of the rest: pasted text may hold any number of
    // them.
    std::string_view rest = addressTrimmedView(piece);
    while (!rest.empty()) {
        // A group may begin after an address as well, its line end a blank.
        rest = addressTrimmedView(rest.substr(afterGroupLabel(rest)));
        if (rest.empty()) return;
        const auto brackets = firstBrackets(rest);
        const std::size_t end =
            brackets && brackets->close != std::string_view::npos ? brackets->close : rest.size();
        std::string address =
            brackets ? trimmedAddressText(rest.substr(brackets->open + 1, end - brackets->open - 1))
                     : std::string();
        // "Ann <>" names nobody: it is taken as written, with what follows.
        if (address.empty()) {
            readWords(rest, out);
            return;
        }
        // Before the brackets, the name; and any addresses written before
        // it with blanks between ("ann@example.com Bob <bob@example.com>",
        // two lines of a paste), which are no name.
        const std::string_view before = rest.substr(0, brackets->open);
        const std::size_t addressesEnd = endOfLastAddress(before);
        if (addressesEnd > 0) readWords(before.substr(0, addressesEnd), out);
        auto name = nameOrNothing(before.substr(addressesEnd));
        rest = addressTrimmedView(end == rest.size() ? std::string_view() : rest.substr(end + 1));
        // "<ann@example.com> (Ann Lee)": the comment names the address.
        const auto [comment, commentEnd] = leadingComment(rest);
        if (comment) {
            name = name ? *name + " (" + *comment + ")" : *comment;
            rest = addressTrimmedView(rest.substr(commentEnd));
        }
        out.push_back({std::move(address), std::move(name)});
    }
}

}  // namespace

std::pair<char32_t, std::size_t> recipientTextCodePointAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

bool isRecipientTextWhitespace(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool isRecipientSeparator(char32_t c) {
    return c == ',' || c == ';' || c == '\n' || c == '\r' || c == 0xFF0C || c == 0xFF64 || c == 0x3001 ||
           c == 0xFF1B;
}

std::string trimmedRecipientText(std::string_view text) {
    return std::string(trimmedViewOf(text, isRecipientTextWhitespace));
}

std::string trimmedAddressText(std::string_view text) {
    return std::string(addressTrimmedView(text));
}

std::vector<ZPWrittenRecipient> recipientsInText(std::string_view text) {
    std::vector<ZPWrittenRecipient> out;
    std::size_t start = 0;
    scanText(text, [&](std::size_t at, char32_t c, std::size_t length, const QuoteScan& before) {
        if (before.outside() && isRecipientSeparator(c)) {
            readPiece(text.substr(start, at - start), out);
            start = at + length;
        }
        return true;
    });
    readPiece(text.substr(start), out);
    return out;
}

bool endsInsideQuoteOrAngle(std::string_view text) {
    bool outside = true;
    scanText(text, [&](std::size_t, char32_t c, std::size_t, const QuoteScan& before) {
        QuoteScan after = before;
        after.feed(c);
        outside = after.outside();
        return true;
    });
    return !outside;
}

bool holdsRecipientSeparator(std::string_view text) {
    bool holds = false;
    scanText(text, [&](std::size_t, char32_t c, std::size_t, const QuoteScan& before) {
        holds = before.outside() && isRecipientSeparator(c);
        return !holds;
    });
    return holds;
}

bool holdsRecipientSeparatorCharacter(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = recipientTextCodePointAt(text, at);
        if (isRecipientSeparator(c)) return true;
        at += length;
    }
    return false;
}

}  // namespace pellam
