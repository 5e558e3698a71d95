// A vCard file as another program (or an attacker who can drop one into the
// synced folder) writes it: split into its cards and their lines, each card
// read (a plainly written one the same without the library as with it), and
// edited as a person screen edits it: nothing changed, and one of a phone
// number changed, a phone number or an e-mail address removed, an e-mail
// address added, the given name changed. An edit that changes nothing must leave the
// card's bytes as they were. Any other edit that is not refused must be, read
// back as a pass reads it, the card with exactly that change: every property
// the library reads that the edit did not touch as it was (name, parameters,
// values, order), the touched ones changed as the edit says, the person the
// one shown with the change, and the file's other cards as they were.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "FuzzSupport.h"
#include "platform/device/VCardPerson.h"
#include "platform/device/VCardText.h"

#include <libebook-contacts/libebook-contacts.h>

using namespace pellam::device;
using pellam::fuzz::require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pellam::fuzz::quietLogs();
    // The library's own warnings about broken cards.
    g_log_set_handler(
        "libebook-contacts", G_LOG_LEVEL_MASK, [](auto...) {}, nullptr);
    return 0;
}

namespace {

// A property as the library reads it: group, name, the parameters that say
// something of the value (not ENCODING, not CHARSET) and the values.
using Parameters = std::vector<std::pair<std::string, std::vector<std::string>>>;
struct Property {
    std::string group, name;
    Parameters parameters;
    std::vector<std::string> values;
    bool operator==(const Property&) const = default;
};

std::string upper(const char* text) {
    std::string out = text ? text : "";
    for (auto& c : out) c = static_cast<char>(g_ascii_toupper(c));
    return out;
}

// Every property of the card, in order, and whether each one's encoding
// parameters were set aside to compare it.
std::vector<std::pair<Property, Property>> propertiesOf(const std::string& text) {
    std::vector<std::pair<Property, Property>> properties;
    EVCard* card = e_vcard_new_from_string(text.c_str());
    for (GList* a = e_vcard_get_attributes(card); a; a = a->next) {
        auto* attribute = static_cast<EVCardAttribute*>(a->data);
        Property whole, meaning;
        whole.group = upper(e_vcard_attribute_get_group(attribute));
        whole.name = upper(e_vcard_attribute_get_name(attribute));
        for (GList* p = e_vcard_attribute_get_params(attribute); p; p = p->next) {
            auto* parameter = static_cast<EVCardAttributeParam*>(p->data);
            std::vector<std::string> values;
            for (GList* v = e_vcard_attribute_param_get_values(parameter); v; v = v->next)
                values.emplace_back(v->data ? static_cast<const char*>(v->data) : "");
            whole.parameters.emplace_back(upper(e_vcard_attribute_param_get_name(parameter)),
                                          std::move(values));
        }
        for (GList* v = e_vcard_attribute_get_values(attribute); v; v = v->next)
            whole.values.emplace_back(v->data ? static_cast<const char*>(v->data) : "");
        meaning = whole;
        std::erase_if(meaning.parameters,
                      [](const auto& p) { return p.first == "ENCODING" || p.first == "CHARSET"; });
        properties.emplace_back(std::move(whole), std::move(meaning));
    }
    g_object_unref(card);
    return properties;
}

// What an edit took out of the card and put in, each in card order: all but
// a longest run of properties both hold unchanged in the same order.
struct Difference {
    std::vector<Property> gone, come;
};

Difference differenceOf(const std::vector<std::pair<Property, Property>>& was,
                        const std::vector<std::pair<Property, Property>>& now) {
    std::size_t head = 0;
    while (head < was.size() && head < now.size() && was[head].first == now[head].first) ++head;
    std::size_t tail = 0;
    while (tail < was.size() - head && tail < now.size() - head &&
           was[was.size() - 1 - tail].first == now[now.size() - 1 - tail].first)
        ++tail;
    const std::size_t n = was.size() - head - tail, m = now.size() - head - tail;
    std::vector<std::vector<std::size_t>> common(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            common[i][j] = was[head + i].first == now[head + j].first
                               ? common[i + 1][j + 1] + 1
                               : std::max(common[i + 1][j], common[i][j + 1]);
    Difference difference;
    for (std::size_t i = 0, j = 0; i < n || j < m;) {
        if (i < n && j < m && was[head + i].first == now[head + j].first) {
            ++i, ++j;
        } else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
            difference.gone.push_back(was[head + i++].second);
        } else {
            difference.come.push_back(now[head + j++].second);
        }
    }
    return difference;
}

std::vector<std::string> namesOf(const std::vector<Property>& properties) {
    std::vector<std::string> names;
    for (const auto& p : properties) names.push_back(p.name);
    std::sort(names.begin(), names.end());
    return names;
}

// A property written in place of another: the same but for its values.
bool sameButValues(const Property& was, const Property& now) {
    return was.group == now.group && was.name == now.name && was.parameters == now.parameters;
}

std::vector<AddressBookLabeledValue> sortedValues(std::vector<AddressBookLabeledValue> values) {
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
        return std::tie(a.value, a.label) < std::tie(b.value, b.label);
    });
    return values;
}

