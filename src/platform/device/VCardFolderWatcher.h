// Watches a folder of vCard collections (the folder and each subfolder in
// it, or, while the folder is missing, its parent for it to appear) with
// inotify on a thread of its own, and calls back once things have
// been quiet for a while after a change, so that a sync writing hundreds of
// cards is one notice, not hundreds. The callback runs on the watcher's
// thread; the destructor stops the thread and waits for it, so no callback
// runs once it returns (the inotify descriptor itself is closed on a
// background thread).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "platform/dispatch/Mutex.h"

namespace pellam::device {

class VCardFolderWatcher {
  public:
    VCardFolderWatcher(std::filesystem::path folder, std::chrono::milliseconds quietPeriod,
                       std::function<void()> onChange);
    ~VCardFolderWatcher();
    VCardFolderWatcher(const VCardFolderWatcher&) = delete;
    VCardFolderWatcher& operator=(const VCardFolderWatcher&) = delete;

    // Watches the folder and its subfolders again, at once: for a folder
    // made after the watcher started (one made by another program is found
    // without this). Folders already watched stay so.
    void rewatch();

    // This program is about to put `file` in place by a rename and tells its
    // observers itself: the rename is no outside change, so it makes no
    // second notice (and no second contacts sync). Forget it when the write
    // failed, so that a later outside write to the file still counts.
    void expectOwnWrite(const std::filesystem::path& file);
    void forgetOwnWrite(const std::filesystem::path& file);

  private:
    void run();
    // The folder and its collections, or the folder's parent while the
    // folder is missing.
    void watchCollections() REQUIRES(mutex_);
    bool watchFolder(const std::filesystem::path& folder) REQUIRES(mutex_);
    // Whether the batch of events read held one that concerns the cards.
    bool handleEvents(const char* buffer, long length);

    const std::filesystem::path folder_;
    const std::chrono::milliseconds quietPeriod_;
    const std::function<void()> onChange_;
    int inotify_ = -1;
    int stop_ = -1;
    Mutex mutex_;
    // The folder each watch stands for.
    std::map<int, std::filesystem::path> watches_ GUARDED_BY(mutex_);
    int parentWatch_ GUARDED_BY(mutex_) = -1;
    // Renames of our own still to come, by the file they put in place.
    std::map<std::filesystem::path, int> ownWrites_ GUARDED_BY(mutex_);
    std::thread thread_;
};

}  // namespace pellam::device
