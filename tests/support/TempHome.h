// Gives a test its own application home: a fresh temporary folder that
// AppHome points at for as long as the TempHome lives, removed afterwards.
#pragma once

#include <filesystem>

namespace pellam::test {

class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace pellam::test
