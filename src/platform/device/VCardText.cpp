#include "platform/device/VCardText.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>

namespace pellam::device::vcard {

namespace {

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};

char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string uppered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), upper);
    return out;
}

std::string_view trimmedView(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool isUtf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

std::optional<std::string> converted(std::string_view text, const char* from) {
    gsize written = 0;
    std::unique_ptr<gchar, GFreeDeleter> out(
        g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", from, nullptr, &written, nullptr));
    if (!out) return std::nullopt;
    return std::string(out.get(), written);
}

std::size_t nextLine(std::string_view text, std::size_t at);
std::string_view lineAt(std::string_view text, std::size_t at);

// Text with its folds taken out: each line end, with the blank or tab that
// begins the next line.
std::string unfolded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); at = nextLine(text, at)) {
        std::string_view line = lineAt(text, at);
        if (at > 0 && !line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        out += line;
    }
    return out;
}

// A line of a card as UTF-8: as it stands when it is, or unfolded (its line
// end kept) when some writer folded it inside a character; none when it is
// no UTF-8 either way.
std::optional<std::string> foldedUtf8(std::string_view line) {
    if (isUtf8(line)) return std::string(line);
    std::size_t text = line.size();
    while (text > 0 && line.size() - text < 2 && (line[text - 1] == '\r' || line[text - 1] == '\n')) --text;
    std::string joined = unfolded(line.substr(0, text)) + std::string(line.substr(text));
    if (!isUtf8(joined)) return std::nullopt;
    return joined;
}

// Splits at `separator` outside double quotes.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '"') quoted = !quoted;
        if (i == text.size() || (text[i] == separator && !quoted)) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::string withoutQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '"') out += c;
    return out;
}

// Whether a line's head puts its value in quoted-printable, as the library
// decides it: quotes dropped, blanks kept, only an ENCODING's first value.
bool namesQuotedPrintable(std::string_view head) {
    if (head.find(';') == std::string_view::npos) return false;
    const auto parts = splitOutsideQuotes(head, ';');
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string part = withoutQuotes(parts[i]);
        const auto equals = part.find('=');
        if (equals == std::string::npos) {
            if (equalsNoCase(part, "QUOTED-PRINTABLE")) return true;
            continue;
        }
        if (!equalsNoCase(std::string_view(part).substr(0, equals), "ENCODING")) continue;
        std::string_view first = std::string_view(part).substr(equals + 1);
        if (equalsNoCase(first.substr(0, first.find(',')), "QUOTED-PRINTABLE")) return true;
    }
    return false;
}

bool hasEncodingParameter(const std::vector<Parameter>& parameters) {
    return std::any_of(parameters.begin(), parameters.end(),
                       [](const Parameter& p) { return p.name == "ENCODING" || p.name == "CHARSET"; });
}

// The first value of the line's ENCODING, upper-cased ("" for none).
std::string encodingOf(const std::vector<Parameter>& parameters) {
    for (const auto& p : parameters)
        if (p.name == "ENCODING" && !p.values.empty()) return uppered(p.values.front());
    return {};
}

Parameter parameterOf(std::string_view text) {
    Parameter parameter;
    const auto equals = text.find('=');
    std::string_view values = text;
    if (equals == std::string_view::npos) {
        const std::string word = withoutQuotes(trimmedView(text));
        const bool encoding = equalsNoCase(word, "QUOTED-PRINTABLE") || equalsNoCase(word, "BASE64");
        parameter.name = encoding ? "ENCODING" : "TYPE";
    } else {
        parameter.name = uppered(withoutQuotes(trimmedView(text.substr(0, equals))));
        values = text.substr(equals + 1);
    }
    for (auto value : splitOutsideQuotes(values, ','))
        parameter.values.push_back(withoutQuotes(trimmedView(value)));
    return parameter;
}

std::vector<Parameter> parametersOfHead(std::string_view head) {
    std::vector<Parameter> parameters;
    const auto parts = splitOutsideQuotes(head, ';');
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (!trimmedView(parts[i]).empty()) parameters.push_back(parameterOf(parts[i]));
    return parameters;
}

