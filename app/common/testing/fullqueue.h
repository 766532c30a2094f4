// A listener at a socket whose queue is full: it never accepts, and the
// connections that filled its queue are kept open by the test.
// Thread: the test's thread.
#pragma once

#include "socketplace.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace mirla::testing {

struct FullQueue {
    int listener = -1;
    std::vector<int> queued; // the connections that fill the queue
    bool full = false;       // a further connection found no room

    explicit FullQueue(const std::string& path)
    {
        listener = ipc::Listen(path);
        if (listener < 0 || ::listen(listener, 0) != 0)
            return;
        int fd;
        while ((fd = ipc::ConnectWithin(path, 0)) >= 0 && queued.size() < 16)
            queued.push_back(fd);
        full = fd == -1;
    }
    ~FullQueue()
    {
        closeQueued();
        if (listener >= 0)
            ::close(listener);
    }
    FullQueue(const FullQueue&) = delete;
    FullQueue& operator=(const FullQueue&) = delete;

    void closeQueued()
    {
        for (int q : queued)
            ::close(q);
        queued.clear();
    }
};

} // namespace mirla::testing
