// Files of the test process as on a full disk, without a mount: while a
// FileSizeLimit lives, no file may grow past the given size (RLIMIT_FSIZE)
// and SIGXFSZ is ignored, so a write past the limit fails (EFBIG) as a write
// on a full disk fails, and the link keeps its terminal and its event loop.
//
// Thread: the test's thread; other threads of the process share the limit.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace mirla::phonelink::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old_;
        lim.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    struct rlimit old_ = {};
    void (*previous_)(int) = SIG_DFL;
    bool ok_ = false;
};

} // namespace mirla::phonelink::test