// The raw line with its CHARSET parameter saying UTF-8, when the head is on
// the line's first physical line (it always is in practice).
std::string withUtf8Charset(std::string line) {
    auto colon = valueColon(line);
    if (colon == std::string::npos) return line;
    // A head folded over lines is unfolded first, so that its CHARSET is
    // found whole.
    if (line.find_first_of("\r\n") < colon) {
        std::string head = unfolded(std::string_view(line).substr(0, colon));
        line = head + line.substr(colon);
        colon = head.size();
    }
    const std::string head = uppered(std::string_view(line).substr(0, colon));
    const auto at = head.find(";CHARSET=");
    if (at == std::string::npos) return line;
    const auto valueStart = at + 9;
    auto valueEnd = head.find_first_of(";:", valueStart);
    if (valueEnd == std::string::npos) valueEnd = colon;
    line.replace(valueStart, valueEnd - valueStart, "UTF-8");
    return line;
}

// Where the text of the line that starts at `at` ends: at its CR or LF, or
// the text's end.
std::size_t lineTextEnd(std::string_view text, std::size_t at) {
    // Only as far as the line goes: a file of CRs alone has no LF to look for.
    while (at < text.size() && text[at] != '\r' && text[at] != '\n') ++at;
    return at;
}

// Where the line that starts at `at` ends, its line end included: CR LF or
// LF CR, else a CR or a LF alone (or the text's end).
std::size_t nextLine(std::string_view text, std::size_t at) {
    const std::size_t end = lineTextEnd(text, at);
    if (end >= text.size()) return text.size();
    const bool pair = end + 1 < text.size() && (text[end + 1] == '\r' || text[end + 1] == '\n') &&
                      text[end + 1] != text[end];
    return end + (pair ? 2 : 1);
}

std::string_view lineAt(std::string_view text, std::size_t at) {
    return text.substr(at, lineTextEnd(text, at) - at);
}

std::string quotedPrintable(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool last = i + 1 == text.size();
        if ((c > 32 && c < 127 && c != '=') || (c == ' ' && !last)) {
            out += static_cast<char>(c);
        } else {
            out += '=';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string cleanParameterValue(std::string_view value, Version version) {
    std::string out;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '"' || (version == Version::V21 && (c == ';' || c == ':')))
            out += ' ';
        else
            out += c;
    }
    return std::string(trimmedView(out));
}

}  // namespace

bool equalsNoCase(std::string_view a, std::string_view b) {
    // ASCII letters by hand: a library call a character is most of the time
    // a large address book's lines take to be told apart.
    const auto asciiUpper = [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

// The place of the first ':' outside double quotes, or npos.
std::size_t valueColon(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) return i;
    }
    return std::string_view::npos;
}

namespace {

bool usableCharset(const std::string& charset) {
    GIConv cd = g_iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<GIConv>(-1)) return false;
    g_iconv_close(cd);
    return true;
}

// UTF-16 text (after its mark) as UTF-8. A unit that makes no character
// (a lone surrogate, a stray last byte) becomes U+FFFD, so one bad unit
// costs one character, not the file. Notes where each line starts, in the
// text and in the bytes, so a write can keep the bytes around a card.
std::string decodedUtf16(std::string_view bytes, bool littleEndian,
                         std::vector<std::pair<std::size_t, std::size_t>>& lineStarts) {
    std::string out;
    out.reserve(bytes.size() / 2 + bytes.size() / 8);
    const auto unitAt = [&](std::size_t i) -> unsigned {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return littleEndian ? (a | (b << 8)) : ((a << 8) | b);
    };
    const auto append = [&](unsigned c) {
        char buffer[8];
        const auto n = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
        out.append(buffer, static_cast<std::size_t>(n));
    };
    constexpr std::size_t kMark = 2;
    lineStarts.emplace_back(0, kMark);
    std::size_t i = kMark;
    while (i + 1 < bytes.size()) {
        const unsigned unit = unitAt(i);
        std::size_t next = i + 2;
        unsigned c = unit;
        if (unit >= 0xD800 && unit < 0xDC00 && next + 1 < bytes.size() && unitAt(next) >= 0xDC00 &&
            unitAt(next) < 0xE000) {
            c = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(next) - 0xDC00);
            next += 2;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            c = 0xFFFD;
        }
        append(c);
        // Every place a line may start: after a LF, and after a CR (alone,
        // or before its LF).
        if (c == '\n' || c == '\r') lineStarts.emplace_back(out.size(), next);
        i = next;
    }
    if (i < bytes.size()) append(0xFFFD);
    return out;
}

