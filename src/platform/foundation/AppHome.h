// The application's home folder and the standard folders inside it. Every
// file the application keeps lives under this one root, so that a test (or a
// second profile) can move everything by pointing the root elsewhere.
#pragma once

#include <filesystem>
#include <string_view>

namespace pellam {

class AppHome {
  public:
    // The root: the folder set with setRoot, else $PELLAM_HOME, else
    // $XDG_DATA_HOME/pellam, else ~/.local/share/pellam. Created (0700) when
    // missing.
    static std::filesystem::path root();
    static std::filesystem::path documents();
    static std::filesystem::path caches();
    static std::filesystem::path temporary();
    static std::filesystem::path logs();
    // A named folder directly under the root, created (0700) when missing.
    static std::filesystem::path folder(std::string_view name);

    // An empty path goes back to the folder the environment names.
    static void setRoot(std::filesystem::path root);
};

// Creates `folder` and any missing parents with owner-only permissions.
// Existing folders are left as they are. Returns false when a folder could
// not be made.
bool ensureOwnerOnlyFolder(const std::filesystem::path& folder);

}  // namespace pellam
