/*
 * Puts a person screen's edit onto a card that may have changed since it was shown, by comparing
 * three states: the card now, the person as shown and the fields as the user left them. planValues
 * pairs up phone numbers and e-mail addresses for both planPersonEdit, which turns a conflict into
 * an error, and mergePersonEdit, which keeps the user's side and lists the conflicts.
 * updatePersonInBackground runs a write on the book's own queue and carries the answer to the main
 * queue. Beside these stand the name and postal address formatting and the observer list, which
 * calls its observers without holding its lock.
 */
#include "platform/device/AddressBook.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace pellam::device {

namespace {

[[maybe_unused]] const dispatch::QueueAffinity& mainQueueAffinity() {
    static const dispatch::QueueAffinity affinity(dispatch::Queue::main());
    return affinity;
}

}  // namespace

// The space is written only between two names that are both there: "Ann" and "Lee" with the family
// name first give "Lee Ann", while "Ann" and "" give "Ann" in either order.
std::string compositeNameOf(const std::string& givenName, const std::string& familyName, bool familyFirst) {
    const std::string& first = familyFirst ? familyName : givenName;
    const std::string& second = familyFirst ? givenName : familyName;
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + " " + second;
}

namespace {

std::string trimmedPart(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of blanks alone ends here, so the search from the back below is sure to find a
    // character.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// For example {"", "", "1 Main St\nFlat 2", "Springfield", "IL", "62701", "USA"} becomes the four
// lines "1 Main St", "Flat 2", "Springfield, IL 62701" and "USA".
std::string postalAddressText(const std::vector<std::string>& parts) {
    // An index past the end reads as an empty part, so a list shorter than seven is fine.
    const auto part = [&](std::size_t i) { return i < parts.size() ? trimmedPart(parts[i]) : std::string(); };
    std::vector<std::string> lines;
    const auto addLines = [&](const std::string& text) {
        // A street may hold line breaks of its own.
        std::size_t from = 0;
        for (;;) {
            const auto nl = text.find('\n', from);
            // On the last line nl is npos, and substr cuts the oversized count down to what is
            // left. After a closing line break `from` equals the size, which substr still accepts
            // and answers with an empty view.
            if (auto line = trimmedPart(std::string_view(text).substr(from, nl - from)); !line.empty())
                lines.push_back(std::move(line));
            if (nl == std::string::npos) break;
            from = nl + 1;
        }
    };
    addLines(part(0));
    addLines(part(1));
    addLines(part(2));
    std::string town = part(3);
    // The separator depends on what stands before it: without a locality, region "IL" and code
    // "62701" give "IL 62701", with no leading comma.
    if (const auto region = part(4); !region.empty()) town += town.empty() ? region : ", " + region;
    if (const auto code = part(5); !code.empty()) town += town.empty() ? code : " " + code;
    addLines(town);
    addLines(part(6));
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

Result<void> AddressBook::updatePerson(std::int32_t recordID, const AddressBookPersonFields& fields) {
    // The person as last read serves as the baseline, so only a change that lands after this read
    // can conflict with the fields.
    const auto shown = personWithRecordID(recordID);
    if (!shown) return Error{kAddressBookErrorDomain, 2, "no such person"};
    return updatePerson(recordID, *shown, fields);
}

void updatePersonInBackground(std::shared_ptr<AddressBook> book, std::int32_t recordID,
                              AddressBookPerson shown, AddressBookPersonFields fields,
                              std::function<void(Result<void>)> done) {
    // Copied out first, because `book` is moved into the block by the next statement.
    const auto queue = book->queue();
    queue->async([book = std::move(book), recordID, shown = std::move(shown), fields = std::move(fields),
                  done = std::move(done)]() mutable {
        auto written = book->updatePerson(recordID, shown, fields);
        // The book goes with the answer, on the main queue: never on its own
        // queue, inside the block that runs there.
        dispatch::Queue::main()->async(
            [book = std::move(book), written = std::move(written), done = std::move(done)]() mutable {
                PELLAM_CHECK_ON_QUEUE(mainQueueAffinity(), "an address book write's answer");
                done(std::move(written));
                // Let go only after `done` has returned, so the book is still there during the
                // answer. If this is the last reference, the book is destroyed here.
                book.reset();
            });
    });
}

namespace {

Error changedElsewhere() {
    return Error{kAddressBookErrorDomain, kAddressBookChangedElsewhere, "the card was changed elsewhere"};
}

// One kind of value (phones or e-mail addresses) planned as planPersonEdit
// says. A value the user typed over that is no longer there as it was shown
// is a conflict: it is answered, and planned as a value added, so that
// neither side's value is lost.
std::vector<AddressBookLabeledValue> planValues(const std::vector<AddressBookLabeledValue>& now,
                                                const std::vector<AddressBookLabeledValue>& shown,
                                                const std::vector<AddressBookLabeledValue>& wanted,
                                                std::vector<PlannedValue>& planned) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // What the user did to each value shown: left it (the same value), typed
    // over it (a value under the same label), or removed it.
    std::vector<std::size_t> becomes(shown.size(), kNone);
    std::vector<bool> wantedTaken(wanted.size(), false);
    // Exact matches are paired before any label is looked at. With "home 1" and "home 2" shown and
    // "home 2" and "home 3" wanted, this pass pairs the two "home 2" and the next reads 1 as typed
    // over with 3. By label alone, 1 would seem to have become 2. Each entry is paired once at
    // most, so duplicates match one to one.
    for (std::size_t j = 0; j < wanted.size(); ++j)
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (becomes[i] == kNone && shown[i] == wanted[j]) {
                becomes[i] = j;
                wantedTaken[j] = true;
                break;
            }
    // What is left is paired by label, in order. A value whose label was changed finds no partner
    // here unless another unpaired value shown has the new label; otherwise it counts as one value
    // removed and one added.
    for (std::size_t j = 0; j < wanted.size(); ++j) {
        if (wantedTaken[j]) continue;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (becomes[i] == kNone && shown[i].label == wanted[j].label) {
                becomes[i] = j;
                wantedTaken[j] = true;
                break;
            }
    }
    std::vector<bool> nowTaken(now.size(), false);
    // Claims the first entry of `now` with the same label and value that is still free, and
    // answers its place. The claim is a side effect the callers rely on: two equal values shown
    // need two entries on the card.
    const auto take = [&](const AddressBookLabeledValue& value) -> std::size_t {
        for (std::size_t k = 0; k < now.size(); ++k)
            if (!nowTaken[k] && now[k] == value) {
                nowTaken[k] = true;
                return k;
            }
        return kNone;
    };
    // Runs parallel to `now`: a removed value is emptied rather than erased, so index k means the
    // same place in both until the plan is built.
    std::vector<std::optional<AddressBookLabeledValue>> result(now.begin(), now.end());
    std::vector<AddressBookLabeledValue> conflicts;
    // Values left as they were first, so a copy of one is never taken for it.
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (becomes[i] != kNone && shown[i] == wanted[becomes[i]]) take(shown[i]);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // A value the user left alone asks for nothing, even if it has gone from the card
        // meanwhile: it is not put back.
        if (becomes[i] != kNone && shown[i] == wanted[becomes[i]]) continue;
        const std::size_t k = take(shown[i]);
        if (becomes[i] == kNone) {
            // Removed: gone here too, unless it is gone already.
            if (k != kNone) result[k].reset();
            continue;
        }
        // Three outcomes: the old value is still on the card and is replaced at its place; it is
        // gone but the typed value is there, so nothing is left to do; or neither is there, which
        // is a conflict.
        const auto& typed = wanted[becomes[i]];
        if (k != kNone) {
            result[k] = typed;
        } else if (take(typed) == kNone) {
            // Typed over a value that is no longer there as it was shown.
            conflicts.push_back(typed);
        }
    }
    planned.clear();
    // Entries the card already has come first, in the card's order and with their place in `from`.
    // Conflicts and then additions follow with no place, which marks them as new.
    for (std::size_t k = 0; k < now.size(); ++k)
        if (result[k]) planned.push_back({k, *result[k]});
    for (const auto& typed : conflicts) planned.push_back({std::nullopt, typed});
    for (std::size_t j = 0; j < wanted.size(); ++j) {
        if (wantedTaken[j]) continue;
        // Added: unless the card has it already.
        if (std::any_of(now.begin(), now.end(), [&](const auto& value) { return value == wanted[j]; }))
            continue;
        planned.push_back({std::nullopt, wanted[j]});
    }
    return conflicts;
}

// Whether another program changed the card's name since it was shown.
bool nameChangedElsewhere(const AddressBookPerson& now, const AddressBookPerson& shown) {
    // The composite name counts too, so a card whose full name alone was rewritten elsewhere is
    // seen as renamed.
    return now.givenName != shown.givenName || now.familyName != shown.familyName ||
           now.compositeName != shown.compositeName;
}

}  // namespace

std::vector<AddressBookLabeledValue> plannedValues(const std::vector<PlannedValue>& planned) {
    std::vector<AddressBookLabeledValue> values;
    for (const auto& value : planned) values.push_back(value.value);
    return values;
}

Result<PersonEditPlan> planPersonEdit(const AddressBookPerson& now, const AddressBookPerson& shown,
                                      const AddressBookPersonFields& fields) {
    PersonEditPlan plan;
    const bool namesTyped = fields.givenName != shown.givenName || fields.familyName != shown.familyName;
    // When the card already has both names as typed, the plan leaves them out, and a rename
    // elsewhere is then no conflict.
    const bool namesThere = now.givenName == fields.givenName && now.familyName == fields.familyName;
    if (namesTyped && !namesThere) {
        // The name is judged as a whole. Shown "Ann Lee", now "Ann Ray" and typed "Anne Lee" is
        // refused, although the user touched only the given name and the other change only the
        // family name.
        if (nameChangedElsewhere(now, shown)) return changedElsewhere();
        plan.givenAndFamilyName.emplace(fields.givenName, fields.familyName);
    }
    // A conflict among the phone numbers skips the e-mail addresses; the half-filled plan is
    // dropped with the error.
    if (!planValues(now.phoneNumbers, shown.phoneNumbers, fields.phoneNumbers, plan.phoneNumbers).empty() ||
        !planValues(now.emailAddresses, shown.emailAddresses, fields.emailAddresses, plan.emailAddresses)
             .empty())
        return changedElsewhere();
    return plan;
}

PersonEditMerge mergePersonEdit(const AddressBookPerson& now, const AddressBookPerson& shown,
                                const AddressBookPersonFields& fields) {
    PersonEditMerge merge;
    const bool elsewhere = nameChangedElsewhere(now, shown);
    const auto mergeName = [&](PersonEditConflict::Field field, const std::string& nowName,
                               const std::string& shownName, const std::string& typed) {
        // A part the user did not touch follows the card. Shown "Ann Lee", now "Ann Ray" and typed
        // "Anne Lee" gives "Anne Ray", with one conflict for the given name.
        if (typed == shownName) return nowName;
        if (elsewhere && nowName != typed) merge.conflicts.push_back({field, std::nullopt, typed});
        return typed;
    };
    merge.fields.givenName =
        mergeName(PersonEditConflict::Field::GivenName, now.givenName, shown.givenName, fields.givenName);
    merge.fields.familyName =
        mergeName(PersonEditConflict::Field::FamilyName, now.familyName, shown.familyName, fields.familyName);
    const auto mergeValues = [&](PersonEditConflict::Field field,
                                 const std::vector<AddressBookLabeledValue>& nowValues,
                                 const std::vector<AddressBookLabeledValue>& shownValues,
                                 const std::vector<AddressBookLabeledValue>& typedValues) {
        std::vector<PlannedValue> planned;
        // `planned` has its own copies of the conflicting values, so moving label and value out of
        // the returned list does not empty the entries read below.
        for (auto& typed : planValues(nowValues, shownValues, typedValues, planned))
            merge.conflicts.push_back({field, std::move(typed.label), std::move(typed.value)});
        return plannedValues(planned);
    };
    merge.fields.phoneNumbers = mergeValues(PersonEditConflict::Field::PhoneNumber, now.phoneNumbers,
                                            shown.phoneNumbers, fields.phoneNumbers);
    merge.fields.emailAddresses = mergeValues(PersonEditConflict::Field::EmailAddress, now.emailAddresses,
                                              shown.emailAddresses, fields.emailAddresses);
    return merge;
}

AddressBook::Token AddressBookObservers::add(AddressBook::ChangeObserver observer) {
    MutexLock lock(mutex_);
    const AddressBook::Token token = nextToken_++;
    // The map holds the lasting reference to the observer, so erasing the entry is what makes the
    // weak pointers of a pending notification expire.
    observers_[token] = std::make_shared<AddressBook::ChangeObserver>(std::move(observer));
    return token;
}

void AddressBookObservers::remove(AddressBook::Token token) {
    MutexLock lock(mutex_);
    observers_.erase(token);
}

// Takes only weak references under the lock. An observer added after this call is not told of this
// change, and one removed before its turn is skipped.
void AddressBookObservers::notifyOnMainQueue() {
    std::vector<std::weak_ptr<AddressBook::ChangeObserver>> observers;
    {
        MutexLock lock(mutex_);
        for (const auto& [token, observer] : observers_) observers.push_back(observer);
    }
    dispatch::Queue::main()->async([observers = std::move(observers)] {
        PELLAM_CHECK_ON_QUEUE(mainQueueAffinity(), "address book change observers");
        // The strong reference taken for each call keeps an observer alive while it runs, even if
        // it removes itself. The mutex is not held here, so observers may add or remove others.
        for (const auto& weak : observers)
            if (const auto observer = weak.lock()) (*observer)();
    });
}

}  // namespace pellam::device