std::string utf16Of(std::string_view utf8, FileEncoding encoding) {
    gsize written = 0;
    std::unique_ptr<gchar, GFreeDeleter> out(g_convert(
        utf8.data(), static_cast<gssize>(utf8.size()),
        encoding == FileEncoding::Utf16LE ? "UTF-16LE" : "UTF-16BE", "UTF-8", nullptr, &written, nullptr));
    return out ? std::string(out.get(), written) : std::string();
}

// How many lines and parts a text holds, as isOversized counts them: each
// line that does not go on the one before with a blank or a tab, and each
// ';' or ',', and '.' in a name. The count stops once either is past the
// card's limit.
struct TextSize {
    std::size_t lines = 0, parts = 0;
};

TextSize sizeOf(std::string_view text) {
    TextSize counted;
    bool inName = false;
    for (std::size_t at = 0; at < text.size(); at = nextLine(text, at)) {
        const std::size_t end = lineTextEnd(text, at);
        if (at == 0 || (text[at] != ' ' && text[at] != '\t')) {
            ++counted.lines;
            inName = true;
        }
        // The name and its group, up to the first ';' or ':', on as many
        // lines as it is folded over.
        std::size_t from = at;
        for (; inName && from < end; ++from) {
            inName = text[from] != ';' && text[from] != ':';
            if (!inName) break;
            counted.parts += text[from] == '.';
        }
        for (std::size_t i = from; i < end; ++i)
            counted.parts += static_cast<std::size_t>(text[i] == ';') + (text[i] == ',');
        if (counted.lines > kMaxCardLines || counted.parts > kMaxCardParts) break;
    }
    return counted;
}

// The lines of an oversized card that say who the person is, each short
// and of a few parts, between its BEGIN and END, as many as half the limits
// (and a megabyte) allow: the person without the photo, or the line of a
// hundred thousand commas, read whole quickly.
std::string personLinesOf(std::string_view card) {
    constexpr std::size_t kMaxLine = 64 * 1024;
    constexpr std::size_t kMaxParts = 64;
    constexpr std::size_t kMaxPersonLines = 1024 * 1024;
    std::string out;
    TextSize kept;
    for (const auto& line : contentLines(card)) {
        static const char* const names[] = {"BEGIN", "END", "VERSION", "UID", "FN",       "N",
                                            "ORG",   "TEL", "EMAIL",   "ADR", "X-ABLABEL"};
        if (line.end - line.begin > kMaxLine) continue;
        if (std::none_of(std::begin(names), std::end(names),
                         [&](const char* name) { return line.name == name; }))
            continue;
        const auto raw = card.substr(line.begin, line.end - line.begin);
        const auto size = sizeOf(raw);
        if (size.parts > kMaxParts || kept.lines + size.lines > kMaxCardLines / 2 ||
            kept.parts + size.parts > kMaxCardParts / 2 || out.size() + raw.size() > kMaxPersonLines)
            continue;
        kept.lines += size.lines;
        kept.parts += size.parts;
        out += raw;
    }
    return out;
}

bool isCardLine(std::string_view content, std::string_view what) {
    return !content.empty() && content.front() != ' ' && content.front() != '\t' &&
           equalsNoCase(trimmedView(content), what);
}

}  // namespace

ConvertedCard convertedCard(std::string_view card) {
    const auto lines = contentLines(card);
    ConvertedCard out;
    std::string named;
    for (const auto& line : lines) {
        for (const auto& p : parametersOf(line))
            if (p.name == "CHARSET" && !p.values.empty() && !equalsNoCase(p.values.front(), "UTF-8")) {
                named = p.values.front();
                break;
            }
        if (!named.empty()) break;
    }
    out.defaultNamed = !named.empty() && usableCharset(named);
    out.defaultCharset = out.defaultNamed ? named : "WINDOWS-1252";
    // A card of UTF-8 that some writer folded inside a character is UTF-8:
    // what is written into it is written so.
    if (std::all_of(lines.begin(), lines.end(), [&](const ContentLine& line) {
            return foldedUtf8(card.substr(line.begin, line.end - line.begin)).has_value();
        })) {
        out.defaultCharset = "UTF-8";
        out.defaultNamed = false;
    }
    out.text.reserve(card.size() + card.size() / 8);
    for (const auto& line : lines) {
        const std::string_view raw = card.substr(line.begin, line.end - line.begin);
        std::string charset = out.defaultCharset;
        bool namesOne = false;
        for (const auto& p : parametersOf(line))
            if (p.name == "CHARSET" && !p.values.empty()) {
                charset = p.values.front();
                namesOne = true;
            }
        out.lineNamesCharset.push_back(namesOne);
        if (const auto utf8 = foldedUtf8(raw)) {
            out.text += *utf8;
            out.lineCharsets.emplace_back();
            continue;
        }
        std::optional<std::string> text;
        if (!equalsNoCase(charset, "UTF-8")) text = converted(raw, charset.c_str());
        if (!text) text = converted(raw, (charset = "WINDOWS-1252").c_str());
        // Five bytes have no character in Windows-1252; Latin-1 has one for
        // every byte.
        if (!text) text = converted(raw, (charset = "ISO-8859-1").c_str());
        out.text += text ? withUtf8Charset(std::move(*text)) : std::string();
        out.lineCharsets.push_back(std::move(charset));
    }
    return out;
}

