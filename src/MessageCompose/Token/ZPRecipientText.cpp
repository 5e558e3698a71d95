#include "MessageCompose/Token/ZPRecipientText.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace pellam {

namespace {

// Where a scan stands: inside a quoted name (and just after its escaping
// backslash), or inside angle brackets. The marks are ASCII, and no byte of
// a longer UTF-8 sequence is ASCII, so bytes are read one by one.
struct QuoteScan {
    bool quote = false;
    bool escaped = false;
    bool angle = false;

    bool outside() const { return !quote && !angle; }
    void feed(char c) {
        if (escaped) {
            escaped = false;
        } else if (quote) {
            if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                quote = false;
            }
        } else if (angle) {
            if (c == '>') angle = false;
        } else if (c == '"') {
            quote = true;
        } else if (c == '<') {
            angle = true;
        }
    }
};

bool isSeparator(char c) {
    return c == ',' || c == ';' || c == '\n' || c == '\r';
}

// A name as written, without the quotes around it and the backslashes that
// escaped within them.
std::string unquotedName(std::string_view name) {
    if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
    std::string out;
    const std::string_view inner = name.substr(1, name.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
        out += inner[i];
    }
    return trimmedAddressText(out);
}

std::optional<std::string> nameOrNothing(std::string_view written) {
    std::string name = unquotedName(trimmedAddressText(written));
    if (name.empty()) return std::nullopt;
    return name;
}

struct Word {
    std::size_t begin, end;
};

// The piece's words: runs between white space that stands outside quotes.
std::vector<Word> wordsOf(std::string_view piece) {
    // No word under way: npos. (An optional here trips g++ 12's
    // maybe-uninitialized warning in optimised builds.)
    constexpr std::size_t kNoWord = std::string_view::npos;
    std::vector<Word> words;
    QuoteScan scan;
    std::size_t start = kNoWord;
    for (std::size_t at = 0; at < piece.size();) {
        const auto [c, length] = recipientTextCodePointAt(piece, at);
        if (scan.outside() && isRecipientTextWhitespace(c)) {
            if (start != kNoWord) words.push_back({start, at});
            start = kNoWord;
        } else {
            if (start == kNoWord) start = at;
            for (std::size_t i = 0; i < length; ++i) scan.feed(piece[at + i]);
        }
        at += length;
    }
    if (start != kNoWord) words.push_back({start, piece.size()});
    return words;
}

// A piece without a bracketed address: one address written wrong, a name
// and an address, or addresses separated by blanks.
void readWords(const std::string& whole, std::vector<ZPWrittenRecipient>& out) {
    const std::string_view text = whole;
    const auto words = wordsOf(text);
    const auto hasAt = [&](const Word& w) {
        return text.substr(w.begin, w.end - w.begin).find('@') != std::string_view::npos;
    };
    const auto withAt = std::count_if(words.begin(), words.end(), hasAt);
    // "bo at example": one address written wrong, not three.
    if (withAt == 0) {
        out.push_back({whole, {}});
        return;
    }
    // "Ann Lee ann@example.com", as spreadsheets give a name and an address.
    if (withAt == 1 && words.size() > 1 && hasAt(words.back())) {
        const Word& last = words.back();
        out.push_back({std::string(text.substr(last.begin, last.end - last.begin)),
                       nameOrNothing(text.substr(0, last.begin))});
        return;
    }
    for (const Word& w : words) out.push_back({std::string(text.substr(w.begin, w.end - w.begin)), {}});
}

// Where "Name <address>" has its brackets: the first "<" outside a quoted
// name, and the ">" that closes it (none when unclosed).
struct Brackets {
    std::size_t open;
    std::size_t close;
};

std::optional<Brackets> firstBrackets(std::string_view text) {
    QuoteScan scan;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (scan.outside() && text[i] == '<') return Brackets{i, text.find('>', i + 1)};
        scan.feed(text[i]);
    }
    return std::nullopt;
}

void readPiece(std::string_view piece, std::vector<ZPWrittenRecipient>& out) {
    std::string rest = trimmedAddressText(piece);
    // After each bracketed address what follows is read again, as a piece of
    // its own: "<ann@example.com> <bob@example.com>", "Ann <ann@example.com>
    // bob@example.com". A loop, not a call per bracket: pasted text may hold
    // any number of them.
    while (!rest.empty()) {
        const std::string_view text = rest;
        const auto brackets = firstBrackets(text);
        const std::size_t end =
            brackets && brackets->close != std::string_view::npos ? brackets->close : text.size();
        std::string address =
            brackets ? trimmedAddressText(text.substr(brackets->open + 1, end - brackets->open - 1))
                     : std::string();
        // "Ann <>" names nobody: it is taken as written, with what follows.
        if (address.empty()) {
            readWords(rest, out);
            return;
        }
        out.push_back({std::move(address), nameOrNothing(text.substr(0, brackets->open))});
        if (end == text.size()) return;
        rest = trimmedAddressText(text.substr(end + 1));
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

namespace {

template <typename Blank>
std::string trimmedOf(std::string_view text, Blank blank) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [c, length] = recipientTextCodePointAt(text, begin);
        if (!blank(c)) break;
        begin += length;
    }
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const auto [c, length] = recipientTextCodePointAt(text, at);
        at += length;
        if (!blank(c)) end = at;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string trimmedRecipientText(std::string_view text) {
    return trimmedOf(text, isRecipientTextWhitespace);
}

std::string trimmedAddressText(std::string_view text) {
    return trimmedOf(text, [](char32_t c) {
        return isRecipientTextWhitespace(c) || u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR;
    });
}

std::vector<ZPWrittenRecipient> recipientsInText(std::string_view text) {
    std::vector<ZPWrittenRecipient> out;
    QuoteScan scan;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (scan.outside() && isSeparator(text[i])) {
            readPiece(text.substr(start, i - start), out);
            start = i + 1;
            continue;
        }
        scan.feed(text[i]);
    }
    readPiece(text.substr(start), out);
    return out;
}

bool endsInsideQuoteOrAngle(std::string_view text) {
    QuoteScan scan;
    for (const char c : text) scan.feed(c);
    return !scan.outside();
}

bool holdsRecipientSeparator(std::string_view text) {
    QuoteScan scan;
    for (const char c : text) {
        if (scan.outside() && isSeparator(c)) return true;
        scan.feed(c);
    }
    return false;
}

}  // namespace pellam
