/*
 * Tests how a file's type is decided from a declared MIME type and a file name, either of which
 * may be absent. One test covers the choice of a MIME type, the other the question whether
 * something is an image.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Common/ZPAttachmentUtilities.h"
#include "Common/ZPFileExtensionMimeTypeMap.h"
#include "Common/ZPImagePathExtensionValidator.h"

using namespace pellam;

namespace {

// A missing, empty or generic binary type gives way to the extension, matched without regard to
// case; if that is unknown too, the result is application/octet-stream. A specific given type is
// kept, even for an unknown extension.
TEST(MimeTypeMap, GivenTypeOrExtensionOrGenericBinary) {
    struct Case {
        const char* filename;
        std::optional<std::string> given;
        const char* expected;
    };
    const Case cases[] = {
        {"PHOTO.JPG", std::nullopt, "image/jpeg"},
        {"photo.jpeg", "", "image/jpeg"},
        {"scan.tiff", "application/octet-stream", "image/tiff"},
        {"letter.docx", std::nullopt,
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"archive.tar.PDF", std::nullopt, "application/pdf"},  // the last piece decides
        {"data.xyz", "application/octet-stream", "application/octet-stream"},
        {"data.xyz", "application/x-thing", "application/x-thing"},
        {"README", "", "application/octet-stream"},
        {"txt", std::nullopt, "text/plain"},  // no dot: the whole name is looked up
        {"trailing.", std::nullopt, "application/octet-stream"},
        {"image.png", "text/html", "text/html"},  // a real given type wins
    };
    const ZPFileExtensionMimeTypeMap map;
    for (const auto& c : cases) {
        EXPECT_EQ(map.mimeTypeFromFilename(c.filename, c.given), c.expected) << c.filename;
    }
}

TEST(ImageTypes, ExtensionValidatorAndAttachmentTest) {
    EXPECT_TRUE(ZPImagePathExtensionValidator::isValidImagePathExtentionOf("TIF"));
    EXPECT_FALSE(ZPImagePathExtensionValidator::isValidImagePathExtentionOf("pdf"));
    EXPECT_TRUE(ZPImagePathExtensionValidator::filenameHasValidImagePathExtension("dir.d/icon.Ico"));
    // A bare "png" has no dot and so no extension here, whereas the MIME map above looks up the
    // whole name. In the next line the dot belongs to a folder.
    EXPECT_FALSE(ZPImagePathExtensionValidator::filenameHasValidImagePathExtension("png"));
    EXPECT_FALSE(ZPImagePathExtensionValidator::filenameHasValidImagePathExtension("png.d/notes"));

    struct Case {
        std::optional<std::string> mimeType;
        std::optional<std::string> name;
        bool image;
    };
    // Either an image type or an image extension is enough: the first row passes by its type
    // despite the pdf name, the second by its name. "text/image/x" shows that "image" must be the
    // leading part of the type, not just occur in it.
    const Case cases[] = {
        {"IMAGE/PNG", "report.pdf", true},   {"application/octet-stream", "holiday.JPEG", true},
        {std::nullopt, "drawing.xbm", true}, {"application/pdf", "report.pdf", false},
        {"text/plain", std::nullopt, false}, {"text/image/x", "noextension", false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZPAttachmentUtilities::isImageType(c.mimeType, c.name), c.image)
            << c.mimeType.value_or("(none)") << " " << c.name.value_or("(none)");
    }
}

}  // namespace
