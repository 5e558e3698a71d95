#include "platform/device/VCardPerson.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "platform/device/VCardText.h"

// The library's headers only come whole.
#include <libebook-contacts/libebook-contacts.h>

namespace pellam::device::vcard {

namespace {

constexpr const char* kErrorDomain = "addressBook";
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct UnrefDeleter {
    void operator()(EVCard* card) const { g_object_unref(card); }
};
using Card = std::unique_ptr<EVCard, UnrefDeleter>;

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// A property as reading a person needs it: its group, name, TYPE values (in
// the card's order) and values, as views into the card's text or the
// library's strings, which outlive the reading.
struct PropertyView {
    std::string_view group;
    std::string_view name;
    std::vector<std::string_view> types;
    std::vector<std::string_view> values;
};

std::string_view viewOf(const void* text) {
    return text ? std::string_view(static_cast<const char*>(text)) : std::string_view();
}

PropertyView viewOf(EVCardAttribute* attribute) {
    PropertyView property;
    property.group = viewOf(e_vcard_attribute_get_group(attribute));
    property.name = viewOf(e_vcard_attribute_get_name(attribute));
    for (GList* p = e_vcard_attribute_get_param(attribute, EVC_TYPE); p; p = p->next)
        property.types.push_back(viewOf(p->data));
    for (GList* v = e_vcard_attribute_get_values(attribute); v; v = v->next)
        property.values.push_back(viewOf(v->data));
    return property;
}

std::vector<std::string> valuesOf(const PropertyView& property) {
    return {property.values.begin(), property.values.end()};
}

// Text as the person's: a value that is no UTF-8 (a quoted-printable one in
// a card that names no character set, as old phones write them) is read as
// the 8-bit cards of a file are, in Windows-1252, else Latin-1.
std::string asText(std::string text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    for (const char* charset : {"WINDOWS-1252", "ISO-8859-1"}) {
        gsize written = 0;
        gchar* converted = g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", charset, nullptr,
                                     &written, nullptr);
        if (!converted) continue;
        std::string out(converted, written);
        g_free(converted);
        return out;
    }
    return {};
}

// A quoted-printable value's soft line breaks ("=" at a line's end) are
// kept in the value by the library: taken out here, as they are no part of
// it. A value as written holds no line end otherwise.
std::string withoutSoftBreaks(std::string text) {
    if (text.find('=') == std::string::npos) return text;
    // Copied once, in one pass: a value of many soft breaks takes no longer
    // than one of none.
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '=') {
            std::size_t end = at + 1;
            while (end < text.size() && end < at + 3 && (text[end] == '\r' || text[end] == '\n') &&
                   (end == at + 1 || text[end] != text[end - 1]))
                ++end;
            if (end > at + 1) {
                at = end;
                continue;
            }
        }
        out += text[at++];
    }
    return out;
}

std::string textOf(std::string_view value) {
    return asText(trimmed(withoutSoftBreaks(std::string(value))));
}

// A property's text: its values as the card wrote them, an unescaped
// semicolon included.
std::string textOf(const PropertyView& property) {
    // Most properties hold one value: trimmed where it is, not copied twice.
    if (property.values.size() == 1) return textOf(property.values.front());
    std::string text;
    bool first = true;
    for (const auto value : property.values) {
        if (!first) text += ';';
        text += value;
        first = false;
    }
    return textOf(text);
}

// The number a tel: URI holds (what follows "tel:"): its escapes read where
// they make text, as "%2C" a comma (a URI cannot hold one as typed).
std::string telNumber(std::string_view uri) {
    std::string number;
    bool escaped = false;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && g_ascii_isxdigit(uri[i + 1]) &&
            g_ascii_isxdigit(uri[i + 2])) {
            number +=
                static_cast<char>(g_ascii_xdigit_value(uri[i + 1]) * 16 + g_ascii_xdigit_value(uri[i + 2]));
            i += 2;
            escaped = true;
        } else {
            number += uri[i];
        }
    }
    const bool text = g_utf8_validate(number.data(), static_cast<gssize>(number.size()), nullptr) &&
                      std::none_of(number.begin(), number.end(), [](char c) {
                          const auto u = static_cast<unsigned char>(c);
                          return u < 0x20 || u == 0x7f;
                      });
    return trimmed(escaped && text ? std::string_view(number) : uri);
}

std::string groupOf(const PropertyView& property) {
    return lowered(property.group);
}

// An address book's own label names are stored wrapped ("_$!<Mobile>!$_").
std::string unwrappedLabel(std::string label) {
    if (label.size() > 8 && label.compare(0, 4, "_$!<") == 0 &&
        label.compare(label.size() - 4, 4, ">!$_") == 0)
        return label.substr(4, label.size() - 8);
    return label;
}

// The label of a phone number or an address from its TYPE values: each type
// as stored, except the ones that say which value is preferred or that an
// address is an Internet one (no label of the user's), joined with commas.
std::optional<std::string> labelOfTypes(const PropertyView& property) {
    std::string label;
    for (const auto types : property.types) {
        for (std::size_t start = 0; start <= types.size();) {
            auto end = types.find(',', start);
            if (end == std::string_view::npos) end = types.size();
            const std::string part = trimmed(types.substr(start, end - start));
            start = end + 1;
            if (part.empty() || equalsNoCase(part, "pref") || equalsNoCase(part, "internet")) continue;
            if (!label.empty()) label += ',';
            label += part;
        }
    }
    if (label.empty()) return std::nullopt;
    return asText(std::move(label));
}

