// A vCard file as another program (or an attacker who can drop one into the
// synced folder) writes it: split into its cards and their lines, each card
// read (a plainly written one the same without the library as with it), and
// edited as a person screen edits it. An edit that changes nothing
// must leave the card's bytes as they were; one that changes a phone number
// must still read back, and never reach past the card it edits: the file's
// other cards read as they did.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/device/VCardPerson.h"
#include "platform/device/VCardText.h"

using namespace pellam::device;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pellam::fuzz::quietLogs();
    return 0;
}

namespace {

// The file's cards after one was replaced: as many, the others as they were.
void requireOthersKept(const vcard::FileText& file, std::size_t edited, const std::string& bytes) {
    const auto after = vcard::cardsOfFile(bytes);
    pellam::fuzz::require(after.cards.size() == file.cards.size(),
                          "an edit changed how many cards the file holds");
    for (std::size_t k = 0; k < file.cards.size() && k < after.cards.size(); ++k)
        if (k != edited)
            pellam::fuzz::require(after.cards[k].text == file.cards[k].text &&
                                      after.cards[k].cutShort == file.cards[k].cutShort,
                                  "an edit reached another card");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = vcard::cardsOfFile(std::string(pellam::fuzz::text(data, size)));
    std::size_t after = 0;
    for (std::size_t i = 0; i < file.cards.size(); ++i) {
        const auto& card = file.cards[i];
        pellam::fuzz::require(card.begin >= after && card.begin < card.end && card.end <= file.text.size(),
                              "cards that overlap or leave the file");
        after = card.end;
        if (card.cutShort) continue;
        const std::string source(vcard::cardSource(file, i));
        const std::string same = vcard::fileWithCardReplaced(file, i, source);
        if (file.encoding == vcard::FileEncoding::Bytes)
            pellam::fuzz::require(same == file.text, "a card put back in its own place changed the file");
        else
            requireOthersKept(file, file.cards.size(), same);
        if (card.tooLarge) continue;

        std::string lines;
        for (const auto& line : vcard::contentLines(card.text))
            lines += card.text.substr(line.begin, line.end - line.begin);
        pellam::fuzz::require(lines == card.text, "the card's lines are not the card");

        const auto person = vcard::readCard(card.text);
        if (const auto plain = vcard::readPlainCard(card.text))
            pellam::fuzz::require(plain == vcard::readCardThroughLibrary(card.text),
                                  "a plainly written card reads otherwise than the library reads it");
        if (!person) continue;
        AddressBookPersonFields unchanged{person->givenName, person->familyName, person->phoneNumbers,
                                          person->emailAddresses};
        if (const auto edited = vcard::editedCard(source, unchanged, false); edited.ok())
            pellam::fuzz::require(*edited == source, "an edit that changed nothing changed the card");

        AddressBookPersonFields changed = unchanged;
        if (changed.phoneNumbers.empty())
            changed.phoneNumbers.push_back({std::string("other"), "+1 555 0100"});
        else
            changed.phoneNumbers.front().value += "9";
        if (const auto edited = vcard::editedCard(source, changed, true); edited.ok()) {
            pellam::fuzz::require(edited->find('\0') == std::string::npos, "a NUL in a written card");
            const auto alone = vcard::cardsOfFile(*edited);
            pellam::fuzz::require(alone.cards.size() == 1 && !alone.cards[0].cutShort,
                                  "an edited card is not one card");
            const auto reread = alone.cards.empty() ? std::nullopt : vcard::readCard(alone.cards[0].text);
            pellam::fuzz::require(reread && reread->uid == person->uid &&
                                      reread->emailAddresses.size() == person->emailAddresses.size(),
                                  "an edited card reads back as another");
            requireOthersKept(file, i, vcard::fileWithCardReplaced(file, i, *edited));
        }
    }
    return 0;
}
