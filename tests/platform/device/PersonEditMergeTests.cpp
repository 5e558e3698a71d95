// A person screen's edit refused for a change made elsewhere, put onto the
// card as it is now for the user to see: what shows next, which changes
// conflicted, and that one more Done writes it as shown.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/device/AddressBook.h"

namespace pellam::device::test {
namespace {

using Values = std::vector<AddressBookLabeledValue>;
using Field = PersonEditConflict::Field;

// Labels are optional because a value may have none, which is a different thing from the "other"
// label.
const std::optional<std::string> kCell = std::string("CELL");
const std::optional<std::string> kWork = std::string("WORK");
const std::optional<std::string> kHome = std::string("HOME");
const std::optional<std::string> kOther = std::string(kAddressBookOtherLabel);

// The record id is fixed, so each version built here is the same card at another time. The
// composite name is derived from the parts, and code that changes a part later has to derive it
// again.
AddressBookPerson card(const std::string& given, const std::string& family, Values phones,
                       Values emails = {}) {
    AddressBookPerson person;
    person.recordID = 7;
    person.givenName = given;
    person.familyName = family;
    person.compositeName = compositeNameOf(given, family, false);
    person.phoneNumbers = std::move(phones);
    person.emailAddresses = std::move(emails);
    return person;
}

// Leaves out the record id and the composite name, which an edit does not carry.
AddressBookPersonFields fieldsOf(const AddressBookPerson& person) {
    return {person.givenName, person.familyName, person.phoneNumbers, person.emailAddresses};
}

// Compared as text, so a failure names the values (the device types have no
// printer of their own).
std::string text(const Values& values) {
    // A missing label prints as "(none)", so it cannot pass for an empty one.
    std::string out;
    for (const auto& value : values) out += " | " + value.label.value_or("(none)") + ": " + value.value;
    return out;
}
std::string text(const AddressBookPersonFields& fields) {
    return fields.givenName + " / " + fields.familyName + text(fields.phoneNumbers) + " ||" +
           text(fields.emailAddresses);
}
// The table is indexed by the enum's value, so its order must follow that of Field, and a new
// field needs an entry here or the lookup reads past the end.
std::string text(const std::vector<PersonEditConflict>& conflicts) {
    static const char* const kFields[] = {"given name", "family name", "phone", "email"};
    std::string out;
    for (const auto& conflict : conflicts)
        out += std::string(kFields[static_cast<int>(conflict.field)]) + " " +
               text(Values{{conflict.label, conflict.typed}}) + "; ";
    return out;
}

// What a card holds once a plan is written onto it.
AddressBookPersonFields written(const AddressBookPerson& now, const PersonEditPlan& plan) {
    // Starts from the card as it is now, so names the plan leaves alone keep what the other
    // program wrote. The two names come as one pair, while both lists are always taken from the
    // plan.
    AddressBookPersonFields fields = fieldsOf(now);
    if (plan.givenAndFamilyName) std::tie(fields.givenName, fields.familyName) = *plan.givenAndFamilyName;
    fields.phoneNumbers = plannedValues(plan.phoneNumbers);
    fields.emailAddresses = plannedValues(plan.emailAddresses);
    return fields;
}

// Three versions meet in each case: the card the screen opened with (ada), the card as it is now,
// and what the user typed. A change is whatever differs from the first.
TEST(PersonEditMergeTest, TheUsersChangesArePutOntoTheCardAsItIsNow) {
    const auto ada = card("Ada", "Ames", {{kCell, "555 0101"}}, {{kHome, "ada@x.test"}});
    // The card as another program left it, from Ada's.
    const auto now = [&](auto change) {
        // Changes a copy, so each case starts from the same card. The composite name is derived
        // anew because it counts as part of the name when changes are looked for.
        auto person = ada;
        change(person);
        person.compositeName = compositeNameOf(person.givenName, person.familyName, false);
        return person;
    };
    // The names count as one unit: typing Anne while only the family name changed elsewhere is a
    // conflict, yet the merge shows both changes, Anne Ames-Lee. A name the user left alone takes
    // the other program's value without one.
    const struct {
        const char* what;
        AddressBookPerson now;
        AddressBookPersonFields typed;
        AddressBookPersonFields shows;
        // Compared in order, given name before family name; empty means the edit can be written at
        // once.
        std::vector<PersonEditConflict> conflicts;
    } cases[] = {
        {"the given name typed over, the card unchanged",
         ada,
         {"Anne", "Ames", ada.phoneNumbers, ada.emailAddresses},
         {"Anne", "Ames", ada.phoneNumbers, ada.emailAddresses},
         {}},
        {"the family name changed elsewhere, nothing typed there",
         now([](auto& p) { p.familyName = "Ames-Lee"; }),
         {"Ada", "Ames", ada.phoneNumbers, {{kHome, "ada@work.test"}}},
         {"Ada", "Ames-Lee", ada.phoneNumbers, {{kHome, "ada@work.test"}}},
         {}},
        {"the given name typed over, the family name changed elsewhere",
         now([](auto& p) { p.familyName = "Ames-Lee"; }),
         {"Anne", "Ames", ada.phoneNumbers, ada.emailAddresses},
         {"Anne", "Ames-Lee", ada.phoneNumbers, ada.emailAddresses},
         {{Field::GivenName, std::nullopt, "Anne"}}},
        {"both names changed on both sides",
         now([](auto& p) {
             // Where both sides changed the same name the typed one shows, and each typed name is
             // listed as a conflict.
             p.givenName = "Adah";
             p.familyName = "Ames-Lee";
         }),
         {"Anne", "Lee", ada.phoneNumbers, ada.emailAddresses},
         {"Anne", "Lee", ada.phoneNumbers, ada.emailAddresses},
         {{Field::GivenName, std::nullopt, "Anne"}, {Field::FamilyName, std::nullopt, "Lee"}}},
        {"the given name changed on both sides to the same",
         now([](auto& p) { p.givenName = "Anne"; }),
         {"Anne", "Ames", ada.phoneNumbers, ada.emailAddresses},
         {"Anne", "Ames", ada.phoneNumbers, ada.emailAddresses},
         {}},
        {"the number typed over still there, a work number added elsewhere",
         now([](auto& p) {
             // 555 0101 is still on the card, so 555 0199 takes its place and the work number
             // stays behind it.
             p.phoneNumbers.push_back({kWork, "555 0900"});
         }),
         {"Ada", "Ames", {{kCell, "555 0199"}}, ada.emailAddresses},
         {"Ada", "Ames", {{kCell, "555 0199"}, {kWork, "555 0900"}}, ada.emailAddresses},
         {}},
        {"the number typed over changed elsewhere",
         now([](auto& p) {
             // 555 0101 is gone, so the typed number has nothing to replace. It is added after 555
             // 0102 instead of overwriting it, and reported.
             p.phoneNumbers = {{kCell, "555 0102"}};
         }),
         {"Ada", "Ames", {{kCell, "555 0199"}}, ada.emailAddresses},
         {"Ada", "Ames", {{kCell, "555 0102"}, {kCell, "555 0199"}}, ada.emailAddresses},
         {{Field::PhoneNumber, kCell, "555 0199"}}},
        {"the number typed over changed elsewhere to the same",
         now([](auto& p) {
             // Both sides reached the same label and number, so it shows once and nothing is
             // reported.
             p.phoneNumbers = {{kCell, "555 0199"}};
         }),
         {"Ada", "Ames", {{kCell, "555 0199"}}, ada.emailAddresses},
         {"Ada", "Ames", {{kCell, "555 0199"}}, ada.emailAddresses},
         {}},
        {"the address typed over removed elsewhere, a number added elsewhere",
         now([](auto& p) {
             // The address to be replaced no longer exists, but what the user typed is kept and
             // shown, with a conflict.
             p.emailAddresses.clear();
             // The user did not touch the phones, so this number without a label simply joins the
             // list.
             p.phoneNumbers.push_back({std::nullopt, "555 0300"});
         }),
         {"Ada", "Ames", ada.phoneNumbers, {{kHome, "ada@home.test"}}},
         {"Ada", "Ames", {{kCell, "555 0101"}, {std::nullopt, "555 0300"}}, {{kHome, "ada@home.test"}}},
         {{Field::EmailAddress, kHome, "ada@home.test"}}},
        {"the number removed, the card unchanged",
         ada,
         {"Ada", "Ames", {}, ada.emailAddresses},
         {"Ada", "Ames", {}, ada.emailAddresses},
         {}},
        {"the number removed by the user and also elsewhere",
         now([](auto& p) { p.phoneNumbers.clear(); }),
         {"Ada", "Ames", {}, ada.emailAddresses},
         {"Ada", "Ames", {}, ada.emailAddresses},
         {}},
        {"the number removed by the user and changed elsewhere",
         now([](auto& p) {
             // The user removed 555 0101, not 555 0102, so the new number stays. Nothing typed is
             // lost, hence no conflict.
             p.phoneNumbers = {{kCell, "555 0102"}};
         }),
         {"Ada", "Ames", {}, ada.emailAddresses},
         {"Ada", "Ames", {{kCell, "555 0102"}}, ada.emailAddresses},
         {}},
        {"addresses added on both sides, one of them the same",
         now([](auto& p) {
             // The same label and address added on both sides shows once; the user's other new
             // address follows it.
             p.emailAddresses.push_back({kOther, "ada@work.test"});
         }),
         {"Ada",
          "Ames",
          ada.phoneNumbers,
          {{kHome, "ada@x.test"}, {kOther, "ada@work.test"}, {kOther, "ada@old.test"}}},
         {"Ada",
          "Ames",
          ada.phoneNumbers,
          {{kHome, "ada@x.test"}, {kOther, "ada@work.test"}, {kOther, "ada@old.test"}}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The order of the arguments matters: the card now, the card as the screen opened it, then
        // the typed fields. The first two have the same type, so the compiler would not notice a
        // swap.
        const auto merge = mergePersonEdit(c.now, ada, c.typed);
        EXPECT_EQ(text(merge.fields), text(c.shows));
        EXPECT_EQ(text(merge.conflicts), text(c.conflicts));

        // The same reading as the write's: refused where something
        // conflicted, else it writes what the merge shows.
        const auto plan = planPersonEdit(c.now, ada, c.typed);
        // The merge and the plan must agree: the plan is refused exactly when the merge lists a
        // conflict. The ASSERT comes before the plan is opened, as a refused one holds no value.
        if (c.conflicts.empty()) {
            ASSERT_TRUE(plan.ok());
            EXPECT_EQ(text(written(c.now, *plan)), text(c.shows));
        } else {
            ASSERT_FALSE(plan.ok());
            EXPECT_EQ(plan.error().code, kAddressBookChangedElsewhere);
        }

        // One more Done, from the card as it is now: written as shown.
        const auto again = planPersonEdit(c.now, c.now, merge.fields);
        // The card as it is now serves as the starting point too, so nothing counts as changed
        // elsewhere and even a conflicted merge goes through. Planning from ada once more would
        // meet the same conflicts.
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(text(written(c.now, *again)), text(c.shows));
    }
}

// A composite name changed elsewhere (a full name of its own) is the name
// changed elsewhere, though the parts stayed.
TEST(PersonEditMergeTest, AFullNameChangedElsewhereConflictsWithATypedName) {
    const auto ada = card("Ada", "Ames", {});
    auto now = ada;
    // Set directly, with both parts left as they were, so this is the only sign of the other
    // program's change.
    now.compositeName = "Dr Ada Ames";
    const auto merge = mergePersonEdit(now, ada, {"Anne", "Ames", {}, {}});
    // The typed name still shows despite the conflict. The family name was not typed over, so the
    // given name is the only one listed.
    EXPECT_EQ(merge.fields.givenName, "Anne");
    EXPECT_EQ(text(merge.conflicts), text({{Field::GivenName, std::nullopt, "Anne"}}));
}

}  // namespace
}  // namespace pellam::device::test
