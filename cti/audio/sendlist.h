// The list of line-ready blocks that the PC microphone hands to the data path.
//
// The list runs from Tail (the oldest block kept: sent, its confirmation
// outstanding) over Head (the next block to send) to the newest block. It
// starts with one block of zero bytes that is both Tail and Head. A block
// reaches the line only once a newer one is queued behind it, and is released
// only on the confirmation of a send, so Tail never passes Head.
//
// Thread-safe: the microphone appends on its capture thread while the worker
// sends from Head and releases at Tail; one lock covers all of it, and a block
// is filled before it is linked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace cti::audio {

class SendList {
public:
    static constexpr size_t kBlockBytes = 2048;

    SendList();
    ~SendList();
    SendList(const SendList&) = delete;
    SendList& operator=(const SendList&) = delete;

    // Links a new block holding the first `count` bytes (at most 2048; more
    // are cut off) behind the newest one.
    void AppendSendBlock(const uint8_t* bytes, size_t count);

    // Blocks from Head to the newest, Head included.
    int CountSendBlocks() const;

    // When Head has a successor: `send`(Head's 2048 bytes), and when it
    // returns true Head moves on. False when nothing was sent.
    bool SendHead(const std::function<bool(const uint8_t* data)>& send);

    // A confirmation of a microphone block: when Tail has a successor and is
    // not Head, Tail is released and its successor becomes Tail.
    void ReleaseTail();

    // The link the blocks went out on ended: every block sent and not yet
    // confirmed is released, so Tail becomes Head.
    void ReleaseUnconfirmed();

    // Blocks sent and not yet confirmed: Tail up to Head.
    int Unconfirmed() const;

    // Blocks kept in all, Tail to newest (for tests).
    int Size() const;

private:
    struct Block {
        uint8_t data[kBlockBytes] = {};
        Block* next = nullptr;
    };
    mutable std::mutex lock_;
    Block* tail_;
    Block* head_;
    Block* newest_;
};

} // namespace cti::audio
