// Card files as other programs leave them, for the address book's tests:
// written and read byte for byte, in UTF-16 too, and the main queue run
// until a notice has come; a folder of them in a home of the test's own.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/VCardFolderAddressBook.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/PersonNameOrder.h"
#include "support/TempHome.h"

namespace pellam::device::test {

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// UTF-8 text as a UTF-16 file holds it, its byte-order mark first.
inline std::string utf16(const std::string& utf8, bool littleEndian) {
    gsize written = 0;
    gchar* out = g_convert(utf8.data(), static_cast<gssize>(utf8.size()),
                           littleEndian ? "UTF-16LE" : "UTF-16BE", "UTF-8", nullptr, &written, nullptr);
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    bytes.append(out, written);
    g_free(out);
    return bytes;
}

// A UTF-16 file's text (after its mark) in UTF-8.
inline std::string utf16Text(const std::string& bytes) {
    gsize written = 0;
    gchar* out = g_convert(bytes.data() + 2, static_cast<gssize>(bytes.size() - 2), "UTF-8",
                           bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE", nullptr, &written, nullptr);
    std::string text(out ? out : "", out ? written : 0);
    g_free(out);
    return text;
}

// Runs the main queue until `done` (a few seconds at most).
inline bool drainUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1500 && !done(); ++i) {
        dispatch::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

inline void drainFor(std::chrono::milliseconds period) {
    const auto end = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < end) {
        dispatch::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

using Values = std::vector<AddressBookLabeledValue>;

inline std::optional<std::string> label(const char* text) {
    return std::string(text);
}

// The default vCard folder in a home of the test's own, names read given
// name first.
class CardFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PersonNameOrder::setOverride(false);
        folder = VCardFolderAddressBook::defaultFolder();
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        dispatch::drainMainQueue();
        PersonNameOrder::setOverride(std::nullopt);
    }

    // The folder, outside changes told once it has been quiet for `quiet`.
    VCardFolderAddressBook::Options options(std::chrono::milliseconds quiet) const {
        VCardFolderAddressBook::Options o;
        o.folder = folder;
        o.quietPeriod = quiet;
        return o;
    }

    // A folder of one file, `bytes` at `collection`/`name`: its path.
    std::filesystem::path onlyFile(const char* collection, const char* name, const std::string& bytes) const {
        std::filesystem::remove_all(folder);
        const auto path = folder / collection / name;
        writeBytes(path, bytes);
        return path;
    }

    static std::optional<AddressBookPerson> named(const std::vector<AddressBookPerson>& people,
                                                  const std::string& name) {
        for (const auto& person : people)
            if (person.compositeName == name) return person;
        return std::nullopt;
    }
    // What a person screen shows of the person, to edit.
    static AddressBookPersonFields fieldsOf(const AddressBookPerson& person) {
        return {person.givenName, person.familyName, person.phoneNumbers, person.emailAddresses};
    }

    pellam::test::TempHome home;
    std::filesystem::path folder;
};

}  // namespace pellam::device::test
