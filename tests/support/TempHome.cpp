/*
 * Makes a uniquely named folder and points AppHome at it; destruction clears that root before
 * deleting the folder.
 */
#include "support/TempHome.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/AppHome.h"

namespace pellam::test {

TempHome::TempHome() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellam-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp replaces the X's in place, hence the writable, terminated copy.
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = name.data();
    AppHome::setRoot(path_);
}

TempHome::~TempHome() {
    AppHome::setRoot({});
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace pellam::test
