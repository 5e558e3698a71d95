// The sanitizer stage's leak check at a process's end, with a picture
// library's thread-local data where the checker of this toolchain misreads
// it. A library loaded late (libjpeg, through Qt's JPEG plugin) gets its
// thread-local block from malloc on a thread's first use; when that block
// starts 16 bytes into a page, the checker takes it for a glibc older than
// 2.25, reads the two words before it as the block's bounds and crashes
// scanning them, after every test has passed. Where malloc puts the block
// depends on everything allocated before it (the environment's size is
// enough to move it), so the photo album's JPEG test hit it only under the
// test services' environment. Here the block is put there on purpose, in a
// process of its own, which must end cleanly with the options scripts/test
// runs the stage with.
#include <gtest/gtest.h>

#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#if defined(__SANITIZE_ADDRESS__)
#define PELLAM_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLAM_LEAK_CHECK_AT_EXIT 1
#endif
#endif

extern char** environ;

namespace {

constexpr const char* kChildVariable = "PELLAM_LEAK_CHECK_CHILD";

// This thread's block of libjpeg's thread-local data; null until the thread
// has used it.
std::uintptr_t jpegThreadLocalBlock() {
    std::uintptr_t block = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            if (info->dlpi_tls_modid != 0 && info->dlpi_name != nullptr &&
                std::string_view(info->dlpi_name).find("/libjpeg.so") != std::string_view::npos)
                *static_cast<std::uintptr_t*>(found) = reinterpret_cast<std::uintptr_t>(info->dlpi_tls_data);
            return 0;
        },
        &block);
    return block;
}

// Run only by the test below, as the whole of a process of its own: the
// block must be the process's first, on its main thread, so that the check
// at exit scans it.
TEST(LeakCheckAtExit, ChildPutsLibjpegsBlockSixteenBytesIntoAPage) {
    if (std::getenv(kChildVariable) == nullptr)
        GTEST_SKIP() << "the next test runs this in a process of its own";
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    // Loads the plugin and libjpeg without touching the library's data.
    QImageWriter writer(&sink, "JPEG");
    ASSERT_TRUE(writer.canWrite());
    ASSERT_EQ(jpegThreadLocalBlock(), 0u);
    QImage photo(8, 8, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);

    // The sanitizer's allocator hands out blocks of this size 32 bytes apart
    // in rising order: once one ends a page, the next (the library's) starts
    // 16 bytes into the following one.
    std::array<void*, 512> held{};
    std::size_t count = 0;
    while (count < held.size()) {
        void* block = std::malloc(8);
        held[count++] = block;
        if ((reinterpret_cast<std::uintptr_t>(block) & 0xfff) == 0xff0) break;
    }
    const bool written = writer.write(photo);
    const std::uintptr_t block = jpegThreadLocalBlock();
    for (std::size_t i = 0; i < count; ++i) std::free(held[i]);

    ASSERT_TRUE(written);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(block & 0xfff, 0x10u)
        << "libjpeg's block did not land where the checker misreads it, so this "
           "test proves nothing until the arrangement above is brought up to date";
}

TEST(LeakCheckAtExit, AProcessWhoseLibraryBlockTheCheckerMisreadsEndsCleanly) {
#ifndef PELLAM_LEAK_CHECK_AT_EXIT
    GTEST_SKIP() << "only the AddressSanitizer build checks for leaks at exit";
#endif
    if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP();
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=LeakCheckAtExit.ChildPutsLibjpegsBlockSixteenBytesIntoAPage";
    std::array<char*, 3> argv{self.data(), filter.data(), nullptr};
    std::vector<std::string> env{std::string(kChildVariable) + "=1"};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child passed or failed as its output above says, then ended with "
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "status " + std::to_string(WEXITSTATUS(status)))
        << " (\"Tracer caught signal 11\": LSAN_OPTIONS lacks scripts/test's intercept_tls_get_addr=0)";
}

}  // namespace
