/*
 * Checks how compose ids are ordered by the time stamp after their last underscore, and how a new
 * attachment record is tied to its message, name and context.
 */
#include "MailProcessing/ZPAttachmentFetcher.h"
#include "MailUpdaterTestSupport.h"

namespace pellam::test {
namespace {

using mailprocessing::ZPAttachmentFetcher;

TEST(AttachmentComposeIds, SortByTimeStampAsANumberOldestFirst) {
    struct Case {
        std::vector<std::string> in, out;
    };
    // Stamps compare as numbers: 9.5 comes before 10, though "10" sorts first as text. An id
    // without a readable stamp goes to the front, "h_1e1" counts as 10, and "file_name_20" uses
    // just its 20. Equal stamps keep their input order.
    const Case cases[] = {
        {{"a_10", "b_9.5", "c_100"}, {"b_9.5", "a_10", "c_100"}},
        {{"x_5", "nostamp", "y_1"}, {"nostamp", "y_1", "x_5"}},
        {{"file_name_20", "f_ 3", "g_abc", "h_1e1"}, {"g_abc", "f_ 3", "h_1e1", "file_name_20"}},
        {{"a_1", "b_1"}, {"a_1", "b_1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZPAttachmentFetcher::sortedAttachmentComposeIdsFromArray(c.in), c.out);
    using namespace std::chrono;
    // The stamp is in seconds with a fraction: 1.5 becomes 1500 ms after the epoch. An absent
    // number gives the epoch itself.
    EXPECT_EQ(ZPAttachmentFetcher::timestampFromComposeId("p_1.5"),
              system_clock::time_point(milliseconds(1500)));
    EXPECT_EQ(ZPAttachmentFetcher::timestampFromComposeId("p_"), system_clock::time_point());
}

class NewAttachment : public MailUpdaterTest {};

TEST_F(NewAttachment, BelongsToTheMessageWithComposeIDAndName) {
    auto message = makeMessage(inbox, "m");
    auto a = ZPAttachmentFetcher::newAttachmentForMessage(message, "doc_12", "doc.pdf");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->message(), message);
    EXPECT_EQ(a->composeId(), "doc_12");
    EXPECT_EQ(a->name(), "doc.pdf");
    EXPECT_EQ(a->managedObjectContext(), context);
    EXPECT_EQ(message->attachments(), std::vector<std::shared_ptr<ZPAttachment>>{a});
}

}  // namespace
}  // namespace pellam::test