// `now` is `was` with one value taken out.
bool oneTakenOut(std::vector<AddressBookLabeledValue> was, const std::vector<AddressBookLabeledValue>& now,
                 const AddressBookLabeledValue& taken) {
    const auto found = std::find(was.begin(), was.end(), taken);
    if (found == was.end()) return false;
    was.erase(found);
    return sortedValues(std::move(was)) == sortedValues(now);
}

// The file's cards after one was replaced: as many, the others as they were.
void requireOthersKept(const vcard::FileText& file, std::size_t edited, const std::string& bytes) {
    const auto after = vcard::cardsOfFile(bytes);
    require(after.cards.size() == file.cards.size(), "an edit changed how many cards the file holds");
    for (std::size_t k = 0; k < file.cards.size() && k < after.cards.size(); ++k)
        if (k != edited)
            require(after.cards[k].text == file.cards[k].text &&
                        after.cards[k].cutShort == file.cards[k].cutShort,
                    "an edit reached another card");
}

enum class Edit { ChangePhone, RemovePhone, RemoveEmail, AddEmail, Rename };

// The edit as the user makes it on the fields; false when the card has
// nothing to make it on.
bool make(Edit edit, AddressBookPersonFields& fields) {
    switch (edit) {
        case Edit::ChangePhone:
            if (fields.phoneNumbers.empty()) return false;
            fields.phoneNumbers.front().value += "9";
            return true;
        case Edit::RemovePhone:
            if (fields.phoneNumbers.empty()) return false;
            fields.phoneNumbers.erase(fields.phoneNumbers.begin());
            return true;
        case Edit::RemoveEmail:
            if (fields.emailAddresses.empty()) return false;
            fields.emailAddresses.erase(fields.emailAddresses.begin());
            return true;
        case Edit::AddEmail:
            fields.emailAddresses.push_back({std::string("other"), "added@example.org"});
            return true;
        case Edit::Rename:
            fields.givenName = "Fuzzy";
            return true;
    }
    return false;
}

// What the library reads of the card after the edit against before, and
// the person: exactly the edit.
void requireOnlyTheEdit(Edit edit, const vcard::CardPerson& was, const AddressBookPersonFields& shown,
                        const vcard::CardPerson& now, const Difference& difference) {
    // Only the values an edit writes, each written in place of its own.
    const auto& gone = difference.gone;
    const auto& come = difference.come;
    const auto replaced = [&](const char* name) {
        return gone.size() == 1 && come.size() == 1 && gone[0].name == name &&
               sameButValues(gone[0], come[0]);
    };
    // One property of that name gone, and at most its group's label with it.
    const auto removed = [&](const char* name) {
        const auto value =
            std::find_if(gone.begin(), gone.end(), [&](const Property& p) { return p.name == name; });
        return come.empty() && value != gone.end() &&
               std::all_of(gone.begin(), gone.end(), [&](const Property& p) {
                   return &p == &*value ||
                          (p.name == "X-ABLABEL" && !p.group.empty() && p.group == value->group);
               });
    };
    vcard::CardPerson expected = was;
    switch (edit) {
        case Edit::ChangePhone: {
            require(replaced("TEL"), "a changed phone number changed other properties");
            // The one typed over gone, one under its label in its place.
            const auto& old = shown.phoneNumbers.front();
            auto others = was.phoneNumbers;
            others.erase(std::find(others.begin(), others.end(), old));
            require(std::any_of(now.phoneNumbers.begin(), now.phoneNumbers.end(),
                                [&](const auto& typed) {
                                    return typed.label == old.label &&
                                           oneTakenOut(now.phoneNumbers, others, typed);
                                }),
                    "a changed phone number is not the only one changed");
            expected.phoneNumbers = now.phoneNumbers;
            break;
        }
        case Edit::RemovePhone:
        case Edit::RemoveEmail: {
            const bool phone = edit == Edit::RemovePhone;
            const auto values = phone ? &vcard::CardPerson::phoneNumbers : &vcard::CardPerson::emailAddresses;
            require(removed(phone ? "TEL" : "EMAIL"), "a removed value removed other properties");
            require(oneTakenOut(was.*values, now.*values,
                                (phone ? shown.phoneNumbers : shown.emailAddresses).front()),
                    "a removed value is not the only one gone");
            expected.*values = now.*values;
            break;
        }
        case Edit::AddEmail:
            require(gone.empty() && come.size() == 1 && come[0].name == "EMAIL",
                    "an added e-mail address changed other properties");
            require(oneTakenOut(now.emailAddresses, was.emailAddresses,
                                {std::string("other"), "added@example.org"}),
                    "an added e-mail address does not read back as added");
            expected.emailAddresses = now.emailAddresses;
            break;
        case Edit::Rename: {
            require(namesOf(come) == std::vector<std::string>{"FN", "N"},
                    "a new name is not one N and one FN");
            for (const auto& old : gone)
                require(std::any_of(come.begin(), come.end(),
                                    [&](const Property& p) { return sameButValues(old, p); }),
                        "a new name changed other properties");
            require(now.givenName == "Fuzzy" && now.familyName == shown.familyName,
                    "a new name does not read back as typed");
            expected.givenName = now.givenName;
            expected.fullName = now.fullName;
            break;
        }
    }
    expected.phoneNumbers = sortedValues(expected.phoneNumbers);
    expected.emailAddresses = sortedValues(expected.emailAddresses);
    auto got = now;
    got.phoneNumbers = sortedValues(got.phoneNumbers);
    got.emailAddresses = sortedValues(got.emailAddresses);
    require(got == expected, "an edit changed the person otherwise than the user did");
}

