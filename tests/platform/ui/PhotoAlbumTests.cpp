/*
 * Exercises the album seam through which pictures are saved: which album is installed, and how the
 * recording album answers saves and lookups. Answers come through callbacks queued for the main
 * thread, so a test starts a call, drains the main queue and then looks at what arrived. The
 * single-threaded save tests share one helper that notes the result, the thread and whether the
 * answer came during the call itself. The installed album is process-wide state, so the test that
 * sets it also clears it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/PhotoAlbum.h"

using namespace pellam;
using namespace pellam::ui;

namespace {

struct Answer {
    // Stays empty if the callback never ran, so a lost answer can be told from a refused one.
    std::optional<Result<std::string>> saved;
    bool onMainThread = false;
    bool insideTheCall = false;
};

// Saves three fixed bytes and waits for the answer. The callback writes to locals by reference,
// which holds because the main queue is drained before they go out of scope.
Answer saveInto(PhotoAlbum& album, const std::string& name) {
    Answer answer;
    bool calling = true;
    album.saveImageData(Bytes{1, 2, 3}, ImageOrientation::Right, name, [&](Result<std::string> result) {
        answer.saved.emplace(std::move(result));
        answer.onMainThread = dispatch::isMainThread();
        // Still true if the album answers before saveImageData returns; a queued answer runs in
        // the drain below and finds it false.
        answer.insideTheCall = calling;
    });
    calling = false;
    dispatch::drainMainQueue();
    return answer;
}

TEST(PhotoAlbum, TheCurrentAlbumIsTheOneInstalled) {
    EXPECT_EQ(PhotoAlbum::current(), nullptr);
    auto album = std::make_shared<RecordingPhotoAlbum>();
    PhotoAlbum::setCurrent(album);
    EXPECT_EQ(PhotoAlbum::current(), album);
    PhotoAlbum::setCurrent(nullptr);
    EXPECT_EQ(PhotoAlbum::current(), nullptr);
}

TEST(PhotoAlbum, TheRecordingAlbumKeepsSavesAndFindsThemAgain) {
    RecordingPhotoAlbum album;
    const Answer first = saveInto(album, "beach.jpg");
    const Answer second = saveInto(album, "beach.jpg");
    ASSERT_TRUE(first.saved && first.saved->ok());
    ASSERT_TRUE(second.saved && second.saved->ok());
    // The name is the same both times, so the URL must come from more than the name, or the second
    // save would hide the first.
    EXPECT_NE(first.saved->value(), second.saved->value());
    EXPECT_TRUE(first.onMainThread);
    EXPECT_FALSE(first.insideTheCall);
    ASSERT_EQ(album.saves.size(), 2u);
    EXPECT_EQ(album.saves[0].name, "beach.jpg");
    EXPECT_EQ(album.saves[0].orientation, ImageOrientation::Right);
    EXPECT_EQ(album.saves[0].data, (Bytes{1, 2, 3}));

    std::optional<AlbumAsset> found, missing;
    album.assetForURL(first.saved->value(), [&](AlbumAsset asset) { found = asset; });
    album.assetForURL("file:///album/9/other.jpg", [&](AlbumAsset asset) { missing = asset; });
    dispatch::drainMainQueue();
    // The lookup gives back the name the picture was saved under, not the URL it was asked for.
    EXPECT_EQ(found, (AlbumAsset{true, "beach.jpg"}));
    EXPECT_EQ(missing, (AlbumAsset{false, ""}));
}

TEST(PhotoAlbum, ARefusalReachesTheCallerAsAnError) {
    RecordingPhotoAlbum album;
    album.refusal = Error{PhotoAlbum::kErrorDomain, PhotoAlbum::Refused, "the album is full"};
    const Answer answer = saveInto(album, "beach.jpg");
    ASSERT_TRUE(answer.saved);
    ASSERT_FALSE(answer.saved->ok());
    EXPECT_EQ(answer.saved->error(), *album.refusal);
    EXPECT_TRUE(answer.onMainThread);
    EXPECT_FALSE(answer.insideTheCall);
    // Asked, but nothing kept.
    EXPECT_EQ(album.saves.size(), 1u);
    // A refused save is still listed in saves, while savedURLs grows with successes alone; the two
    // sizes part here, 1 against 0.
    EXPECT_TRUE(album.savedURLs.empty());
}

// A viewer saves from a worker, as the desktop album allows: the recording
// album takes saves from any thread and still answers on the main one.
TEST(PhotoAlbum, TheRecordingAlbumTakesSavesFromAnyThread) {
    RecordingPhotoAlbum album;
    std::atomic<int> answered{0};
    std::atomic<bool> answeredOnMain{true};
    dispatch::Group group;
    for (int i = 0; i < 4; ++i)
        group.async(dispatch::Queue::global(), [&album, &answered, &answeredOnMain, i] {
            album.saveImageData(Bytes{1}, ImageOrientation::Up, "p" + std::to_string(i) + ".png",
                                [&answered, &answeredOnMain](Result<std::string> result) {
                                    // The flag can only fall, so one answer that is wrong in
                                    // thread or result is not covered up by later good ones.
                                    if (!dispatch::isMainThread() || !result.ok()) answeredOnMain = false;
                                    ++answered;
                                });
        });
    // The wait covers the four calls, not their answers. Those are queued for this thread, so it
    // has to keep draining until the count reaches 4.
    group.wait();
    while (answered < 4) dispatch::drainMainQueue();
    EXPECT_TRUE(answeredOnMain);
    EXPECT_EQ(album.saves.size(), 4u);
    EXPECT_EQ(album.savedURLs.size(), 4u);
}

}  // namespace
