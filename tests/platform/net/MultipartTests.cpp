/*
 * Checks the multipart body builder through what it returns: the boundary, the content type and
 * the exact bytes. Two tests pass their own boundary generator to make the output predictable; the
 * last leaves it out and exercises the default one.
 */
#include <gtest/gtest.h>

#include "platform/net/Multipart.h"

namespace pellam::net {
namespace {

std::string text(const Bytes& b) {
    return {b.begin(), b.end()};
}
Bytes bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(Multipart, ABoundaryFoundInThePartsIsDrawnAgain) {
    struct Case {
        const char* what;
        MultipartPart part;
    };
    const Case cases[] = {
        {"in the data", MultipartPart{"file", "a.txt", "text/plain", bytes("xx\r\n--first-boundary\r\nyy")}},
        {"in the file name", MultipartPart{"file", "first-boundary.txt", "text/plain", bytes("data")}},
        {"in the field name", MultipartPart{"first-boundary", std::nullopt, "", bytes("data")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the first draw collides with the part, so ending on second-boundary shows that the
        // draw was repeated.
        int draws = 0;
        const auto body =
            makeMultipartBody({c.part}, [&] { return ++draws == 1 ? "first-boundary" : "second-boundary"; });
        EXPECT_EQ(body.boundary, "second-boundary");
        EXPECT_EQ(body.contentType, "multipart/form-data; boundary=second-boundary");
    }
}

TEST(Multipart, BodyLayout) {
    const auto body = makeMultipartBody(
        {MultipartPart{"field", std::nullopt, "", bytes("value")},
         MultipartPart{"file", "empty.bin", "application/octet-stream\r\nX-Injected: 1", {}}},
        [] { return std::string("B"); });
    // An empty content type yields no Content-Type line. CR and LF inside a type are dropped, so
    // X-Injected stays on that line instead of becoming a header. Empty data leaves three CRLFs in
    // a row: header end, blank line, part end.
    EXPECT_EQ(text(body.bytes),
              "--B\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"empty.bin\"\r\n"
              "Content-Type: application/octet-streamX-Injected: 1\r\n\r\n\r\n"
              "--B--\r\n");
}

TEST(Multipart, RandomBoundariesDiffer) {
    const std::vector<MultipartPart> parts{MultipartPart{"file", "a", "", bytes("x")}};
    EXPECT_NE(makeMultipartBody(parts).boundary, makeMultipartBody(parts).boundary);
}

}  // namespace
}  // namespace pellam::net
