#include "sendlist.h"

#include <gtest/gtest.h>

#include <vector>

using cti::audio::SendList;

namespace {

// Sends Head's first byte into `sent` when `accept`.
bool sendOne(SendList& list, std::vector<int>& sent, bool accept = true)
{
    return list.SendHead([&](const uint8_t* d) {
        if (accept)
            sent.push_back(d[0]);
        return accept;
    });
}

} // namespace

// The list starts with one zero block; a block reaches the line only once a
// newer one stands behind it; a refused send keeps Head; confirmations free
// from Tail but never pass Head.
TEST(SendList, HeadTailAndConfirmations)
{
    SendList list;
    std::vector<int> sent;
    EXPECT_EQ(list.CountSendBlocks(), 1);
    EXPECT_FALSE(sendOne(list, sent)); // nothing behind the first block

    const uint8_t a = 0x11, b = 0x22;
    list.AppendSendBlock(&a, 1);
    list.AppendSendBlock(&b, 1);
    EXPECT_EQ(list.CountSendBlocks(), 3);
    EXPECT_FALSE(sendOne(list, sent, false)); // refused: Head stays
    EXPECT_TRUE(sendOne(list, sent));         // the initial zero block
    EXPECT_TRUE(sendOne(list, sent));         // a
    EXPECT_FALSE(sendOne(list, sent));        // b waits for a newer block
    EXPECT_EQ(sent, (std::vector<int>{0, 0x11}));
    EXPECT_EQ(list.CountSendBlocks(), 1);

    EXPECT_EQ(list.Size(), 3);
    list.ReleaseTail();
    list.ReleaseTail();
    EXPECT_EQ(list.Size(), 1);
    list.ReleaseTail(); // Tail is Head: kept
    EXPECT_EQ(list.Size(), 1);
}

// More than 2048 bytes are cut to the block, never written past it.
TEST(SendList, OversizedBlockIsClamped)
{
    SendList list;
    std::vector<uint8_t> big(5000, 0x5A);
    list.AppendSendBlock(big.data(), big.size());
    list.AppendSendBlock(big.data(), 1);
    std::vector<uint8_t> seen;
    ASSERT_TRUE(list.SendHead([](const uint8_t*) { return true; }));
    ASSERT_TRUE(list.SendHead([&](const uint8_t* d) {
        seen.assign(d, d + SendList::kBlockBytes);
        return true;
    }));
    EXPECT_EQ(seen, std::vector<uint8_t>(SendList::kBlockBytes, 0x5A));
}
