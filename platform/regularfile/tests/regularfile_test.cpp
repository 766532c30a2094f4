// Opening what a name stands for: only a regular file opens, never by
// waiting, and nothing else is opened at all.
#include "regularfile.h"

#include "app/common/testing/fifowatch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace mirla::files {
namespace {

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/regularfile-test-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        dir_ = folder;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// What each kind of name gives, for reading and for writing; a regular file
// comes back as an ordinary descriptor (waiting reads, closed at an exec).
TEST_F(RegularFile, OnlyARegularFileOpensAndNeverByWaiting)
{
    std::ofstream(path("sound.wav")) << "RIFF";
    fs::create_directory(path("folder"));
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    // A reader at the pipe's other end: a plain open for writing would
    // succeed and hand it what is written.
    const int reader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    struct Case {
        std::string name;
        int flags;
        int error; // 0: opens
    } const cases[] = {
        {path("sound.wav"), O_RDONLY, 0},
        {path("sound.wav"), O_RDWR, 0},
        {path("new.wav"), O_WRONLY | O_CREAT | O_EXCL, 0},
        {path("missing.wav"), O_RDONLY, ENOENT},
        {path("folder"), O_RDONLY, EINVAL},
        {path("pipe"), O_WRONLY | O_CREAT | O_TRUNC, EINVAL},
        {"/dev/null", O_RDONLY, EINVAL},
        {"/dev/zero", O_WRONLY, EINVAL},
        {"", O_RDONLY, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.flags));
        errno = 0;
        const int fd = OpenRegular(c.name.c_str(), c.flags);
        if (c.error != 0) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error);
            continue;
        }
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        ::close(fd);
    }
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "the pipe was written";
    ::close(reader);
}

// A pipe nobody writes, as a file to read and as a stream: refused at once,
// and never opened (which would let a writer that waits on it go on). The
// watch lets go of a reader that waits in its open, so a fault shows
// instead of hanging the test.
TEST_F(RegularFile, APipeNobodyWritesIsRefusedAtOnceAndNeverOpened)
{
    mirla::testing::FifoWatch pipe;
    ASSERT_TRUE(pipe.ok());
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenRegular(pipe.path().c_str(), O_RDONLY), -1);
    EXPECT_EQ(OpenRegularStream(pipe.path().c_str(), "rb"), nullptr);
    std::string content;
    EXPECT_EQ(ReadRegular(pipe.path().c_str(), 1024, content), ReadResult::kCannotOpen);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
    EXPECT_FALSE(pipe.wasRead());
}

// A whole read takes the file up to its limit, and none of one beyond it.
TEST_F(RegularFile, AWholeReadKeepsToItsLimit)
{
    std::ofstream(path("ten")) << "0123456789";
    std::string content;
    EXPECT_EQ(ReadRegular(path("ten").c_str(), 10, content), ReadResult::kRead);
    EXPECT_EQ(content, "0123456789");
    EXPECT_EQ(ReadRegular(path("ten").c_str(), 9, content), ReadResult::kTooLarge);
    EXPECT_TRUE(content.empty());
    EXPECT_EQ(ReadRegular(path("missing").c_str(), 9, content), ReadResult::kCannotOpen);
}

} // namespace
} // namespace mirla::files