// What reading found, and the property each value came from.
struct Reading {
    CardPerson person;
    std::vector<std::size_t> phoneSources;
    std::vector<std::size_t> emailSources;
    std::size_t nSource = kNone;
    std::size_t fnSource = kNone;
};

Reading readProperties(const std::vector<PropertyView>& properties) {
    Reading reading;
    auto& person = reading.person;
    // Grouped labels ("item1.X-ABLabel") name the values of their group:
    // the first of a group, found by the group at once however many there are.
    std::unordered_map<std::string, std::string> groupLabels;
    for (const auto& property : properties)
        if (equalsNoCase(property.name, "x-ablabel"))
            if (auto group = groupOf(property); !group.empty())
                groupLabels.emplace(std::move(group), unwrappedLabel(textOf(property)));
    const auto labelOf = [&](const PropertyView& property) -> std::optional<std::string> {
        if (!groupLabels.empty())
            if (const auto group = groupOf(property); !group.empty())
                if (const auto found = groupLabels.find(group);
                    found != groupLabels.end() && !found->second.empty())
                    return found->second;
        return labelOfTypes(property);
    };
    for (std::size_t i = 0; i < properties.size(); ++i) {
        const auto& property = properties[i];
        const auto name = property.name;
        if (equalsNoCase(name, "uid")) {
            if (person.uid.empty()) person.uid = textOf(property);
        } else if (equalsNoCase(name, "fn")) {
            if (person.fullName.empty()) {
                person.fullName = textOf(property);
                reading.fnSource = i;
            }
        } else if (equalsNoCase(name, "n")) {
            // The first, as of FN: a second N is an alternate (another
            // language's), or an agent's card inside this one.
            if (reading.nSource == kNone) {
                const auto& values = property.values;
                reading.nSource = i;
                if (!values.empty()) person.familyName = textOf(values[0]);
                if (values.size() > 1) person.givenName = textOf(values[1]);
            }
        } else if (equalsNoCase(name, "org")) {
            if (person.organization.empty() && !property.values.empty())
                person.organization = textOf(property.values.front());
        } else if (equalsNoCase(name, "tel")) {
            std::string number = textOf(property);
            // Newer cards give the number as a tel: URI.
            if (startsWithNoCase(number, "tel:")) number = telNumber(std::string_view(number).substr(4));
            if (!number.empty()) {
                person.phoneNumbers.push_back({labelOf(property), std::move(number)});
                reading.phoneSources.push_back(i);
            }
        } else if (equalsNoCase(name, "email")) {
            if (std::string address = textOf(property); !address.empty()) {
                person.emailAddresses.push_back({labelOf(property), std::move(address)});
                reading.emailSources.push_back(i);
            }
        } else if (equalsNoCase(name, "adr")) {
            auto parts = valuesOf(property);
            for (auto& part : parts) part = asText(withoutSoftBreaks(std::move(part)));
            if (std::string address = postalAddressText(parts); !address.empty())
                person.postalAddresses.push_back({labelOf(property), std::move(address)});
        }
    }
    return reading;
}

std::vector<PropertyView> propertiesOf(const std::vector<EVCardAttribute*>& attributes) {
    std::vector<PropertyView> properties;
    properties.reserve(attributes.size());
    for (auto* attribute : attributes) properties.push_back(viewOf(attribute));
    return properties;
}

std::vector<EVCardAttribute*> attributesOf(EVCard* card) {
    std::vector<EVCardAttribute*> attributes;
    for (GList* a = e_vcard_get_attributes(card); a; a = a->next)
        attributes.push_back(static_cast<EVCardAttribute*>(a->data));
    return attributes;
}

// The names readProperties looks at (keep the two together): the lines of
// other properties are only checked, not kept.
bool readsPerson(std::string_view name) {
    for (const char* read : {"UID", "FN", "N", "ORG", "TEL", "EMAIL", "ADR", "X-ABLABEL"})
        if (equalsNoCase(name, read)) return true;
    return false;
}

bool isNameCharacter(char c) {
    return g_ascii_isalnum(c) || c == '-';
}

// Whether a parameter (bare, or as ENCODING's value) says the value is
// encoded: such a line is the library's to decode.
bool namesEncoding(std::string_view name) {
    for (const char* encoding : {"BASE64", "QUOTED-PRINTABLE", "8BIT", "B", "Q"})
        if (equalsNoCase(name, encoding)) return true;
    return false;
}

