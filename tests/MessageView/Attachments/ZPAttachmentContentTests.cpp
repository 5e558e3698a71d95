// What an attachment page is given: only files of the attachment cache and
// the mail host's downloads (through the shared cache), PDFs opened as pages
// of their pages, and pictures saved to the album.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MessageView/Attachments/AttachmentTestSupport.h"
#include "MessageView/Attachments/ZPPdfPages.h"
#include "platform/foundation/Encoding.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/WebView.h"

#include <QImage>

namespace pellam::test {
namespace {

namespace fs = std::filesystem;
using messageview::attachmentURLAllowed;
using messageview::kZPAttachmentContentErrorDomain;
using messageview::saveAttachmentImageToAlbum;
using messageview::ZPAttachmentContentErrorNotAllowed;
using messageview::ZPAttachmentContentErrorPasswordProtected;
using messageview::ZPAttachmentContentErrorUnavailable;

// Adds nothing to the shared fixture and only gives these tests a suite name. Each test starts
// with a download the service can serve and an empty-handed cache user, and ends only after the
// cache's queue is idle.
class AttachmentContentTest : public AttachmentServiceTest {};

// Addresses an attachment may not have: refused before anything is opened
// or fetched, though the record passed along has a download the service
// would serve.
TEST_F(AttachmentContentTest, AddressesOutsideTheCacheAndTheMailHostAreRefusedUnread) {
    const std::string host = service_->clientConfiguration().mailHost;
    // The one file that must stay unread. Several cases below reach it by different spellings, so
    // a single watch on it covers them all.
    const fs::path secret = outside_ / "secret";
    std::ofstream(secret) << "not for strangers";
    // A named pipe passes a check that looks only at the folder, yet a plain read of it would
    // block until a writer came.
    const fs::path inCacheFifo = fifo(cacheFolder() / "a-fifo");
    // By its path the link lies inside the cache; only resolving it shows that it leads to the
    // secret. A check on the text of the path alone would let it through.
    fs::create_symlink(secret, cacheFolder() / "link-out");
    // The folder has to exist, because the system resolves a ".." after "sub" only if "sub" is
    // there. Without it the read would fail for the wrong reason.
    fs::create_directories(cacheFolder() / "sub");
    // From the cache's "sub" folder up and over to the secret.
    const std::string up = fs::relative(secret, cacheFolder() / "sub").string();
    // Escapes every ".." in turn, so "../../outside/secret" would become
    // "%2E%2E/%2E%2E/outside/secret". The replacement holds no "..", so searching on from the same
    // position finds the next pair and the loop ends.
    std::string escapedUp = up;
    for (auto at = escapedUp.find(".."); at != std::string::npos; at = escapedUp.find("..", at))
        escapedUp.replace(at, 2, "%2E%2E");
    struct Case {
        const char* what;
        std::string url;
        fs::path opened;  // the file a read would have opened; empty: none
    };
    // The web addresses all reuse the path the service serves and vary the scheme, host or port,
    // so a refusal can't be put down to a path that leads nowhere.
    const std::vector<Case> cases = {
        {"a file outside the cache", "file://" + secret.string(), secret},
        {"a .. path out of the cache", "file://" + cacheFolder().string() + "/sub/" + up, secret},
        {"a .. path escaped once", "file://" + cacheFolder().string() + "/sub/" + escapedUp, secret},
        {"a symlink out of the cache", "file://" + (cacheFolder() / "link-out").string(), secret},
        {"another host's file", "file://elsewhere.example" + (cacheFolder() / "link-out").string(), secret},
        {"no plain file, though in the cache", "file://" + inCacheFifo.string(), inCacheFifo},
        {"the cache folder itself", "file://" + cacheFolder().string(), {}},
        {"http on the mail host", "http://" + host + downloadUri_, {}},
        {"https elsewhere", "https://elsewhere.example" + downloadUri_, {}},
        {"https on the mail host's other port", "https://" + host + ":8443" + downloadUri_, {}},
        {"another scheme", "ftp://" + host + downloadUri_, {}},
        {"nothing", "", {}},
    };
    // One record serves all the cases. Its download address is real, so code that fell back to the
    // record instead of refusing the address would show up in the request count at the end.
    auto attachment = record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(attachmentURLAllowed(c.url));
        // A fresh watch for each case, placed before the load because inotify reports only what
        // happens after the watch is added. The fifo is left out, as it has its own check below.
        std::optional<OpenWatch> watch;
        if (!c.opened.empty() && c.opened != inCacheFifo) watch.emplace(c.opened);
        auto answer = load(attachment, c.url, "image/png");
        // load() hands back an empty optional when no answer arrived in time, so this must hold
        // before the answer is looked into.
        ASSERT_TRUE(answer);
        ASSERT_FALSE(answer->ok());
        EXPECT_EQ(answer->error().domain, kZPAttachmentContentErrorDomain);
        EXPECT_EQ(answer->error().code, ZPAttachmentContentErrorNotAllowed);
        if (watch) {
            EXPECT_FALSE(watch->opened());
        }
        if (c.opened == inCacheFifo) {
            // Opening a fifo for writing without blocking fails with ENXIO while nobody has it
            // open for reading, and readerOpened takes that as "left alone".
            EXPECT_FALSE(readerOpened(inCacheFifo));
        }
    }
    // Downloads run on the cache's own queue, so a request could still be on its way after the
    // refusals were answered. Counting before the queue is idle could miss it.
    ASSERT_TRUE(cache().waitUntilIdle(std::chrono::seconds(30)));
    EXPECT_EQ(service_->requestCount("download"), 0u);
}

// A file of the cache is read with its address decoded once, and shown as
// the type asked; the mail host's address is fed from the shared cache's
// download, then from the file it wrote.
TEST_F(AttachmentContentTest, CachedFilesAndTheMailHostsDownloadsAreShown) {
    const Bytes notes{'n', 'o', 't', 'e', 's'};
    cachedFile("notes 1.txt", notes);
    // The URL is built by hand because cachedFile puts the name in unescaped. Here "%20" must be
    // decoded to the space in "notes 1.txt" to find the file.
    const std::string fileURL = "file://" + cacheFolder().string() + "/notes%201.txt";
    EXPECT_TRUE(attachmentURLAllowed(fileURL));
    // No record is passed: a file address is enough to read from the cache.
    auto read = load(nullptr, fileURL, "text/plain");
    ASSERT_TRUE(read && read->ok());
    EXPECT_EQ((*read)->data, notes);
    EXPECT_EQ((*read)->mimeType, "text/plain");
    // The base URL stays the address as asked, with "%20" still in it, not the decoded path.
    EXPECT_EQ((*read)->baseURL, fileURL);

    auto attachment = record();
    const std::string server = serverURL(attachment);
    EXPECT_TRUE(attachmentURLAllowed(server));
    // The first pass downloads and the second is answered from the file, so the count of requests
    // is 1 after both.
    for (int ask = 1; ask <= 2; ++ask) {
        SCOPED_TRACE(ask);
        auto downloaded = load(attachment, server, "image/png");
        ASSERT_TRUE(downloaded && downloaded->ok());
        EXPECT_EQ(std::string((*downloaded)->data.begin(), (*downloaded)->data.end()),
                  testservice::tinyPng());
        EXPECT_EQ((*downloaded)->mimeType, "image/png");
        EXPECT_TRUE(cache().attachmentCached(attachment));
        EXPECT_EQ(service_->requestCount("download"), 1u);
    }
}

TEST_F(AttachmentContentTest, AFailedDownloadIsAnErrorAndCachesNothing) {
    // The address itself is allowed and would be served but for this fault, so the error is
    // "unavailable" and not "not allowed".
    service_->injectFault("download", testservice::Fault::httpStatus(500));
    auto attachment = record();
    auto answer = load(attachment, serverURL(attachment), "image/png");
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().code, ZPAttachmentContentErrorUnavailable);
    EXPECT_FALSE(cache().attachmentCached(attachment));
    // The file is looked for on disk as well, so a partly written or error body left behind would
    // be noticed even if the cache denied having it.
    EXPECT_FALSE(fs::exists(cache().filePathForAttachment(attachment)));
}

