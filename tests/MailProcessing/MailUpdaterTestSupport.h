// A fresh store with one account and its Inbox, and builders for the
// service's reply tables, for the mail updater's tests.
#pragma once

#include <nlohmann/json.hpp>

#include "DataModel/RecordsTestSupport.h"
#include "MailProcessing/ZPMailUpdater.h"
#include "support/LogCapture.h"

namespace pellam::test {

using mailprocessing::ZPMailUpdater;
using nlohmann::json;

// Maps each column name to its index in a folder row, so a row's total is its element 3.
inline const json kFolderMeta = {{"fid", 0},   {"fname", 1},  {"size", 2},
                                 {"total", 3}, {"unread", 4}, {"core", 5}};
// messageRow fills its array by these indexes; a change to one needs the same change in the other.
inline const json kMessageMeta = {{"mid", 0},          {"imid", 1},    {"xapparentlyto", 2}, {"fromEmail", 3},
                                  {"fromName", 4},     {"toEmail", 5}, {"sourceFolder", 6},  {"subject", 7},
                                  {"receivedDate", 8}, {"flags", 9},   {"snippet", 10},      {"message", 11}};
// Bit positions, not masks: flags 5 (1 + 4) sets isReplied and isRead.
inline const json kFlagBits = {
    {"isReplied", 0}, {"isFlagged", 1}, {"isRead", 2}, {"isForwarded", 3}, {"hasAttachment", 4}};

// A message row in kMessageMeta's columns; `flags` and `subject` vary most.
inline json messageRow(const std::string& mid, const std::string& subject = "Hello", unsigned flags = 0) {
    // The doubled braces make column 10 an object with the key snippet, not an array. The last
    // column, message, is null.
    return json::array({mid,
                        "i-" + mid,
                        "me@x",
                        "from@x",
                        "From",
                        "to@x",
                        "Inbox",
                        subject,
                        1700000000.5,
                        flags,
                        {{"snippet", "snip"}},
                        nullptr});
}

inline json minfos(json newRows, json modRows = json::array(), json delIDs = json::array()) {
    // newRows is a list of rows, so even a single message is passed as
    // json::array({messageRow("m1")}). Left-out lists are sent as empty arrays, so all three keys
    // are present.
    return {
        {"meta", kMessageMeta},
        {"minfo", {{"new", std::move(newRows)}, {"mod", std::move(modRows)}, {"del", std::move(delIDs)}}}};
}

class MailUpdaterTest : public RecordsTest {
  protected:
    MailUpdaterTest() {
        context = mainContext();
        account = makeAccount(context, "alex@pellam.test");
        inbox = makeFolder(account, "Inbox");
    }

    // Saves, so that what a step changes shows in hasChanges.
    void save() { ASSERT_TRUE(context->save()); }

    // Sorted, so a comparison does not depend on the order in which the folder yields its
    // messages. A message without a mid still counts, as "?".
    std::vector<std::string> midsIn(const std::shared_ptr<ZPFolder>& folder) {
        std::vector<std::string> mids;
        for (const auto& m : folder->messages()) mids.push_back(m->mid().value_or("?"));
        std::sort(mids.begin(), mids.end());
        return mids;
    }

    // Declared before the records, so that it is destroyed after them.
    ContextPtr context;
    std::shared_ptr<ZPAccount> account;
    std::shared_ptr<ZPFolder> inbox;
};

}  // namespace pellam::test