// The properties of a card written plainly, read without the library: one
// line each (no folding), an optional group, parameters that are names or
// NAME=VALUE,VALUE of plain characters (a bare name is a type, as 2.1
// writes them), and values split at semicolons, with no escapes, quotes,
// encodings or character sets anywhere. Such a line reads the same either
// way; for a card with any other line this answers none, and the library
// reads it.
std::optional<std::vector<PropertyView>> plainProperties(std::string_view card) {
    if (!g_utf8_validate(card.data(), static_cast<gssize>(card.size()), nullptr)) return std::nullopt;
    if (card.ends_with('\n')) card.remove_suffix(1);
    std::vector<PropertyView> properties;
    std::size_t lineCount = 0;
    bool ended = false;
    for (std::size_t at = 0; at <= card.size();) {
        auto end = card.find('\n', at);
        if (end == std::string_view::npos) end = card.size();
        std::string_view line = card.substr(at, end - at);
        at = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (ended) return std::nullopt;  // something after END
        if (lineCount++ == 0) {
            if (!equalsNoCase(line, "BEGIN:VCARD")) return std::nullopt;
            continue;
        }
        if (equalsNoCase(line, "END:VCARD")) {
            ended = true;
            continue;
        }
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7f || c == '\\' || c == '"') return std::nullopt;
        }
        // [group.]name
        std::size_t i = 0;
        const auto nameAt = [&] {
            const std::size_t from = i;
            while (i < line.size() && isNameCharacter(line[i])) ++i;
            return line.substr(from, i - from);
        };
        PropertyView property;
        property.name = nameAt();
        if (property.name.empty()) return std::nullopt;
        if (i < line.size() && line[i] == '.') {
            property.group = property.name;
            ++i;
            property.name = nameAt();
        }
        if (property.name.empty() || equalsNoCase(property.name, "BEGIN") ||
            equalsNoCase(property.name, "END"))
            return std::nullopt;
        // ;parameter... Types come from TYPE and from bare names; the first
        // of them keeps all its values, a later one adds only values not
        // there yet, compared without case.
        std::size_t typeParameters = 0;
        bool asciiTypes = true;
        const auto addType = [&](std::string_view type, bool first) {
            asciiTypes = asciiTypes && std::all_of(type.begin(), type.end(), [](char c) {
                             return static_cast<unsigned char>(c) < 0x80;
                         });
            if (first || std::none_of(property.types.begin(), property.types.end(),
                                      [&](std::string_view had) { return equalsNoCase(had, type); }))
                property.types.push_back(type);
        };
        while (i < line.size() && line[i] == ';') {
            ++i;
            const auto parameter = nameAt();
            if (parameter.empty()) return std::nullopt;
            if (equalsNoCase(parameter, "ENCODING") || equalsNoCase(parameter, "CHARSET") ||
                namesEncoding(parameter))
                return std::nullopt;
            if (i < line.size() && line[i] == '=') {
                const bool type = equalsNoCase(parameter, "TYPE");
                const bool first = type && typeParameters++ == 0;
                do {
                    ++i;
                    const std::size_t from = i;
                    while (i < line.size() && line[i] != ',' && line[i] != ';' && line[i] != ':' &&
                           line[i] != '=' && line[i] != ' ')
                        ++i;
                    if (i == from) return std::nullopt;
                    const auto value = line.substr(from, i - from);
                    if (namesEncoding(value)) return std::nullopt;
                    if (type) addType(value, first);
                } while (i < line.size() && line[i] == ',');
            } else {
                addType(parameter, typeParameters++ == 0);
            }
        }
        // Whether letters beyond ASCII are the same but for their case is not
        // asked here.
        if (typeParameters > 1 && !asciiTypes) return std::nullopt;
        if (i >= line.size() || line[i] != ':') return std::nullopt;
        if (!readsPerson(property.name)) continue;
        const auto value = line.substr(i + 1);
        for (std::size_t from = 0;;) {
            const auto semicolon = value.find(';', from);
            property.values.push_back(value.substr(from, semicolon - from));
            if (semicolon == std::string_view::npos) break;
            from = semicolon + 1;
        }
        properties.push_back(std::move(property));
    }
    if (!ended) return std::nullopt;
    return properties;
}

// A structured value's component, escaped for the version.
std::string componentEscaped(std::string_view text, Version version) {
    if (version != Version::V21) return escapedText(text, version);
    std::string out;
    for (const char c : text) {
        if (c == ';') out += '\\';
        out += c;
    }
    return out;
}

std::vector<std::string> typesOf(const std::string& label) {
    std::vector<std::string> types;
    std::stringstream parts(label);
    for (std::string part; std::getline(parts, part, ',');)
        if (auto type = trimmed(part); !type.empty()) types.push_back(std::move(type));
    return types;
}

// The label a new value's TYPE parameters give back when the card is read.
std::optional<std::string> writtenLabel(const std::optional<std::string>& label, Version version) {
    if (!label) return std::nullopt;
    // As head() writes the types and labelOfTypes() reads them back.
    std::string out;
    for (const auto& type : typesOf(*label)) {
        std::string clean;
        for (const char c : type) {
            const auto u = static_cast<unsigned char>(c);
            const bool dropped =
                u < 0x20 || u == 0x7f || c == '"' || (version == Version::V21 && (c == ';' || c == ':'));
            clean += dropped ? ' ' : c;
        }
        clean = trimmed(clean);
        const auto lower = lowered(clean);
        if (clean.empty() || lower == "pref" || lower == "internet") continue;
        if (!out.empty()) out += ',';
        out += clean;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::string newValueLine(const char* property, const AddressBookLabeledValue& value, Version version,
                         const std::string& lineEnd) {
    std::vector<Parameter> parameters;
    if (value.label)
        if (auto types = typesOf(*value.label); !types.empty())
            parameters.push_back({"TYPE", std::move(types)});
    return contentLine(head("", property, parameters, version), escapedText(value.value, version), version,
                       lineEnd);
}

// A number typed over a tel: URI, as a URI: blanks (and control characters)
// become the URI's visual separator ("-"), what a URI cannot hold is
// percent-encoded.
std::string telUri(std::string_view number) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "tel:";
    for (const char c : number) {
        const auto u = static_cast<unsigned char>(c);
        // Blanks, and line breaks and other control characters, are where a
        // number is split for the eye: the URI's separator.
        if (u <= 0x20 || u == 0x7f) {
            if (uri.back() != '-' && uri.size() > 4) uri += '-';
        } else if (std::isalnum(u) || std::string_view("+-.()*#=/;").find(c) != std::string_view::npos) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[u >> 4];
            uri += hex[u & 15];
        }
    }
    return uri;
}

