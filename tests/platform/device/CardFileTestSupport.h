// Card files as other programs leave them, for the address book's tests:
// written and read byte for byte, in UTF-16 too, and the main queue run
// until a notice has come.
#pragma once

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/dispatch/Dispatch.h"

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

}  // namespace pellam::device::test