std::optional<std::string> encodedIn(std::string_view utf8, const std::string& charset) {
    gsize written = 0;
    std::unique_ptr<gchar, GFreeDeleter> out(g_convert(utf8.data(), static_cast<gssize>(utf8.size()),
                                                       charset.c_str(), "UTF-8", nullptr, &written, nullptr));
    if (!out) return std::nullopt;
    return std::string(out.get(), written);
}

FileText cardsOfFile(std::string bytes) {
    FileText file;
    std::size_t start = 0;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::vector<std::pair<std::size_t, std::size_t>> lineStarts;
    if (bytes.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) {
        const bool little = at(0) == 0xFF;
        file.encoding = little ? FileEncoding::Utf16LE : FileEncoding::Utf16BE;
        file.text = decodedUtf16(bytes, little, lineStarts);
        file.bytes = std::move(bytes);
    } else {
        if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) start = 3;
        file.text = std::move(bytes);
    }
    const std::string_view text = file.text;
    const bool unicode = file.encoding != FileEncoding::Bytes;
    // A card's place in the file's bytes: a UTF-16 file's cards begin and end
    // at line starts, which the decoding noted.
    const auto byteOffset = [&](std::size_t offset) -> std::size_t {
        if (file.encoding == FileEncoding::Bytes) return offset;
        if (offset >= text.size()) return file.bytes.size();
        const auto found =
            std::lower_bound(lineStarts.begin(), lineStarts.end(), std::make_pair(offset, std::size_t{0}));
        return found != lineStarts.end() && found->first == offset ? found->second : file.bytes.size();
    };
    // The cards held inside the open card, from their BEGIN to past their END.
    std::vector<std::pair<std::size_t, std::size_t>> heldCards;
    const auto add = [&](std::size_t begin, std::size_t end, bool cutShort) {
        CardInFile card;
        card.begin = begin;
        card.end = end;
        card.byteBegin = byteOffset(begin);
        card.byteEnd = byteOffset(end);
        card.cutShort = cutShort;
        std::string_view raw = text.substr(begin, end - begin);
        std::string withoutHeld;
        if (!heldCards.empty() && !cutShort) {
            card.holdsCard = true;
            std::size_t from = begin;
            for (const auto& [heldBegin, heldEnd] : heldCards) {
                withoutHeld += text.substr(from, heldBegin - from);
                from = heldEnd;
            }
            withoutHeld += text.substr(from, end - from);
            raw = withoutHeld;
        }
        heldCards.clear();
        if (cutShort) {
            // Not read: its lines may be anything.
        } else if (isOversized(raw)) {
            card.oversized = true;
            const std::string person = personLinesOf(raw);
            card.text = isUtf8(person) || unicode ? person : convertedCard(person).text;
        } else if (isUtf8(raw) || unicode) {
            // A UTF-16 file's text is Unicode already, whatever it holds.
            card.text = std::string(raw);
        } else {
            card.text = convertedCard(raw).text;
            card.converted = true;
        }
        file.cards.push_back(std::move(card));
    };
    // A card that holds another (a 2.1 AGENT) ends at its own END; any other
    // BEGIN while a card is open ends that card, cut short, and begins the
    // next at the same depth.
    int depth = 0;
    std::size_t cardBegin = 0;
    bool agentOpen = false;
    for (std::size_t line = start; line < text.size(); line = nextLine(text, line)) {
        const auto content = lineAt(text, line);
        if (isCardLine(content, "BEGIN:VCARD")) {
            if (depth == 0) {
                cardBegin = line;
                depth = 1;
            } else if (agentOpen) {
                if (++depth == 2) heldCards.emplace_back(line, text.size());
            } else if (depth == 1) {
                add(cardBegin, line, true);
                cardBegin = line;
            }
        } else if (depth > 0 && isCardLine(content, "END:VCARD")) {
            if (--depth == 0)
                add(cardBegin, nextLine(text, line), false);
            else if (depth == 1)
                heldCards.back().second = nextLine(text, line);
        }
        // An AGENT whose value is on the lines that follow: the card that
        // begins there is its value.
        if (!content.empty() && content.front() != ' ' && content.front() != '\t') {
            const auto colon = valueColon(content);
            std::string_view name = colon == std::string_view::npos ? content : content.substr(0, colon);
            name = name.substr(0, name.find(';'));
            if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
            agentOpen = depth > 0 && equalsNoCase(trimmedView(name), "AGENT") &&
                        colon != std::string_view::npos && trimmedView(content.substr(colon + 1)).empty();
        }
    }
    if (depth > 0) add(cardBegin, text.size(), true);
    return file;
}