std::vector<AddressBookLabeledValue> sorted(std::vector<AddressBookLabeledValue> values) {
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
        return std::tie(a.value, a.label) < std::tie(b.value, b.label);
    });
    return values;
}

}  // namespace

std::string CardPerson::compositeName(bool familyFirst) const {
    if (!fullName.empty()) return fullName;
    if (auto composite = compositeNameOf(givenName, familyName, familyFirst); !composite.empty())
        return composite;
    return organization;
}

std::optional<CardPerson> readCardThroughLibrary(const std::string& cardText) {
    if (cardText.find('\0') != std::string::npos) return std::nullopt;
    Card card(e_vcard_new_from_string(cardText.c_str()));
    if (!card) return std::nullopt;
    return readProperties(propertiesOf(attributesOf(card.get()))).person;
}

std::optional<CardPerson> readPlainCard(std::string_view cardText) {
    if (const auto properties = plainProperties(cardText)) return readProperties(*properties).person;
    return std::nullopt;
}

std::optional<CardPerson> readCard(const std::string& cardText) {
    // Most cards are written plainly, and reading them so takes a fraction
    // of the library's time (a large address book's load is mostly this).
    if (auto person = readPlainCard(cardText)) return person;
    return readCardThroughLibrary(cardText);
}

AddressBookPerson CardPerson::asPerson(bool familyFirst) const {
    AddressBookPerson person;
    person.givenName = givenName;
    person.familyName = familyName;
    person.compositeName = compositeName(familyFirst);
    person.phoneNumbers = phoneNumbers;
    person.emailAddresses = emailAddresses;
    person.postalAddresses = postalAddresses;
    return person;
}