// A PDF is opened off the main thread, its pages counted and shaped (the
// others' shapes come after the first's); no bytes go to a web view.
TEST_F(AttachmentContentTest, APdfComesOpenedWithItsPagesCounted) {
    // The two pages differ in width, 200 against 100, so a size reported for the wrong page can't
    // pass.
    const std::string url = cachedFile("two.pdf", writtenPdf({{200, 100}, {100, 100}}));
    // The type said is not trusted: the bytes say PDF too.
    for (const char* type : {"application/pdf", "application/octet-stream"}) {
        SCOPED_TRACE(type);
        auto answer = load(nullptr, url, type);
        ASSERT_TRUE(answer && answer->ok()) << (answer && !answer->ok() ? answer->error().description : "");
        EXPECT_EQ((*answer)->mimeType, "application/pdf");
        EXPECT_TRUE((*answer)->data.empty());
        ASSERT_TRUE((*answer)->pdfPages);
        ASSERT_EQ((*answer)->pdfPages->pageCount(), 2);
        const auto& pages = *(*answer)->pdfPages;
        EXPECT_EQ(pages.pageSize(0), (ui::Size{200, 100}));
        // Only the first page's size is certain when the answer comes. Asking for the second
        // before all sizes are read would make the test depend on timing.
        runMainUntil([&] { return pages.pageSizesRead(); }, std::chrono::seconds(30));
        EXPECT_EQ(pages.pageSize(1), (ui::Size{100, 100}));
    }
}

