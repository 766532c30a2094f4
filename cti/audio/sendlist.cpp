/*
 * A singly linked list with three cursors, all moved under one mutex. Appends link at newest_.
 * SendHead advances head_ only after a successful send. The two release calls free blocks from
 * tail_ up to head_ and never past it. The destructor frees whatever is still linked.
 */
#include "sendlist.h"

#include <algorithm>
#include <cstring>

namespace cti::audio {

SendList::SendList() : tail_(new Block), head_(tail_), newest_(tail_) { }

SendList::~SendList()
{
    for (Block* b = tail_; b;) {
        Block* next = b->next;
        delete b;
        b = next;
    }
}

void SendList::AppendSendBlock(const uint8_t* bytes, size_t count)
{
    // The block is allocated and filled before the lock is taken, so the capture thread holds the
    // lock only while linking it.
    auto* b = new Block;
    std::memcpy(b->data, bytes, std::min(count, kBlockBytes));
    std::lock_guard<std::mutex> g(lock_);
    newest_->next = b;
    newest_ = b;
}

int SendList::CountSendBlocks() const
{
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const Block* b = head_; b; b = b->next)
        ++n;
    return n;
}

bool SendList::SendHead(const std::function<bool(const uint8_t*)>& send)
{
    std::lock_guard<std::mutex> g(lock_);
    // The newest block is held back until another is appended behind it. This starts with the
    // initial empty block.
    if (!head_->next)
        return false;
    // A send that fails leaves head_ in place, so the same block is offered again on the next
    // call.
    if (!send(head_->data))
        return false;
    head_ = head_->next;
    return true;
}

void SendList::ReleaseTail()
{
    std::lock_guard<std::mutex> g(lock_);
    if (tail_->next && tail_ != head_) {
        Block* old = tail_;
        tail_ = tail_->next;
        delete old;
    }
}

void SendList::ReleaseUnconfirmed()
{
    std::lock_guard<std::mutex> g(lock_);
    // Every block from tail_ up to head_ is freed, but head_ itself is kept, so newest_ stays
    // valid.
    while (tail_ != head_) {
        Block* old = tail_;
        tail_ = tail_->next;
        delete old;
    }
}

int SendList::Unconfirmed() const
{
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const Block* b = tail_; b != head_; b = b->next)
        ++n;
    return n;
}

int SendList::Size() const
{
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const Block* b = tail_; b; b = b->next)
        ++n;
    return n;
}

} // namespace cti::audio
