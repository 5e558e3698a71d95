// Folder lists, message-info tables and the property-update rules.
#include "MailUpdaterTestSupport.h"

namespace pellam::test {
namespace {

using Flags = std::map<std::string, std::optional<bool>>;

// Puts the five flags in one map, so that a single comparison checks them all and a failure prints
// every one. The values stay optional: a flag with no value is not equal to one that is false, a
// difference several tests here rest on. The keys are attribute names, which FlagBits also hands
// to setBool.
Flags flagsOf(const ZPMessage& m) {
    return {{"attachment", m.attachment()},
            {"flagged", m.flagged()},
            {"forwarded", m.forwarded()},
            {"isRead", m.isRead()},
            {"replied", m.replied()}};
}

class FolderList : public MailUpdaterTest {};

// One list carries all three parts at once. "Unknown" names a folder the account does not hold,
// and the call must still report ok.
TEST_F(FolderList, DeletesFirstThenInsertsNewAndUpdatesListed) {
    makeFolder(account, "Old");
    makeFolder(account, "Again");
    save();
    // "Again" is deleted and named as new in the same list: only deletion
    // first leaves it in the account.
    EXPECT_TRUE(ZPMailUpdater::updateFolderList(
                    {{"meta", kFolderMeta},
                     {"del", {"Old", "Again", "Unknown"}},
                     {"new", {{"Proj", "Projects", 10, 3, 1, 0}, {"Again", "Again", 1, 1, 0, 0}}},
                     {"folders", {{"Inbox", "Inbox", 100, 20, 5, 1}}}},
                    account)
                    .ok());
    auto byID = account->zp_foldersByID();
    EXPECT_FALSE(byID.count("Old"));
    // The presence checks have to come before the lookups below: operator[] on a map adds a null
    // entry for a missing id, and the next line would then go through a null pointer.
    ASSERT_TRUE(byID.count("Again"));
    ASSERT_TRUE(byID.count("Proj"));
    auto proj = byID["Proj"];
    EXPECT_EQ(proj->name(), "Projects");
    EXPECT_EQ(proj->size(), 10);
    EXPECT_EQ(proj->total(), 3);
    EXPECT_EQ(proj->unread(), 1);
    EXPECT_EQ(proj->system(), false);
    EXPECT_EQ(proj->visible(), true);
    EXPECT_EQ(byID["Inbox"], inbox);  // updated in place, not doubled
    EXPECT_EQ(inbox->total(), 20);
    EXPECT_EQ(inbox->system(), true);
    // The three are Inbox, Again and Proj. Old is gone, and the deletion of Unknown has not made a
    // folder.
    EXPECT_EQ(account->folders().size(), 3u);
}

// Here meta puts the id in column 6. The first new row has only two cells, so there is no column
// 6; the second has the number 42 there, which is not text. Both are dropped without failing the
// call, and the "folders" row after them is still applied. Column 0 holds "x" in each row, so a
// fallback to it would show up as a folder "x".
TEST_F(FolderList, RowsWithoutUsableFolderIDAreSkippedOthersApplied) {
    LogCapture log;
    EXPECT_TRUE(
        ZPMailUpdater::updateFolderList({{"meta", {{"fid", 6}, {"fname", 1}}},
                                         {"new", {{"x", "Short row"}, {"x", "Number id", 0, 0, 0, 0, 42}}},
                                         {"folders", {{"x", "Good", 0, 0, 0, 0, "Good"}}}},
                                        account)
            .ok());
    EXPECT_EQ(account->folders().size(), 2u);  // the Inbox and "Good"
    ASSERT_TRUE(account->zp_foldersByID().count("Good"));
    EXPECT_NE(log.text().find("Folder data did not have folder id @ index 6"), std::string::npos);
    // Without "fid" in meta the id is read from column 0.
    EXPECT_TRUE(
        ZPMailUpdater::updateFolder({{"meta", {{"fname", 1}}}, {"info", {"Column0", "Zero"}}}, account).ok());
    // The row {"Column0", "Zero"} gives its first cell as the id and, through "fname" at 1, its
    // second as the name.
    EXPECT_EQ(account->zp_foldersByID()["Column0"]->name(), "Zero");
}

// A service repeats rows it has sent before, so a repeat must compare equal and write nothing. A
// setter called with the same value could mark the context as changed, and hasChanges at the end
// would see it.
TEST_F(FolderList, ReapplyingUnchangedRowsLeavesTheContextClean) {
    const json list = {{"meta", kFolderMeta},
                       {"folders", {{"Inbox", "Inbox", 100, 20, 5, 1}, {"Sent", "Sent", 5, 2, 0, 1}}}};
    EXPECT_TRUE(ZPMailUpdater::updateFolderList(list, account).ok());
    EXPECT_TRUE(
        ZPMailUpdater::updateMessageInfos(minfos(json::array({messageRow("m1")})), account, inbox, kFlagBits)
            .ok());
    // The first pass inserts Sent and m1. Without this save those inserts would still be pending
    // and the final check could not tell them from changes made by the second pass.
    save();
    EXPECT_TRUE(ZPMailUpdater::updateFolderList(list, account).ok());
    // The same Inbox values in other JSON types: 100.0 for 100 and true for 1. They must be
    // converted to the attribute's type before the comparison, or the row would count as a change.
    EXPECT_TRUE(ZPMailUpdater::updateFolder(
                    {{"meta", kFolderMeta}, {"info", {"Inbox", "Inbox", 100.0, 20, 5, true}}}, account)
                    .ok());
    // The message comes back in the modified list this time, with the flags it already has.
    EXPECT_TRUE(ZPMailUpdater::updateMessageInfos(minfos(json::array(), json::array({messageRow("m1")})),
                                                  account, inbox, kFlagBits)
                    .ok());
    EXPECT_FALSE(context->hasChanges());
}

// Rows are arrays addressed by column. The tests below use 0 for the message id, 1 for imid, 2 for
// apparentlyTo, 3 for the sender object, 5 for the recipients, 7 for the subject, 8 for the
// received time, 9 for the flag number and 10 for an object holding the snippet. A change to
// kMessageMeta or messageRow has to keep these in step.
class MessageInfos : public MailUpdaterTest {};

TEST_F(MessageInfos, NewRowMakesARetrievedMessageWithEveryColumn) {
    // 0b10101 has bits 0, 2 and 4 set, which kFlagBits reads as replied, isRead and attachment.
    json row = messageRow("m1", "Subject", 0b10101);
    // Blanks at the front and a tab at the end, to show that both ends of a snippet are trimmed
    // while the blanks inside it stay.
    row[10] = {{"snippet", "  two blanks and a tab\t"}};
    EXPECT_TRUE(
        ZPMailUpdater::updateMessageInfos(minfos(json::array({row})), account, inbox, kFlagBits).ok());
    ASSERT_EQ(inbox->messages().size(), 1u);
    auto m = inbox->messages().front();
    EXPECT_EQ(m->mid(), "m1");
    EXPECT_EQ(m->imid(), "i-m1");
    EXPECT_EQ(m->apparentlyTo(), "me@x");
    ASSERT_TRUE(m->sender());
    EXPECT_EQ(m->sender()->email(), "from@x");
    EXPECT_EQ(m->sender()->name(), "From");
    ASSERT_EQ(m->to().size(), 1u);
    EXPECT_EQ(m->to()[0]->email(), "to@x");
    EXPECT_EQ(m->to()[0]->name(), std::nullopt);
    EXPECT_EQ(m->fid(), "Inbox");
    EXPECT_EQ(m->srcFid(), "Inbox");
    EXPECT_EQ(m->subject(), "Subject");
    // The half second must survive: the time is kept as a fraction, not cut to whole seconds.
    EXPECT_EQ(m->received(), 1700000000.5);
    EXPECT_EQ(m->snippet(), "two blanks and a tab");
    EXPECT_EQ(m->retrieved(), true);
    // The two flags whose bits are 0 have no value rather than false, because a new record had
    // nothing to clear.
    EXPECT_EQ(flagsOf(*m), (Flags{{"attachment", true},
                                  {"flagged", std::nullopt},
                                  {"forwarded", std::nullopt},
                                  {"isRead", true},
                                  {"replied", true}}));
}

TEST_F(MessageInfos, DeletionsThenModificationsThenNewRows) {
    // The pointer is kept so that the old record can still be examined after the update has taken
    // it out of the folder.
    auto held = makeMessage(inbox, "m1");
    save();
    // m1 is deleted and listed as new: deleting first leaves a new record in
    // the folder. m3 is modified and new: modifying first finds nothing, so
    // the new row's flags hold.
    EXPECT_TRUE(ZPMailUpdater::updateMessageInfos(
                    minfos(json::array({messageRow("m1", "Back"), messageRow("m3", "New", 0b100)}),
                           json::array({messageRow("m3", "Mod", 0b10)}), json::array({"m1"})),
                    account, inbox, kFlagBits)
                    .ok());
    EXPECT_EQ(midsIn(inbox), (std::vector<std::string>{"m1", "m3"}));
    EXPECT_EQ(held->folder(), nullptr);  // detached, not destroyed
    EXPECT_FALSE(held->isDeleted());
    auto m3 = inbox->zp_messageWithID("m3");
    ASSERT_TRUE(m3);
    // With the other order the new row would set isRead from 0b100, and the modification 0b10,
    // whose bit 2 is 0, would then turn it to false.
    EXPECT_EQ(m3->isRead(), true);
    EXPECT_EQ(m3->flagged(), std::nullopt);
    auto m1 = inbox->zp_messageWithID("m1");
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1->subject(), "Back");
}

TEST_F(MessageInfos, NewRowForAHeldMessageUpdatesItButNotAPlaceholder) {
    auto held = makeMessage(inbox, "m1");
    held->setSubject(std::string("Old"));
    // A local mark that a fresh row from the service must remove; it goes back to no value, not to
    // false.
    held->setMoved(true);
    auto placeholder = makeMessage(inbox, "p1", /*retrieved=*/false);
    save();
    EXPECT_TRUE(
        ZPMailUpdater::updateMessageInfos(minfos(json::array({messageRow("m1", "Fresh"), messageRow("p1")})),
                                          account, inbox, kFlagBits)
            .ok());
    EXPECT_EQ(inbox->messages().size(), 3u);  // m1 kept as one record; p1 gets a retrieved one beside it
    EXPECT_EQ(held->subject(), "Fresh");
    EXPECT_EQ(held->moved(), std::nullopt);
    EXPECT_EQ(placeholder->retrieved(), false);
    // Two records now share the id p1, and the lookup by id must give the retrieved one.
    EXPECT_NE(inbox->zp_messageWithID("p1"), placeholder);
}

TEST_F(MessageInfos, ModifiedRowsChangeOnlyFlagsOfHeldMessages) {
    auto held = makeMessage(inbox, "m1");
    held->setSubject(std::string("Kept"));
    save();
    LogCapture log;
    // The m1 row brings another subject as well as flags 0b100, and only the flags may be taken.
    // "zz" is not in the folder: a modification does not create a message, it only leaves a log
    // line.
    EXPECT_TRUE(ZPMailUpdater::updateMessageInfos(
                    minfos(json::array(), json::array({messageRow("m1", "Other", 0b100), messageRow("zz")})),
                    account, inbox, kFlagBits)
                    .ok());
    EXPECT_EQ(held->subject(), "Kept");
    EXPECT_EQ(held->isRead(), true);
    EXPECT_EQ(inbox->messages().size(), 1u);
    // The search is literal, so this text has to match the updater's log line letter for letter,
    // with the id at its end.
    EXPECT_NE(log.text().find("Nerit thinks we have this meessage locally, but we do not: zz"),
              std::string::npos);
}

TEST_F(MessageInfos, RowsWithoutATextIDAreSkippedAndALaterDuplicateWins) {
    LogCapture log;
    // Two kinds of unusable row: one with a number where the id belongs, and, in the call below,
    // an empty one with no column 0 at all.
    json noID = messageRow("x");
    noID[0] = 17;
    EXPECT_TRUE(
        ZPMailUpdater::updateMessageInfos(
            minfos(json::array({noID, json::array(), messageRow("m1", "First"), messageRow("m1", "Second")})),
            account, inbox, kFlagBits)
            .ok());
    EXPECT_EQ(midsIn(inbox), (std::vector<std::string>{"m1"}));
    // Both m1 rows are in the same list, so the second must find the record that the first made a
    // moment earlier in the same call, before any save. Otherwise the folder would hold two.
    EXPECT_EQ(inbox->zp_messageWithID("m1")->subject(), "Second");
    EXPECT_NE(log.text().find("Message data did not have message id @ index 0"), std::string::npos);
}

TEST_F(MessageInfos, FlagBits) {
    // Each case gives the flag number, the map from flag name to bit number, and all five flags
    // before and after.
    struct Case {
        const char* name;
        unsigned flags;
        json bits;
        Flags before, after;
    };
    const Flags allSet = {
        {"attachment", true}, {"flagged", true}, {"forwarded", true}, {"isRead", true}, {"replied", true}};
    const Flags unset = {{"attachment", std::nullopt},
                         {"flagged", std::nullopt},
                         {"forwarded", std::nullopt},
                         {"isRead", std::nullopt},
                         {"replied", std::nullopt}};
    // In the first case 5 is 0b101: bits 0 and 2 are set, so replied and isRead stay true and the
    // three others go from true to false. In the second every bit is 0 and there is no value to
    // clear, so nothing is written. In the third the map has no isRead, and bit 0 of the number 1
    // is used for it; bits 1, 3 and 4, which the map does name, are 0.
    const Case cases[] = {
        {"5 sets replied and read, clears the rest",
         5,
         kFlagBits,
         allSet,
         {{"attachment", false},
          {"flagged", false},
          {"forwarded", false},
          {"isRead", true},
          {"replied", true}}},
        {"clearing never writes NO over no value", 0, kFlagBits, unset, unset},
        {"a map without isRead reads bit 0",
         1,
         {{"isReplied", 3}, {"isFlagged", 1}, {"isForwarded", 3}, {"hasAttachment", 4}},
         unset,
         {{"attachment", std::nullopt},
          {"flagged", std::nullopt},
          {"forwarded", std::nullopt},
          {"isRead", true},
          {"replied", std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name serves as the message id, which gives each case a record of its own in
        // the shared inbox.
        auto m = makeMessage(inbox, c.name);
        for (const auto& [key, value] : c.before) ASSERT_TRUE(m->setBool(key, value));
        // Called directly, without the list handling around it, so that a case can bring its own
        // bit map.
        ZPMailUpdater::updateFlagsForMessage(m, messageRow(c.name, "s", c.flags), kMessageMeta, c.bits);
        EXPECT_EQ(flagsOf(*m), c.after);
    }
}

TEST_F(MessageInfos, EmptyListsLeaveTheFolderAsItWas) {
    makeMessage(inbox, "m1");
    save();
    EXPECT_TRUE(ZPMailUpdater::updateMessageInfos(minfos(json::array()), account, inbox, kFlagBits).ok());
    // Here minfo is an empty object: the lists are missing altogether rather than empty, and that
    // too is a successful update with nothing to do.
    EXPECT_TRUE(ZPMailUpdater::updateMessageInfos({{"meta", kMessageMeta}, {"minfo", json::object()}},
                                                  account, inbox, kFlagBits)
                    .ok());
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(midsIn(inbox), (std::vector<std::string>{"m1"}));
}

// Every service value is checked against its attribute: one of the wrong
// kind is skipped with a log line and the record keeps its value.
TEST_F(MessageInfos, WrongTypedCellsAreSkipped) {
    // One cell of a good row is replaced by a value of the wrong kind, and kept tells whether the
    // record still has what the good row gave it.
    struct Case {
        int column;
        json bad;
        std::function<bool(const ZPMessage&)> kept;
    };
    const Case cases[] = {
        {1, 42, [](const ZPMessage& m) { return m.imid() == "i-m"; }},
        {1, nullptr, [](const ZPMessage& m) { return m.imid() == "i-m"; }},
        {2, json::array({"a"}), [](const ZPMessage& m) { return m.apparentlyTo() == "me@x"; }},
        {3, {{"e", 1}}, [](const ZPMessage& m) { return m.sender()->email() == "from@x"; }},
        {5, 7, [](const ZPMessage& m) { return m.to().size() == 1 && m.to()[0]->email() == "to@x"; }},
        {7, 3.5, [](const ZPMessage& m) { return m.subject() == "Hello"; }},
        {8, "yesterday", [](const ZPMessage& m) { return m.received() == 1700000000.5; }},
        {9, "5", [](const ZPMessage& m) { return m.isRead() == true; }},
        {9, -1, [](const ZPMessage& m) { return m.isRead() == true; }},
        {10, {{"snippet", false}}, [](const ZPMessage& m) { return m.snippet() == "snip"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " = " << c.bad.dump());
        auto m = makeMessage(inbox, "m");
        // A good row first fills the record, so there is a known value that the bad cell could
        // overwrite.
        EXPECT_TRUE(ZPMailUpdater::insertMessages(json::array({messageRow("m", "Hello", 0b100)}), account,
                                                  inbox, kMessageMeta, kFlagBits)
                        .ok());
        save();
        json row = messageRow("m", "Hello", 0b100);
        row[c.column] = c.bad;
        // Started only after the good row went in, so a "Skip" line found here must come from the
        // bad one.
        LogCapture log;
        EXPECT_TRUE(
            ZPMailUpdater::insertMessages(json::array({row}), account, inbox, kMessageMeta, kFlagBits).ok());
        EXPECT_TRUE(c.kept(*m));
        EXPECT_NE(log.text().find("Skip"), std::string::npos);
        // Every case uses the id "m". Without the removal the next case's rows could match this
        // record instead of the new one.
        inbox->removeMessagesObject(m);
    }
}

TEST_F(MessageInfos, ManyRowsAreMatchedToTheirOwnRecords) {
    json rows = json::array();
    // Numbered by appending: g++ 12's optimiser takes "m" + to_string(i) for an overlapping copy.
    auto numbered = [](const char* prefix, int i) {
        std::string text = prefix;
        text += std::to_string(i);
        return text;
    };
    for (int i = 0; i < 300; ++i) rows.push_back(messageRow(numbered("m", i), numbered("S", i)));
    EXPECT_TRUE(ZPMailUpdater::updateMessageInfos(minfos(rows), account, inbox, kFlagBits).ok());
    save();
    // Half again, changed: each goes to the record with its id.
    json again = json::array();
    // Even numbers from 0 to 298, so 150 of the 300 messages get a new subject.
    for (int i = 0; i < 300; i += 2) again.push_back(messageRow(numbered("m", i), numbered("T", i)));
    EXPECT_TRUE(ZPMailUpdater::updateMessageInfos(minfos(again), account, inbox, kFlagBits).ok());
    // Still 300: the second pass updated records and added none.
    ASSERT_EQ(inbox->messages().size(), 300u);
    for (const auto& m : inbox->messages()) {
        // Drops the "m" to get the number back: m42 gives 42, which is even and must read T42,
        // while m7 was left out of the second pass and must still read S7.
        auto n = m->mid()->substr(1);
        EXPECT_EQ(m->subject(), (std::stoi(n) % 2 ? "S" : "T") + n);
    }
}

class PropertyUpdates : public MailUpdaterTest {};

TEST_F(PropertyUpdates, NumbersAreConvertedToTheAttributeTypeOrSkipped) {
    struct Case {
        const char* attribute;
        json value;
        store::Value expected;  // NoValue: skipped
    };
    // A whole 7.0 fits an integer attribute, but 7.5 would lose its fraction. 18446744073709551615
    // is one less than 2 to the power 64, beyond the signed 64-bit limit of 9223372036854775807,
    // so it is skipped rather than wrapped to -1. Text is not parsed, even "7". For a boolean, 2
    // counts as true like any number but 0.
    const Case cases[] = {
        {"total", 7, std::int64_t(7)},
        {"total", 7.0, std::int64_t(7)},
        {"total", 7.5, store::NoValue{}},
        {"total", 18446744073709551615ull, store::NoValue{}},
        {"total", "7", store::NoValue{}},
        {"total", nullptr, store::NoValue{}},
        {"system", 2, true},
        {"system", 0, false},
        {"system", true, true},
        {"system", "yes", store::NoValue{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attribute << " = " << c.value.dump());
        auto folder = makeFolder(account, "F");
        // Both attributes start without a value, so a skipped write still reads as NoValue and an
        // accepted one is a real change.
        folder->setTotal(std::nullopt);
        folder->setSystem(std::nullopt);
        LogCapture log;
        const bool wrote = ZPMailUpdater::updateNumberPropertyWithName(c.attribute, folder, c.value);
        EXPECT_EQ(folder->value(c.attribute), c.expected);
        EXPECT_EQ(wrote, store::hasValue(c.expected));
        // The log line and the result must be opposites: a line for each skipped value and none
        // for a written one.
        EXPECT_EQ(log.text().find("Skip updating NSManagedObject's NSNumber property") == std::string::npos,
                  wrote);
        account->removeFoldersObject(folder);
    }
    auto message = makeMessage(inbox, "m");
    // msgType is unsigned, so a negative number has no place in it and is refused; 9 is stored as
    // 9u.
    EXPECT_FALSE(ZPMailUpdater::updateNumberPropertyWithName("msgType", message, -1));
    EXPECT_TRUE(ZPMailUpdater::updateNumberPropertyWithName("msgType", message, 9));
    EXPECT_EQ(message->msgType(), 9u);
}

TEST_F(PropertyUpdates, EqualValuesAreNotWritten) {
    inbox->setTotal(std::int64_t(3));
    inbox->setSystem(true);
    auto message = makeMessage(inbox, "m");
    message->setReceived(12.0);
    message->setSubject(std::string("Same"));
    save();
    // The comparison comes after the conversion: 3.0 equals the stored integer 3, 1 equals true
    // and the integer 12 equals 12.0. Each call returns false because nothing was written, not
    // because the value was refused.
    EXPECT_FALSE(ZPMailUpdater::updateNumberPropertyWithName("total", inbox, 3.0));
    EXPECT_FALSE(ZPMailUpdater::updateNumberPropertyWithName("system", inbox, 1));
    EXPECT_FALSE(ZPMailUpdater::updateNumberPropertyWithName("received", message, 12));
    EXPECT_FALSE(ZPMailUpdater::updateStringPropertyWithName("subject", message, "Same"));
    EXPECT_FALSE(ZPMailUpdater::updateBoolPropertyWithName("isRead", message, false));  // no value reads NO
    EXPECT_FALSE(context->hasChanges());
    // An empty string is a value like any other: it differs from "Same" and is written.
    EXPECT_TRUE(ZPMailUpdater::updateStringPropertyWithName("subject", message, ""));
    EXPECT_TRUE(ZPMailUpdater::updateBoolPropertyWithName("isRead", message, true));
    EXPECT_TRUE(context->hasChanges());
}

TEST_F(PropertyUpdates, RowFormsReadOnlyColumnsTheMapNames) {
    auto message = makeMessage(inbox, "m");
    message->setSubject(std::string("Kept"));
    // Only snippet and flags have a column here; subject is left out on purpose.
    const json meta = {{"snippet", 0}, {"flags", 1}};
    // The first cell is a JSON object with the members subject and snippet, the second the number
    // 99.
    const json row = {{{"subject", "From member"}, {"snippet", "Own"}}, 99};
    // The row does contain a subject, inside its first cell, but the map names no such column, so
    // nothing is read and the old subject stays.
    EXPECT_FALSE(ZPMailUpdater::updateStringPropertyWithName("subject", message, row, meta, "subject"));
    EXPECT_TRUE(ZPMailUpdater::updateStringPropertyWithName("snippet", message, row, meta, "snippet"));
    EXPECT_EQ(message->snippet(), "Own");
    // The last argument names the member to take from the cell, so the subject can come out of the
    // snippet column.
    EXPECT_TRUE(
        ZPMailUpdater::updateStringPropertyWithName("subject", message, row, meta, "snippet", "subject"));
    EXPECT_EQ(message->subject(), "From member");
    // A bit number beyond 31 is refused rather than shifted out of range.
    EXPECT_FALSE(ZPMailUpdater::updateFlagPropertyWithName("isRead", message, row, meta, "flags",
                                                           {{"isRead", 40}}, "isRead"));
    // The refusal leaves the flag without a value; it does not write false.
    EXPECT_EQ(message->isRead(), std::nullopt);
}

}  // namespace
}  // namespace pellam::test