TEST_F(AttachmentContentTest, APdfThatDoesNotRenderCannotBeShown) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string domain;
        long code;
    };
    // The domain is compared along with the code, since a code has meaning only within its domain:
    // the first two cases carry the web view's, the last the attachment content's own.
    const Case cases[] = {
        {"damaged", damagedPdf(), ui::kWebKitErrorDomain, ui::kWebKitErrorCannotShowMIMEType},
        {"no PDF at all", Bytes{'h', 'i'}, ui::kWebKitErrorDomain, ui::kWebKitErrorCannotShowMIMEType},
        // The page says why, rather than that PDFs cannot be shown.
        {"locked with a password", lockedPdf(), kZPAttachmentContentErrorDomain,
         ZPAttachmentContentErrorPasswordProtected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes the same file name; opening the stream truncates it, so only the
        // current case's bytes are read.
        auto answer = load(nullptr, cachedFile("broken.pdf", c.bytes), "application/pdf");
        ASSERT_TRUE(answer);
        ASSERT_FALSE(answer->ok());
        EXPECT_EQ(answer->error().domain, c.domain);
        EXPECT_EQ(answer->error().code, c.code);
    }
}

class AlbumSaveTest : public AttachmentServiceTest {
  protected:
    // The current album is shared by the whole process. It is cleared here so that a later test
    // starts without one, as the first step of the test below expects.
    void TearDown() override {
        ui::PhotoAlbum::setCurrent(nullptr);
        AttachmentServiceTest::TearDown();
    }
    // Saves under a fixed name and runs the main queue until the answer comes, which must be on
    // the main thread. The result is empty if none came within 30 seconds.
    std::optional<Result<std::string>> save(const Bytes& bytes) {
        std::optional<Result<std::string>> answer;
        saveAttachmentImageToAlbum(bytes, "photo.png", [&](Result<std::string> r) {
            EXPECT_TRUE(dispatch::isMainThread());
            answer.emplace(std::move(r));
        });
        runMainUntil([&] { return answer.has_value(); }, std::chrono::seconds(30));
        return answer;
    }
};

TEST_F(AlbumSaveTest, ThePictureShownIsSavedAsItStandsOrTheFailureIsAnswered) {
    const Bytes png(testservice::tinyPng().begin(), testservice::tinyPng().end());
    auto album = std::make_shared<ui::RecordingPhotoAlbum>();

    // No album installed.
    auto none = save(png);
    ASSERT_TRUE(none);
    ASSERT_FALSE(none->ok());
    EXPECT_EQ(none->error().code, ui::PhotoAlbum::NoAlbum);

    // The test keeps its own pointer to the album, to read what was recorded and to set the
    // refusal later.
    ui::PhotoAlbum::setCurrent(album);
    auto saved = save(png);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->ok());
    EXPECT_EQ(**saved, "/album/1") << "the answer names the folder the album put it in";
    ASSERT_EQ(album->saves.size(), 1u);
    EXPECT_EQ(album->saves[0].data, png);
    EXPECT_EQ(album->saves[0].orientation, ui::ImageOrientation::Up);
    EXPECT_EQ(album->saves[0].name, "photo.png");
    // Each URL the album gave for a saved picture was looked up again, which is how the answer
    // gets its folder.
    EXPECT_EQ(album->lookedUp, album->savedURLs);

    auto undecodable = save(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    ASSERT_TRUE(undecodable);
    ASSERT_FALSE(undecodable->ok());
    EXPECT_EQ(undecodable->error().code, ui::PhotoAlbum::NotAnImage);
    EXPECT_EQ(album->saves.size(), 1u) << "bytes that do not decode never reach the album";

    // Comes last because the refusal stays set on the album. The bytes are the ones saved before,
    // so only the album's answer can make this fail, and its code reaches the caller unchanged.
    album->refusal = Error{ui::PhotoAlbum::kErrorDomain, ui::PhotoAlbum::Refused, "refused"};
    auto refused = save(png);
    ASSERT_TRUE(refused);
    ASSERT_FALSE(refused->ok());
    EXPECT_EQ(refused->error().code, ui::PhotoAlbum::Refused);
}

}  // namespace
}  // namespace pellam::test