namespace {

// A property as the library reads it: group (lower-cased), name
// (upper-cased), parameters (each with its values) and values.
using Parameters = std::vector<std::pair<std::string, std::vector<std::string>>>;
using Property = std::tuple<std::string, std::string, Parameters, std::vector<std::string>>;

std::string uppercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

Property propertyOf(EVCardAttribute* attribute) {
    Parameters parameters;
    for (GList* p = e_vcard_attribute_get_params(attribute); p; p = p->next) {
        auto* parameter = static_cast<EVCardAttributeParam*>(p->data);
        std::vector<std::string> values;
        for (GList* v = e_vcard_attribute_param_get_values(parameter); v; v = v->next)
            values.emplace_back(v->data ? static_cast<const char*>(v->data) : "");
        const char* name = e_vcard_attribute_param_get_name(parameter);
        parameters.emplace_back(uppercased(name ? name : ""), std::move(values));
    }
    const auto view = viewOf(attribute);
    return {groupOf(view), uppercased(std::string(view.name)), std::move(parameters), valuesOf(view)};
}

// A card as the library reads it whole: its properties in the card's order,
// and the library's own card, which a reading's views point into.
struct LibraryCard {
    Card card;
    std::vector<EVCardAttribute*> attributes;
    std::vector<Property> properties;
};

LibraryCard libraryCard(const std::string& text) {
    LibraryCard read;
    if (text.find('\0') != std::string::npos) return read;
    read.card.reset(e_vcard_new_from_string(text.c_str()));
    if (!read.card) return read;
    read.attributes = attributesOf(read.card.get());
    read.properties.reserve(read.attributes.size());
    for (auto* attribute : read.attributes) read.properties.push_back(propertyOf(attribute));
    return read;
}

// The properties of a line written here, read alone in a card of its version.
std::vector<Property> propertiesOfLine(std::string_view line, const char* versionLine) {
    std::string alone = std::string("BEGIN:VCARD\r\n") + versionLine;
    alone += line;
    if (alone.back() != '\n') alone += "\r\n";
    alone += "END:VCARD\r\n";
    auto read = libraryCard(alone);
    std::vector<Property> properties;
    for (auto& property : read.properties)
        if (std::get<1>(property) != "VERSION") properties.push_back(std::move(property));
    return properties;
}

// The parameters that say something of the value itself, not of how its
// text was encoded.
Parameters meaningfulParameters(const Parameters& parameters) {
    Parameters out;
    for (const auto& parameter : parameters)
        if (parameter.first != "ENCODING" && parameter.first != "CHARSET") out.push_back(parameter);
    return out;
}

// Where each property the library reads of a card lies among its lines:
// the lines that hold one (after the card's BEGIN, up to the first END,
// where the library stops; not one without a ':' or a name), in order, each
// naming the property of its place. None when they do not: the card's lines
// are then not the library's, and cannot be edited one by one.
std::optional<std::vector<std::size_t>> linesOfProperties(const std::vector<ContentLine>& lines,
                                                          const std::vector<Property>& properties) {
    if (lines.empty() || lines.front().name != "BEGIN") return std::nullopt;
    std::vector<std::size_t> placed;
    placed.reserve(properties.size());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (line.valueStart == std::string::npos || line.name.empty()) continue;
        if (line.name == "END") break;
        if (placed.size() == properties.size()) return std::nullopt;
        const auto& [group, name, parameters, values] = properties[placed.size()];
        if (name != line.name || group != lowered(line.group)) return std::nullopt;
        placed.push_back(i);
    }
    if (placed.size() != properties.size()) return std::nullopt;
    return placed;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A line of the edited card, in the order the card now has them: a line of
// the card as it was, or one written here (in place of a line, or new).
struct EditedLine {
    std::optional<std::size_t> copyOf;
    std::optional<std::size_t> replaces;
    std::string text;
};

// A property the edited card must hold, in its place: one of the card's as
// it was, exactly; or one written here, which may differ from it in how its
// value is encoded.
struct ExpectedProperty {
    Property property;
    bool written = false;
};

bool matches(const Property& got, const ExpectedProperty& expected) {
    if (!expected.written) return got == expected.property;
    const auto& [group, name, parameters, values] = expected.property;
    return std::get<0>(got) == group && std::get<1>(got) == name && std::get<3>(got) == values &&
           meaningfulParameters(std::get<2>(got)) == meaningfulParameters(parameters);
}

// A line written here, in the character set of a card that is not UTF-8:
// `charset`, named on the line when `mark` says so. None when a character
// has no place there. A 2.1 line in quoted-printable stays as it is: its
// bytes are ASCII and its CHARSET says what they decode to.
std::optional<std::string> lineInCharset(const std::string& line, Version version, const std::string& charset,
                                         bool mark) {
    const auto colon = valueColon(line);
    if (colon == std::string::npos) return std::nullopt;
    std::string head = line.substr(0, colon);
    const std::string rest = line.substr(colon);
    if (version == Version::V21) {
        if (uppercased(head).find(";ENCODING=QUOTED-PRINTABLE") != std::string::npos) return line;
        constexpr std::string_view kUtf8 = ";CHARSET=UTF-8";
        if (head.size() >= kUtf8.size() && head.compare(head.size() - kUtf8.size(), kUtf8.size(), kUtf8) == 0)
            head.resize(head.size() - kUtf8.size());
    }
    if (mark) head += ";CHARSET=" + charset;
    return encodedIn(head + rest, charset);
}

// The fields as a card gives them back: names and values without blanks or
// line breaks at their ends, and no empty values.
AddressBookPersonFields asACardGivesThem(AddressBookPersonFields fields) {
    fields.givenName = trimmed(fields.givenName);
    fields.familyName = trimmed(fields.familyName);
    for (auto* values : {&fields.phoneNumbers, &fields.emailAddresses}) {
        for (auto& value : *values) value.value = trimmed(value.value);
        std::erase_if(*values, [](const AddressBookLabeledValue& value) { return value.value.empty(); });
    }
    return fields;
}

// Whether a plan leaves the card as it is: the names, and every value kept
// as it is, none added.
bool changesNothing(const PersonEditPlan& plan, const CardPerson& card) {
    const auto kept = [](const std::vector<PlannedValue>& planned,
                         const std::vector<AddressBookLabeledValue>& now) {
        return planned.size() == now.size() &&
               std::all_of(planned.begin(), planned.end(), [&](const auto& value) {
                   return value.from && now.at(*value.from) == value.value;
               });
    };
    return !plan.givenAndFamilyName && kept(plan.phoneNumbers, card.phoneNumbers) &&
           kept(plan.emailAddresses, card.emailAddresses);
}

Error refused(const char* why) {
    return Error{kErrorDomain, kAddressBookEditRefused,
                 std::string("the card cannot be edited without changing what was not edited: ") + why};
}

// Why an edited card, as `written` will stand in its file, is not what the
// edit meant (none when it is): read as a pass reads a file, it must be one
// card that is the whole text, read whole; hold `expected` and nothing else,
// in that order; and be `person`.
std::optional<Error> wrongEdit(const std::string& written, const std::vector<ExpectedProperty>& expected,
                               CardPerson person) {
    const auto file = cardsOfFile(written);
    if (file.cards.size() != 1 || file.cards[0].begin != 0 || file.cards[0].end != file.text.size() ||
        file.cards[0].cutShort || file.cards[0].oversized)
        return refused("the edited card would not be one card");
    const std::string& text = file.cards[0].text;
    const auto library = libraryCard(text);
    if (library.properties.size() != expected.size() ||
        !std::equal(library.properties.begin(), library.properties.end(), expected.begin(), matches))
        return refused(
            "the edited card would not hold exactly the card's properties with the user's changes");
    auto read = readPlainCard(text);
    if (!read) read = readProperties(propertiesOf(library.attributes)).person;
    for (auto* each : {&person, &*read}) {
        each->phoneNumbers = sorted(std::move(each->phoneNumbers));
        each->emailAddresses = sorted(std::move(each->emailAddresses));
    }
    if (!(*read == person))
        return refused("the edited card would not read as the person with the user's changes");
    return std::nullopt;
}

}  // namespace