std::string_view cardSource(const FileText& file, std::size_t card) {
    const auto& place = file.cards.at(card);
    if (file.encoding != FileEncoding::Bytes) return place.text;
    return std::string_view(file.text).substr(place.begin, place.end - place.begin);
}

std::string fileWithCardReplaced(const FileText& file, std::size_t card, std::string_view cardBytes) {
    const auto& place = file.cards.at(card);
    if (file.encoding != FileEncoding::Bytes) {
        const std::string encoded = utf16Of(cardBytes, file.encoding);
        std::string out;
        out.reserve(file.bytes.size() - (place.byteEnd - place.byteBegin) + encoded.size());
        out.append(file.bytes, 0, place.byteBegin);
        out += encoded;
        out.append(file.bytes, place.byteEnd, std::string::npos);
        return out;
    }
    std::string out;
    out.reserve(file.text.size() - (place.end - place.begin) + cardBytes.size());
    out.append(file.text, 0, place.begin);
    out += cardBytes;
    out.append(file.text, place.end, std::string::npos);
    return out;
}

std::vector<ContentLine> contentLines(std::string_view card) {
    std::vector<ContentLine> lines;
    std::size_t at = 0;
    while (at < card.size()) {
        ContentLine line;
        line.begin = at;
        line.unfolded = std::string(lineAt(card, at));
        at = nextLine(card, at);
        // The head ends at the first ':' outside quotes, looked for only in
        // what each line that goes on adds.
        std::size_t colon = std::string::npos;
        std::size_t searched = 0;
        bool quoted = false;
        for (;;) {
            for (; colon == std::string::npos && searched < line.unfolded.size(); ++searched) {
                const char c = line.unfolded[searched];
                if (c == '"') quoted = !quoted;
                if (c == ':' && !quoted) {
                    colon = searched;
                    line.quotedPrintable =
                        namesQuotedPrintable(std::string_view(line.unfolded).substr(0, colon));
                }
            }
            if (at < card.size() && (card[at] == ' ' || card[at] == '\t')) {
                line.unfolded += lineAt(card, at).substr(1);
            } else if (line.quotedPrintable && line.unfolded.back() == '=' && at < card.size() &&
                       !isCardLine(lineAt(card, at), "END:VCARD")) {
                // A quoted-printable soft line break: the value goes on.
                line.unfolded.pop_back();
                line.unfolded += lineAt(card, at);
            } else {
                break;
            }
            at = nextLine(card, at);
        }
        line.end = at;
        if (colon != std::string::npos) {
            line.valueStart = colon + 1;
            std::string_view name = std::string_view(line.unfolded).substr(0, colon);
            name = name.substr(0, name.find(';'));
            // As the library reads "a.b.NAME": the group before the first
            // dot, the name after the last.
            if (const auto dot = name.find('.'); dot != std::string_view::npos) {
                line.group = std::string(trimmedView(name.substr(0, dot)));
                name = name.substr(name.rfind('.') + 1);
            }
            line.name = uppered(trimmedView(name));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string_view headOf(const ContentLine& line) {
    if (line.valueStart == std::string::npos) return {};
    return std::string_view(line.unfolded).substr(0, line.valueStart - 1);
}

std::string_view valueOf(const ContentLine& line) {
    if (line.valueStart == std::string::npos) return {};
    return std::string_view(line.unfolded).substr(line.valueStart);
}

bool isEncoded(const ContentLine& line) {
    return hasEncodingParameter(parametersOf(line));
}

bool runsOn(const ContentLine& line, std::string_view card) {
    if (!line.quotedPrintable || line.unfolded.empty()) return false;
    if (line.unfolded.back() == '=') return true;
    // An escape begun two bytes before a line end of one byte takes that
    // byte as its own, and the value goes on.
    std::size_t lineEnd = 0;
    while (lineEnd < 2 && line.end - lineEnd > line.begin &&
           (card[line.end - lineEnd - 1] == '\r' || card[line.end - lineEnd - 1] == '\n'))
        ++lineEnd;
    return line.unfolded.size() >= 2 && line.unfolded[line.unfolded.size() - 2] == '=' && lineEnd == 1;
}

bool holdsAnotherCard(std::string_view card) {
    bool first = true;
    for (std::size_t line = 0; line < card.size(); line = nextLine(card, line))
        if (isCardLine(lineAt(card, line), "BEGIN:VCARD")) {
            if (!first) return true;
            first = false;
        }
    return false;
}

bool isOversized(std::string_view card) {
    if (card.size() > kMaxCardBytes) return true;
    // A card in an 8-bit character set is read as the UTF-8 it becomes, in
    // which each byte past ASCII may take three: it is as large as that.
    if (!isUtf8(card)) {
        const auto eightBit = static_cast<std::size_t>(std::count_if(
            card.begin(), card.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
        if (card.size() + 2 * eightBit > kMaxCardBytes) return true;
    }
    const auto counted = sizeOf(card);
    return counted.lines > kMaxCardLines || counted.parts > kMaxCardParts;
}

std::string decodedValue(const ContentLine& line) {
    const auto parameters = parametersOf(line);
    std::string value(valueOf(line));
    if (!hasEncodingParameter(parameters)) return value;
    const std::string encoding = encodingOf(parameters);
    const bool base64 = encoding == "B" || encoding == "BASE64";
    std::string charset;
    for (const auto& p : parameters)
        if (p.name == "CHARSET" && !p.values.empty()) charset = p.values.front();
    std::string bytes;
    if (line.quotedPrintable) {
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '=' && i + 2 < value.size() && hex(value[i + 1]) >= 0 && hex(value[i + 2]) >= 0) {
                bytes += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
                i += 2;
            } else {
                bytes += value[i];
            }
        }
    } else if (base64) {
        gsize length = 0;
        std::unique_ptr<guchar, GFreeDeleter> decoded(g_base64_decode(value.c_str(), &length));
        bytes.assign(reinterpret_cast<const char*>(decoded.get()), length);
    } else {
        bytes = std::move(value);
    }
    if (isUtf8(bytes) && (charset.empty() || equalsNoCase(charset, "UTF-8"))) return bytes;
    std::optional<std::string> text;
    if (!charset.empty() && !equalsNoCase(charset, "UTF-8")) text = converted(bytes, charset.c_str());
    if (!text && isUtf8(bytes)) return bytes;
    if (!text) text = converted(bytes, "WINDOWS-1252");
    if (!text) text = converted(bytes, "ISO-8859-1");
    return text.value_or(std::string());
}

std::vector<Parameter> parametersOf(const ContentLine& line) {
    return parametersOfHead(headOf(line));
}

Version versionOf(const std::vector<ContentLine>& lines) {
    for (const auto& line : lines) {
        if (line.name != "VERSION") continue;
        const auto value = trimmedView(std::string_view(line.unfolded).substr(line.valueStart));
        if (value == "2.1") return Version::V21;
        if (value == "4.0") return Version::V40;
        return Version::V30;
    }
    return Version::V30;
}

std::string lineEndOf(std::string_view card) {
    const auto end = lineTextEnd(card, 0);
    const auto next = nextLine(card, 0);
    if (end == next) return "\r\n";
    return std::string(card.substr(end, next - end));
}

std::string escapedText(std::string_view text, Version version) {
    if (version == Version::V21) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (const char c = text[i]) {
            case '\\':
                out += "\\\\";
                break;
            case ',':
                out += "\\,";
                break;
            case ';':
                out += "\\;";
                break;
            case '\r':
                if (i + 1 < text.size() && text[i + 1] == '\n') break;
                out += "\\n";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string joinedComponents(const std::vector<std::string>& components) {
    std::string out;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) out += ';';
        out += components[i];
    }
    return out;
}

std::vector<std::string> rawComponents(std::string_view value) {
    std::vector<std::string> components(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            components.back() += value.substr(i, 2);
            ++i;
        } else if (value[i] == ';') {
            components.emplace_back();
        } else {
            components.back() += value[i];
        }
    }
    return components;
}

std::string componentText(std::string_view raw, Version version) {
    std::vector<std::string> items(1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            const char next = raw[i + 1];
            if (version == Version::V21) {
                // 2.1 escapes only the separator.
                if (next == ';') ++i;
                items.back() += next == ';' ? ';' : c;
            } else {
                ++i;
                items.back() += (next == 'n' || next == 'N') ? '\n' : next;
            }
        } else if (c == ',' && version != Version::V21) {
            items.emplace_back();
        } else {
            items.back() += c;
        }
    }
    std::string out;
    for (const auto& item : items) {
        const auto text = trimmedView(item);
        if (text.empty()) continue;
        if (!out.empty()) out += ' ';
        out += text;
    }
    return out;
}

std::string head(std::string_view group, std::string_view name, const std::vector<Parameter>& parameters,
                 Version version) {
    std::string out;
    if (!group.empty()) {
        out += group;
        out += '.';
    }
    out += name;
    for (const auto& parameter : parameters) {
        std::vector<std::string> values;
        for (const auto& value : parameter.values)
            if (auto clean = cleanParameterValue(value, version); !clean.empty())
                values.push_back(std::move(clean));
        if (values.empty()) continue;
        if (version == Version::V21) {
            for (const auto& value : values) out += ";" + parameter.name + "=" + value;
            continue;
        }
        out += ";" + parameter.name + "=";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) out += ',';
            const bool quote = values[i].find_first_of(";:,") != std::string::npos;
            out += quote ? "\"" + values[i] + "\"" : values[i];
        }
    }
    return out;
}

