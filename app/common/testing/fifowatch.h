// A named pipe that nobody may read: markup naming it as a picture
// ("<img src=...>") must never make the program open it. A thread tries to
// open it for writing without blocking, which fails with ENXIO while it has
// no reader; when a reader appears it is noted, and the writer is closed at
// once so that the reader sees the end and the program under test goes on
// instead of hanging in its open.
// Thread: made and asked on the test's thread; the watch runs on its own.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace mirla::testing {

class FifoWatch {
public:
    // Makes the pipe in a fresh folder of its own; ok() tells whether it was.
    FifoWatch()
    {
        char folder[] = "/tmp/mirla-fifo-XXXXXX";
        if (!::mkdtemp(folder))
            return;
        folder_ = folder;
        path_ = folder_ + "/picture";
        if (::mkfifo(path_.c_str(), 0600) != 0)
            return;
        ok_ = true;
        thread_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    read_ = true;
                    ::close(fd);
                } else if (errno != ENXIO && errno != EINTR) {
                    failed_ = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~FifoWatch()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (!path_.empty())
            ::unlink(path_.c_str());
        if (!folder_.empty())
            ::rmdir(folder_.c_str());
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }
    // True once anything opened the pipe for reading.
    bool wasRead() const { return read_; }
    // True when the watch itself could not look (the pipe vanished).
    bool watchFailed() const { return failed_; }
    // The pipe's path with every byte percent-encoded ("%2F%74..."): it
    // survives a text being turned to upper case and losing its "/".
    std::string encodedPath() const
    {
        static const char hex[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : path_) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        return out;
    }

private:
    std::string folder_;
    std::string path_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> read_{false};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

} // namespace mirla::testing
