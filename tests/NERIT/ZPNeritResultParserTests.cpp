/*
 * Checks two things: how values are percent-encoded for a URL, and how error codes, ids and lists
 * are read out of a parsed JSON reply. The first tests feed hand-built replies to the readers,
 * where an absent or misshapen part must come back as JSON null, or as 0 for the error code. The
 * fixture near the end sends calls through the test service and hands the live replies to the same
 * readers. There the calls depend on each other: the Inbox check yields the message id that the
 * later fetch and move are made with.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "NERIT/ZPNeritResultParser.h"
#include "NERIT/ZPURLParameterEncoder.h"
#include "support/NeritTestSupport.h"

namespace pellam::nerit {
namespace {

using nlohmann::json;
using P = ZPNeritResultParser;

// Absent input stays absent and an empty string stays empty, so the two must not be merged. A
// percent sign is encoded like other reserved bytes, so "%40B" becomes "%2540B": encoding twice
// changes the value. Text outside ASCII goes byte by byte, so the two UTF-8 bytes C3 A9 give
// "%C3%A9".
TEST(ZPURLParameterEncoder, EncodesEveryByteButTheUnreservedOnes) {
    struct Case {
        std::optional<std::string> in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", ""},
        {R"({"fid":"Inbox"})", "%7B%22fid%22%3A%22Inbox%22%7D"},
        {"\"a b~c\"", "%22a%20b~c%22"},
        {"%40B%40Bulk", "%2540B%2540Bulk"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"Az09-_.~", "Az09-_.~"},
        {"\xC3\xA9", "%C3%A9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZPURLParameterEncoder::encodeURLParameter(c.in), c.out) << c.in.value_or("<none>");
    }
}

TEST(ZPNeritResultParser, ErrorCodeReadsEveryNumberFormAndAbsenceAsZero) {
    struct Case {
        json reply;
        int code;
    };
    // In nlohmann's brace syntax a list made up of pairs that start with a string becomes an
    // object, so {{"errorCode", 401}} is {"errorCode":401}. Text is parsed as a number, so "550"
    // reads as 550, while "abc" holds none and reads as 0, like a missing or null code.
    const Case cases[] = {
        {nullptr, 0},
        {json::object(), 0},
        {{{"errorCode", 0}}, 0},
        {{{"errorCode", 401}}, 401},
        {{{"errorCode", -10000}, {"errorString", "HTTP_404"}}, -10000},
        {{{"errorCode", 2.0}}, 2},
        {{{"errorCode", "550"}}, 550},
        {{{"errorCode", nullptr}}, 0},
        {json::array({1, 2}), 0},
        {{{"errorCode", "abc"}}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(P::errorCodeForResult(c.reply), c.code) << c.reply.dump();
        // The two readers must agree: a reply has an error exactly when its code is not 0,
        // negative codes included.
        EXPECT_EQ(P::resultHasError(c.reply), c.code != 0) << c.reply.dump();
    }
}

// Codes that would wrap or round to zero must still read as a failure.
TEST(ZPNeritResultParser, ErrorCodeOutsideAnIntOrBelowOneStaysAnError) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    struct Case {
        json code;
        int read;
    };
    // Values outside the int range are clamped to the nearest end. Plain narrowing would keep the
    // low 32 bits, which are all zero for 2^32, and the failure would read as success. Fractions
    // between -1 and 1 move away from zero, so 0.3 gives 1 and -0.3 gives -1, where truncation
    // would give 0. Negative zero equals zero and stays 0.
    const Case cases[] = {
        {json(std::int64_t{1} << 32), kMax},
        {json(-(std::int64_t{1} << 32)), kMin},
        {json(std::uint64_t{18446744073709551615ull}), kMax},
        {json(1e300), kMax},
        {json(-1e300), kMin},
        {json(0.3), 1},
        {json(-0.3), -1},
        {json(-0.0), 0},
        {json("4294967296"), kMax},
        {json("-99999999999999999999"), kMin},
        {json(std::numeric_limits<double>::infinity()), kMax},
    };
    // The library dumps infinity as null, so a failure of the last case is labelled "null".
    for (const auto& c : cases)
        EXPECT_EQ(P::errorCodeForResult({{"errorCode", c.code}}), c.read) << c.code.dump();
}

TEST(ZPNeritResultParser, NestedPathWinsAndFlatPathIsTheFallback) {
    // Both places hold every member under test, with differing values, so a result shows which
    // path was taken.
    const json both = {{"data",
                        {{"msgList",
                          {{"mids", {"nested"}},
                           {"minfos", "nested"},
                           {"flagBits", "nested"},
                           {"folder", {{"meta", {{"fid", 0}}}, {"info", {"nested"}}}}}},
                         {"mids", {"flat"}},
                         {"minfos", "flat"},
                         {"flagBits", "flat"},
                         {"folder", {{"meta", {{"fid", 0}}}, {"info", {"flat"}}}}}}};
    const json flat = {{"data",
                        {{"mids", {"flat"}},
                         {"minfos", "flat"},
                         {"flagBits", "flat"},
                         {"folder", {{"meta", {{"fid", 0}}}, {"info", {"flat"}}}}}}};
    // An empty msgList still counts as "nothing there" for each member.
    const json emptyNested = {{"data", {{"msgList", json::object()}, {"mids", {"flat"}}}}};

    EXPECT_EQ(P::midsFromResult(both), json({"nested"}));
    EXPECT_EQ(P::minfosFromResult(both), "nested");
    EXPECT_EQ(P::flagBitsFromResult(both), "nested");
    // The folder id takes two steps: the folder is found by the same nested-first rule, then its
    // "fid" column number, here 0, picks the entry of "info".
    EXPECT_EQ(P::folderIDFromResult(both), "nested");
    EXPECT_EQ(P::midsFromResult(flat), json({"flat"}));
    EXPECT_EQ(P::minfosFromResult(flat), "flat");
    EXPECT_EQ(P::flagBitsFromResult(flat), "flat");
    EXPECT_EQ(P::folderIDFromResult(flat), "flat");
    EXPECT_EQ(P::midsFromResult(emptyNested), json({"flat"}));
}

// "meta" maps a column name to its position in the "info" row. With fname at 0 and fid at 1, the
// row ["Inbox name", "Inbox"] gives "Inbox". Position 3 in a row of three is out of range, since
// the last valid one is 2, and reads as null, as does a row that is empty, absent or not an array.
TEST(ZPNeritResultParser, FolderIdFollowsTheColumnMapAndStaysInsideTheRow) {
    struct Case {
        json folder;
        json fid;
    };
    const Case cases[] = {
        {{{"meta", {{"fname", 0}, {"fid", 1}}}, {"info", {"Inbox name", "Inbox"}}}, "Inbox"},
        {{{"meta", {{"fname", 1}}}, {"info", {"first column", "x"}}}, "first column"},  // no "fid": column 0
        {{{"meta", {{"fid", 3}}}, {"info", {"a", "b", "c"}}}, nullptr},                 // past the row's end
        {{{"meta", {{"fid", 0}}}, {"info", json::array()}}, nullptr},
        {{{"meta", {{"fid", 0}}}}, nullptr},
        {{{"meta", {{"fid", 0}}}, {"info", "not a row"}}, nullptr},
    };
    for (const auto& c : cases) {
        const json reply = {{"errorCode", 0}, {"data", {{"folder", c.folder}}}};
        EXPECT_EQ(P::folderIDFromResult(reply), c.fid) << c.folder.dump();
    }
}

// The last two replies have the right key with the wrong type behind it. A reader has to check the
// type at each level before going deeper, because looking up a key in a JSON string or number
// throws.
TEST(ZPNeritResultParser, AbsentOrShapelessRepliesReadAsNothing) {
    for (const json& reply :
         {json(), json("text"), json::array(), json{{"data", "text"}}, json{{"data", {{"msgList", 5}}}}}) {
        EXPECT_TRUE(P::folderFromResult(reply).is_null()) << reply.dump();
        EXPECT_TRUE(P::folderIDFromResult(reply).is_null()) << reply.dump();
        EXPECT_TRUE(P::folderListFromResult(reply).is_null()) << reply.dump();
        EXPECT_TRUE(P::midsFromResult(reply).is_null()) << reply.dump();
        EXPECT_TRUE(P::minfosFromResult(reply).is_null()) << reply.dump();
        EXPECT_TRUE(P::flagBitsFromResult(reply).is_null()) << reply.dump();
        EXPECT_TRUE(P::messagesFromResult(reply).is_null()) << reply.dump();
        EXPECT_TRUE(P::midFromResult(reply).is_null()) << reply.dump();
        EXPECT_TRUE(P::immutableMidFromResult(reply).is_null()) << reply.dump();
        EXPECT_TRUE(P::moveMessageNewMidsFromResult(reply).is_null()) << reply.dump();
    }
}

// The readers on what the service really answers.
class ZPNeritResultParserOnService : public test::NeritServiceTest {
  protected:
    // Asks for the Inbox with a number proposed for each flag name; the reply's own flag table
    // says which numbers really apply.
    json checkInbox() {
        const json params = {
            {"fid", "Inbox"},
            {"flagBits",
             {{"isReplied", 0}, {"isFlagged", 1}, {"isRead", 2}, {"isForwarded", 3}, {"hasAttachment", 4}}},
            {"addSnippet", true},
            {"fetchMsgBody", true},
            {"startMid", 0},
            {"numMid", 11},
            {"startInfo", 0},
            {"numInfo", 10},
            {"fetchAllSnippets", 1},
            {"state", json::object()}};
        return invoke("CheckMail", params).reply;
    }
};

TEST_F(ZPNeritResultParserOnService, CheckMailReplyGivesFolderListFolderTableMidsInfosAndFlagBits) {
    const json reply = checkInbox();
    ASSERT_FALSE(P::resultHasError(reply)) << reply.dump();
    EXPECT_EQ(P::folderIDFromResult(reply), "Inbox");
    EXPECT_TRUE(P::folderListFromResult(reply).contains("folders"));
    // The bit the client asked for, or the one a service that picks its own names.
    EXPECT_EQ(P::flagBitsFromResult(reply)["isRead"], service_->rules().serviceFlagBits ? 7 : 2);
    const json minfos = P::minfosFromResult(reply);
    ASSERT_TRUE(minfos.contains("meta"));
    EXPECT_EQ(minfos["minfo"]["new"].size(), 3u);  // the fixture's three Inbox messages
    EXPECT_TRUE(P::midsFromResult(reply).is_array());
}

TEST_F(ZPNeritResultParserOnService, MessageMoveAndSaveRepliesGiveTheirIds) {
    const json check = checkInbox();
    const json minfos = P::minfosFromResult(check);
    // Message infos are rows without keys, so the id's position has to come from "meta" first.
    const auto midColumn = minfos["meta"]["mid"].get<std::size_t>();
    const std::string mid = minfos["minfo"]["new"][0][midColumn];

    const json message = invoke("GetMessage", {{"fid", "Inbox"}, {"mid", mid}}).reply;
    ASSERT_FALSE(P::resultHasError(message)) << message.dump();
    ASSERT_TRUE(P::messagesFromResult(message).is_array());
    EXPECT_EQ(P::messagesFromResult(message)[0]["mid"], mid);

    // The fetch above takes a single id, but a move takes a list, hence the braces around mid.
    const json move = invoke("MoveMessage", {{"fid", "Inbox"}, {"newFid", "Receipts"}, {"mid", {mid}}}).reply;
    ASSERT_FALSE(P::resultHasError(move)) << move.dump();
    EXPECT_EQ(P::moveMessageMidsFromResult(move), json({mid}));
    const json newMids = P::moveMessageNewMidsFromResult(move);
    ASSERT_EQ(newMids.size(), 1u);
    // A move gives the message a new id, so the old one must not be used for it afterwards. That
    // is also why the fetch by the old id comes before the move.
    EXPECT_NE(newMids[0], mid);

    // The empty recipient list is spelled json::array() because bare braces would become null.
    const json save = invoke("SaveMessage", {{"type", "s"},
                                             {"oldMid", "0123456789abcdef0123456789abcdef"},
                                             {"message",
                                              {{"from", {{"email", kEmail}, {"name", ""}}},
                                               {"to", json::array()},
                                               {"subject", "draft"},
                                               {"simplebody", {{"text", "hi"}, {"html", "hi"}}}}}})
                          .reply;
    ASSERT_FALSE(P::resultHasError(save)) << save.dump();
    EXPECT_TRUE(P::midFromResult(save).is_string());
    EXPECT_TRUE(P::immutableMidFromResult(save).is_string());
}

}  // namespace
}  // namespace pellam::nerit
