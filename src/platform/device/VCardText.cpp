#include "platform/device/VCardText.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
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

bool isQuotedPrintable(const std::vector<Parameter>& parameters) {
    for (const auto& p : parameters)
        if (p.name == "ENCODING" || p.name == "TYPE")
            for (const auto& v : p.values)
                if (equalsNoCase(v, "QUOTED-PRINTABLE")) return true;
    return false;
}

// A 2.1 parameter written without a name that says how the value is encoded.
bool isEncodingWord(std::string_view value) {
    for (const char* word : {"QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT", "B"})
        if (equalsNoCase(value, word)) return true;
    return false;
}

bool hasEncodingParameter(const std::vector<Parameter>& parameters) {
    for (const auto& p : parameters) {
        if (p.name == "ENCODING" || p.name == "CHARSET") return true;
        if (p.name == "TYPE")
            for (const auto& v : p.values)
                if (isEncodingWord(v)) return true;
    }
    return false;
}

Parameter parameterOf(std::string_view text) {
    Parameter parameter;
    const auto equals = text.find('=');
    std::string_view values = text;
    if (equals == std::string_view::npos) {
        parameter.name = "TYPE";
    } else {
        parameter.name = uppered(trimmedView(text.substr(0, equals)));
        values = text.substr(equals + 1);
    }
    for (auto value : splitOutsideQuotes(values, ',')) {
        value = trimmedView(value);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        parameter.values.emplace_back(value);
    }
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
    const auto colon = valueColon(line.substr(0, line.find('\n')));
    if (colon == std::string::npos) return line;
    const std::string head = uppered(std::string_view(line).substr(0, colon));
    const auto at = head.find(";CHARSET=");
    if (at == std::string::npos) return line;
    const auto valueStart = at + 9;
    auto valueEnd = head.find_first_of(";:", valueStart);
    if (valueEnd == std::string::npos) valueEnd = colon;
    line.replace(valueStart, valueEnd - valueStart, "UTF-8");
    return line;
}

// Where the line that starts at `at` ends (after its '\n', or the text's end).
std::size_t nextLine(std::string_view text, std::size_t at) {
    const auto newline = text.find('\n', at);
    return newline == std::string_view::npos ? text.size() : newline + 1;
}

std::string_view lineAt(std::string_view text, std::size_t at) {
    std::string_view line = text.substr(at, nextLine(text, at) - at);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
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
        if (c == '\n') lineStarts.emplace_back(out.size(), next);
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

// The lines of a card too large to read whole that say who the person is,
// each short, between its BEGIN and END: the person without the photo.
std::string personLinesOf(std::string_view card) {
    constexpr std::size_t kMaxLine = 64 * 1024;
    std::string out;
    for (const auto& line : contentLines(card)) {
        static const char* const kept[] = {"BEGIN", "END", "VERSION", "UID", "FN",       "N",
                                           "ORG",   "TEL", "EMAIL",   "ADR", "X-ABLABEL"};
        if (line.end - line.begin > kMaxLine) continue;
        if (std::none_of(std::begin(kept), std::end(kept),
                         [&](const char* name) { return line.name == name; }))
            continue;
        out += card.substr(line.begin, line.end - line.begin);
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
        if (isUtf8(raw)) {
            out.text += raw;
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
    const auto add = [&](std::size_t begin, std::size_t end, bool cutShort) {
        CardInFile card;
        card.begin = begin;
        card.end = end;
        card.byteBegin = byteOffset(begin);
        card.byteEnd = byteOffset(end);
        card.cutShort = cutShort;
        const auto raw = text.substr(begin, end - begin);
        if (cutShort) {
            // Not read: its lines may be anything.
        } else if (raw.size() > kMaxCardBytes) {
            card.tooLarge = true;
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
                ++depth;
            } else if (depth == 1) {
                add(cardBegin, line, true);
                cardBegin = line;
            }
        } else if (depth > 0 && isCardLine(content, "END:VCARD")) {
            if (--depth == 0) add(cardBegin, nextLine(text, line), false);
        }
        // An AGENT whose value is on the lines that follow: the card that
        // begins there is its value.
        if (!content.empty() && content.front() != ' ' && content.front() != '\t') {
            const auto colon = valueColon(content);
            std::string_view name = colon == std::string_view::npos ? content : content.substr(0, colon);
            name = name.substr(0, name.find(';'));
            if (const auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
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
        bool quotedPrintable = false;
        bool headKnown = false;
        for (;;) {
            if (!headKnown) {
                if (const auto colon = valueColon(line.unfolded); colon != std::string::npos) {
                    headKnown = true;
                    quotedPrintable =
                        isQuotedPrintable(parametersOfHead(std::string_view(line.unfolded).substr(0, colon)));
                }
            }
            if (at < card.size() && (card[at] == ' ' || card[at] == '\t')) {
                line.unfolded += lineAt(card, at).substr(1);
            } else if (quotedPrintable && !line.unfolded.empty() && line.unfolded.back() == '=' &&
                       at < card.size()) {
                // A quoted-printable soft line break: the value goes on.
                line.unfolded.pop_back();
                line.unfolded += lineAt(card, at);
            } else {
                break;
            }
            at = nextLine(card, at);
        }
        line.end = at;
        if (const auto colon = valueColon(line.unfolded); colon != std::string::npos) {
            line.valueStart = colon + 1;
            std::string_view name = std::string_view(line.unfolded).substr(0, colon);
            name = name.substr(0, name.find(';'));
            if (const auto dot = name.find('.'); dot != std::string_view::npos) {
                line.group = std::string(trimmedView(name.substr(0, dot)));
                name = name.substr(dot + 1);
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

std::string decodedValue(const ContentLine& line) {
    const auto parameters = parametersOf(line);
    std::string value(valueOf(line));
    if (!hasEncodingParameter(parameters)) return value;
    bool base64 = false;
    std::string charset;
    for (const auto& p : parameters) {
        if (p.name == "CHARSET" && !p.values.empty()) charset = p.values.front();
        if (p.name == "ENCODING" || p.name == "TYPE")
            for (const auto& v : p.values)
                base64 = base64 || equalsNoCase(v, "B") || equalsNoCase(v, "BASE64");
    }
    std::string bytes;
    if (isQuotedPrintable(parameters)) {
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
    const auto newline = card.find('\n');
    if (newline != std::string_view::npos && (newline == 0 || card[newline - 1] != '\r')) return "\n";
    return "\r\n";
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
    for (const auto& p : parameters) {
        if (p.name == "ENCODING" || p.name == "CHARSET" || (dropValueType && p.name == "VALUE")) continue;
        Parameter copy{p.name, {}};
        for (const auto& v : p.values)
            if (!(p.name == "TYPE" && isEncodingWord(v))) copy.values.push_back(v);
        if (!copy.values.empty()) kept.push_back(std::move(copy));
    }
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
