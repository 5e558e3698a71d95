/*
 * Sends files through the uploader to the test service and checks what the service stored: name,
 * type and bytes. upload() turns the callback into a returned outcome, and stored() uses the id in
 * the reply to look the file up in the service's mailbox. The remaining tests fix what counts as
 * failure: a broken connection or absent cookies do, an HTTP error status does not.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <future>

#include "MailProcessing/OutboxTestSupport.h"
#include "MailProcessing/ZPAttachmentUploader.h"

namespace pellam::test {
namespace {

using mailprocessing::ZPAttachmentUploader;
using testservice::Fault;

struct UploadOutcome {
    bool success = false;
    std::optional<std::string> response;
};

class AttachmentUploaderTest : public OutboxServiceTest {
  protected:
    UploadOutcome upload(const std::string& bytes, const std::string& filename) {
        std::promise<UploadOutcome> done;
        // The test keeps no handle on the uploader once the call returns, so the upload has to run
        // to its callback without one.
        ZPAttachmentUploader::create()->uploadAttachmentData(
            Bytes(bytes.begin(), bytes.end()), service_->clientConfiguration().mailBaseUrl, filename,
            [&](bool success, const std::optional<std::string>& response) {
                done.set_value({success, response});
            });
        auto future = done.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    }

    // The upload the service stored under the id of a reply.
    std::optional<testservice::Upload> stored(const std::string& reply) {
        const auto begin = reply.find("<id>"), end = reply.find("</id>");
        if (begin == std::string::npos || end == std::string::npos) return std::nullopt;
        // The 4 is the length of "<id>": in "<id>42</id>" the tags start at 0 and 6, so two
        // characters from position 4 give "42".
        const std::string id = reply.substr(begin + 4, end - begin - 4);
        // The entry is copied out, so the checks can use it after the mailbox access has ended.
        // The return type is spelled out because the two returns differ in type.
        return service_->withMailbox([&](testservice::Mailbox& m) -> std::optional<testservice::Upload> {
            auto& uploads = m.account(kEmail)->uploads;
            auto it = uploads.find(id);
            if (it == uploads.end()) return std::nullopt;
            return it->second;
        });
    }
};

TEST_F(AttachmentUploaderTest, TheServiceStoresTheFileUnderTheNameAndTypeSent) {
    // Data that holds what a boundary taken from the clock would look like
    // must come through whole.
    const std::string clockBoundary = "boundary-" + std::to_string(std::time(nullptr));
    struct Case {
        std::string filename, data, expectedName, expectedType;
    };
    // The type follows the extension whatever its case, and a name without one is sent as
    // application/octet-stream. In the last name the quote becomes %22 and the line break %0D%0A,
    // so the rest stays inside the quoted value.
    const Case cases[] = {
        {"photo.JPG", "\x89PNG bytes", "photo.JPG", "image/jpeg"},
        {"notes", "plain", "notes", "application/octet-stream"},
        {"empty.txt", "", "empty.txt", "text/plain"},
        {"tricky.pdf",
         "\r\n--" + clockBoundary + "\r\nContent-Disposition: x\r\n\r\n--" + clockBoundary + "--\r\n",
         "tricky.pdf", "application/pdf"},
        // A name cannot end the header line or its quoted value.
        {"a\"b\r\nX-Evil: 1.txt", "x", "a%22b%0D%0AX-Evil: 1.txt", "text/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        const auto outcome = upload(c.data, c.filename);
        ASSERT_TRUE(outcome.success);
        ASSERT_TRUE(outcome.response);
        const auto file = stored(*outcome.response);
        ASSERT_TRUE(file) << *outcome.response;
        EXPECT_EQ(file->name, c.expectedName);
        EXPECT_EQ(file->contentType, c.expectedType);
        // The whole content is compared, so data cut short at something that looks like a boundary
        // would fail here.
        EXPECT_EQ(file->data, c.data);
    }
    const auto requests = service_->requests("upload");
    // One request for each file, so requests[0] below belongs to the first case.
    ASSERT_EQ(requests.size(), std::size(cases));
    const auto cookies = sessionCookies();
    EXPECT_EQ(requests[0].headers.at("cookie"), "Q=" + cookies->q + ";T=" + cookies->t);
    EXPECT_EQ(requests[0].target, "/zp/upload");
}

// `success` says that a reply arrived, not that the file was stored. A caller has to look for the
// id in the response as well.
TEST_F(AttachmentUploaderTest, OnlyATransportFailureIsAFailure) {
    service_->injectFault("upload", Fault::dropConnection());
    EXPECT_FALSE(upload("x", "a.txt").success);

    // An HTTP error is the caller's to judge: it finds no id in the text.
    service_->injectFault("upload", Fault::httpStatus(500));
    const auto served = upload("x", "a.txt");
    EXPECT_TRUE(served.success);
    ASSERT_TRUE(served.response);
    EXPECT_EQ(served.response->find("<id>"), std::string::npos);
}

// The upload is refused before any request goes out, and the callback still reports the failure.
TEST_F(AttachmentUploaderTest, WithoutCookiesNothingIsSent) {
    setSessionCookies(std::nullopt);
    EXPECT_FALSE(upload("x", "a.txt").success);
    EXPECT_EQ(service_->requestCount("upload"), 0u);
}

}  // namespace
}  // namespace pellam::test