std::string headWithoutEncoding(const ContentLine& line, Version version, bool dropValueType) {
    const auto parameters = parametersOf(line);
    const auto written = headOf(line);
    const bool valueType = std::any_of(parameters.begin(), parameters.end(),
                                       [](const Parameter& p) { return p.name == "VALUE"; });
    if (!hasEncodingParameter(parameters) && !(dropValueType && valueType)) return std::string(written);
    std::vector<Parameter> kept;
    for (const auto& p : parameters)
        if (p.name != "ENCODING" && p.name != "CHARSET" && !(dropValueType && p.name == "VALUE"))
            kept.push_back(p);
    // The group and name as the card wrote them.
    auto name = written.substr(0, splitOutsideQuotes(written, ';').front().size());
    std::string_view group;
    if (const auto dot = name.find('.'); dot != std::string_view::npos) {
        group = name.substr(0, dot);
        name = name.substr(dot + 1);
    }
    return head(group, name, kept, version);
}

std::string contentLine(std::string head, std::string_view value, Version version, std::string_view lineEnd) {
    if (version == Version::V21) {
        const bool ascii = std::all_of(value.begin(), value.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const bool control = std::any_of(value.begin(), value.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7f;
        });
        if (!ascii) head += ";CHARSET=UTF-8";
        if (control) head += ";ENCODING=QUOTED-PRINTABLE";
        std::string line = head + ":" + (control ? quotedPrintable(value) : std::string(value));
        line += lineEnd;
        return line;
    }
    const std::string whole = head + ":" + std::string(value);
    std::string out;
    out.reserve(whole.size() + whole.size() / 70 * 3 + lineEnd.size());
    std::size_t at = 0;
    std::size_t width = 75;
    while (whole.size() - at > width) {
        std::size_t cut = at + width;
        // Never inside a character.
        while (cut > at + 1 && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) --cut;
        out.append(whole, at, cut - at);
        out += lineEnd;
        out += ' ';
        at = cut;
        width = 74;
    }
    out.append(whole, at, std::string::npos);
    out += lineEnd;
    return out;
}

}  // namespace pellam::device::vcard