void tryEdit(Edit edit, const vcard::FileText& file, std::size_t k, const std::string& source,
             const vcard::CardPerson& person) {
    AddressBookPersonFields fields{person.givenName, person.familyName, person.phoneNumbers,
                                   person.emailAddresses};
    const AddressBookPersonFields shown = fields;
    if (!make(edit, fields)) return;
    const auto edited = vcard::editedCard(source, fields, false);
    if (!edited.ok()) return;
    require(edited->find('\0') == std::string::npos, "a NUL in a written card");
    const auto alone = vcard::cardsOfFile(*edited);
    require(alone.cards.size() == 1 && !alone.cards[0].cutShort && !alone.cards[0].oversized &&
                alone.cards[0].begin == 0 && alone.cards[0].end == alone.text.size(),
            "an edited card is not one card");
    const auto& text = alone.cards[0].text;
    const auto now = vcard::readCard(text);
    require(now.has_value(), "an edited card does not read");
    requireOnlyTheEdit(edit, person, shown, *now,
                       differenceOf(propertiesOf(file.cards[k].text), propertiesOf(text)));
    requireOthersKept(file, k, vcard::fileWithCardReplaced(file, k, *edited));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = vcard::cardsOfFile(std::string(pellam::fuzz::text(data, size)));
    std::size_t after = 0;
    for (std::size_t i = 0; i < file.cards.size(); ++i) {
        const auto& card = file.cards[i];
        require(card.begin >= after && card.begin < card.end && card.end <= file.text.size(),
                "cards that overlap or leave the file");
        after = card.end;
        if (card.cutShort) continue;
        const std::string source(vcard::cardSource(file, i));
        const std::string same = vcard::fileWithCardReplaced(file, i, source);
        if (file.encoding == vcard::FileEncoding::Bytes)
            require(same == file.text, "a card put back in its own place changed the file");
        else
            requireOthersKept(file, file.cards.size(), same);
        require(!vcard::isOversized(card.text), "an oversized card's text is handed on whole");
        if (card.oversized) continue;

        std::string lines;
        for (const auto& line : vcard::contentLines(card.text))
            lines += card.text.substr(line.begin, line.end - line.begin);
        require(lines == card.text, "the card's lines are not the card");

        const auto person = vcard::readCard(card.text);
        if (const auto plain = vcard::readPlainCard(card.text))
            require(plain == vcard::readCardThroughLibrary(card.text),
                    "a plainly written card reads otherwise than the library reads it");
        if (!person) continue;
        const AddressBookPersonFields unchanged{person->givenName, person->familyName, person->phoneNumbers,
                                                person->emailAddresses};
        if (const auto edited = vcard::editedCard(source, unchanged, false); edited.ok())
            require(*edited == source, "an edit that changed nothing changed the card");
        // One edit a card, which the input's size and the card's place pick:
        // each edit reads the card through the library a few times, and the
        // fuzzer reaches every edit by changing an input's length.
        constexpr Edit kEdits[] = {Edit::ChangePhone, Edit::RemovePhone, Edit::RemoveEmail, Edit::AddEmail,
                                   Edit::Rename};
        tryEdit(kEdits[(size + i) % std::size(kEdits)], file, i, source, *person);
    }
    return 0;
}
