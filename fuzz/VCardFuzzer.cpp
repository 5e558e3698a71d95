// A vCard file as another program (or an attacker who can drop one into the
// synced folder) writes it: split into its cards and their lines, each card
// read, and edited as a person screen edits it. An edit that changes nothing
// must leave the card's bytes as they were; one that changes a phone number
// must still read back, and never reach past the card it edits.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = vcard::cardsOfFile(std::string(pellam::fuzz::text(data, size)));
    std::size_t after = 0;
    for (std::size_t i = 0; i < file.cards.size(); ++i) {
        const auto& card = file.cards[i];
        pellam::fuzz::require(card.begin >= after && card.begin < card.end && card.end <= file.text.size(),
                              "cards that overlap or leave the file");
        after = card.end;
        pellam::fuzz::require(vcard::fileWithCardReplaced(
                                  file, i, file.text.substr(card.begin, card.end - card.begin)) == file.text,
                              "a card put back in its own place changed the file");
        if (card.tooLarge) continue;

        std::string lines;
        for (const auto& line : vcard::contentLines(card.text))
            lines += card.text.substr(line.begin, line.end - line.begin);
        pellam::fuzz::require(lines == card.text, "the card's lines are not the card");

        const auto person = vcard::readCard(card.text);
        if (!person) continue;
        AddressBookPersonFields same{person->givenName, person->familyName, person->phoneNumbers,
                                     person->emailAddresses};
        if (const auto unchanged = vcard::editedCard(card.text, same, false); unchanged.ok())
            pellam::fuzz::require(*unchanged == card.text, "an edit that changed nothing changed the card");

        AddressBookPersonFields changed = same;
        if (changed.phoneNumbers.empty())
            changed.phoneNumbers.push_back({std::string("other"), "+1 555 0100"});
        else
            changed.phoneNumbers.front().value += "9";
        if (const auto edited = vcard::editedCard(card.text, changed, true); edited.ok()) {
            pellam::fuzz::require(edited->find('\0') == std::string::npos, "a NUL in a written card");
            const auto reread = vcard::readCard(*edited);
            pellam::fuzz::require(reread && reread->uid == person->uid &&
                                      reread->emailAddresses.size() == person->emailAddresses.size(),
                                  "an edited card reads back as another");
            pellam::fuzz::require(vcard::cardsOfFile(*edited).cards.size() == 1,
                                  "an edited card is not one card");
        }
    }
    return 0;
}
