/*
 * Reads the time stamp out of compose ids, orders ids by it, and makes attachment records that
 * carry such an id. Sorting uses the same parser as stamping, so an id without a readable number
 * counts as 1970 in both and is not rejected. Only the making of a record enters a store context.
 */
#include "MailProcessing/ZPAttachmentFetcher.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPMessage.h"
#include "platform/store/Context.h"

namespace pellam::mailprocessing {

namespace {

// A leading decimal number (blanks skipped, a sign allowed); 0 when there
// is none or it is not finite.
double leadingNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // The sign is taken here because from_chars accepts no leading plus.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // from_chars would also accept "inf", "nan" or a further minus, so a digit or a point must
    // follow: "+-5" gives 0, not -5.
    if (i >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) return 0;
    double value = 0;
    auto [end, error] =
        std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    (void)end;
    // Text after the number is ignored, so "12abc" gives 12, while "1e999" is out of range and
    // gives 0.
    if (error != std::errc() || !std::isfinite(value)) return 0;
    return negative ? -value : value;
}

}  // namespace

std::chrono::system_clock::time_point ZPAttachmentFetcher::timestampFromComposeId(
    const std::string& composeId) {
    // The last underscore counts, as the name may hold others: "my_file_20.5" gives 20.5 seconds.
    const auto separator = composeId.rfind('_');
    const double seconds =
        separator == std::string::npos ? 0 : leadingNumber(composeId.substr(separator + 1));
    // Within what the clock can hold (about 292 years either side of 1970).
    const double bounded = std::clamp(seconds, -9.0e9, 9.0e9);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(bounded)));
}

std::vector<std::string> ZPAttachmentFetcher::sortedAttachmentComposeIdsFromArray(
    std::vector<std::string> composeIds) {
    std::vector<std::pair<std::chrono::system_clock::time_point, std::string>> stamped;
    stamped.reserve(composeIds.size());
    // std::move is only a cast here; the string is moved out inside emplace_back, after its stamp
    // has been computed.
    for (auto& id : composeIds) stamped.emplace_back(timestampFromComposeId(id), std::move(id));
    // Only the stamps are compared: "a_20", "b_3", "c" become "c", "b_3", "a_20", since "c" counts
    // as 0.
    std::stable_sort(stamped.begin(), stamped.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> sorted;
    sorted.reserve(stamped.size());
    for (auto& [stamp, id] : stamped) sorted.push_back(std::move(id));
    return sorted;
}

std::shared_ptr<ZPAttachment> ZPAttachmentFetcher::newAttachmentForMessage(
    const std::shared_ptr<ZPMessage>& message, const std::string& composeId, const std::string& filename) {
    if (!message) return nullptr;
    auto context = message->managedObjectContext();
    auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(context);
    if (!attachment) return nullptr;
    // The record lives in the message's context, so its fields are set there; waiting keeps the
    // captured references alive and hands the caller a filled record.
    context->performAndWait([&] {
        attachment->setMessage(message);
        attachment->setComposeId(composeId);
        attachment->setName(filename);
    });
    return attachment;
}

}  // namespace pellam::mailprocessing