bool editChangesNothing(const AddressBookPerson& shown, const AddressBookPersonFields& typed) {
    return asACardGivesThem(typed) ==
           asACardGivesThem({shown.givenName, shown.familyName, shown.phoneNumbers, shown.emailAddresses});
}

Result<std::string> editedCard(std::string_view card, const AddressBookPersonFields& fields,
                               bool familyFirst) {
    // Read whole, it is not the person a pass shows.
    if (holdsAnotherCard(card)) return refused("it holds another card");
    std::optional<ConvertedCard> eightBit;
    if (!g_utf8_validate(card.data(), static_cast<gssize>(card.size()), nullptr))
        eightBit = convertedCard(card);
    const auto now = readCard(eightBit ? eightBit->text : std::string(card));
    if (!now) return refused("the card cannot be read");
    return editedCard(card, now->asPerson(familyFirst), fields, familyFirst);
}

Result<std::string> editedCard(std::string_view card, const AddressBookPerson& shown,
                               const AddressBookPersonFields& typed, bool familyFirst) {
    // Nothing to write, whatever the card holds.
    if (editChangesNothing(shown, typed)) return std::string(card);
    const AddressBookPersonFields fields = asACardGivesThem(typed);
    if (card.find('\0') != std::string_view::npos) return refused("it holds a NUL");
    // The library is handed only what it reads quickly.
    if (isOversized(card)) return refused("it is larger than a card that is read whole");
    // The vCard library reads another card inside this one as part of it.
    if (holdsAnotherCard(card)) return refused("it holds another card");
    // A card in an 8-bit character set is edited as UTF-8, and written back
    // in its own character set below.
    std::optional<ConvertedCard> eightBit;
    if (!g_utf8_validate(card.data(), static_cast<gssize>(card.size()), nullptr))
        eightBit = convertedCard(card);
    const std::string cardText(eightBit ? std::string_view(eightBit->text) : card);
    const auto lines = contentLines(cardText);
    const auto rawLines = eightBit ? contentLines(card) : std::vector<ContentLine>{};
    if (eightBit && (rawLines.size() != lines.size() || eightBit->lineCharsets.size() != lines.size()))
        return refused("its lines do not survive its character set");
    const Version version = versionOf(lines);
    const std::string lineEnd = lineEndOf(cardText);
    const char* versionLine = version == Version::V21   ? "VERSION:2.1\r\n"
                              : version == Version::V40 ? "VERSION:4.0\r\n"
                                                        : "VERSION:3.0\r\n";
    const auto lineText = [&](std::size_t i) {
        return std::string_view(cardText).substr(lines[i].begin, lines[i].end - lines[i].begin);
    };

    // The card read whole, as a pass reads it (a plainly written card the
    // same without the library).
    const LibraryCard library = libraryCard(cardText);
    const Reading reading = readProperties(propertiesOf(library.attributes));
    const auto& was = reading.person;
    if (const auto plain = readPlainCard(cardText); plain && !(*plain == was))
        return refused("it reads otherwise without the library than with it");

    const auto plan = planPersonEdit(was.asPerson(familyFirst), shown, fields);
    if (!plan.ok()) return plan.error();
    // Nothing to write: the card stays as it is, whatever it holds.
    if (changesNothing(*plan, was)) return std::string(card);

    // The line each of the card's properties is on.
    const auto lineOfProperty = linesOfProperties(lines, library.properties);
    if (!lineOfProperty) return refused("its lines cannot be told apart as the library reads them");
    std::vector<std::optional<std::size_t>> propertyOfLine(lines.size());
    for (std::size_t k = 0; k < lineOfProperty->size(); ++k) propertyOfLine[(*lineOfProperty)[k]] = k;
    const auto lineOf = [&](std::size_t property) { return (*lineOfProperty)[property]; };

    std::vector<std::optional<std::string>> replaced(lines.size());
    std::vector<bool> removed(lines.size(), false);
    std::vector<std::vector<std::string>> before(lines.size() + 1);
    // Where the library stops reading (the first END), and where a card
    // inside this one (a 2.1 AGENT's) begins, with its AGENT line.
    std::size_t endLine = lines.size();
    std::size_t innerCard = lines.size();
    for (std::size_t i = 1; i < lines.size() && endLine == lines.size(); ++i) {
        if (lines[i].valueStart == std::string::npos) continue;
        if (lines[i].name == "END") endLine = i;
        if (lines[i].name == "BEGIN" && innerCard == lines.size())
            innerCard = i > 1 && lines[i - 1].name == "AGENT" ? i - 1 : i;
    }
    // New lines go before both, and never after a line whose value runs on:
    // the library would read them as the end of its value.
    const auto insertionPoint = [&](std::size_t at) {
        at = std::min({at, endLine, innerCard});
        while (at > 1 && runsOn(lines[at - 1], cardText)) --at;
        return at;
    };
    std::size_t afterHeader = 1;
    if (lines.size() > 1 && lines[1].name == "VERSION") afterHeader = 2;
    afterHeader = insertionPoint(afterHeader);

    const bool namesChanged = plan->givenAndFamilyName.has_value();
    const std::string givenName = namesChanged ? plan->givenAndFamilyName->first : was.givenName;
    const std::string familyName = namesChanged ? plan->givenAndFamilyName->second : was.familyName;
    std::string fullName = was.fullName;
    const ContentLine* nLine = reading.nSource == kNone ? nullptr : &lines[lineOf(reading.nSource)];
    if (namesChanged) {
        std::vector<std::string> components;
        // The name's parts as written, lists and escapes kept; decoded
        // first where the line says how its value is encoded.
        if (nLine)
            components =
                rawComponents(isEncoded(*nLine) ? decodedValue(*nLine) : std::string(valueOf(*nLine)));
        if (components.size() < 5) components.resize(5);
        components[0] = componentEscaped(familyName, version);
        components[1] = componentEscaped(givenName, version);
        std::string n = contentLine(nLine ? headWithoutEncoding(*nLine, version) : std::string("N"),
                                    joinedComponents(components), version, lineEnd);
        // The full name from every part of the name, in the order the user
        // reads names in.
        static constexpr std::size_t kGivenFirst[] = {3, 1, 2, 0, 4};
        static constexpr std::size_t kFamilyFirst[] = {3, 0, 1, 2, 4};
        fullName.clear();
        for (const auto part : familyFirst ? kFamilyFirst : kGivenFirst) {
            const auto text = componentText(components[part], version);
            if (text.empty()) continue;
            if (!fullName.empty()) fullName += ' ';
            fullName += text;
        }
        if (fullName.empty()) fullName = was.organization;
        const ContentLine* fnLine = reading.fnSource == kNone ? nullptr : &lines[lineOf(reading.fnSource)];
        std::string fn = contentLine(fnLine ? headWithoutEncoding(*fnLine, version) : std::string("FN"),
                                     escapedText(fullName, version), version, lineEnd);
        if (nLine)
            replaced[lineOf(reading.nSource)] = std::move(n);
        else
            before[afterHeader].push_back(std::move(n));
        if (fnLine)
            replaced[lineOf(reading.fnSource)] = std::move(fn);
        else
            before[afterHeader].push_back(std::move(fn));
    }

    // The values written as the card will give them back.
    std::vector<AddressBookLabeledValue> expectedPhones, expectedEmails;
    const auto writeValues = [&](const std::vector<AddressBookLabeledValue>& old,
                                 const std::vector<std::size_t>& sources,
                                 const std::vector<PlannedValue>& planned, const char* property, bool phone,
                                 std::vector<AddressBookLabeledValue>& expected) {
        std::vector<bool> kept(old.size(), false);
        const auto lineOfValue = [&](std::size_t i) { return lineOf(sources[i]); };
        for (const auto& value : planned) {
            if (!value.from) continue;
            const std::size_t i = *value.from;
            kept[i] = true;
            if (old[i] == value.value) {
                expected.push_back(old[i]);
                continue;
            }
            // A value typed over keeps its line's parameters.
            const auto& line = lines[lineOfValue(i)];
            AddressBookLabeledValue written{old[i].label, value.value.value};
            std::string text;
            if (phone && startsWithNoCase(trimmed(valueOf(line)), "tel:")) {
                text = telUri(value.value.value);
                written.value = telNumber(std::string_view(text).substr(4));
            } else {
                text = escapedText(value.value.value, version);
            }
            replaced[lineOfValue(i)] =
                contentLine(headWithoutEncoding(line, version), text, version, lineEnd);
            expected.push_back(std::move(written));
        }
        for (std::size_t i = 0; i < old.size(); ++i)
            if (!kept[i]) removed[lineOfValue(i)] = true;
        // New values after the last of their kind still there.
        std::optional<std::size_t> last;
        for (std::size_t i = 0; i < old.size(); ++i)
            if (!removed[lineOfValue(i)]) last = std::max(last.value_or(0), lineOfValue(i));
        std::size_t insertAt = endLine;
        if (last) {
            // After the value's own group too (its label).
            const auto group = lowered(lines[*last].group);
            insertAt = *last + 1;
            while (!group.empty() && insertAt < endLine && lowered(lines[insertAt].group) == group)
                ++insertAt;
        }
        insertAt = insertionPoint(insertAt);
        for (const auto& value : planned) {
            if (value.from) continue;
            before[insertAt].push_back(newValueLine(property, value.value, version, lineEnd));
            expected.push_back({writtenLabel(value.value.label, version), value.value.value});
        }
    };
    writeValues(was.phoneNumbers, reading.phoneSources, plan->phoneNumbers, "TEL", true, expectedPhones);
    writeValues(was.emailAddresses, reading.emailSources, plan->emailAddresses, "EMAIL", false,
                expectedEmails);

    // A group whose values are all gone takes its label with it: a group
    // that lost a value and keeps none is one no line left uses.
    std::unordered_map<std::string, bool> groupKeepsValues;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (removed[i] && !lines[i].group.empty()) groupKeepsValues.emplace(lowered(lines[i].group), false);
    if (!groupKeepsValues.empty()) {
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (!removed[k] && !lines[k].group.empty() && lines[k].name != "X-ABLABEL")
                if (const auto found = groupKeepsValues.find(lowered(lines[k].group));
                    found != groupKeepsValues.end())
                    found->second = true;
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (lines[k].name == "X-ABLABEL" && !lines[k].group.empty())
                if (const auto found = groupKeepsValues.find(lowered(lines[k].group));
                    found != groupKeepsValues.end() && !found->second)
                    removed[k] = true;
    }

    // The card as it will be, line by line, and the properties it must
    // hold: each kept line's as the card had it, each written line's as it
    // reads alone, which is one property, and for a line written in place
    // of another that property with only its value changed (of N, only the
    // parts the user edits).
    std::vector<EditedLine> editedLines;
    std::vector<ExpectedProperty> expected;
    for (std::size_t i = 0; i <= lines.size(); ++i) {
        for (auto& line : before[i]) editedLines.push_back({std::nullopt, std::nullopt, std::move(line)});
        if (i == lines.size()) break;
        if (removed[i]) continue;
        if (replaced[i])
            editedLines.push_back({std::nullopt, i, *replaced[i]});
        else
            editedLines.push_back({i, std::nullopt, {}});
    }
    std::string out;
    out.reserve(cardText.size() + 256);
    for (const auto& line : editedLines) {
        out += line.copyOf ? lineText(*line.copyOf) : std::string_view(line.text);
        if (line.copyOf) {
            if (const auto property = propertyOfLine[*line.copyOf])
                expected.push_back({library.properties[*property], false});
            continue;
        }
        auto written = propertiesOfLine(line.text, versionLine);
        if (written.size() != 1) return refused("a line written for it would not be one property");
        if (line.replaces) {
            const auto property = propertyOfLine[*line.replaces];
            if (!property) return refused("a line written for it replaces no property");
            const auto& [group, name, parameters, values] = library.properties[*property];
            const auto& now = written.front();
            if (std::get<0>(now) != group || std::get<1>(now) != name ||
                meaningfulParameters(std::get<2>(now)) != meaningfulParameters(parameters))
                return refused("a value written anew would lose its parameters");
            if (name == "N") {
                auto partsBefore = values;
                auto partsAfter = std::get<3>(now);
                const auto size = std::max<std::size_t>({partsBefore.size(), partsAfter.size(), 2});
                partsBefore.resize(size);
                partsAfter.resize(size);
                if (!std::equal(partsBefore.begin() + 2, partsBefore.end(), partsAfter.begin() + 2))
                    return refused("a name written anew would lose a part the user does not edit");
            }
        }
        expected.push_back({std::move(written.front()), true});
    }
    CardPerson person = was;
    person.givenName = givenName;
    person.familyName = familyName;
    person.fullName = fullName;
    person.phoneNumbers = std::move(expectedPhones);
    person.emailAddresses = std::move(expectedEmails);
    if (!eightBit) {
        if (auto wrong = wrongEdit(out, expected, person)) return *wrong;
        return out;
    }

    // Back in the card's own character set: the lines kept as their bytes
    // were, each line written here in the character set it would be read in,
    // named as the card names it.
    std::string bytes;
    bool wholeUtf8 = false;
    for (const auto& line : editedLines) {
        if (line.copyOf) {
            const auto& raw = rawLines[*line.copyOf];
            bytes += card.substr(raw.begin, raw.end - raw.begin);
            continue;
        }
        if (isAscii(line.text)) {
            bytes += line.text;
            continue;
        }
        std::string charset = eightBit->defaultCharset;
        bool mark = version == Version::V21 && eightBit->defaultNamed;
        if (line.replaces)
            for (const auto& p : parametersOf(rawLines[*line.replaces]))
                if (p.name == "CHARSET" && !p.values.empty()) {
                    charset = p.values.front();
                    mark = true;
                }
        // A line of UTF-8 is read as it stands in a card of any character set.
        const auto encoded = g_ascii_strcasecmp(charset.c_str(), "UTF-8") == 0
                                 ? std::optional<std::string>(line.text)
                                 : lineInCharset(line.text, version, charset, mark);
        if (encoded) {
            bytes += *encoded;
        } else if (version == Version::V21) {
            // UTF-8, which its CHARSET says.
            bytes += line.text;
        } else {
            wholeUtf8 = true;
            break;
        }
    }
    // Read back as the card's readers read it, it says what was written; a
    // 3.0 or 4.0 card, which names no character set per line, is otherwise
    // written whole in UTF-8.
    const auto wrong = wholeUtf8 ? std::optional<Error>(refused("a line does not fit its character set"))
                                 : wrongEdit(bytes, expected, person);
    if (!wrong) return bytes;
    if (version == Version::V21) return *wrong;
    if (auto wrongInUtf8 = wrongEdit(out, expected, person)) return *wrongInUtf8;
    return out;
}

std::string newCard(std::string_view uid, const AddressBookPersonFields& fields, bool familyFirst) {
    const Version version = Version::V30;
    const std::string lineEnd = "\r\n";
    std::string out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    out += contentLine("UID", escapedText(uid, version), version, lineEnd);
    out += contentLine("N",
                       joinedComponents({escapedText(fields.familyName, version),
                                         escapedText(fields.givenName, version), "", "", ""}),
                       version, lineEnd);
    out += contentLine(
        "FN", escapedText(compositeNameOf(fields.givenName, fields.familyName, familyFirst), version),
        version, lineEnd);
    for (const auto& phone : fields.phoneNumbers) out += newValueLine("TEL", phone, version, lineEnd);
    for (const auto& email : fields.emailAddresses) out += newValueLine("EMAIL", email, version, lineEnd);
    out += "END:VCARD\r\n";
    return out;
}

}  // namespace pellam::device::vcard
